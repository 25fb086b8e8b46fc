/*
 * Turns a comma-separated note list into a song. Each note is split at colons, and its fields are
 * parsed and range-checked. It then becomes a channel-1 note-on at its start and a note-off at
 * start plus length. The events are put in time order, one tempo entry at time zero is added, and
 * the song's tempo map is finished. Any malformed note raises ENoteListError quoting that note.
 */
#include "note_list.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kelvane::render {

namespace {

// Strips spaces and tabs only; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The whole trimmed field must parse as a double. Empty text, trailing characters such as "1.5s",
// out-of-range values, inf and nan all raise ENoteListError naming the field.
double Number(const std::string& field, const std::string& note, const char* what) {
  std::string t = Trim(field);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw ENoteListError("note \"" + note + "\": " + what + " \"" + t + "\" is not a number");
  return v;
}

// Longest note list time: keeps a typing slip from asking for days of audio.
constexpr double kMaxSeconds = 24 * 3600;

}  // namespace

TSong ParseNoteList(const std::string& text, double tempo) {
  // The test is written negated so that a NaN tempo also fails.
  if (!(tempo > 0 && tempo <= 1000)) throw ENoteListError("tempo must lie between 0 and 1000 BPM");
  TSong song;
  size_t order = 0;
  struct TTimed {
    TSongEvent Event;
    size_t Order;
  };
  std::vector<TTimed> timed;
  size_t pos = 0;
  // Each pass takes the text up to the next comma. The loop ends only by the break after a note
  // that reaches the end of the text, so a trailing comma or an empty list leaves an empty note
  // and raises.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string note = Trim(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (note.empty()) throw ENoteListError("empty note in the note list \"" + text + "\"");

    std::vector<std::string> fields;
    size_t f = 0;
    while (true) {
      size_t colon = note.find(':', f);
      // Splitting at every colon keeps empty fields, so "60::2" gives three fields and then fails
      // in Number.
      fields.push_back(note.substr(f, colon == std::string::npos ? std::string::npos : colon - f));
      if (colon == std::string::npos) break;
      f = colon + 1;
    }
    if (fields.size() < 3 || fields.size() > 4)
      throw ENoteListError("note \"" + note + "\": expected key:start:length or key:start:length:velocity");
    double key = Number(fields[0], note, "key");
    double start = Number(fields[1], note, "start");
    double length = Number(fields[2], note, "length");
    double velocity = fields.size() == 4 ? Number(fields[3], note, "velocity") : kDefaultVelocity;
    // The floor comparison rejects fractions: 60.5 is not a key.
    if (key < 0 || key > 127 || key != std::floor(key))
      throw ENoteListError("note \"" + note + "\": key must be a whole number 0...127");
    if (velocity < 1 || velocity > 127 || velocity != std::floor(velocity))
      throw ENoteListError("note \"" + note + "\": velocity must be a whole number 1...127");
    if (start < 0 || start > kMaxSeconds) throw ENoteListError("note \"" + note + "\": start out of range");
    if (length <= 0 || length > kMaxSeconds) throw ENoteListError("note \"" + note + "\": length must be above 0");

    uint8_t k = static_cast<uint8_t>(key);
    // Each note gives a note-on (0x90) with its velocity and a note-off (0x80) with release
    // velocity 64; the tick field stays 0. For "60:0:2,64:0.5:1.5:90" the ons fall at 0 and 0.5,
    // both offs at 2.0, and EndSeconds is 2.0.
    timed.push_back({{start, 0, 0x90, k, static_cast<uint8_t>(velocity), 3}, order++});
    timed.push_back({{start + length, 0, 0x80, k, 64, 3}, order++});
    song.EndSeconds = std::max(song.EndSeconds, start + length);
    if (comma == text.size()) break;
  }
  // By time; at equal times a note-off goes before a note-on so that a repeated key restarts.
  std::stable_sort(timed.begin(), timed.end(), [](const TTimed& a, const TTimed& b) {
    // stable_sort keeps insertion order among events with equal time and status, so the two offs
    // at 2.0 stay in note order; Order is carried but not compared.
    if (a.Event.Seconds != b.Event.Seconds) return a.Event.Seconds < b.Event.Seconds;
    return (a.Event.Status == 0x80) && (b.Event.Status == 0x90);
  });
  for (const TTimed& t : timed) song.Events.push_back(t.Event);
  // Note times are already in seconds, so this tempo does not move them.
  song.Tempos.push_back({0, 0, tempo});
  song.FinishTempoMap();
  return song;
}

}  // namespace kelvane::render
