#include "model/aiff_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace kelvane {

int32_t TAIFFReader::SampleRate() const {
  if (!std::isfinite(fSampleRate) || fSampleRate < 0.0 || fSampleRate > 2147483647.0) return 0;
  return static_cast<int32_t>(std::nearbyint(fSampleRate));  // half to even
}

int32_t TAIFFReader::BytesPerSample() const { return fBitDepth == 12 ? 2 : fBitDepth / 8; }

void TAIFFReader::ReadHeader() {
  TBinaryFileSteam& s = *fStream;
  fDataPos = 0;
  fAiffType = TFourChar{};
  fNumChannels = 0;
  fNumSampleFrames = 0;
  fBitDepth = 0;
  fSampleRate = 0.0;
  fCompressionID = TFourChar{};
  fCompressionName.clear();
  fApplSignature = TFourChar{};
  fHasSoundData = false;
  if (s.Remaining() < 12) return;
  s.Read_FourChar();  // "FORM"
  s.Read_BEUInt32();  // the form size says nothing we need
  fAiffType = s.Read_FourChar();
  bool commRead = false;

  WalkChunks(true, [&](const TFourChar& id, int64_t size) {
    if (id == "COMM") {
      if (size < 18) return;
      fNumChannels = s.Read_BEInt16_Signed();
      fNumSampleFrames = s.Read_BEInt32_Signed();
      fBitDepth = s.Read_BEInt16_Signed();
      fSampleRate = s.Read_BEExtended();
      commRead = true;
      if (fAiffType == "AIFC" && size >= 22) {
        fCompressionID = s.Read_FourChar();
        // The name is text for people; keep what the chunk holds of it.
        if (size >= 23) {
          const int64_t available = size - 23;
          const uint8_t length = s.Read_Byte();
          std::string name(std::min<int64_t>(length, available), '\0');
          s.ReadExact(name.data(), static_cast<int64_t>(name.size()));
          fCompressionName = name;
        }
      }
    } else if (id == "SSND") {
      if (size < 8) return;
      s.Read_BEUInt32();  // offset
      s.Read_BEUInt32();  // block size
      fDataPos = s.Position();
      fHasSoundData = true;
      const int64_t dataBytes = size - 8;
      const int64_t frameBytes = static_cast<int64_t>(fNumChannels) * BytesPerSample();
      if (commRead && frameBytes > 0 && dataBytes != frameBytes * fNumSampleFrames)
        fNumSampleFrames = static_cast<int32_t>(std::min<int64_t>(dataBytes / frameBytes, int64_t{INT32_MAX}));
    } else if (id == "APPL") {
      if (size >= 4) fApplSignature = s.Read_FourChar();
    }
    // "iXML", "AUTH", "basc", "cate" and everything else: skipped.
  });
}

// Compression types are compared without regard to case: the AIFC standard
// spells "NONE", and writers also use "none", "FL32" or "fl32".
static bool SameType(const TFourChar& id, const char (&name)[5]) {
  for (int i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(id.Chars[i])) != name[i]) return false;
  return true;
}

TSampleCode TAIFFReader::SampleCode() const {
  if (fCompressionID.IsZero() || SameType(fCompressionID, "none")) {
    switch (fBitDepth) {
      case 8: return sc8BitSigned;
      case 12: return scBE12BitSigned;
      case 16: return scBE16BitSigned;
      case 24: return scBE24BitSigned;
      case 32: return scBE32BitSigned;
      default: return scUnsupported;
    }
  }
  if (SameType(fCompressionID, "sowt")) {
    switch (fBitDepth) {
      case 8: return sc8BitSigned;
      case 16: return scLE16BitSigned;
      case 24: return scLE24BitSigned;
      case 32: return scLE32BitSigned;
      default: return scUnsupported;
    }
  }
  if (SameType(fCompressionID, "fl32")) {
    switch (fBitDepth) {
      case 8: return sc8BitSigned;
      case 16: return scBE16BitSigned;
      case 24: return scBE24BitSigned;
      case 32: return scBE32BitIEEEFloat;
      default: return scUnsupported;
    }
  }
  return scUnsupported;
}

void TAIFFReader::ReadData() {
  fValid = false;
  const TSampleCode code = SampleCode();
  // No channels or no bytes per sample leave no frame to count; a rate that
  // rounds to nothing cannot be played.
  if (code == scUnsupported || fNumChannels <= 0 || BytesPerSample() <= 0 || SampleRate() <= 0) {
    Unsupported();
    return;
  }
  // Without a sound data chunk the file holds no frame.
  fStream->SetPosition(fDataPos);
  DeliverFrames(fHasSoundData ? fNumSampleFrames : 0, fNumChannels, SampleRate(), fBitDepth, code);
}

}  // namespace kelvane
