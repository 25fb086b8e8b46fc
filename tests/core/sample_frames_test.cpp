/*
 * Checks how TSampleFrames classifies four-frame stereo windows as narrow, first one window at a
 * time from a table and then over inclusive ranges of window starts in a block of frames. Each
 * table row puts its four values in one channel while the other channel holds a constant, and
 * expects the same answer whichever channel carries them. Per the table, ordinary values and
 * positive zeros are narrow, while negative zero, infinity, NaN and a subnormal beside 0.5 are
 * not. Beside 1.0, a value of 2^-47 still passes and 2^-48 fails.
 */
#include "core/sample_frames.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

struct WindowCase {
  const char* what;
  float left[4];
  bool narrow;
};

TEST(SampleFrames, NarrowWindowTable) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::ldexp(1.0f, -149);
  const WindowCase cases[] = {
      {"ordinary values", {0.5f, 0.25f, -0.75f, 1.0f}, true},
      {"positive zeros", {0.0f, 0.0f, 0.5f, 0.0f}, true},
      {"all zero", {0.0f, 0.0f, 0.0f, 0.0f}, true},
      {"negative zero", {0.5f, -0.0f, 0.5f, 0.5f}, false},
      {"infinite", {0.5f, inf, 0.5f, 0.5f}, false},
      {"not a number", {nan, 0.5f, 0.5f, 0.5f}, false},
      {"span 47", {1.0f, std::ldexp(1.0f, -47), 0.0f, -1.0f}, true},
      {"span 48", {1.0f, std::ldexp(1.0f, -48), 0.0f, -1.0f}, false},
      {"low mantissa bit, span 47", {1.0f + std::ldexp(1.0f, -23), std::ldexp(1.0f, 24), 0.0f, 0.0f}, true},
      {"low mantissa bit, span 48", {1.0f + std::ldexp(1.0f, -23), std::ldexp(1.0f, 25), 0.0f, 0.0f}, false},
      {"subnormals together", {tiny, std::ldexp(1.0f, -140), 0.0f, -tiny}, true},
      {"subnormal beside a full value", {tiny, 0.5f, 0.5f, 0.5f}, false},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    TStereo w[4];
    // The right channel is fixed at 0.5, so only the case's left values can decide.
    for (int k = 0; k < 4; ++k) w[k] = {c.left[k], 0.5f};
    EXPECT_EQ(TSampleFrames::IsNarrowWindow(w), c.narrow);
    // The other channel alone decides just the same.
    for (int k = 0; k < 4; ++k) w[k] = {0.25f, c.left[k]};
    EXPECT_EQ(TSampleFrames::IsNarrowWindow(w), c.narrow);
  }
}

TEST(SampleFrames, NarrowWindowRanges) {
  // One wide window (starting at frame 598, 599 or 600, which read frame 600),
  // all in the block of window starts 512 ... 767.
  std::vector<TStereo> frames(1000, TStereo{0.5f, -0.5f});
  // One tiny value among the 0.5s is enough to make the windows that read it wide.
  frames[601].Left = 1e-30f;
  const TSampleFrames f(frames);
  struct Range {
    int64_t first, last;
    bool narrow;
  } ranges[] = {
      {0, 511, true},     {0, 600, false},   {700, 999, false}, {768, 999, true},
      {511, 512, false},  {-1, 5, false},    {10, 1000, false}, {999, 999, true},  // the last window reads the guards
      {20, 10, false},
  };
  // Ranges are inclusive. Any range touching window starts 512 ... 767 counts as wide, so 511 ...
  // 512 and 700 ... 999 are not narrow, although their own windows are. A start below zero, a last
  // start past the final frame and a reversed pair also give false.
  for (const Range& r : ranges)
    EXPECT_EQ(f.NarrowWindows(r.first, r.last), r.narrow) << r.first << " ... " << r.last;

  const TSampleFrames empty(std::vector<TStereo>{});
  // With no frames, even the range 0 ... 0 is not narrow.
  EXPECT_FALSE(empty.NarrowWindows(0, 0));
}

}  // namespace
}  // namespace kelvane
