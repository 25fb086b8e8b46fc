#include "dsp/reverb.h"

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

int TReverb::TunedLength(double seconds, float samplerate) {
  // Half to even under the default rounding mode.
  return static_cast<int>(std::nearbyint(seconds * static_cast<double>(samplerate)));
}

TReverb::TReverb(float Samplerate)
    : fSampleRate(Samplerate), fLPFilter(Samplerate), fHPFilter(Samplerate) {
  for (int i = 0; i < kNumCombs; ++i) {
    fCombL[i].SetBufferSize(TunedLength(Seconds(kCombTuning[i]), fSampleRate));
    fCombR[i].SetBufferSize(TunedLength(Seconds(kCombTuning[i] + kStereoSpread), fSampleRate));
  }
  for (int i = 0; i < kNumAllpasses; ++i) {
    fAllpasL[i].SetBufferSize(TunedLength(Seconds(kAllpassTuning[i]), fSampleRate));
    fAllpasR[i].SetBufferSize(TunedLength(Seconds(kAllpassTuning[i] + kStereoSpread), fSampleRate));
    fAllpasL[i].SetFeedback(kAllpassFeedback);
    fAllpasR[i].SetFeedback(kAllpassFeedback);
  }
  UpdateWidth();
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
  fWet1 = static_cast<float>(w / 2.0 + 0.5);
  fWet2 = static_cast<float>((1.0 - w) / 2.0);
}

void TReverb::UpdateFeedback() {
  const double l = static_cast<double>(fLength) * 0.01;
  // 0^0.33 is 0; a negative length counts as 0.
  const double p = l > 0.0 ? std::pow(l, 0.33) : 0.0;
  double feed = 0.6 + 0.38 * p;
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
  for (int i = 0; i < sampleframes; ++i) {
    const double inL = BfL[i];
    const double inR = BfR[i];
    float x = static_cast<float>(gain * (inL + inR));
    x = fLPFilter.ProcessMono(fHPFilter.ProcessMono(x));

    float sL = fCombL[0].Process(x);
    for (int c = 1; c < kNumCombs; ++c) sL += fCombL[c].Process(x);
    float sR = fCombR[0].Process(x);
    for (int c = 1; c < kNumCombs; ++c) sR += fCombR[c].Process(x);
    for (int a = 0; a < kNumAllpasses; ++a) sL = fAllpasL[a].Process(sL);
    for (int a = 0; a < kNumAllpasses; ++a) sR = fAllpasR[a].Process(sR);

    const double wetL = (sL * wet1 + sR * wet2) * kWetScale;
    const double wetR = (sR * wet1 + sL * wet2) * kWetScale;
    dryW = static_cast<float>(dry * fadeK + dryW * fadeK1);
    wetW = static_cast<float>(wet * fadeK + wetW * fadeK1);
    BfL[i] = static_cast<float>(wetL * wetW + inL * dryW);
    BfR[i] = static_cast<float>(wetR * wetW + inR * dryW);
  }
  fDryW = dryW;
  fWetW = wetW;
}

}  // namespace kelvane
