// Arbitrary bytes as an AIFF or AIFC file.
#include "model/aiff_reader.h"
#include "sample_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelvane::fuzz::FuzzSampleReader<kelvane::TAIFFReader>(data, size);
}
