/*
 * Small free functions: parsing text to a boolean and back, case-insensitive comparison, replacing
 * characters in file names, and a lock probe for files. Three more calls pass file dialogs and
 * shell opens to the installed user-interface service, and warn the user when a shell open fails.
 */
#include "core/shell_helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "core/user_interface.h"

namespace kelvane {

bool StrToBool(const std::string& text) {
  long long v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // A leading plus is skipped, since from_chars does not accept it.
  if (!text.empty() && (text[0] == '+')) ++first;
  const auto [ptr, ec] = std::from_chars(first, last, v);
  // A whole-string integer decides by its sign: 2 is true, while 0 and -1 are false.
  if (ec == std::errc() && ptr == last && first != last) return v > 0;
  // A number too large for long long still decides by its sign: twenty nines give true, and the
  // same with a minus gives false.
  if (ec == std::errc::result_out_of_range && ptr == last) return text[0] != '-';
  // Any other text is true only when it reads True, in any letter case.
  return SameText(text, "True");
}

std::string BoolToStr(bool value) { return value ? "True" : "False"; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string SafeFileName(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (std::strchr("\"*/:<>?[\\]|", c) != nullptr && c != '\0') c = '-';
  return s;
}

bool FileIsBusy(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened counts as busy.
  if (fd < 0) return true;
  // A non-blocking shared flock fails while some open descriptor holds an exclusive flock on the
  // file, such as a TFileStream opened with fmShareExclusive. The probe's lock is released by the
  // close.
  const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

bool ExecuteFileDialog(const std::string& defaultExt, const std::string& filter, const std::string& initialDir,
                       const std::string& title, std::string& fileName, bool save) {
  TFileDialogRequest request;
  request.DefaultExt = defaultExt;
  request.Filter = filter;
  request.InitialDir = initialDir;
  request.Title = title;
  request.Save = save;
  return UserInterface().ExecuteFileDialog(request, fileName);
}

bool OpenURL(const std::string& url) {
  IUserInterface& ui = UserInterface();
  // Lets pending interface work run before the shell takes over.
  ui.ProcessMessages();
  if (ui.ShellOpen(url, "")) return true;
  ui.MessageBox("Page open error in the browser by default.\r\nThe address of the link is copied in a clipboard.",
                kCaption, TMsgIcon::miWarning, TMsgButtons::mbOk);
  ui.SetClipboardText(url);
  return false;
}

bool OpenDocument(const std::string& fileName, const std::string& parameters) {
  IUserInterface& ui = UserInterface();
  ui.ProcessMessages();
  if (ui.ShellOpen(fileName, parameters)) return true;
  ui.MessageBox("Can't open file \"" + fileName + "\"!", kCaption, TMsgIcon::miWarning, TMsgButtons::mbOk);
  return false;
}

}  // namespace kelvane
