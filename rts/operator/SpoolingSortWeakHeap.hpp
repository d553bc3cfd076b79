// The weak heap of the spooling sort: run formation orders the tuples held in memory with it, merge passes the runs
// they read from.
#pragma once

#include <cstdint>

namespace norda::spoolingsort {

// Slots hold a value whose bit 0 is the node's reverse bit: the children of node x are
// 2x + r(x) and 2x + 1 - r(x). Access gives `uint64_t& slot(uint64_t i)` and
// `int compare(uint64_t left, uint64_t right)` over slot values without the reverse bit and is
// held by value; the root holds the smallest value. Equal values are never exchanged.
template <class Access>
class WeakHeap {
   public:
   explicit WeakHeap(Access access) noexcept : access(access) {}

   // The distinguished ancestor of node j >= 1.
   uint64_t grandParent(uint64_t j) {
      while ((j & 1) == reverse(j >> 1)) j >>= 1;
      return j >> 1;
   }

   void build(uint64_t n) {
      for (uint64_t j = n; j-- > 1;) join(grandParent(j), j);
   }

   // Sifts the last of n slots up; its final index, 0 when it became the root.
   uint64_t siftUp(uint64_t n) {
      if (n < 2) return 0;
      for (uint64_t j = n - 1;;) {
         uint64_t i = grandParent(j);
         if (!join(i, j)) return j;
         if (i == 0) return 0;
         j = i;
      }
   }

   // Restores the order of n slots after the root changed.
   void siftDown(uint64_t n) {
      if (n < 2) return;
      uint64_t x = 1;
      while (2 * x + reverse(x) < n) x = 2 * x + reverse(x);
      for (; x > 0; x >>= 1) {
         uint64_t& root = access.slot(0);
         uint64_t& node = access.slot(x);
         if (access.compare(root & ~uint64_t{1}, node & ~uint64_t{1}) > 0) {
            uint64_t former = root & ~uint64_t{1};
            root = node & ~uint64_t{1};
            node = former | ((node & 1) ^ 1);
         }
      }
   }

   // Slot 0 takes the last of n slots; the caller then gives that slot up and sifts down.
   void replaceRootByLast(uint64_t n) { access.slot(0) = access.slot(n - 1) & ~uint64_t{1}; }

   private:
   uint64_t reverse(uint64_t x) { return access.slot(x) & 1; }

   // Exchanges the values of ancestor i and node j when i's is greater, inverting j's reverse
   // bit; whether it did.
   bool join(uint64_t i, uint64_t j) {
      uint64_t& ancestor = access.slot(i);
      uint64_t& node = access.slot(j);
      if (access.compare(ancestor & ~uint64_t{1}, node & ~uint64_t{1}) <= 0) return false;
      uint64_t value = ancestor & ~uint64_t{1};
      ancestor = (node & ~uint64_t{1}) | (ancestor & 1);
      node = value | ((node & 1) ^ 1);
      return true;
   }

   Access access;
};

}
