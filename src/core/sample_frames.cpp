#include "core/sample_frames.h"

#include <bit>
#include <cstring>

namespace kelvane {

namespace {

// The highest and lowest set bit of a Single's value as powers of two, or
// false when the value is infinite, not a number or a negative zero. Positive
// zero sets nothing (it is a multiple of every power of two).
bool BitRange(float x, int& high, int& low, bool& any) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent == 0xFF) return false;
  if (exponent == 0 && mantissa == 0) return (bits >> 31) == 0;
  int h, l;
  if (exponent == 0) {  // subnormal: mantissa x 2^-149
    h = -149 + (31 - std::countl_zero(mantissa));
    l = -149 + std::countr_zero(mantissa);
  } else {
    h = static_cast<int>(exponent) - 127;
    l = mantissa == 0 ? h : h - 23 + std::countr_zero(mantissa);
  }
  if (!any || h > high) high = h;
  if (!any || l < low) low = l;
  any = true;
  return true;
}

bool NarrowChannel(float a, float b, float c, float d) {
  int high = 0, low = 0;
  bool any = false;
  if (!BitRange(a, high, low, any) || !BitRange(b, high, low, any) || !BitRange(c, high, low, any) ||
      !BitRange(d, high, low, any))
    return false;
  return !any || high - low <= TSampleFrames::kNarrowSpanBits;
}

}  // namespace

bool TSampleFrames::IsNarrowWindow(const TStereo* f) {
  return NarrowChannel(f[0].Left, f[1].Left, f[2].Left, f[3].Left) &&
         NarrowChannel(f[0].Right, f[1].Right, f[2].Right, f[3].Right);
}

TSampleFrames::TSampleFrames(const TStereo* frames, int32_t count)
    : fLength(count > 0 ? count : 0), fData(static_cast<size_t>(fLength) + kGuardFrames) {
  for (int32_t i = 0; i < fLength; ++i) fData[i] = frames[i];
  const TStereo guard = fLength > 0 ? frames[fLength - 1] : TStereo{};
  for (int32_t i = 0; i < kGuardFrames; ++i) fData[fLength + i] = guard;
  IndexWindows();
}

TSampleFrames::TSampleFrames(const std::vector<TStereo>& frames)
    : TSampleFrames(frames.data(), static_cast<int32_t>(frames.size())) {}

TSampleFramesPtr TSampleFrames::Make(const std::vector<TStereo>& frames) {
  return std::make_shared<const TSampleFrames>(frames);
}

void TSampleFrames::IndexWindows() {
  // Window starts 0 ... fLength - 1: the last one reads the guard frames.
  const int32_t blocks = (fLength + kWindowBlock - 1) / kWindowBlock;
  fWideBefore.assign(static_cast<size_t>(blocks) + 1, 0);
  for (int32_t b = 0; b < blocks; ++b) {
    bool wide = false;
    const int32_t end = (b + 1) * kWindowBlock < fLength ? (b + 1) * kWindowBlock : fLength;
    for (int32_t i = b * kWindowBlock; i < end && !wide; ++i) wide = !IsNarrowWindow(&fData[i]);
    fWideBefore[b + 1] = fWideBefore[b] + (wide ? 1 : 0);
  }
}

bool TSampleFrames::NarrowWindows(int64_t first, int64_t last) const {
  if (first < 0 || last < first || last >= fLength) return false;
  const int64_t b0 = first / kWindowBlock, b1 = last / kWindowBlock;
  return fWideBefore[b1 + 1] == fWideBefore[b0];
}

}  // namespace kelvane
