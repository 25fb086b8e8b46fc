#include "engine/envelope_state.h"

#include <cmath>

#include "model/slope_curve.h"

namespace kelvane {

namespace {

const TRTENode kZeroEntry{};

// Runtime entry i, or an entry of zeros outside the nodes in use: nothing
// reads past the node table.
const TRTENode& Entry(const TEnvelope& env, int i) {
  if (i < 0 || i >= env.Count()) return kZeroEntry;
  return env.Rtn[static_cast<size_t>(i)];
}

}  // namespace

void TRteValue::Start(const TEnvelope& env) {
  Stage = esStart;
  ForseRelease = false;
  Value = Entry(env, 0).Value;
  Diff = 0.0;
  StartSegment(env, 0);
  Loop = -1;
  for (int i = 0; i < env.Count(); ++i)
    if (env.NodeAt(i).NodeType == enLoop) {
      Loop = i;
      break;
    }
  ToRelease = -1;
}

void TRteValue::StartSegment(const TEnvelope& env, int i) {
  Node = i;
  Init = Value;
  const TRTENode& n = Entry(env, i + 1);
  if (n.Slope == 1.0)
    Delta = (n.Value - Init) / n.Time;
  else
    Delta = n.Value - Init;
  Count = 0;
}

void TRteValue::StartForcedRelease(const TEnvelope& env, int i) {
  Node = i;
  Init = Value;
  Delta = -Init / (static_cast<double>(env.SampleRate()) * 0.005);
  ForseRelease = true;
  Count = 0;
}

void TRteValue::StartRelease(const TEnvelope& env, int k) {
  if (k > 0 && (!env.Used() || env.InfLoop())) return;
  // The end is final: a late release must not bring an ended envelope back.
  if (Stage == esEnd) return;
  Stage = esRelease;
  const int count = env.Count();
  const int from = Node > 0 ? Node : 0;
  if (env.Looped()) {
    for (int i = from; i < count; ++i)
      if (env.Rtn[static_cast<size_t>(i)].NType == enSustain) {
        StartSegment(env, i);
        break;
      }
    return;
  }
  bool moving = false;
  for (int i = from; i < count; ++i) {
    TNodeType t = env.Rtn[static_cast<size_t>(i)].NType;
    if (t == enNormal || t == enFirst) {
      moving = true;
      break;
    }
  }
  // Otherwise the segment prepared at the sustain node goes on as the release.
  if (!moving) return;
  int s = 0;
  for (int i = 1; i < count; ++i)
    if (env.NodeAt(i).NodeType == enSustain) {
      s = i;
      break;
    }
  bool nonZero = false;
  for (int i = s; i < count; ++i)
    if (env.NodeAt(i).Value != 0.0) {
      nonZero = true;
      break;
    }
  if (nonZero)
    StartSegment(env, s);
  else
    StartForcedRelease(env, s);
}

double TRteValue::NextEnvValue(const TEnvelope& env, int k) {
  // A release asked for with delta d starts on the (d + 1)-th call.
  if (ToRelease == 0) {
    StartRelease(env, k);
    ToRelease = -1;
  } else if (ToRelease > 0) {
    --ToRelease;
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

  const int count = env.Count();
  // No segment leaves the last node: the envelope freezes there.
  if (Node >= count - 1) {
    if (count > 0) Value = Entry(env, count - 1).Value;
    Stage = esEnd;
    return Value;
  }

  const TRTENode& c = Entry(env, Node);
  const TRTENode& n = Entry(env, Node + 1);
  if (c.NType != enLast) {
    if (n.Slope == 1.0) {
      Value = Init + Delta * static_cast<double>(Count);
    } else {
      double t = static_cast<double>(Count) / n.Time;
      Value = Init + SlopeCurve(t, n.Slope) * Delta;
    }
  }
  ++Count;

  const double len = n.Time - Diff;
  if (static_cast<double>(Count) >= std::nearbyint(len)) {
    Diff = static_cast<double>(Count) - len;
    if (Stage == esRelease && n.NType == enLast) {
      Value = n.Value;
      Stage = esEnd;
    } else {
      StartSegment(env, Node + 1);
      const TRTENode& cur = Entry(env, Node);
      if (Node >= count - 1) {
        Value = cur.Value;
        Stage = esEnd;
        return Value;
      }
      if (cur.NType == enSustain && (Stage == esStart || Stage == esSustain)) {
        Value = cur.Value;
        if (Loop < 0) {
          if (Stage == esStart) Stage = esSustain;
          bool allZero = true;
          for (int i = Node; i < count; ++i)
            if (env.NodeAt(i).Value != 0.0) {
              allZero = false;
              break;
            }
          if (allZero) Stage = esEnd;
        } else {
          Stage = esStart;
          StartSegment(env, Loop);
        }
      }
    }
  }
  return Value;
}

}  // namespace kelvane
