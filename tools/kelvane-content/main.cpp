// kelvane-content: writes the content that ships beside the plug-in.
//   kelvane-content <bundle folder>
// creates <bundle>/data/default.wav (a sample synthesised here) and
// <bundle>/banks/default.kel (a version-2 bank of presets that play it).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "bank_content.h"
#include "core/folders.h"
#include "core/paths.h"
#include "model/preset_list.h"
#include "model/sample_manager.h"
#include "sample_synth.h"
#include "ui/platform/headless/headless_user_interface.h"

// Writes the sample first, then makes the bank, fills it, saves it and loads it again to check it.
// Any message sent to the interface also fails the run.
int main(int argc, char** argv) {
  using namespace kelvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvane-content <bundle folder>\n");
    return 2;
  }
  // The headless interface collects messages instead of showing them; the previous one is restored
  // before returning.
  THeadlessUserInterface ui;
  IUserInterface* previous = SetUserInterface(&ui);
  int result = 0;
  try {
    // The trailing separator lets base + "data" and base + "banks" form paths.
    const std::string base = IncludeTrailingSeparator(argv[1]);
    std::filesystem::create_directories(base + "data");
    std::filesystem::create_directories(base + "banks");
    SetFoldersBase(base);

    content::WriteFloatWav(Folders().Data + "default.wav", content::SynthesiseDefaultSample());

    // MakeNew's failure is reported as the sample not being stored, so the wav file is written
    // first.
    TPresetList bank(44100.0f, false);
    TSampleMngr samples(std::make_unique<TBankSampleLink>(bank));
    bank.SetSampleMngr(&samples);
    const std::string bankFile = Folders().Banks + "default.kel";
    if (!bank.MakeNew(bankFile)) throw EKelvaneError("The default sample could not be stored in the bank.");
    // The first sample map entry after MakeNew is the name every preset refers to.
    const std::string stored = bank.SampleMap().front()->Name;
    content::FillDefaultBank(bank, stored, std::filesystem::temp_directory_path().string());
    bank.SaveToFile(bankFile);
    // Reloading the saved file catches a bank that saves but does not load.
    if (!bank.LoadFromFile(bankFile)) throw EKelvaneError("The written bank does not load again.");
    std::printf("kelvane-content: %s (%d presets), %s\n", bankFile.c_str(), bank.Count(),
                (Folders().Data + "default.wav").c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvane-content: %s\n", e.what());
    result = 1;
  }
  // A collected message fails the run even when no exception was thrown.
  for (const auto& m : ui.Messages()) {
    std::fprintf(stderr, "kelvane-content: unexpected message: %s\n", m.Text.c_str());
    result = 1;
  }
  SetUserInterface(previous);
  return result;
}
