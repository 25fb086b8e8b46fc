#pragma once
// A private copy of the built plug-in with its folders, in a temporary
// folder, so that a test's options and banks never touch the build tree or
// another test.

#include <memory>
#include <string>

#include "support/test_host.h"
#include "support/test_support.h"

namespace kelvane::test {

class PluginBundle {
 public:
  // withOptionsFolder: create the options folder (otherwise options are not kept).
  explicit PluginBundle(bool withOptionsFolder = true);
  const std::string& Base() const { return fBase; }  // ends with "/"
  std::string LibraryPath() const { return fBase + "Kelvane.so"; }
  TestHost& Host() { return *fHost; }

 private:
  TempDir fDir;
  std::string fBase;
  std::unique_ptr<TestHost> fHost;
};

}  // namespace kelvane::test
