#pragma once
// Immutable stereo frames as the voices read them: the real frames followed by
// three guard frames (copies of the last real frame, or zeros when the sample is
// empty), so that a four-point lookup at the last position stays inside.
//
// The frames also carry an index of their "narrow" four-frame windows: the
// windows whose values, per channel, are finite, hold no negative zero, and
// span at most kNarrowSpanBits bits from the highest bit of the largest value
// to the lowest set bit of any value. Sums and small multiples of such values
// are exact in double precision, so the interpolation may form its
// coefficients in any order there (see the grain renderer).

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace kelvane {

class TSampleFrames {
 public:
  static constexpr int32_t kGuardFrames = 3;
  static constexpr int kNarrowSpanBits = 47;
  // Windows are indexed in blocks of this many window starts.
  static constexpr int32_t kWindowBlock = 256;

  // Copies count frames (count >= 0) and appends the guard frames.
  TSampleFrames(const TStereo* frames, int32_t count);
  explicit TSampleFrames(const std::vector<TStereo>& frames);

  static TSampleFramesPtr Make(const std::vector<TStereo>& frames);

  // Number of real frames.
  int32_t Length() const { return fLength; }
  // Length() + kGuardFrames frames.
  const TStereo* Data() const { return fData.data(); }

  // Whether every window starting at a frame in [first, last] is narrow
  // (false when the range leaves 0 ... Length() - 1). Constant time.
  bool NarrowWindows(int64_t first, int64_t last) const;

  // Whether frames i ... i + 3 of values form a narrow window (both channels).
  static bool IsNarrowWindow(const TStereo* frames);

 private:
  void IndexWindows();

  int32_t fLength;
  std::vector<TStereo> fData;
  // fWideBefore[b]: number of blocks before block b holding a window that is
  // not narrow.
  std::vector<int32_t> fWideBefore;
};

}  // namespace kelvane
