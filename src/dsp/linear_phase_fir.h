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
  float ProcessMono(float input);
  // Both channels through the same taps.
  TStereo ProcessSample(TStereo input);

  double SampleRate() const { return fSampleRate; }
  double Lambda() const { return fLambda; }
  int32_t NumTaps() const { return fNumTaps; }
  double Tap(int32_t n) const { return fTaps[n]; }

 private:
  double fSampleRate;
  double fLambda = 0.0;
  int32_t fNumTaps = kNumTaps;
  std::array<double, kNumTaps> fTaps{};
  std::array<TStereo, kNumTaps> fSr{};  // input history, newest first
};

}  // namespace kelvane
