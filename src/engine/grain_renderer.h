#pragma once
// Renders the grains of a voice for one block, several grains at a time in
// SIMD lanes. Each grain's arithmetic is exactly that of TGrain::Synthesize
// and the grains' frames are added into the buffers in job order, so the
// result is bit-identical to calling Synthesize on each job in turn.
//
// Rendering draws no random numbers, so a voice can first walk its slots in
// order, creating the grains that start in the block (the draws stay in slot
// order), and then render all jobs at once:
//
//   for each slot s:
//     if the slot holds a grain:
//       if grain.RemainingFrames() <= n:     // it ends in this block
//         ending[s] = grain; job (&ending[s], 0); the slot is free
//       else job (&grain, 0)
//     if the slot is free and a grain starts at frame d < n:
//       create it in the slot; job (&grain, d); next onset ...
//   RenderGrains(jobs, count, bufL, bufR, n)
//
// A new grain that already ends within its first block keeps its slot until
// the next block, as with the plain loop. (Tested as VoiceSlotsBatchedEqualPlain.)
//
// Real-time safe: no allocation, no locks; any block length.

#include <cstdint>

#include "engine/grain.h"

namespace kelvane {

enum class TGrainRendererPath : uint8_t {
  Auto,    // the fastest path this processor has: Avx512, Avx2 or Scalar
  Sse2,    // the two-lane SSE2 kernel (any x86-64; measured slower than Scalar)
  Scalar,  // the plain per-grain loop
  Avx2,    // four grains in 256-bit lanes, one channel at a time
  Avx512,  // four grains, both channels, in 512-bit lanes
};

struct TGrainRenderJob {
  TGrain* Grain = nullptr;
  int32_t Offset = 0;  // first frame of the block the grain renders (>= 0)
};

// The same as, for each job in order:
//   job.Grain->Synthesize(OutL + job.Offset, OutR + job.Offset, frames - job.Offset)
// Afterwards each grain's AtEnd() tells whether it ended in this block.
void RenderGrains(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR, int32_t frames,
                  TGrainRendererPath path = TGrainRendererPath::Auto);

// The plain loop above, one grain after the other (the reference).
void RenderGrainsScalar(const TGrainRenderJob* jobs, int32_t count, float* OutL, float* OutR,
                        int32_t frames);

// Whether this processor runs path (a path it lacks renders as Auto).
bool GrainRendererPathSupported(TGrainRendererPath path);

// The name of a path ("avx512", "avx2", "sse2", "scalar"); Auto names the path
// it takes on this processor.
const char* GrainRendererPathName(TGrainRendererPath path);
// Which code path RenderGrains takes by default on this processor.
const char* GrainRendererPath();

// Makes Auto take path (where this processor has it) for the whole process,
// so that benchmarks can measure the engine on each path; Auto again restores
// the best path.
void SetAutoGrainRendererPath(TGrainRendererPath path);

}  // namespace kelvane
