#pragma once
// What the vector grain kernels read from the grains of a group, lane by lane,
// before they load it into vectors (internal to the grain renderer).

#include <cmath>
#include <cstdint>

#include "engine/grain.h"

namespace kelvane::grain_kernel {

// Whether grain g, over the positions of its next frames (including a
// kernel's read-ahead), reads only narrow windows of its sample and stays
// inside it, so that no position needs the end clamps.
inline bool ReadsNarrow(const TGrain& g, int32_t frames) {
  const double p0 = g.fIndex, inc = g.fIncrement;
  const int32_t len = g.fSample->Length();
  if (!(p0 >= 0.0) || std::signbit(p0) || !(inc >= 0.0) || !(inc < 1e9) || len <= 0) return false;
  // The positions are p0 plus repeated additions of inc: at most this far,
  // with a whole frame to spare for their roundings.
  const double last = p0 + static_cast<double>(frames) * inc + 1.0;
  if (!(last < static_cast<double>(len) - 1.0)) return false;
  return g.fSample->NarrowWindows(static_cast<int64_t>(p0), static_cast<int64_t>(last));
}

// What the frame loop does with the samples: nothing, the group's one curve in
// the lanes (the curve's TDistortType as a number), or the plain curve lane by
// lane.
constexpr int kModeClean = -1, kModePlain = -2;

// The values of W grains, lane by lane. Inactive lanes hold an idle grain
// that reads four silent frames at position 0.
template <int W>
struct TLaneValues {
  alignas(32) double Y1[W], Y2[W], B1[W], Amp[W], Index[W], Inc[W], Len[W], Left[W], Right[W];
  // The curve's constants; lanes without distortion get harmless ones (their
  // results are discarded).
  alignas(32) double K[W], M[W], D[W];
  const float* Base[W];
  bool Distort[W];
  bool Narrow = true;  // every active lane reads only narrow windows (ReadsNarrow)
  int Mode = kModeClean;
  bool CurveEverywhere = false;  // every lane is distorted
  // Every active lane's envelope stands still (a grain's sustain): with
  // b1 = 2 and y1 = y2 = c, the oscillator's next value 2 c - c is c again,
  // exactly, so the envelope gain is the same on every frame.
  bool Steady = true;

  // g[l] for the lanes with active[l]; frames: the frames the loop renders
  // plus its read-ahead.
  TLaneValues(TGrain* const* g, const bool* active, int32_t frames) {
    static constexpr TStereo kSilence[4] = {};
    bool anyDistort = false;
    CurveEverywhere = true;
    for (int l = 0; l < W; ++l) {
      Distort[l] = active[l] && g[l]->fDistortOn;
      anyDistort = anyDistort || Distort[l];
      CurveEverywhere = CurveEverywhere && Distort[l];
      if (active[l]) {
        const TGrain& gr = *g[l];
        Y1[l] = gr.fY1;
        Y2[l] = gr.fY2;
        B1[l] = gr.fB1;
        Amp[l] = gr.fAmpD2;
        Index[l] = gr.fIndex;
        Inc[l] = gr.fIncrement;
        Len[l] = gr.fSample->Length();
        Left[l] = gr.fLeft;
        Right[l] = gr.fRight;
        Base[l] = &gr.fSample->Frames()->Left;
        Narrow = Narrow && ReadsNarrow(gr, frames);
        Steady = Steady && gr.fB1 == 2.0 && gr.fY1 == gr.fY2 && std::fabs(gr.fY1) <= 1.0;
      } else {
        Y1[l] = Y2[l] = B1[l] = Amp[l] = Index[l] = Inc[l] = Left[l] = Right[l] = 0.0;
        Len[l] = 1.0;
        Base[l] = &kSilence[0].Left;
      }
      K[l] = Distort[l] ? g[l]->fDistortion : 0.5f;
      M[l] = Distort[l] ? g[l]->fBitMul : 1.0;
      D[l] = Distort[l] ? g[l]->fBitDiv : 1.0;
    }
    // The distorted lanes share one curve (the usual case): run it in the
    // lanes; the curves with exp and atan, or mixed curves, lane by lane.
    if (anyDistort) {
      int first = 0;
      while (!Distort[first]) ++first;
      const TDistortType type = g[first]->fDistortType;
      Mode = static_cast<int>(type);
      if (type == TDistortType::dtSigmoid || type == TDistortType::dtTube) Mode = kModePlain;
      for (int l = 0; l < W; ++l)
        if (Distort[l] && g[l]->fDistortType != type) Mode = kModePlain;
    }
  }
};

}  // namespace kelvane::grain_kernel
