// Sets of relations of a query graph as bits of one word: relation i of the graph is bit i.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

namespace norda {

// A plain value; every operation is one word operation, and the order is the unsigned order of the word.
class BitSet64 {
   public:
   BitSet64() = default;
   explicit BitSet64(uint64_t bits) : bits(bits) {}

   static BitSet64 fromIndices(std::initializer_list<unsigned> indices) {
      BitSet64 result;
      for (unsigned i : indices) result.add(i);
      return result;
   }
   // {0, ..., n-1}; n = 64 gives all bits.
   static BitSet64 range(unsigned n) { return BitSet64(n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1); }
   static BitSet64 unionOf(BitSet64 a, BitSet64 b) { return BitSet64(a.bits | b.bits); }
   static BitSet64 intersectionOf(BitSet64 a, BitSet64 b) { return BitSet64(a.bits & b.bits); }
   static BitSet64 differenceOf(BitSet64 a, BitSet64 b) { return BitSet64(a.bits & ~b.bits); }
   static bool isSubsetOf(BitSet64 a, BitSet64 b) { return (a.bits & ~b.bits) == 0; }
   static bool isSubsetOfUnion(BitSet64 a, BitSet64 b, BitSet64 c) { return (a.bits & ~(b.bits | c.bits)) == 0; }
   static bool intersects(BitSet64 a, BitSet64 b) { return (a.bits & b.bits) != 0; }
   static bool intersectsUnion(BitSet64 a, BitSet64 b, BitSet64 c) { return (a.bits & (b.bits | c.bits)) != 0; }
   static bool equals(BitSet64 a, BitSet64 b) { return a.bits == b.bits; }
   static bool less(BitSet64 a, BitSet64 b) { return a.bits < b.bits; }

   void add(unsigned i) { bits |= uint64_t{1} << i; }
   bool contains(unsigned i) const { return i < 64 && ((bits >> i) & 1) != 0; }
   unsigned count() const { return static_cast<unsigned>(std::popcount(bits)); }
   bool empty() const { return bits == 0; }
   bool hasSingleElement() const { return bits != 0 && (bits & (bits - 1)) == 0; }
   // Defined for non-empty sets only.
   unsigned lowest() const { return static_cast<unsigned>(std::countr_zero(bits)); }
   void unionWith(BitSet64 b) { bits |= b.bits; }
   void subtract(BitSet64 b) { bits &= ~b.bits; }
   uint64_t word() const { return bits; }

   bool operator==(const BitSet64& other) const { return bits == other.bits; }
   bool operator<(const BitSet64& other) const { return bits < other.bits; }

   // Calls the callback with every element, from the smallest upwards.
   template <class F>
   void forEach(F&& callback) const {
      for (uint64_t rest = bits; rest; rest &= rest - 1) callback(static_cast<unsigned>(std::countr_zero(rest)));
   }
   // Calls the callback with every element, from the largest downwards.
   template <class F>
   void forEachDescending(F&& callback) const {
      for (uint64_t rest = bits; rest;) {
         unsigned i = 63 - static_cast<unsigned>(std::countl_zero(rest));
         callback(i);
         rest &= ~(uint64_t{1} << i);
      }
   }

   // Every non-empty subset of a non-empty set exactly once, counting up within the set's positions; the last is
   // the set itself.
   class SubsetEnumerator {
      public:
      explicit SubsetEnumerator(BitSet64 n) : n(n.bits), current(n.bits & (~n.bits + 1)) {}
      bool valid() const { return current != 0; }
      BitSet64 get() const { return BitSet64(current); }
      void next() { current = n & (current - n); }

      private:
      uint64_t n;
      uint64_t current;
   };

   private:
   uint64_t bits = 0;
};

}
