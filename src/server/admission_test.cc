/*
 * Tests the admission pieces with fixed time points and small budgets. They check the slot table's
 * choice of connection to close as slots progress and turn busy, the body budget's bounds across
 * holds and moves, and the run token's length, extraction and whole comparison.
 */
#include "server/admission.h"

#include <gtest/gtest.h>

namespace vexo::server {
namespace {

using Clock = SlotTable::Clock;

TEST(SlotTable, TheLargestPeerGivesUpItsLongestIdleSlotFirst) {
  const Clock::time_point t0{};
  const auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  SlotTable slots;
  EXPECT_EQ(slots.displaced(), std::nullopt);
  slots.add(1, "10.0.0.9", at(0));  // the normal client, here first
  for (uint64_t id = 2; id <= 5; ++id) slots.add(id, "10.0.0.66", at(static_cast<int>(id)));
  EXPECT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots.displaced(), 2u);  // not the oldest of all: the flooding peer's oldest
  slots.progress(2, at(10));         // answered: back of its line
  EXPECT_EQ(slots.displaced(), 3u);
  slots.set_busy(3, true);  // being answered: never displaced
  slots.set_busy(4, true);
  slots.set_busy(5, true);
  EXPECT_EQ(slots.displaced(), 2u);
  slots.set_busy(2, true);
  EXPECT_EQ(slots.displaced(), 1u);  // the only idle one left
  slots.set_busy(1, true);
  EXPECT_EQ(slots.displaced(), std::nullopt);
  slots.set_busy(4, false);
  EXPECT_EQ(slots.displaced(), 4u);
  slots.remove(4);
  slots.remove(4);  // twice is harmless
  EXPECT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots.displaced(), std::nullopt);
}

TEST(BodyBudget, HoldsGrowWithinTheTotalAndGiveBackWhenDone) {
  BodyBudget budget(100);
  {
    BodyHold a(&budget);
    EXPECT_TRUE(a.grow_to(60));
    BodyHold b(&budget);
    // 60 are held, so 41 more would make 101 of 100; 40 fills the total exactly.
    EXPECT_FALSE(b.grow_to(41));
    EXPECT_TRUE(b.grow_to(40));
    EXPECT_EQ(budget.in_use(), 100u);
    BodyHold moved = std::move(a);
    EXPECT_EQ(budget.in_use(), 100u);
    EXPECT_FALSE(budget.take(size_t(-1)));  // no wrap-around
  }
  // Leaving the scope destroys b and moved, which give back 40 and 60; the moved-from a holds
  // nothing.
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(RunToken, ReadFromTheQueryAndComparedWhole) {
  const std::string token = make_run_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, make_run_token());
  struct Case {
    const char* target;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"/", std::nullopt},
      {"/?token=abc", "abc"},
      {"/state?sheet=x&token=abc#frag", "abc"},
      {"/?mytoken=abc", std::nullopt},
      {"/?token=", ""},
  };
  // A present but empty token= yields an empty view rather than nothing, and token_matches then
  // refuses it.
  for (const auto& c : cases) EXPECT_EQ(target_token(c.target), c.want) << c.target;
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches(token.substr(1), token));
  EXPECT_FALSE(token_matches("", ""));  // no token set lets nobody in
}

}  // namespace
}  // namespace vexo::server
