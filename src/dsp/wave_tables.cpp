/*
 * Builds the sine and triangle tables once during static initialisation and exposes them through
 * references. TableLookup scales an angle to a fractional table position and interpolates linearly
 * between two neighbouring entries, masking the indices with 2047.
 */
#include "dsp/wave_tables.h"

#include <cmath>
#include <numbers>

namespace kelvane {

namespace {

TWaveTable MakeSineTable() {
  TWaveTable t{};
  for (int32_t i = 0; i < kWaveTableSize; ++i)
    t[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kWaveTableSize));
  return t;
}

TWaveTable MakeTriangleTable() {
  TWaveTable t{};
  for (int32_t i = 0; i < kWaveTableSize; ++i) {
    double v;
    // Three linear pieces; e.g. i = 256 gives 0.5, i = 1024 gives 0, and i = 1792 gives -0.5.
    if (i <= 512)
      v = i / 512.0;
    else if (i <= 1536)
      v = (1024 - i) / 512.0;
    else
      v = (i - 2048) / 512.0;
    t[i] = static_cast<float>(v);
  }
  return t;
}

const TWaveTable kSine = MakeSineTable();
const TWaveTable kTriangle = MakeTriangleTable();

}  // namespace

const TWaveTable& SineTable = kSine;
const TWaveTable& TriangleTable = kTriangle;

float TableLookup(const TWaveTable& table, double x) {
  const double p = x * kTablePerRadian;
  double whole;
  int32_t k;
  if (std::fabs(p) < 4503599627370496.0) {  // 2^52: exact through a 64-bit integer
    const int64_t k64 = static_cast<int64_t>(p);
    whole = static_cast<double>(k64);
    // Converting through uint64 keeps the low 32 bits of the truncated position; e.g. p = 2050.25
    // gives k = 2050, entries 2 and 3, and f = 0.25.
    k = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(k64)));
  } else if (std::isfinite(p)) {
    // Already a whole number; its low bits come from the exact remainder.
    whole = p;
    k = static_cast<int32_t>(std::fmod(p, 2048.0));
  } else {
    // An infinite or NaN angle gives 0.
    return 0.0f;
  }
  const double f = p - whole;
  const double a = table[static_cast<uint32_t>(k) & 2047u];
  const double b = table[(static_cast<uint32_t>(k) + 1u) & 2047u];
  return static_cast<float>(a + (b - a) * f);
}

}  // namespace kelvane
