/*
 * Flattens a TEnvelope into the fixed-size arrays of TEnvRuntime and steps an envelope generator
 * over them. Load builds the arrays from the node list, scaling levels by the key's KS factor and
 * converting times to samples, while Take copies precomputed entries from env.Rtn. TRteValue
 * tracks the current segment: Start begins at node 0, EndSegment moves on and handles sustain
 * holds, loops and the end, and StartRelease jumps to the release part. The TEnvelope overloads of
 * Start and NextEnvValue rebuild a runtime on every call.
 */
#include "engine/envelope_state.h"

#include <cmath>

namespace kelvane {

void TEnvRuntime::Load(const TEnvelope& src, float sampleRate, double tempo, int note,
                       bool zeroBipolarEnd) {
  // Clamped so the loop never reads past kMaxEnvNodes entries.
  const int count = src.Count() < 0 ? 0 : (src.Count() > kMaxEnvNodes ? kMaxEnvNodes : src.Count());
  Count = count;
  Used = src.Used();
  InfLoop = src.InfLoop();
  SampleRate = sampleRate;
  Looped = false;
  LoopNode = -1;
  SustainNode = 0;
  LastNonZero = -1;
  if (note < 0) note = 0;
  if (note > 127) note = 127;
  const double k = src.KS[static_cast<size_t>(note)];
  const bool sync = src.TempoSync();
  const bool bipolar = zeroBipolarEnd && src.EnvType() == etBipolar;
  for (int i = 0; i < count; ++i) {
    const TEnvNode& node = src.NodeAt(i);
    // With zeroBipolarEnd, a bipolar envelope's last node ends at level 0.
    const double level = bipolar && node.NodeType == enLast ? 0.0 : node.Value;
    const size_t j = static_cast<size_t>(i);
    Type[j] = node.NodeType;
    Level[j] = level * k;
    Slope[j] = SlopeExponent(node.Slope);
    const double time = std::nearbyint(node.Time);
    double samples;
    if (sync)
      samples = time * static_cast<double>(sampleRate) * 0.12 / tempo;
    else
      samples = time * static_cast<double>(sampleRate) * 0.001;
    // At least one sample; a damaged time (NaN) also becomes one sample.
    Time[j] = samples >= 1.0 ? samples : 1.0;
    if (node.NodeType == enLoop) {
      if (LoopNode < 0) LoopNode = i;
      // The first loop node is kept, and it makes the envelope loop only if another node follows
      // it.
      if (i < count - 1) Looped = true;
    }
    // Node 0 is never taken as the sustain node, so SustainNode 0 means there is none.
    if (node.NodeType == enSustain && i >= 1 && SustainNode == 0) SustainNode = i;
    // Tested on the level before KS scaling.
    if (level != 0.0) LastNonZero = i;
  }
}

void TEnvRuntime::Take(const TEnvelope& env) {
  const int count = env.Count() < 0 ? 0 : (env.Count() > kMaxEnvNodes ? kMaxEnvNodes : env.Count());
  Count = count;
  Used = env.Used();
  InfLoop = env.InfLoop();
  SampleRate = env.SampleRate();
  Looped = env.Looped();
  LoopNode = -1;
  SustainNode = 0;
  LastNonZero = -1;
  for (int i = 0; i < count; ++i) {
    const TEnvNode& node = env.NodeAt(i);
    const size_t j = static_cast<size_t>(i);
    // Levels, times and slopes come from the precomputed Rtn entries, while the loop, sustain and
    // last-non-zero markers come from the nodes themselves.
    const TRTENode& r = env.Rtn[j];
    Type[j] = r.NType;
    Level[j] = r.Value;
    Time[j] = r.Time;
    Slope[j] = r.Slope;
    if (node.NodeType == enLoop && LoopNode < 0) LoopNode = i;
    if (node.NodeType == enSustain && i >= 1 && SustainNode == 0) SustainNode = i;
    if (node.Value != 0.0) LastNonZero = i;
  }
}

void TRteValue::Start(const TEnvelope& env) {
  TEnvRuntime r;
  r.Take(env);
  Start(r);
}

double TRteValue::NextEnvValue(const TEnvelope& env, int k) {
  TEnvRuntime r;
  r.Take(env);
  return NextEnvValue(r, k);
}

void TRteValue::Start(const TEnvRuntime& env) {
  Stage = esStart;
  ForseRelease = false;
  Value = LevelAt(env, 0);
  Diff = 0.0;
  StartSegment(env, 0);
  Loop = env.LoopNode;
  ToRelease = -1;
}

void TRteValue::StartSegment(const TEnvRuntime& env, int i) {
  Node = i;
  Init = Value;
  // Slope 1 is linear and Delta is the per-sample step, e.g. from 0 to 1 over 100 samples gives
  // 0.01; other slopes store the whole level change.
  if (SlopeAt(env, i + 1) == 1.0)
    Delta = (LevelAt(env, i + 1) - Init) / TimeAt(env, i + 1);
  else
    Delta = LevelAt(env, i + 1) - Init;
  Count = 0;
}

void TRteValue::StartForcedRelease(const TEnvRuntime& env, int i) {
  Node = i;
  Init = Value;
  // Falls to zero in 5 ms; at 48000 Hz from 0.8 the step is -0.8 / 240.
  Delta = -Init / (static_cast<double>(env.SampleRate) * 0.005);
  ForseRelease = true;
  Count = 0;
}

void TRteValue::StartRelease(const TEnvRuntime& env, int k) {
  // For k > 0, an unused or endlessly looping envelope ignores release.
  if (k > 0 && (!env.Used || env.InfLoop)) return;
  // The end is final: a late release must not bring an ended envelope back.
  if (Stage == esEnd) return;
  Stage = esRelease;
  const int count = env.Count;
  const int from = Node > 0 ? Node : 0;
  // A looped envelope releases by jumping to the first sustain node at or after the current node;
  // if there is none, only the stage changes.
  if (env.Looped) {
    for (int i = from; i < count; ++i)
      if (env.Type[static_cast<size_t>(i)] == enSustain) {
        StartSegment(env, i);
        break;
      }
    return;
  }
  bool moving = false;
  for (int i = from; i < count; ++i) {
    TNodeType t = env.Type[static_cast<size_t>(i)];
    if (t == enNormal || t == enFirst) {
      moving = true;
      break;
    }
  }
  // Otherwise the segment prepared at the sustain node goes on as the release.
  if (!moving) return;
  const int s = env.SustainNode;
  // If a non-zero level lies at or after the sustain node the release follows the nodes; otherwise
  // it fades out over 5 ms.
  if (env.LastNonZero >= s)
    StartSegment(env, s);
  else
    StartForcedRelease(env, s);
}

void TRteValue::EndSegment(const TEnvRuntime& env, double len) {
  const int count = env.Count;
  // Diff carries the samples run past the segment length into the next segment.
  Diff = static_cast<double>(Count) - len;
  if (Stage == esRelease && TypeAt(env, Node + 1) == enLast) {
    Value = LevelAt(env, Node + 1);
    Stage = esEnd;
    return;
  }
  StartSegment(env, Node + 1);
  if (Node >= count - 1) {
    Value = LevelAt(env, Node);
    Stage = esEnd;
    return;
  }
  // On reaching a sustain node during the start or sustain stage, the value holds there, or jumps
  // back to the loop node when one exists.
  if (TypeAt(env, Node) == enSustain && (Stage == esStart || Stage == esSustain)) {
    Value = LevelAt(env, Node);
    if (Loop < 0) {
      if (Stage == esStart) Stage = esSustain;
      // Nothing but zero levels from here on: the envelope has ended.
      if (env.LastNonZero < Node) Stage = esEnd;
    } else {
      Stage = esStart;
      StartSegment(env, Loop);
    }
  }
}

}  // namespace kelvane
