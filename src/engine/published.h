#pragma once
// An immutable object published by one non-audio thread and used by the audio
// thread, with deferred freeing.
//
// The publishing thread hands over a new object with Publish; the audio thread
// switches to it at a point of its choosing (Update, at the start of a block)
// and counts its users (voices). An object that has been replaced goes back to
// the publishing side once its last user is done, and is freed there (Collect,
// Publish or the destructor): the audio thread never allocates, frees or waits.

#include <atomic>
#include <cstdint>
#include <utility>

namespace kelvane {

template <class T>
class TPublished {
 public:
  // One published object; Value is immutable once published.
  struct TNode {
    template <class... A>
    explicit TNode(A&&... args) : Value(std::forward<A>(args)...) {}
    T Value;
    int32_t Users = 0;     // audio thread only
    bool Retired = false;  // audio thread only
    TNode* Next = nullptr;
  };

  TPublished() = default;
  TPublished(const TPublished&) = delete;
  TPublished& operator=(const TPublished&) = delete;

  // Frees everything; the audio thread must no longer use this object and all
  // users must have been released.
  ~TPublished() {
    delete fPending.exchange(nullptr, std::memory_order_acquire);
    delete fCurrent;
    Collect();
  }

  // Publishing thread. Allocates the node there.
  template <class... A>
  void Publish(A&&... args) {
    TNode* node = new TNode(std::forward<A>(args)...);
    // A node that the audio thread never picked up is simply replaced.
    delete fPending.exchange(node, std::memory_order_acq_rel);
    Collect();
  }

  // Publishing thread: frees the objects the audio thread has let go of.
  void Collect() {
    TNode* list = fReturned.exchange(nullptr, std::memory_order_acquire);
    while (list != nullptr) {
      TNode* next = list->Next;
      delete list;
      list = next;
    }
  }

  // Audio thread: switches to the newest published object, if any.
  void Update() {
    TNode* node = fPending.exchange(nullptr, std::memory_order_acquire);
    if (node == nullptr) return;
    TNode* old = fCurrent;
    fCurrent = node;
    if (old != nullptr) {
      old->Retired = true;
      if (old->Users == 0) GiveBack(old);
    }
  }

  // Audio thread: the object in use (null before the first Update that found
  // one); Acquire counts a user that must later Release it.
  const TNode* Current() const { return fCurrent; }
  TNode* Acquire() {
    if (fCurrent != nullptr) ++fCurrent->Users;
    return fCurrent;
  }
  void Release(TNode* node) {
    if (node == nullptr) return;
    if (--node->Users == 0 && node->Retired) GiveBack(node);
  }

  // Single-threaded set-up (no audio thread running): publish and switch at once.
  template <class... A>
  void Reset(A&&... args) {
    Publish(std::forward<A>(args)...);
    Update();
    Collect();
  }

 private:
  void GiveBack(TNode* node) {
    node->Next = fReturned.load(std::memory_order_relaxed);
    while (!fReturned.compare_exchange_weak(node->Next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
  }

  std::atomic<TNode*> fPending{nullptr};
  TNode* fCurrent = nullptr;  // audio thread
  std::atomic<TNode*> fReturned{nullptr};
};

}  // namespace kelvane
