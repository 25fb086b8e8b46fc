#pragma once
// The bank file's fixed pieces: the 17-byte header, the sample entries of the
// table that follows the presets, and the sample names that carry a digest.
//
//   0  4  tag A4 "KEL"          13 4  size of the whole file
//   4  1  version (1 or 2)      17 4  offset of the sample data area (version 2)
//   5  4  number of presets     21 .. bank information, presets, entry table,
//   9  4  current preset              sample data
// Numbers are little-endian.

#include <array>
#include <cstdint>
#include <string>

#include "core/sha1.h"
#include "core/stream.h"

namespace kelvane {

using TSampleDigest = TSha1Hash;

inline constexpr uint8_t kBankTag[4] = {0xA4, 'K', 'E', 'L'};
inline constexpr int kBankHeaderSize = 17;
inline constexpr int kBankCurrentVersion = 2;
// Smallest possible sample entry: empty name, digest, start, length, rate.
inline constexpr int kSampleEntryMinSize = 1 + 20 + 8 + 4 + 4;

struct TBankHeader {
  uint8_t Version = kBankCurrentVersion;
  int32_t PresetCount = 0;
  int32_t CurrentPreset = 0;
  int32_t FileSize = 0;
};

void WriteBankHeader(TStream& stream, const TBankHeader& header);
// Reads and checks the header at the stream's position against the stream's
// size. Raises EReadPreset with the reason ("unsupported format", "new
// version", "corrupted").
TBankHeader ReadBankHeader(TStream& stream);

// One stored sample.
struct TSampleInfo {
  std::string Name;        // file name, "?", 40 hexadecimal digits of Hash
  TSampleDigest Hash{};
  int64_t Start = 0;       // from the start of the sample data area
  int32_t Length = 0;      // bytes: frames x 8
  float SampleRate = 0;    // the sample's own rate
};
using PSampleInfo = TSampleInfo*;

void WriteSampleEntry(TStream& stream, const TSampleInfo& info);
// Raises EStreamError when the stream ends inside the entry.
TSampleInfo ReadSampleEntry(TStream& stream);

// 40 uppercase hexadecimal digits, two per byte in digest order.
std::string DigestToHex(const TSampleDigest& digest);
// The digest named after the first "?" of a sample name; a pair that is not
// hexadecimal (or missing) gives 0. found is false when there is no "?".
TSampleDigest DigestOfSampleName(const std::string& sampleName, bool* found = nullptr);
// "name?DIGITS" from a file path's name part and a digest.
std::string StoredSampleName(const std::string& filePath, const TSampleDigest& digest);
// True for a name that carries "?" (a sample stored in a bank).
inline bool IsStoredSampleName(const std::string& name) { return name.find('?') != std::string::npos; }

}  // namespace kelvane
