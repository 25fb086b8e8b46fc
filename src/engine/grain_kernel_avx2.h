#pragma once
// The AVX2 kernel of the grain renderer (internal to grain_renderer.cpp).
//
// A 256-bit register holds one channel of four grains, one grain per lane;
// every operation of TGrain::Synthesize becomes one vector operation on the
// same doubles, for the left and the right channel. Each grain's four frames
// come from one 32-byte load; unpacks and shuffles gather x0 ... x3 of each
// channel. The frame loop is compiled once per distortion curve and is
// software-pipelined like the AVX-512 kernel's: frame t receives its gain
// while frame t + 1 passes the curve, frame t + 2 is interpolated and the
// sample frames of position t + 3 are loaded.
//
// Where all four grains read only narrow windows of their samples, the loop
// leaves out the end clamps and forms the coefficients in fewer, exact steps
// (the fused steps need FMA, which every processor with AVX2 this renderer
// selects also has).
//
// Run writes per frame the four exact products (sample x channel gain) of the
// left channel into one row block and those of the right channel into another;
// Accumulate adds them grain after grain into a block buffer.
//
// Only compiled into functions with the AVX2 and FMA target attributes; the
// caller checks the processor at run time.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/distortion.h"
#include "engine/grain.h"
#include "engine/grain_lanes.h"

namespace kelvane::grain_kernel {

#define KELVANE_AVX2 __attribute__((target("avx2,fma")))
#define KELVANE_AVX2_INLINE inline __attribute__((always_inline)) KELVANE_AVX2

struct TAvx2Kernel {
  static constexpr int W = 4;
  // Positions the frame loop reads beyond the n frames it renders.
  static constexpr int32_t kReadAhead = 3;

  static KELVANE_AVX2_INLINE __m256d RoundToSingle(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

  static KELVANE_AVX2_INLINE __m256d Hermite(__m256d x0, __m256d x1, __m256d x2, __m256d x3, __m256d f) {
    const __m256d c1 = _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_sub_pd(x2, x0));
    const __m256d c2 = _mm256_sub_pd(
        _mm256_add_pd(_mm256_sub_pd(x0, _mm256_mul_pd(_mm256_set1_pd(2.5), x1)), _mm256_mul_pd(_mm256_set1_pd(2.0), x2)),
        _mm256_mul_pd(_mm256_set1_pd(0.5), x3));
    const __m256d c3 = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1.5), _mm256_sub_pd(x1, x2)),
                                     _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_sub_pd(x3, x0)));
    return _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(c3, f), c2), f), c1), f), x1);
  }

  // Over a narrow window: doubled coefficients (C = 2 c, exact there), halved
  // again exactly inside the last addition (see the AVX-512 kernel).
  static KELVANE_AVX2_INLINE __m256d HermiteNarrow(__m256d x0, __m256d x1, __m256d x2, __m256d x3, __m256d f) {
    const __m256d d21 = _mm256_sub_pd(x2, x1);
    const __m256d C1 = _mm256_sub_pd(x2, x0);
    const __m256d C3 = _mm256_fmadd_pd(_mm256_set1_pd(-3.0), d21, _mm256_sub_pd(x3, x0));
    const __m256d C2 = _mm256_fmsub_pd(_mm256_set1_pd(2.0), d21, _mm256_add_pd(C1, C3));
    const __m256d twice =
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(C3, f), C2), f), C1), f);
    return _mm256_fmadd_pd(twice, _mm256_set1_pd(0.5), x1);
  }

  // Per-lane constants of a distortion curve shared by the lanes.
  struct TCurve {
    __m256d K, M, D, HardK, HardK1, KBelowOne;
  };

  static KELVANE_AVX2_INLINE __m256d Abs(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

  // The table lookup, or false when a position is out of the 32-bit range
  // (or not a number), which the caller then leaves to the plain lookup.
  static KELVANE_AVX2_INLINE bool Lookup(const TWaveTable& table, __m256d x, __m256d& result) {
    const __m256d p = _mm256_mul_pd(x, _mm256_set1_pd(kTablePerRadian));
    const __m256d inRange = _mm256_cmp_pd(Abs(p), _mm256_set1_pd(2147483647.0), _CMP_LT_OQ);
    if (_mm256_movemask_pd(inRange) != 0xF) return false;
    const __m128i k = _mm256_cvttpd_epi32(p);
    const __m256d f = _mm256_sub_pd(p, _mm256_cvtepi32_pd(k));
    const __m128i mask = _mm_set1_epi32(2047);
    const __m128i i0 = _mm_and_si128(k, mask);
    const __m128i i1 = _mm_and_si128(_mm_add_epi32(k, _mm_set1_epi32(1)), mask);
    const __m256d a = _mm256_cvtps_pd(_mm_i32gather_ps(table.data(), i0, 4));
    const __m256d b = _mm256_cvtps_pd(_mm_i32gather_ps(table.data(), i1, 4));
    result = RoundToSingle(_mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), f)));
    return true;
  }

  // Curve T on four lanes, rounded to Singles; false when a lane needs the
  // plain curve.
  template <TDistortType T>
  static KELVANE_AVX2_INLINE bool Curve(const TCurve& c, __m256d x, __m256d& y) {
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    switch (T) {
      case TDistortType::dtHard:
        y = _mm256_div_pd(_mm256_mul_pd(c.HardK1, x), _mm256_add_pd(one, _mm256_mul_pd(c.HardK, Abs(x))));
        break;
      case TDistortType::dtClip: {
        const __m256d z = _mm256_mul_pd(_mm256_mul_pd(x, _mm256_add_pd(c.K, half)), _mm256_set1_pd(0.9999));
        y = _mm256_sub_pd(z, _mm256_floor_pd(_mm256_add_pd(z, half)));
        break;
      }
      case TDistortType::dtCrasher:
        y = _mm256_sub_pd(
            _mm256_mul_pd(_mm256_round_pd(_mm256_mul_pd(_mm256_add_pd(x, half), c.M), _MM_FROUND_CUR_DIRECTION), c.D),
            half);
        break;
      case TDistortType::dtQuantisize:
        y = _mm256_mul_pd(_mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(x, c.D), half), _MM_FROUND_CUR_DIRECTION),
                          c.K);
        break;
      case TDistortType::dtHump: {
        const __m256d ax = Abs(x);
        y = _mm256_div_pd(_mm256_mul_pd(x, _mm256_add_pd(ax, c.M)),
                          _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(c.K, ax)), one));
        break;
      }
      case TDistortType::dtAsymmetric: {
        const __m256d arg = _mm256_mul_pd(
            x, _mm256_add_pd(_mm256_mul_pd(c.K, _mm256_sub_pd(one, x)), _mm256_set1_pd(0.1)));
        __m256d t;
        if (!Lookup(SineTable, arg, t)) return false;
        y = _mm256_mul_pd(t, c.D);
        break;
      }
      case TDistortType::dtPower: {
        const __m256d z = _mm256_mul_pd(x, c.K);
        __m256d v = _mm256_mul_pd(_mm256_set1_pd(3.0), _mm256_sub_pd(z, _mm256_mul_pd(_mm256_mul_pd(z, z), z)));
        v = _mm256_blendv_pd(v, _mm256_mul_pd(v, c.D), c.KBelowOne);
        y = _mm256_and_pd(v, _mm256_cmp_pd(Abs(z), one, _CMP_LT_OQ));
        break;
      }
      case TDistortType::dtZigzag:
      case TDistortType::dtSine: {
        __m256d t;
        if (!Lookup(T == TDistortType::dtSine ? SineTable : TriangleTable, _mm256_mul_pd(x, c.K), t)) return false;
        y = _mm256_mul_pd(t, c.D);
        break;
      }
      default:
        return false;
    }
    y = RoundToSingle(y);
    return true;
  }

  // The state of four grains in the lanes.
  struct TLanes {
    __m256d Y1, Y2, B1, Amp, Index, Inc, Len, Last, Left, Right;
    const float* Base[W];
    TGrain* const* Grain;
    bool Distort[W];
    TCurve Curve;
    __m256d CurveLanes;  // all bits set in the distorted lanes
    bool CurveEverywhere;
  };

  // Both channels of a frame.
  struct TStereoLanes {
    __m256d L, R;
  };

  // What a read position gives: the fraction f and the frames i ... i + 3 of
  // each grain (x0L x0R x1L x1R x2L x2R x3L x3R).
  struct TFetch {
    __m256d F;
    __m256 Frames[W];
  };

  template <bool kNarrow>
  static KELVANE_AVX2_INLINE TFetch Fetch(const TLanes& q, __m256d at) {
    __m256d idx = at;
    if constexpr (!kNarrow) {
      const __m256d zero = _mm256_setzero_pd();
      idx = _mm256_blendv_pd(idx, q.Last, _mm256_cmp_pd(idx, q.Len, _CMP_GE_OQ));
      idx = _mm256_blendv_pd(zero, idx, _mm256_cmp_pd(idx, zero, _CMP_GE_OQ));
    }
    const __m128i whole = _mm256_cvttpd_epi32(idx);
    TFetch r;
    r.F = _mm256_sub_pd(idx, _mm256_cvtepi32_pd(whole));
    const int64_t w01 = _mm_cvtsi128_si64(whole);
    const int64_t w23 = _mm_extract_epi64(whole, 1);
    r.Frames[0] = _mm256_loadu_ps(q.Base[0] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w01)));
    r.Frames[1] = _mm256_loadu_ps(q.Base[1] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w01 >> 32)));
    r.Frames[2] = _mm256_loadu_ps(q.Base[2] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w23)));
    r.Frames[3] = _mm256_loadu_ps(q.Base[3] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w23 >> 32)));
    return r;
  }

  // Both channels interpolated, rounded to Singles.
  template <bool kNarrow>
  static KELVANE_AVX2_INLINE TStereoLanes Interpolate(const TFetch& d) {
    const __m256 t0 = _mm256_unpacklo_ps(d.Frames[0], d.Frames[1]), t1 = _mm256_unpackhi_ps(d.Frames[0], d.Frames[1]);
    const __m256 t2 = _mm256_unpacklo_ps(d.Frames[2], d.Frames[3]), t3 = _mm256_unpackhi_ps(d.Frames[2], d.Frames[3]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);  // x0L | x2L
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);  // x0R | x2R
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);  // x1L | x3L
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);  // x1R | x3R
    const __m256d x0l = _mm256_cvtps_pd(_mm256_castps256_ps128(u0));
    const __m256d x2l = _mm256_cvtps_pd(_mm256_extractf128_ps(u0, 1));
    const __m256d x0r = _mm256_cvtps_pd(_mm256_castps256_ps128(u1));
    const __m256d x2r = _mm256_cvtps_pd(_mm256_extractf128_ps(u1, 1));
    const __m256d x1l = _mm256_cvtps_pd(_mm256_castps256_ps128(u2));
    const __m256d x3l = _mm256_cvtps_pd(_mm256_extractf128_ps(u2, 1));
    const __m256d x1r = _mm256_cvtps_pd(_mm256_castps256_ps128(u3));
    const __m256d x3r = _mm256_cvtps_pd(_mm256_extractf128_ps(u3, 1));
    if constexpr (kNarrow)
      return {RoundToSingle(HermiteNarrow(x0l, x1l, x2l, x3l, d.F)),
              RoundToSingle(HermiteNarrow(x0r, x1r, x2r, x3r, d.F))};
    else
      return {RoundToSingle(Hermite(x0l, x1l, x2l, x3l, d.F)), RoundToSingle(Hermite(x0r, x1r, x2r, x3r, d.F))};
  }

  // The plain curve, lane by lane, for the distorted lanes.
  static KELVANE_AVX2_INLINE TStereoLanes PlainCurve(const TLanes& q, TStereoLanes s) {
    alignas(32) double l[W], r[W];
    _mm256_store_pd(l, s.L);
    _mm256_store_pd(r, s.R);
    for (int k = 0; k < W; ++k) {
      if (!q.Distort[k]) continue;
      const TGrain& gr = *q.Grain[k];
      l[k] = Distort(gr.fDistortType, static_cast<float>(l[k]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
      r[k] = Distort(gr.fDistortType, static_cast<float>(r[k]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
    }
    return {_mm256_load_pd(l), _mm256_load_pd(r)};
  }

  // What the frame loop does with the samples: nothing, one curve in the
  // lanes, or the plain curve lane by lane.
  static constexpr int kClean = kModeClean, kPlain = kModePlain;

  template <int kMode>
  static KELVANE_AVX2_INLINE TStereoLanes Shape(const TLanes& q, TStereoLanes s) {
    if constexpr (kMode == kPlain) {
      return PlainCurve(q, s);
    } else if constexpr (kMode != kClean) {
      constexpr TDistortType T = static_cast<TDistortType>(kMode);
      TStereoLanes d;
      if (!Curve<T>(q.Curve, s.L, d.L) || !Curve<T>(q.Curve, s.R, d.R)) return PlainCurve(q, s);
      if (q.CurveEverywhere) return d;
      return {_mm256_blendv_pd(s.L, d.L, q.CurveLanes), _mm256_blendv_pd(s.R, d.R, q.CurveLanes)};
    }
    return s;
  }

  // The frame loop, compiled once per curve and way of interpolating.
  // kSteady: the envelopes stand still (TLaneValues::Steady), so the gain is
  // worked out once and the oscillator is left as it is.
  template <int kMode, bool kNarrow, bool kSteady>
  static KELVANE_AVX2_INLINE void Loop(TLanes& q, int32_t n, double* outL, double* outR) {
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d y1 = q.Y1, y2 = q.Y2;
    // Positions p0, p1 = p0 + inc, ... as the grain adds them up; the last
    // four are kept, so that p(n) is at hand after the loop.
    alignas(32) double recent[4][W];
    __m256d pos = q.Index;
    uint32_t count = 0;
    auto load = [&]() __attribute__((always_inline, target("avx2,fma"))) {
      _mm256_store_pd(recent[count++ & 3], pos);
      const TFetch r = Fetch<kNarrow>(q, pos);
      pos = _mm256_add_pd(pos, q.Inc);
      return r;
    };
    TFetch loaded = load();
    const TStereoLanes h0 = Interpolate<kNarrow>(loaded);
    loaded = load();
    TStereoLanes h1 = Interpolate<kNarrow>(loaded);
    loaded = load();
    TStereoLanes shaped = Shape<kMode>(q, h0);
    const __m256d steadyGain = _mm256_mul_pd(_mm256_add_pd(y1, one), q.Amp);
    for (int32_t t = 0; t < n; ++t) {
      __m256d gain = steadyGain;
      if constexpr (!kSteady) {
        gain = _mm256_mul_pd(_mm256_add_pd(y1, one), q.Amp);
        const __m256d y = _mm256_sub_pd(_mm256_mul_pd(q.B1, y1), y2);
        y2 = y1;
        y1 = y;
      }
      _mm256_store_pd(outL + W * t, _mm256_mul_pd(RoundToSingle(_mm256_mul_pd(shaped.L, gain)), q.Left));
      _mm256_store_pd(outR + W * t, _mm256_mul_pd(RoundToSingle(_mm256_mul_pd(shaped.R, gain)), q.Right));
      shaped = Shape<kMode>(q, h1);
      h1 = Interpolate<kNarrow>(loaded);
      loaded = load();  // up to kReadAhead positions past the last frame
    }
    q.Y1 = y1;
    q.Y2 = y2;
    q.Index = _mm256_load_pd(recent[static_cast<uint32_t>(n) & 3]);
  }

  template <bool kNarrow, bool kSteady>
  static KELVANE_AVX2_INLINE void LoopFor(int mode, TLanes& q, int32_t n, double* outL, double* outR) {
    switch (mode) {
      case kClean: Loop<kClean, kNarrow, kSteady>(q, n, outL, outR); break;
#define KELVANE_AVX2_CURVE_LOOP(T)                                                      \
  case static_cast<int>(TDistortType::T):                                               \
    Loop<static_cast<int>(TDistortType::T), kNarrow, kSteady>(q, n, outL, outR); \
    break;
      KELVANE_AVX2_CURVE_LOOP(dtHard)
      KELVANE_AVX2_CURVE_LOOP(dtClip)
      KELVANE_AVX2_CURVE_LOOP(dtCrasher)
      KELVANE_AVX2_CURVE_LOOP(dtQuantisize)
      KELVANE_AVX2_CURVE_LOOP(dtHump)
      KELVANE_AVX2_CURVE_LOOP(dtAsymmetric)
      KELVANE_AVX2_CURVE_LOOP(dtPower)
      KELVANE_AVX2_CURVE_LOOP(dtZigzag)
      KELVANE_AVX2_CURVE_LOOP(dtSine)
#undef KELVANE_AVX2_CURVE_LOOP
      default: Loop<kPlain, kNarrow, kSteady>(q, n, outL, outR); break;
    }
  }

  // Renders n frames of the active lanes (inactive lanes read silence and
  // theirs are ignored): outL[4 t + l] and outR[4 t + l] receive lane l's
  // product of frame t.
  __attribute__((noinline)) KELVANE_AVX2 static void Run(TGrain* const* g, const bool* active, int32_t n,
                                                         double* outL, double* outR) {
    const TLaneValues<W> v(g, active, n + kReadAhead);
    TLanes q;
    q.Y1 = _mm256_load_pd(v.Y1);
    q.Y2 = _mm256_load_pd(v.Y2);
    q.B1 = _mm256_load_pd(v.B1);
    q.Amp = _mm256_load_pd(v.Amp);
    q.Index = _mm256_load_pd(v.Index);
    q.Inc = _mm256_load_pd(v.Inc);
    q.Len = _mm256_load_pd(v.Len);
    q.Last = _mm256_sub_pd(q.Len, _mm256_set1_pd(1.0));
    q.Left = _mm256_load_pd(v.Left);
    q.Right = _mm256_load_pd(v.Right);
    q.Grain = g;
    alignas(32) int64_t lanes[W];
    for (int l = 0; l < W; ++l) {
      q.Base[l] = v.Base[l];
      q.Distort[l] = v.Distort[l];
      lanes[l] = v.Distort[l] ? -1 : 0;
    }
    q.CurveLanes = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)));
    q.CurveEverywhere = v.CurveEverywhere;
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    q.Curve = TCurve{zero, zero, zero, zero, zero, zero};
    if (v.Mode != kClean) {
      TCurve& curve = q.Curve;
      curve.K = _mm256_load_pd(v.K);
      curve.M = _mm256_load_pd(v.M);
      curve.D = _mm256_load_pd(v.D);
      curve.HardK = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), curve.K), _mm256_sub_pd(one, curve.K));
      curve.HardK1 = _mm256_add_pd(one, curve.HardK);
      curve.KBelowOne = _mm256_cmp_pd(curve.K, one, _CMP_LT_OQ);
    }

    if (v.Narrow && v.Steady)
      LoopFor<true, true>(v.Mode, q, n, outL, outR);
    else if (v.Narrow)
      LoopFor<true, false>(v.Mode, q, n, outL, outR);
    else if (v.Steady)
      LoopFor<false, true>(v.Mode, q, n, outL, outR);
    else
      LoopFor<false, false>(v.Mode, q, n, outL, outR);

    alignas(32) double s1[W], s2[W], si[W];
    _mm256_store_pd(s1, q.Y1);
    _mm256_store_pd(s2, q.Y2);
    _mm256_store_pd(si, q.Index);
    for (int l = 0; l < W; ++l) {
      if (!active[l]) continue;
      g[l]->fY1 = s1[l];
      g[l]->fY2 = s2[l];
      g[l]->fIndex = si[l];
    }
  }

  // Adds lane after lane of the products of frames [lo, hi) into out (lane l
  // only over its frames [from[l], to[l])), each sum rounded to a Single.
  // contrib holds the chunk's frames from chunkStart on.
  __attribute__((noinline)) KELVANE_AVX2 static void Accumulate(float* out, int32_t chunkStart, int32_t lo,
                                                                int32_t hi, const double* contrib,
                                                                const int32_t* from, const int32_t* to) {
    __m128i fromV[W], toV[W];
    // Lanes with frames in this chunk, and the frames all of them cover:
    // there no lane needs its own mask.
    bool present[W];
    int32_t allFrom = lo, allTo = hi;
    for (int l = 0; l < W; ++l) {
      fromV[l] = _mm_set1_epi32(from[l]);
      toV[l] = _mm_set1_epi32(to[l]);
      present[l] = from[l] < to[l];
      if (!present[l]) continue;
      allFrom = std::max(allFrom, from[l]);
      allTo = std::min(allTo, to[l]);
    }
    int32_t t = lo;
    for (; t + 4 <= hi; t += 4) {
      const double* r = contrib + 4 * (t - chunkStart);
      const __m256d r0 = _mm256_load_pd(r), r1 = _mm256_load_pd(r + 4);
      const __m256d r2 = _mm256_load_pd(r + 8), r3 = _mm256_load_pd(r + 12);
      const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
      const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
      const __m256d lane[W] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                               _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
      // The sums stay Singles between the lanes, as in the block buffer.
      __m128 acc = _mm_loadu_ps(out + t);
      if (t >= allFrom && t + 4 <= allTo) {
#pragma GCC unroll 4
        for (int l = 0; l < W; ++l)
          if (present[l]) acc = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(acc), lane[l]));
      } else {
        const __m128i frame = _mm_setr_epi32(t, t + 1, t + 2, t + 3);
#pragma GCC unroll 4
        for (int l = 0; l < W; ++l) {
          if (!present[l]) continue;
          // from <= frame < to
          const __m128 in = _mm_castsi128_ps(
              _mm_andnot_si128(_mm_cmpgt_epi32(fromV[l], frame), _mm_cmpgt_epi32(toV[l], frame)));
          acc = _mm_blendv_ps(acc, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(acc), lane[l])), in);
        }
      }
      _mm_storeu_ps(out + t, acc);
    }
    for (; t < hi; ++t) {
      const double* c = contrib + 4 * (t - chunkStart);
      float o = out[t];
      for (int l = 0; l < W; ++l)
        if (t >= from[l] && t < to[l]) o = static_cast<float>(o + c[l]);
      out[t] = o;
    }
  }
};

// Decided once when the library is loaded.
inline bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace kelvane::grain_kernel
