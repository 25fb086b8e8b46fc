// Arbitrary bytes as an AnaMark tuning file.
#include "tuning_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelvane::fuzz::FuzzTuningFile(data, size, &kelvane::TTuningMap::LoadAnaMark);
}
