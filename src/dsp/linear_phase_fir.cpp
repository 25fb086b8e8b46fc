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

float TKELLinearPhaseFIR::ProcessMono(float input) {
  for (int32_t n = fNumTaps - 1; n > 0; --n) fSr[n].Left = fSr[n - 1].Left;
  fSr[0].Left = input;
  float sum = 0.0f;
  for (int32_t n = 0; n < fNumTaps; ++n)
    sum = static_cast<float>(sum + static_cast<double>(fSr[n].Left) * fTaps[n]);
  return sum;
}

TStereo TKELLinearPhaseFIR::ProcessSample(TStereo input) {
  for (int32_t n = kNumTaps - 1; n > 0; --n) fSr[n] = fSr[n - 1];
  fSr[0] = input;
  float left = 0.0f;
  float right = 0.0f;
  for (int32_t n = 0; n < kNumTaps; ++n) {
    left = static_cast<float>(left + static_cast<double>(fSr[n].Left) * fTaps[n]);
    right = static_cast<float>(right + static_cast<double>(fSr[n].Right) * fTaps[n]);
  }
  return TStereo{left, right};
}

}  // namespace kelvane
