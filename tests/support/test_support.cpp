/*
 * Provides the shared test helpers: a fixture that swaps in a quiet headless user interface and
 * restores the previous one when destroyed, a uniquely named temporary folder that is removed with
 * its object, whole-file binary read and write, and the path into the test data folder.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace kelvane::test {

ScriptedUi::ScriptedUi() {
  fUi.Quiet = true;
  fPrevious = SetUserInterface(&fUi);
}

ScriptedUi::~ScriptedUi() { SetUserInterface(fPrevious); }

TempDir::TempDir() {
  // The process id plus a per-process counter keeps folders of parallel test processes and of
  // several TempDir objects apart, e.g. kelvane-test-4242-0, then kelvane-test-4242-1.
  static std::atomic<int> counter{0};
  fPath = std::filesystem::temp_directory_path() /
          ("kelvane-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // A leftover folder with the same name is removed first, so each object starts empty.
  std::filesystem::remove_all(fPath);
  std::filesystem::create_directories(fPath);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(fPath, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestDataPath(const std::string& name) {
#ifdef KELVANE_TEST_DATA
  return std::string(KELVANE_TEST_DATA) + "/" + name;
#else
  return "tests/data/" + name;
#endif
}

}  // namespace kelvane::test
