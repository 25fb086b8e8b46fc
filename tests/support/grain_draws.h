#pragma once
// The generators a grain draws its properties from, wired into a
// TGrainSource as a voice wires its own; tests set the ranges and the
// source's voice values (sample, pan, amplitude, curve).

#include "engine/grain.h"

namespace kelvane::test {

struct GrainDraws {
  TRangedDoubleRandomNumberGenerator start, rate, pan{-0.5, 0.5}, distortion, amplitude, shape;
  TRangedLongRandomNumberGenerator duration;
  TGrainSource source;

  GrainDraws() {
    source.InskipSamplesGenerator = &start;
    source.PlaybackRateGenerator = &rate;
    source.DurationGenerator = &duration;
    source.PanGenerator = &pan;
    source.DistortionGenerator = &distortion;
    source.AmplitudeGenerator = &amplitude;
    source.GrainShapeGenerator = &shape;
  }
  // The source points at the generators: no copies.
  GrainDraws(const GrainDraws&) = delete;
  GrainDraws& operator=(const GrainDraws&) = delete;
};

}  // namespace kelvane::test
