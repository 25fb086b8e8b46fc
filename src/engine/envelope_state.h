#pragma once
// The per-voice state of one envelope and its evaluation, one sample per call,
// over the envelope's runtime table: start, segments (straight and curved),
// sustain hold, loops, release with a sample-exact delay, the forced 5 ms
// fade and the end.
//
// Runs on the audio thread: no allocation, no locks, no exceptions.

#include <array>
#include <cstdint>

#include "model/envelope.h"

namespace kelvane {

struct TRteValue {
  TEnvStage Stage = esStart;
  double Value = 0.0;  // current output
  double Init = 0.0;   // value at the start of the current segment
  double Delta = 0.0;  // per sample (straight segment) or in total (curved)
  int32_t Node = 0;    // node the current segment leaves
  int32_t Loop = -1;   // loop node, -1 for none
  uint32_t Count = 0;  // samples taken in the current segment
  double Diff = 0.0;   // fractional segment length carried to the next segment
  bool ForseRelease = false;  // the 5 ms fade is running
  int32_t ToRelease = -1;     // samples still to wait before the release; -1: none pending

  // Starts the state for a pressed key; env's runtime table must already be
  // scaled for the note (TEnvelope::UpdateRtnNote).
  void Start(const TEnvelope& env);
  // Asks for the release after delta samples (the voice's key release).
  void RequestRelease(int32_t delta) { ToRelease = delta; }
  // The next sample's value; advances the state. k is the envelope's index in
  // the voice's list (envelope 0, the amplitude, always releases).
  double NextEnvValue(const TEnvelope& env, int k);

  void StartSegment(const TEnvelope& env, int i);
  void StartForcedRelease(const TEnvelope& env, int i);
  void StartRelease(const TEnvelope& env, int k);
};

inline constexpr int kMaxRteValues = 32;
using TRteValues = std::array<TRteValue, kMaxRteValues>;

}  // namespace kelvane
