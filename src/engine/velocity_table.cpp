#include "engine/velocity_table.h"

#include <cmath>

namespace kelvane {

namespace {

TVelocityTable MakeVelocityTable() {
  TVelocityTable table{};
  table[0] = 0.0f;
  for (int v = 1; v < 128; ++v) {
    // (v / 127)^2 written as an exponential of the decimal logarithm.
    table[static_cast<std::size_t>(v)] =
        static_cast<float>(std::exp(std::log10(v / 127.0) * 4.60517016));
  }
  return table;
}

}  // namespace

const TVelocityTable VelocityTable = MakeVelocityTable();

}  // namespace kelvane
