/*
 * Splits each channel at 700 Hz with three biquads, boosts treble by a level-dependent amount,
 * removes the slow average and then mixes the pair for width. The constructor designs the sections
 * from the sample rate, and SetLow, SetHigh and SetWide rescale the gains. Process steps both
 * channels through ProcessChannel on local copies of their state.
 */
#include "dsp/enhancer.h"

#include <cmath>
#include <numbers>

#include "dsp/denormal.h"

namespace kelvane {

TEnhancer::TEnhancer(float samplerate) {
  rc0_k0 = 0.0003f;
  rc0_k1 = static_cast<float>(1.0 - static_cast<double>(rc0_k0));
  fc = 700.0f;
  fs = samplerate;
  pi2 = static_cast<float>(2.0 * std::numbers::pi);
  q = 0.23f;

  // Example: at 44100 Hz, omega = 2π * 700 / 44100 ≈ 0.0997 and alpha ≈ 0.0996 / 0.46 ≈ 0.216.
  omega = static_cast<double>(pi2) * static_cast<double>(fc) / static_cast<double>(fs);
  sn = std::sin(omega);
  cs = std::cos(omega);
  alpha = sn / (2.0 * static_cast<double>(q));

  // The three filters share one denominator.
  const double k = 1.0 / (1.0 + alpha);
  const float b0 = static_cast<float>(k);
  const float b1 = static_cast<float>(-2.0 * cs * k);
  const float b2 = static_cast<float>((1.0 - alpha) * k);
  // The b coefficients form the normalised denominator and the a coefficients the numerator.
  // Biquad subtracts b1 and b2 times the past outputs and never uses b0.
  b0_ap = b0_lp = b0_hp = b0;
  b1_ap = b1_lp = b1_hp = b1;
  b2_ap = b2_lp = b2_hp = b2;

  a0_ap = static_cast<float>((1.0 - alpha) * k);
  a1_ap = static_cast<float>(-2.0 * cs * k);
  a2_ap = 1.0f;
  a1_lp = static_cast<float>((1.0 - cs) * k);
  a0_lp = a2_lp = a1_lp * 0.5f;
  a1_hp = static_cast<float>(-(1.0 + cs) * k);
  a0_hp = a2_hp = -a1_hp * 0.5f;

  g_in = 1.0f;
  g_lp = 2.0f;
  g_hp = 2.0f;
  cv_k = 2.0f;
  g_out = 1.0f;
  g_wide = 0.0f;
}

void TEnhancer::SetLow(float x) { g_lp = static_cast<float>(static_cast<double>(x) * 0.05); }
void TEnhancer::SetHigh(float x) { g_hp = static_cast<float>(static_cast<double>(x) * 0.05); }
void TEnhancer::SetWide(float x) { g_wide = static_cast<float>(static_cast<double>(x) * 0.02); }

namespace {

// One biquad step in Singles, products summed left to right; the output is
// flushed before it enters the history.
inline float Biquad(float a0, float a1, float a2, float b1, float b2, float x, float& x1, float& x2,
                    float& y1, float& y2) {
  float y = a0 * x;
  y = y + a1 * x1;
  y = y + a2 * x2;
  y = y - b1 * y1;
  y = y - b2 * y2;
  y = FlushDenormal(y);
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

}  // namespace

inline float TEnhancer::ProcessChannel(TChannelState& st, float s) {
  const float x = FlushDenormal(s) * g_in;
  const float A = Biquad(a0_ap, a1_ap, a2_ap, b1_ap, b2_ap, x, st.ap.x1, st.ap.x2, st.ap.y1, st.ap.y2);
  const float L = Biquad(a0_lp, a1_lp, a2_lp, b1_lp, b2_lp, x, st.lp.x1, st.lp.x2, st.lp.y1, st.lp.y2);
  const float H = Biquad(a0_hp, a1_hp, a2_hp, b1_hp, b2_hp, x, st.hp.x1, st.hp.x2, st.hp.y1, st.hp.y2);
  // One-pole follower with a time constant of about 3333 samples. It settles toward 1 in silence
  // and toward 1 - 2|x| at a steady level (0.5 at |x| = 0.25), so louder input gets less high
  // band.
  st.cv_rc = rc0_k0 * (1.0f - std::fabs(x) * cv_k) + rc0_k1 * st.cv_rc;
  const float v = A + H * st.cv_rc * g_hp + L * g_lp;
  // Slow average of v, subtracted below, so no lasting offset reaches the output.
  st.out_rc = FlushDenormal(rc0_k0 * v + rc0_k1 * st.out_rc);
  return (v - st.out_rc) * g_out;
}

void TEnhancer::Process(float* BfL, float* BfR, int sampleframes) {
  if (sampleframes <= 0) return;
  TChannelState left = fState[0];
  TChannelState right = fState[1];
  const float wide = g_wide;
  for (int i = 0; i < sampleframes; ++i) {
    const float B = ProcessChannel(left, BfL[i]);
    const float R = ProcessChannel(right, BfR[i]);
    const float D = (B + R) / 2.0f;
    // wide 0 gives 0.75 B + 0.25 R, wide 1 (50 percent) leaves B as it is, and wide 2 gives 1.25 B
    // - 0.25 R.
    BfL[i] = (D + (B - D) * wide + B) / 2.0f;
    BfR[i] = (D + (R - D) * wide + R) / 2.0f;
  }
  fState[0] = left;
  fState[1] = right;
}

}  // namespace kelvane
