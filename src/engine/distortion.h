#pragma once
// The distortion curves of the grains. A grain draws an amount a, prepares the
// curve's constants once (k as a Single, M and D as Doubles) and then maps every
// channel sample through the curve.

#include <cmath>

#include "dsp/wave_tables.h"
#include "dsp/distort_type.h"

namespace kelvane {

struct TDistortionConstants {
  float K = 0.0f;   // the drawn amount, replaced by the curve's main constant
  double M = 0.0;   // auxiliary constants; unused ones stay 0
  double D = 0.0;
};

// Prepares the constants of curve type for the amount a.
TDistortionConstants PrepareDistortion(TDistortType type, float a);

// Round half to even (the floating-point environment's default mode).
inline double RoundHalfEven(double v) { return std::nearbyint(v); }

// Maps one channel sample through the curve; the result is stored as a Single.
inline float Distort(TDistortType type, float sample, float kSingle, double M, double D) {
  const double x = sample;
  const double k = kSingle;
  double y;
  switch (type) {
    case TDistortType::dtHard: {
      const double kk = 2.0 * k / (1.0 - k);
      y = (1.0 + kk) * x / (1.0 + kk * std::fabs(x));
      break;
    }
    case TDistortType::dtClip: {
      const double z = x * (k + 0.5) * 0.9999;
      y = z - std::floor(z + 0.5);
      break;
    }
    case TDistortType::dtCrasher:
      y = RoundHalfEven((x + 0.5) * M) * D - 0.5;
      break;
    case TDistortType::dtQuantisize:
      y = RoundHalfEven(x * D + 0.5) * k;
      break;
    case TDistortType::dtSigmoid: {
      double v = x * k;
      if (v < -10.0) v = -10.0;
      if (v > 10.0) v = 10.0;
      y = (0.5 - 1.0 / (std::exp(v) + 1.0)) * D;
      break;
    }
    case TDistortType::dtTube:
      y = std::atan(x * k) * D;
      break;
    case TDistortType::dtHump: {
      const double ax = std::fabs(x);
      y = x * (ax + M) / (x * x - k * ax + 1.0);
      break;
    }
    case TDistortType::dtAsymmetric:
      y = static_cast<double>(TableSin(x * (k * (1.0 - x) + 0.1))) * D;
      break;
    case TDistortType::dtPower: {
      const double z = x * k;
      if (std::fabs(z) < 1.0) {
        y = 3.0 * (z - z * z * z);
        if (kSingle < 1.0f) y = y * D;
      } else {
        y = 0.0;
      }
      break;
    }
    case TDistortType::dtZigzag:
      y = static_cast<double>(TableTri(x * k)) * D;
      break;
    case TDistortType::dtSine:
      y = static_cast<double>(TableSin(x * k)) * D;
      break;
    default:
      y = x;
      break;
  }
  return static_cast<float>(y);
}

inline float Distort(TDistortType type, float sample, const TDistortionConstants& c) {
  return Distort(type, sample, c.K, c.M, c.D);
}

}  // namespace kelvane
