/*
 * Builds Standard MIDI File bytes for tests: variable-length quantities, big-endian integers, raw
 * byte runs, the MThd header, an MTrk chunk with its length and an optional end-of-track event,
 * and a tempo meta event. The caller joins the pieces by string concatenation.
 */
#pragma once
// Builders for Standard MIDI File bytes in tests.

#include <cstdint>
#include <string>

namespace kelvane::test {

// Seven bits per byte, most significant first, all but the last with 0x80 set: 480 gives 0x83
// 0x60.
inline std::string Vlq(uint32_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

// Writes the low bytes of v, most significant first; higher bits beyond the count are dropped.
inline std::string Be(uint32_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

inline std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

inline std::string SmfHeader(int format, int tracks, int division) {
  return "MThd" + Be(6, 4) + Be(format, 2) + Be(tracks, 2) + Be(division, 2);
}

inline std::string SmfTrack(const std::string& events, bool endOfTrack = true) {
  // End of track is delta 0 then FF 2F 00; the chunk length counts it too.
  std::string data = events + (endOfTrack ? Bytes({0x00, 0xFF, 0x2F, 0x00}) : "");
  return "MTrk" + Be(static_cast<uint32_t>(data.size()), 4) + data;
}

// Tempo meta event after a delta time.
inline std::string TempoEvent(uint32_t delta, uint32_t microsPerQuarter) {
  return Vlq(delta) + Bytes({0xFF, 0x51, 0x03}) + Be(microsPerQuarter, 3);
}

}  // namespace kelvane::test
