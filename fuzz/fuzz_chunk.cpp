// The host's state chunk, as effSetChunk hands it to the plug-in: any bytes
// must be refused or applied without a crash, and the plug-in stays usable.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/user_interface.h"
#include "ui/platform/headless/headless_user_interface.h"
#include "vst/plugin.h"

using namespace kelvane;
using namespace kelvane::vst;

namespace {

VstIntPtr FuzzHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

TPlugin& Plugin() {
  static THeadlessUserInterface ui;
  static std::unique_ptr<TPlugin> plugin = [] {
    ui.Quiet = true;
    SetUserInterface(&ui);
    const std::string base = std::filesystem::temp_directory_path() / ("kelvane-fuzz-chunk-" + std::to_string(getpid()));
    for (const char* folder : {"banks", "data"}) std::filesystem::create_directories(base + "/" + folder);
    SetFoldersBase(base);
    return std::make_unique<TPlugin>(&FuzzHost);
  }();
  return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPlugin& plugin = Plugin();
  AEffect* e = plugin.GetAeffect();
  // The magic is added unless the input brings its own, so that what follows it is explored.
  std::vector<uint8_t> chunk;
  if (size == 0 || data[0] != 0xA4) chunk = {0xA4, 'K', 'C', 'H'};
  chunk.insert(chunk.end(), data, data + size);
  e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f);
  void* out = nullptr;
  e->dispatcher(e, effGetChunk, 0, 0, &out, 0.0f);
  return 0;
}
