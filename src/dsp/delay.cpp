/*
 * Stereo echo built on two TFastDelay lines. The setters turn times in milliseconds or beats into
 * line lengths in samples through UpdateTimes, which empties the lines on every change. Process
 * runs each sample through the modulated lines with straight or crossed feedback and collects the
 * scaled echoes in 64-sample chunks. Each chunk then passes the high-pass and then the low-pass
 * FIR and is added to the dry input in place. The last output of each line is kept in fOld between
 * calls.
 */
#include "dsp/delay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/errors.h"
#include "dsp/denormal.h"
#include "dsp/wave_tables.h"

namespace kelvane {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Shortest line length; UpdateTimes also keeps the longest this far below fMaxSamples.
constexpr double kShortestLine = 100.0;  // samples

// Clamps to lo...hi; a NaN becomes lo.
inline double Clamp(double x, double lo, double hi) {
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

}  // namespace

TDelay::TDelay(float Samplerate)
    : fDL(Samplerate),
      fDR(Samplerate),
      fSamplerate(Samplerate),
      fMaxSamples(static_cast<int>(std::nearbyint(2.0 * static_cast<double>(Samplerate))) + 100),
      fSmpLeft(static_cast<double>(Samplerate) * 0.5),
      fSmpRight(static_cast<double>(Samplerate) * 0.5),
      fLPFilter(Samplerate),
      fHPFilter(Samplerate) {
  // Radians of oscillator phase per sample: at 44100 Hz the default 2 Hz gives 2 * 2π / 44100 ≈
  // 0.000285.
  fModStep = static_cast<double>(fModRate) * kTwoPi / static_cast<double>(fSamplerate);
}

void TDelay::Reset() {
  fDL.Flush();
  fDR.Flush();
  fOld = TStereo{};
}

void TDelay::UpdateTimes() {
  double left, right;
  if (fTempoSync) {
    KELVANE_ASSERT(fTempo > 0.0);
    // Beats to samples: at 44100 Hz, one beat at 120 BPM is 44100 * 60 / 120 = 22050 samples.
    left = static_cast<double>(fSamplerate) * fTimeLeft * 60.0 / fTempo;
    right = static_cast<double>(fSamplerate) * fTimeRight * 60.0 / fTempo;
  } else {
    // Milliseconds to samples: 250 ms at 44100 Hz is 11025 samples.
    left = static_cast<double>(fSamplerate) * fTimeLeft * 0.001;
    right = static_cast<double>(fSamplerate) * fTimeRight * 0.001;
  }
  // At 44100 Hz fMaxSamples is 88300, so lengths are held to 100...88200 samples; a NaN length
  // becomes 100.
  const double longest = fMaxSamples - kShortestLine;
  left = Clamp(left, kShortestLine, longest);
  right = Clamp(right, kShortestLine, longest);
  // The lines are emptied before the new lengths take effect, so nothing recorded at the old
  // length is replayed at the new one.
  Reset();
  fSmpLeft = left;
  fSmpRight = right;
  fDL.SetDelay(static_cast<float>(fSmpLeft));
  fDR.SetDelay(static_cast<float>(fSmpRight));
}

void TDelay::SetTimeLeft(float x) {
  if (x == fTimeLeft) return;
  fTimeLeft = x;
  UpdateTimes();
}

void TDelay::SetTimeRight(float x) {
  if (x == fTimeRight) return;
  fTimeRight = x;
  UpdateTimes();
}

void TDelay::SetTempo(double x) {
  if (!(x > 0.0) || !std::isfinite(x) || x == fTempo) return;
  fTempo = x;
  if (fTempoSync) UpdateTimes();
}

void TDelay::SetTempoSync(bool x) {
  if (x == fTempoSync) return;
  fTempoSync = x;
  UpdateTimes();
}

void TDelay::SetModRate(float x) {
  if (x == fModRate) return;
  fModRate = x;
  fModStep = static_cast<double>(fModRate) * kTwoPi / static_cast<double>(fSamplerate);
}

void TDelay::SetLPCutoff(float x) { fLPFilter.Setup(x, TKelFilterType::kftLowPass); }
void TDelay::SetHPCutoff(float x) { fHPFilter.Setup(x, TKelFilterType::kftHighPass); }

void TDelay::Process(float* BfL, float* BfR, int sampleframes) {
  if (sampleframes <= 0) return;
  const double depth = fModDepth;
  const double feed = fFeedLevel;
  const double wetLevel = fWetLevel;
  const double maxSamples = fMaxSamples;
  const bool modulated = fModDepth > 0.0f;
  const bool cross = fFeedMode;
  const bool sine = fModType == TOscType::otSin;
  TStereo old = fOld;
  // The lines run sample by sample (their feedback is serial); the tone
  // filters then run over a short chunk of wet samples at a time, which lets
  // the processor overlap their independent sums.
  constexpr int kChunk = 64;
  TStereo wet[kChunk];
  for (int start = 0; start < sampleframes; start += kChunk) {
    const int count = std::min(kChunk, sampleframes - start);
    float* const L = BfL + start;
    float* const R = BfR + start;
    for (int i = 0; i < count; ++i) {
      const float inL = L[i];
      const float inR = R[i];

      double m = 0.0;
      if (modulated) {
        double phi = fModPos;
        // Only the local phase is wrapped into 0...2π, while fModPos keeps growing. For example,
        // 7.0 becomes 7.0 - 2π ≈ 0.717, and -1.0 becomes ≈ 5.283.
        if (std::fabs(phi) > kTwoPi) phi -= std::trunc(phi / kTwoPi) * kTwoPi;
        if (phi < 0.0) phi += kTwoPi;
        const float lfo = sine ? TableSin(phi) : TableTri(phi);
        fModPos += fModStep;
        // Offset in samples, between -depth and +depth, added to both base lengths.
        m = lfo * depth;
      }
      // The lengths are set again on every sample so the sweep follows the oscillator; the clamp
      // keeps a negative swing from going below 0.
      fDL.SetDelay(static_cast<float>(Clamp(fSmpLeft + m, 0.0, maxSamples)));
      fDR.SetDelay(static_cast<float>(Clamp(fSmpRight + m, 0.0, maxSamples)));

      if (cross) {
        // old.Left is replaced before the right line is fed, so the right line takes this sample's
        // left output while the left line takes the previous right output.
        old.Left = FlushDenormal(fDL.Process(static_cast<float>(inL + old.Right * feed)));
        old.Right = FlushDenormal(fDR.Process(static_cast<float>(inR + old.Left * feed)));
      } else {
        // Both inputs are formed before either output overwrites old, so each channel feeds back
        // only its own previous output.
        const float vL = static_cast<float>(inL + old.Left * feed);
        const float vR = static_cast<float>(inR + old.Right * feed);
        old.Left = FlushDenormal(fDL.Process(vL));
        old.Right = FlushDenormal(fDR.Process(vR));
      }
      // The wet level scales only what is added to the dry signal; old keeps the unscaled outputs
      // for the feedback path.
      wet[i] = TStereo{static_cast<float>(old.Left * wetLevel), static_cast<float>(old.Right * wetLevel)};
    }
    // The whole chunk passes the high-pass before any sample reaches the low-pass; each filter has
    // its own history, so each sample meets the filters in the same order.
    for (int i = 0; i < count; ++i) wet[i] = fHPFilter.ProcessSample(wet[i]);
    for (int i = 0; i < count; ++i) wet[i] = fLPFilter.ProcessSample(wet[i]);
    for (int i = 0; i < count; ++i) {
      L[i] = L[i] + wet[i].Left;
      R[i] = R[i] + wet[i].Right;
    }
  }
  // Saved so the feedback continues unbroken into the next call.
  fOld = old;
}

}  // namespace kelvane
