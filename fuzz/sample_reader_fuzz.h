#pragma once
// Feeds arbitrary bytes to a sample file reader from memory: it must never read
// out of bounds, hang, allocate beyond the input's size or let an exception escape.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sample_frames.h"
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
  // The first two channels as stereo frames, as the sample manager keeps them.
  std::vector<TStereo> frames;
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
    if (channel == 0) frames.push_back({v, v});
    if (channel == 1 && !frames.empty()) frames.back().Right = v;
  });
  reader.SetOnEndOfFile([&] {
    if (values > announced * channels) __builtin_trap();
  });
  reader.LoadFromStream(std::make_unique<TMemoryStream>(data, static_cast<int64_t>(size)), "fuzz");
  gSink = sum;
  // Whatever the file held, indexing its frames stays inside them.
  const TSampleFrames indexed(frames);
  const int64_t n = indexed.Length();
  gSink = sum + (indexed.NarrowWindows(0, n - 1) ? 1.0f : 0.0f) + (indexed.NarrowWindows(n / 2, n / 2) ? 2.0f : 0.0f);
  return 0;
}

}  // namespace kelvane::fuzz
