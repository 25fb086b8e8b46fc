#pragma once
// User-interface service without any window: messages are logged to stderr and
// recorded, questions and file dialogs are answered from a script that tests
// (or a command-line tool) control. Nothing ever blocks.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/user_interface.h"

namespace kelvane {

class THeadlessUserInterface final : public IUserInterface {
 public:
  struct TMessage {
    std::string Text;
    std::string Caption;
    TMsgIcon Icon;
    TMsgButtons Buttons;
  };

  TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                        TMsgButtons buttons) override;
  bool ExecuteFileDialog(const TFileDialogRequest& request, std::string& fileName) override;
  bool ShellOpen(const std::string& target, const std::string& parameters) override;
  void SetClipboardText(const std::string& text) override;
  void SetBusyCursor(bool busy) override;

  // Script: answers given to the next questions, in order. When the queue is
  // empty a question gets DefaultAnswer.
  void QueueAnswer(TMsgResult answer);
  // Script: file names chosen in the next file dialogs; an empty name cancels.
  // When the queue is empty the dialog is cancelled.
  void QueueFileName(const std::string& fileName);
  TMsgResult DefaultAnswer = TMsgResult::mrCancel;
  bool ShellOpenSucceeds = false;
  bool Quiet = false;  // do not echo messages to stderr

  // What happened.
  std::vector<TMessage> Messages() const;
  std::vector<TFileDialogRequest> FileDialogs() const;
  std::vector<std::string> ShellOpened() const;
  std::string Clipboard() const;
  void Clear();

 private:
  mutable std::mutex fLock;
  std::deque<TMsgResult> fAnswers;
  std::deque<std::string> fFileNames;
  std::vector<TMessage> fMessages;
  std::vector<TFileDialogRequest> fDialogs;
  std::vector<std::string> fShellOpened;
  std::string fClipboard;
};

}  // namespace kelvane
