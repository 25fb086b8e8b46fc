#pragma once
// Parameter overrides by name, in the parameter's own units:
// "Filter Cutoff=800" finds the parameter whose effGetParamName matches
// (case and surrounding blanks ignored) and searches the normalised value
// whose effGetParamDisplay shows 800 (or the nearest number; a unit label
// after the number is allowed); a text value ("Sine", "On") must match a
// display text. "Name=@0.25" sets the normalised value directly.

#include <string>

#include "vst_host.h"

namespace kelvane::render {

struct TParamSetting {
  std::string Name;
  std::string Value;
};

// Splits "Name=Value" at the last "="; raises EHostError when there is none.
TParamSetting ParseParamSetting(const std::string& text);
// Index of the parameter with that name, or -1.
int FindParameter(TVstHost& host, const std::string& name);
// Sets the parameter and answers the display text it now shows. Raises
// EHostError when no value of the parameter shows the asked value.
std::string ApplyParamSetting(TVstHost& host, const TParamSetting& setting);

// Number at the start of a display text ("800.5 Hz" -> 800.5); false when none.
bool DisplayNumber(const std::string& text, double& value);

}  // namespace kelvane::render
