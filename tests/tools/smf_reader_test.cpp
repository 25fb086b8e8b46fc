/*
 * Checks ReadSmf against hand-built Standard MIDI File bytes. Each test assembles a header and
 * track chunks with the smf_bytes.h helpers and passes them through Parse. It then checks the
 * TSong the reader returns: event ticks, status and data bytes, seconds, the tempo map, the time
 * signature and the song end, plus the format and track count in TSmfInfo. The last two tests
 * require every malformed input, and a file that cannot be opened, to throw ESmfError with a
 * message naming the problem.
 */
#include "smf_reader.h"

#include <gtest/gtest.h>

#include "smf_bytes.h"

namespace kelvane::render {
namespace {

using test::Be;
using test::Bytes;
using test::SmfHeader;
using test::SmfTrack;
using test::TempoEvent;
using test::Vlq;

// Adapts a byte string to ReadSmf's pointer-and-length interface; info stays optional so tests
// that only need the song can leave it out.
TSong Parse(const std::string& bytes, TSmfInfo* info = nullptr) {
  return ReadSmf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info);
}

// Traced: 0x90 at tick 0 sets the status, the next two events carry data bytes only and reuse it
// at ticks 10 and 10, and the velocity-0 note on keeps status 0x90. The pitch bend at delta 5
// lands at tick 15, and program change has a single data byte, so Size is 2 and Data2 is 0.
TEST(SmfReader, RunningStatusCarriesTheLastChannelStatus) {
  std::string track = Vlq(0) + Bytes({0x90, 60, 100}) +  // note on
                      Vlq(10) + Bytes({64, 90}) +          // running status: another note on
                      Vlq(0) + Bytes({60, 0}) +            // and a note on with velocity 0
                      Vlq(5) + Bytes({0xE1, 0x00, 0x40}) + // pitch bend, channel 2
                      Vlq(0) + Bytes({0x7F, 0x7F}) +       // running pitch bend
                      Vlq(0) + Bytes({0xC1, 5}) +          // program change: one data byte
                      Vlq(0) + Bytes({6});                 // running program change
  TSmfInfo info;
  TSong song = Parse(SmfHeader(0, 1, 96) + SmfTrack(track), &info);
  EXPECT_EQ(info.Format, 0);
  EXPECT_EQ(info.TrackCount, 1);
  struct TExpected {
    int64_t Tick;
    int Status, Data1, Data2, Size;
  } expected[] = {{0, 0x90, 60, 100, 3},  {10, 0x90, 64, 90, 3},  {10, 0x90, 60, 0, 3}, {15, 0xE1, 0, 0x40, 3},
                  {15, 0xE1, 0x7F, 0x7F, 3}, {15, 0xC1, 5, 0, 2}, {15, 0xC1, 6, 0, 2}};
  // ASSERT rather than EXPECT, so the loop below never indexes past the expected table.
  ASSERT_EQ(song.Events.size(), std::size(expected));
  for (size_t i = 0; i < song.Events.size(); ++i) {
    SCOPED_TRACE(i);
    const TSongEvent& e = song.Events[i];
    EXPECT_EQ(e.Tick, expected[i].Tick);
    EXPECT_EQ(e.Status, expected[i].Status);
    EXPECT_EQ(e.Data1, expected[i].Data1);
    EXPECT_EQ(e.Data2, expected[i].Data2);
    EXPECT_EQ(e.Size, expected[i].Size);
  }
}

TEST(SmfReader, TempoChangesMoveLaterEventsOnly) {
  // 96 ticks per quarter: 120 BPM for one quarter, then 240 BPM, then 60 BPM.
  std::string track = TempoEvent(0, 500000) + Vlq(96) + Bytes({0x90, 60, 100}) + TempoEvent(0, 250000) +
                      Vlq(96) + Bytes({0x80, 60, 0}) + TempoEvent(48, 1000000) + Vlq(96) + Bytes({0x90, 62, 1});
  TSong song = Parse(SmfHeader(0, 1, 96) + SmfTrack(track));
  ASSERT_EQ(song.Events.size(), 3u);
  EXPECT_DOUBLE_EQ(song.Events[0].Seconds, 0.5);
  EXPECT_DOUBLE_EQ(song.Events[1].Seconds, 0.75);
  EXPECT_DOUBLE_EQ(song.Events[2].Seconds, 0.75 + 0.125 + 1.0);
  EXPECT_DOUBLE_EQ(song.EndSeconds, 1.875);
  // TempoAt answers the BPM in force at a time in seconds; QuartersAt maps seconds back to quarter
  // notes across the tempo segments, e.g. 0.875 s is tick 240, which is 2.5 quarters.
  EXPECT_DOUBLE_EQ(song.TempoAt(0.4), 120);
  EXPECT_DOUBLE_EQ(song.TempoAt(0.6), 240);
  EXPECT_DOUBLE_EQ(song.TempoAt(1.0), 60);
  EXPECT_DOUBLE_EQ(song.QuartersAt(0.5), 1.0);
  EXPECT_DOUBLE_EQ(song.QuartersAt(0.75), 2.0);
  EXPECT_DOUBLE_EQ(song.QuartersAt(0.875), 2.5);
  EXPECT_DOUBLE_EQ(song.QuartersAt(1.875), 3.5);
}

TEST(SmfReader, TempoChangeInAnotherTrackWithoutAStartTempo) {
  // No tempo at tick 0 (120 BPM holds) and the change sits in the first track of three.
  std::string tempoTrack = TempoEvent(96, 250000);
  std::string a = Vlq(0) + Bytes({0x90, 60, 100}) + Vlq(96) + Bytes({0x80, 60, 0});
  std::string b = Vlq(24) + Bytes({0x91, 67, 90}) + Vlq(168) + Bytes({0x81, 67, 0});
  TSong song = Parse(SmfHeader(1, 3, 96) + SmfTrack(tempoTrack) + SmfTrack(a) + SmfTrack(b));
  // Merged times: a's note on at tick 0 is 0 s, b's note on at tick 24 is 0.125 s, and a's note
  // off at tick 96 is 0.5 s. b's note off at tick 192 is 0.5 s plus one quarter at 240 BPM, giving
  // 0.75 s.
  double seconds[] = {0, 0.125, 0.5, 0.75};
  ASSERT_EQ(song.Events.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(song.Events[i].Seconds, seconds[i]) << i;
  // Two entries are expected, one for the start and one for the change, whose position is given
  // both in seconds and in quarters.
  ASSERT_EQ(song.Tempos.size(), 2u);
  EXPECT_DOUBLE_EQ(song.Tempos[1].Seconds, 0.5);
  EXPECT_DOUBLE_EQ(song.Tempos[1].Quarters, 1.0);
  EXPECT_DOUBLE_EQ(song.EndSeconds, 0.75);
}

TEST(SmfReader, FormatOneMergesTracksInTimeWithTheTempoTrackApplyingToAll) {
  // The tempo of 1000000 with 100 ticks per quarter makes 100 ticks one second. The 0xFF 0x58 meta
  // holds numerator 3 and denominator exponent 3, which the reader reports as a denominator of 8.
  std::string tempoTrack = TempoEvent(0, 1000000) + Vlq(0) + Bytes({0xFF, 0x58, 0x04, 3, 3, 24, 8});
  std::string a = Vlq(0) + Bytes({0x90, 60, 100}) + Vlq(200) + Bytes({0x80, 60, 0});
  std::string b = Vlq(100) + Bytes({0x91, 64, 100}) + Vlq(100) + Bytes({0x81, 64, 0});
  TSmfInfo info;
  TSong song = Parse(SmfHeader(1, 3, 100) + SmfTrack(tempoTrack) + SmfTrack(a) + SmfTrack(b), &info);
  EXPECT_EQ(info.Format, 1);
  ASSERT_EQ(song.Events.size(), 4u);
  // At tick 200 both tracks have an event: the earlier track comes first.
  int statuses[] = {0x90, 0x91, 0x80, 0x81};
  // a plays ticks 0 and 200, b plays ticks 100 and 200, so the times in seconds equal ticks
  // divided by 100.
  double seconds[] = {0, 1, 2, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(song.Events[i].Status, statuses[i]) << i;
    EXPECT_DOUBLE_EQ(song.Events[i].Seconds, seconds[i]) << i;
  }
  EXPECT_EQ(song.TimeSigNumerator, 3);
  EXPECT_EQ(song.TimeSigDenominator, 8);
}

TEST(SmfReader, SmpteDivisionCountsRealTime) {
  // 25 frames per second, 40 ticks per frame: 1000 ticks per second, whatever the tempo says.
  int division = ((256 - 25) << 8) | 40;
  std::string track = TempoEvent(0, 250000) + Vlq(500) + Bytes({0x90, 60, 100});
  TSong song = Parse(SmfHeader(0, 1, division) + SmfTrack(track));
  ASSERT_EQ(song.Events.size(), 1u);
  // 500 ticks at 1000 ticks per second is 0.5 s; the 240 BPM tempo event must not change it.
  EXPECT_DOUBLE_EQ(song.Events[0].Seconds, 0.5);
}

TEST(SmfReader, SkipsSysexMetaAndUnknownChunks) {
  // Sysex, the track-name meta and the 0xF7 escape are all dropped, leaving the control change and
  // the channel pressure at tick 96, which is 0.5 s at the default tempo.
  std::string track = Vlq(0) + Bytes({0xF0, 0x03, 0x7E, 0x00, 0xF7}) +          // sysex
                      Vlq(0) + Bytes({0xFF, 0x03, 0x04}) + "Lead" +             // track name
                      Vlq(0) + Bytes({0xB0, 7, 100}) + Vlq(48) + Bytes({0xF7, 0x01, 0x00}) +  // escape
                      Vlq(48) + Bytes({0xD0, 33});
  // A chunk with an unknown type and a 3-byte body sits between the header and the track, and must
  // be skipped by its length.
  std::string unknown = "XFIH" + Be(3, 4) + "abc";
  // The bytes after the only track do not form a chunk and must be ignored once the declared track
  // count is read.
  TSong song = Parse(SmfHeader(0, 1, 96) + unknown + SmfTrack(track) + "trailing bytes");
  ASSERT_EQ(song.Events.size(), 2u);
  EXPECT_EQ(song.Events[0].Status, 0xB0);
  EXPECT_EQ(song.Events[1].Status, 0xD0);
  EXPECT_EQ(song.Events[1].Size, 2);
  EXPECT_DOUBLE_EQ(song.Events[1].Seconds, 0.5);
}

TEST(SmfReader, EndOfTrackMarkSetsTheSongEnd) {
  // The end mark falls at tick 96+192 = 288, three quarters at 0.5 s each, so the song ends at 1.5
  // s even though the last note ends at 0.5 s.
  std::string track = Vlq(0) + Bytes({0x90, 60, 100}) + Vlq(96) + Bytes({0x80, 60, 0}) + Vlq(192) +
                      Bytes({0xFF, 0x2F, 0x00}) + Vlq(0) + Bytes({0x90, 1, 1});  // after the mark: ignored
  TSong song = Parse(SmfHeader(0, 1, 96) + SmfTrack(track, false));
  EXPECT_EQ(song.Events.size(), 2u);
  EXPECT_DOUBLE_EQ(song.EndSeconds, 1.5);
}

// Without an end mark the song ends at its last event, tick 96, which is 0.5 s.
TEST(SmfReader, TrackWithoutEndMarkEndsWithItsData) {
  std::string track = Vlq(0) + Bytes({0x90, 60, 100}) + Vlq(96) + Bytes({0x80, 60, 0});
  TSong song = Parse(SmfHeader(0, 1, 96) + SmfTrack(track, false));
  EXPECT_EQ(song.Events.size(), 2u);
  EXPECT_DOUBLE_EQ(song.EndSeconds, 0.5);
}

// Each case passes if the thrown ESmfError text contains the expected fragment. For example, a
// header length of 4 is below the required 6, four 0x81 continuation bytes make a five-byte delta,
// and the empty meta before the data bytes 61 and 1 leaves no running status to reuse.
TEST(SmfReader, BrokenFilesRaiseClearErrors) {
  const std::string note = Vlq(0) + Bytes({0x90, 60, 100});
  const std::string good = SmfHeader(0, 1, 96) + SmfTrack(note);
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } cases[] = {
      {"empty", "", "not a Standard MIDI File"},
      {"other file", "RIFF\x10\0\0\0WAVEfmt ", "not a Standard MIDI File"},
      {"header only", SmfHeader(0, 1, 96), "ends before track 1"},
      {"short header chunk", "MThd" + Be(4, 4) + Be(0, 2) + Be(1, 2) + Be(96, 2), "shorter than 6"},
      {"header past the end", "MThd" + Be(600, 4) + Be(0, 2) + Be(1, 2) + Be(96, 2), "past the end"},
      {"format 2", SmfHeader(2, 1, 96) + SmfTrack(note), "format 2"},
      {"format 7", SmfHeader(7, 1, 96) + SmfTrack(note), "unknown MIDI file format"},
      {"no tracks", SmfHeader(1, 0, 96), "no tracks"},
      {"zero division", SmfHeader(0, 1, 0) + SmfTrack(note), "time division"},
      {"bad smpte rate", SmfHeader(0, 1, ((256 - 26) << 8) | 4) + SmfTrack(note), "SMPTE"},
      {"truncated file", good.substr(0, good.size() - 3), "truncated"},
      {"missing track", SmfHeader(1, 2, 96) + SmfTrack(note), "ends before track 2 of 2"},
      {"five-byte delta", SmfHeader(0, 1, 96) + SmfTrack(Bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})),
       "longer than four bytes"},
      {"data without status", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({60, 100})), "without a running status"},
      {"running status after meta", SmfHeader(0, 1, 96) + SmfTrack(note + Vlq(0) + Bytes({0xFF, 0x01, 0x00, 0x00, 61, 1})),
       "without a running status"},
      {"system common status", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0xF2, 0, 0})), "0xF2"},
      {"meta past the end", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0xFF, 0x01, 0x40, 'a'}), false),
       "past the end"},
      {"sysex past the end", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0xF0, 0x40, 0x01}), false),
       "past the end"},
      {"short tempo", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0xFF, 0x51, 0x02, 1, 2})), "tempo"},
      {"zero tempo", SmfHeader(0, 1, 96) + SmfTrack(TempoEvent(0, 0)), "tempo of zero"},
      {"message cut by status", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0x90, 60, 0x80, 60, 0})),
       "cut short"},
      {"message cut by track end", SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0x90, 60}), false),
       "unexpected end"},
      {"delta cut by track end", SmfHeader(0, 1, 96) + SmfTrack(note + Bytes({0x81}), false), "unexpected end"},
  };
  // Every case must throw; a normal return is recorded by ADD_FAILURE, and any exception other
  // than ESmfError escapes the catch and fails the test.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      Parse(c.Bytes);
      ADD_FAILURE() << "no error";
    } catch (const ESmfError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

// Opening a path that does not exist must throw ESmfError whose message includes that path.
TEST(SmfReader, FileErrorsNameTheFile) {
  try {
    ReadSmfFile("/nonexistent/song.mid");
    ADD_FAILURE();
  } catch (const ESmfError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/song.mid"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvane::render
