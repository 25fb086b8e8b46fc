#pragma once
// Reader of AIFF and AIFC files: big-endian integer samples of 8, 12, 16, 24
// and 32 bits, and the AIFC encodings "none", "sowt" (little-endian) and
// "fl32" (32-bit float).

#include <cstdint>
#include <string>

#include "model/binary_file_reader.h"

namespace kelvane {

class TAIFFReader : public TBinaryFileReader {
 public:
  int32_t Channels() const override { return fNumChannels; }
  // The file's rate rounded to the nearest integer (0 when it is not a usable rate).
  int32_t SampleRate() const override;
  double ExactSampleRate() const { return fSampleRate; }
  const TFourChar& AiffType() const { return fAiffType; }
  const TFourChar& CompressionID() const { return fCompressionID; }
  const std::string& CompressionName() const { return fCompressionName; }
  int32_t NumSampleFrames() const { return fNumSampleFrames; }
  int32_t BitDepth() const { return fBitDepth; }
  // The signature of the last "APPL" chunk ("ReCy", "REX " or any other).
  const TFourChar& ApplicationSignature() const { return fApplSignature; }

 protected:
  void ReadHeader() override;
  void ReadData() override;

 private:
  TSampleCode SampleCode() const;
  int32_t BytesPerSample() const;

  int64_t fDataPos = 0;
  TFourChar fAiffType;
  int32_t fNumChannels = 0;
  int32_t fNumSampleFrames = 0;
  int32_t fBitDepth = 0;
  double fSampleRate = 0.0;
  TFourChar fCompressionID;
  std::string fCompressionName;
  TFourChar fApplSignature;
  bool fHasSoundData = false;
};

}  // namespace kelvane
