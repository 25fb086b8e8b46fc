#include "engine/voice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth_fixture.h"

namespace kelvane {
namespace {

using testing::SynthFixture;
using namespace testing;

class VoiceTest : public SynthFixture {
 protected:
  const TVoice& V(int slot = 0) {
    const TVoice* v = synth.Voice(slot);
    EXPECT_NE(v, nullptr);
    return *v;
  }
  // Frames the grain in slot has played so far.
  static int64_t Played(const TGrain& g, int64_t duration) { return duration - g.RemainingFrames(); }
};

TEST_F(VoiceTest, AmplitudeFollowsVelocityAndGrainLevel) {
  Set(kGrainLevel, 0.0);
  NoteOn(60, 127);
  NoteOn(61, 64);
  EXPECT_EQ(V(0).Amplitude(), 1.0000002f);
  EXPECT_NEAR(V(1).Amplitude(), 0.254, 0.0005);
  // Velocities above 127 read as 127.
  Midi(0x90, 62, 200);
  EXPECT_EQ(synth.ToneItem(2).Velocity, 127);
  EXPECT_EQ(V(2).Amplitude(), V(0).Amplitude());
}

TEST_F(VoiceTest, FirstGrainStartsAtTheNoteOnDelta) {
  Set(kDuration, 100.0);
  NoteOn(60, 127, 100);
  EXPECT_EQ(V().DNeed(), 100);
  // The parameter's trip through the host value leaves 0.099999994 s, 4409 frames.
  const int32_t duration = const_cast<TVoice&>(V()).DurationGenerator().Min();
  EXPECT_EQ(duration, 4409);
  Render();
  const TGrain* g = V().Grain(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Played(*g, duration), kBlock - 100);
  EXPECT_EQ(V().Grain(1), nullptr);
  EXPECT_EQ(V().DNeed(), 0);
}

TEST_F(VoiceTest, DeltaBeyondTheBlockStartsWithTheNextBlock) {
  Set(kDuration, 100.0);
  NoteOn(60, 127, 700);
  const int32_t duration = const_cast<TVoice&>(V()).DurationGenerator().Min();
  Render();
  EXPECT_EQ(V().Grain(0), nullptr);
  Render();
  ASSERT_NE(V().Grain(0), nullptr);
  EXPECT_EQ(Played(*V().Grain(0), duration), kBlock);
}

TEST_F(VoiceTest, InteronsetTimings) {
  struct Case {
    double ms, spread;
    double lo, hi;  // range of the inter-onset draws in frames
  };
  for (Case c : {Case{30, 0, 1323, 1323}, Case{1, 0, 242.55, 44.1}, Case{30, 50, 661.5, 1984.5}}) {
    Set(kInteronset, c.ms);
    Set(kInteronsetRandom, c.spread);
    NoteOn(60);
    const int slot = 0;
    auto& gen = const_cast<TVoice&>(V(slot)).InteronsetGenerator();
    EXPECT_NEAR(gen.Min(), c.lo, 1e-3) << c.ms;
    EXPECT_NEAR(gen.Min() + gen.Scale() * 2147483647.0, c.hi, 1e-3) << c.ms;
    NoteOff(60);
    ASSERT_TRUE(RenderUntilFree(slot, 2000));
  }
}

TEST_F(VoiceTest, GrainsEvery30msStartEvery1323Frames) {
  Set(kDuration, 10.0);
  Set(kInteronset, 30.0);
  NoteOn(60);
  // Onsets every g frames (g is 1323 up to the parameter's trip through the
  // host value): after each block the next onset is known.
  const double g = const_cast<TVoice&>(V()).InteronsetGenerator().Min();
  EXPECT_NEAR(g, 1323.0, 0.01);
  const double expected[] = {g - 512, g - 1024, 2 * g - 1536, 2 * g - 2048, 2 * g - 2560,
                             3 * g - 3072};
  for (double e : expected) {
    Render();
    EXPECT_NEAR(V().NextOnset(), e, 1e-6);
  }
}

TEST_F(VoiceTest, ShortestInteronsetStaysInItsRange) {
  Set(kDuration, 300.0);
  Set(kInteronset, 1.0);
  NoteOn(60);
  double last = 0.0;
  for (int b = 0; b < 20; ++b) {
    Render();
    // Every onset gap is between 44.1 and 242.55 frames, so a block of 512
    // frames holds at least 2 and at most 12 of them.
    const double next = V().NextOnset();
    EXPECT_GE(next, 0.0);
    EXPECT_LT(next, 242.55);
    last = next;
  }
  (void)last;
}

TEST_F(VoiceTest, DurationRanges) {
  struct Case {
    double ms, spread;
    int32_t lo, hi;
  };
  // Up to one frame lower at the top where the host value trips the seconds
  // just below the exact number.
  for (Case c : {Case{10, 100, 441, 882}, Case{100, 0, 4410, 4410}, Case{10, 0, 441, 441},
                 Case{300, 50, 6615, 19845}}) {
    Set(kDuration, c.ms);
    Set(kDurationRandom, c.spread);
    NoteOn(60);
    auto& gen = const_cast<TVoice&>(V()).DurationGenerator();
    EXPECT_NEAR(gen.Min(), c.lo, 1) << c.ms << " " << c.spread;
    EXPECT_GE(gen.Min(), 441);
    EXPECT_NEAR(gen.Min() + gen.Scale() * 2147483647.0, c.hi, 1.0001) << c.ms << " " << c.spread;
    NoteOff(60);
    ASSERT_TRUE(RenderUntilFree(0, 2000));
  }
}

TEST_F(VoiceTest, PanEnvelopeReplacesThePanParameter) {
  Set(kPan, 100.0);  // parameter fully right
  NoteOn(60);
  EXPECT_FLOAT_EQ(V(0).PanValue(), 0.0f);
  NoteOff(60);
  ASSERT_TRUE(RenderUntilFree(0));

  // Pan envelope on, holding at +1: grains sit fully left whatever the parameter.
  TEnvelope& pan = envelopes.GetEnvelope(2);
  pan.SetUsed(true);
  for (int i = 0; i < pan.Count(); ++i) {
    TEnvNode n = pan.GetNode(i);
    if (n.NodeType != enLast) n.Value = 1.0;
    pan.SetNode(i, n);
  }
  synth.SetEnvelopes(envelopes);
  synth.ApplyPending();
  NoteOn(60);
  Set(kPan, -100.0);
  Render(3);
  EXPECT_FLOAT_EQ(V(0).PanValue(), 1.0f);
  Set(kPan, 100.0);
  Render();
  EXPECT_FLOAT_EQ(V(0).PanValue(), 1.0f);
  const TGrain* g = V(0).Grain(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->fRight, 0.0f);
  EXPECT_GT(g->fLeft, 0.0f);
}

TEST_F(VoiceTest, FilterLinkToPitch) {
  Set(kFilter, 1.0);
  Set(kFilterCutoff, 20.0);
  Set(kFilterResonance, 0.0);
  Set(kFilterLink, 1.0);
  NoteOn(69);
  Render();
  EXPECT_NEAR(V().Freq(), 440.0, 1e-9);
  EXPECT_NEAR(V().FilterCutoffValue(), 440.0f, 1e-3);
  NoteOff(69);
  ASSERT_TRUE(RenderUntilFree(0));
  // Unlinked, the parameter's cutoff and resonance are used as they are.
  Set(kFilterLink, 0.0);
  Set(kFilterCutoff, 1000.0);
  Set(kFilterResonance, 12.0);
  NoteOn(69);
  Render();
  EXPECT_NEAR(V().FilterCutoffValue(), 1000.0f, 1e-2);
  EXPECT_NEAR(V().FilterResonanceValue(), 12.0f, 1e-4);
  EXPECT_TRUE(V().FilterOn());
}

TEST_F(VoiceTest, CoarsePitchReachesASoundingVoiceOnlyOnItsNextPitchUpdate) {
  NoteOn(69);
  EXPECT_NEAR(V().Freq(), 440.0, 1e-9);
  Set(kCoarsePitch, 12.0);
  Render();
  EXPECT_NEAR(V().Freq(), 440.0, 1e-9);
  NoteOn(69);
  EXPECT_NEAR(V(1).Freq(), 880.0, 1e-9);
}

TEST_F(VoiceTest, EmptySampleSoundsSilent) {
  synth.SetSample(TStereoData{});
  synth.ApplyPending();
  Set(kMasterLevel, 0.0);
  NoteOn(60, 127);
  Render(10);
  for (float x : left) ASSERT_EQ(x, 0.0f);
  EXPECT_GT(V().ActiveGrains(), 0);
}

TEST_F(VoiceTest, VoiceRendersTheBlockInWhichItsEnvelopeEnds) {
  NoteOn(60, 127);
  Render(2);
  NoteOff(60);
  int blocks = 0;
  while (synth.ToneItem(0).Status != TNoteStatus::nsOff && blocks < 200) {
    Render();
    ++blocks;
  }
  // Release of 500 ms = 22050 frames: ends within block 44 (0-based 43), the
  // voice is freed on the call after that.
  EXPECT_EQ(blocks, 22050 / kBlock + 2);
}

}  // namespace
}  // namespace kelvane
