#include "model/wav_reader.h"

#include <algorithm>
#include <cstdint>

namespace kelvane {

namespace {
constexpr int64_t kSmplHeaderBytes = 36;
constexpr int64_t kSmplLoopBytes = 24;
}  // namespace

void TWAVReader::ReadHeader() {
  TBinaryFileSteam& s = *fStream;
  fValid = false;
  fDataPos = 0;
  fDataSize = 0;
  fWaveFormat = TWaveFormat{};
  fBadFormatTag = false;
  if (s.Remaining() < 12) return;
  const TFourChar riff = s.Read_FourChar();
  s.Read_UInt32();  // the RIFF size says nothing we need
  const TFourChar form = s.Read_FourChar();
  fValid = riff == "RIFF" && form == "WAVE";
  if (!fValid) return;

  WalkChunks(false, [&](const TFourChar& id, int64_t size) {
    if (id == "fmt ") {
      if (size < 16) return;
      TWaveFormat f;
      f.FormatTag = static_cast<uint16_t>(s.Read_Int16_Signed());
      f.Channels = static_cast<uint16_t>(s.Read_Int16_Signed());
      f.SampleRate = s.Read_Int32_Signed();
      f.BytesPerSecond = s.Read_Int32_Signed();
      f.BlockAlign = static_cast<uint16_t>(s.Read_Int16_Signed());
      f.BitsPerSample = static_cast<uint16_t>(s.Read_Int16_Signed());
      fWaveFormat = f;
      fBadFormatTag = f.FormatTag != kFormatPCM && f.FormatTag != kFormatIEEEFloat;
    } else if (id == "smpl") {
      if (size < kSmplHeaderBytes) return;
      s.Skip(12);  // manufacturer, product, sample period
      const int32_t unityNote = s.Read_Int32_Signed();
      const int32_t pitchFraction = s.Read_Int32_Signed();
      s.Skip(8);  // SMPTE format and offset
      const uint32_t loops = s.Read_UInt32();
      s.Skip(4);  // sampler data
      fRootNote = unityNote;
      // Only the first loop counts.
      if (loops >= 1 && size >= kSmplHeaderBytes + kSmplLoopBytes) {
        s.Skip(8);  // cue point id, type
        fLoopStart = s.Read_Int32_Signed();
        fLoopEnd = s.Read_Int32_Signed();
        fOriginalPitch = static_cast<uint8_t>(unityNote & 0xFF);
        fPitchCorrection = static_cast<int8_t>(pitchFraction & 0xFF);
      }
    } else if (id == "LIST") {
      // The list type and its contents carry nothing we use.
    } else if (id == "data") {
      fDataPos = s.Position();
      fDataSize = static_cast<int32_t>(std::min<int64_t>(size, int64_t{INT32_MAX}));
    }
  });
}

TSampleCode TWAVReader::SampleCode() const {
  switch (fWaveFormat.BitsPerSample) {
    case 8: return sc8BitUnsigned;
    case 16: return scLE16BitSigned;
    case 24: return scLE24BitSigned;
    case 32: return fWaveFormat.FormatTag == kFormatIEEEFloat ? scLE32BitIEEEFloat : scLE32BitSigned;
    default: return scUnsupported;
  }
}

void TWAVReader::ReadData() {
  fValid = false;
  const TSampleCode code = SampleCode();
  // A block alignment of 0 or no channels leave no frame to count; a rate
  // that is not positive cannot be played.
  if (fBadFormatTag || code == scUnsupported || fWaveFormat.BlockAlign == 0 || fWaveFormat.Channels == 0 ||
      fWaveFormat.SampleRate <= 0) {
    Unsupported();
    return;
  }
  fStream->SetPosition(fDataPos);
  const int64_t frames = fDataSize / fWaveFormat.BlockAlign;
  DeliverFrames(frames, fWaveFormat.Channels, fWaveFormat.SampleRate, fWaveFormat.BitsPerSample, code);
}

}  // namespace kelvane
