// Preset streams (host chunks, binary preset files, presets inside banks).
#include <cstdint>

#include "core/stream.h"
#include "model/param_list.h"
#include "ui/platform/headless/headless_user_interface.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static THeadlessUserInterface* ui = [] {
    auto* u = new THeadlessUserInterface;
    u->Quiet = true;
    SetUserInterface(u);
    return u;
  }();
  TParamList preset(nullptr, 44100.0f);
  TMemoryStream stream(data, static_cast<int64_t>(size));
  try {
    preset.LoadFromStream(stream, "fuzz.kvp");
    // What loaded writes out again and reads back.
    TMemoryStream again;
    preset.SaveToStream(again);
    again.SetPosition(0);
    TParamList copy(nullptr, 44100.0f);
    copy.LoadFromStream(again, "again.kvp");
  } catch (const EKelvaneError&) {
  }
  ui->Clear();
  return 0;
}
