/*
 * Reads and writes the plug-in options as an INI file. Shared keys live in section "Options", and
 * the last bank path lives in a section per host. Reading starts from defaults and keeps whatever
 * was read before a failure. Writing first loads the existing file, so keys written by others are
 * kept, and writes only when the options folder exists. The hint switch is a process-wide atomic
 * flag.
 */
#include "vst/plugin_options.h"

#include <atomic>
#include <exception>
#include <cstdio>

#include "core/ini_file.h"
#include "core/paths.h"
#include "core/shell_helpers.h"

namespace kelvane::vst {
namespace {

constexpr const char* kOptions = "Options";
std::atomic<bool> gShowHint{true};

}  // namespace

bool ApplicationShowHint() { return gShowHint.load(); }
void SetApplicationShowHint(bool value) { gShowHint.store(value); }

TPluginOptions ReadPluginOptions(const std::string& fileName, const std::string& hostSection,
                                 bool autoStoreDefault) {
  TPluginOptions options;
  options.AutoStorePreset = autoStoreDefault;
  try {
    // If opening or reading throws, keys read so far keep their values and the rest keep their
    // defaults; the error goes to stderr.
    TNtIniFile ini(fileName);
    options.AutoStorePreset = StrToBool(ini.ReadString(kOptions, "AutoStorePreset", BoolToStr(autoStoreDefault)));
    options.ShowHint = StrToBool(ini.ReadString(kOptions, "ShowHint", "true"));
    options.HintParams = StrToBool(ini.ReadString(kOptions, "HintParams", "true"));
    options.LastBankPath = ini.ReadString(hostSection, "LastBankPath", "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kelvane: cannot read the options: %s\n", e.what());
  }
  return options;
}

bool WritePluginOptions(const std::string& fileName, const std::string& hostSection, const TPluginOptions& options) {
  // Without the options folder nothing is written and the answer is false.
  if (!FolderExists(ExtractFilePath(fileName))) return false;
  try {
    // Another instance may have written since we read: start from the file.
    TNtIniFile ini(fileName);
    ini.WriteString(kOptions, "AutoStorePreset", BoolToStr(options.AutoStorePreset));
    ini.WriteString(kOptions, "ShowHint", BoolToStr(options.ShowHint));
    ini.WriteString(kOptions, "HintParams", BoolToStr(options.HintParams));
    ini.WriteString(hostSection, "LastBankPath", options.LastBankPath);
    // The answer is whether the file update succeeded.
    return ini.TryUpdateFile();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kelvane: cannot write the options: %s\n", e.what());
    return false;
  }
}

}  // namespace kelvane::vst
