// The binary preset stream of TParamList:
//   tag A4 "KVP", version (1 byte, the bank's), preset name and sample name
//   (counted UTF-8 strings), the 46 stored values in their widths (double,
//   int32 or byte), the envelope list stream, the tuning map stream.

#include <cmath>
#include <cstring>

#include "core/paths.h"
#include "core/user_interface.h"
#include "model/counted_string.h"
#include "model/envelope_stream.h"
#include "model/param_list.h"
#include "model/preset_format.h"
#include "model/preset_list.h"
#include "model/tuning_map.h"

namespace kelvane {

namespace {

// Returns 0 for NaN and saturates beyond about ±9.2e18, because casting an out-of-range double to
// int64_t is undefined; in range it rounds half to even, so 2.5 gives 2 and 3.5 gives 4.
int64_t RoundToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(std::nearbyint(v));  // ties to even
}

// Rounds through RoundToInt64 and then clamps to the int32 range, so 3e9 is written as INT32_MAX
// rather than wrapping.
int32_t RoundToInt32(double v) {
  const int64_t r = RoundToInt64(v);
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace


void TParamList::SaveToStream(TStream& Stream) const {
  Stream.WriteBuffer(kPresetTag, 4);
  // With a bank attached the bank's version goes into the stream; otherwise kPresetStreamVersion
  // is written.
  Stream.WriteUInt8(static_cast<uint8_t>(fBank != nullptr ? fBank->Version() : kPresetStreamVersion));
  WriteCountedString(Stream, fPresetName);
  WriteCountedString(Stream, fSampleName);
  for (int i = 0; i < kStoredParamCount; ++i) {
    const TParameter& par = GetItem(i);
    switch (StoredWidthOf(par.Type())) {
      case TStoredWidth::swDouble: Stream.WriteDouble(par.Value()); break;
      case TStoredWidth::swInt32: Stream.WriteInt32(RoundToInt32(par.Value())); break;
      // Only the low 8 bits of the rounded value are kept: 300 is stored as 44, and -1 as 255.
      case TStoredWidth::swByte: Stream.WriteUInt8(static_cast<uint8_t>(RoundToInt64(par.Value()) & 0xFF)); break;
    }
  }
  SaveEnvListToStream(*fEnvList, Stream);
  TuningMap().SaveToStream(Stream);
}

void ShowPresetReadError(const std::string& aFileName, const std::string& reason) {
  UserInterface().MessageBox(
      "An error occured while loading the Kelvane bank/preset file \"" + aFileName + "\".\r\n" + reason, kCaption,
      TMsgIcon::miWarning, TMsgButtons::mbOk);
}

void TParamList::LoadFromStream(TStream& Stream, const std::string& aFileName) {
  fValid = false;
  try {
    uint8_t head[5];
    // A stream shorter than the 5-byte head, or a wrong 4-byte tag, is reported as unsupported.
    if (Stream.Read(head, 5) != 5 || std::memcmp(head, kPresetTag, 4) != 0) throw EReadPreset(kReasonUnsupported);
    const int version = head[4];
    if (version > kPresetStreamVersion) throw EReadPreset(kReasonNewVersion);
    if (version == 0) throw EReadPreset(kReasonUnsupported);
    const std::string presetName = ReadCountedString(Stream);
    const std::string sampleName = ReadCountedString(Stream);
    SetPresetName(presetName);
    SetSampleName(sampleName);
    // Cleared again after the name setters, so the list counts as invalid until the whole stream
    // has been read.
    fValid = false;
    for (int i = 0; i < kStoredParamCount; ++i) {
      TParameter& par = GetItem(i);
      switch (StoredWidthOf(par.Type())) {
        case TStoredWidth::swDouble: par.SetValue(Stream.ReadDouble()); break;
        case TStoredWidth::swInt32: par.SetValue(Stream.ReadInt32()); break;
        case TStoredWidth::swByte: par.SetValue(Stream.ReadUInt8()); break;
      }
    }
    // Version-1 presets refer to a sample file on disk; when it is missing, the load stops before
    // the envelope and tuning data are read.
    if (version == 1) {
      const std::string path = SampleFilePath(sampleName);
      if (!FileExists(path)) {
        UserInterface().MessageBox("The sample file \"" + path + "\" not found!", kCaption, TMsgIcon::miError,
                                   TMsgButtons::mbOk);
        throw EAbort();
      }
    }
    LoadEnvListFromStream(*fEnvList, Stream);
    TuningMap().LoadFromStream(Stream);
  } catch (const EReadPreset& e) {
    ShowPresetReadError(aFileName, e.what());
    throw EAbort();
  } catch (const EStreamError&) {
    ShowPresetReadError(aFileName, kReasonReadError);
    throw EAbort();
  }
  // Reached only when no exception escaped, so fValid is true only after a complete read.
  fValid = true;
}

}  // namespace kelvane
