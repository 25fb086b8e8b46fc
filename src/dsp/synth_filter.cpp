/*
 * Implements a stereo filter with three families chosen by TFilterType: biquad (one stage, or two
 * cascaded for the 24 dB types), a feedback comb with a cubic-interpolated fractional delay, and a
 * chain of all-pass stages with feedback. Setup turns cutoff, resonance and type into
 * coefficients, delay and feedback. Process splits each block into runs no longer than the refresh
 * period, calls the owner's callback at the start of each period so it can call Setup, and hands
 * each run to the routine for the current type. The biquad states, comb ring and write index, and
 * all-pass states are kept side by side and persist between calls.
 */
#include "dsp/synth_filter.h"

#include <cmath>
#include <numbers>

namespace kelvane {

namespace {

constexpr double kPi = std::numbers::pi;

// Relies on the enum order: every type up to and including ftBandPass24 counts as a biquad, and
// Setup and Process send any later type that is not a comb to the all-pass branch.
bool IsBiquad(TFilterType t) { return t <= TFilterType::ftBandPass24; }
bool IsComb(TFilterType t) { return t == TFilterType::ftCombPlus || t == TFilterType::ftCombMinus; }

}  // namespace

TSynthFilter::TSynthFilter(float Samplerate)
    : fSamplerate(Samplerate),
      fSRR(1.0 / static_cast<double>(Samplerate)),
      fNyquist(static_cast<float>(static_cast<double>(Samplerate) / 2.0)) {
  // Rates far below any audio rate still get a usable ring and control period.
  const double ring = std::nearbyint(static_cast<double>(Samplerate) / 16.0);
  // A NaN ratio fails both comparisons and also falls back to 4. At 44100 Hz the ring is 2756.25
  // rounded, so 2756 samples.
  fMax = ring >= 4.0 && ring < 16777216.0 ? static_cast<uint32_t>(ring) : 4u;
  const double refresh = std::nearbyint(static_cast<double>(Samplerate) * 0.005);
  // At 44100 Hz the 5 ms period is 220.5, which rounds to even, giving 220. The fallback of 1
  // keeps the refresh count positive so Process always advances.
  fRefrSize = refresh >= 1.0 && refresh < 16777216.0 ? static_cast<int32_t>(refresh) : 1;
  // The rings are sized once here; ProcessComb wraps indices by fMax and Setup clamps the delay to
  // fMax, so their size must not change afterwards.
  fCombBufL.assign(fMax, 0.0);
  fCombBufR.assign(fMax, 0.0);
}

// Until Setup is first called the biquad coefficients are all zero, so a biquad run outputs
// silence.
void TSynthFilter::Setup(float cutoff, float res, TFilterType aType) {
  fType = aType;
  fSlope = (aType == TFilterType::ftLowPass24 || aType == TFilterType::ftHighPass24 ||
            aType == TFilterType::ftBandPass24)
               ? 1
               : 0;

  double c = cutoff;
  // Caps the cutoff just below Nyquist; at 44100 Hz the cap is 21829.5 Hz.
  const double top = 0.99 * static_cast<double>(fNyquist);
  if (c > top) c = top;
  float fc = static_cast<float>(c);
  if (!(fc >= 10.0f)) fc = 10.0f;  // also below 10 when the rate is tiny, and NaN
  fCutoff = fc;
  const double cut = fc;
  const double sr = fSamplerate;

  // l is 1 at res 0 and falls toward 0 as resonance rises. It is the damping term of the biquads,
  // and 1 - l drives the comb and all-pass feedback.
  const double l = 1.0 / std::exp(static_cast<double>(res) * 0.057564627325);

  if (IsBiquad(aType)) {
    const bool bandPass = aType == TFilterType::ftBandPass12 || aType == TFilterType::ftBandPass24;
    // Band-pass gain rises as damping falls, from 1.2 at l = 1 toward 2.6. g is squared into the
    // numerator, which the 24 dB types apply in both stages.
    double g = bandPass ? 2.6 - 1.4 * l : 1.0;
    if (fSlope == 1) g = g * 0.85;
    double w = 2.0 * kPi * cut / sr;
    const double sn = std::sin(w);
    if (w > 3.1) w = 3.1;
    double alpha;
    // Guards the division by sn in the other branch.
    if (sn == 0.0)
      alpha = sn / (2.0 * l);
    else
      alpha = sn * std::sinh(0.34657359027997264 * std::cos(w / 2.0) * l * w / sn);
    // k divides everything by a0 = 1 + alpha, so the stored numerator and denominator are already
    // normalised; fDenominator holds only a1 and a2, the leading 1 being implicit.
    const double k = 1.0 / (1.0 + alpha);
    const double cw = std::cos(w);
    const double g2 = g * g;
    if (aType == TFilterType::ftLowPass12 || aType == TFilterType::ftLowPass24) {
      fNominator[0] = g2 * (1.0 - cw) * 0.5 * k;
      fNominator[1] = 2.0 * fNominator[0];
      fNominator[2] = fNominator[0];
    } else if (aType == TFilterType::ftHighPass12 || aType == TFilterType::ftHighPass24) {
      fNominator[0] = g2 * (1.0 + cw) * 0.5 * k;
      fNominator[1] = -2.0 * fNominator[0];
      fNominator[2] = fNominator[0];
    } else {
      fNominator[0] = g2 * alpha * k;
      fNominator[1] = 0.0;
      fNominator[2] = -fNominator[0];
    }
    fDenominator[0] = -2.0 * cw * k;
    fDenominator[1] = (1.0 - alpha) * k;
  } else if (IsComb(aType)) {
    // The delay is one period of the cutoff in samples, e.g. 44100 / 441 Hz = 100 samples, clamped
    // between 2 and the ring length.
    double d = sr / cut;
    if (d < 2.0) d = 2.0;
    if (d > static_cast<double>(fMax)) d = fMax;
    fDelay = d;
    // Feedback is 0 at res 0 and approaches 1 as resonance rises; ftCombMinus negates it.
    fFeedback = 1.0 - l;
    if (aType == TFilterType::ftCombMinus) fFeedback = -fFeedback;
  } else {
    // fDelay is reused here as the normalised cutoff; e.g. cut = sr / 4 gives 0.5 and a
    // coefficient of (1 - 0.5) / (1 + 0.5) = 1/3.
    fDelay = 2.0 * cut / sr;
    fCoeff = (1.0 - fDelay) / (1.0 + fDelay);
    const int32_t stages = aType == TFilterType::ftAllPass2 ? 2 : aType == TFilterType::ftAllPass4 ? 4 : 8;
    // Stages added by switching to a longer chain start from zero, while stages kept from the
    // previous chain keep their state.
    for (int32_t s = fAllpasSize; s < stages; ++s) {
      fAllpasBufL[s] = 0.0;
      fAllpasBufR[s] = 0.0;
    }
    fAllpasSize = stages;
    // Runs from -0.5 at res 0 toward 1.3 as l approaches 0.
    fFeedback = (1.0 - l) * (1.0 - l) * 1.8 - 0.5;
  }
}

void TSynthFilter::Process(float* BfL, float* BfR, int32_t sampleframes) {
  int32_t i = 0;
  while (i < sampleframes) {
    // fRefrCnt starts at 0, so the first call fires the callback before any sample is processed.
    // Because the count carries across blocks, later callbacks can fall mid-block, with i as the
    // index within the block.
    if (fRefrCnt == 0) {
      if (fOnGetParam) fOnGetParam(fOnGetParamContext, i);
      fRefrCnt = fRefrSize;
    }
    int32_t n = sampleframes - i;
    // E.g. a refresh of 220 with 100 samples left in the period and a 256-frame block gives a run
    // of 100, a callback at index 100, then a run of 156.
    if (n > fRefrCnt) n = fRefrCnt;
    // The type is read after the callback, so a Setup made from the callback applies to this run.
    if (IsBiquad(fType))
      ProcessBiquad(BfL + i, BfR + i, n);
    else if (IsComb(fType))
      ProcessComb(BfL + i, BfR + i, n);
    else
      ProcessAllPass(BfL + i, BfR + i, n);
    fRefrCnt -= n;
    i += n;
  }
}

namespace {

// Transposed direct form II, one stage.
inline double Biquad(double x, const std::array<double, 3>& b, const std::array<double, 2>& a, double& s1,
                     double& s2) {
  // Each call keeps two state values per stage: s1 and s2 carry the b1, b2 and -a1, -a2 terms into
  // the next samples.
  const double y = b[0] * x + s1;
  s1 = b[1] * x - a[0] * y + s2;
  s2 = b[2] * x - a[1] * y;
  return y;
}

}  // namespace

void TSynthFilter::ProcessBiquad(float* BfL, float* BfR, int32_t n) {
  // Coefficients and states are copied into locals for the loop and written back after it. The 24
  // dB slope runs the same coefficients twice, using states 0 and 1 for the first stage and 2 and
  // 3 for the second.
  const std::array<double, 3> b = fNominator;
  const std::array<double, 2> a = fDenominator;
  std::array<double, 4> sl = fStateL, sr = fStateR;
  if (fSlope == 1) {
    for (int32_t j = 0; j < n; ++j) {
      double yl = Biquad(BfL[j], b, a, sl[0], sl[1]);
      yl = Biquad(yl, b, a, sl[2], sl[3]);
      BfL[j] = static_cast<float>(yl);
      double yr = Biquad(BfR[j], b, a, sr[0], sr[1]);
      yr = Biquad(yr, b, a, sr[2], sr[3]);
      BfR[j] = static_cast<float>(yr);
    }
  } else {
    for (int32_t j = 0; j < n; ++j) {
      BfL[j] = static_cast<float>(Biquad(BfL[j], b, a, sl[0], sl[1]));
      BfR[j] = static_cast<float>(Biquad(BfR[j], b, a, sr[0], sr[1]));
    }
  }
  fStateL = sl;
  fStateR = sr;
}

namespace {

// Catmull-Rom cubic between x0 and x1 using the neighbours xm1 and x2: f = 0 returns x0, and f = 1
// would give x1.
inline double CombRead(const double* ring, uint32_t im1, uint32_t i0, uint32_t i1, uint32_t i2, double f) {
  const double xm1 = ring[im1];
  const double x0 = ring[i0];
  const double x1 = ring[i1];
  const double x2 = ring[i2];
  const double c1 = 0.5 * (x1 - xm1);
  const double c2 = xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
  const double c3 = 1.5 * (x0 - x1) + 0.5 * (x2 - xm1);
  return ((c3 * f + c2) * f + c1) * f + x0;
}

}  // namespace

void TSynthFilter::ProcessComb(float* BfL, float* BfR, int32_t n) {
  double* ringL = fCombBufL.data();
  double* ringR = fCombBufR.data();
  for (int32_t j = 0; j < n; ++j) {
    // The read delay moves 0.1% of the way toward fDelay each sample, a time constant of about
    // 1000 samples, so a cutoff change glides instead of jumping.
    fDelayR = 0.001 * fDelay + 0.999 * fDelayR;
    // E.g. fCnt = 10, fDelayR = 100.25 and fMax = 2756 give p = 2665.75, so i0 = 2665 and f =
    // 0.75.
    double p = static_cast<double>(fCnt) - fDelayR;
    if (p < 0.0) p += fMax;
    const uint32_t whole = p > 0.0 ? static_cast<uint32_t>(p) : 0u;  // p is never below 0 here
    const double f = p - whole;
    const uint32_t size = fMax;
    const uint32_t i0 = whole < size ? whole : whole % size;
    // The neighbours wrap around the ring's ends.
    const uint32_t im1 = i0 == 0 ? size - 1 : i0 - 1;
    const uint32_t i1 = i0 + 1 == size ? 0 : i0 + 1;
    const uint32_t i2 = i1 + 1 == size ? 0 : i1 + 1;

    const float yl = static_cast<float>(CombRead(ringL, im1, i0, i1, i2, f));
    const float yr = static_cast<float>(CombRead(ringR, im1, i0, i1, i2, f));
    // Each output is read before this write and fed back after rounding to float.
    ringL[fCnt] = BfL[j] + static_cast<double>(yl) * fFeedback;
    ringR[fCnt] = BfR[j] + static_cast<double>(yr) * fFeedback;
    BfL[j] = yl;
    BfR[j] = yr;
    if (++fCnt >= fMax) fCnt = 0;
  }
}

void TSynthFilter::ProcessAllPass(float* BfL, float* BfR, int32_t n) {
  // For each sample and channel, the previous chain output times feedback is added to the input,
  // the sum passes through the chain, and the dry input plus the chain output is written back.
  const double a = fCoeff;
  const int32_t stages = fAllpasSize;
  for (int32_t j = 0; j < n; ++j) {
    for (int ch = 0; ch < 2; ++ch) {
      float* buf = ch == 0 ? BfL : BfR;
      double* s = ch == 0 ? fAllpasBufL.data() : fAllpasBufR.data();
      double& old = ch == 0 ? fAllpasOldL : fAllpasOldR;
      const double input = buf[j];
      double u = input + old * fFeedback + 1e-24;
      // The first stage and the later stages store their state with opposite sign conventions, so
      // the meaning of s[0] differs from s[1] onwards.
      double y = a * u + s[0];
      s[0] = a * y - u;
      for (int32_t st = 1; st < stages; ++st) {
        u = y;
        y = a * u - s[st];
        s[st] = u - a * y;
      }
      old = y;
      buf[j] = static_cast<float>(input + y);
    }
  }
}

}  // namespace kelvane
