/*
 * Implements a windowless user-interface service that records every request and answers from
 * queues the caller fills in beforehand. MessageBox, ExecuteFileDialog, ShellOpen and
 * SetClipboardText add to the history that Messages, FileDialogs, ShellOpened and Clipboard hand
 * back as copies. QueueAnswer and QueueFileName feed first-in-first-out deques, and each later
 * question or dialog uses up one entry. One mutex guards every queue and record, so scripting,
 * calls and inspection may come from different threads. Clear empties both the scripts and the
 * history but leaves DefaultAnswer, ShellOpenSucceeds and Quiet as they are.
 */
#include "ui/platform/headless/headless_user_interface.h"

#include <cstdio>

namespace kelvane {

TMsgResult THeadlessUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                              TMsgIcon icon, TMsgButtons buttons) {
  std::lock_guard<std::mutex> guard(fLock);
  fMessages.push_back({text, caption, icon, buttons});
  if (!Quiet) std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  // An OK-only box asks nothing, so it takes no queued answer. For example, with [mrYes] queued,
  // an mbOk message followed by a yes/no question gives the question mrYes.
  if (buttons == TMsgButtons::mbOk) return TMsgResult::mrOk;
  TMsgResult answer = DefaultAnswer;
  if (!fAnswers.empty()) {
    answer = fAnswers.front();
    fAnswers.pop_front();
  }
  return answer;
}

bool THeadlessUserInterface::ExecuteFileDialog(const TFileDialogRequest& request, std::string& fileName) {
  std::lock_guard<std::mutex> guard(fLock);
  fDialogs.push_back(request);
  if (fFileNames.empty()) return false;
  std::string chosen = fFileNames.front();
  fFileNames.pop_front();
  // A queued empty name still uses up its slot, cancels this one dialog and leaves fileName
  // untouched.
  if (chosen.empty()) return false;
  fileName = chosen;
  return true;
}

bool THeadlessUserInterface::ShellOpen(const std::string& target, const std::string& parameters) {
  std::lock_guard<std::mutex> guard(fLock);
  // Recorded as one string, with the target and parameters joined by a single space.
  fShellOpened.push_back(parameters.empty() ? target : target + " " + parameters);
  return ShellOpenSucceeds;
}

void THeadlessUserInterface::SetClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> guard(fLock);
  fClipboard = text;
}

void THeadlessUserInterface::SetBusyCursor(bool) {}

void THeadlessUserInterface::QueueAnswer(TMsgResult answer) {
  std::lock_guard<std::mutex> guard(fLock);
  fAnswers.push_back(answer);
}

void THeadlessUserInterface::QueueFileName(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(fLock);
  fFileNames.push_back(fileName);
}

std::vector<THeadlessUserInterface::TMessage> THeadlessUserInterface::Messages() const {
  std::lock_guard<std::mutex> guard(fLock);
  // A copy taken under the lock, so the caller can iterate it while other threads keep recording.
  return fMessages;
}

std::vector<TFileDialogRequest> THeadlessUserInterface::FileDialogs() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fDialogs;
}

std::vector<std::string> THeadlessUserInterface::ShellOpened() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fShellOpened;
}

std::string THeadlessUserInterface::Clipboard() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fClipboard;
}

void THeadlessUserInterface::Clear() {
  std::lock_guard<std::mutex> guard(fLock);
  fAnswers.clear();
  fFileNames.clear();
  fMessages.clear();
  fDialogs.clear();
  fShellOpened.clear();
  fClipboard.clear();
}

}  // namespace kelvane
