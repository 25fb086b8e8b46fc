/*
 * Bridges the C function-pointer table a VST 2 host holds to the virtual methods of AudioEffect.
 * The constructor fills the AEffect with static trampolines and stores this in its object field.
 * Each trampoline gets the instance back through FromAeffect, which checks the magic, and calls
 * the virtual method inside try/catch, so exceptions are logged to stderr and turned into a zero
 * or silent answer. Dispatcher maps opcodes to virtuals with base defaults, and the HostCallback
 * family goes the other way through the audioMaster callback. The effClose trampoline deletes the
 * instance.
 */
#include "vst/audio_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "vst/host_text.h"

namespace kelvane::vst {
namespace {

// Nothing may escape into the host: report what was caught and answer safely.
void ReportCaught(const char* where, const std::exception* e) {
  std::fprintf(stderr, "Kelvane: error in %s: %s\n", where, e ? e->what() : "unknown exception");
}

VstIntPtr DispatcherProc(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  AudioEffect* plugin = AudioEffect::FromAeffect(e);
  if (plugin == nullptr) return 0;
  try {
    // The subclass sees effClose before the delete. After it, neither plugin nor e may be touched,
    // because the AEffect is a member of the deleted object.
    if (opcode == effClose) {
      plugin->Dispatcher(opcode, index, value, ptr, opt);
      delete plugin;
      return 1;
    }
    return plugin->Dispatcher(opcode, index, value, ptr, opt);
  } catch (const std::exception& ex) {
    ReportCaught("dispatcher", &ex);
  } catch (...) {
    ReportCaught("dispatcher", nullptr);
  }
  // Reached only after an exception was caught and logged.
  return 0;
}

void ClearOutputs(AEffect* e, float** outputs, VstInt32 frames) {
  // A null output array or a non-positive frame count writes nothing; null channel pointers are
  // skipped.
  if (outputs == nullptr || frames <= 0) return;
  for (VstInt32 c = 0; c < e->numOutputs; ++c)
    if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

void ProcessReplacingProc(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  AudioEffect* plugin = AudioEffect::FromAeffect(e);
  if (plugin == nullptr) return;
  try {
    plugin->ProcessReplacing(inputs, outputs, frames);
    // When bypassed, the subclass still renders, and then its output is overwritten with silence.
    if (plugin->Bypassed()) ClearOutputs(e, outputs, frames);
    return;
  } catch (const std::exception& ex) {
    ReportCaught("processReplacing", &ex);
  } catch (...) {
    ReportCaught("processReplacing", nullptr);
  }
  // After a failure the outputs are zeroed, so the host gets silence instead of whatever the
  // failed call left in them.
  ClearOutputs(e, outputs, frames);
}

// The deprecated accumulating call: render into scratch space and add.
void ProcessProc(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  if (outputs == nullptr || frames <= 0) return;
  // The block is split into stack chunks. For example, 600 frames run as 256, 256 and 88.
  constexpr VstInt32 kChunk = 256;
  float left[kChunk], right[kChunk];
  float* scratch[2] = {left, right};
  for (VstInt32 done = 0; done < frames; done += kChunk) {
    const VstInt32 n = std::min(kChunk, frames - done);
    // A missing input channel reads from the scratch buffer of the same channel, which is also the
    // output of that channel.
    float* in[2] = {inputs && inputs[0] ? inputs[0] + done : left, inputs && inputs[1] ? inputs[1] + done : right};
    ProcessReplacingProc(e, in, scratch, n);
    // Only the first two outputs are accumulated, since scratch holds two channels.
    for (VstInt32 c = 0; c < 2 && c < e->numOutputs; ++c)
      if (outputs[c] != nullptr)
        for (VstInt32 i = 0; i < n; ++i) outputs[c][done + i] += scratch[c][i];
  }
}

void SetParameterProc(AEffect* e, VstInt32 index, float value) {
  AudioEffect* plugin = AudioEffect::FromAeffect(e);
  if (plugin == nullptr) return;
  try {
    plugin->SetParameter(index, value);
  } catch (const std::exception& ex) {
    ReportCaught("setParameter", &ex);
  } catch (...) {
    ReportCaught("setParameter", nullptr);
  }
}

float GetParameterProc(AEffect* e, VstInt32 index) {
  AudioEffect* plugin = AudioEffect::FromAeffect(e);
  if (plugin == nullptr) return 0.0f;
  try {
    return plugin->GetParameter(index);
  } catch (const std::exception& ex) {
    ReportCaught("getParameter", &ex);
  } catch (...) {
    ReportCaught("getParameter", nullptr);
  }
  return 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : fAudioMaster(audioMaster), fNumPrograms(numPrograms), fNumParams(numParams) {
  fEffect.magic = kEffectMagic;
  fEffect.dispatcher = DispatcherProc;
  fEffect.process = ProcessProc;
  fEffect.setParameter = SetParameterProc;
  fEffect.getParameter = GetParameterProc;
  fEffect.numPrograms = numPrograms;
  fEffect.numParams = numParams;
  // One input and two outputs at a 1:1 rate; ClearOutputs and ProcessProc rely on numOutputs.
  fEffect.numInputs = 1;
  fEffect.numOutputs = 2;
  fEffect.flags = effFlagsCanReplacing;
  fEffect.ioRatio = 1.0f;
  // FromAeffect reads this back in every trampoline.
  fEffect.object = this;
  fEffect.uniqueID = FourCC('N', 'o', 'E', 'f');
  fEffect.version = 1;
  fEffect.processReplacing = ProcessReplacingProc;
  // No double-precision path; only effFlagsCanReplacing is advertised.
  fEffect.processDoubleReplacing = nullptr;
}

AudioEffect::~AudioEffect() { fEffect.object = nullptr; }

AudioEffect* AudioEffect::FromAeffect(AEffect* effect) {
  // The magic check rejects any AEffect this class did not fill.
  if (effect == nullptr || effect->magic != kEffectMagic) return nullptr;
  return static_cast<AudioEffect*>(effect->object);
}

void AudioEffect::SetEditor(std::unique_ptr<AEffEditor> editor) {
  fEditor = std::move(editor);
  // Keeps effFlagsHasEditor in step with whether an editor is set.
  if (fEditor)
    fEffect.flags |= effFlagsHasEditor;
  else
    fEffect.flags &= ~effFlagsHasEditor;
}

VstIntPtr AudioEffect::Dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // Text opcodes ask the subclass only for an index in 0..fNumParams-1; any other index gets an
  // empty string.
  auto validParam = [&] { return index >= 0 && index < fNumParams; };
  switch (opcode) {
    case effOpen:
    case effClose:
      return 0;
    case effSetProgram:
      // A program number out of range is ignored, and the answer is 0 either way.
      if (value >= 0 && value < fNumPrograms) SetProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return fCurProgram;
    case effSetProgramName:
      SetProgramName(ReadHostText(static_cast<const char*>(ptr), kVstMaxProgNameLen));
      return 0;
    case effGetProgramName:
      CopyHostText(static_cast<char*>(ptr), GetProgramName(), kVstMaxProgNameLen);
      return 0;
    case effGetParamLabel:
      CopyHostText(static_cast<char*>(ptr), validParam() ? GetParameterLabel(index) : "", kVstMaxParamStrLen);
      return 0;
    case effGetParamDisplay:
      CopyHostText(static_cast<char*>(ptr), validParam() ? GetParameterDisplay(index) : "", kVstMaxParamStrLen);
      return 0;
    case effGetParamName:
      CopyHostText(static_cast<char*>(ptr), validParam() ? GetParameterName(index) : "", kVstMaxParamStrLen);
      return 0;
    case effGetVu:
      // The level is scaled to an integer. For example, 0.5 gives 16383.5, which rounds to 16384
      // in the default rounding mode.
      return static_cast<VstIntPtr>(std::nearbyint(GetVu() * 32767.0));
    case effSetSampleRate:
      SetSampleRate(opt);
      return 0;
    case effSetBlockSize:
      SetBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      // A non-zero value switches on (Resume), zero switches off (Suspend).
      if (value != 0)
        Resume();
      else
        Suspend();
      return 0;
    case effEditGetRect:
      if (fEditor && ptr != nullptr) return fEditor->GetRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      // value carries the host's Display pointer, as AEffEditor::Open expects.
      return fEditor ? (fEditor->Open(ptr, reinterpret_cast<void*>(value)) ? 1 : 0) : 0;
    case effEditClose:
      if (fEditor) fEditor->Close();
      return 0;
    case effEditIdle:
      if (fEditor) fEditor->Idle();
      return 0;
    case effIdentify:
      return FourCC('N', 'v', 'E', 'f');
    case effGetChunk:
      // A non-zero index asks for a single preset rather than the whole bank.
      return ptr != nullptr ? GetChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return SetChunk(ptr, static_cast<VstInt32>(value), index != 0);
    case effProcessEvents:
      return ptr != nullptr ? ProcessEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return validParam() ? 1 : 0;
    case effGetProgramNameIndexed: {
      std::string text;
      const bool ok = GetProgramNameIndexed(static_cast<VstInt32>(value), index, text);
      // Text is copied only on success; on failure the host's buffer is left alone.
      if (ok) CopyHostText(static_cast<char*>(ptr), text, kVstMaxProgNameLen);
      return ok ? 1 : 0;
    }
    case effGetOutputProperties:
      return ptr != nullptr && GetOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return GetPlugCategory();
    case effSetBypass:
      return SetBypass(value != 0) ? 1 : 0;
    case effGetEffectName: {
      std::string text;
      const bool ok = GetEffectName(text);
      if (ok) CopyHostText(static_cast<char*>(ptr), text, kVstMaxEffectNameLen);
      return ok ? 1 : 0;
    }
    case effGetVendorString: {
      std::string text;
      const bool ok = GetVendorString(text);
      if (ok) CopyHostText(static_cast<char*>(ptr), text, kVstMaxVendorStrLen);
      return ok ? 1 : 0;
    }
    case effGetProductString: {
      std::string text;
      const bool ok = GetProductString(text);
      if (ok) CopyHostText(static_cast<char*>(ptr), text, kVstMaxProductStrLen);
      return ok ? 1 : 0;
    }
    case effGetVendorVersion:
      return GetVendorVersion();
    case effCanDo:
      // At most 256 characters of the host's query string are read.
      return ptr != nullptr ? CanDo(ReadHostText(static_cast<const char*>(ptr), 256)) : 0;
    case effGetTailSize:
      return 0;
    case effGetVstVersion:
      // 2400 stands for VST 2.4.
      return 2400;
    case effBeginSetProgram:
      return BeginSetProgram() ? 1 : 0;
    case effEndSetProgram:
      return EndSetProgram() ? 1 : 0;
    default:
      return 0;
  }
}

VstIntPtr AudioEffect::HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // Without a callback every host query answers 0, so GetTimeInfo gives null and WantEvents gives
  // false.
  return fAudioMaster ? fAudioMaster(&fEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::SetParameterAutomated(VstInt32 index, float value) {
  SetParameter(index, value);
  // Own state is updated first, then the host is told the new value.
  HostCallback(audioMasterAutomate, index, 0, nullptr, value);
}

VstTimeInfo* AudioEffect::GetTimeInfo(VstInt32 filter) {
  // The host answers with a pointer passed as an integer.
  return reinterpret_cast<VstTimeInfo*>(HostCallback(audioMasterGetTime, 0, filter));
}

bool AudioEffect::WantEvents() { return HostCallback(audioMasterWantMidi, 0, 1) != 0; }

bool AudioEffect::GetHostVendorString(std::string& text) {
  // The buffer is zero-filled and one byte longer than the limit, so it stays terminated even if
  // the host writes nothing. text is set even when ok is false.
  char buffer[kVstMaxVendorStrLen + 1] = {};
  const bool ok = HostCallback(audioMasterGetVendorString, 0, 0, buffer) != 0;
  text = ReadHostText(buffer, kVstMaxVendorStrLen);
  return ok;
}

bool AudioEffect::GetHostProductString(std::string& text) {
  char buffer[kVstMaxProductStrLen + 1] = {};
  const bool ok = HostCallback(audioMasterGetProductString, 0, 0, buffer) != 0;
  text = ReadHostText(buffer, kVstMaxProductStrLen);
  return ok;
}

VstInt32 AudioEffect::GetHostVendorVersion() {
  return static_cast<VstInt32>(HostCallback(audioMasterGetVendorVersion));
}

}  // namespace kelvane::vst
