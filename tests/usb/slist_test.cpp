/*
 * Tests a doubly linked list template whose nodes hold payloads by value. Appending keeps order
 * both ways, find returns the first match from the head, and remove unlinks any position. Clear
 * frees all nodes and leaves the list reusable, and Append dispatches virtually. A payload type
 * counts live instances, and the fixture checks after each test that the count is back to zero, so
 * a leak or a double free shows.
 */
#include "usb/drivers/slist.h"

#include <gtest/gtest.h>

#include <vector>

namespace qor::usb {
namespace {

// Counts the payloads alive, so that a leak or a double free shows as a
// wrong count (and a double free also under the sanitizers).
struct Counted {
  // Every constructor, copy and move included, raises the count, so a moved-from temporary still
  // balances with its own destructor.
  static int alive;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& other) : value(other.value) { ++alive; }
  Counted(Counted&& other) noexcept : value(other.value) { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

std::vector<int> Forward(const SList<Counted>& list) {
  std::vector<int> values;
  for (auto* node = list.head(); node; node = node->next) values.push_back(node->payload.value);
  return values;
}

std::vector<int> Backward(const SList<Counted>& list) {
  std::vector<int> values;
  // Walks tail to head and inserts at the front, so the result reads head-first and compares
  // directly with Forward.
  for (auto* node = list.tail(); node; node = node->previous) values.insert(values.begin(), node->payload.value);
  return values;
}

class SListTest : public ::testing::Test {
 protected:
  // Runs after the test body's lists are destroyed, so zero means every payload was freed exactly
  // once.
  void TearDown() override { EXPECT_EQ(Counted::alive, 0); }
};

TEST_F(SListTest, AppendKeepsOrderBothWaysAndFindScansFromTheHead) {
  SList<Counted> list;
  // The duplicate 2 lets find show it stops at the first match, head->next, not the tail.
  for (int v : {1, 2, 3, 2}) list.Append(Counted(v));
  EXPECT_EQ(list.count(), 4u);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(Backward(list), Forward(list));
  EXPECT_EQ(Counted::alive, 4);

  auto* firstTwo = list.find([](const Counted& c) { return c.value == 2; });
  ASSERT_NE(firstTwo, nullptr);
  EXPECT_EQ(firstTwo, list.head()->next);
  EXPECT_EQ(list.find([](const Counted& c) { return c.value == 9; }), nullptr);
}

TEST_F(SListTest, RemoveUnlinksHeadTailAndMiddle) {
  struct Case {
    int removed;
    std::vector<int> left;
  };
  // Removes the head (1), the tail (3) and the middle (2), each checked both ways so both next and
  // previous links are repaired.
  for (const Case& c : {Case{1, {2, 3}}, Case{3, {1, 2}}, Case{2, {1, 3}}}) {
    SCOPED_TRACE(c.removed);
    SList<Counted> list;
    for (int v : {1, 2, 3}) list.Append(Counted(v));
    list.remove(list.find([&](const Counted& x) { return x.value == c.removed; }));
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(Forward(list), c.left);
    EXPECT_EQ(Backward(list), c.left);
    EXPECT_EQ(Counted::alive, 2);
  }
}

TEST_F(SListTest, RemovingTheOnlyNodeEmptiesTheListAndItTakesNewNodes) {
  SList<Counted> list;
  list.remove(list.Append(Counted(7)));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.head(), nullptr);
  EXPECT_EQ(list.tail(), nullptr);
  list.Append(Counted(8));
  EXPECT_EQ(Forward(list), std::vector<int>{8});
}

TEST_F(SListTest, ClearFreesEveryNodeOnceAndTheListStaysUsable) {
  SList<Counted> list;
  for (int v : {1, 2, 3}) list.Append(Counted(v));
  list.clear();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_TRUE(list.empty());
  // A second clear on an empty list must do nothing.
  list.clear();
  list.Append(Counted(4));
  EXPECT_EQ(Forward(list), std::vector<int>{4});
  // The destructor frees the rest (checked in TearDown).
}

// A list class that does more on Append, through the virtual call.
class Numbered : public SList<Counted> {
 public:
  int appended = 0;
  Node* Append(Counted payload) override {
    ++appended;
    // Delegates to the base so the node is still linked; the counter is the only added effect.
    return SList<Counted>::Append(std::move(payload));
  }
};

TEST_F(SListTest, AppendIsVirtual) {
  Numbered numbered;
  SList<Counted>& list = numbered;
  list.Append(Counted(1));
  EXPECT_EQ(numbered.appended, 1);
}

}  // namespace
}  // namespace qor::usb
