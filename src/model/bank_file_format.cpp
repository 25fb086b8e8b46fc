/*
 * Writes and reads the fixed 17-byte bank header and the sample entries, and converts between a
 * sample digest and the 40 hexadecimal digits carried after "?" in a stored sample name.
 * ReadBankHeader checks the tag, version, declared file size and preset count against the stream
 * before returning anything, and raises EReadPreset otherwise. A sample entry is written and read
 * back in the same field order. StoredSampleName and DigestOfSampleName are a pair: the first
 * appends "?" and the digits, the second parses them back.
 */
#include "model/bank_file_format.h"

#include <cstring>

#include "core/paths.h"
#include "model/counted_string.h"
#include "model/preset_format.h"

namespace kelvane {

void WriteBankHeader(TStream& stream, const TBankHeader& header) {
  // The field order must match the offsets ReadBankHeader decodes: tag at 0, version at 4, then
  // the three 32-bit values at 5, 9 and 13.
  stream.WriteBuffer(kBankTag, 4);
  stream.WriteUInt8(header.Version);
  stream.WriteInt32(header.PresetCount);
  stream.WriteInt32(header.CurrentPreset);
  stream.WriteInt32(header.FileSize);
}

TBankHeader ReadBankHeader(TStream& stream) {
  const int64_t streamSize = stream.Size();
  uint8_t raw[kBankHeaderSize];
  // The whole header is read in one call, so a stream shorter than 17 bytes fails the same way as
  // a wrong tag.
  if (stream.Read(raw, kBankHeaderSize) != kBankHeaderSize || std::memcmp(raw, kBankTag, 4) != 0)
    throw EReadPreset(kReasonUnsupported);
  TBankHeader header;
  header.Version = raw[4];
  if (header.Version > kBankCurrentVersion) throw EReadPreset(kReasonNewVersion);
  if (header.Version == 0) throw EReadPreset(kReasonUnsupported);
  // Assembles a little-endian value from raw, whatever the host byte order; bytes 10 00 00 00 give
  // 16.
  auto le32 = [&](int at) {
    return static_cast<int32_t>(uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
                                uint32_t(raw[at + 3]) << 24);
  };
  header.PresetCount = le32(5);
  header.CurrentPreset = le32(9);
  header.FileSize = le32(13);
  // The declared size must equal the stream's size exactly. With that check passed, a 100-byte
  // stream allows at most (100 - 17) / 7 = 11 presets.
  if (header.FileSize != streamSize) throw EReadPreset(kReasonCorrupted);
  // A preset stream takes at least its tag, version and two empty names.
  if (header.PresetCount < 0 || header.PresetCount > (streamSize - kBankHeaderSize) / 7)
    throw EReadPreset(kReasonCorrupted);
  return header;
}

void WriteSampleEntry(TStream& stream, const TSampleInfo& info) {
  WriteCountedString(stream, info.Name);
  stream.WriteBuffer(info.Hash.data(), 20);
  stream.WriteInt64(info.Start);
  stream.WriteInt32(info.Length);
  stream.WriteSingle(info.SampleRate);
}

TSampleInfo ReadSampleEntry(TStream& stream) {
  TSampleInfo info;
  info.Name = ReadCountedString(stream);
  // The 20 bytes fill the whole digest.
  stream.ReadBuffer(info.Hash.data(), 20);
  info.Start = stream.ReadInt64();
  info.Length = stream.ReadInt32();
  info.SampleRate = stream.ReadSingle();
  return info;
}

std::string DigestToHex(const TSampleDigest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(40);
  // Each byte gives two digits, high nibble first: 0xA7 gives "A7".
  for (uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

TSampleDigest DigestOfSampleName(const std::string& sampleName, bool* found) {
  TSampleDigest digest{};
  // Only the first "?" counts, so a file name that itself contains "?" does not parse back to its
  // digest.
  const size_t mark = sampleName.find('?');
  if (found) *found = mark != std::string::npos;
  if (mark == std::string::npos) return digest;
  for (size_t i = 0; i < 20; ++i) {
    const size_t at = mark + 1 + 2 * i;
    // Parsing stops when fewer than two characters remain, leaving the rest of the digest zero:
    // "x?AB" fills byte 0 with 0xAB and stops at byte 1. Characters after the 40 digits are
    // ignored.
    if (at + 1 >= sampleName.size()) break;
    const int hi = HexValue(sampleName[at]);
    const int lo = HexValue(sampleName[at + 1]);
    // A pair that is not hexadecimal gives 0 for that byte only; later pairs are still read.
    digest[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>(hi * 16 + lo);
  }
  return digest;
}

std::string StoredSampleName(const std::string& filePath, const TSampleDigest& digest) {
  return ExtractFileName(filePath) + "?" + DigestToHex(digest);
}

}  // namespace kelvane
