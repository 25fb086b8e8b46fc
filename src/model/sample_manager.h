#pragma once
// The sample manager: the one sample every new voice plays, as immutable
// stereo float frames shared with the voices, with the sample's own rate.
//
// A sample is named as presets name it: "file?DIGITS" is a sample stored in the
// bank (its SHA-1 digest), any other name is a WAV or AIFF file, relative to
// the data folder unless absolute. Loading a file reports its progress; a load
// never touches frames that voices still read: it builds new frames and then
// publishes them, and voices keep the frames they started with.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sample_frames.h"
#include "core/stream.h"
#include "core/types.h"
#include "model/bank_file_format.h"

namespace kelvane {

enum class TLoadSampleState { lssStart, lssProcess, lssFinish };

// Param: frames announced (lssStart), stored so far (lssProcess), stored in all (lssFinish).
using TProgressSampleEvent = std::function<void(int32_t Param, TLoadSampleState State)>;

// What the sample manager asks of the bank that stores samples.
class ISampleBank {
 public:
  virtual ~ISampleBank() = default;
  // Bank format version: 1 stores no samples.
  virtual int32_t Version() const = 0;
  // The host sample rate the bank was created with.
  virtual float SampleRate() const = 0;
  // The stored sample a "name?DIGITS" sample name refers to; false when the
  // bank holds none with that digest.
  virtual bool FindSample(const std::string& sampleName, TSampleInfo& info) = 0;
  // Reads the stored sample's frames (info.Length / 8 of them); answers false
  // when the bank file held fewer bytes (the rest of frames is then silence).
  virtual bool ReadSample(const TSampleInfo& info, std::vector<TStereo>& frames) = 0;
  // Stores the file just loaded (the manager's current sample) in the bank.
  virtual void AddSample(const std::string& fileName) = 0;
};

// What identifies a file's version for the reload test: its size and its
// modification time to the nanosecond.
struct TFileAttr {
  int64_t Size = 0;
  int64_t ModifiedSeconds = 0;
  int64_t ModifiedNanoseconds = 0;
  bool operator==(const TFileAttr&) const = default;
};
// False when the file cannot be examined.
bool GetFileAttr(const std::string& fileName, TFileAttr& attr);

class TSampleMngr {
 public:
  // The bank may be null: then every sample name is a file, nothing is stored
  // and the host rate is 44100 Hz until SetSampleRate.
  explicit TSampleMngr(std::unique_ptr<ISampleBank> aBank);
  ~TSampleMngr();
  TSampleMngr(const TSampleMngr&) = delete;
  TSampleMngr& operator=(const TSampleMngr&) = delete;

  // Loads by sample name. Answers true when the named sample is now the
  // current one (also when it already was); false after a failure that the
  // user has been told about (unsupported file, sample missing from the bank),
  // the previous sample then stays. A file that cannot be opened raises
  // EFOpenError.
  bool LoadSample(const std::string& aFilename);

  // The file a sample name refers to: the name itself when absolute,
  // otherwise inside the data folder.
  static std::string GetSampleFullPath(const std::string& aFilename);
  // The last file read from disk, relative to the data folder when it lies in it.
  std::string FileName() const;

  // The current sample for a new voice. Safe to call from any thread; the
  // frames stay valid for as long as the caller keeps Frames.
  TStereoData Data() const;

  // Loads InFileName, then writes the current sample to OutFilename as a
  // stereo 32-bit float WAV file. An existing file is replaced only when the
  // new one is complete. Answers false (writing nothing) when the load failed.
  bool ExportSample(const std::string& InFileName, const std::string& OutFilename);

  void SetOnProgress(TProgressSampleEvent handler) { fOnProgress = std::move(handler); }

  // Frames of the current sample.
  int32_t SampleCount() const { return fSampleCount; }
  // The last file had exactly two channels (true for samples from the bank).
  bool Stereo() const { return fStereo; }
  // The sample's own rate in Hz.
  float TargetRate() const { return fTargetRate; }
  // The host rate.
  float SampleRate() const { return fSampleRate; }
  void SetSampleRate(float rate);

 private:
  bool LoadFromBank(const std::string& aFilename);
  bool LoadFromFile(const std::string& path);
  void Publish(std::vector<TStereo>&& frames, float targetRate, bool stereo);
  void Progress(int32_t param, TLoadSampleState state);

  std::unique_ptr<ISampleBank> fBank;
  int32_t fSampleCount = 0;
  bool fStereo = false;
  std::string fFileName;   // full path of the last file read from disk
  TFileAttr fFileAttr;     // its attributes when it was read
  bool fRemembered = false;  // fFileName/fFileAttr describe the current sample
  float fSampleRate = 44100.0f;
  float fTargetRate = 0.0f;
  TProgressSampleEvent fOnProgress;

  // The sample as voices take it; the previous one is kept until the next
  // publication so that a reader on another thread never drops the last
  // reference to it.
  std::atomic<std::shared_ptr<const TStereoData>> fData;
  std::shared_ptr<const TStereoData> fRetired;
};

// The WAV file image of stereo float frames: RIFF header, IEEE float format,
// two channels, the rate rounded to the nearest integer, then the frames.
void WriteFloatWav(TStream& stream, const TStereo* frames, int32_t count, float sampleRate);

}  // namespace kelvane
