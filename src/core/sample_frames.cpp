/*
 * Copies stereo frames, adds guard frames, and records per block of 256 window starts whether any
 * four-frame window is wide. BitRange gives a sample's highest and lowest set bit, and Narrow
 * joins four of them per channel. IndexWindows keeps a running count of wide blocks, so
 * NarrowWindows answers a range with one comparison.
 */
#include "core/sample_frames.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvane {

namespace {

// The highest and lowest set bit of a Single's value, as powers of two. A
// positive zero sets none (it is a multiple of every power of two); an
// infinite value, a not-a-number or a negative zero gets a range that no
// window can hold.
struct TBitRange {
  int16_t High, Low;
};

// Neutral for max and min, so a positive zero never widens a window; four of them give a negative
// span, which counts as narrow.
constexpr TBitRange kNoBits{INT16_MIN, INT16_MAX};
// Forces high - low to 65535, beyond any span limit.
constexpr TBitRange kNeverNarrow{INT16_MAX, INT16_MIN};

TBitRange BitRange(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent == 0xFF) return kNeverNarrow;
  if (exponent == 0 && mantissa == 0) return (bits >> 31) == 0 ? kNoBits : kNeverNarrow;
  if (exponent == 0)  // subnormal: mantissa x 2^-149
    return {static_cast<int16_t>(-149 + (31 - std::countl_zero(mantissa))),
            static_cast<int16_t>(-149 + std::countr_zero(mantissa))};
  const int high = static_cast<int>(exponent) - 127;
  // E.g. 1.5f has exponent 127 and mantissa 0x400000: High 0, Low 0 - 23 + 22 = -1, a span of one
  // bit.
  return {static_cast<int16_t>(high),
          static_cast<int16_t>(mantissa == 0 ? high : high - 23 + std::countr_zero(mantissa))};
}

// Reads four consecutive ranges; int arithmetic keeps the sentinel differences from overflowing
// int16.
bool Narrow(const TBitRange* r) {
  int high = r[0].High, low = r[0].Low;
  for (int k = 1; k < 4; ++k) {
    high = std::max<int>(high, r[k].High);
    low = std::min<int>(low, r[k].Low);
  }
  return high - low <= TSampleFrames::kNarrowSpanBits;
}

}  // namespace

bool TSampleFrames::IsNarrowWindow(const TStereo* f) {
  const TBitRange left[4] = {BitRange(f[0].Left), BitRange(f[1].Left), BitRange(f[2].Left), BitRange(f[3].Left)};
  const TBitRange right[4] = {BitRange(f[0].Right), BitRange(f[1].Right), BitRange(f[2].Right),
                              BitRange(f[3].Right)};
  return Narrow(left) && Narrow(right);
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
  const int32_t blocks = static_cast<int32_t>((static_cast<int64_t>(fLength) + kWindowBlock - 1) / kWindowBlock);
  fWideBefore.assign(static_cast<size_t>(blocks) + 1, 0);
  if (blocks == 0) return;
  // Ranges cover the guard frames too, because the window at the last real frame reads three of
  // them.
  std::vector<TBitRange> left(fData.size()), right(fData.size());
  for (size_t i = 0; i < fData.size(); ++i) {
    left[i] = BitRange(fData[i].Left);
    right[i] = BitRange(fData[i].Right);
  }
  for (int32_t b = 0; b < blocks; ++b) {
    bool wide = false;
    const int64_t end = std::min<int64_t>(fLength, (static_cast<int64_t>(b) + 1) * kWindowBlock);
    // One wide window marks its whole block, so the scan stops at the first one.
    for (int64_t i = static_cast<int64_t>(b) * kWindowBlock; i < end && !wide; ++i)
      wide = !Narrow(&left[static_cast<size_t>(i)]) || !Narrow(&right[static_cast<size_t>(i)]);
    fWideBefore[b + 1] = fWideBefore[b] + (wide ? 1 : 0);
  }
}

bool TSampleFrames::NarrowWindows(int64_t first, int64_t last) const {
  if (first < 0 || last < first || last >= fLength) return false;
  const int64_t b0 = first / kWindowBlock, b1 = last / kWindowBlock;
  // Equal counts mean no wide block from b0 to b1. E.g. first 10 and last 600 compare
  // fWideBefore[3] with fWideBefore[0]; a narrow range inside a wide block still answers false.
  return fWideBefore[b1 + 1] == fWideBefore[b0];
}

}  // namespace kelvane
