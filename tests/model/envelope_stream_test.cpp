/*
 * Tests the four storage forms of envelopes: the binary record of one envelope, the list stream,
 * the single-envelope file and the INI sections. Each check uses two freshly built synth lists, so
 * slot indices carry fixed types (slot 1 is etFree and slot 2 etUnipolar, as the comments say).
 * RecordOf serializes one envelope and serves as a byte snapshot, so "unchanged" means an
 * identical record. ExpectSameTables compares node and key-scale tables field by field. Damaged
 * input must raise one specific exception and leave the target exactly as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/stream.h"
#include "model/env_list.h"
#include "model/envelope.h"
#include "model/envelope_file.h"
#include "model/envelope_ini.h"
#include "model/envelope_stream.h"
#include "model/preset_format.h"
#include "support/test_support.h"

namespace kelvane {
namespace {

// Saves through SaveEnvelopeToStream into a fresh memory stream. Equal results mean equal type,
// flags and tables as the record stores them, which is why tests compare these byte vectors to
// prove a load changed nothing.
std::vector<uint8_t> RecordOf(const TEnvelope& env) {
  TMemoryStream s;
  SaveEnvelopeToStream(env, s);
  return s.Bytes();
}

// The synth's 18 envelopes.
struct TSynthList {
  // Every list in these tests runs at 44100 Hz, so runtime sample times in any two lists agree.
  TEnvList List{44100.0f};
  TSynthList() { List.AddSynthEnvelopes(); }
};

// The counts are asserted first so the loops below never index past the shorter table. Type and
// flags are not compared here; callers check them separately where they matter.
void ExpectSameTables(const TEnvelope& a, const TEnvelope& b) {
  ASSERT_EQ(a.Count(), b.Count());
  ASSERT_EQ(a.KsCount(), b.KsCount());
  for (int i = 0; i < a.Count(); ++i) {
    const TEnvNode& x = a.Nodes()[i];
    const TEnvNode& y = b.Nodes()[i];
    EXPECT_EQ(x.NodeType, y.NodeType);
    EXPECT_EQ(x.Value, y.Value);
    EXPECT_EQ(x.Time, y.Time);
    EXPECT_EQ(x.AbsTime, y.AbsTime);
    EXPECT_EQ(x.Slope, y.Slope);
  }
  for (int i = 0; i < a.KsCount(); ++i) {
    EXPECT_EQ(a.KsNodes()[i].NType, b.KsNodes()[i].NType);
    EXPECT_EQ(a.KsNodes()[i].Value, b.KsNodes()[i].Value);
    EXPECT_EQ(a.KsNodes()[i].Pitch, b.KsNodes()[i].Pitch);
    EXPECT_EQ(a.KsNodes()[i].Slope, b.KsNodes()[i].Slope);
  }
}

TEST(EnvelopeStream, DefaultBipolarRecordLayout) {
  TSynthList l;
  TEnvelope& env = l.List.GetEnvelope(0);
  env.SetFlags(efUsed | efTempoSync | efSnaped);
  const std::vector<uint8_t> rec = RecordOf(env);
  // Record size for the default bipolar envelope: 3 header bytes, 4 nodes of 40 bytes, 1 key-count
  // byte and 3 key nodes of 32 bytes, giving 3 + 160 + 1 + 96 = 260.
  ASSERT_EQ(rec.size(), 3u + 4 * 40 + 1 + 3 * 32);
  // The header starts with the node count, then the type, then the flags byte.
  EXPECT_EQ(rec[0], 4);
  EXPECT_EQ(rec[1], etBipolar);
  EXPECT_EQ(rec[2], efUsed | efTempoSync | efSnaped);
  // Node 1: enNormal, value 1.0, time 100, abs 100, padding zero.
  const uint8_t* n1 = rec.data() + 3 + 40;
  EXPECT_EQ(n1[0], enNormal);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(n1[i], 0);
  double v;
  std::memcpy(&v, n1 + 8, 8);
  EXPECT_EQ(v, 1.0);
  std::memcpy(&v, n1 + 16, 8);
  EXPECT_EQ(v, 100.0);
  // The key-node count byte follows the node block, at offset 3 + 160 = 163.
  EXPECT_EQ(rec[3 + 160], 3);
  // Key node 1: knNormal at pitch 63.
  const uint8_t* k1 = rec.data() + 4 + 160 + 32;
  EXPECT_EQ(k1[0], knNormal);
  int32_t pitch;
  std::memcpy(&pitch, k1 + 16, 4);
  EXPECT_EQ(pitch, 63);

  // Back into another envelope of the list: same tables, same flags, same bytes.
  TEnvelope& other = l.List.GetEnvelope(1);
  // Slot 1 is etFree, yet the stream load below takes the record's type. The file load in
  // LoadKeepsTheSlotsTypeAndFlags does not.
  TMemoryStream s(rec.data(), static_cast<int64_t>(rec.size()));
  LoadEnvelopeFromStream(other, s, false);
  EXPECT_EQ(other.EnvType(), etBipolar);
  EXPECT_EQ(other.Flags(), efUsed | efTempoSync | efSnaped);
  ExpectSameTables(env, other);
  // Saving again must give the very same 260 bytes, so this load loses nothing that the record
  // holds.
  EXPECT_EQ(RecordOf(other), rec);
}

TEST(EnvelopeStream, BipolarLastNodeLoadsWithLevelZero) {
  TSynthList l;
  TEnvelope& free = l.List.GetEnvelope(1);  // etFree
  TEnvNode last = free.GetNode(free.Count() - 1);
  last.Value = 0.7;
  free.SetNode(free.Count() - 1, last);
  std::vector<uint8_t> rec = RecordOf(free);
  // Relabels the free record as bipolar. The loader then forces the last level from 0.7 to 0.0, as
  // it does for every bipolar envelope.
  rec[1] = etBipolar;
  TMemoryStream s(rec.data(), static_cast<int64_t>(rec.size()));
  TEnvelope& target = l.List.GetEnvelope(3);
  LoadEnvelopeFromStream(target, s, false);
  EXPECT_EQ(target.EnvType(), etBipolar);
  EXPECT_EQ(target.GetNode(target.Count() - 1).Value, 0.0);
}

TEST(EnvelopeStream, ListRoundTripKeepsEveryEnvelope) {
  TSynthList a, b;
  for (int i = 0; i < a.List.Count(); ++i) {
    TEnvelope& env = a.List.GetEnvelope(i);
    // i % 64 gives each of the 18 slots its own flag pattern (0 to 17), so a record landing in the
    // wrong slot would show.
    env.SetFlags(static_cast<uint8_t>(i % 64));
    TEnvNode n = env.GetNode(1);
    n.Value = 0.25 + 0.01 * i;
    n.Slope = -120 + i;
    env.SetNode(1, n);
  }
  TMemoryStream s;
  SaveEnvListToStream(a.List, s);
  // List header: magic bytes 0 to 3, version 10 as two little-endian bytes at 4 and 5, then the
  // envelope count (18) at byte 6.
  EXPECT_EQ(s.Bytes()[4], 10);
  EXPECT_EQ(s.Bytes()[5], 0);
  EXPECT_EQ(s.Bytes()[6], 18);
  // Rewind, since saving left the position at the end.
  s.SetPosition(0);
  LoadEnvListFromStream(b.List, s);
  // The load must consume exactly what the save wrote, with no bytes left over.
  EXPECT_EQ(s.Remaining(), 0);
  for (int i = 0; i < a.List.Count(); ++i) {
    EXPECT_EQ(b.List.GetEnvelope(i).Flags(), a.List.GetEnvelope(i).Flags()) << i;
    ExpectSameTables(a.List.GetEnvelope(i), b.List.GetEnvelope(i));
  }
}

TEST(EnvelopeStream, EmptyListStreamLoadsNothing) {
  TSynthList l;
  const std::vector<uint8_t> before = RecordOf(l.List.GetEnvelope(0));
  // A well-formed header in the same layout as above, with version 10 and an envelope count of
  // zero. The load must accept it and touch no slot.
  const uint8_t bytes[] = {0xA4, 'K', 'V', 'E', 10, 0, 0};
  TMemoryStream s(bytes, sizeof bytes);
  LoadEnvListFromStream(l.List, s);
  EXPECT_EQ(RecordOf(l.List.GetEnvelope(0)), before);
}

// Damaged list streams: the error, and the list exactly as it was.
TEST(EnvelopeStream, DamagedListStreamsAreRefusedAndChangeNothing) {
  TSynthList source;
  TMemoryStream good;
  SaveEnvListToStream(source.List, good);
  const std::vector<uint8_t> valid = good.Bytes();

  // Header faults (magic, version) raise EAssertionFailed. Bad counts or types raise EReadPreset.
  // Truncation raises EStreamError from the stream itself.
  enum TExpect { kAssert, kCorrupt, kShort };
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    TExpect Expect;
  };
  std::vector<TCase> cases;
  // Copies the valid stream and changes one byte, so each case holds exactly one fault.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = valid;
    b[at] = value;
    return b;
  };
  cases.push_back({"wrong magic", with(1, 'X'), kAssert});
  cases.push_back({"version 11", with(4, 11), kAssert});
  // Bytes 0A 01 read as the 16-bit version 266.
  cases.push_back({"version bytes 0A 01", with(5, 1), kAssert});
  cases.push_back({"more envelopes than the list", with(6, 19), kCorrupt});
  // Byte 7 is the first record's node count, just after the 7-byte list header. Byte 8 is its
  // type.
  cases.push_back({"41 nodes", with(7, 41), kCorrupt});
  cases.push_back({"unknown type", with(8, 3), kCorrupt});
  // Key-node count of the first record (bipolar: 4 nodes).
  cases.push_back({"33 key nodes", with(7 + 3 + 160, 33), kCorrupt});
  // The cut points cover an empty stream, a cut inside the header, the bare 7-byte header, a cut
  // inside the first record, the middle of the stream and one byte short of the end.
  for (size_t cut : {size_t(0), size_t(3), size_t(6), size_t(7), size_t(50), valid.size() / 2, valid.size() - 1})
    cases.push_back({"cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(cut)), kShort});

  for (const TCase& c : cases) {
    TSynthList target;
    // Make the target differ from the source so that any partial load shows.
    for (int i = 0; i < target.List.Count(); ++i) target.List.GetEnvelope(i).SetFlags(efVisible);
    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < target.List.Count(); ++i) before.push_back(RecordOf(target.List.GetEnvelope(i)));
    TMemoryStream s(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    switch (c.Expect) {
      case kAssert: EXPECT_THROW(LoadEnvListFromStream(target.List, s), EAssertionFailed) << c.What; break;
      case kCorrupt: EXPECT_THROW(LoadEnvListFromStream(target.List, s), EReadPreset) << c.What; break;
      case kShort: EXPECT_THROW(LoadEnvListFromStream(target.List, s), EStreamError) << c.What; break;
    }
    // Even a fault in the last record (the size - 1 cut) must leave every slot intact, so no
    // partial load may reach the list.
    for (int i = 0; i < target.List.Count(); ++i)
      EXPECT_EQ(RecordOf(target.List.GetEnvelope(i)), before[static_cast<size_t>(i)]) << c.What << " slot " << i;
  }
}

// The file holds a 6-byte header (magic plus version 10 as two bytes, with no count byte) and then
// the 260-byte bipolar record: 6 + 260 = 266.
TEST(EnvelopeFile, DefaultBipolarFileHas266Bytes) {
  test::TempDir dir;
  TSynthList l;
  const std::string path = dir.File("amp.kve");
  SaveSelectedToFile(l.List, path);
  const std::string bytes = test::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 266u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xA4KVE\x0A\x00", 6));
  // No envelope selected: nothing is written.
  l.List.SetSelIndex(-1);
  SaveSelectedToFile(l.List, dir.File("none.kve"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.kve")));
}

TEST(EnvelopeFile, LoadKeepsTheSlotsTypeAndFlags) {
  test::TempDir dir;
  TSynthList l;
  TEnvelope& free = l.List.GetEnvelope(1);  // etFree
  free.SetFlags(efUsed | efInfLoop);
  TEnvNode n = free.GetNode(1);
  n.Value = 0.42;
  free.SetNode(1, n);
  SaveEnvelopeToFile(free, dir.File("free.kve"));

  TEnvelope& pan = l.List.GetEnvelope(2);  // etUnipolar
  pan.SetFlags(efSelected);
  // Unlike the stream load, a file load keeps the target's own type and flags and takes only the
  // tables.
  LoadEnvelopeFromFile(pan, dir.File("free.kve"));
  EXPECT_EQ(pan.EnvType(), etUnipolar);
  EXPECT_EQ(pan.Flags(), efSelected);
  ExpectSameTables(free, pan);
}

TEST(EnvelopeFile, BadFilesGiveTheirMessageAndLeaveTheEnvelope) {
  test::TempDir dir;
  TSynthList l;
  const std::string good = dir.File("good.kve");
  SaveEnvelopeToFile(l.List.GetEnvelope(1), good);
  const std::string valid = test::ReadFileBytes(good);
  // Every failure except a bad version gets this same message ending. The full text is "Could not
  // open file \"" + path + tail.
  const std::string typeText = "\"\r\nThe selected file does not appear to be supported file type.";
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Tail;  // expected end of the message
  };
  std::string v266 = valid;
  v266[5] = 1;  // version bytes 0A 01
  std::string wrongMagic = valid;
  wrongMagic[0] = 'X';
  std::string tooMany = valid;
  // In a file, byte 6 is the record's node count, because the file header has only 6 bytes.
  tooMany[6] = 41;
  const TCase cases[] = {
      {"empty", "", typeText},
      {"wrong magic", wrongMagic, typeText},
      {"version 266", v266, "\"\r\nThe selected file does not appear to be supported file version (266)."},
      {"no version", valid.substr(0, 5), typeText},
      {"record cut short", valid.substr(0, valid.size() - 1), typeText},
      {"41 nodes", tooMany, typeText},
  };
  for (const TCase& c : cases) {
    const std::string path = dir.File("bad.kve");
    test::WriteFileBytes(path, c.Bytes);
    TEnvelope& target = l.List.GetEnvelope(0);
    const std::vector<uint8_t> before = RecordOf(target);
    try {
      LoadEnvelopeFromFile(target, path);
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EEnvelopeFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Could not open file \"" + path + c.Tail) << c.What;
    }
    // Every refused file must leave the target's record byte for byte as it was.
    EXPECT_EQ(RecordOf(target), before) << c.What;
  }
  // A missing file raises EFOpenError instead of EEnvelopeFileError.
  EXPECT_THROW(LoadEnvelopeFromFile(l.List.GetEnvelope(0), dir.File("missing.kve")), EFOpenError);
}

// The INI form keeps a "Envelopes" section with Count and one "Envelope N" section per slot. It
// holds flags as True or False and per-node keys such as Node1.Slope and KeyScale1.Pitch.
TEST(EnvelopeIni, RoundTripThroughTheIniSections) {
  TSynthList a, b;
  TEnvelope& pitch = a.List.GetEnvelope(4);
  pitch.SetFlags(efUsed | efTempoSync);
  TEnvNode n = pitch.GetNode(1);
  n.Value = -0.5;
  n.Slope = 37.5;
  pitch.SetNode(1, n);
  TNtIniFile ini;
  WriteEnvListToIni(a.List, ini);
  EXPECT_EQ(ini.ReadString("Envelopes", "Count", ""), "18");
  EXPECT_EQ(ini.ReadString("Envelope 4", "Name", ""), "Pitch");
  EXPECT_EQ(ini.ReadString("Envelope 4", "TempoSync", ""), "True");
  EXPECT_EQ(ini.ReadString("Envelope 4", "Node1.Slope", ""), "37.5");
  EXPECT_EQ(ini.ReadString("Envelope 4", "KeyScale1.Pitch", ""), "63");
  // AbsTime is not written; the reader rebuilds it from the Time values.
  EXPECT_FALSE(ini.ValueExists("Envelope 4", "Node1.AbsTime"));
  ReadEnvListFromIni(b.List, ini);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(b.List.GetEnvelope(i).Flags(), a.List.GetEnvelope(i).Flags());
    ExpectSameTables(a.List.GetEnvelope(i), b.List.GetEnvelope(i));
  }
}

// AbsTime is rebuilt as the running sum of Time: 0, 0 + 100 = 100, 100 + 1000 = 1100. The type
// comes from the slot (6 is etFree), not from the section.
TEST(EnvelopeIni, AbsTimeIsTheRunningSumAndTypeStaysTheSlots) {
  TSynthList a, b;
  TNtIniFile ini;
  WriteEnvListToIni(a.List, ini);
  ini.WriteString("Envelope 6", "Node0.Time", "0");
  ini.WriteString("Envelope 6", "Node1.Time", "100");
  ini.WriteString("Envelope 6", "Node2.Time", "1000");
  ReadEnvListFromIni(b.List, ini);
  const TEnvelope& env = b.List.GetEnvelope(6);
  EXPECT_EQ(env.GetNode(0).AbsTime, 0.0);
  EXPECT_EQ(env.GetNode(1).AbsTime, 100.0);
  EXPECT_EQ(env.GetNode(2).AbsTime, 1100.0);
  EXPECT_EQ(env.EnvType(), etFree);
}

TEST(EnvelopeIni, BadSectionsAreRefused) {
  struct TCase {
    const char* What;
    const char* Section;
    const char* Key;
    // A null Value means the case deletes the key instead of writing it.
    const char* Value;  // nullptr: delete the key
  };
  const TCase cases[] = {
      {"count 17", "Envelopes", "Count", "17"},
      {"no count", "Envelopes", "Count", nullptr},
      {"no nodes", "Envelope 3", "Nodes.Count", "0"},
      {"node count missing", "Envelope 3", "Nodes.Count", nullptr},
      {"41 nodes", "Envelope 3", "Nodes.Count", "41"},
      {"no key nodes", "Envelope 3", "Nodes.KeyScale.Count", "0"},
      {"33 key nodes", "Envelope 3", "Nodes.KeyScale.Count", "33"},
  };
  for (const TCase& c : cases) {
    TSynthList a, b;
    TNtIniFile ini;
    WriteEnvListToIni(a.List, ini);
    if (c.Value)
      ini.WriteString(c.Section, c.Key, c.Value);
    else
      ini.DeleteKey(c.Section, c.Key);
    try {
      ReadEnvListFromIni(b.List, ini);
      ADD_FAILURE() << c.What;
    } catch (const EReadPreset& e) {
      // Every one of these faults (a count other than 18, a missing count, a node count of 0 or
      // 41, a key count of 0 or 33) gives the same EReadPreset message.
      EXPECT_STREQ(e.what(), "Invalid Envelopes List Format!") << c.What;
    }
  }
}

}  // namespace
}  // namespace kelvane
