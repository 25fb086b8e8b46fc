#pragma once
// The two 2048-point waveform tables (one period of a sine and of a triangle)
// and their linearly interpolating lookups. The distortion curves and the
// delay's modulation oscillator read them.

#include <array>
#include <cstdint>

namespace kelvane {

constexpr int32_t kWaveTableSize = 2048;
using TWaveTable = std::array<float, kWaveTableSize>;

// SineTable[i] = sin(2 pi i / 2048).
extern const TWaveTable& SineTable;
// TriangleTable: 0 at 0, 1 at 512, 0 at 1024, -1 at 1536, linear between.
extern const TWaveTable& TriangleTable;

// Table position per radian: 2048 / (2 pi).
constexpr double kTablePerRadian = 325.94932345220167;

// Linear interpolation in a table at angle x (radians, period 2 pi). The
// position is truncated toward zero and wrapped with "and 2047", so negative
// angles wrap into the table as well.
float TableLookup(const TWaveTable& table, double x);

inline float TableSin(double x) { return TableLookup(SineTable, x); }
inline float TableTri(double x) { return TableLookup(TriangleTable, x); }

}  // namespace kelvane
