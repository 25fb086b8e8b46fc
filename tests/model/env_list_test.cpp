/*
 * Tests the envelope list: its empty defaults, the 18 built-in synth envelopes, numbered names,
 * the 32-envelope limit, and how deleting shifts both the envelopes and the selection. It also
 * covers tempo checks and tempo-synced timing, copy and paste between compatible envelope types,
 * resetting an envelope, and CopyFrom into a list with another sample rate. Failures are checked
 * through the text of the thrown EKelvaneError.
 */
#include "model/env_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

// Runs f and returns the text of an EKelvaneError it throws, or an empty string when f returns
// normally; other exceptions pass through.
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EKelvaneError& e) {
    return e.what();
  }
  return "";
}

TEST(EnvListTest, Creation) {
  TEnvList l(48000.0f);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Tempo(), 120.0);
  EXPECT_EQ(l.EditMode(), emEnv);
  EXPECT_EQ(l.Clipboard(), nullptr);
  EXPECT_EQ(l.SelEnvelope(), nullptr);
  EXPECT_FALSE(l.CanPaste());
}

// The built-in set has 18 envelopes with selection at 0; sampled entries check names, types and
// ranges, such as 24 for Pitch, and that each is visible, selected and at the list's rate.
TEST(EnvListTest, SynthEnvelopeSet) {
  TEnvList l(44100.0f);
  l.AddSynthEnvelopes();
  ASSERT_EQ(l.Count(), 18);
  EXPECT_EQ(l.SelIndex(), 0);
  const struct {
    int index;
    const char* name;
    TEnvType type;
    double range;
  } cases[] = {{0, "Amplitude Value", etBipolar, 1}, {2, "Pan", etUnipolar, 1}, {4, "Pitch", etUnipolar, 24},
               {5, "Pitch Random", etFree, 1},       {17, "Filter Resonance", etFree, 1}};
  for (const auto& c : cases) {
    TEnvelope& e = l.GetEnvelope(c.index);
    EXPECT_EQ(e.Name(), c.name);
    EXPECT_EQ(e.EnvType(), c.type);
    EXPECT_EQ(e.Range(), c.range);
    EXPECT_TRUE(e.Visible() && e.Selected());
    EXPECT_EQ(e.SampleRate(), 44100.0f);
  }
}

// A numbered add appends "#n", where n is one more than the count of existing envelopes named
// exactly the base name plus "#"; "Panorama#1" and an unnumbered "Pan" do not count, so the third
// Pan becomes Pan#3.
TEST(EnvListTest, NumberedNames) {
  TEnvList l(44100.0f);
  l.Add(etBipolar, "Amplitude", false);
  l.Add(etFree, "Pan", true);
  l.Add(etFree, "Pan", true);
  l.Add(etFree, "Panorama", true);  // "Panorama#1" does not count as a Pan
  l.Add(etFree, "Pan", false);      // no "#": never matches
  int selChanges = 0;
  l.SetOnChange([&](TEnvList&) { ++selChanges; });
  // The new envelope becomes the selection at index 5 and fires the change callback once.
  TEnvelope& e = l.Add(etFree, "Pan", true);
  EXPECT_EQ(l.GetEnvelope(1).Name(), "Pan#1");
  EXPECT_EQ(l.GetEnvelope(2).Name(), "Pan#2");
  EXPECT_EQ(l.GetEnvelope(3).Name(), "Panorama#1");
  EXPECT_EQ(e.Name(), "Pan#3");
  EXPECT_EQ(l.SelIndex(), 5);
  EXPECT_EQ(l.SelEnvelope(), &e);
  EXPECT_EQ(selChanges, 1);
  // The new envelope itself does not count.
  TEnvList m(44100.0f);
  // In an empty list the first numbered add gets #1.
  EXPECT_EQ(m.Add(etFree, "Amplitude", true).Name(), "Amplitude#1");
  EXPECT_EQ(m.Add(etFree, "Amplitude", true).Name(), "Amplitude#2");
}

TEST(EnvListTest, EnvelopeLimit) {
  TEnvList l(44100.0f);
  for (int i = 0; i < kMaxEnvelopes; ++i) l.Add(etFree, "E", false);
  // The 33rd add throws with the limit in its text and leaves both the count and the selection on
  // the last envelope.
  EXPECT_EQ(ErrorOf([&] { l.Add(etFree, "E", false); }), "Can't add envelope. Max envelope limit is 32");
  EXPECT_EQ(l.Count(), 32);
  EXPECT_EQ(l.SelIndex(), 31);
}

TEST(EnvListTest, DeleteRules) {
  TEnvList l(44100.0f);
  l.AddSynthEnvelopes();
  // Index 0 cannot be deleted, and out-of-range indices are reported with the index.
  EXPECT_EQ(ErrorOf([&] { l.Delete(0); }), "Unable delete main envelope!");
  EXPECT_EQ(ErrorOf([&] { l.Delete(18); }), "List index out of bounds (18)");
  EXPECT_EQ(ErrorOf([&] { l.GetEnvelope(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(l.Count(), 18);
  l.SetSelIndex(5);
  TEnvelope* sixth = &l.GetEnvelope(6);
  // Later envelopes move down one place and keep their addresses, and the selection drops from 5
  // to 4.
  l.Delete(5);
  EXPECT_EQ(l.Count(), 17);
  EXPECT_EQ(l.SelIndex(), 4);
  EXPECT_EQ(&l.GetEnvelope(5), sixth);
  l.SetSelIndex(3);
  l.Delete(10);  // the selection moves whichever envelope went
  EXPECT_EQ(l.SelIndex(), 2);
  // Deletes the envelope at index 2 and moves the selection to 1.
  l.DeleteSelected();
  EXPECT_EQ(l.Count(), 15);
  EXPECT_EQ(l.SelIndex(), 1);
}

TEST(EnvListTest, TempoRules) {
  TEnvList l(44100.0f);
  l.AddSynthEnvelopes();
  l.GetEnvelope(1).SetTempoSync(true);
  // A zero tempo throws and leaves the tempo at 120.
  EXPECT_EQ(ErrorOf([&] { l.SetTempo(0); }), "Invalid tempo value (0)");
  EXPECT_EQ(l.Tempo(), 120.0);
  l.SetTempo(60);
  // Synced times scale with 1/tempo, so halving 120 to 60 doubles the 44100 frames that the
  // unsynced envelope keeps to 88200.
  EXPECT_DOUBLE_EQ(l.GetEnvelope(1).Rtn[1].Time, 88200);
  EXPECT_DOUBLE_EQ(l.GetEnvelope(2).Rtn[1].Time, 44100);  // not synchronised
}

// A unipolar envelope with a node at -0.75 is copied to the clipboard.
TEST(EnvListTest, CopyAndPaste) {
  TEnvList l(44100.0f);
  l.AddSynthEnvelopes();
  l.SetSelIndex(2);  // unipolar "Pan"
  TEnvNode n = l.GetEnvelope(2).GetNode(1);
  n.Value = -0.75;
  l.GetEnvelope(2).SetNode(1, n);
  l.CopyEnvelope();
  ASSERT_NE(l.Clipboard(), nullptr);
  EXPECT_EQ(l.Clipboard()->EnvType(), etUnipolar);
  EXPECT_TRUE(l.CanPaste());

  l.SetSelIndex(0);  // bipolar: refused
  EXPECT_FALSE(l.CanPaste());
  // Pasting onto a bipolar envelope is refused and leaves its 4 nodes and the value 1.0 unchanged.
  l.PasteEnvelope();
  EXPECT_EQ(l.GetEnvelope(0).Count(), 4);
  EXPECT_EQ(l.GetEnvelope(0).GetNode(1).Value, 1.0);

  l.SetSelIndex(7);  // free: takes it
  EXPECT_TRUE(l.CanPaste());
  int changes = 0;
  l.GetEnvelope(7).SetOnChange([&](TEnvelope&) { ++changes; });
  // A free envelope takes the nodes and their computed values and fires its change callback, but
  // keeps its own type and name.
  l.PasteEnvelope();
  EXPECT_GT(changes, 0);
  TEnvelope& e = l.GetEnvelope(7);
  EXPECT_EQ(e.Count(), 3);
  EXPECT_EQ(e.GetNode(1).Value, -0.75);
  EXPECT_EQ(e.Rtn[1].Value, -0.75);
  EXPECT_EQ(e.EnvType(), etFree);
  EXPECT_EQ(e.Name(), "Duration Random");
}

TEST(EnvListTest, ResetEnvelopeKeepsNameAndFlags) {
  TEnvList l(44100.0f);
  l.AddSynthEnvelopes();
  l.SetSelIndex(6);
  TEnvelope& e = l.GetEnvelope(6);
  e.SetUsed(true);
  e.SetZoom(3);
  e.AddKsNode(TKSNode{});
  e.InsertNode(1, TEnvNode{enNormal, {}, 0.2, 10, 10, 0});
  e.SetNodeIndex(3);
  // Nodes, key-scale nodes and the node index return to defaults, while name, the used flag and
  // zoom stay.
  l.ResetEnvelope();
  EXPECT_EQ(e.Count(), 3);
  EXPECT_EQ(e.KsCount(), 3);
  EXPECT_EQ(e.NodeIndex(), 0);
  EXPECT_EQ(e.Name(), "Duration Value");
  EXPECT_TRUE(e.Used());
  EXPECT_EQ(e.Zoom(), 3.0);
}

TEST(EnvListTest, CopyFromTakesContentsNotNames) {
  TEnvList src(44100.0f);
  src.AddSynthEnvelopes();
  src.SetTempo(90);
  TEnvelope& pitch = src.GetEnvelope(4);
  pitch.SetUsed(true);
  pitch.SetTempoSync(true);
  pitch.SetZoom(5);
  TEnvNode n = pitch.GetNode(1);
  n.Value = 0.5;
  n.Time = 1200;
  pitch.SetNode(1, n);

  // An empty list builds the envelopes first.
  TEnvList voice(48000.0f);
  // Copying into an empty list first builds the 18 envelopes, then takes the tempo, flags and
  // nodes but not the zoom.
  voice.CopyFrom(src);
  ASSERT_EQ(voice.Count(), 18);
  EXPECT_EQ(voice.Tempo(), 90.0);
  TEnvelope& v = voice.GetEnvelope(4);
  EXPECT_EQ(v.Name(), "Pitch");
  EXPECT_TRUE(v.Used());
  EXPECT_TRUE(v.TempoSync());
  EXPECT_EQ(v.Zoom(), 1.0);  // the editor's view is not copied
  EXPECT_EQ(v.GetNode(1).Value, 0.5);
  // Times are recomputed at the copy's rate: 1200 * 48000 * 0.12 / 90 = 76800 frames.
  EXPECT_DOUBLE_EQ(v.Rtn[1].Time, 1200 * 48000.0 * 0.12 / 90);  // the copy's own rate

  // A prepared list keeps its envelopes (no reallocation) and takes new contents.
  TEnvelope* before = &voice.GetEnvelope(4);
  pitch.SetUsed(false);
  // A second copy reuses the same envelope objects and only takes the new contents, such as the
  // cleared used flag.
  voice.CopyFrom(src);
  EXPECT_EQ(&voice.GetEnvelope(4), before);
  EXPECT_FALSE(voice.GetEnvelope(4).Used());
}

}  // namespace
}  // namespace kelvane
