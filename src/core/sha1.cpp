/*
 * Computes SHA-1 digests incrementally. Init loads the standard starting words. Update collects
 * input into a 64-byte block and runs Compress each time the block fills. Final pads the input,
 * appends the 64-bit bit length and reads the five hash words out big-endian. Burn zeroes the
 * length, index, block and hash words and clears the initialized flag, so every digest needs Init
 * first. Sha1File and Sha1Of each wrap one full Init, Update, Final pass, and Sha1ToHex formats
 * the result.
 */
#include "core/sha1.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/paths.h"

namespace kelvane {
namespace {

// Rotates left by n bits. n must lie in 1..31, because an n of 0 would shift by 32, which is
// undefined for a 32-bit value; the callers here pass 1, 5 and 30.
uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void THashSha1::Burn() {
  LenHi = 0;
  LenLo = 0;
  Index = 0;
  // volatile writes: the state is not left in freed memory.
  volatile uint8_t* b = HashBuffer;
  for (size_t i = 0; i < sizeof(HashBuffer); ++i) b[i] = 0;
  volatile uint32_t* h = CurrentHash;
  for (size_t i = 0; i < 5; ++i) h[i] = 0;
  fInitialized = false;
}

void THashSha1::Init() {
  Burn();
  // These are the five starting words fixed by the SHA-1 standard. Burn runs first, so the length
  // and the block position start from zero.
  CurrentHash[0] = 0x67452301;
  CurrentHash[1] = 0xEFCDAB89;
  CurrentHash[2] = 0x98BADCFE;
  CurrentHash[3] = 0x10325476;
  CurrentHash[4] = 0xC3D2E1F0;
  fInitialized = true;
}

void THashSha1::Compress() {
  uint32_t w[80];
  // Reads the 64-byte block as sixteen big-endian words, as SHA-1 requires whatever the machine's
  // byte order.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{HashBuffer[4 * i]} << 24 | uint32_t{HashBuffer[4 * i + 1]} << 16 |
           uint32_t{HashBuffer[4 * i + 2]} << 8 | uint32_t{HashBuffer[4 * i + 3]};
  // Expands the block to 80 words; each new word is the XOR of four earlier words, rotated by one.
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3], e = CurrentHash[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    // Each group of 20 rounds uses its own mixing function and constant: choose, parity, majority,
    // then parity again.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  // Adds the round results into the running hash, so each block chains onto all earlier ones.
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
  CurrentHash[4] += e;
  // Clears the schedule and the consumed block, so the input does not stay in memory after the
  // call.
  std::memset(w, 0, sizeof(w));
  std::memset(HashBuffer, 0, sizeof(HashBuffer));
}

void THashSha1::Update(const void* buffer, uint32_t size) {
  if (!fInitialized) throw EHashSha1("Hash not initialized");
  // The length in bits, as a 64-bit count in two halves.
  const uint64_t bits = (uint64_t{LenHi} << 32 | LenLo) + (uint64_t{size} << 3);
  LenHi = static_cast<uint32_t>(bits >> 32);
  LenLo = static_cast<uint32_t>(bits);
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    // Index stays in 0..63 because each pass fills at most the rest of the block. Example: with
    // Index 60 and size 10, it copies 4 bytes, compresses, then copies 6, leaving Index 6.
    const uint32_t n = std::min<uint32_t>(size, 64 - Index);
    std::memcpy(HashBuffer + Index, p, n);
    Index += n;
    p += n;
    size -= n;
    if (Index == 64) {
      Compress();
      Index = 0;
    }
  }
}

void THashSha1::UpdateStream(TStream& stream, uint32_t size) {
  constexpr uint32_t kChunk = 8192;
  auto buffer = std::make_unique<uint8_t[]>(kChunk);
  for (uint32_t i = 0; i < size / kChunk; ++i) {
    const int64_t n = stream.Read(buffer.get(), kChunk);
    Update(buffer.get(), static_cast<uint32_t>(n > 0 ? n : 0));
  }
  const int64_t n = stream.Read(buffer.get(), size % kChunk);
  Update(buffer.get(), static_cast<uint32_t>(n > 0 ? n : 0));
}

void THashSha1::Final(TSha1Hash& digest) {
  if (!fInitialized) throw EHashSha1("Hash not initialized");
  // Appends the single 1 bit. The last 8 bytes of a block hold the length, so if Index is now past
  // 56 they no longer fit, and this block is zero-filled and compressed first. Example: 55 bytes
  // of data end at Index 56 and need one block; 56 bytes end at 57 and need two.
  HashBuffer[Index++] = 0x80;
  if (Index > 56) {
    std::memset(HashBuffer + Index, 0, 64 - Index);
    Compress();
    Index = 0;
  }
  std::memset(HashBuffer + Index, 0, 56 - Index);
  // Stores the bit length big-endian in bytes 56..63, high word first.
  for (int i = 0; i < 4; ++i) {
    HashBuffer[56 + i] = static_cast<uint8_t>(LenHi >> (24 - 8 * i));
    HashBuffer[60 + i] = static_cast<uint8_t>(LenLo >> (24 - 8 * i));
  }
  Compress();
  // The digest is each hash word written big-endian, in order.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(CurrentHash[i] >> (24 - 8 * j));
  // Wipes the state, so a second Final without a new Init throws.
  Burn();
}

bool Sha1File(const std::string& fileName, TSha1Hash& digest) {
  if (!FileExists(fileName)) return false;
  try {
    TFileStream file(fileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
    const auto size = static_cast<uint32_t>(file.Size());
    THashSha1 hash;
    hash.Init();
    // UpdateStream treats a short read as no error; the position check that follows rejects it,
    // and digest is written only after that check passes.
    hash.UpdateStream(file, size);
    if (file.Position() != int64_t{size}) return false;  // the file shrank or a read failed
    hash.Final(digest);
    return true;
  } catch (const EKelvaneError&) {
    return false;
  }
}

TSha1Hash Sha1Of(const void* buffer, uint32_t size) {
  THashSha1 hash;
  hash.Init();
  hash.Update(buffer, size);
  TSha1Hash digest;
  hash.Final(digest);
  return digest;
}

std::string Sha1ToHex(const TSha1Hash& digest) {
  // Uppercase digits. Example: byte 0xA5 gives A then 5.
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(40);
  for (uint8_t b : digest) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace kelvane
