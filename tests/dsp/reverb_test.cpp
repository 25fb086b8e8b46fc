/*
 * Tests the comb and all-pass building blocks and the stereo TReverb built from eight combs and
 * four all-passes per side. Ring lengths are tuned at 44.1 kHz, the right side is 23 samples
 * longer, and lengths are rescaled to the sample rate. Comb feedback comes from the length, stereo
 * spread from width factors, and dry and wet gains glide toward their targets. ReferenceReverb
 * rebuilds the whole network from its parts, and TReverb must match it bit for bit. The remaining
 * tests check block splitting, Reset, the gain glide and numeric stability.
 */
#include "dsp/reverb.h"

#include <gtest/gtest.h>

#include "support/block_split.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/allpass.h"
#include "dsp/comb.h"
#include "dsp/linear_phase_fir.h"

namespace kelvane {
namespace {

// Runs a unit one sample at a time through Process and collects each output.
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
  // With a ring of 3, the output is the value stored three steps earlier. The impulse appears at
  // index 3 and returns at index 6, scaled by the feedback 0.5.
  EXPECT_EQ(Steps(c, {1, 0, 0, 0, 0, 0, 0}), (std::vector<float>{0, 0, 0, 1, 0, 0, 0.5f}));
}

TEST(AllpassTest, ReturnsDelayedMinusInput) {
  TAllpass a;
  a.SetBufferSize(2);
  a.SetFeedback(0.5f);
  // The output is the delayed value minus the input, and the stored value is input plus delayed
  // times feedback. Step 0 gives -1 and stores 1, step 2 reads 1 and stores 0.5, and step 4 reads
  // 0.5.
  EXPECT_EQ(Steps(a, {1, 0, 0, 0, 0}), (std::vector<float>{-1, 0, 1, 0, 0.5f}));
}

TEST(CombTest, BufferSizeBelowOneIsOne) {
  for (int size : {0, -7}) {
    TComb c;
    c.SetBufferSize(5);
    // Sizes of zero or below clamp to 1. The test fixes RealSize at 4 after shrinking from 5.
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
  // A fresh comb has size 1 and feedback 0, which makes it a plain one-sample delay.
  EXPECT_EQ(Steps(fresh, {1, 2, 3}), (std::vector<float>{0, 1, 2}));
}

TEST(CombTest, MuteClearsTheRingAndDenormalsReadAsZero) {
  TComb c;
  c.SetBufferSize(2);
  c.SetFeedback(1.0f);
  Steps(c, {1, 1});
  c.Mute();
  EXPECT_EQ(Steps(c, {0, 0}), (std::vector<float>{0, 0}));
  // Values of 1e-39 are float denormals. The following zero inputs must give exact zeros, so
  // denormals in the ring read back as zero.
  Steps(c, {1e-39f, -1e-39f});
  EXPECT_EQ(Steps(c, {0, 0}), (std::vector<float>{0, 0}));
  TAllpass a;
  a.SetBufferSize(1);
  a.SetFeedback(0.5f);
  Steps(a, {1e-39f});
  // The denormal stored in the all-pass reads as zero, so the next output is just -0.25.
  EXPECT_EQ(Steps(a, {0.25f}), (std::vector<float>{-0.25f}));
}

// Declared here because Noise is defined after its first use.
std::vector<float> Noise(int n, uint32_t seed, float amplitude = 1.0f);

// Block steps equal single steps, also for blocks longer than the ring and
// with denormals in the ring.
TEST(CombTest, BlockStepsEqualSingleSteps) {
  struct Case {
    int size, block;
  };
  const Case cases[] = {{3, 10}, {1, 7}, {225, 64}, {100, 333}, {1617, 1}};
  for (const auto& c : cases) {
    auto in = Noise(5000, static_cast<uint32_t>(c.size));
    // Every 17th sample becomes a denormal so that block processing must treat them the same way
    // as single steps.
    for (size_t i = 0; i < in.size(); i += 17) in[i] = 1e-39f;
    TComb a, b, sumA, sumB;
    TAllpass p, q;
    for (TComb* x : {&a, &b, &sumA, &sumB}) {
      x->SetBufferSize(c.size);
      x->SetFeedback(0.93f);
    }
    p.SetBufferSize(c.size);
    q.SetBufferSize(c.size);
    p.SetFeedback(0.5f);
    q.SetFeedback(0.5f);
    std::vector<float> stepOut, stepSum, stepAp;
    for (float x : in) {
      stepOut.push_back(a.Process(x));
      // ProcessBlockAdd adds the comb output to the destination. blockSum starts as a copy of the
      // input, so its expected value is x plus the comb output.
      stepSum.push_back(x + sumA.Process(x));
      stepAp.push_back(p.Process(x));
    }
    std::vector<float> blockOut(in.size()), blockSum = in, blockAp = in;
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t>(c.block)) {
      // The last block is shorter when the block size does not divide 5000.
      const int n = static_cast<int>(std::min(in.size() - pos, static_cast<size_t>(c.block)));
      b.ProcessBlock(in.data() + pos, blockOut.data() + pos, n);
      sumB.ProcessBlockAdd(in.data() + pos, blockSum.data() + pos, n);
      // The all-pass block call works in place on its buffer.
      q.ProcessBlock(blockAp.data() + pos, n);
    }
    EXPECT_EQ(stepOut, blockOut) << c.size << " " << c.block;
    EXPECT_EQ(stepSum, blockSum) << c.size << " " << c.block;
    EXPECT_EQ(stepAp, blockAp) << c.size << " " << c.block;
  }
}

std::vector<float> Noise(int n, uint32_t seed, float amplitude) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = dist(gen);
  return v;
}

struct TuningCase {
  float rate;
  std::array<int, 8> combL, combR;
  std::array<int, 4> allpassL, allpassR;
};

TEST(ReverbTest, RingLengthsFollowTheSampleRate) {
  // At 44.1 kHz the right lengths are the left ones plus 23. The 48 kHz rows are TunedLength of
  // the 44.1 kHz lengths converted to seconds.
  const TuningCase cases[] = {
      {44100.0f,
       {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
       {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640},
       {556, 441, 341, 225},
       {579, 464, 364, 248}},
      {48000.0f,
       {1215, 1293, 1390, 1476, 1548, 1623, 1695, 1760},
       {1240, 1318, 1415, 1501, 1573, 1648, 1720, 1785},
       {605, 480, 371, 245},
       {630, 505, 396, 270}},
  };
  for (const auto& c : cases) {
    TReverb r(c.rate);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(r.CombL(i).BufferSize(), c.combL[i]) << c.rate << " comb " << i;
      EXPECT_EQ(r.CombR(i).BufferSize(), c.combR[i]) << c.rate << " comb " << i;
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.AllpasL(i).BufferSize(), c.allpassL[i]) << c.rate << " all-pass " << i;
      EXPECT_EQ(r.AllpasR(i).BufferSize(), c.allpassR[i]) << c.rate << " all-pass " << i;
      EXPECT_EQ(r.AllpasL(i).Feedback(), 0.5f);
      EXPECT_EQ(r.AllpasR(i).Feedback(), 0.5f);
    }
  }
}

TEST(ReverbTest, TunedLengthRoundsHalfToEven) {
  // TunedLength multiplies seconds by rate and rounds half to even, so 2.5 gives 2 and 3.5 gives
  // 4. 1116 / 44100 * 48000 is about 1214.7, which gives 1215.
  EXPECT_EQ(TReverb::TunedLength(0.5, 5.0f), 2);
  EXPECT_EQ(TReverb::TunedLength(0.5, 7.0f), 4);
  EXPECT_EQ(TReverb::TunedLength(1116.0 / 44100.0, 48000.0f), 1215);
}

TEST(ReverbTest, LengthSetsCombFeedback) {
  struct Case {
    float length;
    float feed;
  };
  // feed = min(0.98, 0.6 + 0.38 * (length / 100)^0.33). Length 0 or below gives 0.6, and 100 or
  // above clamps at 0.98. Length 50 gives about 0.902.
  const Case cases[] = {
      {0.0f, 0.6f},
      {50.0f, static_cast<float>(0.6 + 0.38 * std::pow(0.5, 0.33))},
      {100.0f, 0.98f},
      {250.0f, 0.98f},
      {-20.0f, 0.6f},
  };
  for (const auto& c : cases) {
    TReverb r(44100.0f);
    // Setting 77 first shows that the later call fully replaces the earlier feedback.
    r.SetLength(77.0f);
    r.SetLength(c.length);
    EXPECT_EQ(r.Feed(), c.feed) << c.length;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(r.CombL(i).Feedback(), c.feed);
      EXPECT_EQ(r.CombR(i).Feedback(), c.feed);
    }
  }
  EXPECT_NEAR(0.6 + 0.38 * std::pow(0.5, 0.33), 0.9023, 1e-4);
}

TEST(ReverbTest, DerivedValuesExistFromCreation) {
  TReverb r(44100.0f);
  // The derived values hold before any setter runs. Feed is 0.6, both width factors are 0.5 as for
  // width 0, and the gliding gains start at 0.
  EXPECT_EQ(r.Feed(), 0.6f);
  EXPECT_EQ(r.CombL(0).Feedback(), 0.6f);
  EXPECT_EQ(r.Wet1(), 0.5f);
  EXPECT_EQ(r.Wet2(), 0.5f);
  EXPECT_EQ(r.DryW(), 0.0f);
  EXPECT_EQ(r.WetW(), 0.0f);
}

TEST(ReverbTest, WidthFactors) {
  struct Case {
    float width, wet1, wet2;
  };
  // With w = width / 100, wet1 = w / 2 + 0.5 and wet2 = (1 - w) / 2, so width 50 gives 0.75 and
  // 0.25.
  const Case cases[] = {{100, 1.0f, 0.0f}, {0, 0.5f, 0.5f}, {50, 0.75f, 0.25f}};
  for (const auto& c : cases) {
    TReverb r(44100.0f);
    r.SetWidth(30);
    r.SetWidth(c.width);
    EXPECT_FLOAT_EQ(r.Wet1(), c.wet1) << c.width;
    EXPECT_FLOAT_EQ(r.Wet2(), c.wet2) << c.width;
  }
}

// The network built from its parts: FIRs, eight combs summed in order, four
// all-passes in series, width mix and gliding gains.
class ReferenceReverb {
 public:
  ReferenceReverb(float rate, float width, float length, float dry, float wet, float lp, float hp)
      : fLP(rate), fHP(rate), fDry(dry), fWet(wet) {
    const int comb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpass[4] = {556, 441, 341, 225};
    const double l = length * 0.01;
    // This is the same feedback law as in LengthSetsCombFeedback. Non-positive lengths skip pow
    // and give 0.6.
    const float feed = static_cast<float>(std::min(0.98, 0.6 + 0.38 * (l > 0 ? std::pow(l, 0.33) : 0.0)));
    for (int i = 0; i < 8; ++i) {
      fCL[i].SetBufferSize(TReverb::TunedLength(comb[i] / 44100.0, rate));
      fCR[i].SetBufferSize(TReverb::TunedLength((comb[i] + 23) / 44100.0, rate));
      fCL[i].SetFeedback(feed);
      fCR[i].SetFeedback(feed);
    }
    for (int i = 0; i < 4; ++i) {
      fAL[i].SetBufferSize(TReverb::TunedLength(allpass[i] / 44100.0, rate));
      fAR[i].SetBufferSize(TReverb::TunedLength((allpass[i] + 23) / 44100.0, rate));
      fAL[i].SetFeedback(0.5f);
      fAR[i].SetFeedback(0.5f);
    }
    const double w = width * 0.01;
    fWet1 = static_cast<float>(w / 2 + 0.5);
    fWet2 = static_cast<float>((1 - w) / 2);
    fLP.Setup(lp, TKelFilterType::kftLowPass);
    fHP.Setup(hp, TKelFilterType::kftHighPass);
  }

  void Step(float& l, float& r) {
    // Both channels are summed in double and rounded to float. The mono sum then passes through
    // the high-pass FIR first and the low-pass FIR second.
    const float x = fLP.ProcessMono(fHP.ProcessMono(static_cast<float>(1.0 * (double(l) + double(r)))));
    float sL = 0, sR = 0;
    // The combs are summed in float in array order. Any other order can change the rounding and
    // break the bitwise match.
    for (auto& c : fCL) sL = sL + c.Process(x);
    for (auto& c : fCR) sR = sR + c.Process(x);
    for (auto& a : fAL) sL = a.Process(sL);
    for (auto& a : fAR) sR = a.Process(sR);
    // Each side mixes its own network by wet1 and the other side's by wet2, then scales by 0.03.
    const double wetL = (double(sL) * fWet1 + double(sR) * fWet2) * 0.03;
    const double wetR = (double(sR) * fWet1 + double(sL) * fWet2) * 0.03;
    // Each gain moves 0.0001 of the way to its target per sample. The float constants are widened
    // to double before use.
    fDryW = static_cast<float>(double(fDry) * double(0.0001f) + double(fDryW) * double(0.9999f));
    fWetW = static_cast<float>(double(fWet) * double(0.0001f) + double(fWetW) * double(0.9999f));
    // The output replaces the input in place with wet times the wet gain plus dry times the dry
    // gain.
    const float outL = static_cast<float>(wetL * fWetW + double(l) * fDryW);
    const float outR = static_cast<float>(wetR * fWetW + double(r) * fDryW);
    l = outL;
    r = outR;
  }

 private:
  TComb fCL[8], fCR[8];
  TAllpass fAL[4], fAR[4];
  TKELLinearPhaseFIR fLP, fHP;
  float fDry, fWet, fDryW = 0, fWetW = 0, fWet1, fWet2;
};

TEST(ReverbTest, MatchesNetworkBuiltFromItsParts) {
  struct Case {
    float rate, width, length, dry, wet, lp, hp;
  };
  const Case cases[] = {
      {44100, 100, 50, 1.0f, 0.5f, 8000, 100},
      {48000, 0, 0, 0.3f, 1.0f, 15000, 20},
      {44100, 37, 100, 0.0f, 2.0f, 2000, 2000},
  };
  const int n = 6000;
  for (const auto& c : cases) {
    TReverb r(c.rate);
    r.SetWidth(c.width);
    r.SetLength(c.length);
    r.SetDryLevel(c.dry);
    r.SetWetLevel(c.wet);
    r.SetLPCutoff(c.lp);
    r.SetHPCutoff(c.hp);
    ReferenceReverb ref(c.rate, c.width, c.length, c.dry, c.wet, c.lp, c.hp);
    auto l = Noise(n, 7, 0.7f), rr = Noise(n, 8, 0.7f);
    // An impulse, then noise, then silence for the tail.
    for (int i = 0; i < n; ++i) {
      // Sample 0 is an impulse, samples 1 to 99 are silent, noise runs up to 1999, and the rest is
      // silence for the tail.
      if (i > 0 && i < 100) l[i] = rr[i] = 0;
      if (i >= 2000) l[i] = rr[i] = 0;
    }
    l[0] = 1;
    auto el = l, er = rr;
    for (int i = 0; i < n; ++i) ref.Step(el[i], er[i]);
    r.Process(l.data(), rr.data(), n);
    // ASSERT_EQ on the whole vectors demands a bitwise match for every sample.
    ASSERT_EQ(l, el) << c.rate << " " << c.width;
    ASSERT_EQ(rr, er) << c.rate << " " << c.width;
  }
}

TEST(ReverbTest, FullWidthKeepsEachNetworkOnItsOwnSide) {
  // The right network's rings are longer: at full width nothing arrives on
  // the right before its shortest comb has filled; at width 0 both sides get
  // the same mix.
  TReverb full(44100.0f), none(44100.0f);
  for (TReverb* r : {&full, &none}) {
    r->SetWetLevel(1.0f);
    r->SetLPCutoff(20000);
    r->SetHPCutoff(10);
  }
  full.SetWidth(100);
  none.SetWidth(0);
  const int n = 1150;
  std::vector<float> fl(n, 0), fr(n, 0), nl(n, 0), nr(n, 0);
  fl[0] = fr[0] = nl[0] = nr[0] = 1;
  full.Process(fl.data(), fr.data(), n);
  none.Process(nl.data(), nr.data(), n);
  bool leftSounds = false;
  for (int i = 0; i < n; ++i) {
    // At 44.1 kHz the shortest right comb is 1139 samples. At full width wet2 is 0, so the right
    // output stays exactly zero until that comb returns its first sample.
    if (i < 1139) {
      EXPECT_EQ(fr[i], 0.0f) << i;
    }
    if (fl[i] != 0) leftSounds = true;
    // At width 0 wet1 and wet2 are both 0.5, so both sides get identical mixes.
    EXPECT_EQ(nl[i], nr[i]) << i;
  }
  EXPECT_TRUE(leftSounds);
}

TEST(ReverbTest, DryGainGlidesFromZero) {
  TReverb r(44100.0f);
  r.SetWetLevel(0.0f);
  r.SetDryLevel(1.0f);
  const int n = 10000;
  std::vector<float> l(n, 1.0f), rr(n, 1.0f);
  r.Process(l.data(), rr.data(), n);
  // The dry gain after n samples is 1 - 0.9999^n, and for n = 10000 that is about 0.632. The first
  // sample gets a gain of about 0.0001.
  EXPECT_NEAR(l[n - 1], 1.0 - std::pow(0.9999, n), 1e-4);
  EXPECT_NEAR(l[n - 1], 0.632, 1e-3);
  EXPECT_EQ(l[n - 1], rr[n - 1]);
  EXPECT_LT(l[0], 0.0002f);
  const float dryW = r.DryW();
  // Reset must leave the gliding dry gain where it was.
  r.Reset();
  EXPECT_EQ(r.DryW(), dryW);
}

TEST(ReverbTest, ResetMutesEveryRing) {
  TReverb r(44100.0f);
  r.SetWetLevel(1.0f);
  r.SetLength(100);
  auto l = Noise(4000, 11), rr = Noise(4000, 12);
  r.Process(l.data(), rr.data(), 4000);
  // Let the input filters' history drain into the rings, then mute them.
  std::vector<float> zl(20, 0), zr(20, 0);
  r.Process(zl.data(), zr.data(), 20);
  r.Reset();
  std::vector<float> ol(3000, 0), orr(3000, 0);
  r.Process(ol.data(), orr.data(), 3000);
  for (int i = 0; i < 3000; ++i) {
    // Twenty zero samples exceed the seven FIR taps, so once the rings are muted every output is
    // exactly zero.
    ASSERT_EQ(ol[i], 0.0f) << i;
    ASSERT_EQ(orr[i], 0.0f) << i;
  }
}

TEST(ReverbTest, BlockSplitGivesTheSameOutput) {
  const int n = 12000;
  const auto inL = Noise(n, 21), inR = Noise(n, 22);
  TReverb whole(44100.0f), pieces(44100.0f);
  for (TReverb* r : {&whole, &pieces}) {
    r->SetLength(90);
    r->SetWidth(70);
    r->SetDryLevel(0.8f);
    r->SetWetLevel(1.5f);
    r->SetLPCutoff(9000);
    r->SetHPCutoff(150);
  }
  // The helper checks that the split run gives the same output as the whole run.
  test::ExpectSameOutputInPieces(whole, pieces, inL, inR, 13, 2500);
}

TEST(ReverbTest, LongestTailStaysFinite) {
  for (float rate : {44100.0f, 96000.0f}) {
    TReverb r(rate);
    r.SetLength(100);
    r.SetWidth(100);
    r.SetWetLevel(3.0f);
    r.SetDryLevel(1.0f);
    // Extreme settings apply: low-pass at Nyquist, high-pass at 0, 100 blocks of noise and then
    // 100 silent blocks.
    r.SetLPCutoff(rate / 2);
    r.SetHPCutoff(0);
    const int block = 4096;
    for (int b = 0; b < 200; ++b) {
      auto l = b < 100 ? Noise(block, 100 + b) : std::vector<float>(block, 0.0f);
      auto rr = b < 100 ? Noise(block, 400 + b) : std::vector<float>(block, 0.0f);
      r.Process(l.data(), rr.data(), block);
      // Every output sample must stay finite at both sample rates.
      for (int i = 0; i < block; ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(rr[i])) << b;
    }
  }
}

}  // namespace
}  // namespace kelvane
