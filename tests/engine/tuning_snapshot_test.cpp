/*
 * Checks that a snapshot of a default tuning map copies its base frequency and all 128 tunes, key
 * i at i*100.
 */
#include "engine/tuning_snapshot.h"

#include <gtest/gtest.h>

#include "model/tuning_map.h"

namespace kelvane {
namespace {

TEST(TuningSnapshot, CopiesTheMap) {
  TTuningMap map;
  TTuningSnapshot t(map);
  EXPECT_DOUBLE_EQ(t.BaseFreq, TTuningMap::kDefaultBaseFreq);
  for (int i = 0; i < 128; ++i) EXPECT_DOUBLE_EQ(t.Tunes[static_cast<size_t>(i)], i * 100.0);
}

}  // namespace
}  // namespace kelvane
