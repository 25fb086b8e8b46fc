#pragma once
// The eleven characters of the grain filter.

#include <cstdint>

namespace kelvane {

enum class TFilterType : uint8_t {
  ftLowPass12,
  ftLowPass24,
  ftHighPass12,
  ftHighPass24,
  ftBandPass12,
  ftBandPass24,
  ftCombPlus,
  ftCombMinus,
  ftAllPass2,
  ftAllPass4,
  ftAllPass8,
};

constexpr int32_t kFilterTypeCount = 11;

// Display names, as the editor and the parameter texts show them.
constexpr const char* kFilterTypeNames[kFilterTypeCount] = {
    "LP 12 dB/Oct", "LP 24 dB/Oct", "HP 12 dB/Oct", "HP 24 dB/Oct", "BP 12 dB/Oct", "BP 24 dB/Oct",
    "Comb +",       "Comb -",       "Allpass 2",    "Allpass 4",    "Allpass 8"};

// The type of a whole-number parameter value; out-of-range values are clamped.
constexpr TFilterType FilterTypeFromInt(int32_t value) {
  return static_cast<TFilterType>(value < 0 ? 0 : value >= kFilterTypeCount ? kFilterTypeCount - 1 : value);
}

constexpr const char* FilterTypeName(TFilterType t) {
  return kFilterTypeNames[static_cast<int32_t>(t) < kFilterTypeCount ? static_cast<int32_t>(t) : 0];
}

}  // namespace kelvane
