/*
 * Implements a buffered reader over any TStream, plus the decoders that turn sample bytes into
 * floats. Every typed read goes through Take, which serves bytes from a window of up to 64 KiB.
 * Take refills the window from the wrapped stream whenever the requested bytes are not wholly
 * inside it, and the pointer it returns is valid only until the next Take. Position and size are
 * kept here; the wrapped stream is repositioned only when the window is refilled. SampleCodeBytes
 * and ReadSampleValue must agree on each TSampleCode, because DeliverFrames sizes frames with the
 * first and reads them with the second.
 */
#include "model/binary_file_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/sample_codes.h"

namespace kelvane {

namespace {

constexpr int64_t kBufferSize = 64 * 1024;

// Shifting left by 8 and arithmetically back copies bit 23 into the top byte: 0xFFFFFF gives -1,
// and 0x7FFFFF gives 8388607.
int32_t SignExtend24(uint32_t v) { return static_cast<int32_t>(v << 8) >> 8; }

// Divides in double before narrowing, so 32-bit values keep their precision up to the final
// rounding.
float Scaled(int64_t value, double divisor) { return static_cast<float>(static_cast<double>(value) / divisor); }

// memcpy reinterprets the bits without breaking aliasing rules: 0x3F800000 gives 1.0f.
float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

// Layout: a sign bit, a 15-bit exponent biased by 16383, and a 64-bit mantissa whose top bit is
// the explicit integer bit. For 44100, the exponent is 0x400E (16398) and the mantissa is 0xAC44
// << 48. ldexp(44100 * 2^48, 16398 - 16446) gives 44100.
double ExtendedToDouble(const uint8_t bytes[10]) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | bytes[i];
  double value;
  if (exponent == 0x7FFF)
    value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  else if (exponent == 0 && mantissa == 0)
    value = 0.0;
  else
    value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -value : value;
}

TBinaryFileSteam::TBinaryFileSteam(const std::string& fileName)
    : TBinaryFileSteam(std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite)) {}

TBinaryFileSteam::TBinaryFileSteam(std::unique_ptr<TStream> stream) : fStream(std::move(stream)) {
  // A negative size from the wrapped stream is treated as an empty file.
  fSize = std::max<int64_t>(0, fStream->Size());
}

void TBinaryFileSteam::SetPosition(int64_t position) { fPosition = std::clamp<int64_t>(position, 0, fSize); }

const uint8_t* TBinaryFileSteam::Take(int64_t count) {
  // Checked against fSize before the window is touched, so an out-of-range or negative count
  // throws with the position unchanged.
  if (count < 0 || count > Remaining()) throw EStreamError("Stream read error");
  if (fPosition < fBufferStart || fPosition + count > fBufferStart + fBufferLength) {
    // The window holds at least count bytes, normally 64 KiB, but never runs past the end. At
    // fSize - 100, a 4-byte read buffers the last 100 bytes.
    const int64_t want = std::min(std::max(kBufferSize, count), fSize - fPosition);
    fBuffer.resize(static_cast<size_t>(want));
    fStream->SetPosition(fPosition);
    int64_t got = 0;
    // Read may deliver fewer bytes than asked, so it is called until the window is full or it
    // returns nothing.
    while (got < want) {
      const int64_t n = fStream->Read(fBuffer.data() + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    fBufferStart = fPosition;
    fBufferLength = got;
    // Reached when the wrapped stream holds fewer bytes than its Size reported; the position has
    // not yet advanced.
    if (got < count) throw EStreamError("Stream read error");
  }
  const uint8_t* p = fBuffer.data() + (fPosition - fBufferStart);
  fPosition += count;
  return p;
}

int64_t TBinaryFileSteam::Read(void* buffer, int64_t count) {
  // Read clamps instead of throwing: a count past the end reads what remains, and a count of zero
  // or less reads nothing.
  const int64_t n = std::clamp<int64_t>(count, 0, Remaining());
  if (n > 0) std::memcpy(buffer, Take(n), static_cast<size_t>(n));
  return n;
}

void TBinaryFileSteam::ReadExact(void* buffer, int64_t count) {
  if (count > 0) std::memcpy(buffer, Take(count), static_cast<size_t>(count));
}

uint8_t TBinaryFileSteam::Read_Byte() { return *Take(1); }

int16_t TBinaryFileSteam::Read_Int16_Signed() {
  const uint8_t* p = Take(2);
  // The first byte is the low byte; FF FF gives -1.
  return static_cast<int16_t>(p[0] | (p[1] << 8));
}

uint32_t TBinaryFileSteam::Read_UInt32() {
  const uint8_t* p = Take(4);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int32_t TBinaryFileSteam::Read_Int32_Signed() { return static_cast<int32_t>(Read_UInt32()); }

int16_t TBinaryFileSteam::Read_BEInt16_Signed() {
  const uint8_t* p = Take(2);
  return static_cast<int16_t>((p[0] << 8) | p[1]);
}

uint32_t TBinaryFileSteam::Read_BEUInt32() {
  const uint8_t* p = Take(4);
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

int32_t TBinaryFileSteam::Read_BEInt32_Signed() { return static_cast<int32_t>(Read_BEUInt32()); }

TFourChar TBinaryFileSteam::Read_FourChar() {
  TFourChar id;
  std::memcpy(id.Chars, Take(4), 4);
  return id;
}

double TBinaryFileSteam::Read_BEExtended() { return ExtendedToDouble(Take(10)); }

std::string TBinaryFileSteam::Read_PascalString() {
  // Consumes exactly 1 + length bytes, from 1 to 256.
  const int64_t length = Read_Byte();
  const uint8_t* p = Take(length);
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
}

// Dividing by 128 maps -128 to -1.0 and 127 to 0.9921875.
float TBinaryFileSteam::ReadSf_8Bit_Signed() { return Scaled(static_cast<int8_t>(Read_Byte()), 128.0); }

// Unsigned bytes are centred on 128: 0 gives -1.0, 128 gives 0, and 255 gives 0.9921875.
float TBinaryFileSteam::ReadSf_8Bit_Unsigned() { return Scaled(static_cast<int>(Read_Byte()) - 128, 128.0); }

// The 12 bits sit in a 16-bit container, so they are read and scaled like 16-bit samples.
float TBinaryFileSteam::ReadSf_BE_12Bit_Signed() { return ReadSf_BE_16Bit_Signed(); }

float TBinaryFileSteam::ReadSf_BE_16Bit_Signed() { return Scaled(Read_BEInt16_Signed(), 32768.0); }

float TBinaryFileSteam::ReadSf_BE_24Bit_Signed() {
  const uint8_t* p = Take(3);
  return Scaled(SignExtend24((static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]), 8388608.0);
}

// Divided by 2^31, so the most negative value gives exactly -1.0.
float TBinaryFileSteam::ReadSf_BE_32Bit_Signed() { return Scaled(Read_BEInt32_Signed(), 2147483648.0); }

// Float samples pass through unscaled and unclamped.
float TBinaryFileSteam::ReadSf_BE_32Bit_IEEEFloat() { return FloatFromBits(Read_BEUInt32()); }

float TBinaryFileSteam::ReadSf_LE_16Bit_Signed() { return Scaled(Read_Int16_Signed(), 32768.0); }

float TBinaryFileSteam::ReadSf_LE_24Bit_Signed() {
  const uint8_t* p = Take(3);
  return Scaled(SignExtend24((static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0]), 8388608.0);
}

float TBinaryFileSteam::ReadSf_LE_32Bit_Signed() { return Scaled(Read_Int32_Signed(), 2147483648.0); }

float TBinaryFileSteam::ReadSf_LE_32Bit_IEEEFloat() { return FloatFromBits(Read_UInt32()); }

// ---- sample codes

int32_t SampleCodeBytes(TSampleCode code) {
  // Returns 0 for scUnsupported, which DeliverFrames treats as a frame size of zero and rejects.
  switch (code) {
    case sc8BitSigned:
    case sc8BitUnsigned:
      return 1;
    case scBE12BitSigned:
    case scBE16BitSigned:
    case scLE16BitSigned:
      return 2;
    case scBE24BitSigned:
    case scLE24BitSigned:
      return 3;
    case scBE32BitSigned:
    case scBE32BitIEEEFloat:
    case scLE32BitSigned:
    case scLE32BitIEEEFloat:
      return 4;
    case scUnsupported:
      break;
  }
  return 0;
}

float ReadSampleValue(TBinaryFileSteam& stream, TSampleCode code) {
  switch (code) {
    case sc8BitSigned: return stream.ReadSf_8Bit_Signed();
    case sc8BitUnsigned: return stream.ReadSf_8Bit_Unsigned();
    case scBE12BitSigned: return stream.ReadSf_BE_12Bit_Signed();
    case scBE16BitSigned: return stream.ReadSf_BE_16Bit_Signed();
    case scBE24BitSigned: return stream.ReadSf_BE_24Bit_Signed();
    case scBE32BitSigned: return stream.ReadSf_BE_32Bit_Signed();
    case scBE32BitIEEEFloat: return stream.ReadSf_BE_32Bit_IEEEFloat();
    case scLE16BitSigned: return stream.ReadSf_LE_16Bit_Signed();
    case scLE24BitSigned: return stream.ReadSf_LE_24Bit_Signed();
    case scLE32BitSigned: return stream.ReadSf_LE_32Bit_Signed();
    case scLE32BitIEEEFloat: return stream.ReadSf_LE_32Bit_IEEEFloat();
    case scUnsupported: break;
  }
  // Reached for scUnsupported or for any value outside the enumeration.
  throw EStreamError("Unsupported sample encoding");
}

}  // namespace kelvane
