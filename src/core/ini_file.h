#pragma once
// An INI file held completely in memory.
//
// Sections and their lines keep the order of the file; section names and keys
// are looked up without regard to letter case (the first match wins). Numbers
// are written and read in one fixed format, whatever the user's locale says:
// "." as decimal separator, no thousands separator.
//
// Texts are UTF-8: a UTF-8 byte-order mark is skipped, UTF-16 text with a
// byte-order mark is converted to UTF-8, any other bytes are taken as they are.
// UpdateFile writes UTF-8 with CR LF line ends and replaces the file only once
// the new content is complete, so a failed write never loses the old file.
//
// Used by text presets (with their envelope and tuning sections) and by the
// option file. A file that several plug-in instances share should be read
// again (Reload) right before a change is written back.

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream.h"

namespace kelvane {

// UpdateFile could not write the file (no name, missing folder, disk full ...).
class EIniFileError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TNtIniFile {
 public:
  // Empty, without a file name.
  TNtIniFile() = default;
  // Stores the name and reads the file when it exists; a file that exists but
  // cannot be read raises EFOpenError / EStreamError.
  explicit TNtIniFile(const std::string& fileName);

  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& fileName) { fFileName = fileName; }
  // A file name is set and the file exists.
  bool IniExists() const;

  // Replaces the content with the file's (empty when the file is missing).
  void Reload();
  // Replaces the content with the given text, read exactly as a file is.
  void SetText(const std::string& text);
  // The content exactly as UpdateFile writes it.
  std::string GetText() const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;

  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  // Creates the section at the end when it is missing; replaces the line of an
  // existing key in place or appends a new line. Line breaks in the key or the
  // value are replaced by spaces (they would split the line in the file).
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);

  // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  // An integer (0 false, other true) or "True"/"False" in any case; else the default.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);  // "True"/"False"
  // Text that is not a finite number gives the default.
  double ReadFloat(const std::string& section, const std::string& ident, double def) const;
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  // The keys of the section's key=value lines, in order.
  void ReadSection(const std::string& section, std::vector<std::string>& strings) const;
  // The section names in file order (a repeated name appears each time).
  void ReadSections(std::vector<std::string>& strings) const;
  // All lines of the section, in order.
  void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const;
  void DeleteKey(const std::string& section, const std::string& ident);
  // Removes the first section of that name.
  void EraseSection(const std::string& section);
  void Clear() { fSections.clear(); }

  // Writes the whole content to FileName through a temporary file that then
  // replaces the old one. Raises EIniFileError on any failure; the old file
  // is then untouched.
  void UpdateFile();
  // As UpdateFile, answering false instead of raising.
  bool TryUpdateFile() noexcept;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::string> Lines;
  };

  const TSection* FindSection(const std::string& name) const;
  TSection* FindSection(const std::string& name);
  static int FindKey(const TSection& section, const std::string& ident);

  std::string fFileName;
  std::vector<TSection> fSections;
};

// Number texts in the file format, independent of the locale.
//   FloatToIniStr: up to 15 significant digits, no trailing zeros, fixed
//   notation for sizes from 0.00001 with at most 15 integer digits, otherwise
//   "1E-6" / "1.5E20" form. Non-finite values give "NAN", "INF", "-INF".
std::string FloatToIniStr(double value);
// Optional blanks, sign, digits with an optional ".", optional exponent,
// optional blanks. False for anything else and for values out of range.
bool TryIniStrToFloat(const std::string& text, double& value);
// Optional leading blanks, sign, decimal digits or "$"/"0x" hexadecimal; must
// fit 32 bits signed.
bool TryIniStrToInt(const std::string& text, int32_t& value);

// Decodes file bytes to UTF-8 text by their byte-order mark (see above).
std::string DecodeTextBytes(const std::string& bytes);

}  // namespace kelvane
