#include "vst/host_text.h"

#include <cstring>

namespace kelvane::vst {

void CopyHostText(char* dest, const std::string& text, size_t size) {
  if (dest == nullptr || size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  // Step back over continuation bytes so no character is cut in half.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

std::string ReadHostText(const char* source, size_t size) {
  if (source == nullptr) return std::string();
  return std::string(source, strnlen(source, size));
}

}  // namespace kelvane::vst
