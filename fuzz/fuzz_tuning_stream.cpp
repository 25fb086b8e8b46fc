// Reads arbitrary bytes as the tuning map's stream form (as found inside
// presets, banks and host chunks). Rejected data leaves the map alone;
// accepted data writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/tuning_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  TMemoryStream input(data, static_cast<int64_t>(size));
  TTuningMap map;
  try {
    map.LoadFromStream(input);
  } catch (const ETuningError&) {
    if (map.FileName() != "Default" || map.BaseFreq() != TTuningMap::kDefaultBaseFreq) std::abort();
    for (int i = 0; i < 128; ++i)
      if (map.GetRelativeTune(i) != i * 100.0) std::abort();
    return 0;
  }
  const int64_t used = input.Position();
  TMemoryStream output;
  map.SaveToStream(output);
  if (output.Size() != used || std::memcmp(output.Memory(), data, static_cast<size_t>(used)) != 0) std::abort();
  return 0;
}
