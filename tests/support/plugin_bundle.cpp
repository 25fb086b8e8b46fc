#include "support/plugin_bundle.h"

#include <filesystem>

namespace kelvane::test {

PluginBundle::PluginBundle(bool withOptionsFolder) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(KELVANE_PLUGIN_PATH).parent_path();
  fBase = (fDir.Path() / "Kelvane").string() + "/";
  fs::create_directories(fBase);
  fs::copy(source, fBase, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Start from no options: the build's own folder may hold those of earlier runs.
  fs::remove_all(fBase + "options");
  if (withOptionsFolder) fs::create_directories(fBase + "options");
  fHost = std::make_unique<TestHost>(LibraryPath());
}

}  // namespace kelvane::test
