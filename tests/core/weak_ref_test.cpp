/*
 * Checks weak references, which are nodes of a circular doubly linked list whose head is kept in
 * the target. A new reference joins at the head, and destroying the target walks away from none of
 * them: each is emptied. Because the neighbours hold node addresses, the array tests make sure
 * that elements shifted between slots are relinked rather than copied byte by byte.
 */
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "cont/qz_staticArray.h"
#include "cont/qz_weakRef.h"

namespace {

struct Obj : WeakRefTarget {
  int id = 0;
};

// The ring from the head along `next`, checking that `prev` mirrors it.
std::vector<const WeakRefNode*> ring(const WeakRefTarget& t) {
  std::vector<const WeakRefNode*> nodes;
  const WeakRefNode* n = t.head;
  // A target without references has a null head, not an empty ring.
  if (!n) return nodes;
  // The walk ends where it began, so the test comes after the first step; the cap of 100 keeps a
  // broken ring from looping forever.
  do {
    EXPECT_EQ(n->target, &t);
    EXPECT_EQ(n->next->prev, n);
    nodes.push_back(n);
    n = n->next;
  } while (n != t.head && nodes.size() < 100);
  return nodes;
}

TEST(weak_ref, ring_keeps_newest_first_through_edits) {
  Obj o;
  WeakRef<Obj> a(&o), b(&o), c(&o);
  // Each construction puts its node in front, so the order is the reverse of the declarations. The
  // extra parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_EQ(ring(o), (std::vector<const WeakRefNode*>{&c, &b, &a}));

  b = &o;  // the same target: nothing moves
  EXPECT_EQ(ring(o), (std::vector<const WeakRefNode*>{&c, &b, &a}));

  c.unlink();  // the head: the next node takes over
  EXPECT_EQ(c.target, nullptr);
  EXPECT_EQ(c.prev, nullptr);
  EXPECT_EQ(ring(o), (std::vector<const WeakRefNode*>{&b, &a}));

  WeakRef<Obj> d(b);  // a copy joins as an independent member
  EXPECT_EQ(d.get(), &o);
  EXPECT_EQ(ring(o), (std::vector<const WeakRefNode*>{&d, &b, &a}));

  a = nullptr;
  b = nullptr;
  b = nullptr;  // already empty
  EXPECT_EQ(ring(o), (std::vector<const WeakRefNode*>{&d}));
  // A lone node is its own neighbour.
  EXPECT_EQ(d.next, &d);
  // Removing the last node must null the head, or it would point to a dead reference.
  d.unlink();
  EXPECT_EQ(o.head, nullptr);
}

TEST(weak_ref, copy_assignment_relinks_to_the_source_target) {
  Obj x, y;
  WeakRef<Obj> onX(&x), onY(&y), other(&y);
  onY = onX;  // leaves y's ring, joins x's
  EXPECT_EQ(onY.get(), &x);
  EXPECT_EQ(ring(x), (std::vector<const WeakRefNode*>{&onY, &onX}));
  EXPECT_EQ(ring(y), (std::vector<const WeakRefNode*>{&other}));
  // The comparison looks at the targets, not at the nodes.
  EXPECT_FALSE(onY != onX);
  EXPECT_TRUE(onY != other);
}

TEST(weak_ref, destroying_the_target_clears_every_reference) {
  auto o = std::make_unique<Obj>();
  WeakRef<Obj> a(o.get()), b(o.get()), c(o.get());
  // The target dies before its references, so its destructor has to empty them.
  o.reset();
  for (WeakRef<Obj>* r : {&a, &b, &c}) {
    EXPECT_EQ(r->get(), nullptr);
    // The links must be null as well, so that a later unlink does not follow them to a neighbour.
    EXPECT_EQ(r->prev, nullptr);
    EXPECT_EQ(r->next, nullptr);
  }
  // Their own destruction afterwards touches nothing (AddressSanitizer would see it).
}

TEST(static_array, removal_keeps_moved_references_linked) {
  auto objs = std::vector<std::unique_ptr<Obj>>();
  for (int i = 0; i < 3; i++) objs.push_back(std::make_unique<Obj>());
  StaticArray<WeakRef<Obj>, 9> arr;
  WeakRef<Obj> alsoOnLast(objs[2].get());
  for (auto& o : objs) arr.push(WeakRef<Obj>(o.get()));
  // objs[2]'s ring is {arr[2], alsoOnLast}, arr[2] the head.

  arr.remove(0, 1);
  ASSERT_EQ(arr.size(), 2);
  // The removed element was the only reference to objs[0], so its ring is empty.
  EXPECT_EQ(objs[0]->head, nullptr);
  // Removal does not keep the order: elements 0, 1, 2 become 2, 1.
  EXPECT_EQ(arr[0].get(), objs[2].get());  // the last filled the gap
  EXPECT_EQ(arr[1].get(), objs[1].get());
  EXPECT_EQ(arr[2].get(), nullptr);  // vacated slot stays empty
  EXPECT_EQ(arr[2].next, nullptr);
  // The moved element is linked under its new address; the vacated slot must no longer be in the
  // ring.
  EXPECT_EQ(ring(*objs[2]), (std::vector<const WeakRefNode*>{&arr[0], &alsoOnLast}));

  objs[2].reset();
  // The array keeps its size when a target dies, so its users must expect null elements.
  EXPECT_EQ(arr[0].get(), nullptr);
  EXPECT_EQ(alsoOnLast.get(), nullptr);
  EXPECT_EQ(arr[1].get(), objs[1].get());
  EXPECT_EQ(ring(*objs[1]), (std::vector<const WeakRefNode*>{&arr[1]}));
}

TEST(static_array, insertion_moves_references_up) {
  Obj a, b, c;
  StaticArray<WeakRef<Obj>, 9> arr;
  arr.push(WeakRef<Obj>(&a));
  arr.push(WeakRef<Obj>(&b));
  WeakRef<Obj> src(&c);
  // Insertion keeps the order, unlike removal: a and b each move up one slot.
  arr.insert(0, 1, &src);
  EXPECT_EQ(arr[0].get(), &c);
  EXPECT_EQ(arr[1].get(), &a);
  EXPECT_EQ(arr[2].get(), &b);
  // Only the new slot may remain in the ring; the slot a came from now belongs to c's.
  EXPECT_EQ(ring(a), (std::vector<const WeakRefNode*>{&arr[1]}));
  EXPECT_EQ(ring(c), (std::vector<const WeakRefNode*>{&arr[0], &src}));
  arr.push(arr[0]);  // an item of the array itself
  EXPECT_EQ(arr[3].get(), &c);
  // The two array elements and src.
  EXPECT_EQ(ring(c).size(), 3u);
}

using SmallArray = StaticArray<int, 9>;

TEST(static_array_death, full_array_and_empty_last_are_fatal) {
  // The array holds nine, so the tenth push fails the check, as 9 + 1 > 9.
  EXPECT_EXIT(
      {
        SmallArray arr;
        for (int i = 0; i < 10; i++) arr.push(i);
      },
      testing::ExitedWithCode(100), "qz_staticArray\\.h\\([0-9]+\\): failed ASSERT\\(num\\+n<=MAX_SIZE\\)");
  EXPECT_EXIT({ SmallArray arr; arr.last(); }, testing::ExitedWithCode(100), "failed ASSERT\\(num>0\\)");
}

// attach expects the reference to name this target already. Here r still belongs to o, and linking
// it into a second ring would corrupt the first.
TEST(weak_ref_death, attaching_a_linked_reference_is_fatal) {
  EXPECT_EXIT(
      {
        Obj o;
        Obj other;
        WeakRef<Obj> r(&o);
        other.attach(&r);
      },
      testing::ExitedWithCode(100), "qz_weakRef\\.h\\([0-9]+\\): failed ASSERT\\(ref->target==this\\)");
}

}  // namespace
