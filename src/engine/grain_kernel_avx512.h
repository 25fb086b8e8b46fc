#pragma once
// The AVX-512 kernel of the grain renderer (internal to grain_renderer.cpp).
//
// One 512-bit register holds four grains, both channels each:
//   [g0 left, g0 right, g1 left, g1 right, g2 left, g2 right, g3 left, g3 right]
// The per-grain state (oscillator, constants) is kept twice, once beside each
// channel, so every operation of TGrain::Synthesize becomes one vector
// operation on the same doubles; the read positions are kept once per grain.
// Each grain's four frames come from one 32-byte load, two grains to a
// register; four two-source permutes gather the (left, right) pairs into the
// vectors of x0 ... x3. The frame loop is compiled once per distortion curve
// and software-pipelined (see Loop).
//
// Where all four grains read only narrow windows of their samples (see
// TSampleFrames) and stay inside them, the loop leaves out the end clamps and
// forms the interpolation's coefficients in fewer, exact steps.
//
// Run writes, per frame, the row of the eight samples times the envelope
// gain, as Singles, into the chunk buffer; Accumulate transposes eight rows at
// a time and adds the grains into the block buffers grain after grain (sample
// x channel gain, exact in double, added in one fused step), rounding each sum
// to a Single, as the plain loop does.
//
// Only compiled into functions with the AVX-512 target attribute; the caller
// checks the processor at run time.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/grain.h"
#include "engine/grain_lanes.h"

namespace kelvane::grain_kernel {

#define KELVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq,avx2")))
#define KELVANE_AVX512_INLINE inline __attribute__((always_inline)) KELVANE_AVX512

struct TAvx512Kernel {
  static constexpr int W = 4;            // grains per group
  static constexpr int kRowSingles = 8;  // one frame's samples: 4 grains x 2 channels

  // Conversions written as their zero-masking forms with every lane selected:
  // the same instructions, without GCC 12's false "may be used uninitialized"
  // warning about the plain forms' undefined pass-through operand.
  static constexpr __mmask8 kAll = 0xFF;
  static KELVANE_AVX512_INLINE __m512d ToDouble(__m256 x) { return _mm512_maskz_cvtps_pd(kAll, x); }
  static KELVANE_AVX512_INLINE __m256 ToSingle(__m512d x) { return _mm512_maskz_cvtpd_ps(kAll, x); }
  static KELVANE_AVX512_INLINE __m512d ToDouble(__m256i x) { return _mm512_maskz_cvtepi32_pd(kAll, x); }
  static KELVANE_AVX512_INLINE __m256i Truncate(__m512d x) { return _mm512_maskz_cvttpd_epi32(kAll, x); }

  static KELVANE_AVX512_INLINE __m256d LowHalf(__m512d x) { return _mm512_maskz_extractf64x4_pd(0xF, x, 0); }

  static KELVANE_AVX512_INLINE __m512d RoundToSingle(__m512d x) { return ToDouble(ToSingle(x)); }

  static KELVANE_AVX512_INLINE __m512d Hermite(__m512d x0, __m512d x1, __m512d x2, __m512d x3, __m512d f) {
    const __m512d c1 = _mm512_mul_pd(_mm512_set1_pd(0.5), _mm512_sub_pd(x2, x0));
    const __m512d c2 = _mm512_sub_pd(
        _mm512_add_pd(_mm512_sub_pd(x0, _mm512_mul_pd(_mm512_set1_pd(2.5), x1)), _mm512_mul_pd(_mm512_set1_pd(2.0), x2)),
        _mm512_mul_pd(_mm512_set1_pd(0.5), x3));
    const __m512d c3 = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(1.5), _mm512_sub_pd(x1, x2)),
                                     _mm512_mul_pd(_mm512_set1_pd(0.5), _mm512_sub_pd(x3, x0)));
    return _mm512_add_pd(
        _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(c3, f), c2), f), c1), f), x1);
  }

  // The same polynomial over a narrow window (see TSampleFrames): there the
  // coefficients are exact whatever the order they are formed in, so they are
  // formed in fewer operations, and doubled (C = 2 c, using
  // c1 + c2 + c3 = x2 - x1). Doubling commutes with every rounding, so
  // ((C3 f + C2) f + C1) f is exactly twice the reference's
  // ((c3 f + c2) f + c1) f, and halving it exactly inside the last addition
  // gives the reference's sum with x1.
  static KELVANE_AVX512_INLINE __m512d HermiteNarrow(__m512d x0, __m512d x1, __m512d x2, __m512d x3, __m512d f) {
    const __m512d d21 = _mm512_sub_pd(x2, x1);
    const __m512d C1 = _mm512_sub_pd(x2, x0);
    const __m512d C3 = _mm512_fmadd_pd(_mm512_set1_pd(-3.0), d21, _mm512_sub_pd(x3, x0));
    const __m512d C2 = _mm512_fmsub_pd(_mm512_set1_pd(2.0), d21, _mm512_add_pd(C1, C3));
    const __m512d twice =
        _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(C3, f), C2), f), C1), f);
    return _mm512_fmadd_pd(twice, _mm512_set1_pd(0.5), x1);
  }

  // Per-lane constants of the distortion curve shared by the distorted lanes.
  struct TCurve {
    __m512d K, M, D, HardK, HardK1;
    __mmask8 KBelowOne;
  };

  // The table lookup, or false when a position is out of the 32-bit range (or
  // not a number), which the caller then leaves to the plain lookup.
  static KELVANE_AVX512_INLINE bool Lookup(const TWaveTable& table, __m512d x, __m512d& result) {
    const __m512d p = _mm512_mul_pd(x, _mm512_set1_pd(kTablePerRadian));
    if (_mm512_cmp_pd_mask(_mm512_abs_pd(p), _mm512_set1_pd(2147483647.0), _CMP_LT_OQ) != 0xFF) return false;
    const __m256i k = Truncate(p);
    const __m512d f = _mm512_sub_pd(p, ToDouble(k));
    const __m256i mask = _mm256_set1_epi32(2047);
    const __m256i i0 = _mm256_and_si256(k, mask);
    const __m256i i1 = _mm256_and_si256(_mm256_add_epi32(k, _mm256_set1_epi32(1)), mask);
    const __m512d a = ToDouble(_mm256_i32gather_ps(table.data(), i0, 4));
    const __m512d b = ToDouble(_mm256_i32gather_ps(table.data(), i1, 4));
    result = RoundToSingle(_mm512_add_pd(a, _mm512_mul_pd(_mm512_sub_pd(b, a), f)));
    return true;
  }

  // Curve T on all lanes, rounded to Singles; false when a lane needs the
  // plain curve.
  template <TDistortType T>
  static KELVANE_AVX512_INLINE bool Curve(const TCurve& c, __m512d x, __m512d& y) {
    const __m512d one = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
    switch (T) {
      case TDistortType::dtHard:
        // The division is cheaper here than avoiding it: the kernel is bound by
        // its vector operations, and the divider works beside them.
        y = _mm512_div_pd(_mm512_mul_pd(c.HardK1, x), _mm512_add_pd(one, _mm512_mul_pd(c.HardK, _mm512_abs_pd(x))));
        break;
      case TDistortType::dtClip: {
        const __m512d z = _mm512_mul_pd(_mm512_mul_pd(x, _mm512_add_pd(c.K, half)), _mm512_set1_pd(0.9999));
        y = _mm512_sub_pd(z, _mm512_maskz_roundscale_pd(kAll, _mm512_add_pd(z, half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
        break;
      }
      case TDistortType::dtCrasher:
        y = _mm512_sub_pd(
            _mm512_mul_pd(_mm512_maskz_roundscale_pd(kAll, _mm512_mul_pd(_mm512_add_pd(x, half), c.M), _MM_FROUND_CUR_DIRECTION),
                          c.D),
            half);
        break;
      case TDistortType::dtQuantisize:
        y = _mm512_mul_pd(
            _mm512_maskz_roundscale_pd(kAll, _mm512_add_pd(_mm512_mul_pd(x, c.D), half), _MM_FROUND_CUR_DIRECTION), c.K);
        break;
      case TDistortType::dtHump: {
        const __m512d ax = _mm512_abs_pd(x);
        y = _mm512_div_pd(_mm512_mul_pd(x, _mm512_add_pd(ax, c.M)),
                          _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(c.K, ax)), one));
        break;
      }
      case TDistortType::dtAsymmetric: {
        const __m512d arg =
            _mm512_mul_pd(x, _mm512_add_pd(_mm512_mul_pd(c.K, _mm512_sub_pd(one, x)), _mm512_set1_pd(0.1)));
        __m512d t;
        if (!Lookup(SineTable, arg, t)) return false;
        y = _mm512_mul_pd(t, c.D);
        break;
      }
      case TDistortType::dtPower: {
        const __m512d z = _mm512_mul_pd(x, c.K);
        __m512d v = _mm512_mul_pd(_mm512_set1_pd(3.0), _mm512_sub_pd(z, _mm512_mul_pd(_mm512_mul_pd(z, z), z)));
        v = _mm512_mask_mul_pd(v, c.KBelowOne, v, c.D);
        y = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(_mm512_abs_pd(z), one, _CMP_LT_OQ), v);
        break;
      }
      case TDistortType::dtZigzag:
      case TDistortType::dtSine: {
        __m512d t;
        if (!Lookup(T == TDistortType::dtSine ? SineTable : TriangleTable, _mm512_mul_pd(x, c.K), t))
          return false;
        y = _mm512_mul_pd(t, c.D);
        break;
      }
      default:
        return false;
    }
    y = RoundToSingle(y);
    return true;
  }

  // Pair k (frame i + k, left and right) of the four grains, from the frames
  // of grains 0 and 1 (r01) and 2 and 3 (r23), as doubles.
  static KELVANE_AVX512_INLINE __m512d Pairs(__m512d r01, __m512i k, __m512d r23) {
    return ToDouble(_mm256_castpd_ps(LowHalf(_mm512_permutex2var_pd(r01, k, r23))));
  }

  // Both channels of grain l sit in lanes 2l and 2l + 1.
  static KELVANE_AVX512_INLINE __m512d Pairs(double a0, double a1, double a2, double a3) {
    return _mm512_set_pd(a3, a3, a2, a2, a1, a1, a0, a0);
  }

  // The state of four grains in the lanes.
  struct TLanes {
    __m512d Y1, Y2, B1, Amp;
    __m256d Index, Inc, Len, Last;  // one lane per grain
    const float* Base[W];
    TGrain* const* Grain;
    bool Distort[W];
    TCurve Curve;
    __mmask8 CurveLanes;
  };

  // The plain curve, lane by lane, for the distorted lanes.
  static KELVANE_AVX512_INLINE __m512d PlainCurve(const TLanes& q, __m512d s) {
    alignas(64) double v[8];
    _mm512_store_pd(v, s);
    for (int k = 0; k < 8; ++k) {
      if (!q.Distort[k / 2]) continue;
      const TGrain& gr = *q.Grain[k / 2];
      v[k] = Distort(gr.fDistortType, static_cast<float>(v[k]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
    }
    return _mm512_load_pd(v);
  }

  // What a read position gives: the fraction f and the frames i ... i + 3 of
  // grains 0 and 1 (R01) and 2 and 3 (R23), as (left, right) pairs.
  struct TFetch {
    __m512d F, R01, R23;
  };

  // kNarrow: every position lies inside the sample, so none is held.
  template <bool kNarrow>
  static KELVANE_AVX512_INLINE TFetch Fetch(const TLanes& q, __m256d index) {
    __m256d idx = index;
    if constexpr (!kNarrow) {
      idx = _mm256_mask_mov_pd(idx, _mm256_cmp_pd_mask(idx, q.Len, _CMP_GE_OQ), q.Last);
      idx = _mm256_maskz_mov_pd(_mm256_cmp_pd_mask(idx, _mm256_setzero_pd(), _CMP_GE_OQ), idx);
    }
    // Whole frames as 64-bit integers; the four grains' frames are read back
    // through memory, cheaper than taking them out of the register one by one.
    const __m256i whole = _mm256_maskz_cvttpd_epi64(0xF, idx);
    alignas(32) int64_t frame[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(frame), whole);
    asm("" : "+m"(frame));  // keeps the compiler from extracting the lanes in registers instead
    TFetch r;
    // The fraction, position minus whole frames (exact), beside both channels.
    const __m256d fraction = _mm256_sub_pd(idx, _mm256_maskz_cvtepi64_pd(0xF, whole));
    r.F = _mm512_maskz_permutexvar_pd(kAll, _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), _mm512_castpd256_pd512(fraction));
    const float* const* base = q.Base;
    r.R01 = _mm512_maskz_insertf64x4(
        kAll, _mm512_castpd256_pd512(_mm256_loadu_pd(reinterpret_cast<const double*>(base[0] + 2 * frame[0]))),
        _mm256_loadu_pd(reinterpret_cast<const double*>(base[1] + 2 * frame[1])), 1);
    r.R23 = _mm512_maskz_insertf64x4(
        kAll, _mm512_castpd256_pd512(_mm256_loadu_pd(reinterpret_cast<const double*>(base[2] + 2 * frame[2]))),
        _mm256_loadu_pd(reinterpret_cast<const double*>(base[3] + 2 * frame[3])), 1);
    return r;
  }

  // What the frame loop does with the samples: nothing, one curve in the
  // lanes, or the plain curve lane by lane.
  static constexpr int kClean = kModeClean, kPlain = kModePlain;

  // Positions the frame loop reads beyond the n frames it renders.
  static constexpr int32_t kReadAhead = 5;

  // Frame t's interpolated samples, rounded to Singles.
  template <bool kNarrow>
  static KELVANE_AVX512_INLINE __m512d Interpolate(const TFetch& d, const __m512i* pair) {
    const __m512d x0 = Pairs(d.R01, pair[0], d.R23), x1 = Pairs(d.R01, pair[1], d.R23);
    const __m512d x2 = Pairs(d.R01, pair[2], d.R23), x3 = Pairs(d.R01, pair[3], d.R23);
    return RoundToSingle(kNarrow ? HermiteNarrow(x0, x1, x2, x3, d.F) : Hermite(x0, x1, x2, x3, d.F));
  }

  // The curve on the distorted lanes (or none).
  template <int kMode>
  static KELVANE_AVX512_INLINE __m512d Shape(const TLanes& q, __m512d s) {
    if constexpr (kMode == kPlain) {
      return PlainCurve(q, s);
    } else if constexpr (kMode != kClean) {
      __m512d ds;
      if (!Curve<static_cast<TDistortType>(kMode)>(q.Curve, s, ds)) return PlainCurve(q, s);
      return q.CurveLanes == 0xFF ? ds : _mm512_mask_mov_pd(s, q.CurveLanes, ds);
    }
    return s;
  }

  // The frame loop, compiled once per curve so that the curve is chosen once
  // per call rather than once per frame. It is software-pipelined: while frame
  // t receives its envelope gain and is stored, frame t + 1 passes the curve,
  // frame t + 3 is interpolated and the sample frames of position t + 5 are
  // loaded, so that no step waits for the long chain of the one before.
  //
  // kSteady: the envelopes stand still (TLaneValues::Steady), so the gain is
  // worked out once and the oscillator is left as it is.
  template <int kMode, bool kNarrow, bool kSteady>
  static KELVANE_AVX512_INLINE void Loop(TLanes& q, int32_t n, float* rows) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512i pair[4] = {_mm512_setr_epi64(0, 4, 8, 12, 0, 4, 8, 12), _mm512_setr_epi64(1, 5, 9, 13, 1, 5, 9, 13),
                             _mm512_setr_epi64(2, 6, 10, 14, 2, 6, 10, 14),
                             _mm512_setr_epi64(3, 7, 11, 15, 3, 7, 11, 15)};
    __m512d y1 = q.Y1, y2 = q.Y2;
    const __m512d b1 = q.B1, amp = q.Amp;
    const __m256d inc = q.Inc;
    // Positions p0, p1 = p0 + inc, ... as the grain adds them up; the last
    // eight are kept, so that p(n) is at hand after the loop.
    alignas(32) double recent[8][4];
    __m256d pos = q.Index;
    uint32_t count = 0;
    auto load = [&]() __attribute__((always_inline, target("avx512f,avx512vl,avx512dq,avx2"))) {
      _mm256_store_pd(recent[count++ & 7], pos);
      const TFetch r = Fetch<kNarrow>(q, pos);
      pos = _mm256_add_pd(pos, inc);
      return r;
    };
    TFetch loaded = load();
    TFetch loading = load();
    const __m512d h0 = Interpolate<kNarrow>(loaded, pair);
    loaded = loading;
    loading = load();
    __m512d h1 = Interpolate<kNarrow>(loaded, pair);
    loaded = loading;
    loading = load();
    __m512d h2 = Interpolate<kNarrow>(loaded, pair);
    loaded = loading;
    loading = load();
    __m512d shaped = Shape<kMode>(q, h0);
    const __m512d steadyGain = _mm512_mul_pd(_mm512_add_pd(y1, one), amp);
    for (int32_t t = 0; t < n; ++t) {
      __m512d gain = steadyGain;
      if constexpr (!kSteady) {
        gain = _mm512_mul_pd(_mm512_add_pd(y1, one), amp);
        const __m512d y = _mm512_sub_pd(_mm512_mul_pd(b1, y1), y2);
        y2 = y1;
        y1 = y;
      }
      _mm256_storeu_ps(rows + 8 * t, ToSingle(_mm512_mul_pd(shaped, gain)));
      shaped = Shape<kMode>(q, h1);
      h1 = h2;
      h2 = Interpolate<kNarrow>(loaded, pair);
      loaded = loading;
      loading = load();  // up to kReadAhead positions past the last frame
    }
    q.Y1 = y1;
    q.Y2 = y2;
    q.Index = _mm256_load_pd(recent[static_cast<uint32_t>(n) & 7]);
  }

  template <bool kNarrow, bool kSteady>
  static KELVANE_AVX512_INLINE void LoopFor(int mode, TLanes& q, int32_t n, float* rows) {
    switch (mode) {
      case kClean: Loop<kClean, kNarrow, kSteady>(q, n, rows); break;
#define KELVANE_CURVE_LOOP(T)                                                      \
  case static_cast<int>(TDistortType::T):                                          \
    Loop<static_cast<int>(TDistortType::T), kNarrow, kSteady>(q, n, rows); \
    break;
      KELVANE_CURVE_LOOP(dtHard)
      KELVANE_CURVE_LOOP(dtClip)
      KELVANE_CURVE_LOOP(dtCrasher)
      KELVANE_CURVE_LOOP(dtQuantisize)
      KELVANE_CURVE_LOOP(dtHump)
      KELVANE_CURVE_LOOP(dtAsymmetric)
      KELVANE_CURVE_LOOP(dtPower)
      KELVANE_CURVE_LOOP(dtZigzag)
      KELVANE_CURVE_LOOP(dtSine)
#undef KELVANE_CURVE_LOOP
      default: Loop<kPlain, kNarrow, kSteady>(q, n, rows); break;
    }
  }

  // Renders n frames of the active lanes (inactive lanes read silence and
  // theirs are ignored); rows[8 t ... 8 t + 7] receives frame t's samples
  // times the envelope gain, as Singles.
  __attribute__((noinline)) KELVANE_AVX512 static void Run(TGrain* const* g, const bool* active, int32_t n,
                                                           float* rows) {
    const TLaneValues<W> v(g, active, n + kReadAhead);
    TLanes q;
    q.Y1 = Pairs(v.Y1[0], v.Y1[1], v.Y1[2], v.Y1[3]);
    q.Y2 = Pairs(v.Y2[0], v.Y2[1], v.Y2[2], v.Y2[3]);
    q.B1 = Pairs(v.B1[0], v.B1[1], v.B1[2], v.B1[3]);
    q.Amp = Pairs(v.Amp[0], v.Amp[1], v.Amp[2], v.Amp[3]);
    q.Index = _mm256_load_pd(v.Index);
    q.Inc = _mm256_load_pd(v.Inc);
    q.Len = _mm256_load_pd(v.Len);
    q.Last = _mm256_sub_pd(q.Len, _mm256_set1_pd(1.0));
    q.Grain = g;
    q.CurveLanes = 0;
    for (int l = 0; l < W; ++l) {
      q.Base[l] = v.Base[l];
      q.Distort[l] = v.Distort[l];
      if (v.Distort[l]) q.CurveLanes = static_cast<__mmask8>(q.CurveLanes | (3u << (2 * l)));
    }
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    q.Curve = TCurve{zero, zero, zero, zero, zero, 0};
    if (v.Mode != kClean) {
      TCurve& curve = q.Curve;
      curve.K = Pairs(v.K[0], v.K[1], v.K[2], v.K[3]);
      curve.M = Pairs(v.M[0], v.M[1], v.M[2], v.M[3]);
      curve.D = Pairs(v.D[0], v.D[1], v.D[2], v.D[3]);
      curve.HardK = _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), curve.K), _mm512_sub_pd(one, curve.K));
      curve.HardK1 = _mm512_add_pd(one, curve.HardK);
      curve.KBelowOne = _mm512_cmp_pd_mask(curve.K, one, _CMP_LT_OQ);
    }

    if (v.Narrow && v.Steady)
      LoopFor<true, true>(v.Mode, q, n, rows);
    else if (v.Narrow)
      LoopFor<true, false>(v.Mode, q, n, rows);
    else if (v.Steady)
      LoopFor<false, true>(v.Mode, q, n, rows);
    else
      LoopFor<false, false>(v.Mode, q, n, rows);

    alignas(64) double s1[8], s2[8], si[4];
    _mm512_store_pd(s1, q.Y1);
    _mm512_store_pd(s2, q.Y2);
    _mm256_store_pd(si, q.Index);
    for (int l = 0; l < W; ++l) {
      if (!active[l]) continue;
      g[l]->fY1 = s1[2 * l];
      g[l]->fY2 = s2[2 * l];
      g[l]->fIndex = si[l];
    }
  }

  // Frames of [t, t + 8) inside [from, to), as a bit mask.
  static KELVANE_AVX512_INLINE __mmask8 FrameMask(int32_t t, int32_t from, int32_t to) {
    const int32_t a = from - t < 0 ? 0 : from - t > 8 ? 8 : from - t;
    const int32_t b = to - t < 0 ? 0 : to - t > 8 ? 8 : to - t;
    if (b <= a) return 0;
    return static_cast<__mmask8>((0xFFu >> (8 - b)) & (0xFFu << a));
  }

  // Adds the rows of frames [lo, hi) into the block buffers, grain after grain
  // (lane l only over its frames [from[l], to[l])). rows holds the chunk's
  // frames from chunkStart on, with room for 8 rows past its end.
  __attribute__((noinline)) KELVANE_AVX512 static void Accumulate(float* OutL, float* OutR, int32_t chunkStart,
                                                                  int32_t lo, int32_t hi, const float* rows,
                                                                  const int32_t* from, const int32_t* to,
                                                                  TGrain* const* g) {
    // The channel gains: the product of two Singles is exact in double, so
    // adding it in one fused step rounds exactly as multiplying first.
    __m512d gainL[W], gainR[W];
    for (int l = 0; l < W; ++l) {
      gainL[l] = _mm512_set1_pd(g[l]->fLeft);
      gainR[l] = _mm512_set1_pd(g[l]->fRight);
    }
    // Index vectors of the 8 x 8 transpose, in two steps of two-source
    // selections from registers holding two rows each: first columns 0 ... 3
    // (or 4 ... 7) of four rows, four elements a column; then both channels of
    // one grain over the eight rows.
    alignas(64) int32_t firstIdx[2][16], secondIdx[2][16];
    for (int half = 0; half < 2; ++half)
      for (int c = 0; c < 4; ++c)
        for (int t = 0; t < 4; ++t) firstIdx[half][4 * c + t] = (t < 2 ? 0 : 16) + (t % 2) * 8 + 4 * half + c;
    for (int pair = 0; pair < 2; ++pair)
      for (int k = 0; k < 2; ++k)
        for (int t = 0; t < 8; ++t) secondIdx[pair][8 * k + t] = (t < 4 ? 0 : 16) + 4 * (2 * pair + k) + t % 4;
    const __m512i first0 = _mm512_load_si512(firstIdx[0]), first1 = _mm512_load_si512(firstIdx[1]);
    const __m512i second0 = _mm512_load_si512(secondIdx[0]), second1 = _mm512_load_si512(secondIdx[1]);
    // Lanes with frames in this chunk, and the frames all of them cover:
    // there no lane needs its own mask.
    bool present[W];
    int32_t allFrom = lo, allTo = hi;
    for (int l = 0; l < W; ++l) {
      present[l] = from[l] < to[l];
      if (!present[l]) continue;
      allFrom = std::max(allFrom, from[l]);
      allTo = std::min(allTo, to[l]);
    }
    for (int32_t t = lo; t < hi; t += 8) {
      const __mmask8 frames = FrameMask(t, lo, hi);
      const float* r = rows + 8 * (t - chunkStart);
      const __m512 z0 = _mm512_loadu_ps(r), z1 = _mm512_loadu_ps(r + 16);
      const __m512 z2 = _mm512_loadu_ps(r + 32), z3 = _mm512_loadu_ps(r + 48);
      // Columns 0 ... 3 and 4 ... 7 of frames t ... t + 3, and of t + 4 ... t + 7.
      const __m512 a03 = _mm512_permutex2var_ps(z0, first0, z1), a47 = _mm512_permutex2var_ps(z0, first1, z1);
      const __m512 b03 = _mm512_permutex2var_ps(z2, first0, z3), b47 = _mm512_permutex2var_ps(z2, first1, z3);
      // Grain l's left (low half) and right (high half) over the eight frames.
      const __m512 lanes[W] = {_mm512_permutex2var_ps(a03, second0, b03), _mm512_permutex2var_ps(a03, second1, b03),
                               _mm512_permutex2var_ps(a47, second0, b47), _mm512_permutex2var_ps(a47, second1, b47)};
      __m512d col[2 * W];
      for (int l = 0; l < W; ++l) {
        col[2 * l] = ToDouble(_mm256_castpd_ps(LowHalf(_mm512_castps_pd(lanes[l]))));
        col[2 * l + 1] = ToDouble(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(lanes[l]), 1)));
      }
      // The sums stay Singles between the grains, as in the block buffers.
      __m256 accL = _mm256_maskz_loadu_ps(frames, OutL + t);
      __m256 accR = _mm256_maskz_loadu_ps(frames, OutR + t);
      if (t >= allFrom && t + 8 <= allTo) {
#pragma GCC unroll 4
        for (int l = 0; l < W; ++l) {
          if (!present[l]) continue;
          accL = ToSingle(_mm512_fmadd_pd(col[2 * l], gainL[l], ToDouble(accL)));
          accR = ToSingle(_mm512_fmadd_pd(col[2 * l + 1], gainR[l], ToDouble(accR)));
        }
      } else {
#pragma GCC unroll 4
        for (int l = 0; l < W; ++l) {
          const __mmask8 m = static_cast<__mmask8>(FrameMask(t, from[l], to[l]) & frames);
          if (m == 0) continue;
          accL = _mm256_mask_mov_ps(accL, m, ToSingle(_mm512_fmadd_pd(col[2 * l], gainL[l], ToDouble(accL))));
          accR = _mm256_mask_mov_ps(accR, m, ToSingle(_mm512_fmadd_pd(col[2 * l + 1], gainR[l], ToDouble(accR))));
        }
      }
      _mm256_mask_storeu_ps(OutL + t, frames, accL);
      _mm256_mask_storeu_ps(OutR + t, frames, accR);
    }
  }
};

// Decided once when the library is loaded.
inline bool CpuHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace kelvane::grain_kernel
