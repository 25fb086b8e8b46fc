// Bit-exact comparison of the effect chain (delay, reverb, enhancer, their
// FIR tone filters and the waveform tables) against a plain reference model.
//
// The reference below is written sample by sample from the definition of
// each block, sharing no code with the production classes. Precision rules:
// a Single is a float and is rounded when stored; a Double is a double;
// where no precision is stated, locals and products are computed in double
// and rounded to float only where a Single is stored. The FIR and the
// reverb's comb sum accumulate in float in their stated order. Denormals are
// flushed exactly where the blocks define it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/delay.h"
#include "dsp/enhancer.h"
#include "dsp/fast_delay.h"
#include "dsp/linear_phase_fir.h"
#include "dsp/osc_type.h"
#include "dsp/reverb.h"
#include "dsp/wave_tables.h"

namespace kelvane {
namespace {
namespace ref {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// A Single whose exponent bits are all zero becomes 0.
float Flush(float x) {
  // Testing only the exponent bits catches every subnormal. It also turns -0 into +0, which
  // matters because outputs are compared bit for bit.
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7F800000u) == 0 ? 0.0f : x;
}

// ---- Waveform tables -------------------------------------------------------

struct Tables {
  // 2048 points per turn; the production tables must match these bit for bit.
  float sine[2048];
  float tri[2048];
  Tables() {
    for (int i = 0; i < 2048; ++i) {
      sine[i] = static_cast<float>(std::sin(2.0 * kPi * i / 2048.0));
      double t;
      // Triangle: 0 at index 0, 1 at 512, 0 at 1024, -1 at 1536, then rising back toward 0; index
      // 2047 gives -1/512.
      if (i <= 512)
        t = i / 512.0;
      else if (i <= 1536)
        t = (1024.0 - i) / 512.0;
      else
        t = (i - 2048.0) / 512.0;
      tri[i] = static_cast<float>(t);
    }
  }
};

const Tables& TheTables() {
  // Built once, on first use.
  static const Tables t;
  return t;
}

float Lookup(const float* T, double x) {
  // Scales radians to table positions, 2048 per turn: π / 2 becomes 512.
  const double p = x * 325.94932345220167;
  const double kd = std::trunc(p);
  // Truncating toward zero and keeping the low 32 bits lets negative positions wrap through the
  // mask. For example, -π / 2 gives -512, which masks to 1536, the triangle's -1.
  const uint32_t k = static_cast<uint32_t>(static_cast<int64_t>(kd));  // low 32 bits, two's complement
  // The fraction keeps the sign of p, so it is negative for negative phases.
  const double f = p - kd;
  const double t0 = T[k & 2047u];
  const double t1 = T[(k + 1u) & 2047u];
  // Linear interpolation between neighbouring entries in double, rounded once to float.
  return static_cast<float>(t0 + (t1 - t0) * f);
}

float TableSin(double x) { return Lookup(TheTables().sine, x); }
float TableTri(double x) { return Lookup(TheTables().tri, x); }

// ---- Seven-tap linear-phase FIR --------------------------------------------

struct Fir {
  double sampleRate;
  double lambda = 0;
  // Seven taps with the centre at index 3.
  double taps[7] = {};
  float hl[7] = {};  // history, newest first
  float hr[7] = {};

  // A 2000 Hz low-pass until Setup is called again.
  explicit Fir(double sr) : sampleRate(sr) { Setup(2000.0f, false); }

  void Setup(float cutoff, bool highPass) {
    // The cutoff as a fraction of Nyquist, times π: 11025 Hz at 44100 Hz gives π / 2.
    lambda = cutoff * kPi / (sampleRate / 2.0);
    for (int n = 0; n < 7; ++n) {
      const int a = n - 3;
      if (!highPass)
        taps[n] = a == 0 ? lambda / kPi : std::sin(a * lambda) / (a * kPi);
      else
        taps[n] = a == 0 ? (kPi - lambda) / kPi : (std::sin(a * kPi) - std::sin(a * lambda)) / (a * kPi);
    }
  }

  static float Run(float* h, const double* taps, float input) {
    // The history moves one step, so h[3] is the input from three calls ago. With only the centre
    // tap left, the filter is a three-sample delay.
    for (int n = 6; n > 0; --n) h[n] = h[n - 1];
    h[0] = input;
    float sum = 0.0f;
    // Each product is formed in double from a float history value and a double tap. The running
    // sum is rounded to float after every add, in index order.
    for (int n = 0; n < 7; ++n) sum = static_cast<float>(sum + h[n] * taps[n]);
    return sum;
  }

  float Mono(float input) { return Run(hl, taps, input); }
  // Left and right keep separate histories; Mono shares the left one.
  TStereo Stereo(TStereo in) { return TStereo{Run(hl, taps, in.Left), Run(hr, taps, in.Right)}; }
};

// ---- Delay -----------------------------------------------------------------

struct FastDelay {
  // Counts reads that needed a second wrap, so a test can prove that path was taken.
  static inline long doubleWraps = 0;  // reads wrapped a second time
  std::vector<float> buf;
  // The starting values match what TFastDelay reports for Delay and Pos.
  float delay = 2.5f;
  int pos = 4;  // the first sample lands in the first ring entry
  int maxSamples;
  int maxSamplesM4;

  explicit FastDelay(float sr) {
    // round(2 × rate) + 108 entries: 88308 at 44100 Hz. The first four mirror the last four, so
    // the usable ring is maxSamples - 4.
    maxSamples = static_cast<int>(std::nearbyint(2.0 * sr)) + 108;
    maxSamplesM4 = maxSamples - 4;
    buf.assign(maxSamples, 0.0f);
  }

  // The delay is stored as the distance ahead rather than behind. With 88308 entries and x = 100,
  // the stored value is 88208 and the read index pos + 88212 wraps to pos - 92. The centre sample
  // x0 then sits 95 behind pos, which is why an impulse returns five samples early.
  void SetDelay(float x) { delay = static_cast<float>(maxSamples - static_cast<double>(x)); }
  void Flush() { std::fill(buf.begin(), buf.end(), 0.0f); }

  float Process(float v) {
    // f is the fractional part of the delay and chooses the point between x0 and x1.
    const float a = delay + 4.0f;
    const float b = std::floor(a);
    const float f = a - b;
    int r = static_cast<int>(b) + pos;
    // A read index past the end is brought back by the usable ring length.
    if (r >= maxSamples) {
      r = r - maxSamplesM4;
      // With x below about 8 samples, one subtraction is not enough. For example, x = 0 and pos =
      // maxSamples - 1 give r = 2 × maxSamples + 3, which is still past the end after the first
      // wrap.
      if (r >= maxSamples) {  // short modulated delays
        r = r - maxSamplesM4;
        ++doubleWraps;
      }
    } else if (r < 4) {
      r = r + maxSamplesM4;
    }
    const float xm1 = buf[r - 4], x0 = buf[r - 3], x1 = buf[r - 2], x2 = buf[r - 1];
    // The new sample is written after the four reads, so it never takes part in its own output.
    buf[pos] = v;
    pos = pos + 1;
    // Cubic Catmull-Rom interpolation in nested form; at f = 0.5 it weights the four samples
    // -1/16, 9/16, 9/16, -1/16.
    const float c1 = 0.5f * (x1 - xm1);
    const float w = x0 - x1;
    const float s = c1 + w;
    const float a3 = s + w + 0.5f * (x2 - x0);
    const float y = ((a3 * f - (s + a3)) * f + c1) * f + x0;
    // At the end, the last four entries are copied to the front and writing resumes at 4, which
    // keeps the four-sample read window contiguous.
    if (pos >= maxSamples) {
      for (int i = 0; i < 4; ++i) buf[i] = buf[maxSamples - 4 + i];
      pos = 4;
    }
    return y;
  }
};

// Stereo delay model: two lines, a shared LFO offset, feedback from the previous outputs, and the
// two tone filters on the wet pair.
struct Delay {
  FastDelay dl, dr;
  // Outputs of the two lines from the previous sample, used as feedback.
  TStereo old;
  float sampleRate;
  // round(2 × rate) + 100, eight less than the ring.
  int maxSamples;
  double tempo = 120;
  bool tempoSync = false;
  double smpLeft, smpRight;
  float timeRight = 0, timeLeft = 0;
  bool feedMode = false;
  float feedLevel = 0, wetLevel = 0;
  float modDepth = 0, modRate = 2;
  double modStep, modPos = 0;
  bool modTri = false;
  Fir lp, hp;

  explicit Delay(float sr)
      : dl(sr), dr(sr), sampleRate(sr), lp(sr), hp(sr) {
    maxSamples = static_cast<int>(std::nearbyint(2.0 * sr)) + 100;
    // Half a second per side until a time is set; Process sets the lines' delays from these values
    // on every sample.
    smpLeft = smpRight = sr * 0.5;
    // Step per sample for the default 2 Hz rate.
    modStep = modRate * kTwoPi / sampleRate;  // from the initial rate
  }

  void Reset() {
    dl.Flush();
    dr.Flush();
    // The stored feedback is cleared too, so nothing from before Reset re-enters the lines.
    old = TStereo{};
  }

  void UpdateTimes() {
    double l, r;
    if (tempoSync) {
      // Beats: one beat is rate × 60 / tempo samples.
      l = sampleRate * static_cast<double>(timeLeft) * 60.0 / tempo;
      r = sampleRate * static_cast<double>(timeRight) * 60.0 / tempo;
    } else {
      // Milliseconds.
      l = sampleRate * static_cast<double>(timeLeft) * 0.001;
      r = sampleRate * static_cast<double>(timeRight) * 0.001;
    }
    // Clamped to 100 samples from either end: 100 ... 88200 at 44100 Hz.
    l = std::min(std::max(l, 100.0), maxSamples - 100.0);
    r = std::min(std::max(r, 100.0), maxSamples - 100.0);
    // Every recompute empties the lines, even when the clamped lengths come out unchanged.
    Reset();
    smpLeft = l;
    smpRight = r;
    dl.SetDelay(static_cast<float>(smpLeft));
    dr.SetDelay(static_cast<float>(smpRight));
  }

  void SetTimeLeft(float x) {
    // Only a value that differs triggers the recompute, so repeating the current time keeps the
    // echoes.
    if (x != timeLeft) {
      timeLeft = x;
      UpdateTimes();
    }
  }
  void SetTimeRight(float x) {
    if (x != timeRight) {
      timeRight = x;
      UpdateTimes();
    }
  }
  void SetTempo(double x) {
    // A tempo that is not positive is ignored; a new tempo empties the lines
    // only while the times follow it.
    if (!(x > 0) || x == tempo) return;
    tempo = x;
    if (tempoSync) UpdateTimes();
  }
  void SetTempoSync(bool x) {
    if (x != tempoSync) {
      tempoSync = x;
      UpdateTimes();
    }
  }
  void SetModRate(float x) {
    if (x != modRate) {
      modRate = x;
      // Recomputed only on change. The phase itself is kept, so the LFO continues from where it
      // was.
      modStep = modRate * kTwoPi / sampleRate;
    }
  }

  void Process(float* L, float* R, int n) {
    for (int i = 0; i < n; ++i) {
      const float inL = L[i], inR = R[i];
      double m = 0;
      if (modDepth > 0) {
        // modPos is never reduced in place; it keeps growing, and only this local copy is folded
        // into one turn.
        double phi = modPos;
        // Whole turns removed as phi - trunc(phi / 2 pi) * 2 pi, in double.
        if (std::fabs(phi) > kTwoPi) phi = phi - std::trunc(phi / kTwoPi) * kTwoPi;
        // A negative remainder is lifted into [0, 2π).
        if (phi < 0) phi = phi + kTwoPi;
        const float lfo = modTri ? TableTri(phi) : TableSin(phi);
        // The phase advances only on samples where depth is above zero.
        modPos = modPos + modStep;
        m = lfo * static_cast<double>(modDepth);
      }
      // Both sides get the same offset m.
      double dL = smpLeft + m, dR = smpRight + m;
      // Clamped to 0 ... maxSamples, which stays eight below the ring size.
      dL = std::min(std::max(dL, 0.0), static_cast<double>(maxSamples));
      dR = std::min(std::max(dR, 0.0), static_cast<double>(maxSamples));
      dl.SetDelay(static_cast<float>(dL));
      dr.SetDelay(static_cast<float>(dR));
      if (!feedMode) {
        // Both line inputs use the previous sample's outputs, before either line runs.
        const float vL = static_cast<float>(inL + static_cast<double>(old.Left) * feedLevel);
        const float vR = static_cast<float>(inR + static_cast<double>(old.Right) * feedLevel);
        old.Left = Flush(dl.Process(vL));
        old.Right = Flush(dr.Process(vR));
      } else {
        // The right line is fed from the left output after its flush.
        old.Left = Flush(dl.Process(static_cast<float>(inL + static_cast<double>(old.Right) * feedLevel)));
        old.Right = Flush(dr.Process(static_cast<float>(inR + static_cast<double>(old.Left) * feedLevel)));
      }
      TStereo wet{static_cast<float>(static_cast<double>(old.Left) * wetLevel),
                  static_cast<float>(static_cast<double>(old.Right) * wetLevel)};
      // High-pass first, then low-pass, on the scaled wet pair.
      wet = lp.Stereo(hp.Stereo(wet));
      // Added to the dry input read at the start of the sample.
      L[i] = inL + wet.Left;
      R[i] = inR + wet.Right;
    }
  }
};

// ---- Reverb ----------------------------------------------------------------

struct Ring {
  // One ring buffer serves as either a comb or an all-pass, depending on which method is called.
  float feedback = 0;
  std::vector<float> buf;
  int index = 0;
  // A size below 1 is raised to 1, so index always has a slot.
  explicit Ring(int size) : buf(size < 1 ? 1 : size, 0.0f) {}
  float Comb(float input) {
    // The value written one ring length ago, flushed before it is used for output and feedback.
    const float y = Flush(buf[index]);
    // Feedback is applied in double and rounded once when stored.
    buf[index] = static_cast<float>(input + static_cast<double>(y) * feedback);
    if (++index == static_cast<int>(buf.size())) index = 0;
    return y;
  }
  float Allpass(float input) {
    const float b = Flush(buf[index]);
    buf[index] = static_cast<float>(input + static_cast<double>(b) * feedback);
    if (++index == static_cast<int>(buf.size())) index = 0;
    // The output is the delayed value minus the current input.
    return b - input;
  }
  void Mute() { std::fill(buf.begin(), buf.end(), 0.0f); }
};

// Reverb model: a mono sum through the tone filters, eight parallel combs and four series
// all-passes per side, a width mix, and smoothed dry and wet levels.
struct Reverb {
  float sampleRate;
  // wet1 and wet2 are the same-side and cross-side mix weights; dryW and wetW are the smoothed
  // levels actually applied.
  float gain = 1, dry = 0, wet = 0, dryW = 0, wetW = 0, wet1 = 0, wet2 = 0, width = 0, feed = 0, length = 0;
  // One-pole glide coefficients; they add up to 1.
  float fadeK = 0.0001f, fadeK1 = 0.9999f;
  std::vector<Ring> apL, apR, combL, combR;
  Fir lp, hp;

  // Seconds held in double; round half to even of seconds * rate.
  static int Tuned(int samplesAt44100, float sr) {
    // 1116 samples at 44100 Hz become 1116 / 44100 × 48000 = 1214.69, rounded to 1215 at 48 kHz.
    const double seconds = samplesAt44100 / 44100.0;
    return static_cast<int>(std::nearbyint(seconds * sr));
  }

  explicit Reverb(float sr) : sampleRate(sr), lp(sr), hp(sr) {
    static const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int aps[4] = {556, 441, 341, 225};
    for (int i = 0; i < 4; ++i) {
      apL.emplace_back(Tuned(aps[i], sr));
      // The right channel's rings are 23 samples longer at 44100 Hz and are scaled like the rest.
      apR.emplace_back(Tuned(aps[i] + 23, sr));
      // All-pass feedback is fixed at 0.5; comb feedback comes from the length in UpdateFeed.
      apL.back().feedback = 0.5f;
      apR.back().feedback = 0.5f;
    }
    for (int i = 0; i < 8; ++i) {
      combL.emplace_back(Tuned(combs[i], sr));
      combR.emplace_back(Tuned(combs[i] + 23, sr));
    }
    UpdateWidth();
    UpdateFeed();
  }

  void UpdateWidth() {
    // width is a percentage. 100 gives wet1 = 1 and wet2 = 0, no cross-mix; 0 gives 0.5 and 0.5,
    // the same signal on both sides.
    const double w = width * 0.01;
    wet1 = static_cast<float>(w / 2 + 0.5);
    wet2 = static_cast<float>((1 - w) / 2);
  }
  void UpdateFeed() {
    const double l = length * 0.01;
    // length is a percentage: 0 gives 0.6, 50 gives 0.6 + 0.38 × 0.5^0.33 ≈ 0.902, and 100 gives
    // 0.98.
    double f = 0.6 + 0.38 * (l == 0 ? 0.0 : std::pow(l, 0.33));
    // Clamped so comb feedback never exceeds 0.98.
    f = std::min(std::max(f, 0.0), 0.98);
    feed = static_cast<float>(f);
    // All sixteen combs share one feedback value.
    for (auto& c : combL) c.feedback = feed;
    for (auto& c : combR) c.feedback = feed;
  }
  void SetWetLevel(float x) {
    if (x != wet) {
      wet = x;
      UpdateWidth();
    }
  }
  void SetWidth(float x) {
    if (x != width) {
      width = x;
      UpdateWidth();
    }
  }
  void SetLength(float x) {
    if (x != length) {
      length = x;
      UpdateFeed();
    }
  }
  void Reset() {
    for (auto* v : {&apL, &apR, &combL, &combR})
      for (auto& r : *v) r.Mute();
  }

  void Process(float* L, float* R, int n) {
    for (int i = 0; i < n; ++i) {
      const float inL = L[i], inR = R[i];
      // Both inputs are summed in double, scaled by gain and rounded once to a mono sample.
      float x = static_cast<float>(gain * (static_cast<double>(inL) + inR));
      // High-pass first, then low-pass, on the mono signal.
      x = lp.Mono(hp.Mono(x));
      float sL = combL[0].Comb(x);
      // The eight comb outputs are added in float, in index order.
      for (int c = 1; c < 8; ++c) sL = sL + combL[c].Comb(x);
      float sR = combR[0].Comb(x);
      for (int c = 1; c < 8; ++c) sR = sR + combR[c].Comb(x);
      // Four all-pass stages run in series on each side.
      for (int a = 0; a < 4; ++a) sL = apL[a].Allpass(sL);
      for (int a = 0; a < 4; ++a) sR = apR[a].Allpass(sR);
      // Each side takes its own channel at wet1 and the other at wet2, then scales the sum by
      // 0.03.
      const double wetL = (static_cast<double>(sL) * wet1 + static_cast<double>(sR) * wet2) * 0.03;
      const double wetR = (static_cast<double>(sR) * wet1 + static_cast<double>(sL) * wet2) * 0.03;
      // The applied levels move toward dry and wet by 0.01 % of the gap per sample, a time
      // constant of about 10000 samples. Both start at zero, so the output fades in.
      dryW = static_cast<float>(static_cast<double>(dry) * fadeK + static_cast<double>(dryW) * fadeK1);
      wetW = static_cast<float>(static_cast<double>(wet) * fadeK + static_cast<double>(wetW) * fadeK1);
      // Final mix in double, rounded once to float.
      L[i] = static_cast<float>(wetL * wetW + static_cast<double>(inL) * dryW);
      R[i] = static_cast<float>(wetR * wetW + static_cast<double>(inR) * dryW);
    }
  }
};

// ---- Enhancer --------------------------------------------------------------

struct Enhancer {
  // One-pole coefficients for the control value and the output mean, with rc0_k1 = 1 - rc0_k0.
  float rc0_k0 = 0.0003f, rc0_k1;
  // g_lp and g_hp start at 2, the gain SetLow or SetHigh gives for 40; g_wide starts at 0.
  float g_in = 1, g_lp = 2, g_hp = 2, cv_k = 2, g_out = 1, g_wide = 0;
  float b1, b2;                       // shared denominator
  float a0_ap, a1_ap, a2_ap = 1;      // all-pass numerator
  float a0_lp, a1_lp, a2_lp;          // low-pass numerator
  float a0_hp, a1_hp, a2_hp;          // high-pass numerator
  float st[2][3][4] = {};             // channel, filter, {x1, x2, y1, y2}
  float cv[2] = {}, out[2] = {};

  explicit Enhancer(float fs) {
    rc0_k1 = static_cast<float>(1.0 - rc0_k0);
    const float fc = 700.0f;
    // 2π is rounded to float before the angle is formed.
    const float pi2 = static_cast<float>(2.0 * kPi);
    const float q = 0.23f;
    const double omega = static_cast<double>(pi2) * fc / fs;
    const double sn = std::sin(omega), cs = std::cos(omega);
    const double alpha = sn / (2.0 * q);
    // Normalising by 1 + alpha makes the all-pass's last numerator term exactly 1.
    const double k = 1.0 / (1.0 + alpha);
    b1 = static_cast<float>(-2.0 * cs * k);
    b2 = static_cast<float>((1.0 - alpha) * k);
    // The all-pass numerator mirrors the denominator: a0 = b2 and a1 = b1.
    a0_ap = static_cast<float>((1.0 - alpha) * k);
    a1_ap = static_cast<float>(-2.0 * cs * k);
    // The low-pass numerator is (1 - cos)/2, 1 - cos, (1 - cos)/2 and the high-pass (1 + cos)/2,
    // -(1 + cos), (1 + cos)/2, each times k. The outer terms are halves of the already-rounded
    // middle term.
    a1_lp = static_cast<float>((1.0 - cs) * k);
    a0_lp = a2_lp = static_cast<float>(a1_lp * 0.5);
    a1_hp = static_cast<float>(-(1.0 + cs) * k);
    a0_hp = a2_hp = static_cast<float>(-a1_hp * 0.5);
  }

  // Settings 0 ... 100 become gains 0 ... 5 for low and high and 0 ... 2 for width.
  void SetLow(float x) { g_lp = static_cast<float>(x * 0.05); }
  void SetHigh(float x) { g_hp = static_cast<float>(x * 0.05); }
  void SetWide(float x) { g_wide = static_cast<float>(x * 0.02); }

  float Filter(float* s, float a0, float a1, float a2, float x) {
    float y = a0 * x;
    y = y + a1 * s[0];
    y = y + a2 * s[1];
    y = y - b1 * s[2];
    y = y - b2 * s[3];
    y = Flush(y);
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
  }

  float Channel(int c, float s) {
    // The input is flushed before scaling, so a subnormal sample enters the filters as zero.
    const float x = Flush(s) * g_in;
    // All three filters see the same input x.
    const float A = Filter(st[c][0], a0_ap, a1_ap, a2_ap, x);
    const float Lo = Filter(st[c][1], a0_lp, a1_lp, a2_lp, x);
    const float H = Filter(st[c][2], a0_hp, a1_hp, a2_hp, x);
    // The control value glides toward 1 - 2|x|, so louder input lowers it and, with it, the gain
    // of the high band.
    float t = std::fabs(x) * cv_k;
    t = 1.0f - t;
    t = rc0_k0 * t;
    const float u = rc0_k1 * cv[c];
    cv[c] = t + u;
    float v = H * cv[c];
    v = v * g_hp;
    v = A + v;
    v = v + Lo * g_lp;
    // out[c] follows v slowly; subtracting it removes the slowly varying part of v.
    const float o1 = rc0_k0 * v;
    const float o2 = rc0_k1 * out[c];
    out[c] = Flush(o1 + o2);
    return (v - out[c]) * g_out;
  }

  void Process(float* L, float* R, int n) {
    for (int i = 0; i < n; ++i) {
      const float B = Channel(0, L[i]);
      const float Rr = Channel(1, R[i]);
      // D is the mid signal; g_wide scales each side's difference from it.
      const float D = (B + Rr) / 2.0f;
      float l = (B - D) * g_wide;
      l = D + l;
      l = l + B;
      float r = (Rr - D) * g_wide;
      r = D + r;
      r = r + Rr;
      // With g_wide = 0 and inputs 1 and 0: D = 0.5, left (0.5 + 1) / 2 = 0.75, right 0.25. With
      // g_wide = 2, left becomes 1.25 and right -0.25.
      L[i] = l / 2.0f;
      R[i] = r / 2.0f;
    }
  }
};

}  // namespace ref

// ---- Comparison harness ----------------------------------------------------

constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f};

// Test signal: noise at loud, quiet and denormal-producing levels, silence,
// impulses and sines, in segments of random length.
class Signal {
 public:
  // Segments of random kind, level and length follow one another. The same seed gives the same
  // sequence, and each side processes its own copy of it.
  explicit Signal(uint32_t seed) : gen_(seed) {}

  void Fill(float* L, float* R, int n) {
    for (int i = 0; i < n; ++i) {
      // A new segment starts as soon as the current one runs out, even in the middle of a block.
      if (left_ == 0) NewSegment();
      --left_;
      float l = 0, r = 0;
      switch (kind_) {
        case 0:  // noise
          l = amp_ * uni_(gen_);
          r = amp_ * uni_(gen_);
          break;
        case 1:  // silence
          break;
        case 2:  // impulse at the segment start
          // Only the first sample of the segment, on both sides.
          if (first_) l = r = amp_;
          break;
        case 3:  // sine
          // The phase carries across segments; the right side runs 1 % faster.
          l = static_cast<float>(amp_ * std::sin(phase_));
          r = static_cast<float>(amp_ * std::cos(phase_ * 1.01));
          phase_ += step_;
          break;
        case 4:  // denormal and tiny values straight in
          // 1e-39 is below the smallest normal float, so these samples are subnormal.
          l = static_cast<float>(uni_(gen_) * 1e-39);
          r = static_cast<float>(uni_(gen_) * 1e-36);
          break;
      }
      first_ = false;
      L[i] = l;
      R[i] = r;
    }
  }

 private:
  void NewSegment() {
    kind_ = static_cast<int>(gen_() % 5);
    // 1e-30 and 1e-37 let filter states decay into the subnormal range; 4.0 goes past full scale.
    static const float amps[] = {1.0f, 0.5f, 0.01f, 1e-6f, 1e-30f, 1e-37f, 4.0f};
    amp_ = amps[gen_() % 7];
    // 1 ... 6000 samples per segment.
    left_ = 1 + static_cast<int>(gen_() % 6000);
    step_ = 0.001 + (gen_() % 1000) * 0.002;
    first_ = true;
  }

  std::mt19937 gen_;
  std::uniform_real_distribution<float> uni_{-1.0f, 1.0f};
  int kind_ = 0, left_ = 0;
  float amp_ = 1;
  double phase_ = 0, step_ = 0.01;
  bool first_ = true;
};

int BlockSize(std::mt19937& g) {
  // A quarter of the blocks are 1 ... 8 samples, a quarter exactly 512, and the rest 1 ... 512.
  switch (g() % 4) {
    case 0: return 1 + static_cast<int>(g() % 8);
    case 1: return 512;
    default: return 1 + static_cast<int>(g() % 512);
  }
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, int n) {
  // Compares bit patterns, so -0 against +0, or two differing NaNs, count as different.
  return std::memcmp(a.data(), b.data(), sizeof(float) * n) == 0;
}

// First differing sample, for the failure message.
std::string Difference(const std::vector<float>& a, const std::vector<float>& b, int n) {
  for (int i = 0; i < n; ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) {
      // Room for the longest text this format can produce, about 76 characters.
      char text[96];
      std::snprintf(text, sizeof text, "sample %d: %.9g (%08x) vs %.9g (%08x)", i, a[i],
                    std::bit_cast<uint32_t>(a[i]), b[i], std::bit_cast<uint32_t>(b[i]));
      return text;
    }
  return "none";
}

struct Pair {
  std::vector<float> pl, pr, rl, rr;  // production and reference buffers
  void Resize(int n) {
    for (auto* v : {&pl, &pr, &rl, &rr}) v->resize(static_cast<size_t>(n));
  }
  void Load(Signal& s, int n) {
    Resize(n);
    // Both sides get the same input, and each then processes its copy in place.
    s.Fill(pl.data(), pr.data(), n);
    rl = pl;
    rr = pr;
  }
  ::testing::AssertionResult Same(int n) const {
    // The reference must stay finite, so a blow-up on both sides cannot pass as a match.
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(rl[i]) || !std::isfinite(rr[i]))
        return ::testing::AssertionFailure() << "reference output not finite at " << i;
    if (SameBits(pl, rl, n) && SameBits(pr, rr, n)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left " << Difference(pl, rl, n) << "; right "
                                         << Difference(pr, rr, n);
  }
};

// ---- Tables and FIR --------------------------------------------------------

TEST(EffectsReferenceTest, WaveTablesAndLookupsMatch) {
  // Table entries are compared as bit patterns.
  for (int i = 0; i < 2048; ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(SineTable[i]), std::bit_cast<uint32_t>(ref::TheTables().sine[i])) << i;
    ASSERT_EQ(std::bit_cast<uint32_t>(TriangleTable[i]), std::bit_cast<uint32_t>(ref::TheTables().tri[i])) << i;
  }
  // The stated factor is 2048 / (2 pi) in double precision.
  EXPECT_EQ(325.94932345220167, 2048.0 / (2.0 * std::numbers::pi));
  std::mt19937 g(7);
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0), near(-7.0, 7.0);
  // Alternating wide and near-zero phases cover many turns and both signs.
  for (int i = 0; i < 200000; ++i) {
    const double x = (i & 1) ? wide(g) : near(g);
    ASSERT_EQ(std::bit_cast<uint32_t>(TableSin(x)), std::bit_cast<uint32_t>(ref::TableSin(x))) << x;
    ASSERT_EQ(std::bit_cast<uint32_t>(TableTri(x)), std::bit_cast<uint32_t>(ref::TableTri(x))) << x;
  }
  // Exact points: π / 2 is entry 512, where the sine is 1; π is entry 1024, where the triangle is
  // 0.
  EXPECT_EQ(TableSin(std::numbers::pi / 2), 1.0f);
  EXPECT_EQ(TableTri(std::numbers::pi), 0.0f);
  EXPECT_EQ(TableTri(-std::numbers::pi / 2), -1.0f);
}

TEST(EffectsReferenceTest, FirMatches) {
  std::mt19937 g(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (float rate : kRates) {
    TKELLinearPhaseFIR mono(rate), stereo(rate);
    ref::Fir rmono(rate), rstereo(rate);
    for (int round = 0; round < 40; ++round) {
      const bool high = g() % 2;
      // High-pass cutoffs are whole numbers 20 ... 2999 Hz, low-pass 320 ... 19999 Hz.
      const float cutoff = high ? 20.0f + static_cast<float>(g() % 2980) : 320.0f + static_cast<float>(g() % 19680);
      const TKelFilterType type = high ? TKelFilterType::kftHighPass : TKelFilterType::kftLowPass;
      mono.Setup(cutoff, type);
      stereo.Setup(cutoff, type);
      rmono.Setup(cutoff, high);
      rstereo.Setup(cutoff, high);
      if (round % 7 == 3) {  // the other kinds leave the taps alone
        mono.Setup(5000.0f, TKelFilterType::kftPeak);
        stereo.Setup(5000.0f, TKelFilterType::kftHighShelf);
      }
      // Taps are compared as doubles for exact equality.
      for (int n = 0; n < 7; ++n) ASSERT_EQ(mono.Tap(n), rmono.taps[n]) << n;
      for (int i = 0; i < 500; ++i) {
        const float x = noise(g), y = noise(g);
        ASSERT_EQ(std::bit_cast<uint32_t>(mono.ProcessMono(x)), std::bit_cast<uint32_t>(rmono.Mono(x)));
        const TStereo p = stereo.ProcessSample(TStereo{x, y});
        const TStereo r = rstereo.Stereo(TStereo{x, y});
        // A TStereo is compared as one 64-bit pattern, so both channels are checked at once.
        ASSERT_EQ(std::bit_cast<uint64_t>(p), std::bit_cast<uint64_t>(r));
      }
    }
  }
}

// ---- Delay -----------------------------------------------------------------

struct DelayCase {
  const char* name;
  uint32_t seed;
  bool sync;
  bool cross;
  bool tri;
  float depth;   // < 0: random changes
  bool shortTimes;
};

// Prints only the name, so failing parameters appear as the case name.
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class DelayReference : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayReference, BitExact) {
  const DelayCase& c = GetParam();
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    // Each rate gets its own sequence of setting changes and block sizes; the input signal repeats
    // for every rate.
    std::mt19937 g(c.seed + static_cast<uint32_t>(rate));
    Signal sig(c.seed * 3 + 1);
    TDelay p(rate);
    ref::Delay r(rate);
    // Initial settings.
    auto setTimes = [&](float tl, float tr) {
      p.SetTimeLeft(tl);
      r.SetTimeLeft(tl);
      p.SetTimeRight(tr);
      r.SetTimeRight(tr);
    };
    auto randomTime = [&]() -> float {
      if (r.tempoSync) {
        static const float beats[] = {0.0625f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 0.01f};
        return beats[g() % 10];
      }
      // Short times run 2 ... 11.75 ms, 88 ... 518 samples at 44100 Hz, so with the lower clamp of
      // 100 and depth 100 the lines come near zero.
      if (c.shortTimes) return 2.0f + static_cast<float>(g() % 40) * 0.25f;
      switch (g() % 4) {
        // 2000 ms is the longest time the clamp allows.
        case 0: return 2000.0f;
        case 1: return 2.0f + static_cast<float>(g() % 1000) * 0.37f;
        default: return 2.0f + static_cast<float>(g() % 19980) * 0.1f;
      }
    };
    p.SetTempoSync(c.sync);
    r.SetTempoSync(c.sync);
    p.SetFeedMode(c.cross);
    // The model takes feed mode, wave type, depth and levels as plain fields; only times, tempo,
    // sync and mod rate go through its setters.
    r.feedMode = c.cross;
    p.SetModType(c.tri ? TOscType::otTri : TOscType::otSin);
    r.modTri = c.tri;
    const float depth0 = c.depth < 0 ? 50.0f : c.depth;
    p.SetModDepth(depth0);
    r.modDepth = depth0;
    p.SetWetLevel(0.5f);
    r.wetLevel = 0.5f;
    p.SetFeedLevel(0.5f);
    r.feedLevel = 0.5f;
    setTimes(randomTime(), randomTime());

    Pair buf;
    const int blocks = 300;
    for (int b = 0; b < blocks; ++b) {
      // The host tempo before every block, as the synth hands it over.
      if (g() % 8 == 0) {
        // 0 and -10 must be ignored on both sides.
        static const double tempos[] = {120.0, 90.0, 140.5, 60.0, 0.0, -10.0, 200.0, 133.33};
        const double t = tempos[g() % 8];
        p.SetTempo(t);
        r.SetTempo(t);
      }
      if (g() % 3 == 0) {
        switch (g() % 12) {
          case 0: setTimes(randomTime(), r.timeRight); break;
          case 1: setTimes(r.timeLeft, randomTime()); break;
          case 2: {
            // Full level, or 0 ... -59 dB in 1 dB steps.
            const float w = (g() % 4 == 0) ? 1.0f : static_cast<float>(std::pow(10.0, -static_cast<double>(g() % 60) / 20.0));
            p.SetWetLevel(w);
            r.wetLevel = w;
            break;
          }
          case 3: {
            // Full feedback a third of the time; otherwise zero one time in five; otherwise 0 ...
            // -59 dB.
            const float f = (g() % 3 == 0) ? 1.0f : (g() % 5 == 0 ? 0.0f : static_cast<float>(std::pow(10.0, -static_cast<double>(g() % 60) / 20.0)));
            p.SetFeedLevel(f);
            r.feedLevel = f;
            break;
          }
          case 4: {
            // Cutoffs ending in .5 or .25 feed non-integer values into the tap formulas.
            const float x = 320.0f + static_cast<float>(g() % 19680) + 0.5f;
            p.SetLPCutoff(x);
            r.lp.Setup(x, false);
            break;
          }
          case 5: {
            const float x = 20.0f + static_cast<float>(g() % 2980) + 0.25f;
            p.SetHPCutoff(x);
            r.hp.Setup(x, true);
            break;
          }
          case 6: {
            // 0.01 ... 19.99 Hz.
            const float x = 0.01f + static_cast<float>(g() % 2000) * 0.01f;
            p.SetModRate(x);
            r.SetModRate(x);
            break;
          }
          case 7:
            // Depth changes only in the cases marked by a negative depth.
            if (c.depth < 0) {
              static const float depths[] = {0.0f, 100.0f, 37.5f, 3.3f};
              const float d = depths[g() % 4];
              p.SetModDepth(d);
              r.modDepth = d;
            }
            break;
          case 8:
            if (g() % 4 == 0) {
              p.SetFeedMode(!p.FeedMode());
              r.feedMode = !r.feedMode;
            }
            break;
          case 9:
            if (g() % 4 == 0) {
              p.SetModType(r.modTri ? TOscType::otSin : TOscType::otTri);
              r.modTri = !r.modTri;
            }
            break;
          case 10:
            if (g() % 6 == 0) {
              p.SetTempoSync(!p.TempoSync());
              r.SetTempoSync(!r.tempoSync);
            }
            break;
          case 11:
            if (g() % 6 == 0) {
              p.Reset();
              r.Reset();
            }
            break;
        }
      }
      const int n = BlockSize(g);
      buf.Load(sig, n);
      p.Process(buf.pl.data(), buf.pr.data(), n);
      r.Process(buf.rl.data(), buf.rr.data(), n);
      ASSERT_TRUE(buf.Same(n)) << "block " << b << " of " << n;
      // The stored phase must match exactly after every block, not only the audio.
      ASSERT_EQ(p.ModPos(), r.modPos);
    }
  }
}

// Each case has its own seed; the last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Settings, DelayReference,
    ::testing::Values(DelayCase{"Plain", 1, false, false, false, 0.0f, false},
                      DelayCase{"SineDepthMax", 2, false, false, false, 100.0f, false},
                      DelayCase{"TriangleCross", 3, false, true, true, 100.0f, false},
                      DelayCase{"ShortTimesFullDepth", 4, false, true, false, 100.0f, true},
                      DelayCase{"ShortTimesTriangle", 5, false, false, true, 100.0f, true},
                      DelayCase{"SyncCross", 6, true, true, false, -1.0f, false},
                      DelayCase{"SyncTriangle", 7, true, false, true, 0.0f, false},
                      DelayCase{"EverythingChanges", 8, false, false, false, -1.0f, false}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

// A long run at the fastest rate lets the stored phase grow far past one
// turn, so the whole-turn reduction is exercised on large phases too.
TEST(EffectsReferenceTest, DelayLongModulatedRun) {
  TDelay p(44100.0f);
  ref::Delay r(44100.0f);
  // At 20 Hz the phase grows by about 0.00285 rad per sample. These blocks average about 257
  // samples, so some 640000 samples take it to roughly 1800 rad.
  p.SetModRate(20.0f);
  r.SetModRate(20.0f);
  p.SetModDepth(100.0f);
  r.modDepth = 100.0f;
  // 2 ms is 88.2 samples and is clamped to 100, so depth 100 sweeps the left line between 0 and
  // 200.
  p.SetTimeLeft(2.0f);
  r.SetTimeLeft(2.0f);
  p.SetTimeRight(1999.0f);
  r.SetTimeRight(1999.0f);
  p.SetFeedLevel(0.9f);
  r.feedLevel = 0.9f;
  p.SetWetLevel(1.0f);
  r.wetLevel = 1.0f;
  Signal sig(99);
  Pair buf;
  std::mt19937 g(5);
  for (int b = 0; b < 2500; ++b) {
    const int n = BlockSize(g);
    buf.Load(sig, n);
    p.Process(buf.pl.data(), buf.pr.data(), n);
    r.Process(buf.rl.data(), buf.rr.data(), n);
    ASSERT_TRUE(buf.Same(n)) << "block " << b;
  }
  EXPECT_GT(r.modPos, 100.0);
}

// Delays below 8 samples at full depth read past the ring once more; the
// LFO rate is chosen so that its lowest point meets the end of the ring.
TEST(EffectsReferenceTest, DelayShortestModulatedReads) {
  // The counter is static and shared, so only its growth during this test is checked.
  const long before = ref::FastDelay::doubleWraps;
  TDelay p(44100.0f);
  ref::Delay r(44100.0f);
  for (const float rate : {0.3746f, 1.1238f}) {
    p.SetModRate(rate);
    r.SetModRate(rate);
    p.SetModDepth(100.0f);
    r.modDepth = 100.0f;
    p.SetTimeLeft(2.0f);
    r.SetTimeLeft(2.0f);
    p.SetTimeRight(3.0f);
    r.SetTimeRight(3.0f);
    p.SetFeedLevel(0.7f);
    r.feedLevel = 0.7f;
    p.SetWetLevel(1.0f);
    r.wetLevel = 1.0f;
    Signal sig(123);
    Pair buf;
    std::mt19937 g(9);
    // Two turns of the 88308-entry ring plus a margin, so the write position passes each part of
    // the ring twice.
    for (int done = 0; done < 2 * 88308 + 1000;) {
      const int n = BlockSize(g);
      buf.Load(sig, n);
      p.Process(buf.pl.data(), buf.pr.data(), n);
      r.Process(buf.rl.data(), buf.rr.data(), n);
      ASSERT_TRUE(buf.Same(n)) << "at " << done;
      done += n;
    }
  }
  EXPECT_GT(ref::FastDelay::doubleWraps, before);
}

// ---- Reverb ----------------------------------------------------------------

TEST(EffectsReferenceTest, ReverbRingLengths) {
  for (float rate : kRates) {
    TReverb p(rate);
    ref::Reverb r(rate);
    for (int i = 0; i < 8; ++i) {
      // The production ring sizes must match the model's rounding at each rate.
      EXPECT_EQ(p.CombL(i).BufferSize(), static_cast<int>(r.combL[i].buf.size()));
      EXPECT_EQ(p.CombR(i).BufferSize(), static_cast<int>(r.combR[i].buf.size()));
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p.AllpasL(i).BufferSize(), static_cast<int>(r.apL[i].buf.size()));
      EXPECT_EQ(p.AllpasR(i).BufferSize(), static_cast<int>(r.apR[i].buf.size()));
    }
  }
  // 48 kHz sizes worked by hand: 1116 × 48000 / 44100 = 1214.69 becomes 1215, and 556 becomes
  // 605.2, then 605.
  const int at48[8] = {1215, 1293, 1390, 1476, 1548, 1623, 1695, 1760};
  const int ap48[4] = {605, 480, 371, 245};
  ref::Reverb r48(48000.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<int>(r48.combL[i].buf.size()), at48[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int>(r48.apL[i].buf.size()), ap48[i]);
}

TEST(EffectsReferenceTest, ReverbBitExact) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    for (uint32_t seed : {1u, 2u, 3u}) {
      std::mt19937 g(seed * 17 + static_cast<uint32_t>(rate));
      Signal sig(seed);
      TReverb p(rate);
      ref::Reverb r(rate);
      Pair buf;
      for (int b = 0; b < 250; ++b) {
        // The first block always draws a change, though the default branch may leave everything as
        // it is.
        if (b == 0 || g() % 3 == 0) {
          switch (g() % 8) {
            case 0: {
              const float x = (g() % 5 == 0) ? 0.0f : static_cast<float>(std::pow(10.0, -static_cast<double>(g() % 60) / 20.0));
              p.SetDryLevel(x);
              r.dry = x;
              break;
            }
            case 1: {
              const float x = (g() % 5 == 0) ? 0.0f : static_cast<float>(std::pow(10.0, -static_cast<double>(g() % 60) / 20.0));
              p.SetWetLevel(x);
              r.SetWetLevel(x);
              break;
            }
            case 2: {
              // The list includes 0, where the power term is skipped, and 100, which reaches the
              // 0.98 ceiling.
              static const float lengths[] = {0.0f, 100.0f, 50.0f, 12.3f, 99.9f};
              const float x = lengths[g() % 5];
              p.SetLength(x);
              r.SetLength(x);
              break;
            }
            case 3: {
              static const float widths[] = {0.0f, 100.0f, 50.0f, 33.3f};
              const float x = widths[g() % 4];
              p.SetWidth(x);
              r.SetWidth(x);
              break;
            }
            case 4: {
              const float x = 320.0f + static_cast<float>(g() % 19680) + 0.5f;
              p.SetLPCutoff(x);
              r.lp.Setup(x, false);
              break;
            }
            case 5: {
              const float x = 20.0f + static_cast<float>(g() % 2980) + 0.25f;
              p.SetHPCutoff(x);
              r.hp.Setup(x, true);
              break;
            }
            case 6:
              if (g() % 4 == 0) {
                p.Reset();
                r.Reset();
              }
              break;
            default:
              break;
          }
        }
        const int n = BlockSize(g);
        buf.Load(sig, n);
        p.Process(buf.pl.data(), buf.pr.data(), n);
        r.Process(buf.rl.data(), buf.rr.data(), n);
        ASSERT_TRUE(buf.Same(n)) << "seed " << seed << " block " << b << " of " << n;
        // The comb feedback derived from the length must match bit for bit.
        ASSERT_EQ(std::bit_cast<uint32_t>(p.Feed()), std::bit_cast<uint32_t>(r.feed));
      }
    }
  }
}

// ---- Enhancer --------------------------------------------------------------

TEST(EffectsReferenceTest, EnhancerBitExact) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    std::mt19937 g(static_cast<uint32_t>(rate));
    Signal sig(42);
    TEnhancer p(rate);
    ref::Enhancer r(rate);
    Pair buf;
    for (int b = 0; b < 400; ++b) {
      if (g() % 3 == 0) {
        // A quarter of the changes use 0, 50 or 100; the others use 0 ... 100 in steps of 0.01.
        const float x = (g() % 4 == 0) ? static_cast<float>(g() % 3) * 50.0f : static_cast<float>(g() % 10001) * 0.01f;
        switch (g() % 3) {
          case 0: p.SetLow(x); r.SetLow(x); break;
          case 1: p.SetHigh(x); r.SetHigh(x); break;
          default: p.SetWide(x); r.SetWide(x); break;
        }
        // The getters must return the scaled gains, not the raw settings.
        ASSERT_EQ(p.Low(), r.g_lp);
        ASSERT_EQ(p.High(), r.g_hp);
        ASSERT_EQ(p.Wide(), r.g_wide);
      }
      const int n = BlockSize(g);
      buf.Load(sig, n);
      p.Process(buf.pl.data(), buf.pr.data(), n);
      r.Process(buf.rl.data(), buf.rr.data(), n);
      ASSERT_TRUE(buf.Same(n)) << "block " << b << " of " << n;
    }
  }
}

// ---- The chain as the synth runs it ----------------------------------------

TEST(EffectsReferenceTest, ChainBitExact) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    std::mt19937 g(static_cast<uint32_t>(rate) + 5);
    Signal sig(77);
    TDelay pd(rate);
    TReverb pr(rate);
    TEnhancer pe(rate);
    ref::Delay rd(rate);
    ref::Reverb rr(rate);
    ref::Enhancer re(rate);
    // Typical preset values.
    pd.SetTimeLeft(500.0f);
    rd.SetTimeLeft(500.0f);
    pd.SetTimeRight(375.0f);
    rd.SetTimeRight(375.0f);
    // -6 dB, about 0.501.
    const float m6 = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    pd.SetWetLevel(m6);
    rd.wetLevel = m6;
    pd.SetFeedLevel(m6);
    rd.feedLevel = m6;
    pd.SetLPCutoff(10000.0f);
    rd.lp.Setup(10000.0f, false);
    pd.SetHPCutoff(100.0f);
    rd.hp.Setup(100.0f, true);
    pd.SetModDepth(30.0f);
    rd.modDepth = 30.0f;
    pr.SetDryLevel(1.0f);
    rr.dry = 1.0f;
    pr.SetWetLevel(m6);
    rr.SetWetLevel(m6);
    pr.SetLength(50.0f);
    rr.SetLength(50.0f);
    pr.SetWidth(100.0f);
    rr.SetWidth(100.0f);
    pr.SetLPCutoff(10000.0f);
    rr.lp.Setup(10000.0f, false);
    pr.SetHPCutoff(100.0f);
    rr.hp.Setup(100.0f, true);
    pe.SetLow(50.0f);
    re.SetLow(50.0f);
    pe.SetHigh(50.0f);
    re.SetHigh(50.0f);
    pe.SetWide(50.0f);
    re.SetWide(50.0f);
    Pair buf;
    for (int b = 0; b < 300; ++b) {
      // The same tempo every block. Only the first call changes the stored tempo, and sync is off
      // then, so the lines are not emptied.
      pd.SetTempo(128.0);
      rd.SetTempo(128.0);
      // From block 150 the delay counts beats at 128 BPM: 0.75 beat is 44100 × 0.75 × 60 / 128 ≈
      // 15504 samples at 44100 Hz, and one beat ≈ 20672. Cross feed starts without emptying the
      // lines.
      if (b == 150) {
        pd.SetTempoSync(true);
        rd.SetTempoSync(true);
        pd.SetTimeLeft(0.75f);
        rd.SetTimeLeft(0.75f);
        pd.SetTimeRight(1.0f);
        rd.SetTimeRight(1.0f);
        pd.SetFeedMode(true);
        rd.feedMode = true;
      }
      const int n = BlockSize(g);
      buf.Load(sig, n);
      // Delay, then reverb, then enhancer, each working in place on the same buffers.
      pd.Process(buf.pl.data(), buf.pr.data(), n);
      pr.Process(buf.pl.data(), buf.pr.data(), n);
      pe.Process(buf.pl.data(), buf.pr.data(), n);
      rd.Process(buf.rl.data(), buf.rr.data(), n);
      rr.Process(buf.rl.data(), buf.rr.data(), n);
      re.Process(buf.rl.data(), buf.rr.data(), n);
      ASSERT_TRUE(buf.Same(n)) << "block " << b << " of " << n;
    }
  }
}

}  // namespace
}  // namespace kelvane
