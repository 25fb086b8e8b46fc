/*
 * Advances the shared Park-Miller state and maps each draw to a rounded, clamped 32-bit range.
 */
#include "core/random.h"

#include <cmath>

namespace kelvane {

std::atomic<uint32_t> RandomSeed{1};

uint32_t NextRandomState(uint32_t s) {
  // 16807 * s is formed from the 16-bit halves of s; each carry at 2^31 folds back as +1, because
  // 2^31 leaves remainder 1 modulo 2^31 - 1.
  uint32_t lo = 16807u * (s & 0xFFFFu);
  const uint32_t hi = 16807u * (s >> 16);
  lo += (hi & 0x7FFFu) << 16;
  if (lo >= 0x80000000u) lo = lo - 0x80000000u + 1u;
  lo += hi >> 15;
  if (lo >= 0x80000000u) lo = lo - 0x80000000u + 1u;
  return lo;
}

uint32_t NextRandom() {
  const uint32_t s = NextRandomState(RandomSeed.load(std::memory_order_relaxed));
  RandomSeed.store(s, std::memory_order_relaxed);
  return s;
}

int32_t TRangedLongRandomNumberGenerator::Generate() {
  const double v = std::nearbyint(fMin + fScale * static_cast<double>(NextRandom()));
  if (!(v >= -2147483648.0)) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace kelvane
