/*
 * Drives the host one block at a time: song events due in the block are gathered with frame
 * offsets, stop messages are added in the block holding the song's end, the transport is set and
 * the block is processed. Output samples are cleaned, measured and appended to pending buffers.
 * Only frames known to be kept go to the writer, so silence after the song's end is held back
 * until later sound proves it part of the tail.
 */
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvane::render {

int64_t FrameAt(double seconds, double sampleRate) { return std::llround(seconds * sampleRate); }

TRenderResult RenderSong(TVstHost& host, const TSong& song, const TRenderSettings& s, TAudioWriter& writer,
                         const TProgress& progress) {
  if (song.EndSeconds > s.MaxLength)
    throw EHostError("the song lasts " + std::to_string(std::lround(song.EndSeconds)) +
                     " s, more than the longest allowed render of " + std::to_string(std::lround(s.MaxLength)) + " s");
  const double rate = s.SampleRate;
  const int block = s.BlockSize;
  const int64_t endFrame = FrameAt(song.EndSeconds, rate);
  const int64_t tailLimit = endFrame + FrameAt(s.TailMax, rate);
  // The hold is clamped to one frame because with zero the stop test below would pass even while
  // the last frame is loud.
  const int64_t hold = std::max<int64_t>(1, FrameAt(s.SilenceHold, rate));

  TRenderResult result;
  host.SetTimeSignature(song.TimeSigNumerator, song.TimeSigDenominator);

  std::vector<float> left(block), right(block);
  std::vector<float> pendingL, pendingR;  // rendered, not yet written; starts at frame `written`
  std::vector<TBlockEvent> events;
  int64_t written = 0;
  int64_t lastLoud = -1;
  int64_t pos = 0;
  size_t next = 0;
  bool stopped = false;

  while (true) {
    // The render ends once the stop messages are sent and the song is over, and either the frames
    // since the last loud one reach the hold or the tail limit is hit.
    if (stopped && pos >= endFrame && (pos - (lastLoud + 1) >= hold || pos >= tailLimit)) break;
    if (pos >= tailLimit) break;
    // The last block is shortened so that no frame past tailLimit is rendered.
    int n = static_cast<int>(std::min<int64_t>(block, tailLimit - pos));

    events.clear();
    while (next < song.Events.size()) {
      const TSongEvent& e = song.Events[next];
      // Events whose frame lies before this block are clamped to offset 0. The scan expects events
      // in time order and stops at the first one due in a later block.
      int64_t f = std::max<int64_t>(FrameAt(e.Seconds, rate), pos);
      if (f >= pos + n) break;
      events.push_back({static_cast<int32_t>(f - pos), {e.Status, e.Data1, e.Data2}});
      ++next;
    }
    // The stop messages are added after the block's song events, so a note-on at the end frame
    // still has them behind it. Their offset is the end frame within this block, or 0 when that
    // frame already lies behind pos.
    if (!stopped && endFrame < pos + n) {
      int32_t at = static_cast<int32_t>(std::max<int64_t>(endFrame, pos) - pos);
      for (uint8_t channel = 0; channel < 16; ++channel) {
        events.push_back({at, {static_cast<uint8_t>(0xB0 | channel), 64, 0}});
        events.push_back({at, {static_cast<uint8_t>(0xB0 | channel), 123, 0}});
        events.push_back({at, {static_cast<uint8_t>(0xB0 | channel), 121, 0}});
      }
      stopped = true;
    }

    double seconds = pos / rate;
    // Quarters and tempo are read at the block's first frame; the transport counts as stopped from
    // the first block that starts at or after the end.
    host.SetTransport(pos, song.QuartersAt(seconds), song.TempoAt(seconds), pos < endFrame);
    host.ProcessBlock(events, n, left.data(), right.data());

    for (int i = 0; i < n; ++i) {
      for (float* v : {&left[i], &right[i]}) {
        // Non-finite samples become 0 before the peak and the silence test see them, so they count
        // as silent.
        if (!std::isfinite(*v)) {
          *v = 0;
          ++result.NonFinite;
        }
      }
      float a = std::max(std::fabs(left[i]), std::fabs(right[i]));
      if (a > s.SilenceThreshold) lastLoud = pos + i;
      result.Peak = std::max(result.Peak, a);
    }
    pendingL.insert(pendingL.end(), left.begin(), left.begin() + n);
    pendingR.insert(pendingR.end(), right.begin(), right.begin() + n);
    pos += n;

    // Everything up to the song's end and up to the last loud frame is final.
    int64_t keep = std::max(std::min(pos, endFrame), lastLoud + 1);
    if (keep > written) {
      int64_t count = keep - written;
      writer.Write(pendingL.data(), pendingR.data(), count);
      pendingL.erase(pendingL.begin(), pendingL.begin() + count);
      pendingR.erase(pendingR.begin(), pendingR.begin() + count);
      written = keep;
    }
    if (progress) progress(pos, endFrame);
  }

  // A tail cut at its maximum is written whole.
  if (pos >= tailLimit && pos - (lastLoud + 1) < hold) {
    result.TailCut = true;
    writer.Write(pendingL.data(), pendingR.data(), static_cast<int64_t>(pendingL.size()));
    written += static_cast<int64_t>(pendingL.size());
  }
  // Quiet frames still pending when the render ends by silence are dropped, so Frames counts only
  // what was written.
  result.Frames = written;
  return result;
}

}  // namespace kelvane::render
