/*
 * Writes and reads the variable-length quantities and the length-prefixed strings built on them.
 * WriteCountedString caps lengths at four groups, so whatever it writes, ReadCountedString reads
 * back.
 */
#include "model/counted_string.h"

namespace kelvane {

void WriteVarLength(TStream& stream, uint64_t value) {
  uint8_t bytes[10];
  int n = 0;
  // The low group is collected first without bit 7, because it becomes the last byte. For 300, the
  // groups are 0x2C and then 2 | 0x80, which reversed give 82 2C.
  bytes[n++] = static_cast<uint8_t>(value & 0x7F);
  value >>= 7;
  while (value != 0) {
    bytes[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  // Most significant group first.
  uint8_t ordered[10];
  for (int i = 0; i < n; ++i) ordered[i] = bytes[n - 1 - i];
  stream.WriteBuffer(ordered, n);
}

// maxBytes is clamped to 1..10, the most a 64-bit value needs.
uint64_t ReadVarLength(TStream& stream, int maxBytes) {
  if (maxBytes < 1) maxBytes = 1;
  if (maxBytes > 10) maxBytes = 10;
  uint64_t value = 0;
  for (int i = 0; i < maxBytes; ++i) {
    const uint8_t b = stream.ReadUInt8();
    // Each byte shifts in seven bits: 82 2C gives (2 << 7) | 0x2C = 300.
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  // Reached when maxBytes bytes all had bit 7 set.
  throw EStreamError("Stream read error");
}

void WriteCountedString(TStream& stream, const std::string& bytes) {
  if (bytes.size() > kMaxCountedLength) throw EKelvaneError("Text too long to store");
  WriteVarLength(stream, bytes.size());
  stream.WriteString(bytes);
}

std::string ReadCountedString(TStream& stream) {
  const uint64_t length = ReadVarLength(stream, 4);
  if (length == 0) return std::string();
  // Checked before allocating, so a large forged length cannot reserve memory the stream cannot
  // fill.
  if (static_cast<int64_t>(length) > stream.Remaining()) throw EStreamError("Stream read error");
  std::string text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), static_cast<int64_t>(length));
  return text;
}

}  // namespace kelvane
