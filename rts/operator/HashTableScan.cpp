// Reading a built run-time hash table back: slot ranges of one directory or of every partition
// table handed to a scan lambda of generated code (holding the data errors of rows that a parallel
// limit above does without), and the in-place merges of EXCEPT, INTERSECT
// and their ALL forms between partition tables and partition lists.
#include "rts/operator/HashTable.hpp"

#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/Limit.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace norda {

namespace {

using Entry = HashTable::Entry;

// The expected set-lambda calls at which an adaptive backend compiles it cheaply, and optimised.
constexpr double cheapWorkThreshold = 10000;
constexpr double optimizedWorkThreshold = 100000;

// The value picks the branch of mergeSetPartition at compile time. IntersectAll has no test of its
// own there and takes the final else, so a further form needs its own branch before that one.
enum SetForm { Except = 0, Intersect = 1, ExceptAll = 2, IntersectAll = 3 };

// Copies the count out because a byte pointer into a payload promises no alignment for a uint64_t;
// storeCount writes it back the same way.
uint64_t loadCount(const uint8_t* field) noexcept {
   uint64_t value;
   std::memcpy(&value, field, sizeof(value));
   return value;
}

void storeCount(uint8_t* field, uint64_t value) noexcept {
   std::memcpy(field, &value, sizeof(value));
}

// Takes entry out of the chain of slot; previous is its predecessor or null.
void unlink(uint64_t& slot, Entry* previous, Entry* entry) noexcept {
   // The slot is rewritten only when its first entry goes. Its marker bits stay while a chain
   // remains, so they may still cover the removed entry, which costs a needless walk but hides no
   // match. An emptied chain leaves zero, without any marker bits.
   if (previous)
      previous->next = entry->next;
   else if (entry->next)
      slot = reinterpret_cast<uint64_t>(entry->next) | (slot & HashTable::markerBits);
   else
      slot = 0;
}

}

// Hands out slot ranges of one directory, shrinking the claims as the range runs out; a lambda
// returning false ends the scan for every worker, as does a kept error of a row a limit does without
// (the ranges after it are not started).
class ScanHashTableTask final : public QueryTask {
   public:
   ScanHashTableTask(QueryResources& resources, HashTable::ScanLambda lambda, uint64_t end, HashTable& table,
      void* context, ThreadStateContainer* container, LambdaProgressTracking::WorkTrackingGuard&& tracking,
      LimitRowErrors& rowErrors)
      : QueryTask(resources, "scan-hashtable"), lambda(lambda), cursor(0), end(end), table(&table), context(context),
        container(container), tracking(std::move(tracking)), rowErrors(rowErrors) {}

   // Claims one range per call by compare-and-swap on the cursor. A failed exchange reloads begin,
   // so the end test and the claim size are worked out again from what is really left.
   bool run(unsigned slot) override {
      uint64_t begin = cursor.load();
      uint64_t claimed;
      do {
         if (begin >= end) return false;
         uint64_t rest = end - begin;
         // With g for grainSize, a rest of 3g gives up g. A rest of 1.5g is split into two claims
         // of 0.75g, where a full grain would leave a stub of 0.5g. A rest of g or less is taken
         // whole.
         claimed = rest <= HashTable::grainSize ? rest : rest > 2 * HashTable::grainSize ? HashTable::grainSize : rest / 2;
      } while (!cursor.compare_exchange_weak(begin, begin + claimed));
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, claimed);
      // On a false result the cursor jumps to end. A worker in the middle of its exchange then
      // fails, reads end and leaves, while ranges claimed earlier still run to their own end.
      if (rowErrors.runPiece(slot, begin, [&] {
             return lambda(context, ThreadStateContainer::accessThreadState(container, slot), table,
                static_cast<int64_t>(begin), static_cast<int64_t>(begin + claimed));
          }))
         return true;
      // The other workers find nothing left.
      cursor.store(end);
      return false;
   }

   private:
   HashTable::ScanLambda lambda;
   // First slot not yet claimed. It only grows and never passes end, because a claim is at most
   // the rest.
   std::atomic<uint64_t> cursor;
   uint64_t end;
   HashTable* table;
   void* context;
   ThreadStateContainer* container;
   LambdaProgressTracking::WorkTrackingGuard tracking;
   // Held by reference: the scan that creates the task keeps the object alive and settles it once
   // the task is done.
   LimitRowErrors& rowErrors;
};

void HashTable::executeHashTableScan(QueryResources& resources, void* context, ThreadStateContainer* container,
   HashTable& table, bool forceSerial, ScanLambda lambda) {
   // The extra lists are numbered after the directory: slot directorySize is the first of them, so
   // the lambda must tell the two kinds apart by number.
   uint64_t slots = table.directorySize + table.extraListCount;
   if (slots > grainSize) {
      LimitRowErrors rowErrors(container);
      executeInlineTask<ScanHashTableTask>(resources, forceSerial, lambda, slots, table, context, container,
         LambdaProgressTracking::trackMT(resources, lambda, slots, "execute-ht-scan-mt"), rowErrors);
      // Settled only after the task has returned, when no worker can add another error.
      rowErrors.settle();
      return;
   }
   // At most one grain of slots is scanned directly on the calling thread with thread state 0. The
   // lambda's result is not needed, as there is no later range to hold back.
   LambdaProgressTracking::WorkTrackingGuard tracking =
      LambdaProgressTracking::trackST(resources, lambda, slots, "execute-ht-scan-st");
   LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, 0, slots);
   lambda(context, ThreadStateContainer::accessThreadState(container, 0), &table, 0, static_cast<int64_t>(slots));
}

void HashTable::executePartitionedHashTableScan(QueryResources& resources, void* context,
   ThreadStateContainer* container, HashTable& table, bool forceSerial, ScanLambda lambda) {
   // Set once on the calling thread before any partition is built, so the workers do not write it
   // concurrently.
   table.partitionReserve = table.computePartitionReserve();
   // The share of progress that each scanned partition reports, whatever it really holds: 100,000
   // flushed entries give 195, and fewer than 512 give 0.
   const uint64_t perPartition = table.flushedEntries >> 9;
   LambdaProgressTracking::WorkTrackingGuard mergerTracking =
      LambdaProgressTracking::trackMT(resources, table.mergeCallback, partitionCount, "ht-partitioned-scan-merger");
   LambdaProgressTracking::WorkTrackingGuard workerTracking =
      LambdaProgressTracking::trackMT(resources, lambda, table.flushedEntries, "ht-partitioned-scan-worker");
   // Counts one unit of merge progress per partition, out of partitionCount. The result may be
   // null, and the scan loop then skips the partition.
   auto build = [&](uint64_t partition, unsigned slot) {
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(mergerTracking, slot, 1);
      return table.getOrBuildPartitionedHashTable(context, static_cast<unsigned>(partition));
   };
   // A serial scan of many entries has the workers build the partition tables first: the merges touch every entry
   // that the workers wrote, while the rows still reach the consumers on the calling thread, partition by partition.
   const bool builtAhead = forceSerial && table.flushedEntries > grainSize;
   if (builtAhead)
      parallelFor(
         false,
         [&](uint64_t begin, uint64_t end, unsigned slot) {
            for (uint64_t i = begin; i < end; ++i) build(i, slot);
         },
         0, partitionCount, partitionGrain(table.flushedEntries), resources, "ht-partitioned-scan-build");
   // The merge of a partition is no row of the scan: its errors are raised at once.
   LimitRowErrors rowErrors(container);
   parallelFor(
      forceSerial,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         for (uint64_t i = begin; i < end; ++i) {
            // Tables built ahead are read from partitionTables instead of being requested again,
            // so each partition's merge is counted once. This relies on the build loop having
            // finished for all partitions.
            HashTable* partition = builtAhead ? table.partitionTables[i] : build(i, slot);
            if (!partition) continue;
            LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(workerTracking, slot, perPartition);
            rowErrors.runPiece(slot, i, [&] {
               // Only directory slots are passed here; the partition's extra lists are not part of
               // this range.
               return lambda(context, ThreadStateContainer::accessThreadState(container, slot), partition, 0,
                  static_cast<int64_t>(partition->directorySize));
            });
         }
      },
      0, partitionCount, partitionGrain(table.flushedEntries), resources, "ht-partitioned-scan");
   rowErrors.settle();
}

// Visits the partitions in ascending order on the calling thread, building each one just before
// its scan, and uses thread state 0 throughout.
void HashTable::executePartitionedSerialScan(QueryResources& resources, void* context, ThreadStateContainer* container,
   HashTable& table, bool withExtraSlots, ScanLambda lambda) {
   LambdaProgressTracking::WorkTrackingGuard tracking =
      LambdaProgressTracking::trackST(resources, lambda, partitionCount, "ht-partitioned-serial-scan");
   void* state = ThreadStateContainer::accessThreadState(container, 0);
   for (unsigned i = 0; i < partitionCount; ++i) {
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, 0, 1);
      HashTable* partition = table.getOrBuildPartitionedHashTable(context, i);
      if (!partition) continue;
      // With withExtraSlots the range runs on past the directory, so a lambda called that way must
      // accept slot numbers from directorySize upwards.
      uint64_t slots = partition->directorySize + (withExtraSlots ? partition->extraListCount : 0);
      lambda(context, state, partition, 0, static_cast<int64_t>(slots));
   }
}

// Probes the left input's partition table with the right input's entries, which wait in the
// partition list. The left table is read from partitionTables and not built here, so it has to
// exist beforehand. Without one the left side is empty, every form yields nothing, and the right
// list is simply dropped.
template <int Form>
void HashTable::mergeSetPartition(unsigned partition, SetLambda lambda) {
   HashTable* left = partitionTables[partition];
   if (!left) {
      partitionHeads[partition] = nullptr;
      return;
   }
   // INTERSECT moves its matches into a fresh table, so whatever stays behind in left is the part
   // without a partner. The other forms edit left in place.
   HashTable* kept = Form == Intersect ? createHT(partition) : left;
   for (Entry* right = partitionHeads[partition]; right; right = right->next) {
      // Taken by reference because unlink may have to replace the head of the chain.
      uint64_t& slot = left->directory[right->hash >> left->shift];
      // A missing tag proves that no entry of the chain has this hash. A present tag proves
      // nothing, since several entries share the slot, so the walk still compares hashes and then
      // keys.
      if (!(slot & left->tagOf(right->hash))) continue;
      Entry* previous = nullptr;
      for (auto* entry = reinterpret_cast<Entry*>(slot & markerMask); entry; previous = entry, entry = entry->next) {
         if (entry->hash != right->hash) continue;
         uint8_t* leftCount = nullptr;
         uint8_t* rightCount = nullptr;
         // Zero means the keys are equal. The call also hands back the addresses of both counts,
         // which only the ALL forms read.
         if (lambda(entry->payload(), right->payload(), &leftCount, &rightCount) != 0) continue;
         if constexpr (Form == Except) {
            unlink(slot, previous, entry);
         } else if constexpr (Form == Intersect) {
            // Unlinking comes first, while entry->next still names the successor in left; the same
            // entry, not a copy, then goes into kept.
            unlink(slot, previous, entry);
            kept->insert(entry);
         } else if constexpr (Form == ExceptAll) {
            // Several right entries may hit one left entry, and the subtraction adds up: 5 less 3
            // leaves 2, and a further 2 removes the entry. The comparison also keeps the unsigned
            // difference from wrapping.
            uint64_t own = loadCount(leftCount), other = loadCount(rightCount);
            if (own > other)
               storeCount(leftCount, own - other);
            else
               unlink(slot, previous, entry);
         } else {
            // Right counts gather in the second count, 8 bytes after the first, which must start
            // at zero. A left count of zero, as an earlier merge can leave behind, takes the entry
            // out instead.
            if (loadCount(leftCount) != 0)
               storeCount(leftCount + 8, loadCount(leftCount + 8) + loadCount(rightCount));
            else
               unlink(slot, previous, entry);
         }
         // A right entry affects at most one left entry. Leaving here also matters because the
         // entry may have been unlinked or moved, so its next pointer no longer leads along this
         // chain.
         break;
      }
   }
   if constexpr (Form == Intersect) {
      // The kept entries still lie in left's chunks, so these must change hands before left is
      // freed.
      left->donateDataChunks(*kept);
      freeTableObject(left);
   }
   if constexpr (Form == IntersectAll) {
      // Settles the counts once all right entries are in: a left count of 5 with right counts 2
      // and 1 becomes min(5, 3) = 3. Entries without a partner get 0 but stay in the table.
      // Clearing the second count readies it for another merge.
      for (uint64_t s = 0; s < left->directorySize; ++s)
         for (auto* entry = reinterpret_cast<Entry*>(left->directory[s] & markerMask); entry; entry = entry->next) {
            uint8_t* count = nullptr;
            uint8_t* unused = nullptr;
            // The entry is compared with itself only to learn where its count lies.
            lambda(entry->payload(), entry->payload(), &count, &unused);
            storeCount(count, std::min(loadCount(count), loadCount(count + 8)));
            storeCount(count + 8, 0);
         }
   }
   partitionHeads[partition] = nullptr;
}

template <int Form>
void HashTable::mergeSet(SetLambda lambda, bool parallel) {
   // Done before any partition starts, with the number of right entries as the estimate of calls.
   upgradeIfAdaptive(lambda, static_cast<double>(flushedEntries), cheapWorkThreshold, optimizedWorkThreshold);
   if (!parallel) {
      for (unsigned i = 0; i < partitionCount; ++i) mergeSetPartition<Form>(i, lambda);
      return;
   }
   // Every partition index is handed out once and works on its own list head and table, so the
   // probing needs no locks.
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned) {
         for (uint64_t i = begin; i < end; ++i) mergeSetPartition<Form>(static_cast<unsigned>(i), lambda);
      },
      0, partitionCount, 1, *queryResources, "ht-merge-set");
}

void HashTable::mergeExcept(SetLambda lambda, bool parallel) {
   mergeSet<Except>(lambda, parallel);
}

void HashTable::mergeIntersect(SetLambda lambda, bool parallel) {
   mergeSet<Intersect>(lambda, parallel);
}

void HashTable::mergeExceptAll(SetLambda lambda, bool parallel) {
   mergeSet<ExceptAll>(lambda, parallel);
}

void HashTable::mergeIntersectAll(SetLambda lambda, bool parallel) {
   mergeSet<IntersectAll>(lambda, parallel);
}

}
