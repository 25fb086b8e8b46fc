/*
 * Stores one envelope as a standalone file, the list stream's header followed by a single envelope
 * record, and reads it back. Saving goes through an atomic writer that commits at the end. Loading
 * checks magic and version, parses the whole record, and only then applies its tables through
 * ApplyEnvRecord.
 */
#include "model/envelope_file.h"

#include <cstring>

#include "core/atomic_file.h"
#include "core/stream.h"
#include "model/envelope_stream.h"
#include "model/preset_format.h"

namespace kelvane {

void SaveEnvelopeToFile(const TEnvelope& env, const std::string& fileName) {
  TAtomicFileWriter writer(fileName);
  TStream& stream = writer.Stream();
  stream.WriteBuffer(kEnvListMagic, 4);
  stream.WriteUInt16(kEnvListVersion);
  SaveEnvelopeToStream(env, stream);
  writer.Commit();
}

void SaveSelectedToFile(const TEnvList& list, const std::string& fileName) {
  // A negative selection is skipped here, one past the list by SelEnvelope.
  if (list.SelIndex() < 0) return;
  const TEnvelope* env = list.SelEnvelope();
  if (env == nullptr) return;
  SaveEnvelopeToFile(*env, fileName);
}

void LoadEnvelopeFromFile(TEnvelope& env, const std::string& fileName) {
  const std::string notType =
      "Could not open file \"" + fileName + "\"\r\nThe selected file does not appear to be supported file type.";
  TFileStream file(fileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
  uint8_t magic[4];
  if (file.Read(magic, 4) != 4 || std::memcmp(magic, kEnvListMagic, 4) != 0) throw EEnvelopeFileError(notType);
  uint8_t version[2];
  if (file.Read(version, 2) != 2) throw EEnvelopeFileError(notType);
  // The version is little-endian: bytes 3 and 1 give 3 + 256 = 259.
  const int v = version[0] | (version[1] << 8);
  if (v != kEnvListVersion)
    throw EEnvelopeFileError("Could not open file \"" + fileName +
                             "\"\r\nThe selected file does not appear to be supported file version (" +
                             std::to_string(v) + ").");
  TEnvRecord record;
  // The record is parsed before env is touched; a short read and an out-of-range count or type
  // both end in the same file-type message.
  try {
    record = ReadEnvRecord(file);
  } catch (const EStreamError&) {
    throw EEnvelopeFileError(notType);
  } catch (const EReadPreset&) {
    throw EEnvelopeFileError(notType);
  }
  // fromSlot true keeps env's type and flags; only the node tables change.
  ApplyEnvRecord(env, record, true);
}

}  // namespace kelvane
