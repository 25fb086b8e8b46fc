#pragma once
// Copies a text into a buffer the host gave us: at most size bytes including
// the terminator, always zero-terminated, cut on a UTF-8 character boundary.

#include <cstddef>
#include <string>

namespace kelvane::vst {

void CopyHostText(char* dest, const std::string& text, size_t size);
// The text in a zero-terminated host buffer of at most size bytes.
std::string ReadHostText(const char* source, size_t size);

}  // namespace kelvane::vst
