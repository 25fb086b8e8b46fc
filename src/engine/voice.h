#pragma once
// One sounding note: launches grains from the shared sample at random
// inter-onset times, mixes them into its block buffers, runs its grain filter
// over the mix and adds the result, scaled frame by frame by its amplitude
// envelope, into the synth's output. A per-note copy of the 18 envelopes
// modulates every grain property and its spread; the voice keeps of them only
// what their evaluation reads (TEnvRuntime), prepared for the note.
//
// Voices are built once with all their storage (grain slots, filter, envelope
// tables, block buffers); a note-on restarts one (Create) without allocating.

#include <array>
#include <cstdint>
#include <vector>

#include "core/random.h"
#include "core/types.h"
#include "dsp/synth_filter.h"
#include "dsp/distort_type.h"
#include "engine/envelope_state.h"
#include "engine/grain.h"
#include "engine/grain_renderer.h"
#include "engine/published.h"
#include "engine/sample.h"
#include "engine/tone_slot.h"
#include "model/env_list.h"

namespace kelvane {

class TSynth;
struct TEnvSnapshot;

class TVoice {
 public:
  static constexpr int kGrainSlots = 100;
  using TSampleNode = TPublished<TStereoData>::TNode;
  using TEnvListNode = TPublished<TEnvSnapshot>::TNode;

  // freshFilter: a filter as created at this rate, shared by all voices; each
  // note restarts the voice's own filter from it.
  TVoice(const TSynth& synth, const TSynthFilter& freshFilter, float sampleRate,
         int32_t blockSize);
  TVoice(const TVoice&) = delete;
  TVoice& operator=(const TVoice&) = delete;

  // Starts a new note for the slot owner: every field back to its state at
  // creation, the envelopes taken from the snapshot (the default envelopes
  // when there is none, and for any it lacks), the sample frames taken from sample (silence
  // when there is none). A known host tempo (> 0) replaces the snapshot's.
  // The voice keeps both nodes until TakeSampleNode/TakeEnvelopeNode.
  void Create(const TToneItem& owner, TSampleNode* sample, TEnvListNode* envelopes, double tempo);
  // Ends the note: drops the voice's references to the sample frames and
  // hands back the snapshot nodes for the synth to release.
  TSampleNode* TakeSampleNode();
  TEnvListNode* TakeEnvelopeNode();

  void PressKey(int32_t delta);
  void RelaseKey(int32_t delta);
  // Adds the voice into n frames of the two buffers.
  void Process(float* outL, float* outR, int32_t n);
  bool Finished() const { return fFinished; }

  void SetBaseFreq(double f);
  void SetGrainLevel(float x);
  void SetGrainLevelRandom(float x);
  void SetPan(float x);
  void SetPanRandom(float x);
  void SetPitchRandom(float x);
  void SetDuration(float x);
  void SetDurationRandom(float x);
  void SetInteronset(float x);
  void SetInteronsetRandom(float x);
  void SetOffset(float x);
  void SetOffsetRandom(float x);
  void SetGrainShape(float x);
  void SetGrainShapeRandom(float x);
  void SetDistortion(float x);
  void SetDistortionRandom(float x);
  void SetDistortType(float x);
  void SetFilterOn(float x);
  void SetFilterCutoff(float x);
  void SetFilterResonance(float x);
  void SetFilterType(float x);
  void SetFilterMode(float x);

  // Read access for the synth and for tests.
  const TToneItem& Owner() const { return fOwner; }
  int32_t DNeed() const { return fDNeed; }
  double NextOnset() const { return fNextOnset; }
  bool Enabled() const { return fEnable; }
  float Amplitude() const { return fAmplitude; }
  double Freq() const { return fFreq; }
  double BaseFreq() const { return fBaseFreq; }
  float PanValue() const { return fPanValue; }
  float PanRandomValue() const { return fPanRandomValue; }
  float DurationValue() const { return fDurationValue; }
  float InteronsetValue() const { return fInteronsetValue; }
  float OffsetValue() const { return fOffsetValue; }
  float GrainShapeValue() const { return fGrainShapeValue; }
  float DistortionValue() const { return fDistortionValue; }
  float EnvPitch() const { return fEnvPitch; }
  float FilterCutoffValue() const { return fFilterCutoffValue; }
  float FilterResonanceValue() const { return fFilterResonanceValue; }
  bool FilterOn() const { return fFilterOn; }
  TFilterType FilterType() const { return fFilterType; }
  TDistortType DistortType() const { return fDistortType; }
  const TStereoData& Data() const { return fData; }
  const TSample& Sample() const { return fSample; }
  static constexpr int kEnvCount = 18;  // envelopes of a synth list
  const TEnvRuntime& Env(int k) const { return fEnv[static_cast<size_t>(k)]; }
  const TRteValue& EnvState(int k) const { return fEVal[static_cast<size_t>(k)]; }
  const TGrain* Grain(int slot) const {
    const TGrainSlot& s = fSlots[static_cast<size_t>(slot)];
    return s.Used ? &s.Grains[s.Current] : nullptr;
  }
  int ActiveGrains() const;
  TRangedDoubleRandomNumberGenerator& InteronsetGenerator() { return fInteronsetGenerator; }
  TRangedLongRandomNumberGenerator& DurationGenerator() { return fDurationGenerator; }
  TRangedDoubleRandomNumberGenerator& PlaybackRateGenerator() { return fPlaybackRateGenerator; }
  TRangedDoubleRandomNumberGenerator& InskipSamplesGenerator() { return fInskipSamplesGenerator; }

  // The filter's control-period callback: recomputes cutoff and resonance for
  // frame index of the block and sets the filter up.
  void FilterGetParam(int32_t index);

 private:
  bool EnvActive(int k) const;  // envelope k is Used
  bool TakesValue(int k) const { return !EnvActive(k) || !fEnable; }
  void ApplyEnvelopes(int32_t n);
  void ApplyEnvelope(int k, double e);
  void LoadSample();

  void UpdateAmplitude();
  void UpdatePitch();
  void UpdateDuration();
  void UpdateInteronset();
  void UpdateOffset();
  void UpdateGrainShape();
  void UpdateDistortion();
  void UpdateFilterCutoff(double e);
  void UpdateFilterResonance(double e);

  TToneItem fOwner;
  const TSynth& fSynth;
  int32_t fDNeed = 0;
  double fNextOnset = 0.0;
  // A grain slot keeps two grains: one that ends in a block and the one that
  // replaces it in the same block are rendered side by side.
  struct TGrainSlot {
    TGrain Grains[2];
    int Current = 0;
    bool Used = false;
  };
  std::array<TGrainSlot, kGrainSlots> fSlots;
  std::array<TGrainRenderJob, 2 * kGrainSlots> fJobs;
  bool fEnable = false;
  bool fFinished = false;
  float fAmplitude = 0.0f;
  double fSr;
  double fFreq = 0.0;
  double fBaseFreq = 0.0;
  float fGrainLevel = 0.0f, fGrainLevelRandom = 0.0f, fGrainLevelRandomValue = 0.0f;
  float fPan = 0.0f, fPanValue = 0.0f, fPanRandom = 0.0f, fPanRandomValue = 0.0f;
  float fEnvPitch = 0.0f, fPitchRandom = 0.0f, fPitchRandomValue = 0.0f;
  float fDuration = 0.0f, fDurationValue = 0.0f, fDurationRandom = 0.0f,
        fDurationRandomValue = 0.0f;
  float fInteronset = 0.0f, fInteronsetValue = 0.0f, fInteronsetRandom = 0.0f,
        fInteronsetRandomValue = 0.0f;
  float fOffset = 0.0f, fOffsetValue = 0.0f, fOffsetRandom = 0.0f, fOffsetRandomValue = 0.0f;
  float fGrainShape = 0.0f, fGrainShapeValue = 0.0f, fGrainShapeRandom = 0.0f,
        fGrainShapeRandomValue = 0.0f;
  float fDistortion = 0.0f, fDistortionValue = 0.0f, fDistortionRandom = 0.0f,
        fDistortionRandomValue = 0.0f;
  TDistortType fDistortType = TDistortType::dtHard;
  bool fFilterOn = false;
  float fFilterCutoff = 0.0f, fFilterCutoffValue = 0.0f;
  float fFilterResonance = 0.0f, fFilterResonanceValue = 0.0f;
  TFilterType fFilterType = TFilterType::ftLowPass12;
  bool fFilterMode = false;
  const TSynthFilter& fFreshFilter;
  TSynthFilter fFilter;
  TStereoData fData;
  std::array<TEnvRuntime, kEnvCount> fEnv;
  double fEnvTempo;                      // tempo fEnv is timed for
  std::array<TRteValue, kEnvCount> fEVal{};
  int32_t fBlockSize;
  std::vector<float> fBufL, fBufR, fFltF, fFltQ;
  TSample fSample;
  TRangedDoubleRandomNumberGenerator fPanGenerator, fInskipSamplesGenerator,
      fPlaybackRateGenerator, fInteronsetGenerator;
  TRangedLongRandomNumberGenerator fDurationGenerator;
  TRangedDoubleRandomNumberGenerator fAmplitudeGenerator, fGrainShapeGenerator,
      fDistortionGenerator;
  TGrainSource fSource;

  TSampleNode* fSampleNode = nullptr;
  TEnvListNode* fEnvNode = nullptr;
};

}  // namespace kelvane
