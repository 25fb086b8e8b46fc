/*
 * Manages the current sample, loaded either from the bank (names containing '?') or from a
 * WAV/AIFF file decoded through reader callbacks into stereo float frames. Each load collects its
 * frames in a separate vector and then Publish swaps in a new immutable TStereoData through an
 * atomic shared_ptr, so Data() callers on other threads keep whatever snapshot they loaded. A file
 * whose path, size and modification time match the last successful read is not read again.
 * ExportSample loads a sample and then writes the published snapshot as a float WAV through an
 * atomic file writer.
 */
#include "model/sample_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/shell_helpers.h"
#include "core/user_interface.h"
#include "model/aiff_reader.h"
#include "model/wav_reader.h"

namespace kelvane {

// Uses POSIX stat; the modification time is taken from st_mtim to the nanosecond, so rewriting a
// file within the same second still counts as a change.
bool GetFileAttr(const std::string& fileName, TFileAttr& attr) {
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0) return false;
  attr.Size = static_cast<int64_t>(st.st_size);
  attr.ModifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  attr.ModifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return true;
}

// The host rate comes from the bank when there is one; an empty snapshot is stored so Data() has
// something to load before the first load.
TSampleMngr::TSampleMngr(std::unique_ptr<ISampleBank> aBank) : fBank(std::move(aBank)) {
  if (fBank) fSampleRate = fBank->SampleRate();
  fData.store(std::make_shared<const TStereoData>());
}

TSampleMngr::~TSampleMngr() = default;

std::string TSampleMngr::GetSampleFullPath(const std::string& aFilename) {
  return ExpandFileName(Folders().Data, aFilename);
}

std::string TSampleMngr::FileName() const {
  const std::string& data = Folders().Data;
  // Strips the data-folder prefix by an exact byte comparison: with data folder "/d/", "/d/a.wav"
  // becomes "a.wav", while other paths are returned whole.
  if (!data.empty() && fFileName.compare(0, data.size(), data) == 0) return fFileName.substr(data.size());
  return fFileName;
}

TStereoData TSampleMngr::Data() const {
  const std::shared_ptr<const TStereoData> data = fData.load(std::memory_order_acquire);
  // Copies the struct; the copy shares Frames with the snapshot, which keeps those frames alive
  // for the caller.
  return data ? *data : TStereoData{};
}

void TSampleMngr::SetSampleRate(float rate) {
  // An identical rate returns early, so nothing is republished.
  if (rate == fSampleRate) return;
  fSampleRate = rate;
  // The ratio changes; the frames stay the same.
  const std::shared_ptr<const TStereoData> current = fData.load(std::memory_order_acquire);
  // Copies the current snapshot and changes only Ratio, the sample rate over the host rate: a
  // 48000 Hz sample at a 44100 Hz host gives about 1.088. The replaced snapshot is held in
  // fRetired.
  auto data = std::make_shared<TStereoData>(current ? *current : TStereoData{});
  data->Ratio = fSampleRate > 0 ? static_cast<double>(fTargetRate) / static_cast<double>(fSampleRate) : 1.0;
  fRetired = fData.exchange(std::move(data), std::memory_order_acq_rel);
}

void TSampleMngr::Publish(std::vector<TStereo>&& frames, float targetRate, bool stereo) {
  auto data = std::make_shared<TStereoData>();
  data->Frames = TSampleFrames::Make(frames);
  data->Count = data->Frames->Length();
  // A host rate of 0 or below gives a Ratio of 1.0 instead of a division by zero.
  data->Ratio = fSampleRate > 0 ? static_cast<double>(targetRate) / static_cast<double>(fSampleRate) : 1.0;
  fSampleCount = data->Count;
  fTargetRate = targetRate;
  fStereo = stereo;
  fRetired = fData.exchange(std::move(data), std::memory_order_acq_rel);
}

void TSampleMngr::Progress(int32_t param, TLoadSampleState state) {
  if (fOnProgress) fOnProgress(param, state);
}

bool TSampleMngr::LoadSample(const std::string& aFilename) {
  // Uses the bank only when one exists, the name contains '?', and the bank is not version 1;
  // every other name is resolved as a file.
  if (fBank && aFilename.find('?') != std::string::npos && fBank->Version() != 1) return LoadFromBank(aFilename);
  return LoadFromFile(GetSampleFullPath(aFilename));
}

bool TSampleMngr::LoadFromBank(const std::string& aFilename) {
  TSampleInfo info;
  if (!fBank->FindSample(aFilename, info)) {
    // The message shows only the part of the name before the '?'.
    UserInterface().MessageBox("Can't load sample \"" + aFilename.substr(0, aFilename.find('?')) +
                                   "\".\r\nThis file not found in current bank.",
                               kCaptionError, TMsgIcon::miWarning, TMsgButtons::mbOk);
    return false;
  }
  std::vector<TStereo> frames;
  // The return value is ignored; a short read still publishes the full frame count, with the
  // missing frames left as silence.
  fBank->ReadSample(info, frames);  // a short read leaves silence at the end
  Publish(std::move(frames), info.SampleRate, true);
  // The current sample no longer comes from the remembered file: loading that
  // file again must read it.
  fRemembered = false;
  return true;
}

bool TSampleMngr::LoadFromFile(const std::string& path) {
  TFileAttr attr;
  const bool haveAttr = GetFileAttr(path, attr);
  // Skips the read and returns true without republishing when the last read succeeded, stat works
  // now, the path matches case-insensitively, and the size and modification time are unchanged.
  if (fRemembered && haveAttr && SameText(path, fFileName) && attr == fFileAttr) return true;
  fFileName = path;
  fFileAttr = attr;
  fRemembered = false;  // until the read succeeds, so that a retry reads again

  std::string ext = ExtractFileExt(path);
  // The extension is lowercased, so ".WAV" and ".Aiff" select the right reader.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  std::unique_ptr<TBinaryFileReader> reader;
  if (ext == ".wav")
    reader = std::make_unique<TWAVReader>();
  else if (ext == ".aif" || ext == ".aiff")
    reader = std::make_unique<TAIFFReader>();
  else {
    ShowUnsupportedFormat(path);
    return false;
  }

  // The new frames are gathered apart; voices keep reading the current ones.
  std::vector<TStereo> frames;
  int32_t announced = 0;
  int32_t keptChannels = 1;
  bool stereo = false;
  float targetRate = 0.0f;
  TStereo frame;
  // The fourth argument is ignored, and a negative frame count is treated as 0.
  reader->SetOnNewFile([&](int32_t nbSamples, int32_t nbChannel, int32_t sampleFrequency, int32_t) {
    announced = std::max(nbSamples, 0);
    stereo = nbChannel == 2;
    // Mono keeps one channel and stereo keeps two; a 6-channel file keeps its first two channels
    // but leaves Stereo() false, because that needs exactly two channels.
    keptChannels = std::clamp(nbChannel, 1, 2);  // more than two: the first two count
    targetRate = static_cast<float>(sampleFrequency);
    frames.clear();
    // The readers never announce more frames than the file's bytes can hold.
    frames.reserve(static_cast<size_t>(announced));
    Progress(announced, TLoadSampleState::lssStart);
  });
  reader->SetOnNextSample([&](float sample, int32_t channel) {
    // Samples from dropped channels, and samples beyond the announced frame count, are ignored.
    if (channel >= keptChannels || static_cast<int32_t>(frames.size()) >= announced) return;
    // Channel 0 fills both sides, so a mono frame becomes Left equal to Right.
    if (channel == 0) {
      frame.Left = sample;
      frame.Right = sample;
    } else {
      frame.Right = sample;
    }
    // A frame is stored after its last kept channel: after channel 0 for mono and after channel 1
    // for stereo.
    if (channel == keptChannels - 1) {
      frames.push_back(frame);
      Progress(static_cast<int32_t>(frames.size()), TLoadSampleState::lssProcess);
    }
  });
  reader->SetOnEndOfFile([&] {
    // The count is taken before the move empties the vector.
    const int32_t count = static_cast<int32_t>(frames.size());
    Publish(std::move(frames), targetRate, stereo);
    Progress(count, TLoadSampleState::lssFinish);
  });

  reader->LoadFromFile(path);  // EFOpenError when the file cannot be opened
  if (!reader->Valid()) return false;
  // The file is remembered only when its attributes could be read; otherwise the next load reads
  // it again.
  fRemembered = haveAttr;
  // A version-2 bank stores each file that is loaded successfully.
  if (fBank && fBank->Version() == 2) fBank->AddSample(path);
  return true;
}

bool TSampleMngr::ExportSample(const std::string& InFileName, const std::string& OutFilename) {
  // An EFOpenError from LoadSample passes through before any output file is created.
  if (!LoadSample(InFileName)) return false;
  const TStereoData data = Data();
  TAtomicFileWriter writer(OutFilename);
  // A snapshot with no frames writes a header with no data.
  WriteFloatWav(writer.Stream(), data.Frames ? data.Frames->Data() : nullptr, data.Count, fTargetRate);
  writer.Commit();
  return true;
}

void WriteFloatWav(TStream& stream, const TStereo* frames, int32_t count, float sampleRate) {
  // A negative count is treated as 0; each frame takes sizeof(TStereo) bytes.
  const uint32_t dataSize = static_cast<uint32_t>(std::max(count, 0)) * sizeof(TStereo);
  double rate = std::nearbyint(static_cast<double>(sampleRate));  // half to even
  // NaN and negative rates become 0, and the cap of INT32_MAX / 8 keeps intRate * 8 (the bytes per
  // second) within int32; for example, 44101.5 rounds to 44102.
  if (!(rate >= 0.0)) rate = 0.0;
  rate = std::min(rate, static_cast<double>(std::numeric_limits<int32_t>::max() / 8));
  const uint32_t intRate = static_cast<uint32_t>(rate);
  stream.WriteString("RIFF");
  // The RIFF size is the 36 header bytes after this field, up to and including the "data" size
  // field, plus the data.
  stream.WriteUInt32(36 + dataSize);
  stream.WriteString("WAVEfmt ");
  stream.WriteUInt32(16);
  stream.WriteUInt16(3);  // IEEE float
  stream.WriteUInt16(2);  // channels
  stream.WriteUInt32(intRate);
  stream.WriteUInt32(intRate * 8);  // bytes per second
  stream.WriteUInt16(8);            // block alignment
  stream.WriteUInt16(32);           // bits per sample
  stream.WriteString("data");
  stream.WriteUInt32(dataSize);
  // The frames are already what the file holds: Left, Right as little-endian floats.
  static_assert(std::endian::native == std::endian::little);
  // The frames are written straight from memory, which the static_assert above limits to
  // little-endian platforms.
  if (dataSize > 0) stream.WriteBuffer(frames, dataSize);
}

}  // namespace kelvane
