#pragma once
// The instrument's sound engine: MIDI events on a table of 32 tone slots, the
// converted parameter values handed to new and sounding voices, the render
// loop with delay, reverb, enhancer, master level, limiter and peak meters.
//
// Threads. Process and ProcessEvents run on the host's audio thread, which
// owns the voices, the effects and everything they read. SetParameter may be
// called from any thread: values are posted to a lock-free mailbox and applied
// by the audio thread at the start of its next event batch or block. The
// sample, the envelope list and the tuning are published by the plug-in's
// user-interface thread as immutable snapshots; a note-on takes the newest
// ones, and a snapshot that has been replaced is freed on the publishing
// thread once no voice plays it any more. After construction nothing on the
// audio thread allocates, frees, locks or touches files.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/types.h"
#include "engine/controller.h"
#include "engine/output_stage.h"
#include "engine/param_mailbox.h"
#include "engine/published.h"
#include "engine/tone_slot.h"
#include "engine/tuning_snapshot.h"

namespace kelvane {

class TSynthHost;
class TVoice;
struct TEnvSnapshot;
struct TParamMirror;
struct TParamMirrorDeleter {
  void operator()(TParamMirror* p) const;
};
class TDelay;
class TSynthFilter;
class TReverb;
class TEnhancer;
class TEnvList;
class TParameter;

// One MIDI event as the engine takes it: the three data bytes and the frame
// within the block at which it happens.
struct TMidiEvent {
  int32_t DeltaFrames = 0;
  uint8_t Data[3] = {0, 0, 0};
};

class TSynth {
 public:
  static constexpr int kParamCount = 47;
  static constexpr int kVoiceCount = kToneSlots;

  // Builds the controller, the effects and all 32 voices (with their grains,
  // filters, envelope copies and block buffers) for the given rate and the
  // largest block the host will deliver.
  TSynth(TSynthHost& host, float sampleRate, int32_t blockSize);
  ~TSynth();
  TSynth(const TSynth&) = delete;
  TSynth& operator=(const TSynth&) = delete;

  // --- Set-up; only while the audio thread is not rendering ------------------
  // Frees every voice (all slots free), rebuilds controller and effects for the
  // new rate and block size and gives the effects the current parameter values.
  void Rebuild(float sampleRate, int32_t blockSize);

  // --- Audio thread ------------------------------------------------------------
  // Applies posted parameters, then the events in order.
  void ProcessEvents(const TMidiEvent* events, int32_t count);
  // One MIDI message (data bytes as received; the channel is ignored).
  void MidiEvent(const uint8_t* midiData, int32_t deltaFrames);
  // Renders n frames into the two buffers (their contents are replaced).
  void Process(float* outL, float* outR, int32_t n);

  void NoteOn(int32_t key, int32_t velocity, int32_t delta);
  void NoteOff(int32_t key, int32_t delta);
  void ControlChange(int32_t number, int32_t value);
  void ReleaseTone(int32_t slot, int32_t delta);
  void ReleaseSustained();
  void AllNotesOff();

  // --- Any thread --------------------------------------------------------------
  // Parameter index takes the normalised value (clamped to 0..1). fromEditor
  // marks a change made in the editor (it converts the delay times when tempo
  // sync is switched). Applied by the audio thread before its next events or block.
  void SetParameter(int32_t index, float value, bool fromEditor = false);
  // Notes are dropped while the preset is not valid (being loaded).
  void SetPresetValid(bool valid) { fPresetValid.store(valid, std::memory_order_relaxed); }
  // Output peak meters (0 left, 1 right) as of the last block.
  float PeakMeter(int channel) const {
    return fPeakMeters[channel & 1].load(std::memory_order_relaxed);
  }
  // Last positive tempo the host reported, 0 before the first.
  double Tempo() const { return fTempoShared.load(std::memory_order_relaxed); }

  // --- User-interface thread -------------------------------------------------
  // Snapshots that later note-ons take.
  void SetSample(const TStereoData& data);
  void SetEnvelopes(const TEnvList& list);
  void SetTuning(const TTuningSnapshot& tuning);
  // Frees the snapshots that the audio thread no longer uses.
  void CollectGarbage();
  // Parameters set by MIDI controllers since the last call: f(index, value)
  // with the normalised value, in index order.
  template <class F>
  void TakeControllerChanges(F&& f) {
    fControllerChanges.Take([&](int i, float v, uint32_t) { f(i, v); });
  }

  // --- Audio thread: state (tests, editor feeds through the accessors above) ---
  const TToneItem& ToneItem(int slot) const { return fToneItems[static_cast<size_t>(slot)]; }
  const TController& Ctl() const { return *fCtl; }
  const TParameter& Param(int index) const;
  // The engine's plain value of parameter index, and the normalised value at
  // which it would take the plain value v (for tools and tests; not while the
  // audio thread renders).
  double ParamValue(int index) const;
  float HostValue(int index, double v) const;
  const TVoice* Voice(int slot) const { return fToneItems[static_cast<size_t>(slot)].Voice; }
  TDelay& Delay() { return *fDelay; }
  TReverb& Reverb() { return *fReverb; }
  TEnhancer& Enhancer() { return *fEnhancer; }
  const TOutputStage& Output() const { return fOutput; }
  float SampleRate() const { return fSampleRate; }
  int32_t BlockSize() const { return fBlockSize; }
  // Applies posted parameters and switches to newly published snapshots now.
  void ApplyPending();

  float MasterLevel() const { return fOutput.MasterLevel(); }
  float GrainLevel() const { return fGrainLevel; }
  float GrainLevelRandom() const { return fGrainLevelRandom; }
  float Pan() const { return fPan; }
  float PanRandom() const { return fPanRandom; }
  float PitchRandom() const { return fPitchRandom; }
  float Duration() const { return fDuration; }
  float DurationRandom() const { return fDurationRandom; }
  float Distortion() const { return fDistortion; }
  float DistortionRandom() const { return fDistortionRandom; }
  float DistortType() const { return fDistortType; }
  float Interonset() const { return fInteronset; }
  float InteronsetRandom() const { return fInteronsetRandom; }
  float Offset() const { return fOffset; }
  float OffsetRandom() const { return fOffsetRandom; }
  float GrainShape() const { return fGrainShape; }
  float GrainShapeRandom() const { return fGrainShapeRandom; }
  float Pitch() const { return fPitch; }
  float CoarsePitch() const { return fCoarsePitch; }
  float FinePitch() const { return fFinePitch; }
  float FilterOn() const { return fFilterOn; }
  float FilterCutoff() const { return fFilterCutoff; }
  float FilterResonance() const { return fFilterResonance; }
  float FilterType() const { return fFilterType; }
  float FilterMode() const { return fFilterMode; }
  bool DelayEnabled() const { return fDelayEnabled; }
  bool ReverbEnabled() const { return fReverbEnabled; }
  // Tempo in force for conversions: the host's, or 120 before it reported one.
  double EffectiveTempo() const { return fTempo > 0.0 ? fTempo : 120.0; }
  const TTuningSnapshot& Tuning() const;

  // Converted-value setters (audio thread): a value equal to the stored one
  // does nothing; otherwise every sounding voice gets it.
  void SetGrainLevel(float x);
  void SetGrainLevelRandom(float x);
  void SetPan(float x);
  void SetPanRandom(float x);
  void SetPitchRandom(float x);
  void SetDuration(float x);
  void SetDurationRandom(float x);
  void SetDistortion(float x);
  void SetDistortionRandom(float x);
  void SetDistortType(float x);
  void SetInteronset(float x);
  void SetInteronsetRandom(float x);
  void SetOffset(float x);
  void SetOffsetRandom(float x);
  void SetGrainShape(float x);
  void SetGrainShapeRandom(float x);
  void SetCoarsePitch(float x);
  void SetFinePitch(float x);
  void SetFilterOn(float x);
  void SetFilterCutoff(float x);
  void SetFilterResonance(float x);
  void SetFilterType(float x);
  void SetFilterMode(float x);
  void SetDelayEnabled(bool on);
  void SetReverbEnabled(bool on);
  void SetDelayTempoSync(float x, bool fromEditor);

 private:
  static constexpr uint32_t kFromEditorFlag = 1;
  void BuildObjects();
  void CreateParams();
  TParameter& Mirror(int32_t index);
  void ApplyParameter(int32_t index, float value, bool fromEditor, bool fromController);
  void ApplyEffectParameters();
  void ApplyPlain(int32_t index, double v, bool fromEditor);
  void SetEffectParameter(int32_t index, float x);
  bool DelayTempoSyncFlag() const;
  void SetDelayTempoSyncFlag(bool on);
  void FreeTone(int32_t slot);
  void FreeAllVoices();
  void CalcPitch();
  template <class Setter>
  void ForEachVoice(Setter&& set);

  TSynthHost& fHost;
  float fSampleRate;
  int32_t fBlockSize;

  float fGrainLevel = 0.0f;
  float fGrainLevelRandom = 0.0f;
  float fPan = 0.0f;
  float fPanRandom = 0.0f;
  float fPitchRandom = 0.0f;
  float fDuration = 0.0f;
  float fDurationRandom = 0.0f;
  float fDistortion = 0.0f;
  float fDistortionRandom = 0.0f;
  float fDistortType = 0.0f;
  float fInteronset = 0.0f;
  float fInteronsetRandom = 0.0f;
  float fOffset = 0.0f;
  float fOffsetRandom = 0.0f;
  float fGrainShape = 0.0f;
  float fGrainShapeRandom = 0.0f;
  float fPitch = 0.0f;
  float fCoarsePitch = 0.0f;
  float fFinePitch = 0.0f;
  float fFilterOn = 0.0f;
  float fFilterCutoff = 0.0f;
  float fFilterResonance = 0.0f;
  float fFilterType = 0.0f;
  float fFilterMode = 0.0f;
  std::array<TToneItem, kToneSlots> fToneItems;
  double fTempo = 0.0;
  bool fDelayEnabled = false;
  bool fReverbEnabled = false;
  bool fControllerPosted = false;  // a controller set a parameter in this event batch

  std::unique_ptr<TController> fCtl;
  std::unique_ptr<TDelay> fDelay;
  std::unique_ptr<TReverb> fReverb;
  std::unique_ptr<TEnhancer> fEnhancer;
  TOutputStage fOutput;

  // The engine's own copy of the 47 parameters, for the host-value mapping
  // (audio thread only).
  std::unique_ptr<TParamMirror, TParamMirrorDeleter> fParams;
  std::unique_ptr<TSynthFilter> fFreshFilter;  // the voices restart their filters from it
  std::array<std::unique_ptr<TVoice>, kVoiceCount> fVoices;

  TParamMailbox<kParamCount> fInbox;              // any thread -> audio
  TParamMailbox<kParamCount> fControllerChanges;  // audio -> user interface
  TPublished<TStereoData> fSample;
  TPublished<TEnvSnapshot> fEnvelopes;
  TPublished<TTuningSnapshot> fTuning;
  TTuningSnapshot fDefaultTuning;

  std::atomic<bool> fPresetValid{true};
  std::atomic<double> fTempoShared{0.0};
  std::atomic<float> fPeakMeters[2] = {0.0f, 0.0f};
};

// Gain of a level parameter in dB: -60 dB and below is silence.
double GainFromDb(double db);

// Switches the two delay-time parameters (26, 27) between milliseconds and
// beats as tempo sync goes on or off. fromEditor converts their values with
// the tempo; otherwise the numbers stay and are read in the new unit. The
// plug-in applies the same change to its edited preset.
void ApplyDelayTimeUnits(TParameter& left, TParameter& right, bool tempoSync,
                         bool fromEditor, double tempo);

}  // namespace kelvane
