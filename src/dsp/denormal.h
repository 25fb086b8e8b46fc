#pragma once
// Denormal flush: a Single whose exponent bits are all zero becomes 0.

#include <bit>
#include <cstdint>

namespace kelvane {

inline float FlushDenormal(float x) {
  return (std::bit_cast<uint32_t>(x) & 0x7F800000u) == 0 ? 0.0f : x;
}

}  // namespace kelvane
