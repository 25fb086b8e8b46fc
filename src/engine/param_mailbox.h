#pragma once
// Lock-free hand-over of parameter values between threads.
//
// Any number of threads post (index, value, flags); one consumer thread takes
// the posted values, in index order, without ever waiting. Posting again before
// the consumer has taken a value replaces it (only the newest value of each
// index counts), so the mailbox never fills up and never allocates.

#include <atomic>
#include <bit>
#include <cstdint>

namespace kelvane {

template <int N>
class TParamMailbox {
  static_assert(N > 0 && N <= 64, "one pending bit per index");

 public:
  TParamMailbox() {
    for (auto& s : fSlots) s.store(0, std::memory_order_relaxed);
  }

  // Any thread. Indexes outside 0..N-1 are ignored.
  void Post(int index, float value, uint32_t flags = 0) {
    if (index < 0 || index >= N) return;
    const uint64_t packed =
        (static_cast<uint64_t>(flags) << 32) | std::bit_cast<uint32_t>(value);
    fSlots[index].store(packed, std::memory_order_relaxed);
    fPending.fetch_or(uint64_t{1} << index, std::memory_order_release);
  }

  bool HasPending() const { return fPending.load(std::memory_order_relaxed) != 0; }

  // Consumer thread: calls f(index, value, flags) for every posted index, in
  // increasing index order. A value posted while this runs may be delivered
  // now and again by the next call.
  template <class F>
  void Take(F&& f) {
    uint64_t mask = fPending.exchange(0, std::memory_order_acquire);
    while (mask != 0) {
      const int index = std::countr_zero(mask);
      mask &= mask - 1;
      const uint64_t packed = fSlots[index].load(std::memory_order_relaxed);
      f(index, std::bit_cast<float>(static_cast<uint32_t>(packed)),
        static_cast<uint32_t>(packed >> 32));
    }
  }

 private:
  std::atomic<uint64_t> fSlots[N];
  std::atomic<uint64_t> fPending{0};
};

}  // namespace kelvane
