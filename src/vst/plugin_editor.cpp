/*
 * Adapts the host's editor calls to an editor form built by the factory registered through
 * SetEditorFormFactory. Open counts opens and builds the form on the first open, or whenever no
 * form exists. Close stores the preset, hides the form, and destroys it when the count returns to
 * zero. The plug-in's Done flag is cleared on each open and set when the form goes. Every
 * forwarder does nothing while there is no form.
 */
#include "vst/plugin_editor.h"

#include <atomic>

#include "vst/plugin.h"

namespace kelvane::vst {
namespace {
// Null until a factory is registered; while it is null, Open builds no form.
std::atomic<TEditorFormFactory> gFormFactory{nullptr};
}

void SetEditorFormFactory(TEditorFormFactory factory) { gFormFactory.store(factory); }

TPluginEditor::TPluginEditor(TPlugin* plugin) : AEffEditor(plugin), fPlugin(plugin) {}

TPluginEditor::~TPluginEditor() {
  if (fEditor) {
    fPlugin->SetDone(true);
    fEditor.reset();
    fUseCount = 0;
  }
}

bool TPluginEditor::GetRect(ERect** rect) {
  *rect = &fClientRect;
  return true;
}

bool TPluginEditor::Open(void* ptr, void* display) {
  fOwnerWindow = ptr;
  ++fUseCount;
  // A later open also retries building the form when an earlier factory call answered null.
  if (fUseCount == 1 || !fEditor) {
    if (TEditorFormFactory factory = gFormFactory.load()) {
      fEditor = factory(fPlugin, ptr, display);
      if (fEditor) fEditor->SetPlugin(fPlugin);
    }
  }
  fPlugin->SetDone(false);
  if (fEditor) fEditor->Show();
  return true;
}

void TPluginEditor::Close() {
  // Closing the editor commits the edits, whatever the auto-store option says.
  fPlugin->StorePreset();
  if (fEditor) fEditor->Hide();
  if (fUseCount > 0) --fUseCount;
  // Only the last matching Close destroys the form and forgets the owner window.
  if (fUseCount == 0) {
    fPlugin->SetDone(true);
    fEditor.reset();
    fOwnerWindow = nullptr;
  }
}

void TPluginEditor::Idle() {
  if (fEditor) fEditor->Idle();
}

void TPluginEditor::SetEditorParametr(int index, double value) {
  if (fEditor) fEditor->SetEditorParametr(index, value);
}

void TPluginEditor::SetPresetName(const std::string& name) {
  if (fEditor) fEditor->SetPresetName(name);
}

void TPluginEditor::SetSampleName(const std::string& name) {
  if (fEditor) fEditor->SetSampleName(name);
}

void TPluginEditor::SetTuneName(const std::string& name) {
  if (fEditor) fEditor->SetTuneName(name);
}

void TPluginEditor::SampleMngrProgress(int param, TLoadSampleState state) {
  if (fEditor) fEditor->SampleMngrProgress(param, state);
}

void TPluginEditor::UpdateEnvEditor() {
  if (fEditor) fEditor->UpdateEnvEditor();
}

void TPluginEditor::SetPlugin(TPlugin* plugin) {
  if (fEditor) fEditor->SetPlugin(plugin);
}

}  // namespace kelvane::vst
