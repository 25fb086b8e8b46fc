#pragma once
// Notes given on the command line: "60:0:2,64:0.5:1.5:90" is a list of
// key:start:length[:velocity] with times in seconds (velocity 1...127,
// 100 when left out). All notes play on MIDI channel 1.

#include <stdexcept>
#include <string>

#include "song.h"

namespace kelvane::render {

class ENoteListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kDefaultVelocity = 100;

// tempo: the beats per minute the host reports while the notes play.
TSong ParseNoteList(const std::string& text, double tempo = 120);

}  // namespace kelvane::render
