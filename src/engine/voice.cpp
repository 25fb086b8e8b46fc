/*
 * Runs one granular note from restart to finish. Create resets every field and loads the per-note
 * envelopes, but no grain is launched until PressKey loads the sample frames, starts each envelope
 * state and enables the voice. Each setter stores a base value, and stores the effective value too
 * while the matching envelope is unused or the key is not yet pressed; otherwise ApplyEnvelopes
 * sets the effective value to the base times the envelope level once per block. The Update methods
 * turn effective values into ranges of the random generators that fSource hands to each new grain.
 * Process launches and renders grains, filters the mix and scales it frame by frame by the
 * amplitude envelope, flagging Finished once that envelope ends.
 */
#include "engine/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "engine/env_snapshot.h"
#include "engine/synth.h"
#include "engine/velocity_table.h"

namespace kelvane {

namespace {

// Envelope indexes of the voice's list.
enum : int {
  // Never passed to ApplyEnvelope: Process reads it frame by frame as the output gain.
  evAmplitude = 0,
  evGrainLevelRandom = 1,
  evPan = 2,
  evPanRandom = 3,
  // Its level times 24 becomes fEnvPitch in semitones, which UpdatePitch adds as 100 cents each.
  evPitch = 4,
  evPitchRandom = 5,
  evDuration = 6,
  evDurationRandom = 7,
  evInteronset = 8,
  evInteronsetRandom = 9,
  evOffset = 10,
  evOffsetRandom = 11,
  evGrainShape = 12,
  evGrainShapeRandom = 13,
  evDistortion = 14,
  evDistortionRandom = 15,
  // The two filter envelopes are written per frame into fFltF and fFltQ, which FilterGetParam
  // reads while the filter runs.
  evFilterCutoff = 16,
  evFilterResonance = 17,
  evCount = 18,
};

// Keeps every index below the size of fEnv and fEVal.
static_assert(evCount == TVoice::kEnvCount);

// The envelopes of a fresh synth list: what a voice plays when there is no
// snapshot, or the snapshot lacks some. Built once, on first use.
const TEnvList& DefaultEnvelopes() {
  // A function-local static, so the list is built on the first call only; each voice reloads the
  // entries at its own rate through Load.
  static const std::unique_ptr<TEnvList> list = [] {
    auto l = std::make_unique<TEnvList>(44100.0f);
    l->AddSynthEnvelopes();
    return l;
  }();
  return *list;
}

float ToSingle(double v) { return static_cast<float>(v); }

// Rounds half to even under the default rounding mode, so 2.5 gives 2 and 3.5 gives 4. NaN and
// values outside int32 fail the range test and give 0.
int32_t RoundToInt(float x) {
  const double r = std::nearbyint(static_cast<double>(x));  // half to even
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

}  // namespace

// The block size is raised to at least 1, so the buffers are never empty and FilterGetParam can
// clamp into 0..fBlockSize-1.
TVoice::TVoice(const TSynth& synth, const TSynthFilter& freshFilter, float sampleRate,
               int32_t blockSize)
    : fSynth(synth),
      fSr(sampleRate),
      fFreshFilter(freshFilter),
      fFilter(sampleRate),
      fEnvTempo(DefaultEnvelopes().Tempo()),
      fBlockSize(std::max<int32_t>(blockSize, 1)),
      fBufL(static_cast<size_t>(fBlockSize), 0.0f),
      fBufR(static_cast<size_t>(fBlockSize), 0.0f),
      fFltF(static_cast<size_t>(fBlockSize), 0.0f),
      fFltQ(static_cast<size_t>(fBlockSize), 0.0f) {
  // Placeholder envelopes at note 0 until Create loads the real ones for a note.
  for (int k = 0; k < kEnvCount; ++k)
    fEnv[static_cast<size_t>(k)].Load(DefaultEnvelopes()[k], sampleRate, fEnvTempo, 0, false);
  fFilter.Bind<TVoice, &TVoice::FilterGetParam>(this);
  // fSource points at this voice's own members, which is also why copying a voice is deleted: a
  // copy would still point into the original.
  fSource.Sample = &fSample;
  fSource.InskipSamplesGenerator = &fInskipSamplesGenerator;
  fSource.PlaybackRateGenerator = &fPlaybackRateGenerator;
  fSource.DurationGenerator = &fDurationGenerator;
  fSource.PanGenerator = &fPanGenerator;
  fSource.DistortionGenerator = &fDistortionGenerator;
  fSource.AmplitudeGenerator = &fAmplitudeGenerator;
  fSource.GrainShapeGenerator = &fGrainShapeGenerator;
}

void TVoice::Create(const TToneItem& owner, TSampleNode* sample, TEnvListNode* envelopes,
                    double tempo) {
  fOwner = owner;
  // The copy of the slot names this voice as its own voice.
  fOwner.Voice = this;
  fDNeed = 0;
  fNextOnset = 0.0;
  for (auto& slot : fSlots) slot.Used = false;
  fEnable = false;
  fFinished = false;
  fAmplitude = 0.0f;
  fFreq = 0.0;
  fBaseFreq = 0.0;
  fGrainLevel = fGrainLevelRandom = fGrainLevelRandomValue = 0.0f;
  fPan = fPanValue = fPanRandom = fPanRandomValue = 0.0f;
  fEnvPitch = fPitchRandom = fPitchRandomValue = 0.0f;
  fDuration = fDurationValue = fDurationRandom = fDurationRandomValue = 0.0f;
  fInteronset = fInteronsetValue = fInteronsetRandom = fInteronsetRandomValue = 0.0f;
  fOffset = fOffsetValue = fOffsetRandom = fOffsetRandomValue = 0.0f;
  fGrainShape = fGrainShapeValue = fGrainShapeRandom = fGrainShapeRandomValue = 0.0f;
  fDistortion = fDistortionValue = fDistortionRandom = fDistortionRandomValue = 0.0f;
  fDistortType = TDistortType::dtHard;
  fFilterOn = false;
  fFilterCutoff = fFilterCutoffValue = 0.0f;
  fFilterResonance = fFilterResonanceValue = 0.0f;
  fFilterType = TFilterType::ftLowPass12;
  fFilterMode = false;
  // Back to the state of a new filter; copying into the same-sized rings
  // allocates nothing.
  fFilter = fFreshFilter;
  // Rebinding after the copy keeps the callback on this voice, whatever binding the fresh filter
  // carried.
  fFilter.Bind<TVoice, &TVoice::FilterGetParam>(this);

  fSampleNode = sample;
  fData = sample != nullptr ? sample->Value : TStereoData{};
  fEnvNode = envelopes;
  // Levels scaled for the note, segment lengths for this rate and tempo.
  const TEnvList& defaults = DefaultEnvelopes();
  // Tempo precedence: a host tempo above zero, then the snapshot's tempo, then whatever fEnvTempo
  // already held.
  const TEnvList* source = envelopes != nullptr ? &envelopes->Value.List : nullptr;
  int fromSource = 0;
  if (source != nullptr) {
    fEnvTempo = source->Tempo();
    // Only the first 18 snapshot envelopes are taken. With 16 of them, indexes 16 and 17 (the
    // filter envelopes) come from the defaults with own false.
    fromSource = std::min(source->Count(), static_cast<int>(kEnvCount));
  }
  if (tempo > 0.0) fEnvTempo = tempo;
  const float rate = static_cast<float>(fSr);
  for (int k = 0; k < kEnvCount; ++k) {
    const bool own = k < fromSource;
    fEnv[static_cast<size_t>(k)].Load(own ? (*source)[k] : defaults[k], rate, fEnvTempo,
                                      fOwner.Note, own);
  }
  for (auto& state : fEVal) state = TRteValue{};

  std::fill(fBufL.begin(), fBufL.end(), 0.0f);
  std::fill(fBufR.begin(), fBufR.end(), 0.0f);
  std::fill(fFltF.begin(), fFltF.end(), 0.0f);
  std::fill(fFltQ.begin(), fFltQ.end(), 0.0f);
  // The frames stay out of fSample until PressKey, so the sample length reads as 0 until then and
  // UpdateOffset yields 0..0.
  fSample.SetData(TStereoData{});

  fAmplitudeGenerator.Range(0.0, 1.0);
  fGrainShapeGenerator.Range(0.0, 1.0);
  // 441 frames, which is 10 ms at 44100 Hz, until the setters or the envelopes recompute the
  // range.
  fInteronsetGenerator.Range(441.0, 441.0);
  fDurationGenerator.Range(441, 441);
  fPanGenerator.Range(-0.5, 0.5);
  fInskipSamplesGenerator.Range(0.0, 1000.0);
  fPlaybackRateGenerator.Range(1.0, 1.0);
  fDistortionGenerator.Range(0.0, 1.0);
}

TVoice::TSampleNode* TVoice::TakeSampleNode() {
  // Drop the voice's own references first, so that the node still holds the
  // frames and they are never freed here.
  fSample.SetData(TStereoData{});
  fData = TStereoData{};
  TSampleNode* node = fSampleNode;
  fSampleNode = nullptr;
  return node;
}

TVoice::TEnvListNode* TVoice::TakeEnvelopeNode() {
  TEnvListNode* node = fEnvNode;
  fEnvNode = nullptr;
  return node;
}

int TVoice::ActiveGrains() const {
  return static_cast<int>(
      std::count_if(fSlots.begin(), fSlots.end(), [](const TGrainSlot& s) { return s.Used; }));
}

bool TVoice::EnvActive(int k) const { return k < kEnvCount && fEnv[static_cast<size_t>(k)].Used; }

// --- Key -------------------------------------------------------------------------

void TVoice::LoadSample() { fSample.SetData(fData); }

// The sample must be loaded before UpdateOffset, so the inskip range uses the real length. Once
// fEnable is set, setters for envelopes in use store only the base value.
void TVoice::PressKey(int32_t delta) {
  LoadSample();
  UpdateOffset();
  for (int i = 0; i < kEnvCount; ++i)
    fEVal[static_cast<size_t>(i)].Start(fEnv[static_cast<size_t>(i)]);
  // The frames to wait before sounding, consumed by the next Process. A negative delta counts as
  // 0.
  fDNeed = std::max(delta, 0);
  fEnable = true;
}

// Each envelope state gets its release request at delta. Rendering stops only when the amplitude
// envelope reaches esEnd.
void TVoice::RelaseKey(int32_t delta) {
  for (int i = 0; i < kEnvCount; ++i) fEVal[static_cast<size_t>(i)].RequestRelease(delta);
}

// --- Setters ---------------------------------------------------------------------

void TVoice::SetBaseFreq(double f) {
  fBaseFreq = f;
  UpdatePitch();
}

void TVoice::SetGrainLevel(float x) {
  fGrainLevel = x;
  // Velocity gain times level. Velocity 127 with x 0.8 gives 0.8; velocity 64 gives about 0.254 ×
  // 0.8 ≈ 0.203.
  fAmplitude = ToSingle(static_cast<double>(VelocityGain(fOwner.Velocity)) * x);
}

void TVoice::SetGrainLevelRandom(float x) {
  fGrainLevelRandom = x;
  if (TakesValue(evGrainLevelRandom)) fGrainLevelRandomValue = x;
  UpdateAmplitude();
}

void TVoice::SetPan(float x) {
  fPan = x;
  // Maps -1..1 onto 0..1: -1 gives 0, 0 gives 0.5, 1 gives 1.
  if (TakesValue(evPan)) fPanValue = ToSingle(x * 0.5 + 0.5);
}

void TVoice::SetPanRandom(float x) {
  fPanRandom = x;
  if (TakesValue(evPanRandom)) fPanRandomValue = x;
}

void TVoice::SetPitchRandom(float x) {
  fPitchRandom = x;
  if (TakesValue(evPitchRandom)) fPitchRandomValue = x;
  UpdatePitch();
}

void TVoice::SetDuration(float x) {
  fDuration = x;
  if (TakesValue(evDuration)) fDurationValue = x;
  UpdateDuration();
}

void TVoice::SetDurationRandom(float x) {
  fDurationRandom = x;
  if (TakesValue(evDurationRandom)) fDurationRandomValue = x;
  UpdateDuration();
}

void TVoice::SetInteronset(float x) {
  fInteronset = x;
  if (TakesValue(evInteronset)) fInteronsetValue = x;
  UpdateInteronset();
}

void TVoice::SetInteronsetRandom(float x) {
  fInteronsetRandom = x;
  if (TakesValue(evInteronsetRandom)) fInteronsetRandomValue = x;
  UpdateInteronset();
}

void TVoice::SetOffset(float x) {
  fOffset = x;
  if (TakesValue(evOffset)) fOffsetValue = x;
  UpdateOffset();
}

void TVoice::SetOffsetRandom(float x) {
  fOffsetRandom = x;
  if (TakesValue(evOffsetRandom)) fOffsetRandomValue = x;
  UpdateOffset();
}

void TVoice::SetGrainShape(float x) {
  fGrainShape = x;
  if (TakesValue(evGrainShape)) fGrainShapeValue = x;
  UpdateGrainShape();
}

void TVoice::SetGrainShapeRandom(float x) {
  fGrainShapeRandom = x;
  if (TakesValue(evGrainShapeRandom)) fGrainShapeRandomValue = x;
  UpdateGrainShape();
}

void TVoice::SetDistortion(float x) {
  fDistortion = x;
  if (TakesValue(evDistortion)) fDistortionValue = x;
  UpdateDistortion();
}

void TVoice::SetDistortionRandom(float x) {
  fDistortionRandom = x;
  if (TakesValue(evDistortionRandom)) fDistortionRandomValue = x;
  UpdateDistortion();
}

void TVoice::SetDistortType(float x) {
  // A value of 1.5 selects type 2, and so does 2.5 (half to even).
  fDistortType = DistortTypeFromInt(RoundToInt(x));
}

// Above 0.5 means on, so 0.5 itself is off.
void TVoice::SetFilterOn(float x) { fFilterOn = x > 0.5f; }

void TVoice::SetFilterCutoff(float x) {
  fFilterCutoff = x;
  // An envelope factor of 1 holds until the filter's callback recomputes the value with the
  // envelope.
  UpdateFilterCutoff(1.0);
}

void TVoice::SetFilterResonance(float x) {
  fFilterResonance = x;
  UpdateFilterResonance(1.0);
}

void TVoice::SetFilterType(float x) { fFilterType = FilterTypeFromInt(RoundToInt(x)); }

void TVoice::SetFilterMode(float x) {
  fFilterMode = x > 0.5f;
  // The mode switches the cutoff formula, so the value is recomputed at once.
  UpdateFilterCutoff(1.0);
}

// --- Generator ranges ------------------------------------------------------------

void TVoice::UpdateAmplitude() {
  // The range is centred on 0.5 with width r: r 0 gives 0.5..0.5, r 1 gives 0..1.
  const double r = fGrainLevelRandomValue;
  fAmplitudeGenerator.Range(0.5 - r / 2.0, 0.5 + r / 2.0);
}

void TVoice::UpdatePitch() {
  const double t = fSynth.Tuning().GetRelativeTune(fOwner.Note);
  const double p = fSynth.Pitch();
  // Cents from the tuning, the synth pitch and the envelope, over the base frequency. With base
  // 8.1758 and default tunes, note 69 gives 8.1758 × 2^5.75 ≈ 440 Hz.
  fFreq = fBaseFreq * std::pow(2.0, (t + p + 100.0 * fEnvPitch) / 1200.0);
  // The playback rate is proportional to the note frequency and to the sample's Ratio.
  const double c = fFreq * 0.0038222564329801756 * fData.Ratio;
  const double q = fPitchRandomValue;
  // A spread of q cents either way: q 1200 spans half to double the centre rate.
  fPlaybackRateGenerator.Range(c * std::pow(2.0, -q / 1200.0), c * std::pow(2.0, q / 1200.0));
}

void TVoice::UpdateDuration() {
  const double v = fDurationValue;
  const double a = v * fDurationRandomValue;
  // Seconds times the rate, floored at 0.01 s (441 frames at 44100 Hz). Value 1.0 with spread 0.5
  // gives 22050..66150 frames; both ends are capped at INT32_MAX before the cast.
  const double lo = std::trunc(std::max(v - a, 0.01) * fSr);
  const double hi = std::trunc(std::max(v + a, 0.01) * fSr);
  fDurationGenerator.Range(static_cast<int32_t>(std::min(lo, 2147483647.0)),
                           static_cast<int32_t>(std::min(hi, 2147483647.0)));
}

void TVoice::UpdateInteronset() {
  const double v = fInteronsetValue;
  const double a = v * fInteronsetRandomValue;
  // The low end is at least 0.0055 s, about 242.55 frames at 44100 Hz.
  fInteronsetGenerator.Range(std::max(v - a, 0.0055) * fSr, (v + a) * fSr);
}

void TVoice::UpdateOffset() {
  const double v = fOffsetValue;
  const double r = fOffsetRandomValue;
  const double len = fSample.Length();
  // An inskip as a fraction of the sample length: v 0.5, r 0.2 and 10000 frames give 4000..6000.
  fInskipSamplesGenerator.Range((v - v * r) * len, (v + v * r) * len);
}

void TVoice::UpdateGrainShape() {
  const double v = fGrainShapeValue;
  const double r = fGrainShapeRandomValue;
  // Both ends are clamped into 0..0.98.
  fGrainShapeGenerator.Range(std::clamp(v - v * r, 0.0, 0.98), std::clamp(v + v * r, 0.0, 0.98));
}

void TVoice::UpdateDistortion() {
  const double v = fDistortionValue;
  const double r = fDistortionRandomValue;
  fDistortionGenerator.Range(v - v * r, v + v * r);
}

void TVoice::UpdateFilterCutoff(double e) {
  if (!fFilterMode) {
    fFilterCutoffValue = ToSingle(fFilterCutoff * e);
  } else {
    // Key tracking maps a cutoff of 20..20000 onto 1..10 times the note frequency when e is 1. For
    // example, 20000 on a 440 Hz note gives 4400 Hz; the result is capped at 20000.
    fFilterCutoffValue = ToSingle(std::min(
        20000.0, fFreq * (std::log(fFilterCutoff / 20.0) / std::log(1000.0) * 9.0 * e + 1.0)));
  }
}

void TVoice::UpdateFilterResonance(double e) {
  fFilterResonanceValue = ToSingle(fFilterResonance * e);
}

void TVoice::FilterGetParam(int32_t index) {
  // The envelope buffers hold frames of the current block, filled by ApplyEnvelopes before the
  // filter runs. An unused envelope acts as factor 1.
  const size_t i = static_cast<size_t>(std::clamp(index, 0, fBlockSize - 1));
  const double f = EnvActive(evFilterCutoff) ? fFltF[i] : 1.0;
  const double q = EnvActive(evFilterResonance) ? fFltQ[i] : 1.0;
  UpdateFilterCutoff(f);
  UpdateFilterResonance(q);
  fFilter.Setup(fFilterCutoffValue, fFilterResonanceValue, fFilterType);
}

// --- Envelopes -------------------------------------------------------------------

void TVoice::ApplyEnvelope(int k, double e) {
  // Each effective value is the base times the level, except pan, which takes the level alone, and
  // pitch. The amplitude and filter envelopes fall to the default case.
  switch (k) {
    case evGrainLevelRandom:
      fGrainLevelRandomValue = ToSingle(fGrainLevelRandom * e);
      UpdateAmplitude();
      break;
    case evPan: fPanValue = ToSingle(e * 0.5 + 0.5); break;
    case evPanRandom: fPanRandomValue = ToSingle(fPanRandom * e); break;
    case evPitch:
      fEnvPitch = ToSingle(e * 24.0);
      UpdatePitch();
      break;
    case evPitchRandom:
      fPitchRandomValue = ToSingle(fPitchRandom * e);
      UpdatePitch();
      break;
    case evDuration:
      fDurationValue = ToSingle(fDuration * e);
      UpdateDuration();
      break;
    case evDurationRandom:
      fDurationRandomValue = ToSingle(fDurationRandom * e);
      UpdateDuration();
      break;
    case evInteronset:
      fInteronsetValue = ToSingle(fInteronset * e);
      UpdateInteronset();
      break;
    case evInteronsetRandom:
      fInteronsetRandomValue = ToSingle(fInteronsetRandom * e);
      UpdateInteronset();
      break;
    case evOffset:
      fOffsetValue = ToSingle(fOffset * e);
      UpdateOffset();
      break;
    case evOffsetRandom:
      fOffsetRandomValue = ToSingle(fOffsetRandom * e);
      UpdateOffset();
      break;
    case evGrainShape:
      fGrainShapeValue = ToSingle(fGrainShape * e);
      UpdateGrainShape();
      break;
    case evGrainShapeRandom:
      fGrainShapeRandomValue = ToSingle(fGrainShapeRandom * e);
      UpdateGrainShape();
      break;
    case evDistortion:
      fDistortionValue = ToSingle(fDistortion * e);
      UpdateDistortion();
      break;
    case evDistortionRandom:
      fDistortionRandomValue = ToSingle(fDistortionRandom * e);
      UpdateDistortion();
      break;
    default: break;
  }
}

void TVoice::ApplyEnvelopes(int32_t n) {
  // Starts at 1 because Process applies the amplitude envelope itself.
  for (int k = 1; k < kEnvCount; ++k) {
    const TEnvRuntime& env = fEnv[static_cast<size_t>(k)];
    if (!env.Used) continue;
    TRteValue& state = fEVal[static_cast<size_t>(k)];
    // When SkipConstant reports a held level for all n frames, the stored Value is used without
    // stepping.
    const bool held = n > 0 && state.SkipConstant(n);
    if (k == evFilterCutoff || k == evFilterResonance) {
      float* dst = (k == evFilterCutoff ? fFltF : fFltQ).data();
      if (held)
        std::fill(dst, dst + n, ToSingle(state.Value));
      else
        for (int32_t j = 0; j < n; ++j) dst[j] = ToSingle(state.NextEnvValue(env, k));
      continue;
    }
    double e = 0.0;
    if (held)
      e = state.Value;
    else
      for (int32_t j = 0; j < n; ++j) e = state.NextEnvValue(env, k);
    ApplyEnvelope(k, e);
  }
}

// --- Rendering -------------------------------------------------------------------

void TVoice::Process(float* outL, float* outR, int32_t n) {
  TRteValue& amp = fEVal[evAmplitude];
  // Once the amplitude envelope has ended, the voice adds nothing and reports Finished.
  if (amp.Stage == esEnd) {
    fFinished = true;
    return;
  }
  // The buffers hold fBlockSize frames, so a longer request is cut to that.
  n = std::min(n, fBlockSize);
  std::memset(fBufL.data(), 0, sizeof(float) * static_cast<size_t>(n));
  std::memset(fBufR.data(), 0, sizeof(float) * static_cast<size_t>(n));
  if (fDNeed > 0) {
    // A delta at or beyond the block's end leaves nothing to render now; the
    // voice then starts with the next block.
    const int32_t skip = std::min(fDNeed, n);
    // The envelopes below advance only the frames that remain.
    n -= skip;
    outL += skip;
    outR += skip;
    fDNeed = 0;
  }

  if (fEnable && n > 0) ApplyEnvelopes(n);

  // Grains, slot by slot: a grain plays on (and frees its slot if it ends in
  // this block); a free slot takes the next onset that falls into the block.
  // The grains are created first, drawing in slot order, then all of them are
  // rendered in slot order.
  int32_t jobs = 0;
  // The frame of the next onset relative to this block's start.
  double d = std::floor(fNextOnset);
  for (TGrainSlot& slot : fSlots) {
    bool empty = !slot.Used;
    if (slot.Used) {
      TGrain& grain = slot.Grains[slot.Current];
      // Each slot adds at most two jobs, an ending grain and its replacement, which fJobs' size of
      // 2 × kGrainSlots allows.
      fJobs[static_cast<size_t>(jobs++)] = TGrainRenderJob{&grain, 0};
      if (grain.RemainingFrames() <= n) {
        slot.Used = false;
        empty = true;
        slot.Current ^= 1;  // the ending grain keeps its storage until rendered
      }
    }
    // Grains start only after PressKey, in a free slot, and at an onset before the block's end.
    if (fEnable && empty && d < n) {
      // The grain reads the voice's current values as it is created.
      fSource.PanValue = fPanValue;
      fSource.PanRandomValue = fPanRandomValue;
      fSource.Amplitude = fAmplitude;
      fSource.DistortType = fDistortType;
      TGrain& grain = slot.Grains[slot.Current];
      grain.Create(fSource);
      slot.Used = true;
      fJobs[static_cast<size_t>(jobs++)] = TGrainRenderJob{&grain, static_cast<int32_t>(d)};
      // Further onsets in the same block go to the next free slots. With onset 10, interval 441
      // and n 512, grains start at 10 and 451, and 892 waits.
      fNextOnset += fInteronsetGenerator.Generate();
      KELVANE_ASSERT(fNextOnset >= 0.0);
      d = std::floor(fNextOnset);
    }
  }
  RenderGrains(fJobs.data(), jobs, fBufL.data(), fBufR.data(), n);
  // Onsets that found no free slot are dropped.
  while (d < n) {
    fNextOnset += fInteronsetGenerator.Generate();
    d = std::floor(fNextOnset);
  }
  // Rebases the onset on the next block: 892 becomes 380.
  fNextOnset -= n;

  // FilterGetParam is called back from inside this to set the cutoff and resonance.
  if (fFilterOn) fFilter.Process(fBufL.data(), fBufR.data(), n);

  const TEnvRuntime& ampEnv = fEnv[evAmplitude];
  // The n > 0 test keeps SkipConstant from being asked about an empty block.
  if (n > 0 && amp.SkipConstant(n)) {
    // A held level: the same gain for the whole block.
    const double a = amp.Value;
    for (int32_t j = 0; j < n; ++j) {
      // Adds into the output rather than overwriting it, so the voices sum.
      outL[j] = ToSingle(outL[j] + fBufL[static_cast<size_t>(j)] * a);
      outR[j] = ToSingle(outR[j] + fBufR[static_cast<size_t>(j)] * a);
    }
    return;
  }
  for (int32_t j = 0; j < n; ++j) {
    // Steps the envelope once per frame, so its level changes within the block.
    const double a = amp.NextEnvValue(ampEnv, evAmplitude);
    outL[j] = ToSingle(outL[j] + fBufL[static_cast<size_t>(j)] * a);
    outR[j] = ToSingle(outR[j] + fBufR[static_cast<size_t>(j)] * a);
  }
}

}  // namespace kelvane
