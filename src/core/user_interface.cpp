/*
 * Holds the process-wide user-interface service. An atomic pointer stays null until
 * SetUserInterface installs a service, and until then UserInterface returns a static fallback, so
 * callers always get a usable reference. ShowError and ShowWarning are one-line message boxes
 * through whichever service is current.
 */
#include "core/user_interface.h"

#include <atomic>
#include <cstdio>

namespace kelvane {
namespace {

// Used until a real service is installed: log, never block.
class TFallbackUserInterface final : public IUserInterface {
 public:
  TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon,
                        TMsgButtons buttons) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    // Logs the message, then answers with the button that commits to nothing: OK when OK is the
    // only button, otherwise Cancel or No.
    switch (buttons) {
      case TMsgButtons::mbOk: return TMsgResult::mrOk;
      case TMsgButtons::mbOkCancel: return TMsgResult::mrCancel;
      case TMsgButtons::mbYesNo: return TMsgResult::mrNo;
      case TMsgButtons::mbYesNoCancel: return TMsgResult::mrCancel;
    }
    return TMsgResult::mrCancel;
  }
  bool ExecuteFileDialog(const TFileDialogRequest&, std::string&) override { return false; }
  bool ShellOpen(const std::string&, const std::string&) override { return false; }
  void SetClipboardText(const std::string&) override {}
  void SetBusyCursor(bool) override {}
};

TFallbackUserInterface gFallback;
std::atomic<IUserInterface*> gService{nullptr};

}  // namespace

IUserInterface& UserInterface() {
  // The acquire load pairs with the exchange, so a service installed on another thread is seen
  // fully built.
  IUserInterface* s = gService.load(std::memory_order_acquire);
  return s ? *s : gFallback;
}

IUserInterface* SetUserInterface(IUserInterface* service) {
  return gService.exchange(service, std::memory_order_acq_rel);
}

void ShowError(const std::string& text) {
  UserInterface().MessageBox(text, kCaptionError, TMsgIcon::miError, TMsgButtons::mbOk);
}

void ShowWarning(const std::string& text) {
  UserInterface().MessageBox(text, kCaption, TMsgIcon::miWarning, TMsgButtons::mbOk);
}

}  // namespace kelvane
