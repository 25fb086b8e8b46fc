#pragma once
// The base of the audio-file readers. A reader walks a file's chunks, then
// hands its sample values out one at a time, channel after channel within each
// frame, through three events:
//   OnNewFile once (frames, channels, sample rate, bits per sample),
//   OnNextSample for every value (scaled to -1..1) with its channel index,
//   OnEndOfFile once;
// or no event at all when the file cannot be read, in which case the user has
// been warned once and Valid() is false.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/stream.h"
#include "model/binary_file_stream.h"
#include "model/sample_codes.h"

namespace kelvane {

using TNewFileEvent = std::function<void(int32_t nbSamples, int32_t nbChannel, int32_t sampleFrequency, int32_t bitdepth)>;
using TNextSampleEvent = std::function<void(float sample, int32_t channel)>;
using TObjectEvent = std::function<void()>;

// The warning shown for a file the readers cannot decode.
std::string UnsupportedFormatText(const std::string& fileName);
void ShowUnsupportedFormat(const std::string& fileName);

class TBinaryFileReader {
 public:
  TBinaryFileReader() = default;
  virtual ~TBinaryFileReader() = default;
  TBinaryFileReader(const TBinaryFileReader&) = delete;
  TBinaryFileReader& operator=(const TBinaryFileReader&) = delete;

  // Opens the file (EFOpenError when it cannot be opened), reads the header,
  // then the data.
  void LoadFromFile(const std::string& fileName);
  // The same for bytes already in memory (or any stream); fileName is only
  // used in messages.
  void LoadFromStream(std::unique_ptr<TStream> stream, const std::string& fileName);

  bool Valid() const { return fValid; }
  int32_t LoopStart() const { return fLoopStart; }
  int32_t LoopEnd() const { return fLoopEnd; }
  int32_t RootNote() const { return fRootNote; }
  const std::string& FileName() const { return fFileName; }
  virtual int32_t Channels() const { return 0; }
  virtual int32_t SampleLength() const { return fSampleLength; }
  virtual int32_t SampleRate() const { return 0; }
  virtual uint8_t OriginalPitch() const { return fOriginalPitch; }
  virtual int8_t PitchCorrection() const { return fPitchCorrection; }

  void SetOnNewFile(TNewFileEvent handler) { fOnNewFile = std::move(handler); }
  void SetOnNextSample(TNextSampleEvent handler) { fOnNextSample = std::move(handler); }
  void SetOnEndOfFile(TObjectEvent handler) { fOnEndOfFile = std::move(handler); }

 protected:
  // Walks the chunks and keeps what the data read needs.
  virtual void ReadHeader() = 0;
  // Decodes the data and fires the events.
  virtual void ReadData() = 0;

  // Calls handle(id, size) for every chunk from the stream's position, with
  // the stream at the chunk's first data byte and size cut to the bytes that
  // remain in the file; continues after the chunk (and its pad byte) whatever
  // handle read.
  void WalkChunks(bool bigEndian, const std::function<void(const TFourChar& id, int64_t size)>& handle);

  // Shared end of ReadData: the loop adjustment, OnNewFile, every frame that
  // the file holds, OnEndOfFile. The stream stands at the first data byte.
  void DeliverFrames(int64_t frames, int32_t channels, int32_t sampleRate, int32_t bitDepth, TSampleCode code);

  // Shows the unsupported-format warning (once per load); Valid stays false.
  void Unsupported();

  int32_t fRootNote = 60;
  std::unique_ptr<TBinaryFileSteam> fStream;
  bool fValid = false;
  int32_t fLoopStart = 0;
  int32_t fLoopEnd = 0;
  int32_t fSampleLength = 0;
  uint8_t fOriginalPitch = 60;
  int8_t fPitchCorrection = 0;
  std::string fFileName;

 private:
  void Load();

  TNewFileEvent fOnNewFile;
  TNextSampleEvent fOnNextSample;
  TObjectEvent fOnEndOfFile;
  bool fWarned = false;
};

}  // namespace kelvane
