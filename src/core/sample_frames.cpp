#include "core/sample_frames.h"

namespace kelvane {

TSampleFrames::TSampleFrames(const TStereo* frames, int32_t count)
    : fLength(count > 0 ? count : 0), fData(static_cast<size_t>(fLength) + kGuardFrames) {
  for (int32_t i = 0; i < fLength; ++i) fData[i] = frames[i];
  const TStereo guard = fLength > 0 ? frames[fLength - 1] : TStereo{};
  for (int32_t i = 0; i < kGuardFrames; ++i) fData[fLength + i] = guard;
}

TSampleFrames::TSampleFrames(const std::vector<TStereo>& frames)
    : TSampleFrames(frames.data(), static_cast<int32_t>(frames.size())) {}

TSampleFramesPtr TSampleFrames::Make(const std::vector<TStereo>& frames) {
  return std::make_shared<const TSampleFrames>(frames);
}

}  // namespace kelvane
