/*
 * Runs the instrument's sound engine: it builds the controller, effects and one voice per tone
 * slot, routes MIDI to the slots and renders audio through the effect chain. ProcessEvents and
 * Process each call ApplyPending first, so posted parameters and newly published snapshots take
 * effect before any event or frame that follows. Slot i in fToneItems always uses voice i in
 * fVoices. A slot moves from nsOff to nsOn, may pass through nsRelAndSus while the pedal is down,
 * goes to nsRel, and returns to nsOff once Process sees its voice Finished. FreeTone hands the
 * snapshot nodes a voice took at note-on back to their publishers.
 */
#include "engine/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/delay.h"
#include "dsp/enhancer.h"
#include "dsp/reverb.h"
#include "engine/env_snapshot.h"
#include "engine/synth_host.h"
#include "engine/voice.h"

namespace kelvane {

namespace {

// Narrows the double results of the conversions to the float the voices and effects take.
float ToSingle(double v) { return static_cast<float>(v); }

}  // namespace

// --- Construction --------------------------------------------------------------

TSynth::TSynth(TSynthHost& host, float sampleRate, int32_t blockSize)
    : fHost(host), fSampleRate(sampleRate), fBlockSize(std::max<int32_t>(blockSize, 1)) {
  CreateParams();
  // The master level stays at 0.25 until a piMasterLevel value is applied; unlike Rebuild, the
  // constructor does not push the mirror's values to the effects.
  fOutput.SetMasterLevel(0.25f);
  CalcPitch();
  BuildObjects();
}

// Returns the snapshot nodes still held by sounding voices before the publishers and voices are
// destroyed.
TSynth::~TSynth() { FreeAllVoices(); }

void TSynth::BuildObjects() {
  // Every call replaces the controller and effects with new objects, so any state they held, such
  // as pedal or delay settings, starts again from their defaults.
  fCtl = std::make_unique<TController>(fSampleRate, fBlockSize);
  fDelay = std::make_unique<TDelay>(fSampleRate);
  fReverb = std::make_unique<TReverb>(fSampleRate);
  fEnhancer = std::make_unique<TEnhancer>(fSampleRate);
  // The voices are constructed with a reference to fFreshFilter, so the old ones are destroyed
  // before that filter object is replaced.
  for (auto& voice : fVoices) voice.reset();
  fFreshFilter = std::make_unique<TSynthFilter>(fSampleRate);
  for (int i = 0; i < kVoiceCount; ++i) {
    fVoices[static_cast<size_t>(i)] =
        std::make_unique<TVoice>(*this, *fFreshFilter, fSampleRate, fBlockSize);
  }
  // Tone items are reset to default values, so no slot keeps a Voice pointer into the destroyed
  // voices.
  for (auto& item : fToneItems) item = TToneItem{};
}

void TSynth::Rebuild(float sampleRate, int32_t blockSize) {
  // Voices are freed first, while the old voices still exist, so their snapshot nodes reach the
  // publishers before the voices are replaced.
  FreeAllVoices();
  fSampleRate = sampleRate;
  // A block size of at least 1 keeps the chunk loop in Process finite; with 0, each chunk would be
  // 0 frames and n would never shrink.
  fBlockSize = std::max<int32_t>(blockSize, 1);
  BuildObjects();
  // The new effects receive the values the mirror already holds.
  ApplyEffectParameters();
}

// --- Snapshots -------------------------------------------------------------------

void TSynth::SetSample(const TStereoData& data) { fSample.Publish(data); }

void TSynth::SetEnvelopes(const TEnvList& list) { fEnvelopes.Publish(list); }

void TSynth::SetTuning(const TTuningSnapshot& tuning) { fTuning.Publish(tuning); }

// Runs on the publishing thread; only snapshots that no voice holds any more can be freed.
void TSynth::CollectGarbage() {
  fSample.Collect();
  fEnvelopes.Collect();
  fTuning.Collect();
}

void TSynth::ApplyPending() {
  // Drains every posted value; mailbox values never come from a controller, and only the editor
  // flag is kept.
  fInbox.Take([this](int index, float value, uint32_t flags) {
    ApplyParameter(index, value, (flags & kFromEditorFlag) != 0, false);
  });
  // Snapshots are switched after the parameters, so a note-on later in the batch takes the newest
  // sample, envelopes and tuning.
  fSample.Update();
  fEnvelopes.Update();
  fTuning.Update();
}

const TTuningSnapshot& TSynth::Tuning() const {
  const auto* node = fTuning.Current();
  // Until a tuning has been published, fDefaultTuning is used.
  return node != nullptr ? node->Value : fDefaultTuning;
}

// --- Parameters ------------------------------------------------------------------

// Effect parameters by row: 26/27 delay times, 28 wet level, 29 cross-feed,
// 30 feedback, 31/32 delay tone filters, 33 rate, 34 depth, 35 waveform,
// 37/38 reverb dry and wet, 39 length, 40 width, 41/42 reverb tone filters,
// 43..45 enhancer low, high, wide. x is the converted value.
void TSynth::SetEffectParameter(int32_t index, float x) {
  // Index 36, the reverb switch, goes through SetReverbEnabled instead; any unlisted index does
  // nothing.
  switch (index) {
    case 26: fDelay->SetTimeLeft(x); break;
    case 27: fDelay->SetTimeRight(x); break;
    case 28: fDelay->SetWetLevel(x); break;
    // ApplyPlain passes exactly 0 or 1 here, so the 0.5 threshold only splits those two values.
    case 29: fDelay->SetFeedMode(x > 0.5f); break;
    case 30: fDelay->SetFeedLevel(x); break;
    case 31: fDelay->SetLPCutoff(x); break;
    case 32: fDelay->SetHPCutoff(x); break;
    case 33: fDelay->SetModRate(x); break;
    case 34: fDelay->SetModDepth(x); break;
    // The rounded mod type selects the shape: 0 gives sine, and 1 or above gives triangle.
    case 35: fDelay->SetModType(x >= 1.0f ? TOscType::otTri : TOscType::otSin); break;
    case 37: fReverb->SetDryLevel(x); break;
    case 38: fReverb->SetWetLevel(x); break;
    case 39: fReverb->SetLength(x); break;
    case 40: fReverb->SetWidth(x); break;
    case 41: fReverb->SetLPCutoff(x); break;
    case 42: fReverb->SetHPCutoff(x); break;
    case 43: fEnhancer->SetLow(x); break;
    case 44: fEnhancer->SetHigh(x); break;
    case 45: fEnhancer->SetWide(x); break;
    default: break;
  }
}

bool TSynth::DelayTempoSyncFlag() const { return fDelay->TempoSync(); }

void TSynth::SetDelayTempoSyncFlag(bool on) { fDelay->SetTempoSync(on); }

template <class Setter>
void TSynth::ForEachVoice(Setter&& set) {
  // Only slots with a linked voice are visited, which covers sounding and releasing notes; free
  // slots keep no voice.
  for (auto& item : fToneItems) {
    if (item.Voice != nullptr) set(*item.Voice);
  }
}

// Each generated setter stores the value for later note-ons and forwards it to the voices already
// playing; an unchanged value is not resent.
#define KELVANE_SYNTH_SETTER(Name, field)                      \
  void TSynth::Set##Name(float x) {                            \
    if (x == field) return;                                    \
    field = x;                                                 \
    ForEachVoice([x](TVoice& voice) { voice.Set##Name(x); });  \
  }

KELVANE_SYNTH_SETTER(GrainLevel, fGrainLevel)
KELVANE_SYNTH_SETTER(GrainLevelRandom, fGrainLevelRandom)
KELVANE_SYNTH_SETTER(Pan, fPan)
KELVANE_SYNTH_SETTER(PanRandom, fPanRandom)
KELVANE_SYNTH_SETTER(PitchRandom, fPitchRandom)
KELVANE_SYNTH_SETTER(Duration, fDuration)
KELVANE_SYNTH_SETTER(DurationRandom, fDurationRandom)
KELVANE_SYNTH_SETTER(Distortion, fDistortion)
KELVANE_SYNTH_SETTER(DistortionRandom, fDistortionRandom)
KELVANE_SYNTH_SETTER(DistortType, fDistortType)
KELVANE_SYNTH_SETTER(Interonset, fInteronset)
KELVANE_SYNTH_SETTER(InteronsetRandom, fInteronsetRandom)
KELVANE_SYNTH_SETTER(Offset, fOffset)
KELVANE_SYNTH_SETTER(OffsetRandom, fOffsetRandom)
KELVANE_SYNTH_SETTER(GrainShape, fGrainShape)
KELVANE_SYNTH_SETTER(GrainShapeRandom, fGrainShapeRandom)
KELVANE_SYNTH_SETTER(FilterOn, fFilterOn)
KELVANE_SYNTH_SETTER(FilterCutoff, fFilterCutoff)
KELVANE_SYNTH_SETTER(FilterResonance, fFilterResonance)
KELVANE_SYNTH_SETTER(FilterType, fFilterType)
KELVANE_SYNTH_SETTER(FilterMode, fFilterMode)

#undef KELVANE_SYNTH_SETTER

void TSynth::CalcPitch() {
  // Coarse pitch counts in steps of 100 fine units; for example, coarse 2 and fine 15 give 215.
  fPitch = ToSingle(static_cast<double>(fCoarsePitch) * 100.0 + fFinePitch);
}

void TSynth::SetCoarsePitch(float x) {
  if (x == fCoarsePitch) return;
  fCoarsePitch = x;
  CalcPitch();
}

void TSynth::SetFinePitch(float x) {
  if (x == fFinePitch) return;
  fFinePitch = x;
  CalcPitch();
}

void TSynth::SetDelayEnabled(bool on) {
  if (on == fDelayEnabled) return;
  fDelayEnabled = on;
  // Each real toggle, on or off, resets the delay; calling again with the same state does nothing.
  fDelay->Reset();
}

void TSynth::SetReverbEnabled(bool on) {
  if (on == fReverbEnabled) return;
  fReverbEnabled = on;
  // As with the delay, only an actual change resets the reverb.
  fReverb->Reset();
}

// --- MIDI ------------------------------------------------------------------------

void TSynth::ProcessEvents(const TMidiEvent* events, int32_t count) {
  ApplyPending();
  // The flag collects controller changes for this batch, so the host is told at most once, after
  // all the events.
  fControllerPosted = false;
  for (int32_t i = 0; i < count; ++i) MidiEvent(events[i].Data, events[i].DeltaFrames);
  if (fControllerPosted) fHost.ControllerParametersChanged();
}

void TSynth::MidiEvent(const uint8_t* midiData, int32_t deltaFrames) {
  // Only the high nibble selects the message; the channel nibble is dropped.
  const int32_t status = midiData[0] & 0xF0;
  const int32_t d1 = midiData[1] & 0x7F;
  const int32_t d2 = midiData[2];
  switch (status) {
    case 0x80: NoteOff(d1, deltaFrames); break;
    case 0x90:
      // A note-on with velocity 0 counts as a note-off.
      if (d2 == 0) {
        NoteOff(d1, deltaFrames);
      } else {
        NoteOn(d1, d2, deltaFrames);
      }
      break;
    case 0xB0: ControlChange(d1, d2); break;
    // The two 7-bit bytes form a 14-bit wheel value centred on zero: data 0 and 64 give 0, and
    // data 127 and 127 give 16383 - 8192 = 8191. The pseudo number 1000 marks it for
    // ControlChange.
    case 0xE0: ControlChange(1000, d2 * 128 + midiData[1] - 8192); break;
    default: break;
  }
}

void TSynth::NoteOn(int32_t key, int32_t velocity, int32_t delta) {
  int32_t slot = -1;
  // Takes the lowest-numbered free slot; a slot still releasing is not free.
  for (int32_t i = 0; i < kToneSlots; ++i) {
    if (fToneItems[static_cast<size_t>(i)].Status == TNoteStatus::nsOff) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;  // no voice stealing
  // The slot has been found but not yet changed, so a dropped note leaves no trace.
  if (!fPresetValid.load(std::memory_order_relaxed)) return;
  key = std::clamp(key, 0, 127);
  velocity = std::clamp(velocity, 0, 127);
  delta = std::max(delta, 0);

  TToneItem& item = fToneItems[static_cast<size_t>(slot)];
  item.Status = TNoteStatus::nsOn;
  item.Note = key;
  item.Velocity = velocity;

  TVoice& voice = *fVoices[static_cast<size_t>(slot)];
  // The voice starts from the snapshots acquired at this moment and the host tempo. Every stored
  // converted value is then copied in, and PressKey runs last.
  voice.Create(item, fSample.Acquire(), fEnvelopes.Acquire(), fTempo);
  voice.SetBaseFreq(Tuning().BaseFreq);
  voice.SetGrainLevel(fGrainLevel);
  voice.SetGrainLevelRandom(fGrainLevelRandom);
  voice.SetDuration(fDuration);
  voice.SetDurationRandom(fDurationRandom);
  voice.SetPan(fPan);
  voice.SetPanRandom(fPanRandom);
  voice.SetPitchRandom(fPitchRandom);
  voice.SetDistortion(fDistortion);
  voice.SetDistortionRandom(fDistortionRandom);
  voice.SetDistortType(fDistortType);
  voice.SetInteronset(fInteronset);
  voice.SetInteronsetRandom(fInteronsetRandom);
  voice.SetOffset(fOffset);
  voice.SetOffsetRandom(fOffsetRandom);
  voice.SetGrainShape(fGrainShape);
  voice.SetGrainShapeRandom(fGrainShapeRandom);
  voice.SetFilterOn(fFilterOn);
  voice.SetFilterCutoff(fFilterCutoff);
  voice.SetFilterResonance(fFilterResonance);
  voice.SetFilterType(fFilterType);
  voice.SetFilterMode(fFilterMode);
  voice.PressKey(delta);
  // The voice is linked to its slot last, so ForEachVoice and Process only reach it once it is
  // fully set up.
  item.Voice = &voice;
}

void TSynth::NoteOff(int32_t key, int32_t delta) {
  delta = std::max(delta, 0);
  // Every slot playing this key is released, not only the newest one.
  for (int32_t slot = kToneSlots - 1; slot >= 0; --slot) {
    TToneItem& item = fToneItems[static_cast<size_t>(slot)];
    if (item.Status != TNoteStatus::nsOn || item.Note != key) continue;
    // While the pedal is held, the note is only marked; ReleaseSustained releases it when CC 64
    // returns to zero.
    if (fCtl->Sustain.Sustain != 0) {
      item.Status = TNoteStatus::nsRelAndSus;
    } else {
      ReleaseTone(slot, delta);
    }
  }
}

void TSynth::ReleaseTone(int32_t slot, int32_t delta) {
  TToneItem& item = fToneItems[static_cast<size_t>(slot)];
  // The slot stays busy in nsRel until Process sees that its voice has finished.
  if (item.Voice != nullptr) item.Voice->RelaseKey(delta);
  item.Status = TNoteStatus::nsRel;
}

void TSynth::ReleaseSustained() {
  for (int32_t slot = 0; slot < kToneSlots; ++slot) {
    if (fToneItems[static_cast<size_t>(slot)].Status == TNoteStatus::nsRelAndSus) {
      ReleaseTone(slot, 0);
    }
  }
}

void TSynth::AllNotesOff() {
  for (int32_t slot = 0; slot < kToneSlots; ++slot) {
    const TNoteStatus s = fToneItems[static_cast<size_t>(slot)].Status;
    // Releases slots in nsOn and nsRelAndSus; slots that are free or already releasing are left as
    // they are.
    if (s != TNoteStatus::nsOff && s != TNoteStatus::nsRel) ReleaseTone(slot, 0);
  }
}

// --- Rendering -------------------------------------------------------------------

void TSynth::FreeTone(int32_t slot) {
  TToneItem& item = fToneItems[static_cast<size_t>(slot)];
  item.Status = TNoteStatus::nsOff;
  // A note of -1 can never match a key in NoteOff.
  item.Note = -1;
  if (item.Voice != nullptr) {
    // Hands the voice's sample and envelope nodes back so CollectGarbage can free snapshots that
    // have been replaced.
    fSample.Release(item.Voice->TakeSampleNode());
    fEnvelopes.Release(item.Voice->TakeEnvelopeNode());
  }
  item.Voice = nullptr;
}

void TSynth::FreeAllVoices() {
  for (int32_t slot = 0; slot < kToneSlots; ++slot) FreeTone(slot);
}

void TSynth::Process(float* outL, float* outR, int32_t n) {
  ApplyPending();
  double tempo = 0.0;
  // The tempo is updated only when the host gives a positive, finite value; otherwise the last
  // good tempo stays in force.
  if (fHost.GetHostTempo(tempo) && tempo > 0.0 && std::isfinite(tempo)) {
    fTempo = tempo;
    fTempoShared.store(tempo, std::memory_order_relaxed);
  }
  // A host that delivers more frames than it announced gets them rendered in
  // pieces of the announced size.
  while (n > 0) {
    // For example, with n = 1000 and a block size of 256, the chunks are 256, 256, 256 and 232.
    const int32_t m = std::min(n, fBlockSize);
    // Each chunk is cleared before any voice renders into it, since the header promises replaced
    // contents and all voices share these buffers.
    std::memset(outL, 0, sizeof(float) * static_cast<size_t>(m));
    std::memset(outR, 0, sizeof(float) * static_cast<size_t>(m));
    for (int32_t slot = 0; slot < kToneSlots; ++slot) {
      TToneItem& item = fToneItems[static_cast<size_t>(slot)];
      if (item.Status == TNoteStatus::nsOff || item.Voice == nullptr) continue;
      item.Voice->Process(outL, outR, m);
      // A finished voice frees its slot in the same chunk, so a note-on in the next batch can
      // reuse it.
      if (item.Voice->Finished()) FreeTone(slot);
    }
    if (fDelayEnabled) {
      // The delay is given the current tempo before every chunk it processes, but only once the
      // host has reported one.
      if (fTempo > 0.0) fDelay->SetTempo(fTempo);
      fDelay->Process(outL, outR, m);
    }
    // The order is fixed: voices, then delay, reverb, enhancer and the output stage, whose level
    // and meters see the final signal.
    if (fReverbEnabled) fReverb->Process(outL, outR, m);
    fEnhancer->Process(outL, outR, m);
    fOutput.Process(outL, outR, m);
    outL += m;
    outR += m;
    n -= m;
  }
  // The meters are published once per call, after all chunks.
  fPeakMeters[0].store(fOutput.PeakMeter(0), std::memory_order_relaxed);
  fPeakMeters[1].store(fOutput.PeakMeter(1), std::memory_order_relaxed);
}

}  // namespace kelvane
