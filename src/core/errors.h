#pragma once
// Exception classes shared by all layers.
//
// A load error is shown to the user once and then unwinds the operation as an
// EAbort, which callers catch without showing a second message.

#include <stdexcept>
#include <string>

namespace kelvane {

// Base of the instrument's own errors; what() is the text shown to the user.
class EKelvaneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The silent abort: the user has already been told.
class EAbort : public EKelvaneError {
 public:
  EAbort() : EKelvaneError("Operation aborted") {}
};

// An internal consistency check failed.
class EAssertionFailed : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

[[noreturn]] void RaiseAssertion(const char* file, int line);

// Internal consistency check: raises "Assertion failure (<file>, line <n>)".
#define KELVANE_ASSERT(cond) \
  do {                       \
    if (!(cond)) ::kelvane::RaiseAssertion(__FILE__, __LINE__); \
  } while (0)

}  // namespace kelvane
