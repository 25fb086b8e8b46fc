#pragma once
// Stereo enhancer: the last block of the output chain.
//
// Per channel the signal is split at 700 Hz into a second-order all-pass,
// low-pass and high-pass. The low and high bands are added back onto the
// all-pass path (the high band weighted by a slow level follower, so quiet
// passages get more treble), the slow average is removed, and finally the
// stereo image is widened or narrowed. All sample arithmetic is in Singles.

namespace kelvane {

class TEnhancer {
 public:
  explicit TEnhancer(float samplerate);

  // Amounts in percent (0...100).
  void SetLow(float x);   // g_lp := x * 0.05
  void SetHigh(float x);  // g_hp := x * 0.05
  void SetWide(float x);  // g_wide := x * 0.02
  float Low() const { return g_lp; }
  float High() const { return g_hp; }
  float Wide() const { return g_wide; }

  // Processes both buffers in place; nothing for sampleframes <= 0.
  void Process(float* BfL, float* BfR, int sampleframes);

  // Design values and coefficients, exposed for inspection.
  double Omega() const { return omega; }
  double Alpha() const { return alpha; }
  float LevelFollower(int channel) const { return fState[channel & 1].cv_rc; }

 private:
  // One second-order section's history.
  struct TBiquadState {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  struct TChannelState {
    TBiquadState ap, lp, hp;
    float cv_rc = 0;   // level follower
    float out_rc = 0;  // slow-average follower
  };

  float ProcessChannel(TChannelState& st, float s);

  double omega, sn, cs, alpha;
  float rc0_k0, rc0_k1;
  float fc, fs, pi2, q;
  float b0_ap, b1_ap, b2_ap, b0_lp, b1_lp, b2_lp, b0_hp, b1_hp, b2_hp;
  float a0_ap, a1_ap, a2_ap, a0_lp, a1_lp, a2_lp, a0_hp, a1_hp, a2_hp;
  float g_in, g_lp, g_hp, cv_k, g_out, g_wide;
  TChannelState fState[2];
};

}  // namespace kelvane
