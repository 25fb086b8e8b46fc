// The demo's MIDI files, read back by the renderer's own reader.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "smf_reader.h"
#include "support/test_support.h"

namespace kelvane::render {
namespace {

TEST(DemoMidi, WritesFourPartsThatReadBackAsIntended) {
  test::TempDir dir;
  // Runs the demo writer with the temporary folder as its argument, quoted for the shell; a
  // non-zero status ends the test before any file is read.
  ASSERT_EQ(std::system((std::string(KELVANE_DEMO_MIDI_BIN) + " '" + dir.Path().string() + "'").c_str()), 0);
  struct TPart {
    const char* File;
    int Status;  // a message kind the part is about
    // Expected song length in seconds, compared with EndSeconds.
    double End;
  } parts[] = {{"part1.mid", 0xB0, 4.8}, {"part2.mid", 0x90, 4.8}, {"part3.mid", 0xE0, 7.2},
               {"part4.mid", 0xB0, 4.8}};
  for (const TPart& p : parts) {
    SCOPED_TRACE(p.File);
    TSmfInfo info;
    TSong song = ReadSmfFile(dir.File(p.File), &info);
    EXPECT_EQ(info.Format, 1);
    EXPECT_EQ(info.TrackCount, 2);
    EXPECT_DOUBLE_EQ(song.TempoAt(1), 100);
    EXPECT_NEAR(song.EndSeconds, p.End, 1e-9);
    int notesOn = 0, notesOff = 0, kind = 0;
    for (const TSongEvent& e : song.Events) {
      // A note-on with velocity 0 counts as a note-off, so the check below requires every sounded
      // note to have a matching release.
      if ((e.Status & 0xF0) == 0x90) (e.Data2 ? notesOn : notesOff)++;
      // The high nibble is the message kind, whatever the channel.
      if ((e.Status & 0xF0) == p.Status) ++kind;
    }
    EXPECT_GT(notesOn, 0);
    EXPECT_EQ(notesOn, notesOff);
    EXPECT_GT(kind, 0);
  }
}

}  // namespace
}  // namespace kelvane::render
