#pragma once
// The synth's stereo echo: one delay line per channel, each with its own
// time in milliseconds or, synchronised to the host tempo, in beats. The
// echoes feed back into their own channel or crosswise; a sine or triangle
// oscillator sweeps both delay times; the wet signal passes a high-pass and
// a low-pass FIR before it is added to the dry input.

#include "core/types.h"
#include "dsp/fast_delay.h"
#include "dsp/linear_phase_fir.h"
#include "dsp/osc_type.h"

namespace kelvane {

class TDelay {
 public:
  // Tempo used until a valid one is set (beats per minute).
  static constexpr double kDefaultTempo = 120.0;

  explicit TDelay(float Samplerate);

  // Processes both buffers in place; nothing for sampleframes <= 0.
  void Process(float* BfL, float* BfR, int sampleframes);

  // Empties both lines and the feedback memory.
  void Reset();

  // Times in milliseconds, or in beats while tempo-synchronised. A new value
  // recomputes both line lengths and empties the lines.
  float TimeLeft() const { return fTimeLeft; }
  void SetTimeLeft(float x);
  float TimeRight() const { return fTimeRight; }
  void SetTimeRight(float x);
  // Host tempo in beats per minute. Only a positive, finite tempo is taken;
  // anything else keeps the tempo in force (120 until the first valid one).
  // A change empties the lines only while synchronised.
  double Tempo() const { return fTempo; }
  void SetTempo(double x);
  bool TempoSync() const { return fTempoSync; }
  void SetTempoSync(bool x);

  // Oscillator rate in Hz, depth in samples, waveform.
  float ModRate() const { return fModRate; }
  void SetModRate(float x);
  float ModDepth() const { return fModDepth; }
  void SetModDepth(float x) { fModDepth = x; }
  TOscType ModType() const { return fModType; }
  void SetModType(TOscType x) { fModType = x; }

  // Linear gains; FeedMode true is cross-feed.
  float WetLevel() const { return fWetLevel; }
  void SetWetLevel(float x) { fWetLevel = x; }
  float FeedLevel() const { return fFeedLevel; }
  void SetFeedLevel(float x) { fFeedLevel = x; }
  bool FeedMode() const { return fFeedMode; }
  void SetFeedMode(bool x) { fFeedMode = x; }

  // Tone filters of the wet signal (Hz).
  void SetLPCutoff(float x);
  void SetHPCutoff(float x);

  // Derived state, for inspection.
  int MaxSamples() const { return fMaxSamples; }
  double SmpLeft() const { return fSmpLeft; }
  double SmpRight() const { return fSmpRight; }
  double ModStep() const { return fModStep; }
  double ModPos() const { return fModPos; }
  TStereo Old() const { return fOld; }
  const TFastDelay& LineLeft() const { return fDL; }
  const TFastDelay& LineRight() const { return fDR; }

 private:
  void UpdateTimes();

  TFastDelay fDL, fDR;
  TStereo fOld;
  float fSamplerate;
  int fMaxSamples;  // round(2 * sample rate) + 100
  double fTempo = kDefaultTempo;
  bool fTempoSync = false;
  double fSmpLeft, fSmpRight;
  float fTimeRight = 0.0f;
  float fTimeLeft = 0.0f;
  bool fFeedMode = false;
  float fFeedLevel = 0.0f;
  float fWetLevel = 0.0f;
  float fModDepth = 0.0f;
  float fModRate = 2.0f;
  double fModStep = 0.0;
  double fModPos = 0.0;
  TOscType fModType = TOscType::otSin;
  TKELLinearPhaseFIR fLPFilter;
  TKELLinearPhaseFIR fHPFilter;
};

}  // namespace kelvane
