/*
 * Tests TSample's lookup: silence when nothing is loaded, sharing of the frame buffer, whole
 * positions reading the following frame, and 4-point cubic interpolation between frames. MakeData
 * wraps a frame vector as TStereoData. Ramp builds frames whose left value is the index and whose
 * right value is -10 times it, so a lookup reveals which frame it read.
 */
#include "engine/sample.h"

#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TStereoData MakeData(const std::vector<TStereo>& frames) {
  TStereoData d;
  d.Count = static_cast<int32_t>(frames.size());
  d.Frames = TSampleFrames::Make(frames);
  return d;
}

std::vector<TStereo> Ramp(int n) {
  std::vector<TStereo> f;
  for (int i = 0; i < n; ++i) f.push_back({static_cast<float>(i), static_cast<float>(-10 * i)});
  return f;
}

TEST(Sample, EmptyReadsSilence) {
  TSample s;
  EXPECT_EQ(s.Length(), 0);
  TStereo a{1, 1};
  // Every position, including negative and huge ones, reads zeros from an empty sample.
  for (double index : {0.0, 0.5, 3.0, 1e9, -1.0}) {
    s.LinearInterpolatedLookup(index, a);
    EXPECT_EQ(a.Left, 0.0f);
    EXPECT_EQ(a.Right, 0.0f);
  }
  s.SetData(TStereoData{});  // nothing loaded
  s.LinearInterpolatedLookup(0.0, a);
  EXPECT_EQ(a.Left, 0.0f);
  s.SetData(MakeData({}));  // loaded but no frames
  EXPECT_EQ(s.Length(), 0);
  s.LinearInterpolatedLookup(0.0, a);
  EXPECT_EQ(a.Right, 0.0f);
}

TEST(Sample, SharesTheFramesInsteadOfCopying) {
  const TStereoData d = MakeData(Ramp(10));
  TSample s;
  s.SetData(d);
  EXPECT_EQ(s.Frames(), d.Frames->Data());
  EXPECT_EQ(s.Length(), 10);
  // Two owners, d and the sample, show that SetData keeps a reference instead of copying the
  // frames.
  EXPECT_EQ(d.Frames.use_count(), 2);
}

TEST(Sample, WholePositionsReturnTheNextFrame) {
  TSample s;
  s.SetData(MakeData(Ramp(8)));
  struct Case {
    double index;
    float left;
  };
  // Position i returns frame i + 1; at and past the end the last frame holds.
  const Case cases[] = {{0, 1}, {1, 2}, {5, 6}, {6, 7}, {7, 7}, {7.5, 7}, {8, 7}, {1000, 7}, {1e12, 7}};
  TStereo a;
  for (const Case& c : cases) {
    s.LinearInterpolatedLookup(c.index, a);
    EXPECT_EQ(a.Left, c.left) << c.index;
    // Right is -10 times left, so both channels must come from the same frame.
    EXPECT_EQ(a.Right, -10 * c.left) << c.index;
  }
}

TEST(Sample, FractionalPositionsFollowTheHermitePolynomial) {
  const std::vector<TStereo> frames = {{0.1f, 0.0f}, {-0.4f, 0.3f}, {0.9f, 0.2f}, {0.25f, -0.8f}, {-0.6f, 0.5f}};
  TSample s;
  s.SetData(MakeData(frames));
  // Position i + f interpolates around frame i + 1 using frames i to i + 3; 1.9 uses frames 1 to
  // 4, the last four of five.
  for (double index : {0.25, 0.5, 1.125, 1.9}) {
    const int i = static_cast<int>(index);
    const double f = index - i;
    TStereo a;
    s.LinearInterpolatedLookup(index, a);
    const double x0 = frames[i].Left, x1 = frames[i + 1].Left, x2 = frames[i + 2].Left,
                 x3 = frames[i + 3].Left;
    const double c1 = 0.5 * (x2 - x0);
    const double c2 = x0 - 2.5 * x1 + 2 * x2 - 0.5 * x3;
    const double c3 = 1.5 * (x1 - x2) + 0.5 * (x3 - x0);
    // Exact equality pins down both the coefficient formulas and the Horner evaluation order.
    EXPECT_EQ(a.Left, static_cast<float>(((c3 * f + c2) * f + c1) * f + x1)) << index;
  }
  // Between the last frame and its guard copies the value stays flat.
  TStereo a;
  s.LinearInterpolatedLookup(3.0, a);
  // Position 3 reads frame 4, the last one, at -0.6.
  EXPECT_EQ(a.Left, -0.6f);
}

}  // namespace
}  // namespace kelvane
