#include "engine/grain_renderer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/grain_kernel_avx512.h"

namespace kelvane {

void RenderGrainsScalar(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR,
                        int32_t frames) {
  for (int32_t j = 0; j < count; ++j) {
    const int32_t offset = jobs[j].Offset > 0 ? jobs[j].Offset : 0;
    if (offset < frames) jobs[j].Grain->Synthesize(OutL + offset, OutR + offset, frames - offset);
  }
}

namespace {

// How the renderer works: the jobs are taken in groups of W consecutive jobs,
// one grain per SIMD lane. For a chunk of frames, each lane's products
// (sample x envelope gain x channel gain, exact in double) are computed into
// a frame-major buffer; a lane runs from its start frame to its end, split at
// the frames where any lane starts or changes phase (handled by the grain's
// own ShiftPhases). Then the chunk is added into the block buffers lane after
// lane for every frame, each sum rounded to a Single, exactly as the plain
// loop adds grain after grain.
//
// Kernels: SSE2 (2 lanes) and AVX2 (4 lanes) here, one channel per register;
// AVX-512 (4 grains, both channels per register) in grain_kernel_avx512.h. The
// fastest one the processor has is chosen once when the library is loaded.

constexpr int32_t kChunk = 512;

const TSample kNoSample;  // what unused lanes read: four zero frames

#define KELVANE_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------- SSE2, 2 lanes

struct TSse2Kernel {
  static constexpr int W = 2;

  static KELVANE_INLINE __m128d Select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
  }
  static KELVANE_INLINE __m128d RoundToSingle(__m128d x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
  static KELVANE_INLINE __m128d Hermite(__m128d x0, __m128d x1, __m128d x2, __m128d x3, __m128d f) {
    const __m128d c1 = _mm_mul_pd(_mm_set1_pd(0.5), _mm_sub_pd(x2, x0));
    const __m128d c2 = _mm_sub_pd(
        _mm_add_pd(_mm_sub_pd(x0, _mm_mul_pd(_mm_set1_pd(2.5), x1)), _mm_mul_pd(_mm_set1_pd(2.0), x2)),
        _mm_mul_pd(_mm_set1_pd(0.5), x3));
    const __m128d c3 = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(1.5), _mm_sub_pd(x1, x2)),
                                  _mm_mul_pd(_mm_set1_pd(0.5), _mm_sub_pd(x3, x0)));
    return _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(c3, f), c2), f), c1), f), x1);
  }

  __attribute__((noinline)) static void Run(TGrain* const* g, const bool* active, int32_t n, double* outL,
                                            double* outR) {
    __m128d y1 = _mm_set_pd(g[1]->fY1, g[0]->fY1);
    __m128d y2 = _mm_set_pd(g[1]->fY2, g[0]->fY2);
    const __m128d b1 = _mm_set_pd(g[1]->fB1, g[0]->fB1);
    const __m128d amp = _mm_set_pd(g[1]->fAmpD2, g[0]->fAmpD2);
    __m128d index = _mm_set_pd(g[1]->fIndex, g[0]->fIndex);
    const __m128d inc = _mm_set_pd(g[1]->fIncrement, g[0]->fIncrement);
    const __m128d left = _mm_set_pd(g[1]->fLeft, g[0]->fLeft);
    const __m128d right = _mm_set_pd(g[1]->fRight, g[0]->fRight);
    const __m128d len = _mm_set_pd(g[1]->fSample->Length(), g[0]->fSample->Length());
    const __m128d last = _mm_set_pd(g[1]->fSample->Length() - 1, g[0]->fSample->Length() - 1);
    const float* base0 = &g[0]->fSample->Frames()->Left;
    const float* base1 = &g[1]->fSample->Frames()->Left;
    const bool d0 = active[0] && g[0]->fDistortOn, d1 = active[1] && g[1]->fDistortOn;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);

    for (int32_t t = 0; t < n; ++t) {
      const __m128d gain = _mm_mul_pd(_mm_add_pd(y1, one), amp);
      const __m128d y = _mm_sub_pd(_mm_mul_pd(b1, y1), y2);
      y2 = y1;
      y1 = y;

      __m128d idx = Select(_mm_cmpge_pd(index, len), last, index);
      idx = Select(_mm_cmpge_pd(idx, zero), idx, zero);
      const __m128i whole = _mm_cvttpd_epi32(idx);
      const __m128d f = _mm_sub_pd(idx, _mm_cvtepi32_pd(whole));
      const int32_t i0 = _mm_cvtsi128_si32(whole);
      const int32_t i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
      const float* p0 = base0 + 2 * static_cast<intptr_t>(i0);
      const float* p1 = base1 + 2 * static_cast<intptr_t>(i1);
      const __m128 a0 = _mm_loadu_ps(p0), a1 = _mm_loadu_ps(p1);          // frames i, i + 1
      const __m128 c0 = _mm_loadu_ps(p0 + 4), c1 = _mm_loadu_ps(p1 + 4);  // frames i + 2, i + 3
      const __m128 alo = _mm_unpacklo_ps(a0, a1);  // x0L x0L x0R x0R
      const __m128 ahi = _mm_unpackhi_ps(a0, a1);  // x1L x1L x1R x1R
      const __m128 clo = _mm_unpacklo_ps(c0, c1);
      const __m128 chi = _mm_unpackhi_ps(c0, c1);
      const __m128d x0l = _mm_cvtps_pd(alo), x0r = _mm_cvtps_pd(_mm_movehl_ps(alo, alo));
      const __m128d x1l = _mm_cvtps_pd(ahi), x1r = _mm_cvtps_pd(_mm_movehl_ps(ahi, ahi));
      const __m128d x2l = _mm_cvtps_pd(clo), x2r = _mm_cvtps_pd(_mm_movehl_ps(clo, clo));
      const __m128d x3l = _mm_cvtps_pd(chi), x3r = _mm_cvtps_pd(_mm_movehl_ps(chi, chi));

      __m128d sl = RoundToSingle(Hermite(x0l, x1l, x2l, x3l, f));
      __m128d sr = RoundToSingle(Hermite(x0r, x1r, x2r, x3r, f));
      if (d0 || d1) {
        alignas(16) double l[2], r[2];
        _mm_store_pd(l, sl);
        _mm_store_pd(r, sr);
        if (d0) {
          const TGrain& gr = *g[0];
          l[0] = Distort(gr.fDistortType, static_cast<float>(l[0]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
          r[0] = Distort(gr.fDistortType, static_cast<float>(r[0]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
        }
        if (d1) {
          const TGrain& gr = *g[1];
          l[1] = Distort(gr.fDistortType, static_cast<float>(l[1]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
          r[1] = Distort(gr.fDistortType, static_cast<float>(r[1]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
        }
        sl = _mm_load_pd(l);
        sr = _mm_load_pd(r);
      }
      sl = RoundToSingle(_mm_mul_pd(sl, gain));
      sr = RoundToSingle(_mm_mul_pd(sr, gain));
      index = _mm_add_pd(index, inc);
      _mm_store_pd(outL + 2 * t, _mm_mul_pd(sl, left));
      _mm_store_pd(outR + 2 * t, _mm_mul_pd(sr, right));
    }

    alignas(16) double s1[2], s2[2], si[2];
    _mm_store_pd(s1, y1);
    _mm_store_pd(s2, y2);
    _mm_store_pd(si, index);
    for (int l = 0; l < W; ++l) {
      if (!active[l]) continue;
      g[l]->fY1 = s1[l];
      g[l]->fY2 = s2[l];
      g[l]->fIndex = si[l];
    }
  }

  __attribute__((noinline)) static void Accumulate(float* out, int32_t chunkStart, int32_t lo, int32_t hi,
                                                   const double* contrib, const int32_t* from, const int32_t* to) {
    const __m128d from0 = _mm_set1_pd(from[0]), to0 = _mm_set1_pd(to[0]);
    const __m128d from1 = _mm_set1_pd(from[1]), to1 = _mm_set1_pd(to[1]);
    int32_t t = lo;
    for (; t + 2 <= hi; t += 2) {
      const double* r = contrib + 2 * (t - chunkStart);
      const __m128d r0 = _mm_load_pd(r), r1 = _mm_load_pd(r + 2);
      const __m128d lane0 = _mm_unpacklo_pd(r0, r1), lane1 = _mm_unpackhi_pd(r0, r1);
      const __m128d frame = _mm_set_pd(t + 1, t);
      __m128d acc = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + t))));
      const __m128d in0 = _mm_and_pd(_mm_cmpge_pd(frame, from0), _mm_cmplt_pd(frame, to0));
      acc = Select(in0, RoundToSingle(_mm_add_pd(acc, lane0)), acc);
      const __m128d in1 = _mm_and_pd(_mm_cmpge_pd(frame, from1), _mm_cmplt_pd(frame, to1));
      acc = Select(in1, RoundToSingle(_mm_add_pd(acc, lane1)), acc);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + t), _mm_castps_si128(_mm_cvtpd_ps(acc)));
    }
    for (; t < hi; ++t) {
      const double* c = contrib + 2 * (t - chunkStart);
      float o = out[t];
      for (int l = 0; l < W; ++l)
        if (t >= from[l] && t < to[l]) o = static_cast<float>(o + c[l]);
      out[t] = o;
    }
  }

};

// ---------------------------------------------------------------- AVX2, 4 lanes

#define KELVANE_AVX2 __attribute__((target("avx2")))
// A lambda inside an AVX2 function: it does not inherit the target by itself.
#define KELVANE_AVX2_LAMBDA __attribute__((always_inline, target("avx2")))

struct TAvx2Kernel {
  static constexpr int W = 4;

  static KELVANE_INLINE KELVANE_AVX2 __m256d RoundToSingle(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
  static KELVANE_INLINE KELVANE_AVX2 __m256d Hermite(__m256d x0, __m256d x1, __m256d x2, __m256d x3, __m256d f) {
    const __m256d c1 = _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_sub_pd(x2, x0));
    const __m256d c2 = _mm256_sub_pd(
        _mm256_add_pd(_mm256_sub_pd(x0, _mm256_mul_pd(_mm256_set1_pd(2.5), x1)), _mm256_mul_pd(_mm256_set1_pd(2.0), x2)),
        _mm256_mul_pd(_mm256_set1_pd(0.5), x3));
    const __m256d c3 = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1.5), _mm256_sub_pd(x1, x2)),
                                     _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_sub_pd(x3, x0)));
    return _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(c3, f), c2), f), c1), f), x1);
  }

  // Per-lane constants of a distortion curve shared by the lanes.
  struct TCurve {
    TDistortType Type;
    __m256d K, M, D, HardK, KBelowOne;
  };

  static KELVANE_INLINE KELVANE_AVX2 __m256d Abs(__m256d x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  }

  // The table lookup, or false when a position is out of the 32-bit range
  // (or not a number), which the caller then leaves to the plain lookup.
  static KELVANE_INLINE KELVANE_AVX2 bool Lookup(const TWaveTable& table, __m256d x, __m256d& result) {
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

  // The curve on four lanes; false when a lane needs the plain curve.
  static KELVANE_INLINE KELVANE_AVX2 bool Curve(const TCurve& c, __m256d x, __m256d& y) {
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    switch (c.Type) {
      case TDistortType::dtHard:
        y = _mm256_div_pd(_mm256_mul_pd(_mm256_add_pd(one, c.HardK), x),
                          _mm256_add_pd(one, _mm256_mul_pd(c.HardK, Abs(x))));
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
        if (!Lookup(c.Type == TDistortType::dtSine ? SineTable : TriangleTable, _mm256_mul_pd(x, c.K), t))
          return false;
        y = _mm256_mul_pd(t, c.D);
        break;
      }
      default:
        return false;
    }
    y = RoundToSingle(y);
    return true;
  }

  __attribute__((noinline)) KELVANE_AVX2 static void Run(TGrain* const* g, const bool* active, int32_t n,
                                                         double* outL, double* outR) {
    __m256d y1 = _mm256_set_pd(g[3]->fY1, g[2]->fY1, g[1]->fY1, g[0]->fY1);
    __m256d y2 = _mm256_set_pd(g[3]->fY2, g[2]->fY2, g[1]->fY2, g[0]->fY2);
    const __m256d b1 = _mm256_set_pd(g[3]->fB1, g[2]->fB1, g[1]->fB1, g[0]->fB1);
    const __m256d amp = _mm256_set_pd(g[3]->fAmpD2, g[2]->fAmpD2, g[1]->fAmpD2, g[0]->fAmpD2);
    __m256d index = _mm256_set_pd(g[3]->fIndex, g[2]->fIndex, g[1]->fIndex, g[0]->fIndex);
    const __m256d inc = _mm256_set_pd(g[3]->fIncrement, g[2]->fIncrement, g[1]->fIncrement, g[0]->fIncrement);
    const __m256d left = _mm256_set_pd(g[3]->fLeft, g[2]->fLeft, g[1]->fLeft, g[0]->fLeft);
    const __m256d right = _mm256_set_pd(g[3]->fRight, g[2]->fRight, g[1]->fRight, g[0]->fRight);
    const __m256d len = _mm256_set_pd(g[3]->fSample->Length(), g[2]->fSample->Length(), g[1]->fSample->Length(),
                                      g[0]->fSample->Length());
    const __m256d last =
        _mm256_set_pd(g[3]->fSample->Length() - 1, g[2]->fSample->Length() - 1, g[1]->fSample->Length() - 1,
                      g[0]->fSample->Length() - 1);
    const float* base[W] = {&g[0]->fSample->Frames()->Left, &g[1]->fSample->Frames()->Left,
                            &g[2]->fSample->Frames()->Left, &g[3]->fSample->Frames()->Left};
    bool distort[W];
    bool anyDistort = false;
    for (int l = 0; l < W; ++l) {
      distort[l] = active[l] && g[l]->fDistortOn;
      anyDistort = anyDistort || distort[l];
    }
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);

    // The distorted lanes share one curve (the usual case): run it in the lanes.
    bool vectorCurve = false;
    TCurve curve{TDistortType::dtHard, zero, zero, zero, zero, zero};
    __m256d curveLanes = zero;
    if (anyDistort) {
      int first = 0;
      while (!distort[first]) ++first;
      curve.Type = g[first]->fDistortType;
      vectorCurve = curve.Type != TDistortType::dtSigmoid && curve.Type != TDistortType::dtTube;
      for (int l = 0; l < W; ++l)
        if (distort[l] && g[l]->fDistortType != curve.Type) vectorCurve = false;
      // Lanes without distortion get harmless constants; their results are discarded.
      double k[W], m[W], d[W];
      for (int l = 0; l < W; ++l) {
        k[l] = distort[l] ? g[l]->fDistortion : 0.5f;
        m[l] = distort[l] ? g[l]->fBitMul : 1.0;
        d[l] = distort[l] ? g[l]->fBitDiv : 1.0;
      }
      curve.K = _mm256_set_pd(k[3], k[2], k[1], k[0]);
      curve.M = _mm256_set_pd(m[3], m[2], m[1], m[0]);
      curve.D = _mm256_set_pd(d[3], d[2], d[1], d[0]);
      curve.HardK = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), curve.K), _mm256_sub_pd(one, curve.K));
      curve.KBelowOne = _mm256_cmp_pd(curve.K, one, _CMP_LT_OQ);
      curveLanes = _mm256_castsi256_pd(_mm256_set_epi64x(distort[3] ? -1 : 0, distort[2] ? -1 : 0,
                                                         distort[1] ? -1 : 0, distort[0] ? -1 : 0));
    }

    // The frames of position t + 2 are fetched while frame t is computed, so
    // the loads' latency overlaps the arithmetic of the frames before.
    auto fetch = [&](__m256d at, __m256d& f, __m256* r) KELVANE_AVX2_LAMBDA {
      __m256d idx = _mm256_blendv_pd(at, last, _mm256_cmp_pd(at, len, _CMP_GE_OQ));
      idx = _mm256_blendv_pd(zero, idx, _mm256_cmp_pd(idx, zero, _CMP_GE_OQ));
      const __m128i whole = _mm256_cvttpd_epi32(idx);
      f = _mm256_sub_pd(idx, _mm256_cvtepi32_pd(whole));
      const int64_t w01 = _mm_cvtsi128_si64(whole);
      const int64_t w23 = _mm_extract_epi64(whole, 1);
      // Frames i ... i + 3 of each lane: x0L x0R x1L x1R x2L x2R x3L x3R.
      r[0] = _mm256_loadu_ps(base[0] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w01)));
      r[1] = _mm256_loadu_ps(base[1] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w01 >> 32)));
      r[2] = _mm256_loadu_ps(base[2] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w23)));
      r[3] = _mm256_loadu_ps(base[3] + 2 * static_cast<intptr_t>(static_cast<int32_t>(w23 >> 32)));
    };
    __m256d ahead = _mm256_add_pd(index, inc);
    __m256d fNow, fSoon;
    __m256 rNow[W], rSoon[W];
    fetch(index, fNow, rNow);
    fetch(ahead, fSoon, rSoon);
    for (int32_t t = 0; t < n; ++t) {
      const __m256d gain = _mm256_mul_pd(_mm256_add_pd(y1, one), amp);
      const __m256d y = _mm256_sub_pd(_mm256_mul_pd(b1, y1), y2);
      y2 = y1;
      y1 = y;
      index = ahead;
      ahead = _mm256_add_pd(ahead, inc);
      __m256d fNext;
      __m256 rNext[W];
      fetch(ahead, fNext, rNext);  // up to two past the end: harmless reads

      const __m256d f = fNow;
      const __m256 r0 = rNow[0], r1 = rNow[1], r2 = rNow[2], r3 = rNow[3];
      fNow = fSoon;
      fSoon = fNext;
      for (int l = 0; l < W; ++l) {
        rNow[l] = rSoon[l];
        rSoon[l] = rNext[l];
      }
      const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
      const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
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

      __m256d sl = RoundToSingle(Hermite(x0l, x1l, x2l, x3l, f));
      __m256d sr = RoundToSingle(Hermite(x0r, x1r, x2r, x3r, f));
      __m256d dl, dr;
      if (vectorCurve && Curve(curve, sl, dl) && Curve(curve, sr, dr)) {
        sl = _mm256_blendv_pd(sl, dl, curveLanes);
        sr = _mm256_blendv_pd(sr, dr, curveLanes);
      } else if (anyDistort) {
        alignas(32) double l[W], r[W];
        _mm256_store_pd(l, sl);
        _mm256_store_pd(r, sr);
        for (int k = 0; k < W; ++k) {
          if (!distort[k]) continue;
          const TGrain& gr = *g[k];
          l[k] = Distort(gr.fDistortType, static_cast<float>(l[k]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
          r[k] = Distort(gr.fDistortType, static_cast<float>(r[k]), gr.fDistortion, gr.fBitMul, gr.fBitDiv);
        }
        sl = _mm256_load_pd(l);
        sr = _mm256_load_pd(r);
      }
      sl = RoundToSingle(_mm256_mul_pd(sl, gain));
      sr = RoundToSingle(_mm256_mul_pd(sr, gain));
      _mm256_store_pd(outL + 4 * t, _mm256_mul_pd(sl, left));
      _mm256_store_pd(outR + 4 * t, _mm256_mul_pd(sr, right));
    }

    alignas(32) double s1[W], s2[W], si[W];
    _mm256_store_pd(s1, y1);
    _mm256_store_pd(s2, y2);
    _mm256_store_pd(si, index);
    for (int l = 0; l < W; ++l) {
      if (!active[l]) continue;
      g[l]->fY1 = s1[l];
      g[l]->fY2 = s2[l];
      g[l]->fIndex = si[l];
    }
  }

  __attribute__((noinline)) KELVANE_AVX2 static void Accumulate(float* out, int32_t chunkStart, int32_t lo,
                                                                int32_t hi, const double* contrib,
                                                                const int32_t* from, const int32_t* to) {
    __m256d fromV[W], toV[W];
    for (int l = 0; l < W; ++l) {
      fromV[l] = _mm256_set1_pd(from[l]);
      toV[l] = _mm256_set1_pd(to[l]);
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
      const __m256d frame = _mm256_set_pd(t + 3, t + 2, t + 1, t);
      __m256d acc = _mm256_cvtps_pd(_mm_loadu_ps(out + t));
      for (int l = 0; l < W; ++l) {
        const __m256d in =
            _mm256_and_pd(_mm256_cmp_pd(frame, fromV[l], _CMP_GE_OQ), _mm256_cmp_pd(frame, toV[l], _CMP_LT_OQ));
        acc = _mm256_blendv_pd(acc, RoundToSingle(_mm256_add_pd(acc, lane[l])), in);
      }
      _mm_storeu_ps(out + t, _mm256_cvtpd_ps(acc));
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

// The SSE2 and AVX2 kernels in the renderer's interface: products into the
// chunk buffer (the left rows, then the right rows), added grain after grain
// into the block buffers.
template <class Kernel>
struct TRowKernel : Kernel {
  static constexpr int W = Kernel::W;
  static constexpr int32_t kRightRows = (kChunk + 8) * W;
  static constexpr int32_t kBufferDoubles = 2 * kRightRows;
  static bool PrefersAvx2(const TGrain&) { return false; }
  static void Render(TGrain* const* g, const bool* active, int32_t n, double* buffer, int32_t row) {
    Kernel::Run(g, active, n, buffer + W * row, buffer + kRightRows + W * row);
  }
  static void Silence(double* buffer, int32_t row, int32_t n) {
    std::fill(buffer + W * row, buffer + W * (row + n), 0.0);
    std::fill(buffer + kRightRows + W * row, buffer + kRightRows + W * (row + n), 0.0);
  }
  static void AddInto(float* OutL, float* OutR, int32_t chunkStart, int32_t lo, int32_t hi, const double* buffer,
                      const int32_t* from, const int32_t* to, TGrain* const*) {
    Kernel::Accumulate(OutL, chunkStart, lo, hi, buffer, from, to);
    Kernel::Accumulate(OutR, chunkStart, lo, hi, buffer + kRightRows, from, to);
  }
};

// ---------------------------------------------------------------- scheduling

template <class Kernel>
void RenderGroup(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames) {
  constexpr int W = Kernel::W;
  TGrain idle;  // fills lanes without a job; at its end, reads silence
  idle.fSample = &kNoSample;
  TGrain* grain[W];
  int32_t start[W];
  for (int l = 0; l < W; ++l) {
    grain[l] = l < count ? jobs[l].Grain : &idle;
    start[l] = l < count ? std::max(jobs[l].Offset, 0) : frames;
  }

  alignas(64) double buffer[Kernel::kBufferDoubles];

  for (int32_t chunkStart = 0; chunkStart < frames; chunkStart += kChunk) {
    const int32_t chunkEnd = std::min(frames, chunkStart + kChunk);
    int32_t from[W], to[W];
    bool seen[W];
    for (int l = 0; l < W; ++l) {
      from[l] = to[l] = chunkStart;
      seen[l] = false;
    }
    int32_t lo = chunkEnd, hi = chunkStart;  // frames any lane covers

    bool pending = true;
    int32_t pos = chunkStart;
    while (pos < chunkEnd && pending) {
      bool active[W];
      bool any = false;
      pending = false;
      int64_t segEnd = chunkEnd;
      for (int l = 0; l < W; ++l) {
        const TGrain* gr = grain[l];
        active[l] = false;
        if (gr->AtEnd()) continue;
        pending = true;
        if (start[l] > pos) {
          segEnd = std::min<int64_t>(segEnd, start[l]);
          continue;
        }
        active[l] = true;
        any = true;
        segEnd = std::min<int64_t>(segEnd, static_cast<int64_t>(pos) + gr->fCounter0);
      }
      if (!pending) break;
      const int32_t end = static_cast<int32_t>(segEnd);
      if (!any) {
        Kernel::Silence(buffer, pos - chunkStart, end - pos);
        pos = end;
        continue;
      }
      const int32_t n = end - pos;
      Kernel::Render(grain, active, n, buffer, pos - chunkStart);
      lo = std::min(lo, pos);
      hi = std::max(hi, end);
      for (int l = 0; l < W; ++l) {
        if (!active[l]) continue;
        TGrain* gr = grain[l];
        if (!seen[l]) {
          seen[l] = true;
          from[l] = pos;
        }
        to[l] = end;
        gr->fCounter0 -= n;
        if (gr->fCounter0 == 0) gr->ShiftPhases();
      }
      pos = end;
    }
    if (lo < hi) Kernel::AddInto(OutL, OutR, chunkStart, lo, hi, buffer, from, to, grain);
  }
}

// The AVX-512 kernel in the renderer's interface: one row of 8 Singles per frame.
struct TAvx512Renderer : grain_kernel::TAvx512Kernel {
  static constexpr int32_t kBufferDoubles = (kChunk + 8) * kRowSingles / 2;
  // The curves with exp and atan run lane by lane: the AVX2 kernel is faster.
  static bool PrefersAvx2(const TGrain& g) {
    return g.fDistortOn && (g.fDistortType == TDistortType::dtSigmoid || g.fDistortType == TDistortType::dtTube);
  }
  static void Render(TGrain* const* g, const bool* active, int32_t n, double* buffer, int32_t row) {
    Run(g, active, n, reinterpret_cast<float*>(buffer) + kRowSingles * row);
  }
  // Frames where no lane plays are never read.
  static void Silence(double*, int32_t, int32_t) {}
  static void AddInto(float* OutL, float* OutR, int32_t chunkStart, int32_t lo, int32_t hi, const double* buffer,
                      const int32_t* from, const int32_t* to, TGrain* const* g) {
    Accumulate(OutL, OutR, chunkStart, lo, hi, reinterpret_cast<const float*>(buffer), from, to, g);
  }
};

// Each group of W consecutive jobs is added in job order, by the kernel or,
// where the AVX-512 kernel would only call the plain curve lane by lane, by the
// AVX2 kernel (measured faster for those curves).
template <class Kernel>
void RenderAll(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames) {
  for (int32_t j = 0; j < count; j += Kernel::W) {
    const int32_t n = std::min<int32_t>(Kernel::W, count - j);
    bool slowCurves = false;
    for (int32_t l = 0; l < n; ++l) slowCurves = slowCurves || Kernel::PrefersAvx2(*jobs[j + l].Grain);
    if (slowCurves)
      RenderGroup<TRowKernel<TAvx2Kernel>>(jobs + j, n, OutL, OutR, frames);
    else
      RenderGroup<Kernel>(jobs + j, n, OutL, OutR, frames);
  }
}

// Decided once when the library is loaded, so that no call on the audio thread
// meets a guarded static.
bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = DetectAvx2();
const bool kHasAvx512 = grain_kernel::CpuHasAvx512();

TGrainRendererPath BestPath() {
  if (kHasAvx512) return TGrainRendererPath::Avx512;
  if (kHasAvx2) return TGrainRendererPath::Avx2;
  return TGrainRendererPath::Scalar;
}

}  // namespace

bool GrainRendererPathSupported(TGrainRendererPath path) {
  switch (path) {
    case TGrainRendererPath::Avx512: return kHasAvx512;
    case TGrainRendererPath::Avx2: return kHasAvx2;
    default: return true;
  }
}

void RenderGrains(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames,
                  TGrainRendererPath path) {
  if (frames <= 0 || count <= 0) return;
  if (path == TGrainRendererPath::Auto || !GrainRendererPathSupported(path)) path = BestPath();
  switch (path) {
    case TGrainRendererPath::Avx512:
      RenderAll<TAvx512Renderer>(jobs, count, OutL, OutR, frames);
      break;
    case TGrainRendererPath::Avx2:
      RenderAll<TRowKernel<TAvx2Kernel>>(jobs, count, OutL, OutR, frames);
      break;
    case TGrainRendererPath::Sse2:
      RenderAll<TRowKernel<TSse2Kernel>>(jobs, count, OutL, OutR, frames);
      break;
    default:
      RenderGrainsScalar(jobs, count, OutL, OutR, frames);
      break;
  }
}

const char* GrainRendererPathName(TGrainRendererPath path) {
  switch (path == TGrainRendererPath::Auto ? BestPath() : path) {
    case TGrainRendererPath::Avx512: return "avx512";
    case TGrainRendererPath::Avx2: return "avx2";
    case TGrainRendererPath::Sse2: return "sse2";
    default: return "scalar";
  }
}

const char* GrainRendererPath() { return GrainRendererPathName(TGrainRendererPath::Auto); }

}  // namespace kelvane
