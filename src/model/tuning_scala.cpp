// The Scala scale file (".scl") reader.
//
// Comment lines start with "!" or ";". The first other line is the
// description, which may be empty; after it empty lines are comments too. Then
// come the note count N and the pitches of scale degrees 1, 2, ... as cents
// (a value with a point, "701.955") or ratios ("3/2", and a plain integer such
// as "2" is 2/1); text after the value is a comment. Note 1 plays degree 1 and
// the scale repeats every N notes with a period of 1200 cents, so note 0 is
// the last degree an octave down.

#include <cmath>

#include "core/ini_file.h"
#include "model/tuning_map.h"

namespace kelvane {
namespace {

constexpr size_t kMaxDegrees = 128;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBlanks(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

std::string TrimSpaceTab(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && (s[first] == ' ' || s[first] == '\t')) ++first;
  while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t')) --last;
  return s.substr(first, last - first);
}

// The text up to its first space or tab (what follows is a comment).
std::string FirstWord(const std::string& s) { return s.substr(0, s.find_first_of(" \t")); }

[[noreturn]] void BadValue(const std::string& text, int line) {
  throw ETuningError("Syntax error: Value \"" + text + "\" is not valid float value in line " + std::to_string(line) +
                     "!");
}

// The ratio num/den in cents. Only a positive ratio is a pitch; a zero
// denominator counts as 1.
double RatioCents(double num, const std::string& numText, double den, const std::string& denText, int lineNo) {
  if (den == 0) den = 1;
  if (den < 0) BadValue(denText, lineNo);
  if (num <= 0) BadValue(numText, lineNo);
  const double cents = 1200.0 * std::log2(num / den);
  if (!std::isfinite(cents)) BadValue(numText, lineNo);
  return cents;
}

double ParsePitch(const std::string& line, int lineNo) {
  const size_t slash = line.find('/');
  const size_t dot = line.find('.');
  if (slash != std::string::npos && (dot == std::string::npos || dot > slash)) {
    const std::string numText = TrimSpaceTab(line.substr(0, slash));
    const std::string denText = FirstWord(TrimSpaceTab(line.substr(slash + 1)));
    double num = 0, den = 0;
    if (!TryIniStrToFloat(denText, den)) BadValue(denText, lineNo);
    if (!TryIniStrToFloat(numText, num)) BadValue(numText, lineNo);
    return RatioCents(num, numText, den, denText, lineNo);
  }
  const std::string text = FirstWord(line);
  double value = 0;
  if (!TryIniStrToFloat(text, value)) BadValue(text, lineNo);
  if (text.find('.') != std::string::npos) return value;  // cents
  return RatioCents(value, text, 1, "1", lineNo);        // a whole number n is the ratio n/1
}

}  // namespace

void TTuningMap::LoadScala(const std::string& bytes) {
  const std::string text = DecodeTextBytes(bytes);
  double degrees[kMaxDegrees] = {};  // degree k + 1 at index k
  int32_t noteCount = 0;
  int counted = 0;
  int lineNo = 0;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t eol = pos;
    while (eol < n && text[eol] != '\r' && text[eol] != '\n') ++eol;
    const std::string line = TrimBlanks(text.substr(pos, eol - pos));
    ++lineNo;
    pos = eol;
    if (pos < n && text[pos] == '\r') ++pos;
    if (pos < n && text[pos] == '\n' && (pos == eol || text[eol] == '\r')) ++pos;

    if (!line.empty() && (line[0] == '!' || line[0] == ';')) continue;
    // An empty line is the (empty) description when that has not been read
    // yet, and a comment everywhere else.
    if (line.empty() && counted > 0) continue;
    ++counted;
    if (counted == 1) continue;  // the description
    if (counted == 2) {
      if (!TryIniStrToInt(line, noteCount))
        throw ETuningError("Syntax error: Param \"" + line + "\" is not valid integer value in line " +
                           std::to_string(lineNo) + "!");
      if (noteCount <= 0)
        throw ETuningError("Syntax error: Note count \"" + line + "\" must be greater than 0 in line " +
                           std::to_string(lineNo) + "!");
      continue;
    }
    const size_t k = static_cast<size_t>(counted - 3);
    if (k >= kMaxDegrees) continue;  // beyond the table: ignored
    degrees[k] = ParsePitch(line, lineNo);
  }
  if (counted < 2) throw ETuningError("No tuning data found!");

  TTuneTable tunes;
  const int64_t count = noteCount;
  for (int64_t i = 0; i < static_cast<int64_t>(tunes.size()); ++i) {
    const int64_t d = i - 1;
    const int64_t q = d >= 0 ? d / count : -((-d + count - 1) / count);
    const int64_t degree = d - q * count + 1;  // 1..N
    const double pitch = degree <= static_cast<int64_t>(kMaxDegrees) ? degrees[degree - 1] : 0.0;
    tunes[static_cast<size_t>(i)] = static_cast<double>(q) * 1200.0 + pitch;
  }
  fBaseFreq = kDefaultBaseFreq;
  fTunes = tunes;
}

}  // namespace kelvane
