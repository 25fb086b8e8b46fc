/*
 * Implements the loading path shared by the audio-file readers. LoadFromFile or LoadFromStream
 * replaces the buffered stream, then Load resets the per-file state and calls the subclass's
 * ReadHeader and then its ReadData. A subclass visits chunks with WalkChunks and decodes samples
 * with DeliverFrames, which fires the three events. DeliverFrames is the only place that sets
 * fValid. Unsupported clears fValid and shows the warning at most once per load, through fWarned.
 */
#include "model/binary_file_reader.h"

#include <algorithm>
#include <limits>

#include "core/user_interface.h"

namespace kelvane {

std::string UnsupportedFormatText(const std::string& fileName) {
  return "Can't open file \"" + fileName + "\".\r\nThe selected file is an unsupported format.";
}

void ShowUnsupportedFormat(const std::string& fileName) {
  UserInterface().MessageBox(UnsupportedFormatText(fileName), kCaptionError, TMsgIcon::miWarning, TMsgButtons::mbOk);
}

void TBinaryFileReader::LoadFromFile(const std::string& fileName) {
  // The old stream is released first, so if opening the new file throws, the reader is left
  // without a stream.
  fStream.reset();
  fFileName = fileName;
  fStream = std::make_unique<TBinaryFileSteam>(fileName);
  Load();
}

void TBinaryFileReader::LoadFromStream(std::unique_ptr<TStream> stream, const std::string& fileName) {
  fStream.reset();
  fFileName = fileName;
  fStream = std::make_unique<TBinaryFileSteam>(std::move(stream));
  Load();
}

void TBinaryFileReader::Load() {
  // A reader used again starts from a clean slate.
  fWarned = false;
  fValid = false;
  // ReadHeader may overwrite these; a file without the matching chunks reports these defaults.
  fRootNote = 60;
  fLoopStart = 0;
  fLoopEnd = 0;
  fSampleLength = 0;
  fOriginalPitch = 60;
  fPitchCorrection = 0;
  ReadHeader();
  ReadData();
}

void TBinaryFileReader::WalkChunks(bool bigEndian,
                                   const std::function<void(const TFourChar& id, int64_t size)>& handle) {
  TBinaryFileSteam& s = *fStream;
  // Eight bytes are needed for an id and a size; a shorter tail ends the walk.
  while (s.Remaining() >= 8) {
    const TFourChar id = s.Read_FourChar();
    // An id whose first byte is zero, such as trailing zero padding, also ends the walk.
    if (id.Chars[0] == 0) break;
    const uint32_t declared = bigEndian ? s.Read_BEUInt32() : s.Read_UInt32();
    const int64_t start = s.Position();
    // A size that runs past the end is cut: 1000 declared with 300 bytes left gives 300.
    const int64_t size = std::min<int64_t>(declared, s.Remaining());
    handle(id, size);
    // Odd sizes skip one pad byte, so size 5 moves to start + 6. SetPosition clamps, so a pad byte
    // missing at the end of the file cannot overrun.
    s.SetPosition(start + size + (size & 1));
  }
}

void TBinaryFileReader::DeliverFrames(int64_t frames, int32_t channels, int32_t sampleRate, int32_t bitDepth,
                                      TSampleCode code) {
  TBinaryFileSteam& s = *fStream;
  // Two channels of 16-bit samples give 4 bytes per frame, so 1000 remaining bytes allow at most
  // 250 frames. The result is 0 for scUnsupported or for a channel count of 0 or less.
  const int64_t frameBytes = static_cast<int64_t>(channels) * SampleCodeBytes(code);
  if (frameBytes <= 0) {
    Unsupported();
    return;
  }
  // Never announce more frames than the rest of the file can hold: a size
  // field may lie, and the receiver allocates for the announced count.
  frames = std::clamp<int64_t>(frames, 0, s.Remaining() / frameBytes);
  // Frame counts must also fit the 32-bit sample length and the OnNewFile argument.
  frames = std::min<int64_t>(frames, std::numeric_limits<int32_t>::max());

  // A sample loop ends the sample after its first pass.
  if (fLoopEnd >= 1 && frames > fLoopEnd) frames = static_cast<int64_t>(fLoopEnd) + 1;
  // With loop end 99 and 500 frames, the line above cuts the sample to 100 frames. A loop that has
  // a start but no end is then closed at the last frame.
  if (fLoopStart >= 1 && fLoopEnd == 0) fLoopEnd = static_cast<int32_t>(frames - 1);
  fSampleLength = static_cast<int32_t>(frames);

  if (fOnNewFile) fOnNewFile(fSampleLength, channels, sampleRate, bitDepth);
  for (int64_t frame = 0; frame < frames; ++frame) {
    // Stops early rather than letting the decoder raise EStreamError.
    if (s.Remaining() < frameBytes) break;  // the file ends early
    for (int32_t channel = 0; channel < channels; ++channel) {
      const float value = ReadSampleValue(s, code);
      if (fOnNextSample) fOnNextSample(value, channel);
    }
  }
  if (fOnEndOfFile) fOnEndOfFile();
  // Set only after OnEndOfFile, so an exception from a read or a callback leaves Valid false.
  fValid = true;
}

void TBinaryFileReader::Unsupported() {
  fValid = false;
  if (fWarned) return;
  fWarned = true;
  ShowUnsupportedFormat(fFileName);
}

}  // namespace kelvane
