#include "dsp/allpass.h"

#include <algorithm>

namespace kelvane {

TAllpass::TAllpass() : fBuffer(1, 0.0f), fRealSize(sizeof(float)) {}

void TAllpass::SetBufferSize(int x) {
  if (x == fBufferSize) return;
  fBufferSize = std::max(x, 1);
  fBuffer.resize(static_cast<size_t>(fBufferSize), 0.0f);
  fRealSize = fBufferSize * static_cast<int>(sizeof(float));
  fBufferIndex = 0;
}

void TAllpass::Mute() { std::fill(fBuffer.begin(), fBuffer.end(), 0.0f); }

}  // namespace kelvane
