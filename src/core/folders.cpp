/*
 * Builds the plug-in's fixed file layout from one base folder and keeps it in one record that
 * Folders and SetFoldersBase share under gLock. Folders fills the record from the library's own
 * folder on its first call. SetFoldersBase replaces the record and sets gReady, so later Folders
 * calls keep that base.
 */
#include "core/folders.h"

#include <dlfcn.h>

#include <mutex>

#include "core/paths.h"

namespace kelvane {
namespace {

std::string LibraryFolder() {
  Dl_info info{};
  // A static inside this library, so dladdr names the library file rather than the host program.
  static int anchor;
  if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) return ExtractFilePath(info.dli_fname);
  return "./";
}

std::mutex gLock;
TFolders gFolders;
bool gReady = false;

}  // namespace

TFolders TFolders::FromBase(const std::string& base) {
  TFolders f;
  f.Base = IncludeTrailingSeparator(NormalizePath(base.empty() ? "./" : base));
  f.OptionsFile = f.Base + "options/Plugin.ini";
  f.HelpFile = f.Base + "help.chm";
  f.Data = f.Base + "data/";
  f.Banks = f.Base + "banks/";
  f.Presets = f.Base + "presets/";
  f.Tuning = f.Base + "tuning/";
  f.Envelopes = f.Base + "envelopes/";
  f.BankEditor = f.Base + "KelvaneBankEditor.exe";
  return f;
}

const TFolders& Folders() {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gReady) {
    gFolders = TFolders::FromBase(LibraryFolder());
    gReady = true;
  }
  return gFolders;
}

void SetFoldersBase(const std::string& base) {
  std::lock_guard<std::mutex> guard(gLock);
  gFolders = TFolders::FromBase(base);
  gReady = true;
}

}  // namespace kelvane
