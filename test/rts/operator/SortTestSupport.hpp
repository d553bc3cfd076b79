// Test support for sorts: stand-ins for generated comparators and tuple tests, tuples of a key and an arrival number,
// and the top-k store as generated code drives it, with the naive answer it must give.
#pragma once

#include "rts/operator/Sort.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace norda::test {

// A generated function of signature bool(void*, void*) as run-time code sees it: a holder whose
// entry calls the test's function.
class TestPredicate {
   public:
   // owner is the backend that compiled the function, when the test needs one.
   explicit TestPredicate(std::function<bool(void*, void*)> function, codegen::Backend* owner = nullptr)
      : function(std::move(function)) {
      holder.entry = reinterpret_cast<const void*>(&call);
      holder.owner = owner;
   }
   TestPredicate(const TestPredicate&) = delete;
   TestPredicate& operator=(const TestPredicate&) = delete;

   Sort::Comparator lambda() { return Sort::Comparator(Lambda(&holder)); }

   private:
   static bool call(void* left, void* right, const LambdaHolder* holder) {
      return reinterpret_cast<const TestPredicate*>(holder)->function(left, right);
   }

   // First, so that the holder's address is the object's.
   LambdaHolder holder;
   std::function<bool(void*, void*)> function;
};

// The tuples of these tests: a group, a key and the arrival number, stored unaligned.
struct TestTuple {
   uint32_t group;
   uint32_t key;
   uint32_t arrival;
};

inline TestTuple readTuple(const void* tuple) {
   TestTuple value;
   std::memcpy(&value, tuple, sizeof(value));
   return value;
}

inline void writeTuple(void* tuple, TestTuple value) { std::memcpy(tuple, &value, sizeof(value)); }

// Ordered by group, then key; the arrival number does not count.
inline bool lessByGroupAndKey(void* left, void* right) {
   TestTuple a = readTuple(left), b = readTuple(right);
   return a.group != b.group ? a.group < b.group : a.key < b.key;
}

// The (group, key) pairs of the sorted range, in order.
inline std::vector<std::pair<uint32_t, uint32_t>> groupsAndKeys(const Sort& sort) {
   std::vector<std::pair<uint32_t, uint32_t>> result;
   for (void** tuple = sort.sortedBegin; tuple != sort.sortedEnd; ++tuple)
      result.emplace_back(readTuple(*tuple).group, readTuple(*tuple).key);
   return result;
}

inline bool sameGroupAndKey(void* left, void* right) {
   TestTuple a = readTuple(left), b = readTuple(right);
   return a.group == b.group && a.key == b.key;
}

// How the keys of a top-k input arrive: spread wide, with many ties, in the order or against it (each one entering).
enum class Arrangement { Wide, ManyTies, Ascending, Descending };

inline std::vector<uint32_t> keysArranged(Arrangement arrangement, uint32_t count, std::mt19937& random) {
   std::vector<uint32_t> keys;
   for (uint32_t i = 0; i < count; ++i) {
      switch (arrangement) {
         case Arrangement::Wide: keys.push_back(static_cast<uint32_t>(random() % 1000000)); break;
         case Arrangement::ManyTies: keys.push_back(static_cast<uint32_t>(random() % 7)); break;
         case Arrangement::Ascending: keys.push_back(i); break;
         case Arrangement::Descending: keys.push_back(count - i); break;
      }
   }
   return keys;
}

// Behind its TestTuple a top-k tuple carries filler bytes of its arrival, their count in front of them (16 bits), so
// that tuples differ in size.
inline uint8_t fillerByte(uint32_t arrival, uint32_t position) { return static_cast<uint8_t>(arrival * 7 + position); }

// Whether the tuple's filler bytes are those of its arrival.
inline bool fillerIntact(const void* tuple) {
   const uint32_t arrival = readTuple(tuple).arrival;
   const auto* filler = static_cast<const uint8_t*>(tuple) + sizeof(TestTuple);
   uint16_t length;
   std::memcpy(&length, filler, sizeof(length));
   for (uint32_t position = 0; position < length; ++position)
      if (filler[sizeof(length) + position] != fillerByte(arrival, position)) return false;
   return true;
}

// Offers the tuple with its filler to a top-k store as generated code does: once k tuples are held it is stored only
// when it sorts strictly before the store's bound. Returns whether it was stored.
inline bool offerToTop(Sort& sort, TestTuple tuple, uint64_t k, uint16_t fillerLength) {
   std::vector<uint8_t> candidate(sizeof(TestTuple) + sizeof(fillerLength) + fillerLength);
   writeTuple(candidate.data(), tuple);
   std::memcpy(candidate.data() + sizeof(TestTuple), &fillerLength, sizeof(fillerLength));
   for (uint32_t position = 0; position < fillerLength; ++position)
      candidate[sizeof(TestTuple) + sizeof(fillerLength) + position] = fillerByte(tuple.arrival, position);
   if (sort.topBound && !lessByGroupAndKey(candidate.data(), sort.topBound)) return false;
   std::memcpy(sort.storeInputTupleTop(static_cast<uint32_t>(candidate.size()), k), candidate.data(), candidate.size());
   return sort.storeInputTupleTopDone(k);
}

// The naive answer: the tuples fully sorted by group and key, the earlier arrival first among equal ones, cut after k.
inline std::vector<TestTuple> naiveTop(std::vector<TestTuple> input, uint64_t k) {
   std::stable_sort(input.begin(), input.end(), [](const TestTuple& a, const TestTuple& b) {
      return a.group != b.group ? a.group < b.group : a.key < b.key;
   });
   input.resize(std::min<uint64_t>(k, input.size()));
   return input;
}

}
