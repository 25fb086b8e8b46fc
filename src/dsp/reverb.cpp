/*
 * Freeverb-style stereo reverb. The constructor sizes each comb and all-pass ring from tuning
 * lengths scaled to the sample rate, then derives the width factors and comb feedback and mutes
 * the rings. SetWidth and SetLength recompute those factors when their value changes. Process sums
 * both inputs to mono and filters it. It then runs the result through eight parallel combs and
 * four all-passes per channel in 64-sample chunks and mixes the two wet sums crosswise with
 * gliding dry and wet gains.
 */
#include "dsp/reverb.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

// Tuning in seconds: the classic lengths in samples at 44100 Hz. The right
// channel is the left plus 23 samples at that rate.
constexpr double kTuningRate = 44100.0;
constexpr int kStereoSpread = 23;
constexpr int kCombTuning[TReverb::kNumCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[TReverb::kNumAllpasses] = {556, 441, 341, 225};

constexpr double Seconds(int samplesAt44100) { return samplesAt44100 / kTuningRate; }

constexpr float kAllpassFeedback = 0.5f;
constexpr double kWetScale = 0.03;

}  // namespace

// Example: the first left comb at 48000 Hz is 1116 / 44100 * 48000 ≈ 1214.7, so 1215 samples; at
// 44100 Hz the tuning length comes back.
int TReverb::TunedLength(double seconds, float samplerate) {
  // Half to even under the default rounding mode.
  return static_cast<int>(std::nearbyint(seconds * static_cast<double>(samplerate)));
}

TReverb::TReverb(float Samplerate)
    : fSampleRate(Samplerate), fLPFilter(Samplerate), fHPFilter(Samplerate) {
  for (int i = 0; i < kNumCombs; ++i) {
    fCombL[i].SetBufferSize(TunedLength(Seconds(kCombTuning[i]), fSampleRate));
    // The right rings are 23 tuning samples longer, so the two channels' echoes fall at different
    // times.
    fCombR[i].SetBufferSize(TunedLength(Seconds(kCombTuning[i] + kStereoSpread), fSampleRate));
  }
  for (int i = 0; i < kNumAllpasses; ++i) {
    fAllpasL[i].SetBufferSize(TunedLength(Seconds(kAllpassTuning[i]), fSampleRate));
    fAllpasR[i].SetBufferSize(TunedLength(Seconds(kAllpassTuning[i] + kStereoSpread), fSampleRate));
    fAllpasL[i].SetFeedback(kAllpassFeedback);
    fAllpasR[i].SetFeedback(kAllpassFeedback);
  }
  UpdateWidth();
  // With the initial length 0 this gives every comb a feedback of 0.6.
  UpdateFeedback();
  Reset();
}

void TReverb::Reset() {
  for (auto& c : fCombL) c.Mute();
  for (auto& c : fCombR) c.Mute();
  for (auto& a : fAllpasL) a.Mute();
  for (auto& a : fAllpasR) a.Mute();
}

void TReverb::SetWetLevel(float x) {
  if (x == fWet) return;
  fWet = x;
  UpdateWidth();
}

void TReverb::SetWidth(float x) {
  if (x == fWidth) return;
  fWidth = x;
  UpdateWidth();
}

void TReverb::SetLength(float x) {
  if (x == fLength) return;
  fLength = x;
  UpdateFeedback();
}

void TReverb::SetLPCutoff(float x) { fLPFilter.Setup(x, TKelFilterType::kftLowPass); }
void TReverb::SetHPCutoff(float x) { fHPFilter.Setup(x, TKelFilterType::kftHighPass); }

void TReverb::UpdateWidth() {
  const double w = static_cast<double>(fWidth) * 0.01;
  // Width 100 gives wet1 1 and wet2 0, keeping the channels apart; width 0 gives 0.5 and 0.5, the
  // same mix on both sides.
  fWet1 = static_cast<float>(w / 2.0 + 0.5);
  fWet2 = static_cast<float>((1.0 - w) / 2.0);
}

void TReverb::UpdateFeedback() {
  const double l = static_cast<double>(fLength) * 0.01;
  // 0^0.33 is 0; a negative length counts as 0.
  const double p = l > 0.0 ? std::pow(l, 0.33) : 0.0;
  // Example: length 50 gives 0.5^0.33 ≈ 0.796 and feed ≈ 0.902; length 100 gives 0.98 and length 0
  // gives 0.6.
  double feed = 0.6 + 0.38 * p;
  // Held to 0...0.98, so a length above 100 cannot raise comb feedback past 0.98.
  if (!(feed >= 0.0)) feed = 0.0;
  if (feed > 0.98) feed = 0.98;
  fFeed = static_cast<float>(feed);
  for (auto& c : fCombL) c.SetFeedback(fFeed);
  for (auto& c : fCombR) c.SetFeedback(fFeed);
}

void TReverb::Process(float* BfL, float* BfR, int sampleframes) {
  if (sampleframes <= 0) return;
  const double gain = fGain;
  const double dry = fDry, wet = fWet;
  const double fadeK = fFadeK, fadeK1 = fFadeK1;
  const double wet1 = fWet1, wet2 = fWet2;
  float dryW = fDryW, wetW = fWetW;
  // Each stage runs over a short chunk before the next one starts; every
  // value goes through the same operations in the same order as when the
  // network is stepped one sample at a time.
  constexpr int kChunk = 64;
  float x[kChunk], sL[kChunk], sR[kChunk];
  for (int start = 0; start < sampleframes; start += kChunk) {
    const int count = std::min(kChunk, sampleframes - start);
    float* const L = BfL + start;
    float* const R = BfR + start;
    // Both channels are summed in double and scaled by fGain into one mono input.
    for (int i = 0; i < count; ++i) x[i] = static_cast<float>(gain * (static_cast<double>(L[i]) + R[i]));
    for (int i = 0; i < count; ++i) x[i] = fHPFilter.ProcessMono(x[i]);
    for (int i = 0; i < count; ++i) x[i] = fLPFilter.ProcessMono(x[i]);

    // The first comb overwrites sL and the other seven add to it, so sL ends as the sum of all
    // eight outputs without a separate clear.
    fCombL[0].ProcessBlock(x, sL, count);
    for (int c = 1; c < kNumCombs; ++c) fCombL[c].ProcessBlockAdd(x, sL, count);
    fCombR[0].ProcessBlock(x, sR, count);
    for (int c = 1; c < kNumCombs; ++c) fCombR[c].ProcessBlockAdd(x, sR, count);
    // The comb sums then pass the four all-passes in series.
    for (int a = 0; a < kNumAllpasses; ++a) fAllpasL[a].ProcessBlock(sL, count);
    for (int a = 0; a < kNumAllpasses; ++a) fAllpasR[a].ProcessBlock(sR, count);

    for (int i = 0; i < count; ++i) {
      // Crossed wet mix, scaled by kWetScale (0.03).
      const double wetL = (sL[i] * wet1 + sR[i] * wet2) * kWetScale;
      const double wetR = (sR[i] * wet1 + sL[i] * wet2) * kWetScale;
      // One-pole glides toward the targets: with fadeK 0.0001 they reach about 63 percent of a
      // step after 10000 samples. Both start at 0, so the output fades in after construction.
      dryW = static_cast<float>(dry * fadeK + dryW * fadeK1);
      wetW = static_cast<float>(wet * fadeK + wetW * fadeK1);
      L[i] = static_cast<float>(wetL * wetW + L[i] * static_cast<double>(dryW));
      R[i] = static_cast<float>(wetR * wetW + R[i] * static_cast<double>(dryW));
    }
  }
  // Kept so the glide continues across calls.
  fDryW = dryW;
  fWetW = wetW;
}

}  // namespace kelvane
