/*
 * Scales each frame by the master level, then limits it: an envelope of |left| + |right| rises
 * quickly and decays slowly, and above 0.9 the frame is scaled by 0.9 / envelope. Two meters track
 * the output's absolute peaks. The envelope and meters carry over between blocks.
 */
#include "engine/output_stage.h"

#include <cmath>

namespace kelvane {

// At 44100 Hz the attack coefficient is about 0.049 per frame and the release about 0.0001;
// fThresh is log(0.9).
TOutputStage::TOutputStage(double sampleRate)
    : fAttack(1.0 - std::exp(-2.2 / (0.001 * sampleRate))),
      fRelease(1.0 - std::exp(-2.2 / (0.5 * sampleRate))),
      fThresh(std::log(0.9)) {}

void TOutputStage::Process(float* left, float* right, int32_t n) {
  const double master = fMasterLevel;
  const double keep = 1.0 - fRelease;
  double peak = fPeak;  // always a Single value
  float peakL = fPeaks[0];
  float peakR = fPeaks[1];
  for (int32_t i = 0; i < n; ++i) {
    double l = left[i] * master;
    double r = right[i] * master;
    const double x = std::fabs(l) + std::fabs(r);
    // The release decay applies on every frame. A louder frame also moves the envelope the
    // fraction fAttack toward x.
    if (x > peak) {
      peak = static_cast<float>(keep * peak + fAttack * (x - peak));
    } else {
      peak = static_cast<float>(keep * peak);
    }
    double gain = 1.0;
    // At or above 0.9 the gain is 0.9 / peak, so a peak of 1.8 gives 0.5. A zero envelope skips
    // the log.
    if (peak > 0.0) {
      const double d = std::log(peak) - fThresh;
      if (d >= 0.0) gain = std::exp(-d);
    }
    l *= gain;
    r *= gain;
    const float outL = static_cast<float>(l);
    const float outR = static_cast<float>(r);
    left[i] = outL;
    right[i] = outR;
    // The meters fall by 0.05% per frame and jump to any larger output magnitude.
    peakL = static_cast<float>(peakL * 0.9995);
    if (std::fabs(outL) > peakL) peakL = std::fabs(outL);
    peakR = static_cast<float>(peakR * 0.9995);
    if (std::fabs(outR) > peakR) peakR = std::fabs(outR);
  }
  fPeak = static_cast<float>(peak);
  fPeaks[0] = peakL;
  fPeaks[1] = peakR;
}

}  // namespace kelvane
