#pragma once
// Checks that a stereo block processor gives the same output whether a signal
// goes through in one block or in pieces of changing length (0 included).

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane::test {

// whole and pieces are two processors set up alike; the piece lengths run
// 0, step, 2 step, ... modulo maxLength.
template <class TProcessor>
void ExpectSameOutputInPieces(TProcessor& whole, TProcessor& pieces, const std::vector<float>& inL,
                              const std::vector<float>& inR, int step, int maxLength) {
  const int n = static_cast<int>(inL.size());
  auto l1 = inL, r1 = inR, l2 = inL, r2 = inR;
  whole.Process(l1.data(), r1.data(), n);
  int pos = 0, len = 0;
  while (pos < n) {
    const int m = std::min(len, n - pos);
    pieces.Process(l2.data() + pos, r2.data() + pos, m);
    pos += m;
    len = (len + step) % maxLength;
  }
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

}  // namespace kelvane::test
