#pragma once
// What the vector grain kernels ask of a grain before rendering it (internal
// to the grain renderer).

#include <cmath>
#include <cstdint>

#include "engine/grain.h"

namespace kelvane::grain_kernel {

// Whether grain g, over the positions of its next frames (including a
// kernel's read-ahead), reads only narrow windows of its sample and stays
// inside it, so that no position needs the end clamps.
inline bool ReadsNarrow(const TGrain& g, int32_t frames) {
  const double p0 = g.fIndex, inc = g.fIncrement;
  const int32_t len = g.fSample->Length();
  if (!(p0 >= 0.0) || std::signbit(p0) || !(inc >= 0.0) || !(inc < 1e9) || len <= 0) return false;
  // The positions are p0 plus repeated additions of inc: at most this far,
  // with a whole frame to spare for their roundings.
  const double last = p0 + static_cast<double>(frames) * inc + 1.0;
  if (!(last < static_cast<double>(len) - 1.0)) return false;
  return g.fSample->NarrowWindows(static_cast<int64_t>(p0), static_cast<int64_t>(last));
}

}  // namespace kelvane::grain_kernel
