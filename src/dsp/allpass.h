#pragma once
// All-pass step of the reverb: a feedback ring whose output has the input
// subtracted.

#include <vector>

#include "dsp/denormal.h"

namespace kelvane {

class TAllpass {
 public:
  TAllpass();  // one-sample ring, zeroed, feedback 0

  float Feedback() const { return fFeedback; }
  void SetFeedback(float x) { fFeedback = x; }

  // Ring length in samples. A new value (below 1 taken as 1) resizes the
  // ring (keeping what it holds) and rewinds the position. Allocates: never on the audio thread.
  int BufferSize() const { return fBufferSize; }
  int RealSize() const { return fRealSize; }  // ring size in bytes
  void SetBufferSize(int x);

  void Mute();  // zeroes the ring

  // One step: stores the input plus the fed-back oldest value in the ring
  // and returns that oldest value minus the input.
  inline float Process(float input);

  // The same steps over n samples, in place. Identical results to n single
  // steps.
  void ProcessBlock(float* io, int n);

 private:
  float fFeedback = 0.0f;
  std::vector<float> fBuffer;
  int fRealSize = 0;  // ring size in bytes
  int fBufferSize = 1;
  int fBufferIndex = 0;
};

inline float TAllpass::Process(float input) {
  const float b = FlushDenormal(fBuffer[fBufferIndex]);
  fBuffer[fBufferIndex] =
      static_cast<float>(static_cast<double>(input) + static_cast<double>(b) * static_cast<double>(fFeedback));
  if (++fBufferIndex >= fBufferSize) fBufferIndex = 0;
  return b - input;
}

}  // namespace kelvane
