// Feeds arbitrary bytes to the AIFF reader from memory: it must never read out of
// bounds, hang, allocate beyond the input's size or let an exception escape.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"
#include "core/user_interface.h"
#include "model/aiff_reader.h"

namespace {

class TSilentUi final : public kelvane::IUserInterface {
 public:
  kelvane::TMsgResult MessageBox(const std::string&, const std::string&, kelvane::TMsgIcon,
                                 kelvane::TMsgButtons) override {
    return kelvane::TMsgResult::mrOk;
  }
  bool ExecuteFileDialog(const kelvane::TFileDialogRequest&, std::string&) override { return false; }
  bool ShellOpen(const std::string&, const std::string&) override { return false; }
  void SetClipboardText(const std::string&) override {}
  void SetBusyCursor(bool) override {}
};

volatile float gSink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSilentUi ui;
  kelvane::SetUserInterface(&ui);
  kelvane::TAIFFReader reader;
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
  reader.LoadFromStream(std::make_unique<kelvane::TMemoryStream>(data, static_cast<int64_t>(size)), "fuzz");
  gSink = sum;
  return 0;
}
