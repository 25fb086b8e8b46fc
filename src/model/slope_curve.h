#pragma once
// The slope curve of envelope segments, key scaling and the editor's drawing.
// A slope s gives the exponent b = e^(s * 0.01); for a progress t in 0..1:
//   b < 1: t^(1/b)          (starts slowly)
//   b > 1: 1 - (1 - t)^b    (starts quickly)
//   b = 1: t
// A segment from level A to level B takes A + y * (B - A).

#include <cmath>

namespace kelvane {

inline double SlopeExponent(double slope) { return std::exp(slope * 0.01); }

// The curve with the power in double precision (voices, editor).
inline double SlopeCurve(double t, double b) {
  if (b > 1.0) return 1.0 - std::pow(1.0 - t, b);
  if (b < 1.0) return std::pow(t, 1.0 / b);
  return t;
}

// The curve with the power taken in single precision (key scaling).
inline double SlopeCurveSingle(double t, double b) {
  if (b > 1.0) return 1.0 - static_cast<double>(std::pow(static_cast<float>(1.0 - t), static_cast<float>(b)));
  if (b < 1.0) return static_cast<double>(std::pow(static_cast<float>(t), static_cast<float>(1.0 / b)));
  return t;
}

}  // namespace kelvane
