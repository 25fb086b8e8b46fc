#pragma once
// The synth's 47 parameters. The row index is the host's parameter index;
// rows 0..45 are stored in presets, row 46 "Changed" only tells the host that
// the preset changed.

#include "model/parameter.h"

namespace kelvane {

inline constexpr int kParamCount = 47;
inline constexpr int kStoredParamCount = 46;

extern const TVSTParam kParamTable[kParamCount];

// Row indexes.
enum TParamIndex : int {
  piMasterLevel = 0,
  piGrainLevel = 1,
  piGrainRandom = 2,
  piPan = 3,
  piPanRandom = 4,
  piPitchRandom = 5,
  piDuration = 6,
  piDurationRandom = 7,
  piInteronset = 8,
  piInteronsetRandom = 9,
  piOffset = 10,
  piOffsetRandom = 11,
  piGrainShape = 12,
  piGrainShapeRandom = 13,
  piDistortion = 14,
  piDistortionRandom = 15,
  piDistortionType = 16,
  piCoarsePitch = 17,
  piFinePitch = 18,
  piFilter = 19,
  piFilterCutoff = 20,
  piFilterResonance = 21,
  piFilterType = 22,
  piFilterLinkToPitch = 23,
  piDelay = 24,
  piDelayTempoSync = 25,
  piDelayTimeLeft = 26,
  piDelayTimeRight = 27,
  piDelayWetLevel = 28,
  piDelayCrossfeed = 29,
  piDelayFeedback = 30,
  piDelayFilterLPCutoff = 31,
  piDelayFilterHPCutoff = 32,
  piDelayModRate = 33,
  piDelayModDepth = 34,
  piDelayModType = 35,
  piReverb = 36,
  piReverbDryLevel = 37,
  piReverbWetLevel = 38,
  piReverbLength = 39,
  piReverbWidth = 40,
  piReverbFilterLPCutoff = 41,
  piReverbFilterHPCutoff = 42,
  piLow = 43,
  piHigh = 44,
  piWide = 45,
  piChanged = 46,
};

}  // namespace kelvane
