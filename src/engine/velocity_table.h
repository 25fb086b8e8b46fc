#pragma once
// Gain of each MIDI velocity: entry v = (v / 127)^2, entry 0 = 0.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvane {

using TVelocityTable = std::array<float, 128>;

// Built once when the library is loaded.
extern const TVelocityTable VelocityTable;

// Velocity gain for any value: below 0 reads as 0, above 127 as 127.
inline float VelocityGain(int32_t velocity) {
  if (velocity < 0) velocity = 0;
  if (velocity > 127) velocity = 127;
  return VelocityTable[static_cast<std::size_t>(velocity)];
}

}  // namespace kelvane
