#pragma once
// Feeds arbitrary bytes to a sample file reader from memory: it must never read
// out of bounds, hang, allocate beyond the input's size or let an exception escape.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"
#include "ui/platform/headless/headless_user_interface.h"

namespace kelvane::fuzz {

inline volatile float gSink;

template <class TReader>
int FuzzSampleReader(const uint8_t* data, size_t size) {
  static THeadlessUserInterface ui;
  ui.Quiet = true;
  SetUserInterface(&ui);
  ui.Clear();
  TReader reader;
  int64_t announced = -1, values = 0, channels = 0;
  float sum = 0;
  reader.SetOnNewFile([&](int32_t frames, int32_t nbChannel, int32_t, int32_t) {
    announced = frames;
    channels = nbChannel;
    // The receiver allocates for the announced frames: they must fit the input.
    if (static_cast<uint64_t>(frames) > size) __builtin_trap();
  });
  reader.SetOnNextSample([&](float v, int32_t channel) {
    if (channel < 0 || channel >= channels) __builtin_trap();
    sum += v;
    ++values;
  });
  reader.SetOnEndOfFile([&] {
    if (values > announced * channels) __builtin_trap();
  });
  reader.LoadFromStream(std::make_unique<TMemoryStream>(data, static_cast<int64_t>(size)), "fuzz");
  gSink = sum;
  return 0;
}

}  // namespace kelvane::fuzz
