/*
 * Implements TAllpass, a ring of floats indexed by fBufferIndex. SetBufferSize sizes and rewinds
 * the ring, Mute zeroes it, and ProcessBlock walks it in runs. Each step reads the oldest value,
 * flushed of denormals, and writes the input plus that value times the feedback back into the same
 * slot. The step then outputs the old value minus the input.
 */
#include "dsp/allpass.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kelvane {

TAllpass::TAllpass() : fBuffer(1, 0.0f), fRealSize(sizeof(float)) {}

void TAllpass::SetBufferSize(int x) {
  if (x == fBufferSize) return;
  fBufferSize = std::max(x, 1);
  fBuffer.resize(static_cast<size_t>(fBufferSize), 0.0f);
  // Keeps the byte size in step with the sample count; for example, 100 samples give 400.
  fRealSize = fBufferSize * static_cast<int>(sizeof(float));
  fBufferIndex = 0;
}

void TAllpass::Mute() { std::fill(fBuffer.begin(), fBuffer.end(), 0.0f); }

namespace {

// FlushDenormal without a branch, so that block loops vectorise: the same
// result for every input.
inline float FlushDenormalMasked(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  // keep is all ones when any exponent bit is set and zero otherwise. Subnormals, and negative
  // zero as well, therefore become +0.0, while every other value passes unchanged.
  const uint32_t keep = 0u - static_cast<uint32_t>((bits & 0x7F800000u) != 0);
  return std::bit_cast<float>(bits & keep);
}

}  // namespace

void TAllpass::ProcessBlock(float* io, int n) {
  const double fb = fFeedback;
  while (n > 0) {
    // Each run stops at the ring's end, so the inner loop never wraps and can vectorise. Example:
    // with size 100, index 90 and n 30, the runs are 10 samples and then 20.
    const int count = std::min(n, fBufferSize - fBufferIndex);
    float* __restrict r = fBuffer.data() + fBufferIndex;
    float* __restrict x = io;
    for (int i = 0; i < count; ++i) {
      const float b = FlushDenormalMasked(r[i]);
      const float input = x[i];
      r[i] = static_cast<float>(static_cast<double>(input) + static_cast<double>(b) * fb);
      x[i] = b - input;
    }
    io += count;
    n -= count;
    fBufferIndex += count;
    if (fBufferIndex >= fBufferSize) fBufferIndex = 0;
  }
}

}  // namespace kelvane
