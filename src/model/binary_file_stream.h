#pragma once
// A read-only, buffered byte stream for the audio-file readers, with the typed
// reads they need: integers in both byte orders, chunk ids, the 80-bit
// extended float of AIFF, Pascal strings and the eleven sample-value decoders.
//
// Every read is bounded by the bytes that are really there: a read that runs
// past the end raises EStreamError, and Remaining() lets callers check first.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"

namespace kelvane {

// A four-character chunk id, as the bytes stand in the file.
struct TFourChar {
  char Chars[4] = {0, 0, 0, 0};

  static TFourChar Of(const char (&text)[5]) { return TFourChar{{text[0], text[1], text[2], text[3]}}; }
  bool operator==(const TFourChar& other) const = default;
  bool operator==(const char (&text)[5]) const { return *this == Of(text); }
  bool IsZero() const { return Chars[0] == 0 && Chars[1] == 0 && Chars[2] == 0 && Chars[3] == 0; }
  std::string ToString() const { return std::string(Chars, 4); }
};

class TBinaryFileSteam {
 public:
  // Opens an existing file for reading; other processes may read it but not
  // write it while it is open. Raises EFOpenError.
  explicit TBinaryFileSteam(const std::string& fileName);
  // Reads from any stream (a memory stream in tests and fuzzing); the whole
  // stream, from its start, is the file.
  explicit TBinaryFileSteam(std::unique_ptr<TStream> stream);

  TBinaryFileSteam(const TBinaryFileSteam&) = delete;
  TBinaryFileSteam& operator=(const TBinaryFileSteam&) = delete;

  int64_t Size() const { return fSize; }
  int64_t Position() const { return fPosition; }
  // Any position from 0 to Size() (clamped).
  void SetPosition(int64_t position);
  int64_t Remaining() const { return fSize - fPosition; }
  bool Eof() const { return fPosition >= fSize; }

  // Up to count bytes; answers how many were read.
  int64_t Read(void* buffer, int64_t count);
  // Exactly count bytes, or EStreamError (the position is then unchanged).
  void ReadExact(void* buffer, int64_t count);
  void Skip(int64_t count) { SetPosition(fPosition + count); }

  uint8_t Read_Byte();
  int16_t Read_Int16_Signed();
  int32_t Read_Int32_Signed();
  uint32_t Read_UInt32();
  int16_t Read_BEInt16_Signed();
  int32_t Read_BEInt32_Signed();
  uint32_t Read_BEUInt32();
  TFourChar Read_FourChar();
  // Big-endian 80-bit IEEE 754 extended-precision number.
  double Read_BEExtended();
  // A length byte and that many 8-bit characters.
  std::string Read_PascalString();

  // Sample values scaled to -1..1 (see sample_codes.h).
  float ReadSf_8Bit_Signed();
  float ReadSf_8Bit_Unsigned();
  float ReadSf_BE_12Bit_Signed();
  float ReadSf_BE_16Bit_Signed();
  float ReadSf_BE_24Bit_Signed();
  float ReadSf_BE_32Bit_Signed();
  float ReadSf_BE_32Bit_IEEEFloat();
  float ReadSf_LE_16Bit_Signed();
  float ReadSf_LE_24Bit_Signed();
  float ReadSf_LE_32Bit_Signed();
  float ReadSf_LE_32Bit_IEEEFloat();

 private:
  const uint8_t* Take(int64_t count);  // pointer to count buffered bytes, advancing

  std::unique_ptr<TStream> fStream;
  int64_t fSize = 0;
  int64_t fPosition = 0;
  std::vector<uint8_t> fBuffer;  // bytes of the file from fBufferStart
  int64_t fBufferStart = 0;
  int64_t fBufferLength = 0;
};

// Decodes an 80-bit big-endian extended-precision number.
double ExtendedToDouble(const uint8_t bytes[10]);

}  // namespace kelvane
