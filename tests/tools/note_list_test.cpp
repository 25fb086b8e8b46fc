/*
 * Tests the note list parser, which turns comma-separated key:start:length with an optional
 * velocity into a song of note-on and note-off events at a given tempo, orders the release of a
 * repeated key before its next start, and rejects malformed or out-of-range entries.
 */
#include "note_list.h"

#include <gtest/gtest.h>

namespace kelvane::render {
namespace {

TEST(NoteList, ParsesNotesWithOptionalVelocity) {
  // The second argument is the tempo: at 90 BPM, 2 seconds are 3 quarters.
  TSong song = ParseNoteList("60:0:2, 64:0.5:1.5:90", 90);
  ASSERT_EQ(song.Events.size(), 4u);
  struct TExpected {
    double Seconds;
    int Status, Key, Velocity;
  } expected[] = {{0, 0x90, 60, kDefaultVelocity}, {0.5, 0x90, 64, 90}, {2, 0x80, 60, 64}, {2, 0x80, 64, 64}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(song.Events[i].Seconds, expected[i].Seconds);
    EXPECT_EQ(song.Events[i].Status, expected[i].Status);
    EXPECT_EQ(song.Events[i].Data1, expected[i].Key);
    EXPECT_EQ(song.Events[i].Data2, expected[i].Velocity);
  }
  EXPECT_DOUBLE_EQ(song.EndSeconds, 2);
  EXPECT_DOUBLE_EQ(song.TempoAt(1), 90);
  EXPECT_DOUBLE_EQ(song.QuartersAt(2), 3);
}

TEST(NoteList, ARepeatedKeyIsReleasedBeforeItStartsAgain) {
  // The notes are given out of order; the one at 0 ends at 1 s exactly when the other starts, and
  // its off comes first.
  TSong song = ParseNoteList("60:1:1,60:0:1");
  ASSERT_EQ(song.Events.size(), 4u);
  EXPECT_EQ(song.Events[1].Status, 0x80);
  EXPECT_EQ(song.Events[2].Status, 0x90);
  EXPECT_DOUBLE_EQ(song.Events[1].Seconds, 1);
}

TEST(NoteList, RejectsMalformedNotes) {
  const char* bad[] = {"",          "60",        "60:0",      "60:0:1:100:5", "x:0:1",    "60:0:1,",
                       "128:0:1",   "-1:0:1",    "60.5:0:1",  "60:-1:1",      "60:0:0",   "60:0:-2",
                       "60:0:1:0",  "60:0:1:128", "60:0:1e999", "60:nan:1",    "60:0:1:64.5", "60:0:1,,62:0:1"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseNoteList(text), ENoteListError);
  }
  // A tempo of 0 is rejected as well.
  EXPECT_THROW(ParseNoteList("60:0:1", 0), ENoteListError);
}

}  // namespace
}  // namespace kelvane::render
