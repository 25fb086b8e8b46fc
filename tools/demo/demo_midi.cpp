// kelvane-demo-midi FOLDER: writes the four parts of the Kelvane demo as
// Standard MIDI Files (format 1, 480 ticks per quarter note, 100 BPM):
//   part1.mid  pad chords with the modulation wheel rising
//   part2.mid  a sixteenth-note arpeggio with accents
//   part3.mid  a melody with pitch bends
//   part4.mid  a low cluster held by the sustain pedal
// demo.sh plays each part with another preset and joins the results.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every tick value below is in these units: a sixteenth is 120 ticks, an eighth 240.
constexpr int kTicksPerQuarter = 480;
constexpr int kBar = 4 * kTicksPerQuarter;
// 60,000,000 microseconds per minute divided by 600,000 per quarter gives the tempo.
constexpr uint32_t kMicrosPerQuarter = 600000;  // 100 BPM

// Tick is absolute from the song start and Chunk turns it into deltas; Bytes holds the whole
// message, status byte included.
struct TEvent {
  uint32_t Tick;
  int Order;  // keeps note-offs before note-ons at the same tick
  std::vector<uint8_t> Bytes;
};

class TTrack {
 public:
  // Events are only appended here and Chunk sorts them later. Meta events use order -1, releases 0
  // and everything else the default 1.
  void Add(uint32_t tick, std::vector<uint8_t> bytes, int order = 1) {
    fEvents.push_back({tick, order, std::move(bytes)});
  }
  // The release gets order 0, so if the same key starts again at start + length, its release sorts
  // ahead of the new onset.
  void Note(uint32_t start, uint32_t length, int key, int velocity) {
    Add(start, {0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
    // Note-on with velocity 0 as the release, so running status carries through.
    Add(start + length, {0x90, static_cast<uint8_t>(key), 0}, 0);
  }
  void Controller(uint32_t tick, int number, int value) {
    Add(tick, {0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value)});
  }
  // The 14-bit value goes out low 7 bits first, then the high 7: 12288 becomes 0x00, 0x60.
  void PitchBend(uint32_t tick, int value) {  // 0...16383, centre 8192
    Add(tick, {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
  }
  // The length is one raw byte, which is a valid variable-length length only below 128; every
  // string passed here is short. Order -1 puts meta events first at a tick.
  void Meta(uint32_t tick, uint8_t type, const std::string& data) {
    std::vector<uint8_t> bytes{0xFF, type, static_cast<uint8_t>(data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    Add(tick, bytes, -1);
  }

  // The chunk, with running status.
  std::string Chunk() {
    // Stability keeps equal ticks and orders in insertion order, so the note-ons of a Pad chord
    // stay as added.
    std::stable_sort(fEvents.begin(), fEvents.end(), [](const TEvent& a, const TEvent& b) {
      return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order;
    });
    std::string data;
    uint32_t last = 0, end = 0;
    uint8_t running = 0;
    for (const TEvent& e : fEvents) {
      // Events are sorted by tick, so the difference never wraps.
      Vlq(data, e.Tick - last);
      last = e.Tick;
      end = std::max(end, e.Tick);
      size_t from = 0;
      // A channel message may drop a status byte equal to the previous one; since releases are
      // also 0x90, a part writes 0x90 once. Meta events reset running status.
      if (e.Bytes[0] < 0xF0) {
        if (e.Bytes[0] == running) from = 1;
        running = e.Bytes[0];
      } else {
        running = 0;
      }
      data.append(e.Bytes.begin() + static_cast<long>(from), e.Bytes.end());
    }
    // Each track must end with End of Track: delta 0, then FF 2F 00.
    Vlq(data, 0);
    data += "\xFF\x2F";
    data += '\0';
    return "MTrk" + BigEndian(static_cast<uint32_t>(data.size()), 4) + data;
  }

  // Writes the low `bytes` bytes of v, most significant first: BigEndian(480, 2) gives 0x01 0xE0.
  static std::string BigEndian(uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }

 private:
  // Seven bits per byte, high group first, bit 7 set on all but the last byte; groups collect low
  // to high in buf and are emitted reversed, so 480 yields 0x83 0x60.
  static void Vlq(std::string& out, uint32_t v) {
    char buf[5];
    int n = 0;
    buf[n++] = static_cast<char>(v & 0x7F);
    while (v >>= 7) buf[n++] = static_cast<char>(0x80 | (v & 0x7F));
    while (n > 0) out += buf[--n];
  }
  std::vector<TEvent> fEvents;
};

// The text event at `length` makes the file last the full part even if the last release comes
// earlier.
TTrack TempoTrack(const std::string& name, uint32_t length) {
  TTrack t;
  t.Meta(0, 0x03, name);
  t.Meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));
  t.Meta(0, 0x51, TTrack::BigEndian(kMicrosPerQuarter, 3));
  t.Meta(length, 0x01, "end");
  return t;
}

// Format 1 header: chunk length 6, two tracks, 480 ticks per quarter. Returns false if opening,
// writing or closing fails.
bool WriteSong(const std::string& file, const std::string& name, TTrack& notes, uint32_t length) {
  TTrack tempo = TempoTrack(name, length);
  std::string bytes = "MThd" + TTrack::BigEndian(6, 4) + TTrack::BigEndian(1, 2) + TTrack::BigEndian(2, 2) +
                      TTrack::BigEndian(kTicksPerQuarter, 2) + tempo.Chunk() + notes.Chunk();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Four half-bar chords fill two bars, each 20 ticks short and 5 louder. The wheel steps every 120
// ticks, 0 at tick 0 to 127 at 3840.
TTrack Pad() {
  TTrack t;
  const int chords[4][4] = {{48, 55, 64, 71}, {45, 52, 60, 67}, {41, 48, 57, 64}, {43, 50, 59, 65}};
  for (int c = 0; c < 4; ++c)
    for (int k : chords[c]) t.Note(c * kBar / 2, kBar / 2 - 20, k, 70 + 5 * c);
  for (int i = 0; i <= 32; ++i) t.Controller(i * kBar / 16, 1, i * 127 / 32);
  return t;
}

// 32 sixteenths over two bars; the second bar is two semitones lower, and the first note of each
// beat gets 112.
TTrack Arpeggio() {
  TTrack t;
  const int pattern[8] = {57, 60, 64, 69, 72, 69, 64, 60};
  for (int i = 0; i < 32; ++i) {
    int key = pattern[i % 8] + (i >= 16 ? -2 : 0);
    t.Note(i * kTicksPerQuarter / 4, kTicksPerQuarter / 4 - 10, key, i % 4 == 0 ? 112 : 76);
  }
  return t;
}

// The eighths sum to 24, three bars; each note leaves a 15-tick gap.
TTrack Melody() {
  TTrack t;
  struct {
    int Key;
    int Beats2;  // length in eighths
  } line[] = {{64, 3}, {67, 1}, {69, 2}, {72, 2}, {71, 4}, {67, 2}, {64, 2}, {62, 6}, {60, 2}};
  uint32_t tick = 0;
  for (auto n : line) {
    uint32_t len = n.Beats2 * kTicksPerQuarter / 2;
    t.Note(tick, len - 15, n.Key, 96);
    tick += len;
  }
  // A bend up a whole tone into the long note, and back.
  for (int i = 0; i <= 8; ++i) t.PitchBend(12 * kTicksPerQuarter / 2 + i * 30, 8192 + i * 512);
  // Reaches 8192 at tick 3840, where the six-eighth note 62 starts.
  for (int i = 0; i <= 8; ++i) t.PitchBend(15 * kTicksPerQuarter / 2 + i * 30, 12288 - i * 512);
  return t;
}

// The pedal is added before the first note-on at the same tick and order, so it stays first. It
// lifts at 3360, one beat before the end.
TTrack Cluster() {
  TTrack t;
  t.Controller(0, 64, 127);
  const int keys[] = {36, 43, 48, 50, 55};
  for (int i = 0; i < 5; ++i) t.Note(i * kTicksPerQuarter / 2, kTicksPerQuarter, keys[i], 60 + 8 * i);
  t.Controller(2 * kBar - kTicksPerQuarter, 64, 0);
  return t;
}

}  // namespace

// Stops at the first file that fails (exit 1); a wrong argument count exits 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: kelvane-demo-midi FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  struct {
    const char* File;
    const char* Name;
    TTrack Track;
    uint32_t Length;
  } parts[] = {{"part1.mid", "Pad", Pad(), 2 * kBar},
               {"part2.mid", "Arpeggio", Arpeggio(), 2 * kBar},
               {"part3.mid", "Melody", Melody(), 3 * kBar},
               {"part4.mid", "Cluster", Cluster(), 2 * kBar}};
  for (auto& p : parts) {
    std::string file = folder + "/" + p.File;
    if (!WriteSong(file, p.Name, p.Track, p.Length)) {
      std::fprintf(stderr, "kelvane-demo-midi: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
