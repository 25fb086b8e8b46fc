/*
 * Parses a Standard MIDI File held in memory into a song whose times are in seconds. The header
 * gives the format and time division. Each MTrk chunk is read by ParseTrack through a
 * bounds-checked TReader into one shared TParseState of raw channel events, tempo changes and the
 * first time signature, all in ticks. Events from all tracks are then merged by tick, track and
 * order, and ticks become seconds through spans built from the tempo changes. Malformed input
 * raises ESmfError with a byte offset; ReadSmfFile loads a whole file and puts its name in front
 * of such errors.
 */
#include "smf_reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace kelvane::render {

namespace {

// Files above 64 MiB are refused before the buffer for them is allocated.
constexpr size_t kMaxFileSize = 64u * 1024 * 1024;

// The offset is into the whole file, since TReader positions are file offsets, not chunk offsets.
[[noreturn]] void Fail(const std::string& what, size_t offset) {
  char where[64];
  std::snprintf(where, sizeof where, " (at byte %zu)", offset);
  throw ESmfError(what + where);
}

// Bounds-checked reading over one region of the file.
class TReader {
 public:
  // Reads the range [begin, end) of a buffer the caller keeps alive; positions remain offsets into
  // the whole buffer.
  TReader(const uint8_t* data, size_t begin, size_t end) : fData(data), fPos(begin), fEnd(end) {}
  size_t Pos() const { return fPos; }
  bool AtEnd() const { return fPos >= fEnd; }
  size_t Left() const { return fEnd - fPos; }

  uint8_t Byte(const char* what) {
    if (fPos >= fEnd) Fail(std::string("unexpected end of data in ") + what, fPos);
    return fData[fPos++];
  }
  uint8_t Peek(const char* what) {
    if (fPos >= fEnd) Fail(std::string("unexpected end of data in ") + what, fPos);
    return fData[fPos];
  }
  // Big-endian unsigned value of up to four bytes, each read bounds-checked.
  uint32_t BigEndian(int bytes, const char* what) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | Byte(what);
    return v;
  }
  // Variable-length quantity: at most four bytes, 28 bits.
  uint32_t Vlq(const char* what) {
    size_t start = fPos;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = Byte(what);
      // Seven bits per byte, most significant first, while the high bit is set: 0x81 0x00 gives
      // 128. A fourth byte with its high bit set fails, reported at the number's first byte.
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    Fail(std::string("variable-length number longer than four bytes in ") + what, start);
  }
  // count is compared with the bytes left rather than added to fPos, so it cannot step past fEnd.
  void Skip(uint32_t count, const char* what) {
    if (count > Left()) Fail(std::string("data runs past the end of the track in ") + what, fPos);
    fPos += count;
  }
  // Callers check Left() before reading through this pointer.
  const uint8_t* Here() const { return fData + fPos; }

 private:
  const uint8_t* fData;
  size_t fPos;
  size_t fEnd;
};

// Order is the event's index at the time it was read; the merge uses it to keep a track's own
// order at equal ticks. Size is 2 or 3, and a two-byte message leaves Bytes[2] at 0.
struct TRawEvent {
  int64_t Tick;
  int Track;
  size_t Order;
  uint8_t Bytes[3];
  uint8_t Size;
};

struct TRawTempo {
  int64_t Tick;
  int Track;
  size_t Order;
  uint32_t MicrosPerQuarter;
};

// Shared by all tracks. EndTick is the largest tick any track reaches, and the time signature
// stays 4/4 unless a valid one is found at tick 0.
struct TParseState {
  std::vector<TRawEvent> Events;
  std::vector<TRawTempo> Tempos;
  int64_t EndTick = 0;
  bool HaveTimeSig = false;
  int TimeSigNumerator = 4;
  int TimeSigDenominator = 4;
};

// Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
// messages carry two.
int ChannelDataBytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

void ParseTrack(TReader& r, int track, TParseState& st) {
  int64_t tick = 0;
  // Running status belongs to this track and starts empty, so a data byte before any channel
  // status fails.
  uint8_t running = 0;
  while (!r.AtEnd()) {
    // Ticks add up in 64 bits; each delta holds at most 28 bits.
    tick += r.Vlq("delta time");
    size_t at = r.Pos();
    uint8_t status = r.Peek("event");
    // A byte with the high bit set is a new status and is consumed. Otherwise it is the first data
    // byte, the last channel status is reused, and the byte stays unread for the loop below.
    if (status & 0x80) {
      r.Byte("event");
    } else {
      if (!running) Fail("data byte without a running status", at);
      status = running;
    }

    if (status == 0xFF) {  // meta event
      // Meta and system-exclusive events clear running status, so a data byte right after one
      // fails.
      running = 0;
      uint8_t type = r.Byte("meta event");
      uint32_t len = r.Vlq("meta event length");
      if (len > r.Left()) Fail("meta event runs past the end of the track", at);
      const uint8_t* d = r.Here();
      // End of track stops the chunk; any bytes after it in the chunk are ignored.
      if (type == 0x2F) {  // end of track
        r.Skip(len, "meta event");
        st.EndTick = std::max(st.EndTick, tick);
        return;
      }
      if (type == 0x51) {
        if (len != 3) Fail("tempo event with a length other than 3", at);
        // Three big-endian bytes of microseconds per quarter note; the length check above keeps
        // these reads inside the track.
        uint32_t micros = (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2];
        if (micros == 0) Fail("tempo of zero microseconds per quarter note", at);
        if (st.Tempos.size() >= kSmfMaxEvents) Fail("too many tempo changes", at);
        st.Tempos.push_back({tick, track, st.Tempos.size(), micros});
      } else if (type == 0x58 && len >= 2 && !st.HaveTimeSig && tick == 0) {
        if (d[0] > 0 && d[1] <= 6) {
          st.HaveTimeSig = true;
          st.TimeSigNumerator = d[0];
          st.TimeSigDenominator = 1 << d[1];
        }
      }
      r.Skip(len, "meta event");
    } else if (status == 0xF0 || status == 0xF7) {  // system exclusive: skipped
      running = 0;
      uint32_t len = r.Vlq("system-exclusive length");
      r.Skip(len, "system-exclusive event");
    } else if (status >= 0xF0) {
      // The other system messages, 0xF1 to 0xFE apart from 0xF7, are rejected.
      Fail("status byte not allowed in a MIDI file: 0x" + [&] {
             char hex[8];
             std::snprintf(hex, sizeof hex, "%02X", status);
             return std::string(hex);
           }(), at);
    } else {
      running = status;
      // Order is the count of events read so far across all tracks, so it is unique and rises
      // within a track.
      TRawEvent e{tick, track, st.Events.size(), {status, 0, 0}, 1};
      int n = ChannelDataBytes(status);
      for (int i = 0; i < n; ++i) {
        size_t dataAt = r.Pos();
        uint8_t b = r.Byte("channel message");
        if (b & 0x80) Fail("channel message cut short by a status byte", dataAt);
        e.Bytes[1 + i] = b;
      }
      e.Size = static_cast<uint8_t>(1 + n);
      // The event cap counts events from all tracks together.
      if (st.Events.size() >= kSmfMaxEvents) Fail("too many events", at);
      st.Events.push_back(e);
    }
    st.EndTick = std::max(st.EndTick, tick);
  }
  // A track without its end-of-track mark is accepted: its data simply ends.
}

}  // namespace

TSong ReadSmf(const uint8_t* data, size_t size, TSmfInfo* info) {
  // 14 bytes is the smallest file that holds the 8-byte chunk header and the 6 header bytes.
  if (size < 14 || std::string(reinterpret_cast<const char*>(data), 4) != "MThd")
    throw ESmfError("not a Standard MIDI File (no MThd header)");
  TReader head(data, 4, size);
  uint32_t headerLen = head.BigEndian(4, "header");
  if (headerLen < 6) Fail("header chunk shorter than 6 bytes", 4);
  // Header bytes past the six fields are skipped, because track chunks begin at 8 + headerLen.
  if (headerLen > size - 8) Fail("header chunk runs past the end of the file", 4);
  int format = static_cast<int>(head.BigEndian(2, "header"));
  int tracks = static_cast<int>(head.BigEndian(2, "header"));
  uint16_t division = static_cast<uint16_t>(head.BigEndian(2, "header"));
  if (format > 2) Fail("unknown MIDI file format " + std::to_string(format), 8);
  if (format == 2) Fail("MIDI file format 2 (independent sequences) is not supported", 8);
  if (tracks == 0) Fail("the file holds no tracks", 10);

  // Seconds per tick, or the ticks per quarter note that the tempo map scales.
  bool smpte = division & 0x8000;
  double secondsPerTick = 0;
  int ticksPerQuarter = 0;
  if (smpte) {
    // The high byte holds the frame rate negated as a signed byte: 0xE7 reads as -25, so 25 fps. A
    // value of 29 means 30000/1001 frames per second.
    int fps = -static_cast<int8_t>(division >> 8);
    int perFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
      Fail("invalid SMPTE time division", 12);
    double rate = fps == 29 ? 30000.0 / 1001.0 : fps;
    // For example, 25 fps with 40 ticks per frame gives 1/1000 s per tick.
    secondsPerTick = 1.0 / (rate * perFrame);
  } else {
    ticksPerQuarter = division;
    if (ticksPerQuarter == 0) Fail("time division of zero ticks per quarter note", 12);
  }
  // For SMPTE files the whole division is stored negated.
  if (info) *info = TSmfInfo{format, tracks, smpte ? -static_cast<int>(division) : division};

  TParseState st;
  size_t pos = 8 + headerLen;
  int found = 0;
  // Chunks other than MTrk are skipped and not counted. The loop runs until the header's track
  // count has been read and fails if the file ends first; data after the last counted track is
  // never looked at.
  while (found < tracks) {
    if (size - pos < 8)
      Fail("the file ends before track " + std::to_string(found + 1) + " of " + std::to_string(tracks), pos);
    std::string id(reinterpret_cast<const char*>(data + pos), 4);
    TReader lenReader(data, pos + 4, pos + 8);
    uint32_t len = lenReader.BigEndian(4, "chunk header");
    // The check is a subtraction so that a huge length cannot wrap. pos never exceeds size,
    // because every earlier chunk passed this same check.
    if (len > size - pos - 8) Fail("chunk \"" + id + "\" runs past the end of the file (truncated?)", pos);
    if (id == "MTrk") {
      TReader r(data, pos + 8, pos + 8 + len);
      ParseTrack(r, found, st);
      ++found;
    }
    pos += 8 + len;
  }

  // Merge: by tick, then track, then order within the track.
  auto byTime = [](const auto& a, const auto& b) {
    // Order values are unique, so the ordering is total and std::sort gives a deterministic
    // result.
    if (a.Tick != b.Tick) return a.Tick < b.Tick;
    if (a.Track != b.Track) return a.Track < b.Track;
    return a.Order < b.Order;
  };
  std::sort(st.Events.begin(), st.Events.end(), byTime);
  std::sort(st.Tempos.begin(), st.Tempos.end(), byTime);

  // Ticks to seconds through the tempo map (tempo changes do not move SMPTE time).
  TSong song;
  song.TimeSigNumerator = st.TimeSigNumerator;
  song.TimeSigDenominator = st.TimeSigDenominator;
  // The tempo changes in ticks, with the time each begins; a tick lasts Micros / Divisor seconds.
  struct TTempoSpan {
    int64_t Tick;
    double Seconds;
    double Micros;
    double Divisor;
  };
  std::vector<TTempoSpan> spans;
  // Before any tempo event the file plays at 500000 microseconds per quarter, which is 120 BPM.
  // For SMPTE the single span holds seconds per tick with divisor 1, and tempo events add no
  // spans.
  spans.push_back(smpte ? TTempoSpan{0, 0, secondsPerTick, 1} : TTempoSpan{0, 0, 500000, 1e6 * ticksPerQuarter});
  for (const TRawTempo& t : st.Tempos) {
    const TTempoSpan& last = spans.back();
    // Each change's start time comes from the span before it: with 480 ticks per quarter and a
    // change at tick 960, 960 * 500000 / 480e6 gives 1.0 s.
    double seconds = last.Seconds + double(t.Tick - last.Tick) * last.Micros / last.Divisor;
    // 60e6 divided by microseconds per quarter gives BPM, so 250000 gives 240. SMPTE files list
    // their tempo changes too, though those changes do not move any event times.
    song.Tempos.push_back({seconds, 0, 60e6 / t.MicrosPerQuarter});
    if (!smpte) spans.push_back({t.Tick, seconds, double(t.MicrosPerQuarter), 1e6 * ticksPerQuarter});
  }
  auto toSeconds = [&](int64_t tick) {
    // The last span that starts at or before the tick.
    auto it = std::upper_bound(spans.begin(), spans.end(), tick,
                               [](int64_t t, const TTempoSpan& s) { return t < s.Tick; });
    // upper_bound finds the first span after the tick. The span at tick 0 keeps it from being the
    // first element, so it - 1 is valid, and among spans at the same tick the last in sorted order
    // wins. In the example above, tick 1440 at 250000 gives 1.0 + 480 * 250000 / 480e6 = 1.25 s.
    const TTempoSpan& span = *(it - 1);
    return span.Seconds + double(tick - span.Tick) * span.Micros / span.Divisor;
  };
  song.FinishTempoMap();

  song.Events.reserve(st.Events.size());
  for (const TRawEvent& e : st.Events)
    song.Events.push_back({toSeconds(e.Tick), e.Tick, e.Bytes[0], e.Bytes[1], e.Bytes[2], e.Size});
  // This is the largest tick any track reached, counting end-of-track marks.
  song.EndSeconds = toSeconds(st.EndTick);
  return song;
}

TSong ReadSmfFile(const std::string& fileName, TSmfInfo* info) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw ESmfError("cannot open MIDI file \"" + fileName + "\"");
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  // tellg returns -1 when the position cannot be found.
  if (length < 0) throw ESmfError("cannot read MIDI file \"" + fileName + "\"");
  if (static_cast<uint64_t>(length) > kMaxFileSize) throw ESmfError("MIDI file \"" + fileName + "\" is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  in.seekg(0);
  // An empty file skips the read and then fails in ReadSmf, whose size test comes before any use
  // of the data.
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), length))
    throw ESmfError("cannot read MIDI file \"" + fileName + "\"");
  try {
    return ReadSmf(bytes.data(), bytes.size(), info);
  } catch (const ESmfError& e) {
    // The error is rethrown with the file name in front; other exception types pass through
    // unchanged.
    throw ESmfError("MIDI file \"" + fileName + "\": " + e.what());
  }
}

}  // namespace kelvane::render
