#pragma once
// Base of the editor adaptor the host talks to through the dispatcher's
// effEdit* opcodes.

#include "vst/vst2_abi.h"

namespace kelvane::vst {

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : fEffect(effect) {}
  virtual ~AEffEditor() = default;

  // Hands the host a pointer to the editor's rectangle; answers true when it did.
  virtual bool GetRect(ERect** rect) = 0;
  // ptr: the host's parent window (an X11 window id); display: the host's X Display*, or null.
  virtual bool Open(void* ptr, void* display) = 0;
  virtual void Close() = 0;
  virtual void Idle() {}

  AudioEffect* Effect() const { return fEffect; }

 protected:
  AudioEffect* fEffect;
};

}  // namespace kelvane::vst
