#pragma once
// Stereo audio file output through libsndfile: WAV or FLAC, 16-bit or
// 24-bit integer, or 32-bit float (WAV only). Integer formats clip.
// The file is written under a temporary name and renamed into place by
// Commit, so a failed render never leaves a half-written file behind.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvane::render {

class EAudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFileType { ftWav, ftFlac };
enum class TSampleFormat { sfInt16, sfInt24, sfFloat32 };

// "wav"/"flac" from the name's extension (case-insensitive); raises for others.
TFileType FileTypeFromName(const std::string& fileName);
// "16", "24", "32", "float", "32f".
TSampleFormat ParseSampleFormat(const std::string& text);

class TAudioWriter {
 public:
  TAudioWriter(const std::string& fileName, TFileType type, TSampleFormat format, int sampleRate);
  ~TAudioWriter();  // removes the temporary file when not committed
  TAudioWriter(const TAudioWriter&) = delete;
  TAudioWriter& operator=(const TAudioWriter&) = delete;

  void Write(const float* left, const float* right, int64_t frames);
  void Commit();
  int64_t FramesWritten() const { return fFrames; }

 private:
  std::string fFileName;
  std::string fTempName;
  void* fFile = nullptr;  // SNDFILE*
  int64_t fFrames = 0;
  float fInterleaved[2 * 4096];
};

}  // namespace kelvane::render
