/*
 * Designs the seven taps as an unwindowed sinc centred on index 3.
 */
#include "dsp/linear_phase_fir.h"

#include <cmath>
#include <numbers>

namespace kelvane {

TKELLinearPhaseFIR::TKELLinearPhaseFIR(double aSamplerate) : fSampleRate(aSamplerate) {
  Setup(2000.0f, TKelFilterType::kftLowPass);
}

void TKELLinearPhaseFIR::Setup(float cutoff, TKelFilterType aType) {
  constexpr double pi = std::numbers::pi;
  if (aType != TKelFilterType::kftLowPass && aType != TKelFilterType::kftHighPass) return;
  // fLambda is the cutoff in radians per sample. 2000 Hz at 44100 Hz gives ≈ 0.285 and a centre
  // low-pass tap of ≈ 0.0907.
  fLambda = static_cast<double>(cutoff) * pi / (fSampleRate / 2.0);
  for (int32_t n = 0; n < kNumTaps; ++n) {
    const int32_t a = n - 3;
    if (aType == TKelFilterType::kftLowPass) {
      fTaps[n] = a == 0 ? fLambda / pi : std::sin(a * fLambda) / (a * pi);
    } else {
      fTaps[n] = a == 0 ? (pi - fLambda) / pi
                        : (std::sin(a * pi) - std::sin(a * fLambda)) / (a * pi);
    }
  }
}

}  // namespace kelvane
