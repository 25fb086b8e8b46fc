#pragma once
// Renders the grains of a voice for one block, several grains at a time in
// SIMD lanes. Each grain's arithmetic is exactly that of TGrain::Synthesize
// and the grains' frames are added into the buffers in job order, so the
// result is bit-identical to calling Synthesize on each job in turn.
//
// Jobs are independent of the random sequence: a voice first creates the
// grains that start in a block (drawing in slot order), then renders all
// jobs in slot order. A slot whose grain ends in the block and that receives a
// new grain in the same block appears twice: the old grain, then the new one
// (TGrain::RemainingFrames() <= frames tells beforehand that a grain ends).
//
// Real-time safe: no allocation, no locks; any block length.

#include <cstdint>

#include "engine/grain.h"

namespace kelvane {

enum class TGrainRendererPath : uint8_t {
  Auto,    // the four-lane AVX2 kernel where the processor has it, else Scalar
  Sse2,    // the two-lane SSE2 kernel (any x86-64; measured slower than Scalar)
  Scalar,  // the plain per-grain loop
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

// Which code path RenderGrains takes by default on this processor ("avx2" or
// "scalar").
const char* GrainRendererPath();

}  // namespace kelvane
