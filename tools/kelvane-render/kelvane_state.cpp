/*
 * Connects the render tool to Kelvane's own model and bank code. KelvaneParamSetting and
 * KelvaneParamShown write into one static TParamList and read its displays back. The model keeps
 * whatever value was last tried, so results travel only in the return values. LoadBank points the
 * folders base at the plug-in library's folder before reading a bank. FindPreset resolves a number
 * or name, and BuildKelvaneChunk packs that preset into the chunk handed to the plug-in through
 * effSetChunk.
 */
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
#include "param_search.h"

namespace kelvane::render {

bool IsKelvane(TVstHost& host) { return host.Effect().uniqueID == vst::FourCC('K', 'L', 'V', 'N'); }

namespace {

// The model's parameters, one working set for the conversions.
TParamList& Model() {
  // A function-local static, built on first use and shared by every conversion.
  static TParamList model;
  return model;
}

// Gives "800 Hz" when the parameter has a caption, otherwise just the display.
std::string Shown(const TParameter& p) { return p.Caption().empty() ? p.Display() : p.Display() + " " + p.Caption(); }

// Strips only spaces and tabs; all-blank text gives "".
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::string KelvaneParamName(int index) {
  return index >= 0 && index < Model().Count() ? Model()[index].Name() : "";
}

std::string KelvaneParamShown(int index, float normalised) {
  if (index < 0 || index >= Model().Count()) return "";
  TParameter& p = Model()[index];
  p.SetVstValue(normalised);
  return Shown(p);
}

TKelvaneSetting KelvaneParamSetting(const std::string& name, const std::string& value) {
  TParamList& model = Model();
  int index = -1;
  // The first matching name wins; the loop stops once index is set.
  for (int i = 0; i < model.Count() && index < 0; ++i)
    if (SameText(model[i].Name(), Trimmed(name))) index = i;
  if (index < 0) throw EHostError("Kelvane has no parameter named \"" + name + "\" (see --list)");
  TParameter& p = model[index];
  std::string text = Trimmed(value);

  // "@0.25": the normalised value itself.
  if (!text.empty() && text[0] == '@') {
    char* end = nullptr;
    double v = std::strtod(text.c_str() + 1, &end);
    // Refuses a bare "@", trailing characters such as "@0.25x", and values outside [0, 1] such as
    // "@1.5". The negated test also rejects NaN.
    if (text.size() == 1 || *end != '\0' || !(v >= 0 && v <= 1))
      throw EHostError("normalised value \"" + value + "\" must lie between @0 and @1");
    p.SetVstValue(static_cast<float>(v));
    return {index, static_cast<float>(v), Shown(p)};
  }

  // A display text: the switches and the parameters chosen by name.
  if (p.Type() == ptBool || p.Type() == ptFltType || p.Type() == ptDstType || p.Type() == ptOscType ||
      p.Type() == ptInt) {
    // Walks every value from Min to Max; a step of 0 or less counts as 1. The bound Max + step/2
    // lets accumulated rounding still reach Max: Min 0, Max 3, step 1 tries 0, 1, 2 and 3.
    const double step = p.Step() > 0 ? p.Step() : 1;
    for (double v = p.Min(); v <= p.Max() + step / 2; v += step) {
      p.SetValue(v);
      // The display alone or with its unit matches. A switch's display is tried before any number
      // parsing.
      if (SameText(p.Display(), text) || SameText(Shown(p), text)) return {index, p.GetVstValue(), Shown(p)};
    }
  }
  // A number in the parameter's unit ("800", "800 Hz", "1,000 Hz").
  std::string digits;
  // Drops commas, so "1,000 Hz" reaches DisplayNumber as "1000 Hz".
  for (char c : text)
    if (c != ',') digits += c;
  double number = 0;
  if (!DisplayNumber(digits, number)) {
    std::string choices;
    // For parameters that are not float types, the error lists every display, built by the same
    // step walk.
    if (p.Type() != ptFloat && p.Type() != ptDouble) {
      const double step = p.Step() > 0 ? p.Step() : 1;
      for (double v = p.Min(); v <= p.Max() + step / 2; v += step) {
        p.SetValue(v);
        choices += (choices.empty() ? "" : ", ") + p.Display();
      }
      choices = " (one of: " + choices + ")";
    }
    throw EHostError("\"" + value + "\" is not a value of \"" + p.Name() + "\"" + choices);
  }
  // Written negated, so NaN also counts as out of range.
  if (!(number >= p.Min() && number <= p.Max())) {
    char range[200];
    std::snprintf(range, sizeof range, "\"%s\" takes values from %g to %g %s", p.Name().c_str(), p.Min(), p.Max(),
                  p.Caption().c_str());
    throw EHostError(range);
  }
  p.SetValue(number);
  return {index, p.GetVstValue(), Shown(p)};
}

std::string KelvaneBanksFolder(const std::string& pluginFile) {
  size_t slash = pluginFile.find_last_of('/');
  // "/opt/x/Kelvane.so" gives "/opt/x/banks/", and a bare file name gives "./banks/".
  return (slash == std::string::npos ? std::string("./") : pluginFile.substr(0, slash + 1)) + "banks/";
}

namespace {

// The bank, read with our own bank code from the plug-in's banks folder.
std::unique_ptr<TPresetList> LoadBank(const std::string& pluginFile, const std::string& bankFile) {
  // Our own folders (not the plug-in's: it keeps its own copy inside its library).
  std::error_code ec;
  std::string folder = ExtractFilePath(pluginFile);
  // The error_code overloads do not throw. An empty folder means the working folder, made absolute
  // with a trailing separator.
  SetFoldersBase(IncludeTrailingSeparator(
      std::filesystem::weakly_canonical(std::filesystem::absolute(folder.empty() ? "." : folder, ec), ec).string()));
  // A file named relative to the working folder is meant from there; other names lie in the banks folder.
  std::string name = bankFile;
  // A name that exists as a file relative to the working folder is made absolute so it is opened
  // from there. Any other name is passed on unchanged.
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
  // Digits only means a number, so "-1" is searched as a name. More than nine digits is refused
  // along with numbers outside 0 to Count() - 1.
  bool number = !preset.empty() && preset.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    long n = std::strtol(preset.c_str(), nullptr, 10);
    if (n < 0 || n >= bank.Count() || preset.size() > 9)
      throw EHostError("the bank has " + std::to_string(bank.Count()) + " presets (0..." +
                       std::to_string(bank.Count() - 1) + "); there is no preset " + preset);
    return static_cast<int>(n);
  }
  // IndexOfPreset's match is taken first. The SameText scan after it refuses a name that fits two
  // presets.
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
  // The fields are written in the order the plug-in reads them, so this sequence must not change.
  chunk.WriteUInt8(0xA4);
  chunk.WriteString("KCH");
  WriteCountedString(chunk, bank->GetShortFileName());
  chunk.WriteInt32(index);
  bank->GetItem(index)->SaveToStream(chunk);
  // The bytes may include zeros, so callers must use the string's size rather than c_str.
  return std::string(chunk.Bytes().begin(), chunk.Bytes().end());
}

}  // namespace kelvane::render
