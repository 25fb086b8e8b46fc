#pragma once
// The eleven distortion curves a grain may pass through.

#include <cstdint>

namespace kelvane {

enum class TDistortType : uint8_t {
  dtHard,
  dtClip,
  dtCrasher,
  dtQuantisize,
  dtSigmoid,
  dtTube,
  dtHump,
  dtAsymmetric,
  dtPower,
  dtZigzag,
  dtSine,
};

constexpr int32_t kDistortTypeCount = 11;

// Display names, as the editor and the parameter texts show them.
constexpr const char* kDistortTypeNames[kDistortTypeCount] = {
    "Hard", "Clip", "Crusher", "Quant", "Sigmoid", "Tube", "Hump", "Asymm", "Power", "Zigzag", "Sine"};

// The type of a whole-number parameter value; out-of-range values are clamped.
constexpr TDistortType DistortTypeFromInt(int32_t value) {
  return static_cast<TDistortType>(value < 0 ? 0 : value >= kDistortTypeCount ? kDistortTypeCount - 1 : value);
}

constexpr const char* DistortTypeName(TDistortType t) {
  return kDistortTypeNames[static_cast<int32_t>(t) < kDistortTypeCount ? static_cast<int32_t>(t) : 0];
}

}  // namespace kelvane
