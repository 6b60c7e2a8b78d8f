#pragma once
// Weak references: a WeakRef names a WeakRefTarget without keeping it alive and reads null once the
// target is destroyed. The references to one target form a circular doubly linked ring whose head is the
// most recently attached one; the nodes live inside their owners, nothing is allocated.
#include <cstddef>
#include "korv/log.h"

class WeakRefTarget;

class WeakRefNode {
 public:
  WeakRefTarget* target = nullptr;
  WeakRefNode* prev = nullptr;
  WeakRefNode* next = nullptr;

  // Leaves the ring; the node becomes empty. An empty node is left as it is.
  inline void unlink();

 protected:
  WeakRefNode() = default;
  ~WeakRefNode() { unlink(); }
  WeakRefNode(const WeakRefNode&) = delete;
  WeakRefNode& operator=(const WeakRefNode&) = delete;
  inline void retarget(WeakRefTarget* t);
  inline void relocateFrom(WeakRefNode& src);
};

class WeakRefTarget {
 public:
  WeakRefNode* head = nullptr;

  WeakRefTarget() = default;
  WeakRefTarget(const WeakRefTarget&) = delete;
  WeakRefTarget& operator=(const WeakRefTarget&) = delete;

  // Every reference to this object reads null from now on.
  ~WeakRefTarget() {
    WeakRefNode* start = head;
    WeakRefNode* node = head;
    while (node) {
      WeakRefNode* following = node->next;
      node->target = nullptr;
      node->prev = nullptr;
      node->next = nullptr;
      if (following == start) break;
      node = following;
    }
    head = nullptr;
  }

  // Links ref (which already names this target and is not linked) in as the new head.
  void attach(WeakRefNode* ref) {
    if (!ref) return;
    ASSERT(ref->target==this);
    ASSERT(ref->prev==NULL);
    ASSERT(ref->next==NULL);
    if (!head) {
      ref->prev = ref;
      ref->next = ref;
    } else {
      head->prev->next = ref;
      ref->prev = head->prev;
      head->prev = ref;
      ref->next = head;
    }
    head = ref;
  }

  // Moves the head on when ref is the head; the ring itself is left to the caller.
  void detach(WeakRefNode* ref) {
    if (ref && ref == head) head = ref->next == ref ? nullptr : ref->next;
  }
};

inline void WeakRefNode::unlink() {
  if (target) target->detach(this);
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  target = nullptr;
  prev = nullptr;
  next = nullptr;
}

inline void WeakRefNode::retarget(WeakRefTarget* t) {
  if (t == target) return;
  unlink();
  target = t;
  if (t) t->attach(this);
}

// Takes over src's place in its ring (same neighbours, head moved along); src becomes empty.
inline void WeakRefNode::relocateFrom(WeakRefNode& src) {
  if (&src == this) return;
  unlink();
  if (!src.target) return;
  target = src.target;
  if (src.next == &src) {
    prev = this;
    next = this;
  } else {
    prev = src.prev;
    next = src.next;
    prev->next = this;
    next->prev = this;
  }
  if (target->head == &src) target->head = this;
  src.target = nullptr;
  src.prev = nullptr;
  src.next = nullptr;
}

template <class T>
class WeakRef : public WeakRefNode {
 public:
  WeakRef() = default;
  WeakRef(T* obj) { retarget(obj); }
  WeakRef(WeakRefTarget* t) { retarget(t); }
  WeakRef(std::nullptr_t) {}
  // A copy is a second, independent member of the source's ring.
  WeakRef(const WeakRef& other) : WeakRefNode() { retarget(other.target); }

  WeakRef& operator=(T* obj) {
    retarget(obj);
    return *this;
  }
  WeakRef& operator=(WeakRefTarget* t) {
    retarget(t);
    return *this;
  }
  WeakRef& operator=(std::nullptr_t) {
    retarget(nullptr);
    return *this;
  }
  // Re-links this node to the other reference's target; the other is unchanged.
  WeakRef& operator=(const WeakRef& other) {
    retarget(other.target);
    return *this;
  }

  T* get() const { return static_cast<T*>(target); }
  bool operator!=(const WeakRef& other) const { return target != other.target; }

  // Used by containers that move references between slots: the moved reference stays linked.
  friend void relocate_item(WeakRef& dst, WeakRef& src) { dst.relocateFrom(src); }
};
