/*
 * Writes stereo audio through libsndfile under a temporary name and renames it into place in
 * Commit. The destructor deletes the temporary file if Commit never ran. FileTypeFromName and
 * ParseSampleFormat turn command-line text into the two enums that the constructor combines into a
 * libsndfile format. Write interleaves the frames through one fixed member buffer, in chunks of at
 * most 4096.
 */
#include "audio_writer.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kelvane::render {

TFileType FileTypeFromName(const std::string& fileName) {
  size_t dot = fileName.find_last_of('.');
  size_t slash = fileName.find_last_of('/');
  // Only text after the last slash counts: "Song.FLAC" gives "flac", while "take.v2/song" has no
  // extension and is refused.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : fileName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "wav") return TFileType::ftWav;
  if (ext == "flac") return TFileType::ftFlac;
  throw EAudioFileError("cannot tell the audio format of \"" + fileName + "\": name it .wav or .flac");
}

TSampleFormat ParseSampleFormat(const std::string& text) {
  if (text == "16") return TSampleFormat::sfInt16;
  if (text == "24") return TSampleFormat::sfInt24;
  if (text == "32" || text == "32f" || text == "float") return TSampleFormat::sfFloat32;
  throw EAudioFileError("unknown sample format \"" + text + "\" (use 16, 24 or float)");
}

TAudioWriter::TAudioWriter(const std::string& fileName, TFileType type, TSampleFormat format, int sampleRate)
    : fFileName(fileName) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  int major = type == TFileType::ftWav ? SF_FORMAT_WAV : SF_FORMAT_FLAC;
  int minor = format == TSampleFormat::sfInt16 ? SF_FORMAT_PCM_16
              : format == TSampleFormat::sfInt24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
  // Checked before sf_format_check so the message can name the reason.
  if (type == TFileType::ftFlac && format == TSampleFormat::sfFloat32)
    throw EAudioFileError("FLAC holds 16-bit or 24-bit samples only, not float");
  info.format = major | minor;
  if (!sf_format_check(&info))
    throw EAudioFileError("libsndfile cannot write this format at " + std::to_string(sampleRate) + " Hz");

  // The process id keeps two renders of the same target from sharing a temporary file, as in
  // "out.wav.part4242".
  fTempName = fileName + ".part" + std::to_string(getpid());
  SNDFILE* file = sf_open(fTempName.c_str(), SFM_WRITE, &info);
  if (!file) throw EAudioFileError("cannot create \"" + fFileName + "\": " + sf_strerror(nullptr));
  // Floats beyond ±1 saturate when converted to 16 or 24 bits instead of wrapping.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  fFile = file;
}

TAudioWriter::~TAudioWriter() {
  if (fFile) {
    sf_close(static_cast<SNDFILE*>(fFile));
    std::remove(fTempName.c_str());
  }
}

void TAudioWriter::Write(const float* left, const float* right, int64_t frames) {
  auto* file = static_cast<SNDFILE*>(fFile);
  if (!file) throw EAudioFileError("the audio file is already closed");
  while (frames > 0) {
    // 4096 frames fill fInterleaved exactly, so 10000 frames go out as 4096, 4096 and 1808.
    int64_t n = std::min<int64_t>(frames, 4096);
    for (int64_t i = 0; i < n; ++i) {
      fInterleaved[2 * i] = left[i];
      fInterleaved[2 * i + 1] = right[i];
    }
    if (sf_writef_float(file, fInterleaved, n) != n)
      throw EAudioFileError("cannot write \"" + fFileName + "\": " + sf_strerror(file));
    left += n;
    right += n;
    frames -= n;
    fFrames += n;
  }
}

void TAudioWriter::Commit() {
  auto* file = static_cast<SNDFILE*>(fFile);
  // Cleared first, so the destructor neither closes nor removes anything once Commit has run,
  // whether Commit succeeds or throws. Each failure removes the temporary file here.
  fFile = nullptr;
  if (sf_close(file) != 0) {
    std::remove(fTempName.c_str());
    throw EAudioFileError("cannot finish \"" + fFileName + "\"");
  }
  if (std::rename(fTempName.c_str(), fFileName.c_str()) != 0) {
    std::remove(fTempName.c_str());
    throw EAudioFileError("cannot write \"" + fFileName + "\"");
  }
}

}  // namespace kelvane::render
