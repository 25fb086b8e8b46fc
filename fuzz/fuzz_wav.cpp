// Arbitrary bytes as a WAV file.
#include "model/wav_reader.h"
#include "sample_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelvane::fuzz::FuzzSampleReader<kelvane::TWAVReader>(data, size);
}
