/*
 * Copies a tuning map's base frequency and the relative pitch of notes 0..127.
 */
#include "engine/tuning_snapshot.h"

#include "model/tuning_map.h"

namespace kelvane {

TTuningSnapshot::TTuningSnapshot(const TTuningMap& map) : BaseFreq(map.BaseFreq()) {
  for (int i = 0; i < 128; ++i) Tunes[static_cast<std::size_t>(i)] = map.GetRelativeTune(i);
}

}  // namespace kelvane
