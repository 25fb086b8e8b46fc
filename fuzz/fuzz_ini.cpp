// Reads arbitrary bytes as an INI file, reads every key in every typed way,
// and checks that writing the content and reading it again gives the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  TNtIniFile ini;
  ini.SetText(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> sections, keys;
  ini.ReadSections(sections);
  for (const std::string& section : sections) {
    ini.ReadSection(section, keys);
    for (const std::string& key : keys) {
      (void)ini.ReadString(section, key, "");
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadBool(section, key, false);
      const double v = ini.ReadFloat(section, key, 0);
      // A number written and read back keeps its text.
      const std::string text = FloatToIniStr(v);
      double again = 0;
      if (!TryIniStrToFloat(text, again) || FloatToIniStr(again) != text) std::abort();
    }
  }
  const std::string written = ini.GetText();
  TNtIniFile copy;
  copy.SetText(written);
  if (copy.GetText() != written) std::abort();
  if (!sections.empty()) {
    copy.WriteString(sections.front(), "fuzz", "value");
    if (copy.ReadString(sections.front(), "FUZZ", "") != "value") std::abort();
    copy.DeleteKey(sections.front(), "fuzz");
    copy.EraseSection(sections.back());
  }
  return 0;
}
