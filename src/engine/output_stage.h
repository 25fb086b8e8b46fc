#pragma once
// Master level, peak limiter and output peak meters: the last step of every
// rendered block.

#include <cstdint>

namespace kelvane {

class TOutputStage {
 public:
  // The limiter's coefficients are fixed for the given rate (the synth always
  // builds them for 44100 Hz, whatever rate it later runs at).
  explicit TOutputStage(double sampleRate = 44100.0);

  // Scales, limits and meters n frames in place.
  void Process(float* left, float* right, int32_t n);

  float MasterLevel() const { return fMasterLevel; }
  void SetMasterLevel(float value) { fMasterLevel = value; }
  float Peak() const { return fPeak; }
  // Output peak meters: 0 left, 1 right.
  float PeakMeter(int channel) const { return fPeaks[channel & 1]; }
  void ResetPeakMeters() { fPeaks[0] = fPeaks[1] = 0.0f; }

  double Attack() const { return fAttack; }
  double Release() const { return fRelease; }
  double Thresh() const { return fThresh; }

 private:
  float fMasterLevel = 0.25f;
  float fPeak = 0.0f;
  double fAttack;
  double fRelease;
  double fThresh;
  float fPeaks[2] = {0.0f, 0.0f};
};

}  // namespace kelvane
