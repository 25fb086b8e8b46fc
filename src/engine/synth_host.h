#pragma once
// What the sound engine needs from the plug-in that hosts it. The plug-in
// implements this interface over the host's callbacks; tests implement it too.

namespace kelvane {

class TSynthHost {
 public:
  virtual ~TSynthHost() = default;

  // Audio thread, once per rendered block: the host's tempo in beats per
  // minute when it reports a valid one (audioMasterGetTime with
  // kVstTempoValid). Answer false when the host gives no tempo.
  virtual bool GetHostTempo(double& bpm) = 0;

  // Audio thread, once after every event batch in which MIDI controllers
  // changed parameters. Their new normalised values wait in the synth
  // (TSynth::TakeControllerChanges) for the plug-in to store them in the
  // edited preset and show them in the editor from its user-interface thread.
  // Must not block, allocate or call back into the synth.
  virtual void ControllerParametersChanged() {}
};

}  // namespace kelvane
