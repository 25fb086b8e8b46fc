#pragma once
// The per-voice state of one envelope and its evaluation, one sample per call,
// over the envelope's runtime table: start, segments (straight and curved),
// sustain hold, loops, release with a sample-exact delay, the forced 5 ms
// fade and the end.
//
// A voice keeps, per envelope, only what the evaluation reads (TEnvRuntime):
// the runtime table scaled for the note and timed for the voice's rate and
// tempo, and the few node facts the stages look up.
//
// Runs on the audio thread: no allocation, no locks, no exceptions.

#include <array>
#include <cmath>
#include <cstdint>

#include "model/envelope.h"
#include "model/slope_curve.h"

namespace kelvane {

// One envelope as a note plays it.
struct TEnvRuntime {
  int32_t Count = 0;         // nodes in use
  bool Used = false;
  bool InfLoop = false;
  bool Looped = false;       // one of the nodes 0..Count-2 is a loop node
  float SampleRate = 44100.0f;
  int32_t LoopNode = -1;     // first loop node, -1 for none
  int32_t SustainNode = 0;   // first sustain node after node 0, 0 for none
  int32_t LastNonZero = -1;  // last node whose (unscaled) level is not 0, -1 for none
  // The runtime table, field by field; entries 0..Count-1 are valid.
  std::array<double, kMaxEnvNodes> Level{};  // scaled for the note
  std::array<double, kMaxEnvNodes> Time{};   // segment length in samples, >= 1
  std::array<double, kMaxEnvNodes> Slope{};  // curve exponent
  std::array<TNodeType, kMaxEnvNodes> Type{};

  // Takes src for a note: levels scaled by the key-scaling factor of note,
  // segment lengths for sampleRate and tempo. zeroBipolarEnd: the levels of
  // the last nodes of a bipolar envelope read as 0 (as a copied list has them).
  void Load(const TEnvelope& src, float sampleRate, double tempo, int note, bool zeroBipolarEnd);
  // Takes env's runtime table as it stands (already scaled for a note).
  void Take(const TEnvelope& env);
};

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

  // Starts the state for a pressed key.
  void Start(const TEnvRuntime& env);
  // Asks for the release after delta samples (the voice's key release).
  void RequestRelease(int32_t delta) { ToRelease = delta; }
  // The next sample's value; advances the state. k is the envelope's index in
  // the voice's list (envelope 0, the amplitude, always releases).
  inline double NextEnvValue(const TEnvRuntime& env, int k);
  // When the next n values are all Value (the envelope holds or has ended and
  // no release falls due within them), advances the state past them exactly
  // as n calls of NextEnvValue would and returns true; otherwise changes
  // nothing and returns false.
  bool SkipConstant(int32_t n) {
    if (Stage != esSustain && Stage != esEnd) return false;
    if (ToRelease >= 0) {
      if (ToRelease < n) return false;
      ToRelease -= n;
    }
    return true;
  }
  // The same for a whole envelope (tools and tests); its runtime table must
  // already be scaled for the note (TEnvelope::UpdateRtnNote). Not for the
  // per-frame path: each call takes the table over.
  void Start(const TEnvelope& env);
  double NextEnvValue(const TEnvelope& env, int k);

  void StartSegment(const TEnvRuntime& env, int i);
  void StartForcedRelease(const TEnvRuntime& env, int i);
  void StartRelease(const TEnvRuntime& env, int k);

 private:
  // The current segment has run its length: moves on to the next one.
  void EndSegment(const TEnvRuntime& env, double len);
  // Outside the nodes in use an entry reads as zeros: nothing reads past the table.
  static bool InTable(const TEnvRuntime& env, int i) { return i >= 0 && i < env.Count; }
  static double LevelAt(const TEnvRuntime& env, int i) {
    return InTable(env, i) ? env.Level[static_cast<size_t>(i)] : 0.0;
  }
  static double TimeAt(const TEnvRuntime& env, int i) {
    return InTable(env, i) ? env.Time[static_cast<size_t>(i)] : 0.0;
  }
  static double SlopeAt(const TEnvRuntime& env, int i) {
    return InTable(env, i) ? env.Slope[static_cast<size_t>(i)] : 0.0;
  }
  static TNodeType TypeAt(const TEnvRuntime& env, int i) {
    return InTable(env, i) ? env.Type[static_cast<size_t>(i)] : enOff;
  }
};

inline double TRteValue::NextEnvValue(const TEnvRuntime& env, int k) {
  // A release asked for with delta d starts on the (d + 1)-th call.
  if (ToRelease >= 0) {
    if (ToRelease == 0) {
      StartRelease(env, k);
      ToRelease = -1;
    } else {
      --ToRelease;
    }
  }

  if (Stage == esSustain || Stage == esEnd) return Value;

  // The 5 ms fade runs straight to 0 and ends the envelope there.
  if (Stage == esRelease && ForseRelease) {
    Value = Init + Delta * static_cast<double>(Count);
    bool reached = Init >= 0.0 ? Value <= 0.0 : Value >= 0.0;
    if (reached) {
      Value = 0.0;
      Stage = esEnd;
    }
    ++Count;
    return Value;
  }

  const int count = env.Count;
  // No segment leaves the last node: the envelope freezes there.
  if (Node >= count - 1) {
    if (count > 0) Value = LevelAt(env, count - 1);
    Stage = esEnd;
    return Value;
  }

  // Node < Count - 1: both entries are in the table.
  const size_t c = static_cast<size_t>(Node);
  const size_t n = c + 1;
  const double time = env.Time[n];
  if (env.Type[c] != enLast) {
    const double slope = env.Slope[n];
    if (slope == 1.0) {
      Value = Init + Delta * static_cast<double>(Count);
    } else {
      double t = static_cast<double>(Count) / time;
      Value = Init + SlopeCurve(t, slope) * Delta;
    }
  }
  ++Count;

  const double len = time - Diff;
  if (static_cast<double>(Count) >= std::nearbyint(len)) EndSegment(env, len);
  return Value;
}

inline constexpr int kMaxRteValues = 32;
using TRteValues = std::array<TRteValue, kMaxRteValues>;

}  // namespace kelvane
