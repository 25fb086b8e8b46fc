#include "core/errors.h"

#include <cstring>

namespace kelvane {

void RaiseAssertion(const char* file, int line) {
  // Show the path from the source root, as "src/engine/voice.cpp".
  const char* shown = file;
  if (const char* p = std::strstr(file, "/src/")) shown = p + 1;
  throw EAssertionFailed(std::string("Assertion failure (") + shown + ", line " + std::to_string(line) + ")");
}

}  // namespace kelvane
