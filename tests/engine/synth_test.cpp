/*
 * Tests TSynth through SynthFixture. It covers slot allocation and release for MIDI notes, the
 * sustain pedal and controller 123, controllers mapped onto parameter ranges, and conversion of
 * plain values. It also covers tempo-synced delay times, block splitting, Rebuild, and the
 * publishing of tuning maps and samples. Replaced data must stay alive until the last voice using
 * it ends. Tests post values and call ApplyPending before reading them, and call CollectGarbage to
 * free replaced data.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "synth_fixture.h"

namespace kelvane {
namespace {

using testing::SynthFixture;
using namespace testing;  // parameter rows

using SynthNotes = SynthFixture;

TEST_F(SynthNotes, ThirtyThirdNoteIsDroppedUntilASlotIsFree) {
  // Keys 40 upward fill the slots in order, so slot s holds key 40 + s and the last note finds no
  // free slot.
  for (int k = 0; k < 33; ++k) NoteOn(40 + k);
  for (int s = 0; s < kToneSlots; ++s) {
    EXPECT_EQ(synth.ToneItem(s).Status, TNoteStatus::nsOn);
    EXPECT_EQ(synth.ToneItem(s).Note, 40 + s);
    EXPECT_NE(synth.ToneItem(s).Voice, nullptr);
  }
  // Release the note in slot 5 and let it finish.
  NoteOff(45);
  EXPECT_EQ(synth.ToneItem(5).Status, TNoteStatus::nsRel);
  NoteOn(100);  // still no free slot: a releasing slot is not free
  for (int s = 0; s < kToneSlots; ++s) EXPECT_NE(synth.ToneItem(s).Note, 100);
  // Rendering lets the released voice finish until the slot returns to off, with no note and no
  // voice.
  ASSERT_TRUE(RenderUntilFree(5));
  EXPECT_EQ(synth.ToneItem(5).Note, -1);
  EXPECT_EQ(synth.ToneItem(5).Voice, nullptr);
  // The freed slot 5 is the one that gets reused.
  NoteOn(101);
  EXPECT_EQ(synth.ToneItem(5).Note, 101);
  EXPECT_EQ(synth.ToneItem(5).Status, TNoteStatus::nsOn);
}

TEST_F(SynthNotes, EventsOfEveryKindAndChannel) {
  struct Case {
    uint8_t status, d1, d2;
    TNoteStatus expected;
  };
  const Case cases[] = {
      {0x90, 60, 100, TNoteStatus::nsOn},   // note-on, channel 1
      {0x9F, 60, 100, TNoteStatus::nsOn},   // note-on, channel 16
      {0x90, 60, 0, TNoteStatus::nsRel},    // velocity 0 releases
      {0x85, 60, 64, TNoteStatus::nsRel},   // note-off on another channel
      {0xA0, 60, 64, TNoteStatus::nsOn},    // aftertouch is ignored
      {0xE0, 0x7F, 0x7F, TNoteStatus::nsOn},  // pitch bend changes nothing here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    TTestHost h;
    TSynth s(h, 44100.0f, 512);
    s.SetSample(ConstantSample(1000));
    // A note-on case plays alone; every other event follows a note-on of key 60.
    const bool isNoteOn = (c.status & 0xF0) == 0x90 && c.d2 != 0;
    TMidiEvent events[2];
    events[0].Data[0] = 0x90;
    events[0].Data[1] = 60;
    events[0].Data[2] = 100;
    // Other cases go second, after a note-on of key 60 in the same batch, so slot 0's status shows
    // what the event did to that note.
    TMidiEvent& e = events[isNoteOn ? 0 : 1];
    e.Data[0] = c.status;
    e.Data[1] = c.d1;
    e.Data[2] = c.d2;
    s.ProcessEvents(events, isNoteOn ? 1 : 2);
    EXPECT_EQ(s.ToneItem(0).Status, c.expected);
  }
}

TEST_F(SynthNotes, SameKeyTwiceTakesTwoSlotsAndOneNoteOffReleasesBoth) {
  NoteOn(60);
  // A repeated key takes a new slot rather than retriggering the old one.
  NoteOn(60);
  NoteOn(62);
  EXPECT_EQ(synth.ToneItem(0).Note, 60);
  EXPECT_EQ(synth.ToneItem(1).Note, 60);
  // One note-off releases both slots holding key 60 but leaves key 62 on.
  NoteOff(60);
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsRel);
  EXPECT_EQ(synth.ToneItem(1).Status, TNoteStatus::nsRel);
  EXPECT_EQ(synth.ToneItem(2).Status, TNoteStatus::nsOn);
}

TEST_F(SynthNotes, SustainPedalHoldsReleasedKeys) {
  CC(64, 127);
  NoteOn(60);
  NoteOff(60);
  // With the pedal down, a note-off marks the slot released-and-sustained instead of releasing it,
  // and rendering does not change that.
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsRelAndSus);
  Render(4);
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsRelAndSus);
  CC(64, 64);  // still down
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsRelAndSus);
  // 63 is treated as pedal up, so the held note moves on to its release.
  CC(64, 63);
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsRel);
  EXPECT_TRUE(RenderUntilFree(0));
}

TEST_F(SynthNotes, Controller123ReleasesHeldAndSustainedButNotReleasing) {
  NoteOn(60);  // slot 0: released before the pedal
  NoteOff(60);
  CC(64, 127);
  NoteOn(61);  // slot 1: held
  NoteOn(62);  // slot 2: sustained
  NoteOff(62);
  ASSERT_EQ(synth.ToneItem(2).Status, TNoteStatus::nsRelAndSus);
  CC(123, 0);
  // Controller 123 moves held and sustained notes into release; slot 0 was already releasing and
  // stays there.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(synth.ToneItem(s).Status, TNoteStatus::nsRel) << s;
  // No slot is freed by the release itself.
  for (int s = 0; s < 3; ++s) EXPECT_NE(synth.ToneItem(s).Voice, nullptr);
}

TEST_F(SynthNotes, InvalidPresetDropsNotes) {
  // While the preset is invalid, a note-on takes no slot.
  synth.SetPresetValid(false);
  NoteOn(60);
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsOff);
  synth.SetPresetValid(true);
  NoteOn(60);
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsOn);
}

TEST_F(SynthNotes, ANoteSoundsAndEndsAfterItsRelease) {
  // A master level of 0 dB, so the note is clearly audible.
  Set(kMasterLevel, 0.0);
  NoteOn(60, 127);
  Render(20);
  double energy = 0;
  for (float x : left) energy += std::fabs(x);
  EXPECT_GT(energy, 0.0);
  NoteOff(60);
  EXPECT_TRUE(RenderUntilFree(0));
  // Two more blocks after the voice is gone; the peak meter still shows a level because it decays
  // gradually.
  Render(2);
  EXPECT_GT(synth.PeakMeter(0), 0.0f);
}

using SynthParameters = SynthFixture;

TEST_F(SynthParameters, Controller7SpansTheMasterLevel) {
  CC(7, 127);
  // Controller 7 at 127 gives the top of the master range, +6 dB.
  EXPECT_DOUBLE_EQ(synth.ParamValue(kMasterLevel), 6.0);
  EXPECT_FLOAT_EQ(synth.MasterLevel(), static_cast<float>(std::exp(6.0 * 0.11512925464970228)));
  CC(7, 0);
  // Value 0 gives -60 dB, which the conversion turns into a gain of exactly 0.
  EXPECT_DOUBLE_EQ(synth.ParamValue(kMasterLevel), -60.0);
  EXPECT_EQ(synth.MasterLevel(), 0.0f);
  // The changes wait for the plug-in, not for the host's automation.
  std::vector<std::pair<int, float>> changes;
  // Both controller moves touched one parameter, so only its latest value, 0, is handed over.
  synth.TakeControllerChanges([&](int i, float v) { changes.emplace_back(i, v); });
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, kMasterLevel);
  EXPECT_EQ(changes[0].second, 0.0f);
  // One notice per event batch that changed parameters.
  EXPECT_EQ(host.ControllerNotices, 2);
  // A note-on batch changes no parameter and sends no notice.
  Midi(0x90, 60, 100);
  EXPECT_EQ(host.ControllerNotices, 2);
}

TEST_F(SynthParameters, ControllersMapOntoParameterRanges) {
  struct Case {
    int controller;
    int value;
    int param;
    double plain;
  };
  // Each row sends 0 or 127 to one controller and expects that end of the mapped parameter's plain
  // range; e.g. controller 74 at 0 gives cutoff 20, and controller 75 at 127 gives resonance 30.
  const Case cases[] = {
      {1, 127, 10, 100.0},  {2, 0, 11, 0.0},     {10, 127, 3, 100.0}, {16, 127, 4, 100.0},
      {18, 127, 5, 100.0},  {20, 0, 6, 10.0},    {21, 127, 7, 100.0}, {22, 127, 8, 100.0},
      {23, 127, 9, 100.0},  {24, 0, 1, -60.0},   {25, 127, 2, 100.0}, {26, 0, 12, 0.0},
      {27, 127, 13, 100.0}, {28, 127, 14, 100.0}, {29, 127, 15, 100.0}, {30, 127, 16, 10.0},
      {32, 127, 19, 1.0},   {33, 127, 22, 10.0}, {74, 0, 20, 20.0},   {75, 127, 21, 30.0},
  };
  for (const Case& c : cases) {
    CC(c.controller, c.value);
    EXPECT_DOUBLE_EQ(synth.ParamValue(c.param), c.plain) << "controller " << c.controller;
  }
}

TEST_F(SynthParameters, PitchBendAndExpressionOnlyReachTheController) {
  const float pitch = synth.Pitch();
  Midi(0xE0, 0x7F, 0x7F);
  // Both data bytes at 0x7F form the 14-bit maximum, 8191 above centre; both at 0 give -8192.
  EXPECT_EQ(synth.Ctl().PitchWheel.Data, 8191);
  Midi(0xE3, 0x00, 0x00);
  EXPECT_EQ(synth.Ctl().PitchWheel.Data, -8192);
  // Expression, portamento and pitch bend update only the controller state; Pitch stays as it was.
  CC(11, 0);
  EXPECT_EQ(synth.Ctl().Expression.RelVolume, 0.0f);
  CC(65, 127);
  EXPECT_EQ(synth.Ctl().Portamento.Portamento, 1);
  EXPECT_EQ(synth.Pitch(), pitch);
}

TEST_F(SynthParameters, ConversionTable) {
  Set(kGrainLevel, 0.0);
  // 0 dB goes to a host value and back, so float rounding leaves 1.0000002 instead of 1.
  EXPECT_EQ(synth.GrainLevel(), 1.0000002f);  // through the host value and back
  Set(kPan, 100.0);
  // Pan 100 comes out as -1, so the plain value and the internal pan have opposite signs.
  EXPECT_FLOAT_EQ(synth.Pan(), -1.0f);
  Set(kDuration, 250.0);
  // Duration is set in milliseconds and stored in seconds: 250 becomes 0.25.
  EXPECT_NEAR(synth.Duration(), 0.25f, 1e-6);
  Set(kCoarsePitch, -12.0);
  EXPECT_EQ(synth.CoarsePitch(), -12.0f);
  // Pitch is in cents: -12 semitones gives -1200.
  EXPECT_EQ(synth.Pitch(), -1200.0f);
  Set(kFilterType, 3.0);
  EXPECT_EQ(synth.FilterType(), 3.0f);
  Set(kMasterLevel, -60.0);
  EXPECT_EQ(synth.MasterLevel(), 0.0f);
  // -60 dB and anything below give silence; -6 dB gives about 0.501.
  EXPECT_DOUBLE_EQ(GainFromDb(-60.0), 0.0);
  EXPECT_DOUBLE_EQ(GainFromDb(-61.0), 0.0);
  EXPECT_NEAR(GainFromDb(-6.0), 0.501187, 1e-6);
  // Out-of-range and broken host values are clamped.
  synth.SetParameter(kPan, 7.0f);
  synth.ApplyPending();
  EXPECT_DOUBLE_EQ(synth.ParamValue(kPan), 100.0);
  // A NaN host value must end at the bottom of the range, -100, and the posts to indices 99 and -1
  // must not disturb that result.
  synth.SetParameter(kPan, std::nanf(""));
  synth.SetParameter(99, 0.5f);
  synth.SetParameter(-1, 0.5f);
  synth.ApplyPending();
  EXPECT_DOUBLE_EQ(synth.ParamValue(kPan), -100.0);
}

TEST_F(SynthParameters, EffectSwitchesResetOnlyOnAChange) {
  EXPECT_FALSE(synth.DelayEnabled());
  EXPECT_FALSE(synth.ReverbEnabled());
  Set(kDelay, 1.0);
  Set(kReverb, 1.0);
  EXPECT_TRUE(synth.DelayEnabled());
  EXPECT_TRUE(synth.ReverbEnabled());
  NoteOn(60, 127);
  Render(10);
  Set(kDelay, 0.0);
  Set(kReverb, 0.0);
  NoteOff(60);
  // Up to 1000 blocks are allowed for the release to end.
  ASSERT_TRUE(RenderUntilFree(0, 1000));
  // With both effects off and the voice gone, the enhancer's slow tail is all
  // that remains and it fades.
  Render(200);
  float peak = 0.0f;
  for (float x : left) peak = std::max(peak, std::fabs(x));
  // 200 blocks later, the largest left-channel sample must be below 0.001.
  EXPECT_LT(peak, 1e-3f);
}

TEST_F(SynthParameters, DelayTempoSyncFromEditorConvertsTheTimes) {
  host.HasTempo = true;
  host.Tempo = 120.0;
  Render();
  // Render queries the host, which reports 120 BPM.
  EXPECT_EQ(synth.Tempo(), 120.0);
  Set(kDelayTimeLeft, 500.0);
  Set(kDelayTimeRight, 250.0);
  // Switching sync on from the editor converts milliseconds to beats at 120 BPM: 500 ms is one
  // beat and 250 ms is half a beat.
  Set(kDelayTempoSync, 1.0, /*fromEditor=*/true);
  EXPECT_DOUBLE_EQ(synth.ParamValue(kDelayTimeLeft), 1.0);
  EXPECT_DOUBLE_EQ(synth.ParamValue(kDelayTimeRight), 0.5);
  // Switching it off from the editor converts back, restoring 500 and 250.
  Set(kDelayTempoSync, 0.0, true);
  EXPECT_DOUBLE_EQ(synth.ParamValue(kDelayTimeLeft), 500.0);
  EXPECT_DOUBLE_EQ(synth.ParamValue(kDelayTimeRight), 250.0);
  // From the host the numbers stay and are read in the new unit.
  Set(kDelayTempoSync, 1.0);
  EXPECT_DOUBLE_EQ(synth.ParamValue(kDelayTimeLeft), 4.0);  // 500 clamped to the beat range
  // From the host the number is kept as it is, and switching sync off later leaves 2 in place.
  Set(kDelayTimeLeft, 2.0);
  EXPECT_NEAR(synth.ParamValue(kDelayTimeLeft), 2.0, 1e-6);
  Set(kDelayTempoSync, 0.0);
  EXPECT_NEAR(synth.ParamValue(kDelayTimeLeft), 2.0, 1e-6);
}

TEST_F(SynthParameters, TempoSyncWithoutHostTempoUses120) {
  EXPECT_EQ(synth.Tempo(), 0.0);
  // With no tempo reported, Tempo stays 0 while EffectiveTempo falls back to 120.
  EXPECT_EQ(synth.EffectiveTempo(), 120.0);
  Set(kDelay, 1.0);
  Set(kDelayTimeLeft, 1000.0);
  Set(kDelayTempoSync, 1.0, true);
  // At the fallback tempo, 1000 ms is two beats.
  EXPECT_DOUBLE_EQ(synth.ParamValue(kDelayTimeLeft), 2.0);
  NoteOn(60);
  Render(3);  // no tempo from the host: the delay keeps its own
  for (float x : left) ASSERT_TRUE(std::isfinite(x));
  EXPECT_EQ(synth.Tempo(), 0.0);
  // Each of the three rendered blocks queries the host once.
  EXPECT_EQ(host.TempoQueries, 3);
}

TEST_F(SynthParameters, LongHostBlocksAreRenderedInPieces) {
  NoteOn(60, 127);
  std::vector<float> l(2000), r(2000);
  // 2000 frames exceed the 512-frame block the synth was built with, so it must render in pieces;
  // a zero-length call follows.
  synth.Process(l.data(), r.data(), 2000);
  synth.Process(l.data(), r.data(), 0);
  double energy = 0;
  for (float x : l) energy += std::fabs(x);
  EXPECT_GT(energy, 0.0);
}

TEST_F(SynthParameters, RebuildFreesEveryVoice) {
  NoteOn(60);
  NoteOn(61);
  CC(64, 127);
  // Rebuilding at a new rate and block size frees every slot and clears the sustain pedal.
  synth.Rebuild(48000.0f, 256);
  for (int s = 0; s < kToneSlots; ++s) {
    EXPECT_EQ(synth.ToneItem(s).Status, TNoteStatus::nsOff);
    EXPECT_EQ(synth.ToneItem(s).Note, -1);
  }
  EXPECT_EQ(synth.Ctl().Sustain.Sustain, 0);
  EXPECT_EQ(synth.SampleRate(), 48000.0f);
  NoteOn(60);
  std::vector<float> l(256), r(256);
  // The new 256-frame block size is accepted, and the note starts.
  synth.Process(l.data(), r.data(), 256);
  EXPECT_EQ(synth.ToneItem(0).Status, TNoteStatus::nsOn);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST_F(SynthNotes, TuningComesFromThePublishedMap) {
  TTuningSnapshot t;
  // A default snapshot gives 100 cents per key, even past 127: key 200 gives 20000.
  EXPECT_DOUBLE_EQ(t.GetRelativeTune(69), 6900.0);
  EXPECT_DOUBLE_EQ(t.GetRelativeTune(200), 20000.0);
  t.BaseFreq = 10.0;
  t.Tunes[60] = 1200.0;
  // The map is only posted here; ApplyPending makes it what Tuning returns.
  synth.SetTuning(t);
  synth.ApplyPending();
  EXPECT_DOUBLE_EQ(synth.Tuning().BaseFreq, 10.0);
  EXPECT_DOUBLE_EQ(synth.Tuning().GetRelativeTune(60), 1200.0);
  synth.CollectGarbage();
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST_F(SynthNotes, ReplacedSampleLivesUntilItsLastVoiceEnds) {
  TStereoData a = ConstantSample(5000, 0.25f);
  // A weak pointer watches the old frames without keeping them alive.
  std::weak_ptr<const TSampleFrames> watch = a.Frames;
  synth.SetSample(a);
  // Clearing a drops the test's own reference, so only the synth's reference holds the frames.
  a = TStereoData{};
  synth.ApplyPending();
  NoteOn(60);
  Render(2);
  synth.SetSample(ConstantSample(7000, 0.5f));
  synth.ApplyPending();  // the audio thread switches; the voice still plays the old frames
  synth.CollectGarbage();
  // The voice started on the old sample still holds its frames after the switch and a collection.
  EXPECT_FALSE(watch.expired());
  NoteOn(61);  // takes the new sample
  NoteOff(60);
  ASSERT_TRUE(RenderUntilFree(0));
  EXPECT_FALSE(watch.expired());  // handed back, freed by the publishing side
  synth.CollectGarbage();
  // CollectGarbage then frees them.
  EXPECT_TRUE(watch.expired());
}


}  // namespace
}  // namespace kelvane
