/*
 * Tests two hand-over types. TParamMailbox gathers posted parameter values and hands over the
 * newest value for each index. TPublished swaps in new objects and frees a replaced one only after
 * its user has released it and Collect has run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/param_mailbox.h"
#include "engine/published.h"

namespace kelvane {
namespace {

TEST(ParamMailbox, DeliversTheNewestValueOfEachIndexInIndexOrder) {
  TParamMailbox<47> box;
  EXPECT_FALSE(box.HasPending());
  box.Post(30, 0.5f);
  box.Post(2, 0.25f, 1);
  box.Post(30, 0.75f);
  box.Post(47, 1.0f);  // out of range
  // Negative indices are dropped as well, so only indices 2 and 30 are delivered.
  box.Post(-1, 1.0f);
  EXPECT_TRUE(box.HasPending());
  std::vector<std::tuple<int, float, uint32_t>> got;
  box.Take([&](int i, float v, uint32_t f) { got.emplace_back(i, v, f); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_tuple(2, 0.25f, 1u));
  // Index 30 was posted twice; only the later 0.75 arrives, with its third value defaulting to 0.
  EXPECT_EQ(got[1], std::make_tuple(30, 0.75f, 0u));
  got.clear();
  // Take empties the box, so a second call delivers nothing.
  box.Take([&](int i, float v, uint32_t f) { got.emplace_back(i, v, f); });
  EXPECT_TRUE(got.empty());
}

struct Tracked {
  // Counts live instances through a shared int, so the test can see exactly when TPublished frees
  // an object.
  explicit Tracked(int v, int* alive) : value(v), alive(alive) { ++*alive; }
  ~Tracked() { --*alive; }
  int value;
  int* alive;
};

TEST(Published, ReplacedObjectsLiveUntilTheirLastUserIsDone) {
  int alive = 0;
  {
    TPublished<Tracked> p;
    EXPECT_EQ(p.Current(), nullptr);
    p.Publish(1, &alive);
    p.Update();
    ASSERT_NE(p.Current(), nullptr);
    auto* user = p.Acquire();
    EXPECT_EQ(user->Value.value, 1);

    p.Publish(2, &alive);
    p.Publish(3, &alive);  // 2 was never picked up: freed at once
    EXPECT_EQ(alive, 2);
    p.Update();
    EXPECT_EQ(p.Current()->Value.value, 3);
    // Object 1 was replaced but is still acquired, so Collect keeps it.
    p.Collect();
    EXPECT_EQ(alive, 2);  // 1 still has a user
    p.Release(user);
    EXPECT_EQ(alive, 2);  // given back, not yet freed
    p.Collect();
    EXPECT_EQ(alive, 1);

    p.Publish(4, &alive);
    p.Update();  // 3 had no users: given back at once
    p.Collect();
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace kelvane
