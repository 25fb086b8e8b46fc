#pragma once
// The sample encodings the audio-file readers decode, and the one call that
// reads a value of a given encoding.

#include <cstdint>

#include "model/binary_file_stream.h"

namespace kelvane {

enum TSampleCode : int32_t {
  scUnsupported = 0,
  sc8BitSigned = 1,         // signed / 128
  sc8BitUnsigned = 2,       // (value - 128) / 128
  scBE12BitSigned = 3,      // left-justified in 16 bits, read as scBE16BitSigned
  scBE16BitSigned = 4,      // / 32768
  scBE24BitSigned = 5,      // / 8388608
  scBE32BitSigned = 6,      // / 2147483648
  scBE32BitIEEEFloat = 7,   // as it is
  scLE16BitSigned = 8,
  scLE24BitSigned = 9,
  scLE32BitSigned = 10,
  scLE32BitIEEEFloat = 11,
};

// Bytes one value of the encoding takes (0 for scUnsupported).
int32_t SampleCodeBytes(TSampleCode code);

// Reads one value with the encoding's read (code must be supported).
float ReadSampleValue(TBinaryFileSteam& stream, TSampleCode code);

}  // namespace kelvane
