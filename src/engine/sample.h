#pragma once
// The sample as a voice reads it: shared immutable frames (with their three
// guard frames) and the four-point interpolated lookup.

#include <cstdint>

#include "core/sample_frames.h"
#include "core/types.h"

namespace kelvane {

class TSample {
 public:
  // Empty: Length 0, reads silence.
  TSample();

  // Takes a reference to the shared frames; nothing is copied.
  void SetData(const TStereoData& aData);

  int32_t Length() const { return fLength; }
  // Length() + 3 frames (four zero frames when the sample is empty).
  const TStereo* Frames() const { return fFrames; }

  // Third-order Hermite interpolation between frames trunc(index) + 1 and
  // trunc(index) + 2; positions at or past the end hold the last frame. An
  // empty sample reads silence; a negative position reads as position 0.
  void LinearInterpolatedLookup(double index, TStereo& a) const;

  // Whether every four-frame window starting at a frame in [first, last] is
  // narrow (see TSampleFrames); false for an empty sample.
  bool NarrowWindows(int64_t first, int64_t last) const {
    return fData && fLength > 0 && fData->NarrowWindows(first, last);
  }

 private:
  TSampleFramesPtr fData;  // keeps the frames alive
  const TStereo* fFrames;
  int32_t fLength = 0;
};

// The Hermite polynomial of one channel, in double, stored as a Single.
inline float HermiteLookup(double x0, double x1, double x2, double x3, double f) {
  const double c1 = 0.5 * (x2 - x0);
  const double c2 = x0 - 2.5 * x1 + 2.0 * x2 - 0.5 * x3;
  const double c3 = 1.5 * (x1 - x2) + 0.5 * (x3 - x0);
  return static_cast<float>(((c3 * f + c2) * f + c1) * f + x1);
}

inline void TSample::LinearInterpolatedLookup(double index, TStereo& a) const {
  if (index >= fLength) index = fLength - 1;
  if (!(index >= 0.0)) index = 0.0;
  const int32_t i = static_cast<int32_t>(index);
  const double f = index - i;
  const TStereo* p = fFrames + i;
  a.Left = HermiteLookup(p[0].Left, p[1].Left, p[2].Left, p[3].Left, f);
  a.Right = HermiteLookup(p[0].Right, p[1].Right, p[2].Right, p[3].Right, f);
}

}  // namespace kelvane
