#pragma once
// Records shared by every layer of the instrument.

#include <cstdint>
#include <memory>

namespace kelvane {

// One stereo frame.
struct TStereo {
  float Left = 0.0f;
  float Right = 0.0f;
};
static_assert(sizeof(TStereo) == 8);

// Four Singles; the plug-in's Peaks use entries 0 (left) and 1 (right).
struct TSingleBlock {
  float Values[4] = {0, 0, 0, 0};
  float& operator[](int i) { return Values[i]; }
  float operator[](int i) const { return Values[i]; }
};

class TSampleFrames;
using TSampleFramesPtr = std::shared_ptr<const TSampleFrames>;

// The sample handed from the sample manager to the voices. The frames are
// immutable and shared; a voice keeps its reference for as long as it plays.
struct TStereoData {
  int32_t Count = 0;        // real frames
  double Ratio = 1.0;       // sample rate of the file / rate of the plug-in
  TSampleFramesPtr Frames;  // null when nothing is loaded
};

}  // namespace kelvane
