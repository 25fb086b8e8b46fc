#include "engine/grain_renderer.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/grain_kernel_avx2.h"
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
// Kernels: SSE2 (2 lanes) here, AVX2 (4 lanes) in grain_kernel_avx2.h, one
// channel per register; AVX-512 (4 grains, both channels per register) in
// grain_kernel_avx512.h. The fastest one the processor has is chosen once when
// the library is loaded.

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
      RenderGroup<TRowKernel<grain_kernel::TAvx2Kernel>>(jobs + j, n, OutL, OutR, frames);
    else
      RenderGroup<Kernel>(jobs + j, n, OutL, OutR, frames);
  }
}

// Decided once when the library is loaded, so that no call on the audio thread
// meets a guarded static.
const bool kHasAvx2 = grain_kernel::CpuHasAvx2();
const bool kHasAvx512 = grain_kernel::CpuHasAvx512();

bool Supported(TGrainRendererPath path) {
  switch (path) {
    case TGrainRendererPath::Avx512: return kHasAvx512;
    case TGrainRendererPath::Avx2: return kHasAvx2;
    default: return true;
  }
}

// What Auto means: the best path, unless a benchmark chose another.
std::atomic<TGrainRendererPath> gAutoPath{TGrainRendererPath::Auto};

TGrainRendererPath BestPath() {
  const TGrainRendererPath chosen = gAutoPath.load(std::memory_order_relaxed);
  if (chosen != TGrainRendererPath::Auto && Supported(chosen)) return chosen;
  if (kHasAvx512) return TGrainRendererPath::Avx512;
  if (kHasAvx2) return TGrainRendererPath::Avx2;
  return TGrainRendererPath::Scalar;
}

}  // namespace

bool GrainRendererPathSupported(TGrainRendererPath path) { return Supported(path); }

void RenderGrains(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames,
                  TGrainRendererPath path) {
  if (frames <= 0 || count <= 0) return;
  if (path == TGrainRendererPath::Auto || !GrainRendererPathSupported(path)) path = BestPath();
  switch (path) {
    case TGrainRendererPath::Avx512:
      RenderAll<TAvx512Renderer>(jobs, count, OutL, OutR, frames);
      break;
    case TGrainRendererPath::Avx2:
      RenderAll<TRowKernel<grain_kernel::TAvx2Kernel>>(jobs, count, OutL, OutR, frames);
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

void SetAutoGrainRendererPath(TGrainRendererPath path) { gAutoPath.store(path, std::memory_order_relaxed); }

}  // namespace kelvane
