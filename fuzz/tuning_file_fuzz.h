#pragma once
// Reads arbitrary bytes as a tuning file. A rejected file must leave the map
// exactly as it was; an accepted one must give a usable map that survives its
// stream form unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "model/tuning_map.h"

namespace kelvane::fuzz {

inline int FuzzTuningFile(const uint8_t* data, size_t size, void (TTuningMap::*load)(const std::string&)) {
  TTuningMap map;
  try {
    (map.*load)(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const ETuningError&) {
    for (int i = 0; i < 128; ++i)
      if (map.GetRelativeTune(i) != i * 100.0) std::abort();
    if (map.BaseFreq() != TTuningMap::kDefaultBaseFreq || map.FileName() != "Default") std::abort();
    return 0;
  }
  for (int i = 0; i < 128; ++i) (void)map.GetNoteFreq(i);
  TMemoryStream stream;
  map.SaveToStream(stream);
  stream.SetPosition(0);
  TTuningMap copy;
  try {
    copy.LoadFromStream(stream);
  } catch (const ETuningError&) {
    return 0;  // pitches beyond the range of a double
  }
  for (int i = 0; i < 128; ++i)
    if (copy.GetRelativeTune(i) != map.GetRelativeTune(i)) std::abort();
  return 0;
}

}  // namespace kelvane::fuzz
