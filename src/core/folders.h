#pragma once
// The folders that travel with the plug-in, beside its own library file:
//   <base>options/Plugin.ini, help.chm, data/, banks/, presets/, tuning/,
//   envelopes/, KelvaneBankEditor.exe
// The base is the folder of the loaded library (found from its own address).

#include <string>

namespace kelvane {

struct TFolders {
  std::string Base;         // ends with "/"
  std::string OptionsFile;  // Base + "options/Plugin.ini"
  std::string HelpFile;     // Base + "help.chm"
  std::string Data;         // Base + "data/"
  std::string Banks;        // Base + "banks/"
  std::string Presets;      // Base + "presets/"
  std::string Tuning;       // Base + "tuning/"
  std::string Envelopes;    // Base + "envelopes/"
  std::string BankEditor;   // Base + "KelvaneBankEditor.exe"

  static TFolders FromBase(const std::string& base);
};

// The layout, computed on first use from the library's location.
const TFolders& Folders();
// Moves the layout to another base folder (tests, tools). Call before any
// plug-in object exists.
void SetFoldersBase(const std::string& base);

}  // namespace kelvane
