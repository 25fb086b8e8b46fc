#pragma once
// Seven-tap symmetric (linear-phase) FIR low-pass or high-pass, the tone
// filter of the delay's wet signal and of the reverb's input.

#include <array>
#include <cstdint>

#include "core/types.h"

namespace kelvane {

enum class TKelFilterType : uint8_t {
  kftLowPass,
  kftHighPass,
  kftPeak,
  kftNotch,
  kftLowShelf,
  kftHighShelf,
};

class TKELLinearPhaseFIR {
 public:
  static constexpr int32_t kNumTaps = 7;

  // Zeroed history, then a 2000 Hz low-pass.
  explicit TKELLinearPhaseFIR(double aSamplerate);

  // Designs the taps for kftLowPass and kftHighPass (unwindowed sinc); any
  // other type leaves the taps as they are.
  void Setup(float cutoff, TKelFilterType aType);

  // Uses and updates only the left half of the history.
  float ProcessMono(float input) {
    const float* x = Push(fLeft, fLeftPos, input);
    return Convolve(x);
  }
  // Both channels through the same taps.
  TStereo ProcessSample(TStereo input) {
    const float* l = Push(fLeft, fLeftPos, input.Left);
    const float* r = Push(fRight, fRightPos, input.Right);
    float left = 0.0f;
    float right = 0.0f;
    for (int32_t n = 0; n < kNumTaps; ++n) {
      left = static_cast<float>(left + static_cast<double>(l[n]) * fTaps[n]);
      right = static_cast<float>(right + static_cast<double>(r[n]) * fTaps[n]);
    }
    return TStereo{left, right};
  }

  double SampleRate() const { return fSampleRate; }
  double Lambda() const { return fLambda; }
  int32_t NumTaps() const { return fNumTaps; }
  double Tap(int32_t n) const { return fTaps[n]; }

 private:
  double fSampleRate;
  double fLambda = 0.0;
  int32_t fNumTaps = kNumTaps;
  // The input history of a channel, newest first, as a ring stored twice over
  // so that the last kNumTaps inputs always lie side by side.
  using TRing = std::array<float, 2 * kNumTaps>;
  static const float* Push(TRing& ring, int32_t& pos, float input) {
    pos = (pos == 0 ? kNumTaps : pos) - 1;
    ring[static_cast<size_t>(pos)] = input;
    ring[static_cast<size_t>(pos + kNumTaps)] = input;
    return ring.data() + pos;
  }
  float Convolve(const float* x) const {
    float sum = 0.0f;
    for (int32_t n = 0; n < kNumTaps; ++n) sum = static_cast<float>(sum + static_cast<double>(x[n]) * fTaps[n]);
    return sum;
  }

  std::array<double, kNumTaps> fTaps{};
  TRing fLeft{}, fRight{};
  int32_t fLeftPos = 0, fRightPos = 0;
};

}  // namespace kelvane
