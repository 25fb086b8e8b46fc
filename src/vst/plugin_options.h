#pragma once
// The plug-in's own options in "options/Plugin.ini": section "Options" and one
// section per host (named "<vendor>.<product>.<version>") holding the bank
// last used in that host. The file is read when the plug-in builds its objects
// and written when it frees them; a missing options folder means defaults on
// reading and no file on writing.

#include <string>

namespace kelvane::vst {

struct TPluginOptions {
  bool AutoStorePreset = true;
  bool ShowHint = true;
  bool HintParams = true;
  std::string LastBankPath;
};

// autoStoreDefault: the current value, used when the key is missing.
TPluginOptions ReadPluginOptions(const std::string& fileName, const std::string& hostSection,
                                 bool autoStoreDefault);
// Never raises; answers false when the file could not be written.
bool WritePluginOptions(const std::string& fileName, const std::string& hostSection, const TPluginOptions& options);

// The application-wide switch for balloon hints in the editor.
bool ApplicationShowHint();
void SetApplicationShowHint(bool value);

}  // namespace kelvane::vst
