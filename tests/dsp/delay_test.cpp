/*
 * Checks TFastDelay, an interpolating ring buffer, and TDelay, a stereo delay that feeds two such
 * lines with feedback. TDelay also modulates the line length with an LFO and filters the wet
 * signal through a high-pass then a low-pass FIR. Small tests pin down buffer sizes, how times
 * become lengths in samples, which setter calls empty the lines, and how feedback routes echoes.
 * ReferenceDelay rebuilds TDelay from TFastDelay, TKELLinearPhaseFIR and the table oscillators and
 * must match it sample for sample. The remaining tests drive extreme settings to check that
 * outputs stay finite, and compare block-split processing with a single pass.
 */
#include "dsp/delay.h"

#include <gtest/gtest.h>

#include "support/block_split.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/errors.h"
#include "dsp/fast_delay.h"
#include "dsp/linear_phase_fir.h"
#include "dsp/wave_tables.h"

namespace kelvane {
namespace {

// Sample rate for tests that don't vary it; 10 ms is 441 samples at this rate.
constexpr float kRate = 44100.0f;

// Uniform values between -amplitude and amplitude, reproducible from the seed.
std::vector<float> Noise(int n, uint32_t seed, float amplitude = 1.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = dist(gen);
  return v;
}

std::vector<float> Impulse(int n) {
  std::vector<float> v(static_cast<size_t>(n), 0.0f);
  v[0] = 1.0f;
  return v;
}

// Feeds the line one sample at a time and collects each output.
std::vector<float> RunLine(TFastDelay& d, const std::vector<float>& in) {
  std::vector<float> out;
  for (float x : in) out.push_back(d.Process(x));
  return out;
}

// Filters that pass the wet signal unchanged, three samples late each.
void OpenTone(TDelay& d) {
  // A low-pass at the Nyquist frequency and a high-pass at 0 Hz leave essentially only the centre
  // of each seven-tap filter, which holds the input from three samples back.
  d.SetLPCutoff(kRate / 2);
  d.SetHPCutoff(0.0f);
}
// Two filters of three samples each.
constexpr int kToneLatency = 6;

TEST(OscTypeTest, Names) {
  EXPECT_STREQ(OscTypeName(TOscType::otSin), "Sine");
  EXPECT_STREQ(OscTypeName(TOscType::otTri), "Triangle");
  // A value outside the enumerators gives an empty name rather than failing.
  EXPECT_STREQ(OscTypeName(static_cast<TOscType>(7)), "");
}

TEST(FastDelayTest, BufferSizes) {
  struct Case {
    float rate;
    int fast, line;
  };
  // The ring holds round(2 × rate) + 108 floats, e.g. 88200 + 108 = 88308 at 44100 Hz. TDelay's
  // longest line is round(2 × rate) + 100.
  const Case cases[] = {{44100.0f, 88308, 88300}, {48000.0f, 96108, 96100}, {96000.0f, 192108, 192100}};
  for (const auto& c : cases) {
    TFastDelay f(c.rate);
    EXPECT_EQ(f.MaxSamples(), c.fast);
    EXPECT_EQ(f.MaxSamplesM4(), c.fast - 4);
    // Size is in bytes, four per float.
    EXPECT_EQ(f.Size(), c.fast * 4);
    EXPECT_EQ(f.Delay(), 2.5f);
    EXPECT_EQ(f.Pos(), 4);
    TDelay d(c.rate);
    EXPECT_EQ(d.MaxSamples(), c.line);
    // A fresh TDelay starts at half a second per side.
    EXPECT_EQ(d.SmpLeft(), c.rate * 0.5);
  }
}

TEST(FastDelayTest, ImpulseComesOutFiveSamplesEarlyAndInterpolated) {
  struct Case {
    float delay;
    std::vector<std::pair<int, float>> taps;  // output index, value; all others 0
  };
  // A whole-sample delay gives a single tap five samples before the set delay. Half a sample
  // spreads the impulse over four outputs with the cubic weights -1/16, 9/16, 9/16, -1/16.
  const Case cases[] = {
      {100.0f, {{95, 1.0f}}},
      {100.5f, {{94, -0.0625f}, {95, 0.5625f}, {96, 0.5625f}, {97, -0.0625f}}},
      {6.0f, {{1, 1.0f}}},
      {88300.0f, {{88295, 1.0f}}},  // the longest line
  };
  for (const auto& c : cases) {
    TFastDelay d(kRate);
    d.SetDelay(c.delay);
    // 88400 samples is longer than the longest line, so every tap falls inside the output.
    const auto out = RunLine(d, Impulse(88400));
    std::vector<float> expected(out.size(), 0.0f);
    for (auto [i, v] : c.taps) expected[i] = v;
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << c.delay << " at " << i;
  }
}

TEST(FastDelayTest, ReadsStayInsideTheRingAtEveryDelay) {
  // Also run under the address sanitizer: the shortest delays read across the
  // end of the ring.
  const float delays[] = {0.0f, 0.3f, 1.0f, 3.7f, 5.0f, 7.99f, 8.0f, 88299.5f, 88300.0f,
                          -50.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
  // The list includes zero, negative, huge and NaN delays; each run feeds 2 × 88308 + 50 samples,
  // two full turns of the ring.
  for (float delay : delays) {
    TFastDelay d(kRate);
    d.SetDelay(delay);
    const auto in = Noise(2 * 88308 + 50, 3);
    for (float x : in) ASSERT_TRUE(std::isfinite(d.Process(x))) << delay;
  }
  // Sweeping delay at the short end for two full turns of the ring.
  TFastDelay d(kRate);
  for (int i = 0; i < 2 * 88308 + 50; ++i) {
    // The delay swings between 0 and 16 samples, crossing the shortest lengths many times.
    d.SetDelay(static_cast<float>(8.0 + 8.0 * std::sin(i * 0.01)));
    ASSERT_TRUE(std::isfinite(d.Process(1.0f)));
  }
}

TEST(FastDelayTest, FlushEmptiesTheLine) {
  TFastDelay d(kRate);
  d.SetDelay(20.0f);
  RunLine(d, {1, 1, 1, 1});
  d.Flush();
  // Without Flush, the four ones would come out about 15 samples later: a delay of 20, five
  // samples early.
  for (float y : RunLine(d, std::vector<float>(40, 0.0f))) EXPECT_EQ(y, 0.0f);
}

TEST(DelayTest, TimesBecomeLineLengths) {
  struct Case {
    bool sync;
    double tempo;
    float time;
    double samples;
  };
  // Free-running times are milliseconds: 500 ms × 44.1 = 22050 samples. Synchronised times are
  // beats: one beat is 22050 at 120 BPM and 29400 at 90 BPM. Results are clamped to 100 ... 88200,
  // so 1 ms, 0.0001 beats, 5000 ms and four beats at 60 BPM land on a bound.
  const Case cases[] = {
      {false, 120, 500, 22050},  {false, 120, 1, 100},       {false, 120, 2000, 88200},
      {false, 120, 5000, 88200}, {true, 120, 1, 22050},      {true, 120, 0.25f, 5512.5},
      {true, 90, 1, 29400},      {true, 60, 4, 88200},       {true, 120, 0.0001f, 100},
  };
  for (const auto& c : cases) {
    TDelay d(kRate);
    d.SetTempo(c.tempo);
    d.SetTempoSync(c.sync);
    d.SetTimeLeft(c.time);
    d.SetTimeRight(c.time);
    EXPECT_DOUBLE_EQ(d.SmpLeft(), c.samples) << c.sync << " " << c.tempo << " " << c.time;
    EXPECT_DOUBLE_EQ(d.SmpRight(), c.samples) << c.sync << " " << c.tempo << " " << c.time;
  }
}

TEST(DelayTest, InvalidTempoKeepsTheTempoInForce) {
  TDelay d(kRate);
  EXPECT_EQ(d.Tempo(), 120.0);
  d.SetTempoSync(true);  // before any tempo is known: 120 BPM
  d.SetTimeLeft(1.0f);
  EXPECT_DOUBLE_EQ(d.SmpLeft(), 22050.0);
  // Zero, negative, NaN and infinite tempos are ignored without throwing.
  for (double bad : {0.0, -100.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_NO_THROW(d.SetTempo(bad));
    EXPECT_EQ(d.Tempo(), 120.0);
  }
  d.SetTempo(140.0);
  // A bad tempo keeps the last valid one: one beat at 140 BPM is 44100 × 60 / 140 = 18900 samples.
  d.SetTempo(0.0);
  EXPECT_EQ(d.Tempo(), 140.0);
  EXPECT_DOUBLE_EQ(d.SmpLeft(), 44100.0 * 60.0 / 140.0);
}

// Feeds an impulse into the left input, changes something after 200 samples
// and reports whether the echo (at 436 + filter latency) still arrives.
bool EchoSurvives(void (*change)(TDelay&)) {
  TDelay d(kRate);
  OpenTone(d);
  d.SetWetLevel(1.0f);
  // 441 samples, but the line answers five samples early, so the echo arrives at 436 plus the
  // filter latency, i.e. 442.
  d.SetTimeLeft(10.0f);  // 441 samples
  d.SetTimeRight(10.0f);
  auto l = Impulse(1000);
  std::vector<float> r(1000, 0.0f);
  // Processing is in place, so l becomes the output; the echo at 442 falls in the second call,
  // after the change.
  d.Process(l.data(), r.data(), 200);
  change(d);
  d.Process(l.data() + 200, r.data() + 200, 800);
  return l[436 + kToneLatency] > 0.99f;
}

TEST(DelayTest, OnlyRealChangesEmptyTheLines) {
  // Repeating the current time, changing tempo while not synchronised, or turning sync off when it
  // is already off keeps the lines. A new time, switching sync on, and Reset empty them.
  EXPECT_TRUE(EchoSurvives([](TDelay&) {}));
  EXPECT_TRUE(EchoSurvives([](TDelay& d) { d.SetTimeLeft(10.0f); }));
  EXPECT_TRUE(EchoSurvives([](TDelay& d) { d.SetTempo(133.0); }));  // not synchronised
  EXPECT_TRUE(EchoSurvives([](TDelay& d) { d.SetTempoSync(false); }));
  EXPECT_FALSE(EchoSurvives([](TDelay& d) { d.SetTimeLeft(10.5f); }));
  EXPECT_FALSE(EchoSurvives([](TDelay& d) { d.SetTimeRight(11.0f); }));
  EXPECT_FALSE(EchoSurvives([](TDelay& d) { d.SetTempoSync(true); }));
  EXPECT_FALSE(EchoSurvives([](TDelay& d) { d.Reset(); }));
}

TEST(DelayTest, TempoChangeWhileSynchronisedRecomputesTimes) {
  TDelay d(kRate);
  d.SetTempoSync(true);
  d.SetTimeLeft(1.0f);
  d.SetTimeRight(0.5f);
  // One beat at 60 BPM is a full second, 44100 samples, and half a beat is 22050.
  d.SetTempo(60.0);
  EXPECT_DOUBLE_EQ(d.SmpLeft(), 44100.0);
  EXPECT_DOUBLE_EQ(d.SmpRight(), 22050.0);
}

// Positions (sample, channel) of every echo above half scale.
std::vector<std::pair<int, char>> Echoes(bool cross, float feed, int n) {
  TDelay d(kRate);
  OpenTone(d);
  d.SetWetLevel(1.0f);
  d.SetFeedLevel(feed);
  d.SetFeedMode(cross);
  d.SetTimeLeft(10.0f);
  d.SetTimeRight(10.0f);
  auto l = Impulse(n);
  std::vector<float> r(static_cast<size_t>(n), 0.0f);
  d.Process(l.data(), r.data(), n);
  std::vector<std::pair<int, char>> echoes;
  // Starts at 1 so the dry impulse itself is not counted.
  for (int i = 1; i < n; ++i) {
    if (std::fabs(l[i]) > 0.5f) echoes.push_back({i, 'L'});
    if (std::fabs(r[i]) > 0.5f) echoes.push_back({i, 'R'});
  }
  return echoes;
}

TEST(DelayTest, FeedbackRoutes) {
  using E = std::vector<std::pair<int, char>>;
  const int t = 436, k = kToneLatency;
  // Without feedback only the first left echo appears, whatever the routing.
  EXPECT_EQ(Echoes(false, 0.0f, 3000), (E{{t + k, 'L'}}));
  EXPECT_EQ(Echoes(true, 0.0f, 3000), (E{{t + k, 'L'}}));
  // Each further pass takes t + 1 samples, because the fed-back value is the line's output from
  // the previous sample.
  EXPECT_EQ(Echoes(false, 1.0f, 1500), (E{{t + k, 'L'}, {2 * t + 1 + k, 'L'}, {3 * t + 2 + k, 'L'}}));
  // Cross feed sends the left echo into the right line within the same sample, giving 2t on the
  // right. The right-to-left path lags one sample, giving 3t + 1.
  EXPECT_EQ(Echoes(true, 1.0f, 1800),
            (E{{t + k, 'L'}, {2 * t + k, 'R'}, {3 * t + 1 + k, 'L'}, {4 * t + 1 + k, 'R'}}));
}

TEST(DelayTest, ModulationPhaseStandsStillWithoutDepth) {
  TDelay d(kRate);
  // The default rate is 2 Hz, so the phase step is 2 × 2π / 44100.
  EXPECT_DOUBLE_EQ(d.ModStep(), 2.0 * 2.0 * std::numbers::pi / 44100.0);
  std::vector<float> l(500, 0.1f), r(500, 0.1f);
  d.Process(l.data(), r.data(), 500);
  // With no depth, the phase does not advance at all.
  EXPECT_EQ(d.ModPos(), 0.0);
  d.SetModDepth(30.0f);
  d.Process(l.data(), r.data(), 500);
  EXPECT_NEAR(d.ModPos(), 500 * d.ModStep(), 1e-9);
  const double pos = d.ModPos();
  d.SetModDepth(0.0f);
  d.Process(l.data(), r.data(), 500);
  EXPECT_EQ(d.ModPos(), pos);
  d.SetModRate(5.0f);
  EXPECT_DOUBLE_EQ(d.ModStep(), 5.0 * 2.0 * std::numbers::pi / 44100.0);
}

// The delay built from its parts: two lines, the oscillator, feedback and
// the two tone filters.
class ReferenceDelay {
 public:
  struct Settings {
    float rate, timeL, timeR, feed, wet, depth, modRate, lp, hp;
    bool cross;
    TOscType type;
  };
  explicit ReferenceDelay(const Settings& s)
      : s(s), fDL(s.rate), fDR(s.rate), fLP(s.rate), fHP(s.rate) {
    fLP.Setup(s.lp, TKelFilterType::kftLowPass);
    fHP.Setup(s.hp, TKelFilterType::kftHighPass);
    // Same limits as TDelay: the line length is round(2 × rate) + 100, and times are clamped to
    // 100 samples from either end.
    const double maxLine = std::nearbyint(2.0 * s.rate) + 100;
    fSmpL = std::clamp(double(s.rate) * s.timeL * 0.001, 100.0, maxLine - 100);
    fSmpR = std::clamp(double(s.rate) * s.timeR * 0.001, 100.0, maxLine - 100);
    fMax = maxLine;
    fStep = double(s.modRate) * 2.0 * std::numbers::pi / s.rate;
  }
  void Step(float& inL, float& inR) {
    double m = 0;
    if (s.depth > 0) {
      // The phase is brought into [0, 2π) before the table lookup, and advances only while depth
      // is above zero.
      double phi = std::fmod(fPhase, 2.0 * std::numbers::pi);
      if (phi < 0) phi += 2.0 * std::numbers::pi;
      const float lfo = s.type == TOscType::otSin ? TableSin(phi) : TableTri(phi);
      fPhase += fStep;
      m = double(lfo) * s.depth;
    }
    // Both lines get the same modulation, clamped to 0 ... line length.
    fDL.SetDelay(float(std::clamp(fSmpL + m, 0.0, fMax)));
    fDR.SetDelay(float(std::clamp(fSmpR + m, 0.0, fMax)));
    // A subnormal line output is stored as zero feedback.
    auto flush = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; };
    if (s.cross) {
      // Left uses the right output of the previous sample; right then uses the left output just
      // computed.
      fOldL = flush(fDL.Process(float(inL + double(fOldR) * s.feed)));
      fOldR = flush(fDR.Process(float(inR + double(fOldL) * s.feed)));
    } else {
      // Both inputs are formed before either line advances, so each side uses only its own
      // previous output.
      const float vl = float(inL + double(fOldL) * s.feed), vr = float(inR + double(fOldR) * s.feed);
      fOldL = flush(fDL.Process(vl));
      fOldR = flush(fDR.Process(vr));
    }
    // The wet pair passes the high-pass first, then the low-pass, and is added to the dry input in
    // place.
    const TStereo wet = fLP.ProcessSample(fHP.ProcessSample({float(fOldL * double(s.wet)), float(fOldR * double(s.wet))}));
    inL = inL + wet.Left;
    inR = inR + wet.Right;
  }

 private:
  Settings s;
  TFastDelay fDL, fDR;
  TKELLinearPhaseFIR fLP, fHP;
  double fSmpL, fSmpR, fMax, fStep, fPhase = 0;
  float fOldL = 0, fOldR = 0;
};

TEST(DelayTest, MatchesLinesBuiltFromTheirParts) {
  using S = ReferenceDelay::Settings;
  // The cases cover two sample rates, both routings, both waveforms, no modulation and depth up to
  // 100, and 2000 ms, the longest time.
  const S cases[] = {
      {44100, 12, 17, 0.7f, 0.8f, 0, 2, 5000, 200, false, TOscType::otSin},
      {44100, 12, 17, 0.9f, 1.0f, 40, 3, 12000, 50, true, TOscType::otSin},
      {48000, 3, 30, 0.5f, 0.5f, 100, 7, 3000, 500, false, TOscType::otTri},
      {44100, 2000, 2000, 1.0f, 1.0f, 100, 0.5f, 20000, 20, true, TOscType::otTri},
  };
  const int n = 20000;
  for (const auto& c : cases) {
    TDelay d(c.rate);
    d.SetTimeLeft(c.timeL);
    d.SetTimeRight(c.timeR);
    d.SetFeedLevel(c.feed);
    d.SetWetLevel(c.wet);
    d.SetModDepth(c.depth);
    d.SetModRate(c.modRate);
    d.SetModType(c.type);
    d.SetFeedMode(c.cross);
    d.SetLPCutoff(c.lp);
    d.SetHPCutoff(c.hp);
    ReferenceDelay ref(c);
    auto l = Noise(n, 31, 0.5f), r = Noise(n, 32, 0.5f);
    // Input stops after 3000 samples, so the rest of the run is the feedback tail.
    for (int i = 3000; i < n; ++i) l[i] = r[i] = 0;
    auto el = l, er = r;
    for (int i = 0; i < n; ++i) ref.Step(el[i], er[i]);
    d.Process(l.data(), r.data(), n);
    // Vectors are compared exactly, not within a tolerance.
    ASSERT_EQ(l, el) << c.timeL << " " << c.depth;
    ASSERT_EQ(r, er) << c.timeL << " " << c.depth;
  }
}

TEST(DelayTest, ModulatedReadsStayInsideTheBufferAtTheExtremes) {
  struct Case {
    float rate, time, depth;
    TOscType type;
  };
  // Very short times with depth 100 reach a length of zero. A depth of 1e6 pushes far past both
  // ends and relies on the clamp.
  const Case cases[] = {
      {44100, 1, 100, TOscType::otSin},    {44100, 1, 100, TOscType::otTri},
      {44100, 2000, 100, TOscType::otSin}, {48000, 2, 100, TOscType::otTri},
      {22050, 1, 100, TOscType::otSin},    {44100, 1, 1e6f, TOscType::otTri},
  };
  for (const auto& c : cases) {
    TDelay d(c.rate);
    d.SetTimeLeft(c.time);
    d.SetTimeRight(c.time);
    d.SetModDepth(c.depth);
    d.SetModRate(37.0f);
    d.SetModType(c.type);
    d.SetFeedLevel(1.0f);
    d.SetFeedMode(true);
    d.SetWetLevel(1.0f);
    const int block = 4096;
    // Enough 4096-sample blocks for two turns of the line: 2 × 88300 / 4096 + 2 = 45 at 44100 Hz.
    const int blocks = 2 * d.MaxSamples() / block + 2;
    for (int b = 0; b < blocks; ++b) {
      auto l = Noise(block, 50 + b, 0.01f), r = Noise(block, 90 + b, 0.01f);
      d.Process(l.data(), r.data(), block);
      for (int i = 0; i < block; ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << b;
    }
  }
}

TEST(DelayTest, FullFeedbackWithCrossFeedStaysFinite) {
  TDelay d(kRate);
  d.SetTimeLeft(2.0f);
  d.SetTimeRight(3.0f);
  d.SetFeedLevel(1.0f);
  d.SetFeedMode(true);
  d.SetWetLevel(1.0f);
  d.SetModDepth(50.0f);
  d.SetModRate(10.0f);
  const int block = 4096;
  for (int b = 0; b < 400; ++b) {  // about 37 seconds
    auto l = Noise(block, 200 + b), r = Noise(block, 700 + b);
    d.Process(l.data(), r.data(), block);
    for (int i = 0; i < block; ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << b;
  }
}

TEST(DelayTest, BlockSplitGivesTheSameOutput) {
  const int n = 30000;
  const auto inL = Noise(n, 41), inR = Noise(n, 42);
  TDelay whole(kRate), pieces(kRate);
  // Identical settings on both, so any difference can come only from how the input is split into
  // blocks.
  for (TDelay* d : {&whole, &pieces}) {
    d->SetTimeLeft(5);
    d->SetTimeRight(7);
    d->SetFeedLevel(0.8f);
    d->SetFeedMode(true);
    d->SetWetLevel(0.9f);
    d->SetModDepth(60);
    d->SetModRate(4);
    d->SetModType(TOscType::otTri);
    d->SetLPCutoff(7000);
    d->SetHPCutoff(300);
  }
  test::ExpectSameOutputInPieces(whole, pieces, inL, inR, 11, 3000);
}

}  // namespace
}  // namespace kelvane
