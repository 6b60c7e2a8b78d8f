/*
 * Checks the dynamic array's growth policy, element order after edits, initialisation of new
 * elements and failed assertions. Exact capacities are expected, so changing the growth rule means
 * changing these numbers too.
 */
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>
#include "cont/qz_dynArray.h"
#include "misc/qz_utils.h"

namespace {

std::vector<int> contents(const DynArray<int>& a) { return std::vector<int>(a.begin(), a.end()); }

void fill(DynArray<int>& a, std::initializer_list<int> values) {
  for (int v : values) a.push(v);
}

TEST(dyn_array, growth_reserves_nine_then_doubles) {
  DynArray<int> a;
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
  std::vector<int> caps;
  for (int i = 0; i < 40; i++) {
    a.push(i);
    // Records a capacity only when it changes, so the list shows one entry per reallocation.
    if (caps.empty() || caps.back() != a.capacity()) caps.push_back(a.capacity());
  }
  // The first push needs 1 element and doubling 0 is short, so it reserves 1 + 8 = 9; later growth
  // doubles.
  EXPECT_EQ(caps, (std::vector<int>{9, 18, 36, 72}));
  EXPECT_EQ(a[39], 39);

  DynArray<int> b;
  b.append(20, nullptr);  // doubling 0 is short: the need plus 8
  EXPECT_EQ(b.capacity(), 28);
}

TEST(dyn_array, resize_clear_and_free_keep_or_return_capacity) {
  DynArray<int> a;
  a.resize(5);
  EXPECT_EQ(a.capacity(), 5);  // exact, no margin
  EXPECT_EQ(contents(a), (std::vector<int>{0, 0, 0, 0, 0}));
  a[4] = 7;
  a.resize(2);
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(a.capacity(), 5);
  a.remove(0, 1);
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 5);
  // clear keeps the block for reuse, while free below gives it back and returns to the null state.
  EXPECT_NE(a.data(), nullptr);
  a.free();
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.data(), nullptr);
  a.setCapacity(3);
  a.setCapacity(1);  // never shrinks
  EXPECT_EQ(a.capacity(), 3);
}

TEST(dyn_array, removal_and_insertion_orders) {
  struct Case {
    const char* what;
    std::vector<int> before;
    void (*op)(DynArray<int>&);
    std::vector<int> after;
  };
  // Arguments are a start index and a count. removeFast(2,3) on 0..5 drops 2, 3 and 4 and moves 5
  // into slot 2; removeFast(1,1) on 0..3 fills the gap with the last element, giving 0, 3, 2. The
  // zero-count rows check that an index equal to the size is accepted.
  const Case cases[] = {
      {"removeFast(2,3) moves only the last", {0, 1, 2, 3, 4, 5}, [](DynArray<int>& a) { a.removeFast(2, 3); }, {0, 1, 5}},
      {"removeFast(1,1)", {0, 1, 2, 3}, [](DynArray<int>& a) { a.removeFast(1, 1); }, {0, 3, 2}},
      {"removeFast of the tail", {0, 1, 2, 3}, [](DynArray<int>& a) { a.removeFast(2, 2); }, {0, 1}},
      {"remove keeps the order", {0, 1, 2, 3, 4}, [](DynArray<int>& a) { a.remove(1, 2); }, {0, 3, 4}},
      {"remove(num,0)", {0, 1}, [](DynArray<int>& a) { a.remove(2, 0); }, {0, 1}},
      {"insert(num,0,null)", {0, 1}, [](DynArray<int>& a) { a.insert(2, 0, nullptr); }, {0, 1}},
      {"insertAt shifts up", {0, 1, 2}, [](DynArray<int>& a) { a.insertAt(1, 9); }, {0, 9, 1, 2}},
      {"insert of defaults", {1, 2}, [](DynArray<int>& a) { a.insert(1, 2, nullptr); }, {1, 0, 0, 2}},
      {"pop", {1, 2}, [](DynArray<int>& a) { a.pop(); }, {1}},
      {"removeValue swaps from the end", {4, 5, 6, 7}, [](DynArray<int>& a) { a.removeValue(5); }, {4, 7, 6}},
      {"removeValue of a missing value", {4, 5}, [](DynArray<int>& a) { a.removeValue(9); }, {4, 5}},
      {"assign replaces", {4, 5}, [](DynArray<int>& a) { const int s[] = {8, 9, 10}; a.assign(s, 3); }, {8, 9, 10}},
  };
  for (const Case& c : cases) {
    DynArray<int> a;
    for (int v : c.before) a.push(v);
    c.op(a);
    EXPECT_EQ(contents(a), c.after) << c.what;
  }
}

TEST(dyn_array, find_searches_from_an_index) {
  DynArray<int> a;
  fill(a, {3, 4, 3});
  EXPECT_EQ(a.find(3), 0);
  EXPECT_EQ(a.find(3, 1), 2);
  EXPECT_EQ(a.find(4, 2), -1);
  // A start at or beyond the size finds nothing and must not fail.
  EXPECT_EQ(a.find(3, 3), -1);
  EXPECT_EQ(a.find(3, 10), -1);
}

TEST(dyn_array, pushing_its_own_element_survives_growth) {
  DynArray<StaticString<64>> a;
  for (int i = 0; i < 9; i++) a.push(StaticString<64>("element"));
  ASSERT_EQ(a.size(), a.capacity());  // the next push moves the block
  // The argument refers into the block that this push replaces, so the element has to be copied
  // before the old memory goes away.
  a.push(a[0]);
  while (a.size() < a.capacity()) a.push(StaticString<64>("element"));
  // The same hazard for insertion: the array is full at 18, and the source is its own last
  // element. The final size is 9 + 1 + 8 + 1 = 19.
  a.insertAt(0, a[a.size() - 1]);
  for (const auto& s : a) EXPECT_STREQ(s, "element");
  EXPECT_EQ(a.size(), 19);
}

TEST(dyn_array, new_elements_are_value_initialised) {
  struct Rec {
    int a;
    float b;
  };
  DynArray<Rec> r;
  Rec& x = r.push();
  EXPECT_EQ(x.a, 0);
  EXPECT_EQ(x.b, 0.0f);
  DynArray<StaticString<64>> s;
  EXPECT_TRUE(s.push().empty());
  EXPECT_EQ(s.byteSize(), 64);
}

TEST(dyn_array, is_not_copyable) {
  // Checked at compile time; the test body does nothing when run.
  static_assert(!std::is_copy_constructible<DynArray<int>>::value, "a copy would free the block twice");
  static_assert(!std::is_copy_assignable<DynArray<int>>::value, "a copy would free the block twice");
}

TEST(dyn_array_death, failed_checks_end_the_program) {
  // A failed ASSERT must exit with code 100 and print its condition, so rewording a condition in
  // the header breaks these patterns.
  EXPECT_EXIT({ DynArray<int> a; a.pop(); }, testing::ExitedWithCode(100),
              "qz_dynArray\\.h\\([0-9]+\\): failed ASSERT\\(at>=0 && at<=num\\)");
  EXPECT_EXIT({ DynArray<int> a; a.last(); }, testing::ExitedWithCode(100), "failed ASSERT\\(num>0\\)");
  // Index 0 passes the range check on an empty array, but 0 + 1 exceeds the size of 0, so the
  // second check is the one that fires.
  EXPECT_EXIT({ DynArray<int> a; a.remove(0, 1); }, testing::ExitedWithCode(100), "failed ASSERT\\(at\\+n<=num\\)");
  EXPECT_EXIT({ DynArray<int> a; a.setCapacity(-1); }, testing::ExitedWithCode(100), "failed ASSERT\\(n>=0\\)");
}

}  // namespace
