#pragma once
// Kelvane's own state door: a bank preset is chosen by building the host
// state chunk (magic, the bank's short file name as a counted string, the
// preset number, the preset stream) with our bank code and handing it to
// the plug-in through effSetChunk, exactly as a host restores a session.

#include <string>
#include <vector>

#include "vst_host.h"

namespace kelvane::render {

// The plug-in is Kelvane (its unique ID is 'KLVN').
bool IsKelvane(TVstHost& host);

// Kelvane's parameters through our own parameter model: the full names
// (hosts receive them cut to eight characters) and exact conversions.
struct TKelvaneSetting {
  int Index = -1;
  float Normalised = 0;
  std::string Shown;  // display text and unit
};
// "Filter Cutoff" = "800" (or "800 Hz"), "Filter Type" = "BP 12 dB/Oct" (a
// display text of the parameter, any letter case) or its number, or "@0.5"
// (the normalised value). Raises EHostError for
// unknown names, values outside the range and texts the parameter never shows.
TKelvaneSetting KelvaneParamSetting(const std::string& name, const std::string& value);
// The full name of parameter index, and the display of a normalised value with its unit.
std::string KelvaneParamName(int index);
std::string KelvaneParamShown(int index, float normalised);

// The banks folder beside the plug-in library.
std::string KelvaneBanksFolder(const std::string& pluginFile);

// Names of the bank's presets, in bank order. bankFile: a path, or a name in the banks folder.
std::vector<std::string> KelvaneBankPresets(const std::string& pluginFile, const std::string& bankFile);

// The state chunk that selects a preset (number, or exact name) of a bank.
std::string BuildKelvaneChunk(const std::string& pluginFile, const std::string& bankFile, const std::string& preset);

}  // namespace kelvane::render
