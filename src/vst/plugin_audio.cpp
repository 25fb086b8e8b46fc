// The audio thread's side of the plug-in: events, rendering and the host's tempo.

#include "engine/synth.h"
#include "vst/plugin.h"

namespace kelvane::vst {

// Compares with the thread last recorded by ProcessEvents or ProcessReplacing; it is false until
// either has run.
bool TPlugin::OnAudioThread() const { return fAudioThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

VstInt32 TPlugin::ProcessEvents(VstEvents* events) {
  // Records the caller as the audio thread, so SetParameter calls from this thread go to the
  // atomic mirror instead of the preset.
  fAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  constexpr int kBatch = 256;
  TMidiEvent batch[kBatch];
  int count = 0;
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* ev = events->events[i];
    // Null and non-MIDI events are skipped.
    if (ev == nullptr || ev->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(ev);
    TMidiEvent& out = batch[count++];
    out.DeltaFrames = midi->deltaFrames;
    for (int b = 0; b < 3; ++b) out.Data[b] = static_cast<uint8_t>(midi->midiData[b]);
    // A full batch is handed over at once, so any number of events fits the fixed array; for
    // example, 600 events go as 256, 256 and 88.
    if (count == kBatch) {
      fSynth->ProcessEvents(batch, count);
      count = 0;
    }
  }
  // Passes the remainder, which may be zero events.
  fSynth->ProcessEvents(batch, count);
  return 1;
}

void TPlugin::ProcessReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  fAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || sampleFrames <= 0) return;
  // The engine renders a block longer than the announced size in pieces itself.
  fSynth->Process(outputs[0], outputs[1], sampleFrames);
}

bool TPlugin::GetHostTempo(double& bpm) {
  const VstTimeInfo* info = GetTimeInfo(kVstTempoValid);
  // The tempo counts only when the host marks it valid, and a non-positive tempo counts as none.
  if (info == nullptr || (info->flags & kVstTempoValid) == 0) return false;
  bpm = info->tempo;
  return bpm > 0.0;
}

// Only raises a flag; SyncPreset later takes the changes on the user-interface side.
void TPlugin::ControllerParametersChanged() { fControllerChanges.store(true, std::memory_order_release); }

}  // namespace kelvane::vst
