// Standard MIDI File reader: any input either parses into a sorted song or
// raises ESmfError; nothing else may happen.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "smf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    kelvane::render::TSong song = kelvane::render::ReadSmf(data, size);
    double last = 0;
    for (const auto& e : song.Events) {
      if (!(e.Seconds >= last) || e.Status < 0x80 || e.Status >= 0xF0 || e.Data1 > 0x7F || e.Data2 > 0x7F) std::abort();
      last = e.Seconds;
    }
    if (song.Tempos.empty() || !(song.EndSeconds >= 0)) std::abort();
    (void)song.QuartersAt(song.EndSeconds);
  } catch (const kelvane::render::ESmfError&) {
  }
  return 0;
}
