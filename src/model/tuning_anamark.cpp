// The AnaMark tuning file (".tun") reader.
//
// Only the sections [Tuning] (whole cents per note) and [Exact Tuning]
// (fractional cents per note and the base frequency) are read; all other
// sections are skipped. When an exact section is present the integer section
// is not used. An exact section that names notes 0..m only is continued
// upward with the pitch of note m as the period.

#include <algorithm>

#include "model/tuning_map.h"

namespace kelvane {
namespace {

constexpr size_t kMaxLine = 510;

// The file's bytes are single characters (0..255); messages are UTF-8.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string TrimSpaceTab(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && (s[first] == ' ' || s[first] == '\t')) ++first;
  while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t')) --last;
  return s.substr(first, last - first);
}

[[noreturn]] void Fail(const std::string& what, int line) {
  throw ETuningError(what + std::to_string(line) + "!");
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void TTuningMap::LoadAnaMark(const std::string& bytes) {
  enum class TSection { tsNone, tsOther, tsInteger, tsExact };
  TSection section = TSection::tsNone;
  bool sawInteger = false, sawExact = false;
  int32_t highestExact = -1;
  int32_t integerTunes[128];
  for (int i = 0; i < 128; ++i) integerTunes[i] = i * 100;
  TTuneTable tunes;
  for (size_t i = 0; i < tunes.size(); ++i) tunes[i] = static_cast<double>(i) * 100.0;
  double baseFreq = kDefaultBaseFreq;

  auto isLineEnd = [](char c) { return c == '\0' || c == '\n' || c == '\r'; };
  int lineNo = 0;
  // A UTF-8 byte-order mark (editors add one) is not part of the first line.
  size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const size_t n = bytes.size();
  while (pos < n) {
    if (isLineEnd(bytes[pos])) {
      ++pos;
      continue;
    }
    ++lineNo;
    const size_t start = pos;
    while (pos < n && !isLineEnd(bytes[pos])) ++pos;
    if (pos - start >= kMaxLine) throw ETuningError("Line too long (line " + std::to_string(lineNo) + ")");

    std::string line = bytes.substr(start, pos - start);
    for (char& c : line)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    line = TrimSpaceTab(line);
    if (line.empty() || line[0] == ';') continue;

    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 2)
        Fail("Syntax error: Section-tag must be the only string in the line ", lineNo);
      if (line == "[tuning]") {
        section = TSection::tsInteger;
        sawInteger = true;
      } else if (line == "[exact tuning]") {
        section = TSection::tsExact;
        sawExact = true;
      } else {
        section = TSection::tsOther;
      }
      continue;
    }
    if (section != TSection::tsInteger && section != TSection::tsExact) continue;

    const size_t eq = line.find('=');
    if (eq == std::string::npos) Fail("Syntax error: \"=\" missing in line ", lineNo);
    const std::string key = TrimSpaceTab(line.substr(0, eq));
    const std::string value = TrimSpaceTab(line.substr(eq + 1));

    if (StartsWith(key, "note")) {
      const std::string rest = key.substr(4);
      int32_t note = 0;
      if (!TryIniStrToInt(rest, note))
        Fail("Syntax error: Param \"" + Latin1ToUtf8(rest) + "\" is not valid integer value in line ", lineNo);
      if (section == TSection::tsInteger) {
        if (note >= 0 && note <= 127) {
          int32_t cents = 0;
          if (!TryIniStrToInt(value, cents))
            Fail("Syntax error: Value \"" + Latin1ToUtf8(value) + "\" is not valid integer value in line ", lineNo);
          integerTunes[note] = cents;
        }
      } else {
        highestExact = std::max(highestExact, note);
        if (note >= 0 && note <= 127) {
          double cents = 0;
          if (!TryIniStrToFloat(value, cents))
            Fail("Syntax error: Value \"" + Latin1ToUtf8(value) + "\" is not valid float value in line ", lineNo);
          tunes[static_cast<size_t>(note)] = cents;
        }
      }
    } else if (section == TSection::tsExact && StartsWith(key, "basefreq")) {
      if (!TryIniStrToFloat(value, baseFreq))
        Fail("Syntax error: Value \"" + Latin1ToUtf8(value) + "\" is not valid float value in line ", lineNo);
    }
  }

  if (!sawInteger && !sawExact) throw ETuningError("No tuning data found!");
  if (!sawExact) {
    for (size_t i = 0; i < tunes.size(); ++i) tunes[i] = integerTunes[i];
  } else if (highestExact >= 0 && highestExact <= 126) {
    // Repeat notes 0..m upward, the pitch of note m being the period.
    const auto m = static_cast<size_t>(highestExact);
    const double period = tunes[m];
    for (size_t i = m; i < tunes.size(); ++i) tunes[i] = tunes[i - m] + period;
  }
  fBaseFreq = baseFreq;
  fTunes = tunes;
}

}  // namespace kelvane
