#pragma once
// One slot of the synth's note table.

#include <cstdint>

namespace kelvane {

class TVoice;

enum class TNoteStatus : uint8_t {
  nsOff = 0,       // slot free
  nsOn = 1,        // key held
  nsRelAndSus = 2, // key released while the sustain pedal is down
  nsRel = 3,       // voice in its release
};

struct TToneItem {
  int32_t Note = -1;     // MIDI key 0..127, -1 when the slot is free
  int32_t Velocity = 0;  // 1..127
  TNoteStatus Status = TNoteStatus::nsOff;
  TVoice* Voice = nullptr;  // owned by the synth's voice pool
};

constexpr int kToneSlots = 32;

}  // namespace kelvane
