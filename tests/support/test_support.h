#pragma once
// Helpers shared by the test suites.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ui/platform/headless/headless_user_interface.h"

namespace kelvane::test {

// Installs a quiet headless user interface for the lifetime of the fixture.
class ScriptedUi {
 public:
  ScriptedUi();
  ~ScriptedUi();
  THeadlessUserInterface& operator*() { return fUi; }
  THeadlessUserInterface* operator->() { return &fUi; }

 private:
  THeadlessUserInterface fUi;
  IUserInterface* fPrevious;
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return fPath; }
  std::string File(const std::string& name) const { return (fPath / name).string(); }

 private:
  std::filesystem::path fPath;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Test data folder (tests/data).
std::string TestDataPath(const std::string& name);

}  // namespace kelvane::test
