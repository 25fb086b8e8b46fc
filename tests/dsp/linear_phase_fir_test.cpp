/*
 * Tests a seven-tap linear-phase FIR whose taps sit around centre tap 3, with lambda = cutoff * pi
 * / (rate / 2). The tests cover the default 2 kHz low-pass design, tap symmetry, the high-pass tap
 * formula, and that non-pass filter types leave the taps alone. They also cover the impulse
 * response, the single-precision accumulation order, the mono path and the DC sum of the two
 * designs.
 */
#include "dsp/linear_phase_fir.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(LinearPhaseFir, DefaultIsTwoKilohertzLowPass) {
  TKELLinearPhaseFIR fir(44100.0);
  EXPECT_EQ(fir.NumTaps(), 7);
  // With no Setup call the cutoff is 2000 Hz, so lambda = 2000 * pi / 22050, about 0.285 rad.
  EXPECT_DOUBLE_EQ(fir.Lambda(), 2000.0 * kPi / 22050.0);
  // The centre tap is lambda / pi, which is sin(k * lambda) / (k * pi) in the limit k = 0. Tap 4
  // is offset k = 1.
  EXPECT_DOUBLE_EQ(fir.Tap(3), fir.Lambda() / kPi);
  EXPECT_DOUBLE_EQ(fir.Tap(4), std::sin(fir.Lambda()) / kPi);
}

TEST(LinearPhaseFir, TapsAreSymmetric) {
  struct Case {
    double rate;
    float cutoff;
    TKelFilterType type;
  };
  const Case cases[] = {
      {44100, 320, TKelFilterType::kftLowPass},    {44100, 20000, TKelFilterType::kftLowPass},
      {48000, 5000, TKelFilterType::kftLowPass},   {44100, 20, TKelFilterType::kftHighPass},
      {96000, 2500, TKelFilterType::kftHighPass},  {44100, 11025, TKelFilterType::kftHighPass},
  };
  for (const Case& c : cases) {
    TKELLinearPhaseFIR fir(c.rate);
    fir.Setup(c.cutoff, c.type);
    // For every type, tap n must mirror tap 6 - n to within 1e-15.
    for (int n = 0; n < 7; ++n)
      EXPECT_NEAR(fir.Tap(n), fir.Tap(6 - n), 1e-15) << c.rate << " " << c.cutoff << " tap " << n;
    if (c.type == TKelFilterType::kftLowPass) {
      // Low-pass taps must be bitwise equal across the centre, while high-pass taps only need the
      // 1e-15 tolerance above.
      for (int n = 0; n < 3; ++n) EXPECT_EQ(fir.Tap(n), fir.Tap(6 - n)) << "low-pass tap " << n;
    }
  }
}

TEST(LinearPhaseFir, HighPassTaps) {
  TKELLinearPhaseFIR fir(44100.0);
  fir.Setup(1000.0f, TKelFilterType::kftHighPass);
  const double lambda = 1000.0 * kPi / 22050.0;
  // The high-pass centre tap is 1 - lambda / pi. Off-centre taps at offset k are (sin(k * pi) -
  // sin(k * lambda)) / (k * pi), so tap 5 is k = 2 and tap 0 is k = -3.
  EXPECT_DOUBLE_EQ(fir.Tap(3), (kPi - lambda) / kPi);
  EXPECT_DOUBLE_EQ(fir.Tap(5), (std::sin(2 * kPi) - std::sin(2 * lambda)) / (2 * kPi));
  EXPECT_DOUBLE_EQ(fir.Tap(0), (std::sin(-3 * kPi) - std::sin(-3 * lambda)) / (-3 * kPi));
}

TEST(LinearPhaseFir, OtherTypesKeepTheTaps) {
  TKELLinearPhaseFIR fir(44100.0);
  fir.Setup(500.0f, TKelFilterType::kftHighPass);
  const double before[7] = {fir.Tap(0), fir.Tap(1), fir.Tap(2), fir.Tap(3),
                            fir.Tap(4), fir.Tap(5), fir.Tap(6)};
  // Peak, notch and shelf types must keep the taps of the last high-pass design, even with a new
  // cutoff.
  for (TKelFilterType t : {TKelFilterType::kftPeak, TKelFilterType::kftNotch,
                           TKelFilterType::kftLowShelf, TKelFilterType::kftHighShelf}) {
    fir.Setup(9000.0f, t);
    for (int n = 0; n < 7; ++n) EXPECT_EQ(fir.Tap(n), before[n]);
  }
}

TEST(LinearPhaseFir, ImpulseResponseIsTheTapsAndSumsInSingles) {
  TKELLinearPhaseFIR fir(44100.0);
  fir.Setup(3000.0f, TKelFilterType::kftLowPass);
  for (int n = 0; n < 7; ++n) {
    // An impulse of {1, -2} makes each output equal tap n, scaled per channel.
    const TStereo y = fir.ProcessSample(n == 0 ? TStereo{1.0f, -2.0f} : TStereo{});
    EXPECT_EQ(y.Left, static_cast<float>(fir.Tap(n))) << n;
    EXPECT_EQ(y.Right, static_cast<float>(-2.0 * fir.Tap(n))) << n;
  }
  // After seven samples the impulse has left the seven-sample history, so the output is zero
  // again.
  EXPECT_EQ(fir.ProcessSample({}).Left, 0.0f);
  // Accumulation is in single precision, tap by tap, newest sample first.
  TKELLinearPhaseFIR acc(44100.0);
  const float in[9] = {0.3f, -0.7f, 0.11f, 0.9f, -0.25f, 0.5f, 0.01f, -0.99f, 0.42f};
  float hist[7] = {};
  for (float x : in) {
    // The reference model shifts the history with the newest sample in hist[0]. It multiplies by
    // tap n in double and rounds the running sum to float after each tap. It uses the default 2
    // kHz taps.
    for (int n = 6; n > 0; --n) hist[n] = hist[n - 1];
    hist[0] = x;
    float sum = 0.0f;
    for (int n = 0; n < 7; ++n) sum = static_cast<float>(sum + static_cast<double>(hist[n]) * acc.Tap(n));
    EXPECT_EQ(acc.ProcessMono(x), sum);
  }
}

TEST(LinearPhaseFir, MonoUsesOnlyTheLeftHistory) {
  TKELLinearPhaseFIR a(48000.0), b(48000.0);
  for (int i = 0; i < 20; ++i) {
    const float x = std::sin(i * 0.3f);
    // The right input of 123 must not reach the left output, so ProcessMono equals the left
    // channel of ProcessSample.
    EXPECT_EQ(a.ProcessMono(x), b.ProcessSample({x, 123.0f}).Left);
  }
}

TEST(LinearPhaseFir, LowPassPassesDcHighPassBlocksMostOfIt) {
  TKELLinearPhaseFIR lp(44100.0), hp(44100.0);
  lp.Setup(5000.0f, TKelFilterType::kftLowPass);
  hp.Setup(5000.0f, TKelFilterType::kftHighPass);
  float l = 0, h = 0;
  // Twenty samples of constant input exceed the seven taps, so the output reaches its steady
  // state.
  for (int i = 0; i < 20; ++i) {
    l = lp.ProcessMono(1.0f);
    h = hp.ProcessMono(1.0f);
  }
  double tapSum = 0;
  for (int n = 0; n < 7; ++n) tapSum += lp.Tap(n);
  EXPECT_NEAR(l, tapSum, 1e-6);
  // Off-centre high-pass taps are the negated low-pass ones because sin(k * pi) is zero. The
  // centre taps add to 1, so the two DC gains sum to 1.
  EXPECT_NEAR(l + h, 1.0, 1e-6);  // the two designs are complementary
}

}  // namespace
}  // namespace kelvane
