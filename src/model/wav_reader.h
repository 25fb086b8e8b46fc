#pragma once
// Reader of RIFF WAVE files: integer PCM of 8 (unsigned), 16, 24 and 32 bits
// and 32-bit IEEE float, any number of channels, with the first "smpl" loop.

#include <cstdint>

#include "model/binary_file_reader.h"

namespace kelvane {

struct TWaveFormat {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  int32_t SampleRate = 0;
  int32_t BytesPerSecond = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
};

class TWAVReader : public TBinaryFileReader {
 public:
  static constexpr uint16_t kFormatPCM = 1;
  static constexpr uint16_t kFormatIEEEFloat = 3;

  int32_t Channels() const override { return fWaveFormat.Channels; }
  int32_t SampleRate() const override { return fWaveFormat.SampleRate; }
  const TWaveFormat& WaveFormat() const { return fWaveFormat; }
  int64_t DataPos() const { return fDataPos; }
  int32_t DataSize() const { return fDataSize; }

 protected:
  void ReadHeader() override;
  void ReadData() override;

 private:
  TSampleCode SampleCode() const;

  int64_t fDataPos = 0;
  int32_t fDataSize = 0;
  TWaveFormat fWaveFormat;
  bool fBadFormatTag = false;
};

}  // namespace kelvane
