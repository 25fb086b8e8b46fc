#pragma once
// Feedback comb of the reverb: a ring whose output is fed back into itself.

#include <vector>

#include "dsp/denormal.h"

namespace kelvane {

class TComb {
 public:
  TComb();  // one-sample ring, zeroed, feedback 0

  float Feedback() const { return fFeedback; }
  void SetFeedback(float x) { fFeedback = x; }

  // Ring length in samples. A new value (below 1 taken as 1) resizes the
  // ring (keeping what it holds) and rewinds the position. Allocates: never on the audio thread.
  int BufferSize() const { return fBufferSize; }
  int RealSize() const { return fRealSize; }  // ring size in bytes
  void SetBufferSize(int x);

  void Mute();  // zeroes the ring

  // One step: returns the ring's oldest value and stores the input plus the
  // fed-back value in its place.
  inline float Process(float input);

  // The same steps over n samples: out[i] receives the step's output
  // (ProcessBlock) or has it added (ProcessBlockAdd). Identical results to n
  // single steps; in and out must not overlap.
  void ProcessBlock(const float* in, float* out, int n);
  void ProcessBlockAdd(const float* in, float* sum, int n);

 private:
  float fFeedback = 0.0f;
  std::vector<float> fBuffer;
  int fRealSize = 0;  // ring size in bytes
  int fBufferSize = 1;
  int fBufferIndex = 0;
};

inline float TComb::Process(float input) {
  const float y = FlushDenormal(fBuffer[fBufferIndex]);
  fBuffer[fBufferIndex] =
      static_cast<float>(static_cast<double>(input) + static_cast<double>(y) * static_cast<double>(fFeedback));
  if (++fBufferIndex >= fBufferSize) fBufferIndex = 0;
  return y;
}

}  // namespace kelvane
