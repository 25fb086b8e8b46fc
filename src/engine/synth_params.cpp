/*
 * Converts parameter values for the engine. A mirror of the 47 TParameter objects, built from
 * kParamTable, turns each normalised value into a plain value. ApplyPlain then scales that plain
 * value into the unit each voice setter or effect takes. A SetParameter value is posted, drained
 * by ApplyPending, and then runs through ApplyParameter, the mirror and ApplyPlain. A MIDI
 * controller takes the same path directly and also posts its value back for the user interface.
 * Switching delay tempo sync changes the range and unit of both delay-time parameters in the
 * mirror.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "engine/synth.h"
#include "model/param_table.h"
#include "model/parameter.h"

namespace kelvane {

// The engine's own copy of the 47 parameters (audio thread only): it maps the
// host values to plain values exactly as the edited preset does.
struct TParamMirror {
  // Indexed by parameter number; each entry is created once in CreateParams.
  std::array<std::unique_ptr<TParameter>, kParamCount> Params;
};

// Defined here, where TParamMirror is a complete type, so the header can hold a unique_ptr to it
// while it is only declared.
void TParamMirrorDeleter::operator()(TParamMirror* p) const { delete p; }

namespace {

float ToSingle(double v) { return static_cast<float>(v); }

// Round half to even, as the engine's conversions round.
double RoundHalfEven(double v) { return std::nearbyint(v); }

}  // namespace

// Ties the class constant to the size of the parameter table that CreateParams walks.
static_assert(TSynth::kParamCount == kParamCount);

double GainFromDb(double db) {
  // At -60 dB and below the gain is exactly zero, not the roughly 0.001 the formula would give.
  if (db <= -60.0) return 0.0;
  // The factor is ln(10)/20, so this equals 10^(db/20): 0 dB gives 1, and -6 dB gives about 0.501.
  return std::exp(db * 0.11512925464970228);
}

void ApplyDelayTimeUnits(TParameter& left, TParameter& right, bool tempoSync, bool fromEditor,
                         double tempo) {
  const double l = left.Value();
  const double r = right.Value();
  if (tempoSync) {
    if (fromEditor) {
      // Converts milliseconds to beats: 500 ms at 120 BPM gives 500 * 120 / 60000 = 1 beat.
      left.SetValue(l * tempo / 60000.0);
      right.SetValue(r * tempo / 60000.0);
    }
    for (TParameter* p : {&left, &right}) {
      // In sync mode each time runs from 0.0001 to 4 beats, with no unit caption, no step and
      // three decimals.
      p->SetMin(0.0001);
      p->SetMax(4.0);
      p->SetCaption("");
      p->SetStep(0.0);
      p->SetDecimal(3);
    }
  } else {
    for (TParameter* p : {&left, &right}) {
      // The millisecond range is set before the values are written back.
      p->SetMin(2.0);
      p->SetMax(2000.0);
    }
    if (fromEditor) {
      // Converts beats back to milliseconds: 1 beat at 120 BPM gives 500 ms, and at 90 BPM it
      // gives about 666.7 ms.
      left.SetValue(l * 60000.0 / tempo);
      right.SetValue(r * 60000.0 / tempo);
    } else {
      // When the change does not come from the editor, the same number is written back and is now
      // read as milliseconds.
      left.SetValue(l);
      right.SetValue(r);
    }
    for (TParameter* p : {&left, &right}) {
      p->SetCaption("ms");
      p->SetStep(1.0);
    }
  }
}

void TSynth::CreateParams() {
  fParams.reset(new TParamMirror);
  for (int i = 0; i < kParamCount; ++i) {
    fParams->Params[static_cast<size_t>(i)] = CreateParameter(kParamTable[i]);
    fParams->Params[static_cast<size_t>(i)]->SetIndex(i);
  }
  fParams->Params[piDelayTimeLeft]->SetFine(true);
  fParams->Params[piDelayTimeRight]->SetFine(true);
}

TParameter& TSynth::Mirror(int32_t index) { return *fParams->Params[static_cast<size_t>(index)]; }

const TParameter& TSynth::Param(int index) const {
  return *fParams->Params[static_cast<size_t>(index)];
}

double TSynth::ParamValue(int index) const { return Param(index).Value(); }

float TSynth::HostValue(int index, double v) const {
  const TParameter& mirror = Param(index);
  // A temporary parameter copies the mirror's current range and step, which change with tempo
  // sync, so the conversion leaves the mirror untouched; it allocates, so it is for tools and
  // tests only.
  std::unique_ptr<TParameter> p = CreateParameter(kParamTable[index]);
  p->SetMin(mirror.Min());
  p->SetMax(mirror.Max());
  p->SetStep(mirror.Step());
  p->SetValue(v);
  return p->GetVstValue();
}

void TSynth::ApplyEffectParameters() {
  // A fresh delay starts without tempo sync; bring it and the other effects to
  // the current values without converting the stored numbers.
  if (Mirror(piDelayTempoSync).Value() > 0.5) SetDelayTempoSyncFlag(true);
  for (int i = piDelayTimeLeft; i <= piWide; ++i) {
    if (i == piReverb) continue;
    // Pushes the mirror's current values into the new effects, from the left delay time through
    // the enhancer width.
    ApplyPlain(i, Mirror(i).Value(), false);
  }
}

void TSynth::SetParameter(int32_t index, float value, bool fromEditor) {
  // This only posts the value; nothing changes until the audio thread runs ApplyPending.
  fInbox.Post(index, value, fromEditor ? kFromEditorFlag : 0u);
}

void TSynth::ApplyParameter(int32_t index, float value, bool fromEditor, bool fromController) {
  // Indices outside 0..46 are ignored.
  if (index < 0 || index >= kParamCount) return;
  if (std::isnan(value)) value = 0.0f;
  // A NaN becomes 0, and values are clamped, so 1.7 is applied as 1.
  value = std::clamp(value, 0.0f, 1.0f);
  TParameter& p = Mirror(index);
  p.SetVstValue(value);
  // The plain value is read back from the mirror, so the mirror's own range and step decide it.
  ApplyPlain(index, p.Value(), fromEditor);
  if (fromController) {
    // Controller changes are echoed to the user interface; ProcessEvents tells the host once per
    // batch.
    fControllerChanges.Post(index, value);
    fControllerPosted = true;
  }
}

void TSynth::ApplyPlain(int32_t index, double v, bool fromEditor) {
  switch (index) {
    // Level parameters given in dB pass through GainFromDb before use.
    case piMasterLevel: fOutput.SetMasterLevel(ToSingle(GainFromDb(v))); break;
    case piGrainLevel: SetGrainLevel(ToSingle(GainFromDb(v))); break;
    // Percentages are scaled to fractions: 25 becomes 0.25.
    case piGrainRandom: SetGrainLevelRandom(ToSingle(v * 0.01)); break;
    // Pan changes sign: a plain value of 50 becomes -0.5.
    case piPan: SetPan(ToSingle(-v * 0.01)); break;
    case piPanRandom: SetPanRandom(ToSingle(v * 0.01)); break;
    case piPitchRandom: SetPitchRandom(ToSingle(v)); break;
    // Milliseconds become seconds: 80 becomes 0.08.
    case piDuration: SetDuration(ToSingle(v * 0.001)); break;
    case piDurationRandom: SetDurationRandom(ToSingle(v * 0.01)); break;
    case piInteronset: SetInteronset(ToSingle(v * 0.001)); break;
    case piInteronsetRandom: SetInteronsetRandom(ToSingle(v * 0.01)); break;
    case piOffset: SetOffset(ToSingle(v * 0.01)); break;
    case piOffsetRandom: SetOffsetRandom(ToSingle(v * 0.01)); break;
    case piGrainShape: SetGrainShape(ToSingle(v * 0.01)); break;
    case piGrainShapeRandom: SetGrainShapeRandom(ToSingle(v * 0.01)); break;
    case piDistortion: SetDistortion(ToSingle(v * 0.01)); break;
    case piDistortionRandom: SetDistortionRandom(ToSingle(v * 0.01)); break;
    case piDistortionType: SetDistortType(ToSingle(v)); break;
    case piCoarsePitch: SetCoarsePitch(ToSingle(v)); break;
    case piFinePitch: SetFinePitch(ToSingle(v)); break;
    case piFilter: SetFilterOn(ToSingle(v)); break;
    case piFilterCutoff: SetFilterCutoff(ToSingle(v)); break;
    case piFilterResonance: SetFilterResonance(ToSingle(v)); break;
    case piFilterType: SetFilterType(ToSingle(v)); break;
    case piFilterLinkToPitch: SetFilterMode(ToSingle(v)); break;
    case piDelay: SetDelayEnabled(v > 0.5); break;
    // Only the tempo-sync switch uses fromEditor.
    case piDelayTempoSync: SetDelayTempoSync(ToSingle(v), fromEditor); break;
    case piDelayTimeLeft: SetEffectParameter(index, ToSingle(v)); break;
    case piDelayTimeRight: SetEffectParameter(index, ToSingle(v)); break;
    case piDelayWetLevel: SetEffectParameter(index, ToSingle(GainFromDb(v))); break;
    case piDelayCrossfeed: SetEffectParameter(index, v > 0.5 ? 1.0f : 0.0f); break;
    case piDelayFeedback: SetEffectParameter(index, ToSingle(GainFromDb(v))); break;
    case piDelayFilterLPCutoff: SetEffectParameter(index, ToSingle(v)); break;
    case piDelayFilterHPCutoff: SetEffectParameter(index, ToSingle(v)); break;
    case piDelayModRate: SetEffectParameter(index, ToSingle(v)); break;
    case piDelayModDepth: SetEffectParameter(index, ToSingle(v)); break;
    // The mod type is rounded half to even before use, so 0.5 gives 0 and 1.5 gives 2.
    case piDelayModType: SetEffectParameter(index, ToSingle(RoundHalfEven(v))); break;
    case piReverb: SetReverbEnabled(v > 0.5); break;
    case piReverbDryLevel: SetEffectParameter(index, ToSingle(GainFromDb(v))); break;
    case piReverbWetLevel: SetEffectParameter(index, ToSingle(GainFromDb(v))); break;
    case piReverbLength: SetEffectParameter(index, ToSingle(v)); break;
    case piReverbWidth: SetEffectParameter(index, ToSingle(v)); break;
    case piReverbFilterLPCutoff: SetEffectParameter(index, ToSingle(v)); break;
    case piReverbFilterHPCutoff: SetEffectParameter(index, ToSingle(v)); break;
    case piLow: SetEffectParameter(index, ToSingle(v)); break;
    case piHigh: SetEffectParameter(index, ToSingle(v)); break;
    case piWide: SetEffectParameter(index, ToSingle(v)); break;
    default: break;  // "Changed" carries no sound
  }
}

void TSynth::SetDelayTempoSync(float x, bool fromEditor) {
  const bool on = x > 0.5f;
  // The test uses the delay's own flag, not the mirror, so applying an unchanged state converts
  // nothing.
  if (on == DelayTempoSyncFlag()) return;
  SetDelayTempoSyncFlag(on);
  TParameter& left = Mirror(piDelayTimeLeft);
  TParameter& right = Mirror(piDelayTimeRight);
  // The conversion uses the host tempo, or 120 if the host has reported none.
  ApplyDelayTimeUnits(left, right, on, fromEditor, EffectiveTempo());
  // The delay receives both times in their new unit straight away.
  SetEffectParameter(piDelayTimeLeft, ToSingle(left.Value()));
  SetEffectParameter(piDelayTimeRight, ToSingle(right.Value()));
}

void TSynth::ControlChange(int32_t number, int32_t value) {
  int32_t param = -1;
  switch (number) {
    // Each mapped controller sets its parameter to value/127 through ApplyParameter, marked as
    // coming from a controller.
    case 1: param = piOffset; break;
    case 2: param = piOffsetRandom; break;
    case 7: param = piMasterLevel; break;
    case 10: param = piPan; break;
    // Expression goes to the controller state and is not a parameter.
    case 11: fCtl->SetExpression(value); return;
    case 16: param = piPanRandom; break;
    case 18: param = piPitchRandom; break;
    case 20: param = piDuration; break;
    case 21: param = piDurationRandom; break;
    case 22: param = piInteronset; break;
    case 23: param = piInteronsetRandom; break;
    case 24: param = piGrainLevel; break;
    case 25: param = piGrainRandom; break;
    case 26: param = piGrainShape; break;
    case 27: param = piGrainShapeRandom; break;
    case 28: param = piDistortion; break;
    case 29: param = piDistortionRandom; break;
    case 30: param = piDistortionType; break;
    case 32: param = piFilter; break;
    case 33: param = piFilterType; break;
    case 64:
      fCtl->SetSustain(value);
      // A pedal value that reads as 0 releases every note held by sustain.
      if (fCtl->Sustain.Sustain == 0) ReleaseSustained();
      return;
    case 65: fCtl->SetPortamento(value); return;
    case 74: param = piFilterCutoff; break;
    case 75: param = piFilterResonance; break;
    // CC 123 releases every held note through AllNotesOff.
    case 123: AllNotesOff(); return;
    // Pitch-wheel values from MidiEvent arrive here as -8192..8191 under the pseudo number 1000.
    case 1000: fCtl->SetPitchWheel(value); return;
    default: return;
  }
  // For example, a value of 64 gives about 0.504, and 127 gives exactly 1.
  ApplyParameter(param, ToSingle(value / 127.0), false, true);
}

}  // namespace kelvane
