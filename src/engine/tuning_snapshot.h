#pragma once
// The pitch of every MIDI note as the voices read it: the tuning map's base
// frequency and each note's pitch in cents above it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvane {

class TTuningMap;

struct TTuningSnapshot {
  TTuningSnapshot() = default;
  // The map's base frequency and the pitches of notes 0..127.
  explicit TTuningSnapshot(const TTuningMap& map);

  double BaseFreq = 8.175798915643707;
  std::array<double, 128> Tunes = DefaultTunes();

  double GetRelativeTune(int32_t note) const {
    if (note >= 0 && note < 128) return Tunes[static_cast<std::size_t>(note)];
    return note * 100.0;
  }

  static constexpr std::array<double, 128> DefaultTunes() {
    std::array<double, 128> t{};
    for (int i = 0; i < 128; ++i) t[static_cast<std::size_t>(i)] = i * 100.0;
    return t;
  }
};

}  // namespace kelvane
