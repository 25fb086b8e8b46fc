/*
 * Checks the SHA-1 routines: one-shot digests of known messages, file digests against the system's
 * sha1sum tool, and incremental and stream-fed digests against the file digest. It also checks the
 * order of Init, Update, Final and Burn that THashSha1 enforces by throwing EHashSha1. The last
 * test covers files Sha1File cannot open: it returns false and leaves the caller's digest as it
 * was.
 */
#include "core/sha1.h"

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kelvane {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// The digest that the system's sha1sum computes for a file, in upper case.
std::string Sha1Sum(const std::string& fileName) {
  // The name is wrapped in single quotes because the test file names contain spaces.
  const std::string command = "sha1sum '" + fileName + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty result fails the caller's 40-character check with a readable message.
  if (pipe == nullptr) return "";
  char line[256] = {};
  const bool ok = std::fgets(line, sizeof(line), pipe) != nullptr;
  ::pclose(pipe);
  // sha1sum prints the 40 hex digits first and the file name after them, so only the digits are
  // kept.
  std::string hex = ok ? std::string(line, 40) : "";
  // Upper case matches the form Sha1ToHex returns in these tests.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Deterministic for a given seed; each byte is the low eight bits of one generator draw.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Widely published test messages: three bytes, empty input, and a 56-byte message whose padding
// needs a second block.
TEST(Sha1, KnownDigests) {
  EXPECT_EQ(Sha1ToHex(Sha1Of("abc", 3)), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(Sha1ToHex(Sha1Of("", 0)), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha1ToHex(Sha1Of(two.data(), static_cast<uint32_t>(two.size()))),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
}

TEST(Sha1, FilesMatchSha1sum) {
  TempDir dir;
  // Sizes sit on both sides of the 64-byte block boundaries. Up to 55 bytes, the padding and the
  // 8-byte length fit in one block; 56 needs another; 119 and 120 repeat that one block later.
  // 8191 to 8193 straddle 8192, and the last size is 1048576 bytes.
  for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 8191u, 8192u, 8193u, 1048576u}) {
    const std::string name = dir.File("sample " + std::to_string(size) + ".wav");
    // Seeding with the size gives each file different content.
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    WriteFileBytes(name, bytes);
    const std::string expected = Sha1Sum(name);
    ASSERT_EQ(expected.size(), 40u) << "sha1sum did not run";

    TSha1Hash digest{};
    ASSERT_TRUE(Sha1File(name, digest)) << size;
    EXPECT_EQ(Sha1ToHex(digest), expected) << size;

    // The same bytes fed in uneven pieces give the same digest.
    THashSha1 hash;
    hash.Init();
    size_t pos = 0;
    // Steps run 1, 4, 13, 40, 121, 364, ... and are taken modulo 200. That gives pieces of 1, 4,
    // 13, 40, 121, 164, 93, 80, ... bytes, which cross block boundaries at uneven points; the last
    // piece is cut to what remains.
    for (uint32_t step = 1; pos < size; step = step * 3 + 1) {
      const size_t n = std::min<size_t>(step % 200, size - pos);
      hash.Update(bytes.data() + pos, static_cast<uint32_t>(n));
      pos += n;
    }
    TSha1Hash pieces;
    hash.Final(pieces);
    EXPECT_EQ(pieces, digest) << size;

    // And through a memory stream from a non-zero position.
    TMemoryStream stream;
    // Three leading bytes that must not enter the digest; starting at position 3 skips them.
    stream.WriteString("xyz" + bytes);
    stream.SetPosition(3);
    hash.Init();
    hash.UpdateStream(stream, static_cast<uint32_t>(size));
    TSha1Hash streamed;
    hash.Final(streamed);
    EXPECT_EQ(streamed, digest) << size;
  }
}

TEST(Sha1, SameBytesUnderDifferentNamesGiveTheSameDigest) {
  TempDir dir;
  const std::string bytes = RandomBytes(5000, 7);
  WriteFileBytes(dir.File("a.wav"), bytes);
  WriteFileBytes(dir.File("b.wav"), bytes);
  TSha1Hash a{}, b{};
  ASSERT_TRUE(Sha1File(dir.File("a.wav"), a));
  ASSERT_TRUE(Sha1File(dir.File("b.wav"), b));
  EXPECT_EQ(a, b);
}

TEST(Sha1, HashNotInitialized) {
  THashSha1 hash;
  TSha1Hash digest{};
  EXPECT_FALSE(hash.Initialized());
  // Passes only when the call throws EHashSha1 with this exact message; any other exception
  // escapes and fails the test.
  auto expectError = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EHashSha1& e) {
      EXPECT_STREQ(e.what(), "Hash not initialized");
    }
  };
  expectError([&] { hash.Update("a", 1); });
  expectError([&] { hash.Final(digest); });
  hash.Init();
  hash.Update("abc", 3);
  hash.Final(digest);
  expectError([&] { hash.Update("a", 1); });  // Final ends the digest
  hash.Init();
  hash.Update("abc", 3);
  // After Burn the hash counts as uninitialised again, so Final throws just as it did before Init.
  hash.Burn();
  expectError([&] { hash.Final(digest); });
  // A fresh Init after Burn starts from scratch.
  hash.Init();
  hash.Update("abc", 3);
  hash.Final(digest);
  EXPECT_EQ(Sha1ToHex(digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Sha1, FileThatCannotBeOpenedLeavesTheDigest) {
  TempDir dir;
  TSha1Hash digest;
  // A recognisable fill, so any write by a failing call would show in the final comparison.
  digest.fill(0x5A);
  const TSha1Hash before = digest;
  EXPECT_FALSE(Sha1File(dir.File("missing.wav"), digest));
  // A directory path and an empty name fail in the same way as a missing file.
  EXPECT_FALSE(Sha1File(dir.Path().string(), digest));  // a folder
  EXPECT_FALSE(Sha1File("", digest));

  // Someone holds the file for writing: it may not be read meanwhile.
  const std::string name = dir.File("busy.wav");
  WriteFileBytes(name, "data");
  {
    // While this exclusive handle is open, Sha1File cannot read the file and returns false without
    // writing the digest.
    TFileStream writer(name, TFileMode::fmOpenReadWrite, TFileShare::fmShareExclusive);
    EXPECT_FALSE(Sha1File(name, digest));
  }
  EXPECT_EQ(digest, before);
  // Other readers do not stop it.
  TFileStream reader(name, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
  // A reader that only denies writing does not block Sha1File, which then hashes the four bytes.
  EXPECT_TRUE(Sha1File(name, digest));
  EXPECT_EQ(Sha1ToHex(digest), Sha1ToHex(Sha1Of("data", 4)));
}

}  // namespace
}  // namespace kelvane
