/*
 * Checks TRteValue, the running state of one envelope for a voice. Start loads the first node's
 * level and first step from a TEnvelope, and each NextEnvValue call returns the current value and
 * advances one sample through the start, sustain, release and end stages. The Env helper builds a
 * one-envelope TEnvList at a given sample rate from nodes with relative times in milliseconds. The
 * tests cover straight and curved segments, carried fractional lengths, and sustain and release
 * timing. They also cover the forced fade of a zero tail, loops, key scaling, inactive envelopes
 * and running off the node table.
 */
#include "engine/envelope_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/env_list.h"

namespace kelvane {
namespace {

// One node as a test writes it: type, level, milliseconds since the previous node, and slope,
// where 0 is a straight segment.
struct N {
  TNodeType type;
  double value;
  double ms;
  double slope = 0;
};

// One envelope with the given nodes in a list running at sampleRate.
class Env {
 public:
  // Builds the node table with AbsTime as the running sum of the relative times, so a node's
  // AbsTime equals the total duration up to it.
  Env(float sampleRate, std::vector<N> nodes, TEnvType type = etFree) : fList(sampleRate) {
    TEnvelope& e = fList.Add(type, "E", false);
    std::vector<TEnvNode> t;
    double abs = 0;
    for (const N& n : nodes) {
      TEnvNode x;
      x.NodeType = n.type;
      x.Value = n.value;
      x.Time = n.ms;
      abs += n.ms;
      x.AbsTime = abs;
      x.Slope = n.slope;
      t.push_back(x);
    }
    // Passes the envelope's own key-scaling nodes back in, so only the level and time table is
    // replaced.
    e.LoadTables(static_cast<int>(t.size()), t.data(), e.KsCount(), e.KsNodes().data());
    e.SetUsed(true);
    // Runtime levels exist only after UpdateRtnNote. Tests that change key-scaling nodes call it
    // again before Start.
    e.UpdateRtnNote(60);
  }
  // Both operators reach the single envelope at index 0 of the list.
  TEnvelope& operator*() { return fList.GetEnvelope(0); }
  TEnvelope* operator->() { return &fList.GetEnvelope(0); }

 private:
  TEnvList fList;
};

TRteValue Started(const TEnvelope& e) {
  TRteValue s;
  s.Start(e);
  return s;
}

// Calls until the state leaves node `node`; answers how many calls it took.
int CallsOnNode(TRteValue& s, const TEnvelope& e, int k, int node) {
  int calls = 0;
  // The cap on calls keeps a node that is never left from hanging the test.
  while (s.Node == node && calls < 100000) {
    s.NextEnvValue(e, k);
    ++calls;
  }
  return calls;
}

TEST(EnvelopeStateTest, StartState) {
  Env e(1000, {{enNormal, 0.25, 0}, {enLoop, 1, 10}, {enSustain, 0.5, 10}, {enLast, 0, 10}});
  TRteValue s = Started(*e);
  EXPECT_EQ(s.Stage, esStart);
  EXPECT_EQ(s.Value, 0.25);
  EXPECT_EQ(s.Init, 0.25);
  // Delta is (1 − 0.25) / 10 per sample, because 10 ms at 1000 Hz is 10 samples.
  EXPECT_DOUBLE_EQ(s.Delta, 0.075);
  EXPECT_EQ(s.Node, 0);
  // Loop holds the index of the loop node. ToRelease of -1 means no release is pending.
  EXPECT_EQ(s.Loop, 1);
  EXPECT_EQ(s.Count, 0u);
  EXPECT_EQ(s.Diff, 0.0);
  EXPECT_EQ(s.ToRelease, -1);
  EXPECT_FALSE(s.ForseRelease);
}

TEST(EnvelopeStateTest, StraightSegmentValues) {
  Env e(1000, {{enNormal, 0, 0}, {enNormal, 1, 100}, {enSustain, 0.5, 100}, {enLast, 0, 100}});
  TRteValue s = Started(*e);
  // Each call returns the value before stepping, so the first call gives 0 and the hundredth gives
  // 0.99.
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(s.NextEnvValue(*e, 0), i * 0.01, 1e-12) << i;
  EXPECT_EQ(s.Node, 1);
  // The segment doesn't snap to its target level of 1. The next segment starts from the 0.99 that
  // was last returned.
  EXPECT_NEAR(s.Init, 0.99, 1e-12);
  EXPECT_NEAR(s.NextEnvValue(*e, 0), 0.99, 1e-12);  // the next segment starts from there
}

TEST(EnvelopeStateTest, CurvedSegmentValues) {
  Env e(1000, {{enNormal, 0, 0}, {enNormal, 1, 100, 100}, {enSustain, 1, 100}, {enLast, 0, 100}});
  TRteValue s = Started(*e);
  // For a curved segment Delta holds the whole change, not a per-sample step.
  EXPECT_EQ(s.Delta, 1.0);  // a curved segment keeps the total change
  double v = 0;
  for (int i = 0; i <= 50; ++i) v = s.NextEnvValue(*e, 0);
  // After 51 calls the segment is halfway. Slope 100 gives 1 − 0.5^e, and slope -100 gives 0.5^e.
  EXPECT_NEAR(v, 1 - std::pow(0.5, std::exp(1.0)), 1e-12);
  Env f(1000, {{enNormal, 0, 0}, {enNormal, 1, 100, -100}, {enSustain, 1, 100}, {enLast, 0, 100}});
  s = Started(*f);
  for (int i = 0; i <= 50; ++i) v = s.NextEnvValue(*f, 0);
  EXPECT_NEAR(v, std::pow(0.5, std::exp(1.0)), 1e-12);
}

TEST(EnvelopeStateTest, FractionalLengthsCarryOver) {
  // 100 ms at 1004 Hz: 100.4 samples per segment.
  Env e(1004, {{enNormal, 0, 0}, {enNormal, 1, 100}, {enNormal, 0, 100}, {enNormal, 1, 100}, {enSustain, 1, 100},
               {enLast, 0, 100}});
  TRteValue s = Started(*e);
  // Each segment is 100.4 samples long and the rounding error carries into the next segment. 100.4
  // rounds to 100, leaving Diff -0.4. 100.4 + 0.4 = 100.8 rounds to 101, leaving Diff 0.2. 100.4 −
  // 0.2 = 100.2 rounds to 100.
  EXPECT_EQ(CallsOnNode(s, *e, 0, 0), 100);
  EXPECT_NEAR(s.Diff, -0.4, 1e-9);
  EXPECT_EQ(CallsOnNode(s, *e, 0, 1), 101);  // round(100.8)
  EXPECT_NEAR(s.Diff, 0.2, 1e-9);
  EXPECT_EQ(CallsOnNode(s, *e, 0, 2), 100);  // round(100.2)
}

TEST(EnvelopeStateTest, SustainHoldAndReleaseDelay) {
  for (int delta : {0, 1, 3}) {
    Env e(1000, {{enNormal, 0, 0}, {enNormal, 1, 10}, {enSustain, 0.5, 10}, {enLast, 0, 10}});
    TRteValue s = Started(*e);
    // Two 10-sample segments reach the sustain node after 20 calls, and the last 5 calls only
    // hold.
    for (int i = 0; i < 25; ++i) s.NextEnvValue(*e, 0);
    ASSERT_EQ(s.Stage, esSustain);
    EXPECT_EQ(s.Value, 0.5);  // the sustain node's level exactly
    // The release is delayed by delta calls, during which the sustain level is held.
    s.RequestRelease(delta);
    for (int i = 0; i < delta; ++i) {
      EXPECT_EQ(s.NextEnvValue(*e, 0), 0.5);
      EXPECT_EQ(s.Stage, esSustain) << delta;
    }
    // The (delta + 1)-th call belongs to the release.
    s.NextEnvValue(*e, 0);
    EXPECT_EQ(s.Stage, esRelease) << delta;
    EXPECT_EQ(s.ToRelease, -1);
    int calls = 1;
    while (s.Stage != esEnd && calls < 1000) {
      s.NextEnvValue(*e, 0);
      ++calls;
    }
    // The 10 ms release takes 10 calls including the one that entered it.
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(s.Value, 0.0);  // the last node's level exactly
  }
}

TEST(EnvelopeStateTest, EarlyReleaseJumpsPastTheSustainNode) {
  Env e(1000, {{enNormal, 0, 0}, {enNormal, 1, 100}, {enSustain, 0.5, 100}, {enLast, 0.25, 100}});
  TRteValue s = Started(*e);
  for (int i = 0; i < 40; ++i) s.NextEnvValue(*e, 0);
  // After 40 samples of the attack the value is near 0.4. The release starts from there, not from
  // the sustain level.
  double at = s.Value;
  s.RequestRelease(0);
  EXPECT_EQ(s.NextEnvValue(*e, 0), at);  // from wherever the envelope is
  EXPECT_EQ(s.Node, 2);
  EXPECT_EQ(s.Stage, esRelease);
  // The release step is computed from the current value to the last level over 100 samples.
  EXPECT_NEAR(s.Delta, (0.25 - at) / 100, 1e-12);
}

TEST(EnvelopeStateTest, ForcedFadeOfAZeroTail) {
  // At 44100 Hz the fade is 220.5 samples long.
  for (int k : {0, 5}) {
    // The sustain and last levels are both 0, so the release becomes a fixed linear fade of 220.5
    // samples for both k values.
    Env e(44100, {{enNormal, 0, 0}, {enNormal, 1, 100}, {enSustain, 0, 100}, {enLast, 0, 100}}, etBipolar);
    TRteValue s = Started(*e);
    // 2205 calls put the value halfway up the 100 ms attack, which is 4410 samples long.
    for (int i = 0; i < 2205; ++i) s.NextEnvValue(*e, k);
    const double from = s.Value;
    ASSERT_GT(from, 0.4);
    s.RequestRelease(0);
    std::vector<double> v;
    while (s.Stage != esEnd && v.size() < 1000) v.push_back(s.NextEnvValue(*e, k));
    EXPECT_TRUE(s.ForseRelease);
    // 222 values: the current value, then a fall of from/220.5 per sample that is still positive
    // at index 220 and exactly 0 at index 221.
    ASSERT_EQ(v.size(), 222u) << k;
    EXPECT_EQ(v[0], from);
    EXPECT_NEAR(v[1], from - from / 220.5, 1e-12);
    EXPECT_GT(v[220], 0.0);
    EXPECT_EQ(v[221], 0.0);
    EXPECT_EQ(s.NextEnvValue(*e, k), 0.0);
  }
}

TEST(EnvelopeStateTest, ForcedFadeFromBelowZeroStopsAtZero) {
  // Here the attack goes to -1, and the fade rises to 0 without crossing it.
  Env e(44100, {{enNormal, 0, 0}, {enNormal, -1, 100}, {enSustain, 0, 100}, {enLast, 0, 100}}, etUnipolar);
  TRteValue s = Started(*e);
  for (int i = 0; i < 2205; ++i) s.NextEnvValue(*e, 2);
  s.RequestRelease(0);
  int calls = 0;
  double v = 0;
  while (s.Stage != esEnd && calls < 1000) {
    v = s.NextEnvValue(*e, 2);
    EXPECT_LE(v, 0.0);
    ++calls;
  }
  EXPECT_EQ(calls, 222);
  EXPECT_EQ(v, 0.0);
}

TEST(EnvelopeStateTest, ZeroTailReachedEndsAtTheSustainNode) {
  // A sustain node at level 0 followed by a last level of 0 ends the envelope as soon as it is
  // reached, after 10 calls.
  Env e(1000, {{enNormal, 1, 0}, {enSustain, 0, 10}, {enLast, 0, 10}});
  TRteValue s = Started(*e);
  for (int i = 0; i < 10; ++i) s.NextEnvValue(*e, 0);
  EXPECT_EQ(s.Stage, esEnd);
  EXPECT_EQ(s.Value, 0.0);
  // The end is final: a later release changes nothing.
  s.RequestRelease(0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.NextEnvValue(*e, 0), 0.0);
  EXPECT_EQ(s.Stage, esEnd);
}

TEST(EnvelopeStateTest, ZeroCheckLooksAtTheEditableLevels) {
  // Key scaling 0 makes every runtime level 0, but the nodes are not.
  Env e(1000, {{enNormal, 1, 0}, {enSustain, 0.5, 10}, {enLast, 0, 10}});
  // The key-scaling factor is 0 at every key, so the runtime levels are 0 while the node levels
  // are not. The envelope holds at the sustain node instead of ending.
  e->SetKsNode(0, TKSNode{knFirst, {}, 0.0, 0, {}, 0});
  e->SetKsNode(1, TKSNode{knNormal, {}, 0.0, 63, {}, 0});
  e->SetKsNode(2, TKSNode{knLast, {}, 0.0, 127, {}, 0});
  e->UpdateRtnNote(60);
  TRteValue s = Started(*e);
  for (int i = 0; i < 10; ++i) s.NextEnvValue(*e, 0);
  EXPECT_EQ(s.Stage, esSustain);
  EXPECT_EQ(s.Value, 0.0);
}

TEST(EnvelopeStateTest, LoopCyclesAndReleasesFromTheSustainNode) {
  // Node 1 is the loop node and node 3 the sustain node. While held, the state cycles over nodes 1
  // and 2 and stays in esStart.
  Env e(1000, {{enNormal, 0, 0}, {enLoop, 0.5, 10}, {enNormal, 1, 10}, {enSustain, 0.5, 10}, {enLast, 0, 10}});
  ASSERT_TRUE(e->Looped());
  TRteValue s = Started(*e);
  std::vector<int> nodes;
  for (int i = 0; i < 70; ++i) {
    s.NextEnvValue(*e, 0);
    if (nodes.empty() || nodes.back() != s.Node) nodes.push_back(s.Node);
  }
  EXPECT_EQ(nodes, (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 1}));
  EXPECT_EQ(s.Stage, esStart);
  // Back at the loop node the envelope starts from the sustain level.
  TRteValue t = Started(*e);
  // 30 calls are three 10-sample segments: to node 1, to node 2, and back to node 1, which
  // restarts from 0.5.
  for (int i = 0; i < 30; ++i) t.NextEnvValue(*e, 0);
  EXPECT_EQ(t.Node, 1);
  EXPECT_EQ(t.Init, 0.5);

  // The release from inside the loop jumps to the sustain node and takes its 10 ms segment to the
  // end.
  s.RequestRelease(0);
  s.NextEnvValue(*e, 0);
  EXPECT_EQ(s.Stage, esRelease);
  EXPECT_EQ(s.Node, 3);
  int calls = 1;
  while (s.Stage != esEnd && calls < 1000) {
    s.NextEnvValue(*e, 0);
    ++calls;
  }
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(s.Value, 0.0);
}

TEST(EnvelopeStateTest, InfLoopAndUnusedEnvelopesIgnoreTheRelease) {
  Env e(1000, {{enNormal, 0, 0}, {enLoop, 0.5, 10}, {enNormal, 1, 10}, {enSustain, 0.5, 10}, {enLast, 0, 10}});
  // With InfLoop set, the state for k = 3 drops the release request and keeps cycling. The state
  // for k = 0 releases as usual.
  e->SetInfLoop(true);
  TRteValue amp = Started(*e);
  TRteValue other = Started(*e);
  for (int i = 0; i < 15; ++i) {
    amp.NextEnvValue(*e, 0);
    other.NextEnvValue(*e, 3);
  }
  amp.RequestRelease(0);
  other.RequestRelease(0);
  for (int i = 0; i < 500; ++i) {
    amp.NextEnvValue(*e, 0);
    other.NextEnvValue(*e, 3);
  }
  EXPECT_EQ(amp.Stage, esEnd);  // envelope 0 ignores InfLoop
  EXPECT_EQ(other.Stage, esStart);
  EXPECT_EQ(other.ToRelease, -1);

  Env held(1000, {{enNormal, 0, 0}, {enSustain, 1, 10}, {enLast, 0, 10}});
  // An envelope not marked used holds at its sustain node whatever release is requested.
  held->SetUsed(false);
  TRteValue s = Started(*held);
  for (int i = 0; i < 20; ++i) s.NextEnvValue(*held, 7);
  s.RequestRelease(0);
  for (int i = 0; i < 50; ++i) s.NextEnvValue(*held, 7);
  EXPECT_EQ(s.Stage, esSustain);
}

TEST(EnvelopeStateTest, KeyScaledLevels) {
  Env e(1000, {{enNormal, 0.8, 0}, {enSustain, 0.4, 10}, {enLast, 0, 10}});
  // Both key-scaling nodes carry a factor of 0.5, so at note 100 the levels 0.8 and 0.4 become 0.4
  // and 0.2.
  e->SetKsNode(1, TKSNode{knNormal, {}, 0.5, 63, {}, 0});
  e->SetKsNode(2, TKSNode{knLast, {}, 0.5, 127, {}, 0});
  e->UpdateRtnNote(100);
  TRteValue s = Started(*e);
  EXPECT_EQ(s.Value, 0.4);
  for (int i = 0; i < 10; ++i) s.NextEnvValue(*e, 0);
  EXPECT_EQ(s.Value, 0.2);
}

TEST(EnvelopeStateTest, WithoutSustainTheEnvelopeFreezesAtItsLastNode) {
  Env e(1000, {{enNormal, 0, 0}, {enNormal, 1, 10}, {enLast, 0.5, 10}});
  TRteValue s = Started(*e);
  for (int i = 0; i < 100; ++i) s.NextEnvValue(*e, 0);
  EXPECT_EQ(s.Stage, esEnd);
  EXPECT_EQ(s.Value, 0.5);

  // A full table of 40 nodes, none a sustain node: nothing reads past it.
  std::vector<N> nodes{{enNormal, 0, 0}};
  // kMaxEnvNodes nodes alternate between levels 0 and 1, 1 ms apart, with no sustain or last node.
  // The state stops on the final entry at level 1 within 200 samples.
  for (int i = 1; i < kMaxEnvNodes; ++i) nodes.push_back({enNormal, (i % 2) * 1.0, 1});
  Env full(1000, nodes);
  s = Started(*full);
  for (int i = 0; i < 200; ++i) s.NextEnvValue(*full, 0);
  EXPECT_EQ(s.Stage, esEnd);
  EXPECT_EQ(s.Value, 1.0);

  // A single last node yields its level on the first call and ends at once.
  Env single(1000, {{enLast, 0.3, 0}});
  s = Started(*single);
  EXPECT_EQ(s.NextEnvValue(*single, 0), 0.3);
  EXPECT_EQ(s.Stage, esEnd);
}

}  // namespace
}  // namespace kelvane
