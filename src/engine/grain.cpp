/*
 * Creates a grain from its voice's generators and renders it into block buffers. Create draws the
 * grain's parameters, splits its duration into attack, sustain and release counters, and seeds a
 * recursive sine oscillator whose output becomes the gain. Synthesize renders in chunks that each
 * end at the current phase's boundary. When a phase runs out, ShiftPhases moves the counters down
 * one step and reseeds the oscillator from the phase fields that Create prepared.
 */
#include "engine/grain.h"

#include <cmath>
#include <numbers>

#include "core/errors.h"

namespace kelvane {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr float kHalfPi = static_cast<float>(kPi / 2.0);
}  // namespace

void MakeAmplitudeAttackGrainShapeRelease(TRangedDoubleRandomNumberGenerator& amplitudeGenerator,
                                          TRangedDoubleRandomNumberGenerator& grainShapeGenerator,
                                          int32_t duration, float& amplitude, int32_t& attack,
                                          int32_t& sustain, int32_t& release) {
  amplitude = static_cast<float>(amplitudeGenerator.Generate());
  KELVANE_ASSERT(duration >= 3);
  // Example: duration 10 and shape 0.5 give n = 7, sustain 3, attack int(4 * 0.46) = 1 and release
  // 3. After the +1 steps this becomes 2, 4 and 4, which add up to 10.
  const int32_t n = duration - 3;
  sustain = static_cast<int32_t>(n * grainShapeGenerator.Generate());
  attack = static_cast<int32_t>((n - sustain) * 0.46);
  release = n - attack - sustain;
  // The three increments restore the 3 frames held back from n, so each phase is at least 1 frame
  // long and the three add up to duration.
  ++attack;
  ++sustain;
  ++release;
  KELVANE_ASSERT(attack >= 1 && attack <= duration - 1);
  KELVANE_ASSERT(sustain >= 1 && sustain <= duration - 1);
  KELVANE_ASSERT(release >= 1 && release <= duration - 1);
}

void TGrain::Create(const TGrainSource& aVoice) {
  fSample = aVoice.Sample;
  fIndex = aVoice.InskipSamplesGenerator->Generate();
  fIncrement = aVoice.PlaybackRateGenerator->Generate();
  const int32_t duration = aVoice.DurationGenerator->Generate();

  // p is clamped to [0, 1], and left takes Amplitude * p, so p = 1 sends the grain fully left.
  double p = aVoice.PanValue + aVoice.PanGenerator->Generate() * aVoice.PanRandomValue;
  if (p < 0.0) p = 0.0;
  if (p > 1.0) p = 1.0;
  fLeft = static_cast<float>(aVoice.Amplitude * p);
  fRight = static_cast<float>(aVoice.Amplitude * (1.0 - p));

  const float a = static_cast<float>(aVoice.DistortionGenerator->Generate());
  fDistortOn = a > 0.0f;
  fDistortType = aVoice.DistortType;
  const TDistortionConstants c = PrepareDistortion(fDistortType, a);
  fDistortion = c.K;
  fBitMul = c.M;
  fBitDiv = c.D;

  float amplitude;
  int32_t attack, sustain, release;
  MakeAmplitudeAttackGrainShapeRelease(*aVoice.AmplitudeGenerator, *aVoice.GrainShapeGenerator,
                                       duration, amplitude, attack, sustain, release);
  fCounter0 = attack;
  fCounter1 = sustain;
  fCounter2 = release;

  // The oscillator computes y = B1 * y1 - y2, which is sin(3π/2 + k w) with y1 seeded at -1.
  // Because gain is (y1 + 1) * amplitude / 2, it rises from 0 toward amplitude over the attack
  // frames.
  fAmpD2 = static_cast<float>(amplitude * 0.5);
  const double w = kPi / attack;
  fB1 = 2.0 * std::cos(w);
  fY1 = std::sin(3.0 * kPi / 2.0);
  fY2 = std::sin(3.0 * kPi / 2.0 - w);

  // ShiftPhases reads these fields. Increment 0 gives B1 = 2 and Y1 = Y2 = 1, so the sustain gain
  // stays at amplitude. Increment π / release then gives a cosine that falls from amplitude toward
  // 0.
  fInitialPhase1 = kHalfPi;
  fPhaseIncrement1 = 0.0f;
  fInitialPhase2 = kHalfPi;
  fPhaseIncrement2 = static_cast<float>(kPi / release);
}

void TGrain::ShiftPhases() {
  fCounter0 = fCounter1;
  fCounter1 = fCounter2;
  // Zeroing fCounter2 makes fCounter0 reach 0 after the release, so AtEnd then holds.
  fCounter2 = 0;
  fB1 = 2.0 * std::cos(static_cast<double>(fPhaseIncrement1));
  fY1 = std::sin(static_cast<double>(fInitialPhase1));
  fY2 = std::sin(static_cast<double>(fInitialPhase1) - static_cast<double>(fPhaseIncrement1));
  fPhaseIncrement1 = fPhaseIncrement2;
  fPhaseIncrement2 = 0.0f;
  fInitialPhase2 = kHalfPi;
}

void TGrain::Synthesize(float* OutL, float* OutR, int32_t length) {
  while (length >= 1 && !AtEnd()) {
    // Each chunk ends no later than the phase boundary, so ShiftPhases reseeds the oscillator at
    // the exact frame the phase ends.
    const int32_t m = length < fCounter0 ? length : fCounter0;
    for (int32_t j = 0; j < m; ++j) {
      const double gain = NextGain();
      TStereo s;
      fSample->LinearInterpolatedLookup(fIndex, s);
      if (fDistortOn) {
        s.Left = Distort(fDistortType, s.Left, fDistortion, fBitMul, fBitDiv);
        s.Right = Distort(fDistortType, s.Right, fDistortion, fBitMul, fBitDiv);
      }
      s.Left = static_cast<float>(s.Left * gain);
      s.Right = static_cast<float>(s.Right * gain);
      fIndex = fIndex + fIncrement;
      OutL[j] = static_cast<float>(OutL[j] + static_cast<double>(s.Left) * fLeft);
      OutR[j] = static_cast<float>(OutR[j] + static_cast<double>(s.Right) * fRight);
    }
    fCounter0 -= m;
    if (fCounter0 == 0) ShiftPhases();
    OutL += m;
    OutR += m;
    length -= m;
  }
}

}  // namespace kelvane
