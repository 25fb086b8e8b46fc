// The library's entry point: the host calls it once per instance it wants.

#include <cstdio>
#include <exception>

#include "core/user_interface.h"
#include "ui/platform/headless/headless_user_interface.h"
#include "vst/plugin.h"

using kelvane::vst::AEffect;
using kelvane::vst::audioMasterCallback;

namespace {

// Until an editor is open there is no window to own a message box: messages
// are logged, questions get their default answer, nothing ever blocks.
kelvane::THeadlessUserInterface& LoggingUserInterface() {
  static kelvane::THeadlessUserInterface ui;
  return ui;
}

AEffect* CreatePlugin(audioMasterCallback audioMaster) {
  if (audioMaster == nullptr) return nullptr;
  try {
    if (audioMaster(nullptr, kelvane::vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    static const bool installed = [] {
      if (&kelvane::UserInterface() != &LoggingUserInterface()) kelvane::SetUserInterface(&LoggingUserInterface());
      return true;
    }();
    (void)installed;
    auto* plugin = new kelvane::vst::TPlugin(audioMaster);
    return plugin->GetAeffect();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kelvane: cannot create the plug-in: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Kelvane: cannot create the plug-in\n");
  }
  return nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  return CreatePlugin(audioMaster);
}

__attribute__((visibility("default"))) AEffect* VstPluginMain(audioMasterCallback audioMaster) {
  return CreatePlugin(audioMaster);
}

// Older hosts look for "main"; a C++ function cannot carry that name directly.
__attribute__((visibility("default"))) AEffect* KelvaneMainEntry(audioMasterCallback audioMaster) asm("main");
AEffect* KelvaneMainEntry(audioMasterCallback audioMaster) { return CreatePlugin(audioMaster); }

}  // extern "C"
