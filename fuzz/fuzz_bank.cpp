// Bank files from other people: any bytes must load or be refused with a
// message, and whatever loaded must be readable without reading out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/folders.h"
#include "model/param_list.h"
#include "model/preset_list.h"
#include "ui/platform/headless/headless_user_interface.h"

using namespace kelvane;

namespace {

// Built once through the static in LLVMFuzzerTestOneInput. It quiets the headless interface and
// points the folder base at a temporary directory named after the process id, with banks and data
// folders.
struct TSetup {
  THeadlessUserInterface Ui;
  std::string Dir;
  TSetup() {
    Ui.Quiet = true;
    SetUserInterface(&Ui);
    Dir = std::filesystem::temp_directory_path().string() + "/kelvane-fuzz-bank-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(Dir + "banks");
    std::filesystem::create_directories(Dir + "data");
    SetFoldersBase(Dir);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup setup;
  // Every input overwrites the same file. Opening with "wb" truncates, so an empty input leaves an
  // empty file.
  const std::string path = setup.Dir + "banks/input.kel";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TPresetList bank(44100.0f, false);
  try {
    if (bank.LoadFromFile(path)) {
      for (const auto& info : bank.SampleMap()) {
        // Each sample the bank lists is read into a buffer sized by its stated Length.
        std::vector<uint8_t> buffer(static_cast<size_t>(info->Length));
        bank.GetSample(buffer.data(), *info);
      }
      for (int i = 0; i < bank.Count(); ++i) bank.GetSampleInfo(bank.GetItem(i)->SampleName());
    }
  } catch (const EKelvaneError&) {
  }
  // Called after every input, whether or not it loaded.
  setup.Ui.Clear();
  return 0;
}
