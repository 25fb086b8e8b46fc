#pragma once
// Standard MIDI File reader (formats 0 and 1), parsing from memory.
//
// Tracks are merged into one time-ordered list of channel messages; tempo
// changes from every track form the tempo map that converts ticks to
// seconds. System-exclusive and meta events other than tempo, time
// signature and end of track are skipped. Damaged or hostile input raises
// ESmfError with a message that names the problem and its byte offset.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "song.h"

namespace kelvane::render {

class ESmfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TSmfInfo {
  int Format = 0;
  int TrackCount = 0;
  int Division = 0;  // ticks per quarter note, or the raw SMPTE word when negative
};

// Most channel events a file may hold; keeps a hostile file from exhausting memory.
inline constexpr size_t kSmfMaxEvents = 4 * 1024 * 1024;

TSong ReadSmf(const uint8_t* data, size_t size, TSmfInfo* info = nullptr);
// Reads the whole file (at most 64 MB) and parses it; file errors raise ESmfError too.
TSong ReadSmfFile(const std::string& fileName, TSmfInfo* info = nullptr);

}  // namespace kelvane::render
