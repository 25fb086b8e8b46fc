/*
 * Parses INI text into ordered sections of stored lines, serves typed reads and writes on those
 * lines, and writes the whole content back through an atomic file writer. Reload reads the file's
 * bytes, DecodeTextBytes turns them into UTF-8, and SetText splits that text into fSections,
 * trimming each key=value line around its first '='. Every read and write finds a section with
 * FindSection and a key with FindKey. Both searches ignore the case of ASCII letters, and the
 * first match wins. Numbers pass through the locale-independent converters, and GetText produces
 * exactly the text that UpdateFile stores.
 */
#include "core/ini_file.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/atomic_file.h"
#include "core/paths.h"

namespace kelvane {
namespace {

// The cast to unsigned char keeps UTF-8 bytes from 0x80 upward from counting as blanks; every byte
// up to the space character counts as one.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Trims spaces and control characters at both ends.
std::string TrimBlanks(const std::string& s, size_t first = 0, size_t last = std::string::npos) {
  // last may be npos (the default) or beyond the text, so it is clipped to the size; first >= last
  // gives an empty result.
  if (last > s.size()) last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// a[0, aLen) equals b without regard to ASCII letter case.
bool SameTextN(const char* a, size_t aLen, const std::string& b) {
  // Different lengths never match; only A to Z fold, so non-ASCII bytes must be equal exactly.
  if (aLen != b.size()) return false;
  for (size_t i = 0; i < aLen; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Each CR or LF becomes one space, so a written key or value cannot start a new line in the file.
std::string OneLine(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  return r;
}

// Encodes one code point as one to four bytes; the largest value Utf16ToUtf8 passes is 0x10FFFF,
// which fits the four-byte form.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A trailing odd byte is dropped, since count rounds down.
std::string Utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() - start);
  const size_t count = (bytes.size() - start) / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const auto b0 = static_cast<unsigned char>(bytes[start + 2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[start + 2 * i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = unit(i);
    // A high surrogate followed by a low one forms one code point and consumes two units; e.g.
    // D800 DC00 gives 0x10000.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired surrogate becomes U+FFFD, the replacement character.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

// ---- number texts ----

std::string FloatToIniStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buf[64];
  // d.dddddddddddddde+XX: 15 significant digits, rounded.
  std::snprintf(buf, sizeof(buf), "%.14e", std::fabs(value));
  // Collects the 15 mantissa digits without the point and reads the exponent after 'e'; trailing
  // zeros are then dropped, keeping at least one digit.
  std::string digits;
  const char* p = buf;
  for (; *p != 'e' && *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  // Fixed notation covers exponents -5 to 14. E.g. 1234.5 gives digits 12345 and exponent 3, so
  // four integer digits and "1234.5"; 0.00015 gives digits 15 and exponent -4, so "0.", three
  // zeros, then "15".
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      const size_t intDigits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        // All digits fall before the point, so zeros pad the rest; e.g. 1.2e5 gives digits 12 and
        // writes "120000".
        out.append(digits).append(intDigits - digits.size(), '0');
      } else {
        out.append(digits, 0, intDigits).append(1, '.').append(digits, intDigits, std::string::npos);
      }
    } else {
      out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    }
  } else {
    // Scientific form, e.g. 1.5e20 gives "1.5E20" and 1e-6 gives "1E-6".
    out.append(digits, 0, 1);
    if (digits.size() > 1) out.append(1, '.').append(digits, 1, std::string::npos);
    out.append(1, 'E').append(std::to_string(exponent));
  }
  return out;
}

// The whole text is checked against the accepted shape by hand first, so strtod_l never gets forms
// it would take but this format rejects, such as "inf", "nan" or hexadecimal.
bool TryIniStrToFloat(const std::string& text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t end = n;
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (i == end) return false;
  // The sign is removed here and applied to the result, so "-0" yields a negative zero.
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  const size_t numberStart = i;
  size_t mantissaDigits = 0;
  while (i < end && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
  if (i < end && text[i] == '.') {
    ++i;
    while (i < end && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
  }
  // At least one digit is needed before or after the point: ".5" and "5." pass, "." fails.
  if (mantissaDigits == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != end) return false;
  // The number itself is converted in the "C" locale, whatever the host set.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  const std::string number = text.substr(numberStart, end - numberStart);
  errno = 0;
  char* stop = nullptr;
  double v = strtod_l(number.c_str(), &stop, cLocale);
  if (stop != number.c_str() + number.size()) return false;
  if (!std::isfinite(v)) return false;  // too large
  // Too small to represent gives 0 or a subnormal number, which we keep.
  value = negative ? -v : v;
  return true;
}

// Unlike the float parser, only leading spaces and tabs are skipped; a trailing blank makes the
// text invalid. E.g. "$7F" gives 127.
bool TryIniStrToInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    // Stopping above 2^31 keeps v small in 64 bits and still lets "-2147483648" through; the range
    // check below rejects +2147483648.
    if (v > int64_t{1} << 31) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

std::string DecodeTextBytes(const std::string& bytes) {
  auto starts = [&](const char* bom, size_t len) { return bytes.size() >= len && bytes.compare(0, len, bom, len) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return bytes.substr(3);
  if (starts("\xFF\xFE", 2)) return Utf16ToUtf8(bytes, 2, false);
  if (starts("\xFE\xFF", 2)) return Utf16ToUtf8(bytes, 2, true);
  return bytes;
}

// ---- TNtIniFile ----

TNtIniFile::TNtIniFile(const std::string& fileName) : fFileName(fileName) { Reload(); }

bool TNtIniFile::IniExists() const { return !fFileName.empty() && FileExists(fFileName); }

void TNtIniFile::Reload() {
  if (!IniExists()) {
    fSections.clear();
    return;
  }
  TFileStream file(fFileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyNone);
  std::string bytes;
  // Reads 64 KiB at a time until a read returns no bytes, so the whole file is collected before
  // parsing.
  char chunk[65536];
  for (;;) {
    const int64_t n = file.Read(chunk, sizeof(chunk));
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  SetText(bytes);
}

void TNtIniFile::SetText(const std::string& rawText) {
  const std::string text = DecodeTextBytes(rawText);
  fSections.clear();
  // current always points at the last section and is taken again after each push_back, because
  // growing fSections may move the earlier sections.
  TSection* current = nullptr;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t eol = pos;
    while (eol < n && text[eol] != '\r' && text[eol] != '\n') ++eol;
    size_t first = pos, last = eol;
    pos = eol;
    if (pos < n && text[pos] == '\r') ++pos;
    // An LF is consumed only right at the line end or just after a skipped CR, so CR LF is one
    // break and LF CR is two.
    if (pos < n && text[pos] == '\n' && (pos == eol || text[pos - 1] == '\r')) ++pos;

    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    // Blank lines and lines starting with ';' are dropped, so comments do not survive a load
    // followed by GetText.
    if (first == last || text[first] == ';') continue;
    // A trimmed line running from '[' to ']' opens a section whose name is trimmed again, so "[
    // Main ]" is named "Main".
    if (text[first] == '[' && text[last - 1] == ']' && last - first >= 2) {
      fSections.push_back({TrimBlanks(text, first + 1, last - 1), {}});
      current = &fSections.back();
      continue;
    }
    // Lines before the first section are dropped.
    if (current == nullptr) continue;
    const size_t eq = text.find('=', first);
    // The '=' found may lie in a later line, so only one before last makes this a key line; any
    // other line is kept trimmed as it is.
    if (eq == std::string::npos || eq >= last) {
      current->Lines.push_back(text.substr(first, last - first));
    } else {
      // Blanks around the key and the value are removed, so " a = b " is stored as "a=b".
      current->Lines.push_back(TrimBlanks(text, first, eq) + "=" + TrimBlanks(text, eq + 1, last));
    }
  }
}

// Each section writes its header, its lines and an empty line, all ending in CR LF; no sections
// give an empty text.
std::string TNtIniFile::GetText() const {
  std::string out;
  for (const TSection& s : fSections) {
    out += "[" + s.Name + "]\r\n";
    for (const std::string& line : s.Lines) out += line + "\r\n";
    out += "\r\n";
  }
  return out;
}

const TNtIniFile::TSection* TNtIniFile::FindSection(const std::string& name) const {
  for (const TSection& s : fSections)
    if (SameTextN(s.Name.data(), s.Name.size(), name)) return &s;
  return nullptr;
}

// Reuses the const search; this object is not const here, so returning a changeable section is
// permitted.
TNtIniFile::TSection* TNtIniFile::FindSection(const std::string& name) {
  return const_cast<TSection*>(static_cast<const TNtIniFile*>(this)->FindSection(name));
}

// The key is the text before a line's first '=', compared as stored; lines without '=' never
// match.
int TNtIniFile::FindKey(const TSection& section, const std::string& ident) {
  for (size_t i = 0; i < section.Lines.size(); ++i) {
    const std::string& line = section.Lines[i];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameTextN(line.data(), eq, ident)) return static_cast<int>(i);
  }
  return -1;
}

bool TNtIniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

bool TNtIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  const TSection* s = FindSection(section);
  return s != nullptr && FindKey(*s, ident) >= 0;
}

std::string TNtIniFile::ReadString(const std::string& section, const std::string& ident,
                                   const std::string& def) const {
  const TSection* s = FindSection(section);
  if (s == nullptr) return def;
  const int i = FindKey(*s, ident);
  if (i < 0) return def;
  const std::string& line = s->Lines[static_cast<size_t>(i)];
  // Everything after the first '=' is the value, so a value may itself contain '='.
  return line.substr(line.find('=') + 1);
}

void TNtIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // Section and key pass through OneLine before lookup, so the search uses exactly the text that
  // gets stored.
  const std::string name = OneLine(section);
  TSection* s = FindSection(name);
  if (s == nullptr) {
    fSections.push_back({name, {}});
    s = &fSections.back();
  }
  const std::string key = OneLine(ident);
  // The value is not trimmed here, unlike values loaded by SetText.
  const std::string line = key + "=" + OneLine(value);
  const int i = FindKey(*s, key);
  if (i >= 0) {
    s->Lines[static_cast<size_t>(i)] = line;
  } else {
    s->Lines.push_back(line);
  }
}

int32_t TNtIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const {
  int32_t v;
  // A missing key yields "", which fails TryIniStrToInt, so absent and malformed values both give
  // def.
  return TryIniStrToInt(ReadString(section, ident, ""), v) ? v : def;
}

void TNtIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

bool TNtIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  const std::string text = ReadString(section, ident, "");
  int32_t v;
  // Integers are tried first, so "0", "1" and "$10" work; then the words true and false in any
  // case.
  if (TryIniStrToInt(text, v)) return v != 0;
  if (SameTextN(text.data(), text.size(), "true")) return true;
  if (SameTextN(text.data(), text.size(), "false")) return false;
  return def;
}

void TNtIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "True" : "False");
}

double TNtIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
  double v;
  return TryIniStrToFloat(ReadString(section, ident, ""), v) ? v : def;
}

void TNtIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  WriteString(section, ident, FloatToIniStr(value));
}

void TNtIniFile::ReadSection(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  const TSection* s = FindSection(section);
  if (s == nullptr) return;
  for (const std::string& line : s->Lines) {
    const size_t eq = line.find('=');
    // Lines without '=' are left out.
    if (eq != std::string::npos) strings.push_back(line.substr(0, eq));
  }
}

void TNtIniFile::ReadSections(std::vector<std::string>& strings) const {
  strings.clear();
  for (const TSection& s : fSections) strings.push_back(s.Name);
}

void TNtIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  const TSection* s = FindSection(section);
  // Copies every line, including those without '='.
  if (s != nullptr) strings = s->Lines;
}

void TNtIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  TSection* s = FindSection(section);
  if (s == nullptr) return;
  const int i = FindKey(*s, ident);
  // Only the first line with that key is removed.
  if (i >= 0) s->Lines.erase(s->Lines.begin() + i);
}

void TNtIniFile::EraseSection(const std::string& section) {
  for (auto it = fSections.begin(); it != fSections.end(); ++it) {
    if (SameTextN(it->Name.data(), it->Name.size(), section)) {
      fSections.erase(it);
      // Returns right after the erase, so later sections with the same name stay.
      return;
    }
  }
}

void TNtIniFile::UpdateFile() {
  if (fFileName.empty()) throw EIniFileError("Cannot write the INI file: no file name.");
  try {
    // Commit is reached only after the whole text has been written to the writer's stream.
    TAtomicFileWriter writer(fFileName);
    writer.Stream().WriteString(GetText());
    writer.Commit();
  } catch (const EIniFileError&) {
    // An EIniFileError passes through unchanged; other standard exceptions are rewrapped with
    // their message, so callers see one error type.
    throw;
  } catch (const std::exception& e) {
    throw EIniFileError(e.what());
  }
}

bool TNtIniFile::TryUpdateFile() noexcept {
  try {
    UpdateFile();
    return true;
  } catch (...) {
    // catch (...) also covers exceptions that are not std::exception, which UpdateFile lets
    // through unwrapped.
    return false;
  }
}

}  // namespace kelvane
