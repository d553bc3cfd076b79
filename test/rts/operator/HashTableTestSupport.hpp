// Test support for the run-time hash table: stand-ins for the generated lambdas it calls, the
// lookup generated code performs, rows of a key and two counts, and a fixture over a real scheduler.
#pragma once

#include "rts/operator/HashTable.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace norda::test {

// A generated function of signature R(A...) as run-time code sees it: a holder whose entry calls
// the test's function.
template <class Signature>
class TestFunction;

template <class R, class... A>
class TestFunction<R(A...)> {
   public:
   explicit TestFunction(std::function<R(A...)> function) : function(std::move(function)) {
      holder.entry = reinterpret_cast<const void*>(&call);
   }
   TestFunction(const TestFunction&) = delete;
   TestFunction& operator=(const TestFunction&) = delete;

   TypedLambda<R(A...)> lambda() { return TypedLambda<R(A...)>(Lambda(&holder)); }

   private:
   static R call(A... arguments, const LambdaHolder* holder) {
      return reinterpret_cast<const TestFunction*>(holder)->function(arguments...);
   }

   // First, so that the holder's address is the object's.
   LambdaHolder holder;
   std::function<R(A...)> function;
};

// The rows of these tests: a key and two count words, stored at even addresses.
struct Row {
   uint64_t key;
   uint64_t count;
   uint64_t partner;
};

inline Row readRow(const void* payload) {
   Row row;
   std::memcpy(&row, payload, sizeof(row));
   return row;
}

inline void writeRow(void* payload, Row row) { std::memcpy(payload, &row, sizeof(row)); }

// A well-mixed hash of a key, so that slots, tags, sketch registers and partitions all vary.
inline uint64_t hashOf(uint64_t key) {
   uint64_t z = key + 0x9E3779B97F4A7C15ull;
   z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
   z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
   return z ^ (z >> 31);
}

inline uint64_t tagBit(const HashTable& table, uint64_t hash) {
   return uint64_t{1} << (HashTable::markerShift + ((hash >> (table.shift - HashTable::extraBits)) & 15));
}

// The entries stored with hash, found as generated code finds them: one slot word, its tag bit,
// then the chain.
inline std::vector<HashTable::Entry*> lookup(const HashTable& table, uint64_t hash) {
   std::vector<HashTable::Entry*> found;
   uint64_t word = table.directory[hash >> table.shift];
   if (!(word & tagBit(table, hash))) return found;
   for (auto* entry = reinterpret_cast<HashTable::Entry*>(word & HashTable::markerMask); entry; entry = entry->next)
      if (entry->hash == hash) found.push_back(entry);
   return found;
}

// The keys and summed counts of every row in the hashed chains of a table.
inline std::map<uint64_t, uint64_t> countsOf(const HashTable& table) {
   std::map<uint64_t, uint64_t> counts;
   for (uint64_t s = 0; s < table.directorySize; ++s)
      for (auto* entry = reinterpret_cast<HashTable::Entry*>(table.directory[s] & HashTable::markerMask); entry;
           entry = entry->next) {
         Row row = readRow(entry->payload());
         counts[row.key] += row.count;
      }
   return counts;
}

// The merge callback of an aggregation: every entry of the partition lists is added to the
// row of its key in the partition table, or linked when the key is new.
class AggregatingMerge {
   public:
   AggregatingMerge()
      : function([](void*, HashTable* table, HashTable::Entry** heads, uint64_t begin, uint64_t end) {
           for (uint64_t i = begin; i < end; ++i)
              for (HashTable::Entry* entry = heads[i]; entry;) {
                 HashTable::Entry* next = entry->next;
                 Row row = readRow(entry->payload());
                 auto partners = lookup(*table, entry->hash);
                 HashTable::Entry* partner = nullptr;
                 for (auto* candidate : partners)
                    if (readRow(candidate->payload()).key == row.key) partner = candidate;
                 if (partner) {
                    Row combined = readRow(partner->payload());
                    combined.count += row.count;
                    writeRow(partner->payload(), combined);
                 } else {
                    table->insert(entry);
                 }
                 entry = next;
              }
        }) {}

   HashTable::MergeCallback lambda() { return function.lambda(); }

   private:
   TestFunction<void(void*, HashTable*, HashTable::Entry**, uint64_t, uint64_t)> function;
};

// A query over a scheduler of the given worker count, with thread states that each hold a
// thread-local table and its flag byte.
class HashTableFixture {
   public:
   static constexpr uint64_t tableOffset = 0;
   static constexpr uint64_t flagOffset = sizeof(HashTable);

   explicit HashTableFixture(unsigned workers = 4) : environment(workers, workers) {}
   ~HashTableFixture() {
      for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot)
         if (flag(slot)) HashTable::destroy(local(slot));
      ThreadStateContainer::destroy(resources, container);
   }

   ThreadStateContainer* states() const { return container; }
   uint8_t& flag(uint64_t slot) {
      return static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(states(), slot))[flagOffset];
   }
   HashTable& local(uint64_t slot) {
      return *reinterpret_cast<HashTable*>(static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(states(), slot)) + tableOffset);
   }
   // The slot's table, set up as generated code does on the slot's first tuple.
   HashTable& localInUse(uint64_t slot, unsigned extraLists = 0) {
      if (!flag(slot)) {
         HashTable::initMT(local(slot), resources, extraLists);
         local(slot).reset();
         flag(slot) = 1;
      }
      return local(slot);
   }

   // Bytes of the query's region in use, without those it keeps for reuse.
   uint64_t liveBytes() const { return resources.memory.currentUsage() - resources.memory.debugGetCurrentFreelistSize(); }

   QueryEnvironment environment;
   LargeQueryResources resources{environment.transaction};

   private:
   ThreadStateContainer* container = ThreadStateContainer::create(resources, sizeof(HashTable) + 8, true, {});
};

}
