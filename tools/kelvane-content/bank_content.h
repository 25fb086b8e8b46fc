#pragma once
// The presets of the default bank.

#include <string>

namespace kelvane {
class TPresetList;
}

namespace kelvane::content {

// Replaces the bank's presets by the default set. Every preset plays
// storedSample (the bank's name of the default sample); scratchDir receives
// the tuning file the microtuned preset reads.
void FillDefaultBank(TPresetList& bank, const std::string& storedSample, const std::string& scratchDir);

}  // namespace kelvane::content
