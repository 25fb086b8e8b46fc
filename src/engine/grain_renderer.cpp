#include "engine/grain_renderer.h"

#include <algorithm>
#include <cstring>

// The vector helpers below are always inlined; their by-value ABI never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kelvane {

void RenderGrainsScalar(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR,
                        int32_t frames) {
  for (int32_t j = 0; j < count; ++j) {
    const int32_t offset = jobs[j].Offset > 0 ? jobs[j].Offset : 0;
    if (offset < frames) jobs[j].Grain->Synthesize(OutL + offset, OutR + offset, frames - offset);
  }
}

namespace {

// Four lanes of doubles (two SSE2 registers, or one AVX register).
typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

#define KELVANE_INLINE inline __attribute__((always_inline))

constexpr int kLanes = 4;
constexpr int32_t kChunk = 256;  // frames whose contributions are held at once

const TSample kNoSample;  // what unused lanes read: four zero frames

KELVANE_INLINE v4d ToDouble(v4f x) { return __builtin_convertvector(x, v4d); }
KELVANE_INLINE v4f ToSingle(v4d x) { return __builtin_convertvector(x, v4f); }
// A Double stored as a Single and read back.
KELVANE_INLINE v4d RoundToSingle(v4d x) { return ToDouble(ToSingle(x)); }

KELVANE_INLINE v4f LoadF(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

KELVANE_INLINE v4d Hermite(v4d x0, v4d x1, v4d x2, v4d x3, v4d f) {
  const v4d c1 = 0.5 * (x2 - x0);
  const v4d c2 = x0 - 2.5 * x1 + 2.0 * x2 - 0.5 * x3;
  const v4d c3 = 1.5 * (x1 - x2) + 0.5 * (x3 - x0);
  return ((c3 * f + c2) * f + c1) * f + x1;
}

struct TLanes {
  TGrain* Grain[kLanes];
  int32_t Start[kLanes];
};

// Runs the active lanes for n frames from the current state of their grains,
// writing each frame's products (sample x gain x channel gain, exact in
// double) to outL/outR. Inactive lanes are computed too but not stored back.
KELVANE_INLINE void RunSegment(const TLanes& lanes, const bool* active, int32_t n, v4d* outL, v4d* outR) {
  TGrain* const* g = lanes.Grain;
  v4d y1 = {g[0]->fY1, g[1]->fY1, g[2]->fY1, g[3]->fY1};
  v4d y2 = {g[0]->fY2, g[1]->fY2, g[2]->fY2, g[3]->fY2};
  const v4d b1 = {g[0]->fB1, g[1]->fB1, g[2]->fB1, g[3]->fB1};
  const v4d amp = {g[0]->fAmpD2, g[1]->fAmpD2, g[2]->fAmpD2, g[3]->fAmpD2};
  v4d index = {g[0]->fIndex, g[1]->fIndex, g[2]->fIndex, g[3]->fIndex};
  const v4d inc = {g[0]->fIncrement, g[1]->fIncrement, g[2]->fIncrement, g[3]->fIncrement};
  const v4d left = {g[0]->fLeft, g[1]->fLeft, g[2]->fLeft, g[3]->fLeft};
  const v4d right = {g[0]->fRight, g[1]->fRight, g[2]->fRight, g[3]->fRight};
  const v4d len = {static_cast<double>(g[0]->fSample->Length()), static_cast<double>(g[1]->fSample->Length()),
                   static_cast<double>(g[2]->fSample->Length()), static_cast<double>(g[3]->fSample->Length())};
  const v4d last = {static_cast<double>(g[0]->fSample->Length() - 1),
                    static_cast<double>(g[1]->fSample->Length() - 1),
                    static_cast<double>(g[2]->fSample->Length() - 1),
                    static_cast<double>(g[3]->fSample->Length() - 1)};
  const TStereo* base[kLanes] = {g[0]->fSample->Frames(), g[1]->fSample->Frames(), g[2]->fSample->Frames(),
                                 g[3]->fSample->Frames()};
  bool distort[kLanes];
  bool anyDistort = false;
  for (int l = 0; l < kLanes; ++l) {
    distort[l] = active[l] && g[l]->fDistortOn;
    anyDistort = anyDistort || distort[l];
  }
  const v4d zero = {0.0, 0.0, 0.0, 0.0};
  const v4d one = {1.0, 1.0, 1.0, 1.0};

  for (int32_t t = 0; t < n; ++t) {
    // Envelope oscillator.
    const v4d gain = (y1 + one) * amp;
    const v4d y = b1 * y1 - y2;
    y2 = y1;
    y1 = y;

    // Four-point lookup; positions at or past the end hold the last frame.
    v4d idx = index >= len ? last : index;
    idx = idx >= zero ? idx : zero;
    const v4i whole = __builtin_convertvector(idx, v4i);
    const v4d f = idx - __builtin_convertvector(whole, v4d);

    const float* p0 = &base[0][whole[0]].Left;
    const float* p1 = &base[1][whole[1]].Left;
    const float* p2 = &base[2][whole[2]].Left;
    const float* p3 = &base[3][whole[3]].Left;
    // a: frames i and i + 1 (L R L R), b: frames i + 2 and i + 3, per lane.
    const v4f a0 = LoadF(p0), a1 = LoadF(p1), a2 = LoadF(p2), a3 = LoadF(p3);
    const v4f c0 = LoadF(p0 + 4), c1 = LoadF(p1 + 4), c2 = LoadF(p2 + 4), c3 = LoadF(p3 + 4);
    const v4i lo = {0, 4, 1, 5}, hi = {2, 6, 3, 7}, first = {0, 1, 4, 5}, second = {2, 3, 6, 7};
    const v4f ta0 = __builtin_shuffle(a0, a1, lo), ta1 = __builtin_shuffle(a2, a3, lo);
    const v4f ta2 = __builtin_shuffle(a0, a1, hi), ta3 = __builtin_shuffle(a2, a3, hi);
    const v4f tc0 = __builtin_shuffle(c0, c1, lo), tc1 = __builtin_shuffle(c2, c3, lo);
    const v4f tc2 = __builtin_shuffle(c0, c1, hi), tc3 = __builtin_shuffle(c2, c3, hi);
    const v4d x0l = ToDouble(__builtin_shuffle(ta0, ta1, first));
    const v4d x0r = ToDouble(__builtin_shuffle(ta0, ta1, second));
    const v4d x1l = ToDouble(__builtin_shuffle(ta2, ta3, first));
    const v4d x1r = ToDouble(__builtin_shuffle(ta2, ta3, second));
    const v4d x2l = ToDouble(__builtin_shuffle(tc0, tc1, first));
    const v4d x2r = ToDouble(__builtin_shuffle(tc0, tc1, second));
    const v4d x3l = ToDouble(__builtin_shuffle(tc2, tc3, first));
    const v4d x3r = ToDouble(__builtin_shuffle(tc2, tc3, second));

    v4f sl = ToSingle(Hermite(x0l, x1l, x2l, x3l, f));
    v4f sr = ToSingle(Hermite(x0r, x1r, x2r, x3r, f));

    if (anyDistort) {
      for (int l = 0; l < kLanes; ++l) {
        if (!distort[l]) continue;
        const TGrain& gr = *g[l];
        sl[l] = Distort(gr.fDistortType, sl[l], gr.fDistortion, gr.fBitMul, gr.fBitDiv);
        sr[l] = Distort(gr.fDistortType, sr[l], gr.fDistortion, gr.fBitMul, gr.fBitDiv);
      }
    }

    const v4d gl = RoundToSingle(ToDouble(sl) * gain);
    const v4d gr = RoundToSingle(ToDouble(sr) * gain);
    index = index + inc;
    outL[t] = gl * left;
    outR[t] = gr * right;
  }

  for (int l = 0; l < kLanes; ++l) {
    if (!active[l]) continue;
    g[l]->fY1 = y1[l];
    g[l]->fY2 = y2[l];
    g[l]->fIndex = index[l];
  }
}

// Adds the lanes' contributions of frames [from, to) of the chunk into one
// buffer, lane after lane for every frame, each sum stored as a Single.
KELVANE_INLINE void Accumulate(float* out, int32_t chunkStart, int32_t chunkEnd, const v4d* contrib,
                               const int32_t* from, const int32_t* to) {
  int32_t lo = chunkEnd, hi = chunkStart;
  for (int l = 0; l < kLanes; ++l) {
    if (from[l] < to[l]) {
      lo = std::min(lo, from[l]);
      hi = std::max(hi, to[l]);
    }
  }
  if (lo >= hi) return;
  const v4l m02 = {0, 4, 2, 6}, m13 = {1, 5, 3, 7}, first = {0, 1, 4, 5}, second = {2, 3, 6, 7};
  int32_t t = lo;
  for (; t + 4 <= hi; t += 4) {
    const v4d* r = contrib + (t - chunkStart);
    const v4d u0 = __builtin_shuffle(r[0], r[1], m02), u1 = __builtin_shuffle(r[0], r[1], m13);
    const v4d u2 = __builtin_shuffle(r[2], r[3], m02), u3 = __builtin_shuffle(r[2], r[3], m13);
    const v4d lane[kLanes] = {__builtin_shuffle(u0, u2, first), __builtin_shuffle(u1, u3, first),
                              __builtin_shuffle(u0, u2, second), __builtin_shuffle(u1, u3, second)};
    const v4l frame = {t, t + 1, t + 2, t + 3};
    v4d acc = ToDouble(LoadF(out + t));
    for (int l = 0; l < kLanes; ++l) {
      const v4l in = (frame >= static_cast<int64_t>(from[l])) & (frame < static_cast<int64_t>(to[l]));
      const v4d sum = RoundToSingle(acc + lane[l]);
      acc = in ? sum : acc;
    }
    const v4f result = ToSingle(acc);
    std::memcpy(out + t, &result, sizeof result);
  }
  for (; t < hi; ++t) {
    const v4d& c = contrib[t - chunkStart];
    float o = out[t];
    for (int l = 0; l < kLanes; ++l)
      if (t >= from[l] && t < to[l]) o = static_cast<float>(o + c[l]);
    out[t] = o;
  }
}

KELVANE_INLINE void RenderGroup(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR,
                                int32_t frames) {
  TGrain idle;  // fills lanes without a job; at its end, reads silence
  idle.fSample = &kNoSample;
  TLanes lanes;
  for (int l = 0; l < kLanes; ++l) {
    lanes.Grain[l] = l < count ? jobs[l].Grain : &idle;
    lanes.Start[l] = l < count ? std::max(jobs[l].Offset, 0) : frames;
  }

  alignas(32) v4d contribL[kChunk];
  alignas(32) v4d contribR[kChunk];

  for (int32_t chunkStart = 0; chunkStart < frames; chunkStart += kChunk) {
    const int32_t chunkEnd = std::min(frames, chunkStart + kChunk);
    int32_t from[kLanes], to[kLanes];
    bool seen[kLanes] = {false, false, false, false};
    for (int l = 0; l < kLanes; ++l) from[l] = to[l] = chunkStart;

    bool pending = true;
    int32_t pos = chunkStart;
    while (pos < chunkEnd && pending) {
      bool active[kLanes];
      bool any = false;
      pending = false;
      int64_t segEnd = chunkEnd;
      for (int l = 0; l < kLanes; ++l) {
        const TGrain* gr = lanes.Grain[l];
        active[l] = false;
        if (gr->AtEnd()) continue;
        pending = true;
        if (lanes.Start[l] > pos) {
          segEnd = std::min<int64_t>(segEnd, lanes.Start[l]);
          continue;
        }
        active[l] = true;
        any = true;
        segEnd = std::min<int64_t>(segEnd, static_cast<int64_t>(pos) + gr->fCounter0);
      }
      if (!pending) break;
      const int32_t end = static_cast<int32_t>(segEnd);
      if (!any) {
        std::memset(static_cast<void*>(contribL + (pos - chunkStart)), 0, sizeof(v4d) * (end - pos));
        std::memset(static_cast<void*>(contribR + (pos - chunkStart)), 0, sizeof(v4d) * (end - pos));
        pos = end;
        continue;
      }
      const int32_t n = end - pos;
      RunSegment(lanes, active, n, contribL + (pos - chunkStart), contribR + (pos - chunkStart));
      for (int l = 0; l < kLanes; ++l) {
        if (!active[l]) continue;
        TGrain* gr = lanes.Grain[l];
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
    Accumulate(OutL, chunkStart, chunkEnd, contribL, from, to);
    Accumulate(OutR, chunkStart, chunkEnd, contribR, from, to);
  }
}

// The same code compiled twice: for any x86-64 (SSE2) and for AVX2, chosen at
// run time.
void RenderAllBaseline(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames) {
  for (int32_t j = 0; j < count; j += kLanes) RenderGroup(jobs + j, std::min(kLanes, count - j), OutL, OutR, frames);
}

__attribute__((target("avx2"))) void RenderAllAvx2(const TGrainRenderJob* jobs, int32_t count, float* OutL,
                                                   float* OutR, int32_t frames) {
  for (int32_t j = 0; j < count; j += kLanes) RenderGroup(jobs + j, std::min(kLanes, count - j), OutL, OutR, frames);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

void RenderGrains(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames,
                  TGrainRendererPath path) {
  if (frames <= 0 || count <= 0) return;
  const bool avx2 = path != TGrainRendererPath::Baseline && HasAvx2();
  if (avx2)
    RenderAllAvx2(jobs, count, OutL, OutR, frames);
  else
    RenderAllBaseline(jobs, count, OutL, OutR, frames);
}

const char* GrainRendererPath() { return HasAvx2() ? "avx2" : "sse2"; }

}  // namespace kelvane
