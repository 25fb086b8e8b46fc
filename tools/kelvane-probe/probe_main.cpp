// kelvane-probe: loads a VST 2.4 plug-in the way a host's scanner does and
// prints what the host sees: names, version, flags, parameters and outputs.
//
//   kelvane-probe [plugin.so]

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vst/vst2_abi.h"

using namespace kelvane::vst;

namespace {

// Answers the few host queries a plug-in makes while starting: 2400 reports VST 2.4, and the name
// strings are copied into the plug-in's buffer, which must be big enough. Every other opcode gets
// 0.
VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetVendorString: std::strcpy(static_cast<char*>(ptr), "Kelvane"); return 1;
    case audioMasterGetProductString: std::strcpy(static_cast<char*>(ptr), "kelvane-probe"); return 1;
    case audioMasterGetVendorVersion: return 1;
    default: return 0;
  }
}

// The buffer is zeroed, so a plug-in that writes nothing yields an empty string. Any text must end
// within 256 bytes.
std::string Text(AEffect* e, VstInt32 opcode, VstInt32 index = 0) {
  char buffer[256] = {};
  e->dispatcher(e, opcode, index, 0, buffer, 0.0f);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : KELVANE_DEFAULT_PLUGIN;
  // RTLD_NOW resolves every symbol at load, so unresolved ones fail here. RTLD_LOCAL keeps the
  // plug-in's symbols from later loads.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "kelvane-probe: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  using Entry = AEffect* (*)(audioMasterCallback);
  // Looks up the VST 2.4 entry name first, then the older name main.
  auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr) entry = reinterpret_cast<Entry>(dlsym(library, "main"));
  if (entry == nullptr) {
    std::fprintf(stderr, "kelvane-probe: %s has no VST 2.4 entry point\n", path);
    return 1;
  }
  AEffect* e = entry(HostCallback);
  // A null result or a wrong magic means there is no usable AEffect.
  if (e == nullptr || e->magic != kEffectMagic) {
    std::fprintf(stderr, "kelvane-probe: the plug-in refused to start\n");
    return 1;
  }
  // The plug-in is opened and given a rate and block size before any query, the order a host's
  // scanner follows.
  e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0.0f);

  const VstInt32 id = e->uniqueID;
  std::printf("Plug-in      %s\n", path);
  std::printf("Name         %s\n", Text(e, effGetEffectName).c_str());
  std::printf("Vendor       %s\n", Text(e, effGetVendorString).c_str());
  std::printf("Product      %s\n", Text(e, effGetProductString).c_str());
  std::printf("Version      %d (vendor version %ld, VST %ld)\n", e->version,
              static_cast<long>(e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0.0f)),
              static_cast<long>(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f)));
  // Prints the four bytes of the unique ID as characters, most significant first.
  std::printf("Unique ID    %c%c%c%c\n", (id >> 24) & 0xFF, (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
  std::printf("Category     %ld\n", static_cast<long>(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0.0f)));
  std::printf("Flags        0x%x%s%s%s%s\n", e->flags, (e->flags & effFlagsIsSynth) ? " synth" : "",
              (e->flags & effFlagsHasEditor) ? " editor" : "", (e->flags & effFlagsProgramChunks) ? " chunks" : "",
              (e->flags & effFlagsCanReplacing) ? " replacing" : "");
  std::printf("I/O          %d in, %d out\n", e->numInputs, e->numOutputs);
  // Lists only the pins for which the plug-in returns non-zero.
  for (VstInt32 pin = 0; pin < e->numOutputs; ++pin) {
    VstPinProperties props{};
    if (e->dispatcher(e, effGetOutputProperties, pin, 0, &props, 0.0f))
      std::printf("  output %d   %s\n", pin, props.label);
  }
  std::printf("Programs     %d (current: \"%s\")\n", e->numPrograms, Text(e, effGetProgramName).c_str());
  std::printf("Parameters   %d\n", e->numParams);
  for (VstInt32 i = 0; i < e->numParams; ++i)
    std::printf("  %2d  %-10s %10s %-4s (%.4f)\n", i, Text(e, effGetParamName, i).c_str(),
                Text(e, effGetParamDisplay, i).c_str(), Text(e, effGetParamLabel, i).c_str(),
                static_cast<double>(e->getParameter(e, i)));
  e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
  return 0;
}
