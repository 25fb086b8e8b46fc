#pragma once
// Stereo reverb: per channel eight parallel feedback combs followed by four
// all-passes in series, with the classic Freeverb lengths scaled to the
// sample rate. The combs have no damping; the mono input passes a high-pass
// and a low-pass FIR instead. Dry and wet gains glide toward their targets.

#include <array>

#include "dsp/allpass.h"
#include "dsp/comb.h"
#include "dsp/linear_phase_fir.h"

namespace kelvane {

class TReverb {
 public:
  static constexpr int kNumCombs = 8;
  static constexpr int kNumAllpasses = 4;

  // Sets every ring length from the tuning, the all-pass feedback to 0.5,
  // the width factors and comb feedback from the initial width and length,
  // and mutes every ring. Allocates.
  explicit TReverb(float Samplerate);

  // Processes both buffers in place; nothing for sampleframes <= 0.
  void Process(float* BfL, float* BfR, int sampleframes);

  // Mutes every comb and all-pass; the smoothed gains stay.
  void Reset();

  // Linear target gains.
  float DryLevel() const { return fDry; }
  void SetDryLevel(float x) { fDry = x; }
  float WetLevel() const { return fWet; }
  void SetWetLevel(float x);
  // Percent (0...100).
  float Width() const { return fWidth; }
  void SetWidth(float x);
  float Length() const { return fLength; }
  void SetLength(float x);
  // Tone filters of the input (Hz).
  void SetLPCutoff(float x);
  void SetHPCutoff(float x);

  // Derived state, for inspection.
  float Feed() const { return fFeed; }
  float Wet1() const { return fWet1; }
  float Wet2() const { return fWet2; }
  float DryW() const { return fDryW; }
  float WetW() const { return fWetW; }
  const TComb& CombL(int i) const { return fCombL[i]; }
  const TComb& CombR(int i) const { return fCombR[i]; }
  const TAllpass& AllpasL(int i) const { return fAllpasL[i]; }
  const TAllpass& AllpasR(int i) const { return fAllpasR[i]; }

  // Ring length in samples of a length given in seconds.
  static int TunedLength(double seconds, float samplerate);

 private:
  void UpdateWidth();
  void UpdateFeedback();

  float fSampleRate;
  float fGain = 1.0f;
  float fDry = 0.0f;
  float fWet = 0.0f;
  float fDryW = 0.0f;
  float fWetW = 0.0f;
  float fWet1 = 0.0f;
  float fWet2 = 0.0f;
  float fWidth = 0.0f;
  float fFeed = 0.0f;
  float fLength = 0.0f;
  float fFadeK = 0.0001f;
  float fFadeK1 = 0.9999f;
  std::array<TAllpass, kNumAllpasses> fAllpasL, fAllpasR;
  std::array<TComb, kNumCombs> fCombL, fCombR;
  TKELLinearPhaseFIR fLPFilter;
  TKELLinearPhaseFIR fHPFilter;
};

}  // namespace kelvane
