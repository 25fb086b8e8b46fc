#pragma once
// The editor adaptor the host sees: a 656 × 531 rectangle, open/close counting,
// and the forwarders through which the plug-in notifies an open editor form.

#include <memory>
#include <string>

#include "model/sample_manager.h"
#include "vst/aeff_editor.h"

namespace kelvane::vst {

class TPlugin;


// What the adaptor needs of the editor form; the form of the ui layer
// implements it and registers a factory.
class IEditorForm {
 public:
  virtual ~IEditorForm() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Idle() {}
  virtual void SetPlugin(TPlugin* plugin) = 0;
  virtual void SetEditorParametr(int index, double value) = 0;
  virtual void SetPresetName(const std::string& name) = 0;
  virtual void SetSampleName(const std::string& name) = 0;
  virtual void SetTuneName(const std::string& name) = 0;
  virtual void SampleMngrProgress(int param, TLoadSampleState state) = 0;
  virtual void UpdateEnvEditor() = 0;
};

// Builds the editor form as a child of the host's window (parent: X11 window
// id, display: the host's Display* or null); answers null when no form can be
// shown (no window system).
using TEditorFormFactory = std::unique_ptr<IEditorForm> (*)(TPlugin* plugin, void* parent, void* display);
void SetEditorFormFactory(TEditorFormFactory factory);

class TPluginEditor : public AEffEditor {
 public:
  explicit TPluginEditor(TPlugin* plugin);
  ~TPluginEditor() override;

  bool GetRect(ERect** rect) override;
  bool Open(void* ptr, void* display) override;
  void Close() override;
  void Idle() override;

  TPlugin* Plugin() const { return fPlugin; }
  bool HasForm() const { return fEditor != nullptr; }
  int UseCount() const { return fUseCount; }

  // Forwarders; each does nothing while no form exists.
  void SetEditorParametr(int index, double value);
  void SetPresetName(const std::string& name);
  void SetSampleName(const std::string& name);
  void SetTuneName(const std::string& name);
  void SampleMngrProgress(int param, TLoadSampleState state);
  void UpdateEnvEditor();
  void SetPlugin(TPlugin* plugin);

 private:
  TPlugin* fPlugin;
  ERect fClientRect{0, 0, 531, 656};
  int fUseCount = 0;
  std::unique_ptr<IEditorForm> fEditor;
  void* fOwnerWindow = nullptr;
};

}  // namespace kelvane::vst
