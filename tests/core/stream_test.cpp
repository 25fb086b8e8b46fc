/*
 * Checks the stream classes: little-endian typed values in memory, short reads, file round trips
 * and open errors, and exclusive sharing between file handles. It also checks TAtomicFileWriter,
 * which replaces the target file only when Commit is called. Each test builds its files inside a
 * test::TempDir.
 */
#include "core/stream.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "support/test_support.h"

namespace kelvane {
namespace {

TEST(Stream, TypedValuesAreLittleEndian) {
  TMemoryStream s;
  s.WriteInt32(-2);
  s.WriteUInt16(0x1234);
  s.WriteSingle(1.5f);
  s.WriteDouble(-0.25);
  s.WriteBoolean(true);
  const std::vector<uint8_t> head(s.Bytes().begin(), s.Bytes().begin() + 6);
  // -2 is FE FF FF FF in two's complement and 0x1234 is stored low byte first; the remaining
  // values are checked by reading them back.
  EXPECT_EQ(head, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInt32(), -2);
  EXPECT_EQ(s.ReadUInt16(), 0x1234);
  EXPECT_EQ(s.ReadSingle(), 1.5f);
  EXPECT_EQ(s.ReadDouble(), -0.25);
  EXPECT_TRUE(s.ReadBoolean());
  // Nothing is left once every value written has been read.
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(Stream, ShortReadRaises) {
  TMemoryStream s("\x01\x02", 2);
  // A typed read needs all its bytes and throws when fewer remain, whereas Read returns the count
  // it actually got.
  EXPECT_THROW(s.ReadInt32(), EStreamError);
  uint8_t b[4];
  s.SetPosition(0);
  EXPECT_EQ(s.Read(b, 4), 2);
}

TEST(Stream, FileRoundTripAndMissingFile) {
  test::TempDir dir;
  {
    // The scope closes the file before it is reopened for reading.
    TFileStream f(dir.File("a.bin"), TFileMode::fmCreate);
    f.WriteUInt32(7);
  }
  TFileStream f(dir.File("a.bin"), TFileMode::fmOpenRead);
  EXPECT_EQ(f.Size(), 4);
  EXPECT_EQ(f.ReadUInt32(), 7u);
  EXPECT_THROW(TFileStream(dir.File("missing"), TFileMode::fmOpenRead), EFOpenError);
}

TEST(Stream, ExclusiveWriterMakesTheFileBusyForReaders) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("bank.kel"), "old");
  TFileStream writer(dir.File("bank.kel"), TFileMode::fmOpenReadWrite, TFileShare::fmShareExclusive);
  // Another reader and a new creator are both refused while the exclusive writer is open, and the
  // refused create does not empty the file.
  EXPECT_THROW(TFileStream(dir.File("bank.kel"), TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite), EFOpenError);
  EXPECT_THROW(TFileStream(dir.File("bank.kel"), TFileMode::fmCreate, TFileShare::fmShareExclusive), EFOpenError);
  EXPECT_EQ(test::ReadFileBytes(dir.File("bank.kel")), "old") << "a busy file is never truncated";
}

TEST(AtomicFile, ReplacesOnlyWhenComplete) {
  test::TempDir dir;
  const std::string name = dir.File("bank.kel");
  test::WriteFileBytes(name, "old content");
  {
    // Destroyed without Commit, the writer leaves the old content in place.
    TAtomicFileWriter writer(name);
    writer.Stream().WriteString("half");
    // No commit: an error happened while writing.
  }
  EXPECT_EQ(test::ReadFileBytes(name), "old content");
  {
    TAtomicFileWriter writer(name);
    writer.Stream().WriteString("new content");
    writer.Commit();
  }
  EXPECT_EQ(test::ReadFileBytes(name), "new content");
  // A single entry means the writer's temporary file did not remain beside the target.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST(AtomicFile, UnwritableFolderLeavesOldFile) {
  // root bypasses the folder permission check, so the expected failure would not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  test::TempDir dir;
  const std::string name = dir.File("bank.kel");
  test::WriteFileBytes(name, "old");
  ::chmod(dir.Path().c_str(), 0555);
  // A read-only folder makes the writer fail at construction, before the old file is touched;
  // write permission is given back right after.
  EXPECT_THROW(TAtomicFileWriter writer(name), EFOpenError);
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(test::ReadFileBytes(name), "old");
}

}  // namespace
}  // namespace kelvane
