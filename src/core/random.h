#pragma once
// The one pseudo-random sequence of the library (Park-Miller minimal standard,
// 16807 * s mod (2^31 - 1)) and the two ranged generators that draw from it.
//
// All voices of all plug-in instances in the process share the sequence. The
// state is a relaxed atomic so that instances on different host threads never
// race in the language's sense; each update is written whole and no lock is
// taken (draws are not serialised between threads, as before).

#include <atomic>
#include <cstdint>

namespace kelvane {

// 1 when the library is loaded.
extern std::atomic<uint32_t> RandomSeed;
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// One step of the sequence computed without division; the new state is also
// the returned value (1 ... 2^31 - 2).
uint32_t NextRandomState(uint32_t s);
uint32_t NextRandom();

// 1 / (2^31 - 1).
constexpr double kRandomScale = 4.656612875245797e-10;

class TRangedDoubleRandomNumberGenerator {
 public:
  TRangedDoubleRandomNumberGenerator() { Range(0.0, 1.0); }
  TRangedDoubleRandomNumberGenerator(double min, double max) { Range(min, max); }

  void Range(double min, double max) {
    fMin = min;
    fScale = (max - min) * kRandomScale;
  }
  // Strictly between min and max (min when they are equal).
  double Generate() { return fMin + fScale * static_cast<double>(NextRandom()); }

  double Min() const { return fMin; }
  double Scale() const { return fScale; }

 private:
  double fMin = 0.0;
  double fScale = 0.0;
};

class TRangedLongRandomNumberGenerator {
 public:
  TRangedLongRandomNumberGenerator() { Range(0, 2147483647); }
  TRangedLongRandomNumberGenerator(int32_t min, int32_t max) { Range(min, max); }

  void Range(int32_t min, int32_t max) {
    fMin = min;
    fScale = static_cast<double>(static_cast<int64_t>(max) - min) * kRandomScale;
  }
  // fMin + fScale * NextRandom, rounded half to even.
  int32_t Generate();

  int32_t Min() const { return fMin; }
  double Scale() const { return fScale; }

 private:
  int32_t fMin = 0;
  double fScale = 0.0;
};

}  // namespace kelvane
