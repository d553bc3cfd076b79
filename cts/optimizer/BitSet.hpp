// Sets of relations of query graphs of more than 64 relations: relation i is bit i mod 32 of word i / 32. The last
// word is never zero, so every set has one representation and the empty set has no words.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace norda {

class BitSetSubsetEnumerator;

// The same operations as BitSet64, each over the words; missing words count as zero.
class BitSet {
   public:
   BitSet() = default;

   static BitSet fromIndices(std::initializer_list<unsigned> indices) {
      BitSet result;
      for (unsigned i : indices) result.add(i);
      return result;
   }
   // {0, ..., n-1}.
   static BitSet range(unsigned n) {
      BitSet result;
      result.words.assign((n + 31) / 32, ~uint32_t{0});
      if (n % 32) result.words.back() = (uint32_t{1} << (n % 32)) - 1;
      return result;
   }
   static BitSet unionOf(const BitSet& a, const BitSet& b) {
      BitSet result = a;
      result.unionWith(b);
      return result;
   }
   static BitSet intersectionOf(const BitSet& a, const BitSet& b) {
      BitSet result;
      size_t n = std::min(a.words.size(), b.words.size());
      result.words.resize(n);
      for (size_t w = 0; w < n; ++w) result.words[w] = a.words[w] & b.words[w];
      result.trim();
      return result;
   }
   static BitSet differenceOf(const BitSet& a, const BitSet& b) {
      BitSet result = a;
      result.subtract(b);
      return result;
   }
   static bool isSubsetOf(const BitSet& a, const BitSet& b) {
      if (a.words.size() > b.words.size()) return false;
      for (size_t w = 0; w < a.words.size(); ++w)
         if (a.words[w] & ~b.words[w]) return false;
      return true;
   }
   static bool isSubsetOfUnion(const BitSet& a, const BitSet& b, const BitSet& c) {
      if (a.words.size() > std::max(b.words.size(), c.words.size())) return false;
      for (size_t w = 0; w < a.words.size(); ++w)
         if (a.words[w] & ~(b.word(w) | c.word(w))) return false;
      return true;
   }
   static bool intersects(const BitSet& a, const BitSet& b) {
      size_t n = std::min(a.words.size(), b.words.size());
      for (size_t w = 0; w < n; ++w)
         if (a.words[w] & b.words[w]) return true;
      return false;
   }
   static bool intersectsUnion(const BitSet& a, const BitSet& b, const BitSet& c) {
      for (size_t w = 0; w < a.words.size(); ++w)
         if (a.words[w] & (b.word(w) | c.word(w))) return true;
      return false;
   }
   // Canonical sets are equal exactly when their words are.
   static bool equals(const BitSet& a, const BitSet& b) { return a.words == b.words; }
   // Fewer words first, then the words from the lowest upwards: not the numeric order of the bit pattern.
   static bool less(const BitSet& a, const BitSet& b) {
      if (a.words.size() != b.words.size()) return a.words.size() < b.words.size();
      for (size_t w = 0; w < a.words.size(); ++w)
         if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
      return false;
   }

   void add(unsigned i) {
      if (words.size() <= i / 32) words.resize(i / 32 + 1, 0);
      words[i / 32] |= uint32_t{1} << (i % 32);
   }
   bool contains(unsigned i) const { return i / 32 < words.size() && ((words[i / 32] >> (i % 32)) & 1) != 0; }
   unsigned count() const {
      unsigned result = 0;
      for (uint32_t w : words) result += static_cast<unsigned>(std::popcount(w));
      return result;
   }
   bool empty() const { return words.empty(); }
   bool hasSingleElement() const { return words.size() == 1 ? std::has_single_bit(words[0]) : (count() == 1); }
   // Defined for non-empty sets only.
   unsigned lowest() const {
      for (size_t w = 0;; ++w)
         if (words[w]) return static_cast<unsigned>(w * 32 + static_cast<size_t>(std::countr_zero(words[w])));
   }
   void unionWith(const BitSet& b) {
      if (words.size() < b.words.size()) words.resize(b.words.size(), 0);
      for (size_t w = 0; w < b.words.size(); ++w) words[w] |= b.words[w];
   }
   void subtract(const BitSet& b) {
      size_t n = std::min(words.size(), b.words.size());
      for (size_t w = 0; w < n; ++w) words[w] &= ~b.words[w];
      trim();
   }
   // Word w, zero beyond the stored words.
   uint32_t word(size_t w) const { return w < words.size() ? words[w] : 0; }
   size_t wordCount() const { return words.size(); }

   bool operator==(const BitSet& other) const { return words == other.words; }
   bool operator<(const BitSet& other) const { return less(*this, other); }

   template <class F>
   void forEach(F&& callback) const {
      for (size_t w = 0; w < words.size(); ++w)
         for (uint32_t rest = words[w]; rest; rest &= rest - 1) callback(static_cast<unsigned>(w * 32 + static_cast<size_t>(std::countr_zero(rest))));
   }
   template <class F>
   void forEachDescending(F&& callback) const {
      for (size_t w = words.size(); w-- > 0;)
         for (uint32_t rest = words[w]; rest;) {
            unsigned bit = 31 - static_cast<unsigned>(std::countl_zero(rest));
            callback(static_cast<unsigned>(w * 32 + bit));
            rest &= ~(uint32_t{1} << bit);
         }
   }

   using SubsetEnumerator = BitSetSubsetEnumerator;

   private:
   void trim() {
      while (!words.empty() && words.back() == 0) words.pop_back();
   }

   friend class BitSetSubsetEnumerator;

   std::vector<uint32_t> words;
};

// Every non-empty subset of a non-empty set exactly once, counting up within the set's positions; the last is
// the set itself.
class BitSetSubsetEnumerator {
   public:
   explicit BitSetSubsetEnumerator(const BitSet& n) : n(n) { current.add(n.lowest()); }
   bool valid() const { return !current.empty(); }
   const BitSet& get() const { return current; }
   // ((current | ~n) + 1) & n, carried over the words from the lowest.
   void next() {
      current.words.resize(n.words.size(), 0);
      size_t w = 0;
      for (; w < n.words.size(); ++w) {
         uint32_t r = ((~n.words[w] | current.words[w]) + 1) & n.words[w];
         current.words[w] = r;
         if (r) break;
      }
      if (w == n.words.size()) current.words.clear();
      current.trim();
   }

   private:
   BitSet n;
   BitSet current;
};

}
