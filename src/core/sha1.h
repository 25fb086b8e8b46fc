#pragma once
// SHA-1 (FIPS 180-1). The bank names every stored sample by the digest of the
// file it was loaded from.

#include <array>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/stream.h"

namespace kelvane {

// Update or Final without a preceding Init: "Hash not initialized".
class EHashSha1 : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

// The 20-byte digest in the standard byte order.
using TSha1Hash = std::array<uint8_t, 20>;

class THashSha1 {
 public:
  THashSha1() = default;
  ~THashSha1() { Burn(); }
  THashSha1(const THashSha1&) = delete;
  THashSha1& operator=(const THashSha1&) = delete;

  // Clears the state and starts a new digest.
  void Init();
  // Hashes size bytes. Raises EHashSha1 when not initialized.
  void Update(const void* buffer, uint32_t size);
  // Hashes size bytes read from the stream's position, in reads of 8192 bytes
  // and a last read of the remainder; what each read delivers is hashed.
  void UpdateStream(TStream& stream, uint32_t size);
  // Pads, writes the digest, then clears the state as Burn does. Raises
  // EHashSha1 when not initialized.
  void Final(TSha1Hash& digest);
  // Zeroes the state; Update and Final then need a new Init.
  void Burn();
  bool Initialized() const { return fInitialized; }

 private:
  void Compress();

  uint32_t LenHi = 0;
  uint32_t LenLo = 0;
  uint32_t Index = 0;
  uint32_t CurrentHash[5] = {};
  uint8_t HashBuffer[64] = {};
  bool fInitialized = false;
};

// Digest of a whole file, opened for reading while others may only read it.
// The file size is taken as a 32-bit count (the sample files this serves
// cannot be larger). Answers false, leaving digest unchanged, when the file is
// missing, cannot be opened, or could not be read to the end.
bool Sha1File(const std::string& fileName, TSha1Hash& digest);

// The digest of a block of memory.
TSha1Hash Sha1Of(const void* buffer, uint32_t size);

// Two uppercase hexadecimal digits per byte, in digest order (40 characters).
std::string Sha1ToHex(const TSha1Hash& digest);

}  // namespace kelvane
