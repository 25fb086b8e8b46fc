/*
 * Resolves "Name=Value" overrides against a plug-in's parameters: the name is matched
 * case-insensitively, and the value is either a normalised "@x" set directly or a display value
 * found by driving the parameter and reading back what the plug-in shows. The search sets the
 * parameter at 201 evenly spaced points and stops at the first exact text match. Otherwise it
 * keeps the step whose leading number lies nearest the asked number and refines it in narrowing
 * windows. The parameter is left at the value found; it goes back to its earlier value only when
 * nothing matches.
 */
#include "param_search.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace kelvane::render {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The size test comes first, so strcasecmp only decides between strings of equal length, ignoring
// case.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Display text followed by the unit label when there is one: "800" and "Hz" give "800 Hz".
std::string Shown(TVstHost& host, int index) {
  std::string label = Trim(host.ParamLabel(index));
  std::string display = Trim(host.ParamDisplay(index));
  return label.empty() ? display : display + " " + label;
}

// The display at a normalised value.
std::string DisplayAt(TVstHost& host, int index, float v) {
  // Changes the parameter as a side effect; each reading in the search belongs to the set just
  // before it.
  host.SetParameter(index, v);
  return Trim(host.ParamDisplay(index));
}

}  // namespace

// strtod must consume at least one character, and any later digit rejects the text, so "1/4" is
// not a number while "-6.0dB" gives -6.
bool DisplayNumber(const std::string& text, double& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || errno == ERANGE || !std::isfinite(v)) return false;
  // Only a unit may follow the number ("800 Hz", "-6.0dB", "50%").
  for (const char* p = end; *p; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = v;
  return true;
}

TParamSetting ParseParamSetting(const std::string& text) {
  // The split is at the last '=', so the name may contain '=' but the value cannot: "A=B=3" gives
  // name "A=B" and value "3".
  size_t eq = text.find_last_of('=');
  if (eq == std::string::npos || Trim(text.substr(0, eq)).empty() || Trim(text.substr(eq + 1)).empty())
    throw EHostError("parameter setting \"" + text + "\" is not of the form Name=Value");
  return {Trim(text.substr(0, eq)), Trim(text.substr(eq + 1))};
}

int FindParameter(TVstHost& host, const std::string& name) {
  for (int i = 0; i < host.NumParams(); ++i)
    if (SameText(Trim(host.ParamName(i)), Trim(name))) return i;
  return -1;
}

std::string ApplyParamSetting(TVstHost& host, const TParamSetting& setting) {
  int index = FindParameter(host, setting.Name);
  if (index < 0) throw EHostError("the plug-in has no parameter named \"" + setting.Name + "\" (see --list)");
  const float before = host.GetParameter(index);

  // The text after '@' must be a number from 0 to 1 with nothing after it; "@0.25" sets 0.25 with
  // no search.
  if (setting.Value[0] == '@') {
    double v = 0;
    std::string num = setting.Value.substr(1);
    char* end = nullptr;
    v = std::strtod(num.c_str(), &end);
    if (num.empty() || *end != '\0' || !(v >= 0 && v <= 1))
      throw EHostError("normalised value \"" + setting.Value + "\" must lie between @0 and @1");
    host.SetParameter(index, static_cast<float>(v));
    return Shown(host, index);
  }

  double target = 0;
  bool numeric = DisplayNumber(setting.Value, target);

  // Coarse scan of the whole range.
  constexpr int kSteps = 200;
  // A value given with the parameter's unit label, "800 Hz", compares as its number.
  int best = -1;
  double bestError = INFINITY;
  // Step i sets i/200, so steps are 0.005 apart. An exact text match, with or without the label,
  // ends the scan at once with error 0. Otherwise only a strictly smaller numeric error replaces
  // the best, so on ties the lowest step wins.
  for (int i = 0; i <= kSteps; ++i) {
    float v = static_cast<float>(i) / kSteps;
    std::string shown = DisplayAt(host, index, v);
    std::string withLabel = shown + " " + Trim(host.ParamLabel(index));
    if (SameText(shown, setting.Value) || SameText(Trim(withLabel), setting.Value)) {
      best = i;
      bestError = 0;
      break;
    }
    double number = 0;
    if (numeric && DisplayNumber(shown, number) && std::fabs(number - target) < bestError) {
      bestError = std::fabs(number - target);
      best = i;
    }
  }
  // best stays -1 only when no display matched as text and none gave a usable number, which is
  // always the case for a non-numeric value without a text match. The parameter is restored both
  // before and after sampling the three example displays.
  if (best < 0) {
    host.SetParameter(index, before);
    std::string examples = DisplayAt(host, index, 0) + ", " + DisplayAt(host, index, 0.5f) + ", " +
                           DisplayAt(host, index, 1);
    host.SetParameter(index, before);
    throw EHostError("parameter \"" + setting.Name + "\" never shows \"" + setting.Value + "\" (it shows values such as " +
                     examples + ")");
  }
  float bestValue = static_cast<float>(best) / kSteps;
  if (bestError > 0) {
    // Refine around the best step: the display is assumed monotonic nearby.
    double lo = std::max(0.0, (best - 1.0) / kSteps), hi = std::min(1.0, (best + 1.0) / kSteps);
    for (int round = 0; round < 4 && bestError > 0; ++round) {
      constexpr int kFine = 20;
      for (int i = 0; i <= kFine; ++i) {
        float v = static_cast<float>(lo + (hi - lo) * i / kFine);
        double number = 0;
        if (DisplayNumber(DisplayAt(host, index, v), number) && std::fabs(number - target) < bestError) {
          bestError = std::fabs(number - target);
          bestValue = v;
        }
      }
      double span = (hi - lo) / kFine;
      lo = std::max(0.0, bestValue - span);
      hi = std::min(1.0, bestValue + span);
    }
  }
  // This final set is needed because the search leaves the parameter at the last point it sampled.
  host.SetParameter(index, bestValue);
  return Shown(host, index);
}

}  // namespace kelvane::render
