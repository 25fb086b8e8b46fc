#pragma once
// Waveforms of the delay's modulation oscillator.

#include <cstdint>

namespace kelvane {

enum class TOscType : uint8_t { otSin = 0, otTri = 1 };

inline constexpr int kOscTypeCount = 2;

// Display names, indexed by the waveform's value.
inline constexpr const char* kOscTypeNames[kOscTypeCount] = {"Sine", "Triangle"};

inline const char* OscTypeName(TOscType t) {
  const auto i = static_cast<unsigned>(t);
  return i < static_cast<unsigned>(kOscTypeCount) ? kOscTypeNames[i] : "";
}

}  // namespace kelvane
