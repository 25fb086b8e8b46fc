#include "dsp/fast_delay.h"

#include <algorithm>

namespace kelvane {

TFastDelay::TFastDelay(float SampleRate)
    : fSamplerate(SampleRate),
      fMaxSamples(static_cast<int>(std::nearbyint(2.0 * static_cast<double>(SampleRate))) + 108),
      fMaxSamplesM4(fMaxSamples - kGuard) {
  fBuf.assign(static_cast<size_t>(fMaxSamples), 0.0f);
  fSize = fMaxSamples * static_cast<int>(sizeof(float));
}

void TFastDelay::SetDelay(float x) {
  const float longest = static_cast<float>(fMaxSamples - 8);
  if (!(x >= 0.0f)) x = 0.0f;  // also NaN
  if (x > longest) x = longest;
  fDelay = static_cast<float>(static_cast<double>(fMaxSamples) - static_cast<double>(x));
}

void TFastDelay::Flush() { std::fill(fBuf.begin(), fBuf.end(), 0.0f); }

}  // namespace kelvane
