#pragma once
// Counted strings: a byte length written as a variable-length quantity (seven
// bits per byte, most significant group first, bit 7 set on every byte but the
// last; 0 is 00, 300 is 82 2C), followed by the bytes without a terminator.
// Used by the preset stream, the bank file and the host chunk.

#include <cstdint>
#include <string>

#include "core/stream.h"

namespace kelvane {

// Largest length a preset's counted string may carry (four groups of seven bits).
inline constexpr uint64_t kMaxCountedLength = (uint64_t(1) << 28) - 1;

// Writes value as a variable-length quantity (any 64-bit value, at most 10 bytes).
void WriteVarLength(TStream& stream, uint64_t value);
// Reads a variable-length quantity of at most maxBytes bytes (1..10). Raises
// EStreamError when the stream ends first or the quantity is longer.
uint64_t ReadVarLength(TStream& stream, int maxBytes = 4);

// Length (up to kMaxCountedLength, else EKelvaneError) and bytes.
void WriteCountedString(TStream& stream, const std::string& bytes);
// Reads a counted string whose length fits in four groups. A length that runs
// past the end of the stream raises EStreamError before anything is allocated.
std::string ReadCountedString(TStream& stream);

}  // namespace kelvane
