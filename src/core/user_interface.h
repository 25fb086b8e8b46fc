#pragma once
// The one door through which code below the editor talks to the user:
// message boxes, questions, file dialogs, the clipboard, the busy cursor and
// the shell's "open". Model and engine code never show a window themselves.
//
// The plug-in installs the implementation for the window system it runs on;
// tests install the scriptable headless one. Without any installed service,
// messages are written to stderr and questions get their default answer.

#include <string>

namespace kelvane {

inline constexpr const char* kCaption = "Kelvane";
inline constexpr const char* kCaptionError = "Kelvane - Error";
inline constexpr const char* kCaptionQuestion = "Kelvane - Question";

enum class TMsgIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum class TMsgButtons { mbOk, mbOkCancel, mbYesNo, mbYesNoCancel };
enum class TMsgResult { mrOk, mrCancel, mrYes, mrNo };

struct TFileDialogRequest {
  std::string DefaultExt;  // without the dot
  std::string Filter;      // "Text|*.txt|All files|*.*"
  std::string InitialDir;
  std::string Title;
  bool Save = false;       // save dialog (asks before overwriting) or open dialog (file must exist)
};

class IUserInterface {
 public:
  virtual ~IUserInterface() = default;

  // Shows a message box and waits for the answer.
  virtual TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                                TMsgButtons buttons) = 0;
  // Open or save dialog; fileName is the initial selection and receives the
  // chosen full path. Answers false when the user cancels.
  virtual bool ExecuteFileDialog(const TFileDialogRequest& request, std::string& fileName) = 0;
  // Asks the desktop to open a web address or a document; true on success.
  virtual bool ShellOpen(const std::string& target, const std::string& parameters) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // Shows or hides the busy cursor over the editor.
  virtual void SetBusyCursor(bool busy) = 0;
  // Lets pending user-interface work run (before handing control to the shell).
  virtual void ProcessMessages() {}
};

// The installed service (never null).
IUserInterface& UserInterface();
// Installs a service and answers the previous one; nullptr restores the built-in fallback.
IUserInterface* SetUserInterface(IUserInterface* service);

// Shorthands.
void ShowError(const std::string& text);    // caption "Kelvane - Error", error icon
void ShowWarning(const std::string& text);  // caption "Kelvane", warning icon

}  // namespace kelvane
