#pragma once
// One grain: a short read of the sample at a random position and rate, shaped
// by a raised-cosine attack, a flat sustain and a raised-cosine release, bent
// by a distortion curve and added with its own left and right gains into the
// voice's block buffers.
//
// A grain is a plain, copyable record: the voice keeps its grains in
// preallocated slots and creating or ending one allocates nothing.

#include <cstdint>

#include "core/random.h"
#include "dsp/distort_type.h"
#include "engine/distortion.h"
#include "engine/sample.h"

namespace kelvane {

// What a grain draws from its voice when it is created. The voice owns the
// sample and the generators (whose ranges it keeps up to date) and fills the
// current pan, pan spread, amplitude and distortion type before each start.
struct TGrainSource {
  const TSample* Sample = nullptr;
  TRangedDoubleRandomNumberGenerator* InskipSamplesGenerator = nullptr;  // start, frames
  TRangedDoubleRandomNumberGenerator* PlaybackRateGenerator = nullptr;   // frames per frame
  TRangedLongRandomNumberGenerator* DurationGenerator = nullptr;         // whole frames
  TRangedDoubleRandomNumberGenerator* PanGenerator = nullptr;            // -0.5 ... 0.5
  TRangedDoubleRandomNumberGenerator* DistortionGenerator = nullptr;     // amount
  TRangedDoubleRandomNumberGenerator* AmplitudeGenerator = nullptr;      // peak amplitude
  TRangedDoubleRandomNumberGenerator* GrainShapeGenerator = nullptr;     // sustain share 0 ... 0.98
  float PanValue = 0.5f;        // the voice's fPanValue (1 is full left)
  float PanRandomValue = 0.0f;  // the voice's fPanRandomValue
  float Amplitude = 0.0f;       // the voice's fAmplitude
  TDistortType DistortType = TDistortType::dtHard;
};

// Draws the grain's amplitude and grain shape and splits duration (at least 3
// frames) into attack, sustain and release, each at least 1 frame, adding up to
// duration.
void MakeAmplitudeAttackGrainShapeRelease(TRangedDoubleRandomNumberGenerator& amplitudeGenerator,
                                          TRangedDoubleRandomNumberGenerator& grainShapeGenerator,
                                          int32_t duration, float& amplitude, int32_t& attack,
                                          int32_t& sustain, int32_t& release);

class TGrain {
 public:
  // Draws and prepares the grain from the voice, in this order: sample start,
  // playback rate, duration, pan, distortion amount, amplitude, grain shape.
  void Create(const TGrainSource& aVoice);

  // Adds up to length frames of the grain into the two buffers; stops at the
  // grain's end and leaves the rest of the buffers untouched.
  void Synthesize(float* OutL, float* OutR, int32_t length);

  // The grain has played its release.
  bool AtEnd() const { return fCounter0 == 0; }

  // Frames left until the end (all remaining phases).
  int64_t RemainingFrames() const {
    return static_cast<int64_t>(fCounter0) + fCounter1 + fCounter2;
  }

  // Moves the envelope to its next phase once the current one has run out.
  void ShiftPhases();

  // Per-frame gain of the envelope oscillator; advances it by one frame.
  double NextGain() {
    const double gain = (fY1 + 1.0) * fAmpD2;
    const double y = fB1 * fY1 - fY2;
    fY2 = fY1;
    fY1 = y;
    return gain;
  }

  // State, in declaration order of the grain record.
  const TSample* fSample = nullptr;
  double fIndex = 0.0;
  double fIncrement = 0.0;
  float fLeft = 0.0f;
  float fRight = 0.0f;
  double fY1 = 0.0;
  double fY2 = 0.0;
  double fB1 = 0.0;
  float fAmpD2 = 0.0f;
  int32_t fCounter0 = 0;
  int32_t fCounter1 = 0;
  int32_t fCounter2 = 0;
  float fInitialPhase1 = 0.0f;
  float fInitialPhase2 = 0.0f;
  float fPhaseIncrement1 = 0.0f;
  float fPhaseIncrement2 = 0.0f;
  float fDistortion = 0.0f;  // the drawn amount, then the curve's constant k
  bool fDistortOn = false;
  TDistortType fDistortType = TDistortType::dtHard;
  double fBitMul = 0.0;
  double fBitDiv = 0.0;
};

}  // namespace kelvane
