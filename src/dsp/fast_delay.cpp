/*
 * Allocates the ring plus four guard entries: at 44100 Hz that is 88200 + 108 = 88308 floats.
 * Flush zeroes the guard entries and the ring alike.
 */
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

void TFastDelay::Flush() { std::fill(fBuf.begin(), fBuf.end(), 0.0f); }

}  // namespace kelvane
