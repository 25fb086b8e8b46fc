/*
 * Implements the stream layer. TStream builds Size, all-or-nothing buffer reads and writes,
 * copying and little-endian typed values on top of four virtual primitives: Read, Write, Seek and
 * SetSize. TMemoryStream keeps its bytes in a vector, with a position that may lie past the end.
 * TFileStream wraps a POSIX file descriptor and takes an advisory flock for the share mode when it
 * opens. Every typed read goes through ReadBuffer, so a short read throws EStreamError instead of
 * returning partial data.
 */
#include "core/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace kelvane {
namespace {

template <typename T>
T FromLittleEndian(const uint8_t* b) {
  T v = 0;
  // Byte i supplies bits 8i..8i+7, so the bytes 34 12 give 0x1234 whatever the host's byte order.
  // The inner cast widens before the shift, and the outer cast narrows the promoted int result
  // back to T.
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[i]) << (8 * i));
  return v;
}

template <typename T>
void ToLittleEndian(T v, uint8_t* b) {
  // The inverse of FromLittleEndian: byte i takes bits 8i..8i+7.
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int64_t TStream::Size() {
  // The size is the end offset found by seeking. The current position is restored afterwards, so
  // callers see no move.
  const int64_t here = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of zero succeeds without calling Read; a negative count or any shortfall throws.
  if (count < 0 || (count > 0 && Read(buffer, count) != count)) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count > 0 && Write(buffer, count) != count)) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 rewinds the source and copies all of it; any other count starts at the source's
  // current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Uses 64 KiB on the stack per call. Each chunk must be read and written whole, so a short
  // source throws partway through, with the earlier chunks already written.
  uint8_t chunk[65536];
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, sizeof(chunk));
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    left -= n;
  }
  return count;
}

uint8_t TStream::ReadUInt8() {
  uint8_t v;
  ReadBuffer(&v, 1);
  return v;
}

uint16_t TStream::ReadUInt16() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  return FromLittleEndian<uint16_t>(b);
}

uint32_t TStream::ReadUInt32() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return FromLittleEndian<uint32_t>(b);
}

uint64_t TStream::ReadUInt64() {
  uint8_t b[8];
  ReadBuffer(b, 8);
  return FromLittleEndian<uint64_t>(b);
}

// Reinterprets the four bytes as a float bit for bit, with no numeric conversion.
float TStream::ReadSingle() { return std::bit_cast<float>(ReadUInt32()); }
double TStream::ReadDouble() { return std::bit_cast<double>(ReadUInt64()); }

void TStream::WriteUInt16(uint16_t v) {
  uint8_t b[2];
  ToLittleEndian(v, b);
  WriteBuffer(b, 2);
}

void TStream::WriteUInt32(uint32_t v) {
  uint8_t b[4];
  ToLittleEndian(v, b);
  WriteBuffer(b, 4);
}

void TStream::WriteUInt64(uint64_t v) {
  uint8_t b[8];
  ToLittleEndian(v, b);
  WriteBuffer(b, 8);
}

void TStream::WriteSingle(float v) { WriteUInt32(std::bit_cast<uint32_t>(v)); }
void TStream::WriteDouble(double v) { WriteUInt64(std::bit_cast<uint64_t>(v)); }

// ---- TMemoryStream

TMemoryStream::TMemoryStream(const void* data, int64_t size) {
  // Copies the caller's bytes. A size of 0 or less leaves the stream empty and never touches data.
  if (size > 0) fData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = static_cast<int64_t>(fData.size());
  // A position at or past the end reads nothing.
  if (count <= 0 || fPosition >= size) return 0;
  const int64_t n = std::min(count, size - fPosition);
  std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = fPosition + count;
  // Writing past the end grows the vector and zero-fills any gap. Example: with 4 bytes held and
  // position 10, writing 2 bytes gives 12 bytes, with bytes 4..9 zero.
  if (end > static_cast<int64_t>(fData.size())) fData.resize(static_cast<size_t>(end));
  std::memcpy(fData.data() + fPosition, buffer, static_cast<size_t>(count));
  fPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = fPosition;
  if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(fData.size());
  const int64_t target = base + offset;
  // Seeking beyond the end is allowed; only a negative target throws.
  if (target < 0) throw EStreamError("Stream seek error");
  fPosition = target;
  return fPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Stream write error");
  fData.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end.
  fPosition = std::min(fPosition, size);
}

void TMemoryStream::Clear() {
  fData.clear();
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
  const int64_t size = file.Size();
  // The size is taken before Clear, and ReadBuffer throws if the file yields fewer bytes than
  // that.
  Clear();
  fData.resize(static_cast<size_t>(size));
  file.ReadBuffer(fData.data(), size);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  // The exclusive lock makes the open fail with EFOpenError while anyone else holds a flock on the
  // file.
  TFileStream file(fileName, TFileMode::fmCreate, TFileShare::fmShareExclusive);
  file.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, TFileShare share) : fFileName(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT; break;
  }
  // Mode 0644 matters only when O_CREAT creates a new file.
  fHandle = ::open(fileName.c_str(), flags, 0644);
  const char* what = mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
  if (fHandle < 0) throw EFOpenError(std::string(what) + fileName + "\". " + std::strerror(errno));
  if (share != TFileShare::fmShareDenyNone) {
    // flock locks are advisory: they bind only other callers that also take a lock.
    const int op = (share == TFileShare::fmShareExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fHandle, op) != 0) {
      ::close(fHandle);
      fHandle = -1;
      throw EFOpenError(std::string(what) + fileName + "\". The file is in use.");
    }
  }
  // Truncate only once the lock is held, so a busy file is never emptied.
  if (mode == TFileMode::fmCreate && ::ftruncate(fHandle, 0) != 0) {
    const int err = errno;
    ::close(fHandle);
    fHandle = -1;
    throw EFOpenError(std::string(what) + fileName + "\". " + std::strerror(err));
  }
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // Loops because read may return fewer bytes than asked. EINTR retries, while end of file (0)
    // or an error stops the loop and returns the bytes moved so far.
    const ssize_t n = ::read(fHandle, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    // The same loop for writes. A short total is returned, and WriteBuffer turns it into an
    // exception.
    const ssize_t n = ::write(fHandle, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fHandle, offset, whence);
  // A negative result, such as a target before the start, throws.
  if (r < 0) throw EStreamError("Stream seek error");
  return r;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fHandle, size) != 0) throw EStreamError("Stream write error");
}

void TFileStream::Flush() {
  if (::fsync(fHandle) != 0) throw EStreamError("Stream write error");
}

}  // namespace kelvane
