#pragma once
// Byte streams: the abstract TStream with typed little-endian reads and
// writes, an in-memory stream and a file stream.

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"

namespace kelvane {

// A read or write that could not move all the bytes asked for.
class EStreamError : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

// A file that could not be opened or created.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Move up to count bytes; answer how many moved.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  int64_t Size();
  // Bytes between the position and the end.
  int64_t Remaining() { return Size() - Position(); }

  // All or nothing: raise EStreamError ("Stream read error" / "Stream write error").
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position (count 0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);

  uint8_t ReadUInt8();
  int8_t ReadInt8() { return static_cast<int8_t>(ReadUInt8()); }
  uint16_t ReadUInt16();
  int16_t ReadInt16() { return static_cast<int16_t>(ReadUInt16()); }
  uint32_t ReadUInt32();
  int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
  uint64_t ReadUInt64();
  int64_t ReadInt64() { return static_cast<int64_t>(ReadUInt64()); }
  float ReadSingle();
  double ReadDouble();
  bool ReadBoolean() { return ReadUInt8() != 0; }

  void WriteUInt8(uint8_t v) { WriteBuffer(&v, 1); }
  void WriteInt8(int8_t v) { WriteUInt8(static_cast<uint8_t>(v)); }
  void WriteUInt16(uint16_t v);
  void WriteInt16(int16_t v) { WriteUInt16(static_cast<uint16_t>(v)); }
  void WriteUInt32(uint32_t v);
  void WriteInt32(int32_t v) { WriteUInt32(static_cast<uint32_t>(v)); }
  void WriteUInt64(uint64_t v);
  void WriteInt64(int64_t v) { WriteUInt64(static_cast<uint64_t>(v)); }
  void WriteSingle(float v);
  void WriteDouble(double v);
  void WriteBoolean(bool v) { WriteUInt8(v ? 1 : 0); }
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
};

// A growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const void* data, int64_t size);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const uint8_t* Memory() const { return fData.data(); }
  const std::vector<uint8_t>& Bytes() const { return fData; }
  void Clear();
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> fData;
  int64_t fPosition = 0;
};

enum class TFileMode {
  fmOpenRead,       // existing file, read only
  fmOpenReadWrite,  // existing file, read and write
  fmCreate          // new or truncated file, read and write
};

// Share modes, kept with advisory locks: fmShareDenyWrite takes a shared lock
// (fails while someone writes), fmShareExclusive an exclusive one.
enum class TFileShare { fmShareDenyNone, fmShareDenyWrite, fmShareExclusive };

class TFileStream : public TStream {
 public:
  // Raises EFOpenError ("Cannot open file "%s"." / "Cannot create file "%s".").
  TFileStream(const std::string& fileName, TFileMode mode, TFileShare share = TFileShare::fmShareDenyNone);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  // Forces the written bytes to the disk; raises EStreamError on failure.
  void Flush();

  const std::string& FileName() const { return fFileName; }

 private:
  std::string fFileName;
  int fHandle = -1;
};

}  // namespace kelvane
