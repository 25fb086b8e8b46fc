/*
 * Computes once per drawn amount the constants that each curve of Distort reads per sample. K
 * starts as the amount and each case replaces it with its main constant and sets M and D where the
 * curve uses them; fields a curve does not use stay 0.
 */
#include "engine/distortion.h"

namespace kelvane {

TDistortionConstants PrepareDistortion(TDistortType type, float amount) {
  TDistortionConstants c;
  c.K = amount;
  const double a = amount;
  switch (type) {
    case TDistortType::dtHard: {
      double k = std::sqrt(a);
      if (k > 0.99) k = 0.99;
      c.K = static_cast<float>(k);
      break;
    }
    case TDistortType::dtClip:
      c.K = static_cast<float>(std::pow(5.0, a * a) - 1.0);
      break;
    case TDistortType::dtCrasher: {
      // The bit depth falls from 8 at amount 0 to 1 at amount 1; e.g. amount 0.5 gives 4.5 bits
      // and M ≈ 21.6 steps, and D maps the steps back.
      const double bits = (1.0 - a) * 7.0 + 1.0;
      c.M = std::pow(2.0, bits) - 1.0;
      c.D = 1.0 / c.M;
      break;
    }
    case TDistortType::dtQuantisize:
      c.K = static_cast<float>(a * a + 0.000001);
      c.D = 1.0 / static_cast<double>(c.K);
      break;
    case TDistortType::dtSigmoid: {
      c.K = static_cast<float>(80.0 * std::pow(a, 5.0) + 0.0001);
      const double k = c.K;
      // For k above 10 the sigmoid's value at x = 1 is taken as 0.5; D rescales that value to 1.
      c.M = k > 10.0 ? 0.5 : 0.5 - 1.0 / (std::exp(k) + 1.0);
      c.D = 1.0 / c.M;
      break;
    }
    case TDistortType::dtTube:
      c.K = static_cast<float>(std::pow(10.0, 3.0 * (a * a)) - 0.999);
      c.D = 1.0 / std::atan(static_cast<double>(c.K));
      break;
    case TDistortType::dtHump: {
      // Clamping the amount keeps k within 0 to 1.92, so M = 1 - k stays between -0.92 and 1.
      const double ac = a < 0.0 ? 0.0 : a > 1.0 ? 1.0 : a;
      double k = 1.92 * std::pow(ac, 0.4);
      if (k < 0.0) k = 0.0;
      if (k > 1.92) k = 1.92;
      c.K = static_cast<float>(k);
      c.M = 1.0 - static_cast<double>(c.K);
      break;
    }
    case TDistortType::dtAsymmetric: {
      c.K = static_cast<float>(32.0 * (a * a) + 0.0001);
      const double k = c.K;
      c.D = k < 1.0 ? 1.0 / (std::sin(k) + 0.1) : 1.0 / 1.1;
      break;
    }
    case TDistortType::dtPower:
      c.K = static_cast<float>(20.0 * std::pow(a, 3.0) + 0.0001);
      c.D = 1.0 / static_cast<double>(c.K);
      break;
    case TDistortType::dtZigzag:
    case TDistortType::dtSine: {
      c.K = static_cast<float>(32.0 * std::pow(a, 3.0) + 0.0001);
      const double k = c.K;
      // While k is below 1.57, D scales the curve so that x = 1 maps to 1.
      c.D = k < 1.57 ? 1.0 / std::sin(k) : 1.0;
      break;
    }
  }
  return c;
}

}  // namespace kelvane
