#include "dsp/comb.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kelvane {

TComb::TComb() : fBuffer(1, 0.0f), fRealSize(sizeof(float)) {}

void TComb::SetBufferSize(int x) {
  if (x == fBufferSize) return;
  fBufferSize = std::max(x, 1);
  fBuffer.resize(static_cast<size_t>(fBufferSize), 0.0f);
  fRealSize = fBufferSize * static_cast<int>(sizeof(float));
  fBufferIndex = 0;
}

void TComb::Mute() { std::fill(fBuffer.begin(), fBuffer.end(), 0.0f); }

namespace {

// FlushDenormal without a branch, so that block loops vectorise: the same
// result for every input.
inline float FlushDenormalMasked(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t keep = 0u - static_cast<uint32_t>((bits & 0x7F800000u) != 0);
  return std::bit_cast<float>(bits & keep);
}

// Steps a comb ring over n samples. Within one pass each ring entry is read
// and written once, so the loop has no carried dependency.
template <bool kAdd>
inline void CombSteps(float* ring, int& index, int size, float feedback, const float* in, float* out,
                      int n) {
  const double fb = feedback;
  while (n > 0) {
    const int count = std::min(n, size - index);
    float* __restrict r = ring + index;
    const float* __restrict x = in;
    float* __restrict o = out;
    for (int i = 0; i < count; ++i) {
      const float y = FlushDenormalMasked(r[i]);
      r[i] = static_cast<float>(static_cast<double>(x[i]) + static_cast<double>(y) * fb);
      if constexpr (kAdd) {
        o[i] = o[i] + y;
      } else {
        o[i] = y;
      }
    }
    in += count;
    out += count;
    n -= count;
    index += count;
    if (index >= size) index = 0;
  }
}

}  // namespace

void TComb::ProcessBlock(const float* in, float* out, int n) {
  CombSteps<false>(fBuffer.data(), fBufferIndex, fBufferSize, fFeedback, in, out, n);
}

void TComb::ProcessBlockAdd(const float* in, float* sum, int n) {
  CombSteps<true>(fBuffer.data(), fBufferIndex, fBufferSize, fFeedback, in, sum, n);
}

}  // namespace kelvane
