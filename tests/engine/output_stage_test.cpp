/*
 * Checks the output stage's limiter coefficients at 44100 Hz, its master scaling, the per-channel
 * peak meters and how they decay, and the squared velocity table.
 */
#include "engine/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/velocity_table.h"

namespace kelvane {
namespace {

TEST(OutputStage, CoefficientsAt44100) {
  TOutputStage s;
  // At this rate the attack constant spans 44.1 frames and the release spans 22050 frames; the
  // threshold is kept as the natural log of 0.9.
  EXPECT_DOUBLE_EQ(s.Attack(), 1.0 - std::exp(-2.2 / 44.1));
  EXPECT_DOUBLE_EQ(s.Release(), 1.0 - std::exp(-2.2 / 22050.0));
  EXPECT_DOUBLE_EQ(s.Thresh(), std::log(0.9));
  EXPECT_FLOAT_EQ(s.MasterLevel(), 0.25f);
  EXPECT_EQ(s.Peak(), 0.0f);
}

TEST(OutputStage, LimiterSettlesOnAConstantInput) {
  TOutputStage s;
  s.SetMasterLevel(1.0f);
  std::vector<float> l(44100, 1.0f), r(44100, 0.0f);
  s.Process(l.data(), r.data(), 44100);
  // On a full-scale constant input, the limited output settles just above 0.9 while the follower
  // reported by Peak nears 1.
  EXPECT_NEAR(s.Peak(), 0.998, 0.0005);
  EXPECT_NEAR(l.back(), 0.902, 0.0005);
  EXPECT_EQ(r.back(), 0.0f);
  // Nothing clips: the first frames pass while the follower is below 0.9.
  EXPECT_EQ(l[0], 1.0f);
  EXPECT_NEAR(s.PeakMeter(0), l.back(), 0.0005);
}

TEST(OutputStage, QuietSignalPassesScaledByMaster) {
  TOutputStage s;  // master 0.25
  std::vector<float> l(1000, 0.5f), r(1000, -0.5f);
  s.Process(l.data(), r.data(), 1000);
  for (int i = 0; i < 1000; ++i) {
    // A signal below the threshold is only scaled: 0.5 x 0.25 = 0.125.
    ASSERT_EQ(l[i], 0.125f);
    ASSERT_EQ(r[i], -0.125f);
  }
  EXPECT_EQ(s.PeakMeter(0), 0.125f);
  EXPECT_EQ(s.PeakMeter(1), 0.125f);
}

TEST(OutputStage, PeaksDecayAfterTheSignalStops) {
  TOutputStage s;
  s.SetMasterLevel(1.0f);
  std::vector<float> l(1, 0.5f), r(1, 0.25f);
  s.Process(l.data(), r.data(), 1);
  EXPECT_EQ(s.PeakMeter(0), 0.5f);
  EXPECT_EQ(s.PeakMeter(1), 0.25f);
  // 1386 silent frames halve the held peaks, from 0.5 to 0.25 and from 0.25 to 0.125.
  std::vector<float> zl(1386, 0.0f), zr(1386, 0.0f);
  s.Process(zl.data(), zr.data(), 1386);
  EXPECT_NEAR(s.PeakMeter(0), 0.25, 0.001);  // halved in about 1386 frames
  EXPECT_NEAR(s.PeakMeter(1), 0.125, 0.0005);
}

TEST(VelocityTable, Squares) {
  EXPECT_EQ(VelocityTable[0], 0.0f);
  EXPECT_EQ(VelocityTable[127], 1.0f);
  // Entry 64 is (64 / 127)^2, about 0.254.
  EXPECT_NEAR(VelocityTable[64], 0.254, 0.0005);
  for (int v = 1; v < 128; ++v) EXPECT_NEAR(VelocityTable[v], (v / 127.0) * (v / 127.0), 1e-6);
  // Velocities outside 0 ... 127 are clamped to the ends of the table.
  EXPECT_EQ(VelocityGain(200), 1.0f);
  EXPECT_EQ(VelocityGain(-3), 0.0f);
}

}  // namespace
}  // namespace kelvane
