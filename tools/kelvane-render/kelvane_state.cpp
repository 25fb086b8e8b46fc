#include "kelvane_state.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/errors.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/shell_helpers.h"
#include "core/stream.h"
#include "model/counted_string.h"
#include "model/param_list.h"
#include "model/preset_list.h"

namespace kelvane::render {

bool IsKelvane(TVstHost& host) { return host.Effect().uniqueID == vst::FourCC('K', 'L', 'V', 'N'); }

bool KelvaneParamValue(int index, const std::string& name, double value, float& normalised) {
  static const TParamList model;
  if (index < 0 || index >= model.Count()) return false;
  const TParameter& shape = model[index];
  if (shape.Name() != name || shape.Type() == ptFltType || shape.Type() == ptDstType || shape.Type() == ptOscType ||
      shape.Type() == ptBool)
    return false;
  if (!(value >= shape.Min() && value <= shape.Max())) {
    char range[160];
    std::snprintf(range, sizeof range, "\"%s\" takes values from %g to %g %s", name.c_str(), shape.Min(), shape.Max(),
                  shape.Caption().c_str());
    throw EHostError(range);
  }
  // A working copy of the parameter: the model's own mapping to the host value.
  TParamList work;
  work[index].SetValue(value);
  normalised = work[index].GetVstValue();
  return true;
}

std::string KelvaneBanksFolder(const std::string& pluginFile) {
  size_t slash = pluginFile.find_last_of('/');
  return (slash == std::string::npos ? std::string("./") : pluginFile.substr(0, slash + 1)) + "banks/";
}

namespace {

// The bank, read with our own bank code from the plug-in's banks folder.
std::unique_ptr<TPresetList> LoadBank(const std::string& pluginFile, const std::string& bankFile) {
  // Our own folders (not the plug-in's: it keeps its own copy inside its library).
  std::error_code ec;
  std::string folder = ExtractFilePath(pluginFile);
  SetFoldersBase(IncludeTrailingSeparator(
      std::filesystem::weakly_canonical(std::filesystem::absolute(folder.empty() ? "." : folder, ec), ec).string()));
  // A file named relative to the working folder is meant from there; other names lie in the banks folder.
  std::string name = bankFile;
  if (!IsAbsolutePath(name) && std::filesystem::is_regular_file(name, ec))
    name = std::filesystem::absolute(name, ec).lexically_normal().string();
  auto bank = std::make_unique<TPresetList>(44100.0f, false);
  bool loaded = false;
  try {
    loaded = bank->LoadFromFile(name);
  } catch (const EKelvaneError&) {
    loaded = false;  // already reported
  }
  if (!loaded) throw EHostError("cannot read the Kelvane bank \"" + bankFile + "\"");
  if (bank->Count() == 0) throw EHostError("the Kelvane bank \"" + bankFile + "\" holds no presets");
  return bank;
}

int FindPreset(const TPresetList& bank, const std::string& preset) {
  bool number = !preset.empty() && preset.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    long n = std::strtol(preset.c_str(), nullptr, 10);
    if (n < 0 || n >= bank.Count() || preset.size() > 9)
      throw EHostError("the bank has " + std::to_string(bank.Count()) + " presets (0..." +
                       std::to_string(bank.Count() - 1) + "); there is no preset " + preset);
    return static_cast<int>(n);
  }
  int exact = bank.IndexOfPreset(preset);
  if (exact >= 0) return exact;
  int found = -1;
  for (int i = 0; i < bank.Count(); ++i)
    if (SameText(bank.GetItem(i)->PresetName(), preset)) {
      if (found >= 0) throw EHostError("more than one preset is named \"" + preset + "\"; give its number");
      found = i;
    }
  if (found < 0) throw EHostError("the bank has no preset named \"" + preset + "\" (see --list)");
  return found;
}

}  // namespace

std::vector<std::string> KelvaneBankPresets(const std::string& pluginFile, const std::string& bankFile) {
  auto bank = LoadBank(pluginFile, bankFile);
  std::vector<std::string> names;
  for (int i = 0; i < bank->Count(); ++i) names.push_back(bank->GetItem(i)->PresetName());
  return names;
}

std::string BuildKelvaneChunk(const std::string& pluginFile, const std::string& bankFile, const std::string& preset) {
  auto bank = LoadBank(pluginFile, bankFile);
  int index = FindPreset(*bank, preset);
  TMemoryStream chunk;
  chunk.WriteUInt8(0xA4);
  chunk.WriteString("KCH");
  WriteCountedString(chunk, bank->GetShortFileName());
  chunk.WriteInt32(index);
  bank->GetItem(index)->SaveToStream(chunk);
  return std::string(chunk.Bytes().begin(), chunk.Bytes().end());
}

}  // namespace kelvane::render
