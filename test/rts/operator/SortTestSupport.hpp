// Test support for sorts: stand-ins for generated comparators and tuple tests, and tuples of a key and an arrival number.
#pragma once

#include "rts/operator/Sort.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <cstring>
#include <functional>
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

}
