#include <gtest/gtest.h>

#include <vector>

#include "dsp/allpass.h"
#include "dsp/comb.h"

namespace kelvane {
namespace {

template <class T>
std::vector<float> Steps(T& unit, const std::vector<float>& in) {
  std::vector<float> out;
  for (float x : in) out.push_back(unit.Process(x));
  return out;
}

TEST(CombTest, FeedsBackAfterItsLength) {
  TComb c;
  c.SetBufferSize(3);
  c.SetFeedback(0.5f);
  EXPECT_EQ(Steps(c, {1, 0, 0, 0, 0, 0, 0}), (std::vector<float>{0, 0, 0, 1, 0, 0, 0.5f}));
}

TEST(AllpassTest, ReturnsDelayedMinusInput) {
  TAllpass a;
  a.SetBufferSize(2);
  a.SetFeedback(0.5f);
  EXPECT_EQ(Steps(a, {1, 0, 0, 0, 0}), (std::vector<float>{-1, 0, 1, 0, 0.5f}));
}

TEST(CombTest, BufferSizeBelowOneIsOne) {
  for (int size : {0, -7}) {
    TComb c;
    c.SetBufferSize(5);
    c.SetBufferSize(size);
    EXPECT_EQ(c.BufferSize(), 1);
    EXPECT_EQ(c.RealSize(), 4);
    TAllpass a;
    a.SetBufferSize(size);
    EXPECT_EQ(a.BufferSize(), 1);
  }
  TComb fresh;
  EXPECT_EQ(fresh.BufferSize(), 1);
  EXPECT_EQ(fresh.Feedback(), 0.0f);
  EXPECT_EQ(Steps(fresh, {1, 2, 3}), (std::vector<float>{0, 1, 2}));
}

TEST(CombTest, MuteClearsTheRingAndDenormalsReadAsZero) {
  TComb c;
  c.SetBufferSize(2);
  c.SetFeedback(1.0f);
  Steps(c, {1, 1});
  c.Mute();
  EXPECT_EQ(Steps(c, {0, 0}), (std::vector<float>{0, 0}));
  Steps(c, {1e-39f, -1e-39f});
  EXPECT_EQ(Steps(c, {0, 0}), (std::vector<float>{0, 0}));
  TAllpass a;
  a.SetBufferSize(1);
  a.SetFeedback(0.5f);
  Steps(a, {1e-39f});
  EXPECT_EQ(Steps(a, {0.25f}), (std::vector<float>{-0.25f}));
}

}  // namespace
}  // namespace kelvane
