#pragma once
// What the renderer plays: MIDI channel messages placed in time, and the
// tempo map that the host reports to the plug-in through its time info.

#include <cstdint>
#include <vector>

namespace kelvane::render {

struct TSongEvent {
  double Seconds = 0;  // from the start of the song
  int64_t Tick = 0;    // position in the source file (0 for note lists)
  uint8_t Status = 0;  // channel message status byte (0x80...0xEF)
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;
  uint8_t Size = 0;    // 2 or 3 bytes
};

struct TTempoPoint {
  double Seconds = 0;  // where the tempo starts
  double Quarters = 0; // position in quarter notes at that point
  double Bpm = 120;
};

struct TSong {
  std::vector<TSongEvent> Events;  // sorted by time; file order kept within one time
  std::vector<TTempoPoint> Tempos; // sorted, never empty after Finish(); the first at 0 s
  int TimeSigNumerator = 4;
  int TimeSigDenominator = 4;
  double EndSeconds = 0;           // the last event or the end-of-track mark, whichever is later

  // Tempo in beats per minute at a time.
  double TempoAt(double seconds) const;
  // Position in quarter notes at a time.
  double QuartersAt(double seconds) const;
  // Adds a 120 BPM start when the map is empty and fills in the quarter positions.
  void FinishTempoMap();
};

}  // namespace kelvane::render
