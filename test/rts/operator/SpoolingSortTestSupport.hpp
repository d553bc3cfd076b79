// Test support for the spooling sort and window: tuples of a key, a sequence number and a filler whose bytes follow
// from both, and native functions standing for the generated comparator and consumer.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace norda::test {

// The head of every test tuple; size bytes in all, the rest filled by fill.
struct SortTuple {
   int64_t key;
   uint64_t sequence;
   uint32_t size;
};

inline uint8_t fillByte(const SortTuple& head, uint32_t i) { return static_cast<uint8_t>(head.sequence * 31 + i * 7); }

inline void writeSortTuple(void* place, int64_t key, uint64_t sequence, uint32_t size) {
   SortTuple head{key, sequence, size};
   std::memcpy(place, &head, sizeof(head));
   auto* bytes = static_cast<uint8_t*>(place);
   for (uint32_t i = sizeof(head); i < size; ++i) bytes[i] = fillByte(head, i);
}

inline SortTuple readSortTuple(const void* tuple) {
   SortTuple head;
   std::memcpy(&head, tuple, sizeof(head));
   return head;
}

// Whether the filler came back as it was written.
inline bool fillerIntact(const void* tuple) {
   SortTuple head = readSortTuple(tuple);
   auto* bytes = static_cast<const uint8_t*>(tuple);
   for (uint32_t i = sizeof(head); i < head.size; ++i)
      if (bytes[i] != fillByte(head, i)) return false;
   return true;
}

// The comparator: by key, a duplicate when the keys are equal. Its holder's context counts the
// calls and raises an error at the call given.
struct KeyOrder {
   uint64_t calls = 0;
   uint64_t failAt = UINT64_MAX;
   void* state = nullptr;

   static int compare(void* state, const void* left, const void* right, bool& duplicate, const LambdaHolder* holder) {
      KeyOrder& order = *static_cast<KeyOrder*>(const_cast<void*>(holder->context.load()));
      order.state = state;
      if (++order.calls == order.failAt) throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "comparison failed"));
      int64_t a = readSortTuple(left).key, b = readSortTuple(right).key;
      duplicate = a == b;
      return a < b ? -1 : (a > b ? 1 : 0);
   }
};

// The consumer: every tuple's head, with the filler checked.
struct SeenSortTuples {
   std::vector<SortTuple> tuples;
   bool fillersIntact = true;
   void* a = nullptr;
   void* b = nullptr;

   static void record(void* a, void* b, const void* tuple, const LambdaHolder* holder) {
      SeenSortTuples& seen = *static_cast<SeenSortTuples*>(const_cast<void*>(holder->context.load()));
      seen.a = a;
      seen.b = b;
      seen.tuples.push_back(readSortTuple(tuple));
      seen.fillersIntact = seen.fillersIntact && fillerIntact(tuple);
   }
   std::vector<int64_t> keys() const {
      std::vector<int64_t> result;
      for (const SortTuple& tuple : tuples) result.push_back(tuple.key);
      return result;
   }
};

}
