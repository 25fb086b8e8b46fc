// Text preset files (and binary ones, which start with the stream's tag).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/folders.h"
#include "model/param_list.h"
#include "ui/platform/headless/headless_user_interface.h"

using namespace kelvane;

namespace {

struct TSetup {
  THeadlessUserInterface Ui;
  std::string Dir;
  TSetup() {
    Ui.Quiet = true;
    SetUserInterface(&Ui);
    Dir = std::filesystem::temp_directory_path().string() + "/kelvane-fuzz-preset-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(Dir + "data");
    SetFoldersBase(Dir);
    // A sample the files may name, so that reading goes past the sample dialog.
    if (FILE* f = std::fopen((Dir + "data/s.wav").c_str(), "wb")) std::fclose(f);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup setup;
  const std::string path = setup.Dir + "input.kvp";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TParamList preset(nullptr, 44100.0f);
  try {
    preset.LoadFromFile(path);
  } catch (const EKelvaneError&) {
  }
  setup.Ui.Clear();
  return 0;
}
