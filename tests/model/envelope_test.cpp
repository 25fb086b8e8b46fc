/*
 * Exercises TEnvelope editing, default contents, the runtime table Rtn, the 128-entry key-scaling
 * table KS, change notifications, copying and error messages. The fixture owns a 44100 Hz list,
 * and Bipolar() adds a default bipolar envelope to it. The tests show that each node edit rebuilds
 * the matching Rtn entries and KS values at once. Rtn times are node times in milliseconds
 * converted to samples through the list's sample rate and, under tempo sync, its tempo. ErrorOf
 * turns a thrown EKelvaneError into its message, or "" when the call succeeds.
 */
#include "model/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/env_list.h"
#include "model/slope_curve.h"

namespace kelvane {
namespace {

// AbsTime is left unset, because the envelope computes it from the times.
TEnvNode Node(TNodeType t, double v, double time, double slope = 0) {
  TEnvNode n;
  n.NodeType = t;
  n.Value = v;
  n.Time = time;
  n.Slope = slope;
  return n;
}

TKSNode Ks(TKSNodeType t, double v, int pitch, double slope = 0) {
  TKSNode n;
  n.NType = t;
  n.Value = v;
  n.Pitch = pitch;
  n.Slope = slope;
  return n;
}

// Returns an empty string when nothing is thrown, so expecting "" asserts that the call succeeded.
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EKelvaneError& e) {
    return e.what();
  }
  return "";
}

class EnvelopeTest : public ::testing::Test {
 protected:
  TEnvList list{44100.0f};
  TEnvelope& Bipolar() { return list.Add(etBipolar, "Amplitude Value", false); }
};

TEST_F(EnvelopeTest, FreshEnvelope) {
  TEnvelope e(&list, etUnipolar);
  EXPECT_EQ(e.Count(), 0);
  EXPECT_EQ(e.KsCount(), 0);
  EXPECT_EQ(e.NodeIndex(), -1);
  EXPECT_EQ(e.Zoom(), 1.0);
  EXPECT_EQ(e.Range(), 1.0);
  EXPECT_EQ(e.WndOffset(), 0.0);
  EXPECT_FALSE(e.Used() || e.Visible() || e.Selected() || e.TempoSync() || e.InfLoop() || e.Snaped());
  EXPECT_EQ(e.SampleRate(), 44100.0f);
}

TEST_F(EnvelopeTest, DefaultContentsPerType) {
  struct Case {
    TEnvType type;
    int count;
    double values[4];
    double abs[4];
  };
  // Bipolar times are 100, 1000 and 500 ms, giving absolute times 0, 100, 1100 and 1600. The other
  // two types use 1000 and 500, giving 0, 1000 and 1500.
  const Case cases[] = {{etBipolar, 4, {0, 1, 1, 0}, {0, 100, 1100, 1600}},
                        {etUnipolar, 3, {0, 0, 0}, {0, 1000, 1500}},
                        {etFree, 3, {1, 1, 1}, {0, 1000, 1500}}};
  for (const Case& c : cases) {
    TEnvelope e(&list, c.type);
    TEnvelope::FillDefault(e);
    ASSERT_EQ(e.Count(), c.count);
    EXPECT_EQ(e.Name(), "Amplitude#1");
    EXPECT_EQ(e.NodeIndex(), 0);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(e.GetNode(i).Value, c.values[i]);
      EXPECT_EQ(e.GetNode(i).AbsTime, c.abs[i]);
    }
    EXPECT_EQ(e.GetNode(c.count - 2).NodeType, enSustain);
    EXPECT_EQ(e.GetNode(c.count - 1).NodeType, enLast);
    ASSERT_EQ(e.KsCount(), 3);
    EXPECT_EQ(e.GetKsNode(1).Pitch, 63);
    // The default key nodes give a factor of 1.0 at every note.
    for (double k : e.KS) EXPECT_EQ(k, 1.0);
    EXPECT_FALSE(e.Looped());
  }
}

TEST_F(EnvelopeTest, RuntimeEntries) {
  struct Case {
    double time;
    bool sync;
    double tempo;
    double samples;
    double storedTime;
  };
  // Stored times round to whole ms, half to even: 120.5 goes to 120 and 121.5 to 122. Samples are
  // ms × 44.1, with a minimum of 1 for zero. With tempo sync the result is scaled by 120 / tempo,
  // so at 60 bpm 1000 ms becomes 88200.
  const Case cases[] = {
      {120.5, false, 120, 120 * 44.1, 120},  {121.5, false, 120, 122 * 44.1, 122},
      {0, false, 120, 1, 0},                 {1000, false, 120, 44100, 1000},
      {1000, true, 120, 44100, 1000},        {1000, true, 60, 88200, 1000},
      {0.01, false, 120, 1, 0},
  };
  for (const Case& c : cases) {
    TEnvList l(44100.0f);
    l.SetTempo(c.tempo);
    TEnvelope& e = l.Add(etFree, "X", false);
    e.SetTempoSync(c.sync);
    TEnvNode n = e.GetNode(1);
    n.Time = c.time;
    n.Slope = 100;
    e.SetNode(1, n);
    EXPECT_EQ(e.GetNode(1).Time, c.storedTime);
    EXPECT_NEAR(e.Rtn[1].Time, c.samples, 1e-9) << c.time;
    // A node slope of 100 becomes the runtime exponent exp(100 / 100) = e.
    EXPECT_DOUBLE_EQ(e.Rtn[1].Slope, std::exp(1.0));
    EXPECT_EQ(e.Rtn[1].NType, enSustain);
  }
}

TEST_F(EnvelopeTest, TempoSyncSwitchRecomputes) {
  list.SetTempo(60);
  TEnvelope& e = Bipolar();
  // Node 2's 1000 ms is 44100 samples. Switching sync on at 60 bpm doubles it. A later tempo
  // change on the list alone recomputes it to 1000 × 44.1 × 120 / 240 = 22050.
  EXPECT_DOUBLE_EQ(e.Rtn[2].Time, 44100);
  e.SetTempoSync(true);
  EXPECT_DOUBLE_EQ(e.Rtn[2].Time, 88200);
  list.SetTempo(240);
  EXPECT_DOUBLE_EQ(e.Rtn[2].Time, 22050);
}

TEST_F(EnvelopeTest, SlopeCurve) {
  // SlopeExponent(s) is exp(s / 100), so ±300 gives e^±3. SlopeCurve bends one way for exponents
  // above 1 and mirrors for those below: 0.8480 + 0.1520 = 1. Exponent 1 is the identity, and the
  // ends 0 and 1 stay fixed.
  EXPECT_NEAR(SlopeCurve(0.5, SlopeExponent(100)), 0.8480, 1e-4);
  EXPECT_NEAR(SlopeCurve(0.5, SlopeExponent(-100)), 0.1520, 1e-4);
  EXPECT_NEAR(SlopeExponent(-300), 0.0498, 1e-4);
  EXPECT_NEAR(SlopeExponent(300), 20.09, 1e-2);
  EXPECT_EQ(SlopeCurve(0.3, 1.0), 0.3);
  EXPECT_EQ(SlopeCurve(0.0, 0.5), 0.0);
  EXPECT_EQ(SlopeCurve(1.0, 2.0), 1.0);
}

TEST_F(EnvelopeTest, KeyScalingTable) {
  TEnvelope& e = Bipolar();
  // (0, 0) to (127, 1), straight.
  e.DeleteKsNode(1);
  e.SetKsNode(0, Ks(knFirst, 0.0, 0));
  // With key nodes (0, 0) and (127, 1), KS[n] = n / 127.
  for (int n = 0; n < 128; ++n) EXPECT_NEAR(e.KS[static_cast<size_t>(n)], n / 127.0, 1e-6) << n;
  EXPECT_EQ(e.KS[127], 1.0);
  // A key node at 63 takes effect from note 63.
  e.InsertKsNode(1, Ks(knNormal, 0.25, 63));
  EXPECT_EQ(e.KS[63], 0.25);
  EXPECT_NEAR(e.KS[62], 0.25 * 62 / 63, 1e-6);
  // Note 95 lies in the segment from pitch 63 (0.25) to pitch 127 (1.0): 0.25 + 0.75 × (95 - 63) /
  // 64 = 0.625.
  EXPECT_NEAR(e.KS[95], 0.25 + 0.75 * 32 / 64, 1e-6);
  // A curved key segment uses the right node's slope.
  e.SetKsNode(2, Ks(knLast, 1.0, 127, 100));
  EXPECT_NEAR(e.KS[95], 0.25 + 0.75 * (1 - std::pow(0.5, std::exp(1.0))), 1e-6);
}

TEST_F(EnvelopeTest, UpdateRtnNoteScalesLevelsOnly) {
  TEnvelope& e = Bipolar();
  e.SetKsNode(0, Ks(knFirst, 0.5, 0));
  e.SetKsNode(1, Ks(knNormal, 0.5, 63));
  double t1 = e.Rtn[1].Time;
  // Note 10 falls between key nodes at 0 and 63, both 0.5, so every runtime level is halved. Times
  // stay as they were.
  e.UpdateRtnNote(10);
  EXPECT_EQ(e.Rtn[1].Value, 0.5);
  EXPECT_EQ(e.Rtn[2].Value, 0.5);
  EXPECT_EQ(e.Rtn[1].Time, t1);
  // The next runtime update writes the plain level again.
  e.ResetSlope(1);
  EXPECT_EQ(e.Rtn[1].Value, 1.0);
}

TEST_F(EnvelopeTest, NodeEditing) {
  TEnvelope& e = Bipolar();
  e.InsertNode(1, Node(enLoop, 0.3, 50));
  ASSERT_EQ(e.Count(), 5);
  EXPECT_EQ(e.GetNode(1).NodeType, enLoop);
  EXPECT_EQ(e.Rtn[1].NType, enLoop);
  EXPECT_EQ(e.Rtn[2].Value, 1.0);  // shifted with its node
  // Looped turns true once a node of type enLoop exists, and false again after it is deleted.
  EXPECT_TRUE(e.Looped());
  e.DeleteNode(1);
  EXPECT_EQ(e.Count(), 4);
  EXPECT_FALSE(e.Looped());
  EXPECT_EQ(e.Rtn[3].NType, enLast);
  e.DeleteNode(1);  // enNormal
  EXPECT_EQ(e.Count(), 3);
  EXPECT_EQ(e.GetNode(1).NodeType, enSustain);
}

TEST_F(EnvelopeTest, LoopedIgnoresTheLastNode) {
  TEnvelope& e = Bipolar();
  TEnvNode last = e.GetNode(3);
  last.NodeType = enLoop;
  e.SetNode(3, last);
  // An enLoop on the final node does not count as a loop.
  EXPECT_FALSE(e.Looped());
}

TEST_F(EnvelopeTest, EditingErrors) {
  TEnvelope& e = Bipolar();
  struct Case {
    std::function<void()> op;
    const char* message;
  };
  // InsertNode(4) fails on 4 nodes, so insert indices must be below Count. The range check comes
  // before the root check: DeleteNode(7) reports the index. Sustain, last, and the first and last
  // key nodes cannot be deleted.
  const Case cases[] = {
      {[&] { e.GetNode(4); }, "List index out of bounds (4)"},
      {[&] { e.SetNode(-1, TEnvNode{}); }, "List index out of bounds (-1)"},
      {[&] { e.InsertNode(4, TEnvNode{}); }, "List index out of bounds (4)"},
      {[&] { e.DeleteNode(7); }, "List index out of bounds (7)"},
      {[&] { e.ResetSlope(4); }, "List index out of bounds (4)"},
      {[&] { e.GetKsNode(3); }, "List index out of bounds (3)"},
      {[&] { e.SetKsNode(3, TKSNode{}); }, "List index out of bounds (3)"},
      {[&] { e.InsertKsNode(3, TKSNode{}); }, "List index out of bounds (3)"},
      {[&] { e.DeleteKsNode(-2); }, "List index out of bounds (-2)"},
      {[&] { e.ResetKsSlope(5); }, "List index out of bounds (5)"},
      {[&] { e.DeleteNode(2); }, "Unable delete root node!"},
      {[&] { e.DeleteNode(3); }, "Unable delete root node!"},
      {[&] { e.DeleteKsNode(0); }, "Unable delete root node!"},
      {[&] { e.DeleteKsNode(2); }, "Unable delete root node!"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.op), c.message);
  // After all fourteen failures both tables keep their sizes.
  EXPECT_EQ(e.Count(), 4);
  EXPECT_EQ(e.KsCount(), 3);
}

TEST_F(EnvelopeTest, NodeLimits) {
  TEnvelope& e = Bipolar();
  while (e.Count() < kMaxEnvNodes) e.InsertNode(1, Node(enNormal, 0.5, 1));
  EXPECT_EQ(ErrorOf([&] { e.AddNode(TEnvNode{}); }), "Can't add node. Max node limit is 40");
  EXPECT_EQ(ErrorOf([&] { e.InsertNode(1, TEnvNode{}); }), "Can't add node. Max node limit is 40");
  EXPECT_THROW(e.AddNode(TEnvNode{}), EEnvListError);
  EXPECT_EQ(e.Count(), 40);
  while (e.KsCount() < kMaxKsNodes) e.InsertKsNode(1, Ks(knNormal, 1, 1));
  EXPECT_EQ(ErrorOf([&] { e.AddKsNode(TKSNode{}); }), "Can't add node. Max node limit is 32");
  EXPECT_EQ(ErrorOf([&] { e.InsertKsNode(1, TKSNode{}); }), "Can't add node. Max node limit is 32");
  EXPECT_EQ(e.KsCount(), 32);
}

TEST_F(EnvelopeTest, KeyScalingFaultNamesTheCurveValue) {
  TEnvelope& e = Bipolar();
  e.SetKsNode(0, Ks(knFirst, 0.5, 0));
  e.DeleteKsNode(1);
  // Extreme slopes stay finite.
  EXPECT_EQ(ErrorOf([&] { e.SetKsNode(1, Ks(knLast, 1.0, 127, -1e6)); }), "");
  EXPECT_EQ(ErrorOf([&] { e.SetKsNode(1, Ks(knLast, 1.0, 127, 1e6)); }), "");
  EXPECT_EQ(ErrorOf([&] { e.SetKsNode(1, Ks(knLast, 1.0, 127, std::nan(""))); }), "");
  // A damaged level is a fault at the first note it touches.
  e.SetKsNode(0, Ks(knFirst, 0.0, 0));
  EXPECT_EQ(ErrorOf([&] { e.SetKsNode(1, Ks(knLast, std::nan(""), 127)); }), "Error y=0.000000");
}

TEST_F(EnvelopeTest, ChangeEvents) {
  TEnvelope& e = Bipolar();
  int changes = 0;
  e.SetOnChange([&](TEnvelope& s) {
    EXPECT_EQ(&s, &e);
    ++changes;
  });
  e.SetUsed(false);
  e.SetUsed(false);
  // SetUsed fires on every call, even when nothing changes. SetInfLoop and SetSnaped fire only on
  // a real change.
  EXPECT_EQ(changes, 2);  // Used always fires
  e.SetInfLoop(false);
  e.SetSnaped(false);
  EXPECT_EQ(changes, 2);
  e.SetInfLoop(true);
  e.SetSnaped(true);
  EXPECT_EQ(changes, 4);
  e.SetTempoSync(true);  // one per node
  // Tempo sync fires once for each of the 4 nodes. UpdateRtnNote and DeleteNode fire nothing,
  // while ResetKsSlope fires once.
  EXPECT_EQ(changes, 8);
  e.UpdateRtnNote(60);
  e.DeleteNode(1);
  EXPECT_EQ(changes, 8);
  e.ResetKsSlope(0);
  EXPECT_EQ(changes, 9);
}

TEST_F(EnvelopeTest, AssignFollowsTheTypeRule) {
  TEnvelope& bip = Bipolar();
  TEnvelope& uni = list.Add(etUnipolar, "Pan", false);
  TEnvelope& fre = list.Add(etFree, "Shape", false);
  uni.SetTempoSync(true);
  uni.SetNodeIndex(2);
  // A bipolar target ignores a unipolar source. A free target takes the tables, TempoSync and
  // NodeIndex but keeps its own name and type. A null source changes nothing.
  bip.Assign(&uni);
  EXPECT_EQ(bip.Count(), 4);  // types differ: nothing
  fre.Assign(&uni);
  EXPECT_EQ(fre.Count(), 3);
  EXPECT_TRUE(fre.TempoSync());
  EXPECT_EQ(fre.NodeIndex(), 2);
  EXPECT_EQ(fre.Name(), "Shape");
  EXPECT_EQ(fre.EnvType(), etFree);
  EXPECT_EQ(fre.GetNode(0).Value, 0.0);
  fre.Assign(nullptr);
  EXPECT_EQ(fre.Count(), 3);
}

TEST_F(EnvelopeTest, LoadTablesForcesBipolarEndToZero) {
  TEnvelope& e = Bipolar();
  TEnvNode nodes[3] = {Node(enNormal, 0, 0), Node(enSustain, 1, 10), Node(enLast, 0.7, 10)};
  TKSNode ks[2] = {Ks(knFirst, 1, 0), Ks(knLast, 1, 127)};
  e.LoadTables(3, nodes, 2, ks);
  // A bipolar envelope's last level is forced to zero in both the node table and Rtn.
  EXPECT_EQ(e.GetNode(2).Value, 0.0);
  EXPECT_EQ(e.Rtn[2].Value, 0.0);
  EXPECT_THROW(e.LoadTables(41, nodes, 2, ks), EEnvListError);
  EXPECT_THROW(e.LoadTables(3, nodes, 33, ks), EEnvListError);
  // The limit failures leave the previously loaded 3-node tables in place.
  EXPECT_EQ(e.Count(), 3);
}

TEST_F(EnvelopeTest, FlagsByte) {
  TEnvelope& e = Bipolar();
  // Envelopes added through the fixture start visible and selected. SetFlags replaces the whole
  // byte.
  EXPECT_EQ(e.Flags(), efVisible | efSelected);
  e.SetFlags(efUsed | efTempoSync | efSnaped);
  EXPECT_TRUE(e.Used() && e.TempoSync() && e.Snaped());
  EXPECT_FALSE(e.Visible() || e.Selected() || e.InfLoop());
  EXPECT_EQ(e.Flags(), efUsed | efTempoSync | efSnaped);
}

}  // namespace
}  // namespace kelvane
