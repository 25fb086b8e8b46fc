#pragma once
// One delay line with a fractional, Hermite-interpolated read.
//
// The buffer holds two seconds plus a margin. Its first four entries are
// copies of the last four ring entries, so the four interpolation taps are
// always read from consecutive entries. All arithmetic is in Singles.

#include <cmath>
#include <vector>

#include "dsp/denormal.h"

namespace kelvane {

class TFastDelay {
 public:
  static constexpr int kGuard = 4;

  explicit TFastDelay(float SampleRate);

  // Requested delay x in samples; stored as fMaxSamples - x. The output is
  // the input of x - 5 samples earlier. x is held to 0...fMaxSamples - 8,
  // the range the ring can serve.
  inline void SetDelay(float x);
  float Delay() const { return fDelay; }  // fMaxSamples - requested delay

  // One sample in, one out.
  inline float Process(float v);

  void Flush();  // zeroes the whole buffer

  int MaxSamples() const { return fMaxSamples; }
  int MaxSamplesM4() const { return fMaxSamplesM4; }
  int Size() const { return fSize; }
  int Pos() const { return fPos; }
  float SampleRate() const { return fSamplerate; }

 private:
  std::vector<float> fBuf;
  int fSize;             // buffer size in bytes
  float fDelay = 2.5f;   // fMaxSamples - requested delay
  int fPos = kGuard;     // write index: the first write lands in the first ring entry
  float fSamplerate;
  int fMaxSamples;       // round(2 * sample rate) + 108
  int fMaxSamplesM4;     // ring length
};

inline void TFastDelay::SetDelay(float x) {
  const float longest = static_cast<float>(fMaxSamples - 8);
  if (!(x >= 0.0f)) x = 0.0f;  // also NaN
  if (x > longest) x = longest;
  fDelay = static_cast<float>(static_cast<double>(fMaxSamples) - static_cast<double>(x));
}

inline float TFastDelay::Process(float v) {
  float* const buf = fBuf.data();
  const float a = fDelay + 4.0f;
  const float fl = std::floor(a);
  const int b = static_cast<int>(fl);
  const float f = a - fl;
  int r = b + fPos;
  if (r >= fMaxSamples) {
    r -= fMaxSamplesM4;
    // Very short delays (full modulation below 8 samples) can run past the
    // ring once more.
    if (r >= fMaxSamples) r -= fMaxSamplesM4;
  } else if (r < kGuard) {
    r += fMaxSamplesM4;
  }
  const float xm1 = buf[r - 4];
  const float x0 = buf[r - 3];
  const float x1 = buf[r - 2];
  const float x2 = buf[r - 1];
  buf[fPos] = v;
  ++fPos;
  const float c1 = 0.5f * (x1 - xm1);
  const float w = x0 - x1;
  const float s = c1 + w;
  const float a3 = s + w + 0.5f * (x2 - x0);
  const float y = ((a3 * f - (s + a3)) * f + c1) * f + x0;
  if (fPos >= fMaxSamples) {
    for (int i = 0; i < kGuard; ++i) buf[i] = buf[fMaxSamples - kGuard + i];
    fPos = kGuard;
  }
  return y;
}

}  // namespace kelvane
