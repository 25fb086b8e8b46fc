#pragma once
// Immutable stereo frames as the voices read them: the real frames followed by
// three guard frames (copies of the last real frame, or zeros when the sample is
// empty), so that a four-point lookup at the last position stays inside.

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace kelvane {

class TSampleFrames {
 public:
  static constexpr int32_t kGuardFrames = 3;

  // Copies count frames (count >= 0) and appends the guard frames.
  TSampleFrames(const TStereo* frames, int32_t count);
  explicit TSampleFrames(const std::vector<TStereo>& frames);

  static TSampleFramesPtr Make(const std::vector<TStereo>& frames);

  // Number of real frames.
  int32_t Length() const { return fLength; }
  // Length() + kGuardFrames frames.
  const TStereo* Data() const { return fData.data(); }

 private:
  int32_t fLength;
  std::vector<TStereo> fData;
};

}  // namespace kelvane
