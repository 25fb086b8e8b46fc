#pragma once
// Small helpers shared by the plug-in, the model and the editor: text and
// boolean conversion, safe file names, the file-busy test, the file dialog and
// opening web addresses and documents with the desktop's default programs.

#include <string>

namespace kelvane {

// "1", "2" and "TRUE" are true; "0", "-1", "yes" and "" are false.
bool StrToBool(const std::string& text);
// "True" or "False".
std::string BoolToStr(bool value);
// Comparison without regard to letter case.
bool SameText(const std::string& a, const std::string& b);
// Each of " * / : < > ? [ \ ] | becomes "-".
std::string SafeFileName(const std::string& name);
// True when the file cannot be opened for reading while keeping others from
// writing (someone is writing it, or it is missing).
bool FileIsBusy(const std::string& fileName);

// Open or save dialog through the user-interface service. fileName is the
// initial selection and receives the chosen full path.
bool ExecuteFileDialog(const std::string& defaultExt, const std::string& filter, const std::string& initialDir,
                       const std::string& title, std::string& fileName, bool save);

// Opens a web address; on failure warns, puts the address on the clipboard and
// answers false.
bool OpenURL(const std::string& url);
// Opens a document with its default program; on failure warns and answers false.
bool OpenDocument(const std::string& fileName, const std::string& parameters = "");

}  // namespace kelvane
