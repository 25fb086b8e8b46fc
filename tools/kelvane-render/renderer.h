#pragma once
// Plays a song through a resumed plug-in block by block and streams the
// output into an audio file. Events land on their exact frame within the
// block; at the song's end the host stops its transport the way DAWs do
// (sustain off, all notes off, reset controllers on all 16 channels) and
// keeps rendering the release tail until the output stays silent, or until
// the tail reaches its maximum. Trailing silence is not written.

#include <cstdint>
#include <functional>

#include "audio_writer.h"
#include "song.h"
#include "vst_host.h"

namespace kelvane::render {

struct TRenderSettings {
  double SampleRate = 44100;
  int BlockSize = 1024;
  double TailMax = 30;           // seconds of release tail at most
  double SilenceHold = 1.0;      // seconds below the threshold that end the tail
  float SilenceThreshold = 1e-5f; // -100 dBFS
  double MaxLength = 3600;       // longest song in seconds
};

struct TRenderResult {
  int64_t Frames = 0;           // written
  float Peak = 0;               // largest absolute sample written
  int64_t NonFinite = 0;        // NaN or infinite samples the plug-in produced (written as 0)
  bool TailCut = false;         // the tail reached its maximum before falling silent
};

// Progress: frames rendered, frames of the song (the tail comes after them).
using TProgress = std::function<void(int64_t done, int64_t songFrames)>;

// The host must be resumed with the settings' sample rate and block size.
TRenderResult RenderSong(TVstHost& host, const TSong& song, const TRenderSettings& settings, TAudioWriter& writer,
                         const TProgress& progress = {});

// Frame of a time at a sample rate, rounded to the nearest frame.
int64_t FrameAt(double seconds, double sampleRate);

}  // namespace kelvane::render
