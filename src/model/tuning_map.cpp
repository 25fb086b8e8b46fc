/*
 * Holds a pitch in cents for each of the 128 MIDI notes, plus a base frequency, and turns them
 * into note frequencies. Files are parsed into a temporary map that is copied over only on
 * success, so a failed ReadFromFile leaves the map unchanged. The binary stream and INI forms save
 * and restore the same three fields, and OnChange fires only after a successful file read.
 */
#include "model/tuning_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/paths.h"
#include "core/user_interface.h"

namespace kelvane {
namespace {

// The first byte is not ASCII, which makes a text stream unlikely to start with this tag by
// chance.
constexpr uint8_t kStreamTag[4] = {0xA4, 'T', 'U', 'N'};
// Far beyond any real path; a larger count means the data is damaged.
constexpr int32_t kMaxStreamName = 65536;

// Only A to Z are changed; bytes of 0x80 and above stay as they are.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads a whole file that others may keep reading and writing meanwhile.
std::string ReadAnaMarkFile(const std::string& fileName) {
  // The message includes the file name and the strerror text for errno.
  auto fail = [&](int err) {
    throw EFOpenError("Error opening the file \"" + fileName + "\"\r\n" + std::strerror(err) + ".");
  };
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    // A read interrupted by a signal is retried instead of failing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      const int err = errno;
      ::close(fd);
      fail(err);
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Reads a whole text file as the platform's text reading does: others may
// read it meanwhile, but not write.
std::string ReadScalaFile(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const int64_t n = file.Read(chunk, sizeof(chunk));
    // End of file and errors both end the loop; a stream error, if raised, reaches the catch in
    // ReadFromFile.
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

TTuningMap::TTuningMap() { Reset(); }

// Equal temperament at 100 cents per note: note 69 is 6900 cents, and 8.1758 Hz × 2^5.75 is 440
// Hz.
void TTuningMap::Reset() {
  fError.clear();
  fFileName = kDefaultFileName;
  fBaseFreq = kDefaultBaseFreq;
  for (size_t i = 0; i < fTunes.size(); ++i) fTunes[i] = static_cast<double>(i) * 100.0;
}

double TTuningMap::GetRelativeTune(int noteIndex) const {
  // Out-of-range notes continue equal temperament from the base frequency: note -12 gives -1200
  // cents, which is half the base frequency.
  if (noteIndex >= 0 && noteIndex < static_cast<int>(fTunes.size())) return fTunes[static_cast<size_t>(noteIndex)];
  return static_cast<double>(noteIndex) * 100.0;
}

double TTuningMap::GetNoteFreq(int noteIndex) const {
  return fBaseFreq * std::pow(2.0, GetRelativeTune(noteIndex) / 1200.0);
}

bool TTuningMap::ReadFromFile(const std::string& fileName) {
  const bool scala = LowerAscii(ExtractFileExt(fileName)) == ".scl";
  try {
    // The parsers fill a separate map, so any exception leaves this map's fields untouched.
    TTuningMap loaded;
    if (scala) {
      loaded.LoadScala(ReadScalaFile(fileName));
    } else {
      loaded.LoadAnaMark(ReadAnaMarkFile(fileName));
    }
    fBaseFreq = loaded.fBaseFreq;
    fTunes = loaded.fTunes;
    fFileName = fileName;
    fError.clear();
  } catch (const ETuningError& e) {
    fError = e.what();
    ShowError(fError);
    throw EAbort();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // The file could not be opened or read.
    ShowError(e.what());
    throw EAbort();
  }
  if (OnChange) OnChange(*this);
  return true;
}

void TTuningMap::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(kStreamTag, sizeof(kStreamTag));
  // The length is the byte count of the name, which follows with no terminator.
  stream.WriteInt32(static_cast<int32_t>(fFileName.size()));
  stream.WriteString(fFileName);
  stream.WriteDouble(fBaseFreq);
  for (double tune : fTunes) stream.WriteDouble(tune);
}

void TTuningMap::LoadFromStream(TStream& stream) {
  // The base frequency plus 128 pitches, at 8 bytes each: 1032 bytes.
  constexpr int64_t kNumbers = 8 + 128 * 8;
  uint8_t tag[4];
  // Requires the 4-byte tag and the 4-byte length before reading either.
  if (stream.Remaining() < static_cast<int64_t>(sizeof(tag) + 4)) throw ETuningError("Tuning map data is truncated.");
  stream.ReadBuffer(tag, sizeof(tag));
  if (std::memcmp(tag, kStreamTag, sizeof(tag)) != 0) throw ETuningError("Tuning map data is damaged (unknown tag).");
  const int32_t nameLength = stream.ReadInt32();
  if (nameLength < 0 || nameLength > kMaxStreamName)
    throw ETuningError("Tuning map data is damaged (file name of " + std::to_string(nameLength) + " bytes).");
  // The whole remainder is checked before anything is read, so the reads below cannot run out
  // partway through.
  if (stream.Remaining() < nameLength + kNumbers) throw ETuningError("Tuning map data is truncated.");
  std::string name(static_cast<size_t>(nameLength), '\0');
  stream.ReadBuffer(name.data(), nameLength);
  const double baseFreq = stream.ReadDouble();
  TTuneTable tunes;
  // Every number is read before any check, and a single non-finite value rejects the whole record
  // before any field is assigned.
  bool finite = std::isfinite(baseFreq);
  for (double& tune : tunes) {
    tune = stream.ReadDouble();
    finite = finite && std::isfinite(tune);
  }
  if (!finite) throw ETuningError("Tuning map data is damaged (a number is not finite).");
  fFileName = std::move(name);
  fBaseFreq = baseFreq;
  fTunes = tunes;
}

void TTuningMap::SaveToIni(TNtIniFile& ini) const {
  ini.WriteString(kIniSection, "FileName", fFileName);
  ini.WriteFloat(kIniSection, "BaseFreq", fBaseFreq);
  for (size_t i = 0; i < fTunes.size(); ++i) ini.WriteFloat(kIniSection, "note " + std::to_string(i), fTunes[i]);
}

void TTuningMap::LoadFromIni(const TNtIniFile& ini) {
  // Each key that is missing or unreadable falls back to its equal-temperament default on its own.
  fFileName = ini.ReadString(kIniSection, "FileName", kDefaultFileName);
  fBaseFreq = ini.ReadFloat(kIniSection, "BaseFreq", kDefaultBaseFreq);
  for (size_t i = 0; i < fTunes.size(); ++i)
    fTunes[i] = ini.ReadFloat(kIniSection, "note " + std::to_string(i), static_cast<double>(i) * 100.0);
}

void TTuningMap::CopyFrom(const TTuningMap& map) {
  // Copying a map onto itself does nothing.
  if (&map == this) return;
  fFileName = map.fFileName;
  fBaseFreq = map.fBaseFreq;
  fTunes = map.fTunes;
}

}  // namespace kelvane
