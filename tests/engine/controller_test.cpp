/*
 * Checks how TController turns controller values into derived quantities. It covers the reset
 * state after construction and each setter's mapping from its raw value to a relative factor. It
 * covers the Receive flags, which pin a derived value while Data still records the input. It
 * covers the portamento glide that InitPortamento starts and UpdatePortamento advances one block
 * at a time. It covers the parameter-number state that GetNRPN reads back. Each test builds its
 * controller at 44100 Hz with blocks of 512 frames.
 */
#include "engine/controller.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvane {
namespace {

TEST(Controller, StartsFromTheResetValues) {
  TController c(44100.0f, 512);
  EXPECT_EQ(c.Sustain.Sustain, 0);
  EXPECT_FLOAT_EQ(c.PitchWheel.RelFreq, 1.0f);
  EXPECT_EQ(c.PitchWheel.BendRange, 200);
  EXPECT_FLOAT_EQ(c.Expression.RelVolume, 1.0f);
  // Volume reception starts disabled, so the derived Volume holds at 1 until Receive is set.
  EXPECT_FLOAT_EQ(c.Volume.Volume, 1.0f);  // reception off
  EXPECT_FLOAT_EQ(c.Panning.Pan, 0.0f);
  EXPECT_FLOAT_EQ(c.FMAmp.RelAmp, 1.0f);
  EXPECT_FLOAT_EQ(c.FilterCutoff.RelFreq, 0.0f);
  EXPECT_FLOAT_EQ(c.FilterQ.RelQ, 1.0f);
  EXPECT_FLOAT_EQ(c.ResonanceCenter.RelCenter, 1.0f);
  EXPECT_FLOAT_EQ(c.ResonanceBandwidth.RelBw, 1.0f);
  EXPECT_EQ(c.Portamento.Portamento, 0);
  EXPECT_EQ(c.Portamento.Used, 0);
  EXPECT_EQ(c.Portamento.NoteUsing, -1);
  EXPECT_EQ(c.NRPN.ParHi, -1);
  EXPECT_EQ(c.NRPN.ValLo, -1);
  EXPECT_EQ(c.SampleRate(), 44100.0f);
  EXPECT_EQ(c.BlockSize(), 512);
}

TEST(Controller, SustainSwitchesAt64) {
  struct Case {
    int value;
    int sustain;
  };
  // The four cases straddle the switch point: 63 stays off, 64 turns on. Data keeps the raw value
  // in every case.
  for (Case k : {Case{0, 0}, Case{63, 0}, Case{64, 1}, Case{127, 1}}) {
    TController c(44100.0f, 512);
    c.SetSustain(k.value);
    EXPECT_EQ(c.Sustain.Sustain, k.sustain) << k.value;
    EXPECT_EQ(c.Sustain.Data, k.value);
  }
  TController c(44100.0f, 512);
  // With reception cleared, even the maximum value leaves the switch off.
  c.Sustain.Receive = 0;
  c.SetSustain(127);
  EXPECT_EQ(c.Sustain.Sustain, 0);
}

TEST(Controller, PitchWheelCoversTwoSemitones) {
  TController c(44100.0f, 512);
  // 8191 is the top of the signed wheel range. At the default bend range of 200 it gives 2^(2/12)
  // ≈ 1.12245, and -8192 gives exactly 2^(-2/12).
  c.SetPitchWheel(8191);
  EXPECT_NEAR(c.PitchWheel.RelFreq, 1.12245, 1e-5);
  c.SetPitchWheel(-8192);
  EXPECT_FLOAT_EQ(c.PitchWheel.RelFreq, static_cast<float>(std::pow(2.0, -2.0 / 12.0)));
  EXPECT_NEAR(c.PitchWheel.RelFreq, 0.890899, 1e-6);
  // Widening the range to 1200 makes full downward bend halve the frequency.
  c.SetPitchWheelBendRange(1200);
  c.SetPitchWheel(-8192);
  EXPECT_FLOAT_EQ(c.PitchWheel.RelFreq, 0.5f);
}

TEST(Controller, SettersDeriveTheirQuantities) {
  TController c(44100.0f, 512);
  c.SetExpression(0);
  EXPECT_FLOAT_EQ(c.Expression.RelVolume, 0.0f);
  // Once reception is off, the derived factor returns to its neutral 1 even though Data records
  // 10.
  c.Expression.Receive = 0;
  c.SetExpression(10);
  EXPECT_FLOAT_EQ(c.Expression.RelVolume, 1.0f);
  EXPECT_EQ(c.Expression.Data, 10);

  c.Volume.Receive = 1;
  // Volume 0 maps to a floor of 0.01, not to silence.
  c.SetVolume(0);
  EXPECT_NEAR(c.Volume.Volume, 0.01, 1e-7);
  c.SetPanning(0);
  EXPECT_FLOAT_EQ(c.Panning.Pan, -0.5f);
  c.SetFilterCutoff(127);
  EXPECT_NEAR(c.FilterCutoff.RelFreq, 63.0 * 64 / 4096 * 3.321928, 1e-6);
  c.SetFilterQ(0);
  EXPECT_NEAR(c.FilterQ.RelQ, 1.0 / 30.0, 1e-7);
  c.SetResonanceCenter(0);
  EXPECT_NEAR(c.ResonanceCenter.RelCenter, 1.0 / 3.0, 1e-7);
  c.SetResonanceBw(127);
  EXPECT_NEAR(c.ResonanceBandwidth.RelBw, std::pow(1.5, 63.0 / 64.0 * 64.0 / 127.0), 1e-6);
  c.SetFmAmp(0);
  EXPECT_FLOAT_EQ(c.FMAmp.RelAmp, 0.0f);

  // Linear bandwidth and modulation wheel: below 64 with depth >= 64 the slope is 1.
  c.SetBandWidth(0);
  // The linear bandwidth also bottoms out at 0.01 for value 0.
  EXPECT_FLOAT_EQ(c.Bandwidth.RelBw, 0.01f);
  c.SetBandWidth(127);
  // Above 64 the linear bandwidth scales by tb. Value 127 gives (127/64 − 1)·tb + 1.
  const double tb = std::pow(25.0, std::pow(64 / 127.0, 1.5)) - 1.0;
  EXPECT_NEAR(c.Bandwidth.RelBw, (127 / 64.0 - 1.0) * tb + 1.0, 1e-6);
  c.SetModWheel(0);
  EXPECT_FLOAT_EQ(c.ModWheel.RelMod, 0.0f);
  c.SetModWheel(64);
  EXPECT_FLOAT_EQ(c.ModWheel.RelMod, 1.0f);
  // The exponential modes map 0 to 25^-1 for the mod wheel and 128 to 25 for the bandwidth.
  c.ModWheel.Exponential = 1;
  c.SetModWheel(0);
  EXPECT_NEAR(c.ModWheel.RelMod, std::pow(25.0, -1.0), 1e-7);
  c.Bandwidth.Exponential = 1;
  c.SetBandWidth(128);
  EXPECT_NEAR(c.Bandwidth.RelBw, 25.0, 1e-5);
}

TEST(Controller, PortamentoSwitchFollowsReceive) {
  TController c(44100.0f, 512);
  c.SetPortamento(64);
  EXPECT_EQ(c.Portamento.Portamento, 1);
  c.SetPortamento(63);
  EXPECT_EQ(c.Portamento.Portamento, 0);
  c.Portamento.Receive = 0;
  c.SetPortamento(127);
  EXPECT_EQ(c.Portamento.Portamento, 0);
  EXPECT_EQ(c.Portamento.Data, 127);
}

TEST(Controller, PortamentoGlide) {
  TController c(44100.0f, 512);
  // No glide starts while the portamento switch is off.
  EXPECT_EQ(c.InitPortamento(440.0f, 880.0f, false), 0);  // portamento off
  c.SetPortamento(127);
  // Default threshold: 3 semitones, type 1 (glide only for larger intervals).
  EXPECT_EQ(c.InitPortamento(440.0f, 466.0f, false), 0);
  // An octave up starts the frequency ratio at 0.5. With the default time setting, r =
  // 100^(64/127)/50 ≈ 0.2036 s, so dX = 512 / (0.2036·44100) ≈ 0.057 per block.
  ASSERT_EQ(c.InitPortamento(440.0f, 880.0f, false), 1);
  EXPECT_EQ(c.Portamento.Used, 1);
  EXPECT_FLOAT_EQ(c.Portamento.OrigFreqRap, 0.5f);
  EXPECT_FLOAT_EQ(c.Portamento.FreqRap, 0.5f);
  const double r = std::pow(100.0, 64 / 127.0) / 50.0;
  EXPECT_FLOAT_EQ(c.Portamento.dX, static_cast<float>(512 / (r * 44100.0)));
  // A running glide blocks a new one unless legato.
  EXPECT_EQ(c.InitPortamento(440.0f, 880.0f, false), 0);
  EXPECT_FLOAT_EQ(c.Portamento.X, 0.0f);
  int steps = 0;
  // The cap of 10000 steps keeps a glide that never finishes from hanging the test.
  while (c.Portamento.Used != 0 && steps < 10000) {
    c.UpdatePortamento();
    ++steps;
  }
  EXPECT_EQ(c.Portamento.X, 1.0f);
  EXPECT_FLOAT_EQ(c.Portamento.FreqRap, 1.0f);
  // X lands exactly on 1 after ceil(1/dX) blocks, about 18 with the dX above.
  EXPECT_EQ(steps, static_cast<int>(std::ceil(1.0 / c.Portamento.dX + 1e-9)));

  // Down-stretch at 127 cancels downward glides.
  c.Portamento.UpdownTimeStretch = 127;
  EXPECT_EQ(c.InitPortamento(880.0f, 440.0f, false), 0);
  EXPECT_EQ(c.InitPortamento(440.0f, 880.0f, false), 1);
  // Used is cleared by hand so that the next request isn't blocked by the running glide. A stretch
  // of 0 then refuses upward glides.
  c.Portamento.Used = 0;
  c.Portamento.UpdownTimeStretch = 0;
  EXPECT_EQ(c.InitPortamento(440.0f, 880.0f, false), 0);
  // Threshold type 0: glide only for intervals up to the threshold.
  c.Portamento.UpdownTimeStretch = 64;
  // With threshold type 0 the octave is refused and the small step from 440 to 466 glides.
  c.Portamento.PitchThreshType = 0;
  EXPECT_EQ(c.InitPortamento(440.0f, 880.0f, false), 0);
  EXPECT_EQ(c.InitPortamento(440.0f, 466.0f, false), 1);
}

TEST(Controller, ParameterNumbers) {
  TController c(44100.0f, 512);
  int a = 0, b = 0, v1 = 0, v2 = 0;
  // GetNRPN answers 1 while the parameter number and values are incomplete.
  EXPECT_EQ(c.GetNRPN(a, b, v1, v2), 1);
  c.SetParameterNumber(6, 5);  // value before any number: ignored
  EXPECT_EQ(c.NRPN.ValHi, -1);
  // Controllers 99 and 98 set ParHi and ParLo, and 6 and 38 set ValHi and ValLo, matching a = 1, b
  // = 2, v1 = 3, v2 = 4 below.
  c.SetParameterNumber(99, 1);
  c.SetParameterNumber(98, 2);
  c.SetParameterNumber(6, 3);
  c.SetParameterNumber(38, 4);
  c.SetParameterNumber(7, 9);  // other types ignored
  ASSERT_EQ(c.GetNRPN(a, b, v1, v2), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(v1, 3);
  EXPECT_EQ(v2, 4);
  c.SetParameterNumber(98, 7);  // a new number drops the values
  EXPECT_EQ(c.NRPN.ValHi, -1);
  EXPECT_EQ(c.NRPN.ValLo, -1);
  c.SetParameterNumber(6, 3);
  c.SetParameterNumber(38, 4);
  // With reception off, GetNRPN answers 1 even though all four parts are set.
  c.NRPN.Receive = 0;
  EXPECT_EQ(c.GetNRPN(a, b, v1, v2), 1);
  c.ResetAll();
  EXPECT_EQ(c.NRPN.ParHi, -1);
}

}  // namespace
}  // namespace kelvane
