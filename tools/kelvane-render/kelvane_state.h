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

// Normalised value of Kelvane's parameter index (named name) for a value in its
// own unit, through our parameter model. Answers false for names the model does
// not hold at that index, or for parameters chosen by name (filter type ...);
// raises EHostError for a value outside the parameter's range.
bool KelvaneParamValue(int index, const std::string& name, double value, float& normalised);

// The banks folder beside the plug-in library.
std::string KelvaneBanksFolder(const std::string& pluginFile);

// Names of the bank's presets, in bank order. bankFile: a path, or a name in the banks folder.
std::vector<std::string> KelvaneBankPresets(const std::string& pluginFile, const std::string& bankFile);

// The state chunk that selects a preset (number, or exact name) of a bank.
std::string BuildKelvaneChunk(const std::string& pluginFile, const std::string& bankFile, const std::string& preset);

}  // namespace kelvane::render
