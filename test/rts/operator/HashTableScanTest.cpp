// Tests of reading the run-time hash table back: the claimed ranges of a directory scan, every entry
// delivered exactly once serially and in parallel, partitioned scans (a forced-serial one of many entries with
// its partitions built by the workers first), errors of the scan lambda (also
// those of rows a watched limit does without),
// and the set merges of EXCEPT, INTERSECT, EXCEPT ALL and INTERSECT ALL.
#include "rts/operator/HashTable.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "test/rts/operator/HashTableTestSupport.hpp"
#include "test/rts/operator/RecordingBackendSupport.hpp"
#include "test/rts/runtime/LimitWatchSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::hashOf;
using test::readRow;
using test::Row;
using test::writeRow;

using Entry = HashTable::Entry;

// What a scan lambda saw: its slot ranges, and the keys and counts of the entries in them.
struct ScanRecord {
   // Guards ranges, counts and seen, which the scanner fills from several threads at once. The two
   // counters below are atomic because they are raised before the lock is taken.
   std::mutex mutex;
   std::vector<std::pair<int64_t, int64_t>> ranges;
   // Sum of the count fields per key, while seen holds how many entries carried the key. Both are
   // needed: an entry delivered twice shows in seen even when its count is 0.
   std::map<uint64_t, uint64_t> counts;
   std::map<uint64_t, int> seen;
   std::atomic<int> otherThreads{0};
   std::atomic<int> badStates{0};
};

// The scanner writes through the record pointer of the fixture, so a test puts a fresh ScanRecord
// there before each scan it wants to judge alone. Results of two scans would otherwise add up and
// every key would seem to be delivered twice.
class HashTableScanTest : public testing::Test, public test::HashTableFixture {
   protected:
   // Walks the chains of hashed slots and the plain lists of extra slots, as generated code does.
   test::TestFunction<bool(void*, void*, HashTable*, int64_t, int64_t)> scanner{
      [this](void* context, void* threadState, HashTable* table, int64_t begin, int64_t end) {
         EXPECT_EQ(context, &queryState);
         // The state handed to the lambda has to be that of the thread running it, looked up here
         // by the current thread's own slot. Mismatches are counted and left for the test to check
         // after the scan.
         if (threadState != ThreadStateContainer::accessThreadState(states(), ThreadStateContainer::getCurrentThreadStateSlot()))
            ++record->badStates;
         if (std::this_thread::get_id() != caller) ++record->otherThreads;
         // Rows are gathered without the lock, so parallel workers really walk their chains side
         // by side and queue only to record the result.
         std::vector<Row> rows;
         for (int64_t s = begin; s < end; ++s) {
            uint64_t word = table->directory[s];
            // Words of hashed slots carry tag bits beside the address, which must be masked off
            // before the word is used as a pointer. The extra slots start at directorySize and
            // hold plain addresses.
            if (static_cast<uint64_t>(s) < table->directorySize) word &= HashTable::markerMask;
            for (auto* entry = reinterpret_cast<Entry*>(word); entry; entry = entry->next) rows.push_back(readRow(entry->payload()));
         }
         std::lock_guard lock(record->mutex);
         record->ranges.emplace_back(begin, end);
         for (Row row : rows) {
            record->counts[row.key] += row.count;
            ++record->seen[row.key];
         }
         // False asks the scan to stop, so with stopAtFirst set the very first range already ends
         // a directory scan.
         return !stopAtFirst;
      }};

   void scan(HashTable& table, bool forceSerial) {
      HashTable::executeHashTableScan(resources, &queryState, states(), table, forceSerial, scanner.lambda());
   }

   // Held by pointer because a mutex and atomics cannot be assigned: starting over means replacing
   // the whole record.
   std::unique_ptr<ScanRecord> record = std::make_unique<ScanRecord>();
   std::thread::id caller = std::this_thread::get_id();
   int queryState = 0;
   bool stopAtFirst = false;
};

TEST_F(HashTableScanTest, DirectoryScanClaimsShrinkAsTheRangeRunsOut) {
   struct Case {
      uint64_t directorySize;
      uint32_t extraLists;
      std::vector<std::pair<int64_t, int64_t>> claims;
   };
   // The expected claims fit this rule: with more than 20000 slots left, a claim takes half of
   // them, rounded down and at most 20000; otherwise it takes the rest. For 50000 slots, half is
   // 25000, cut to 20000; of the 30000 left it takes 15000, and then the last 15000. One slot more
   // than 20000 is enough to split the range into 10000 and 10001.
   const std::vector<Case> cases = {
      {256, 0, {{0, 256}}},
      {16384, 3616, {{0, 20000}}},
      {16384, 3617, {{0, 10000}, {10000, 20001}}},
      {32768, 17232, {{0, 20000}, {20000, 35000}, {35000, 50000}}},
   };
   for (const Case& c : cases) {
      HashTable table(resources, c.extraLists);
      table.reset();
      // A directory has twice as many slots as its capacity, so reserving half the wanted size
      // gives exactly that size; the assertion below confirms it before the claims are compared.
      table.reserve(c.directorySize / 2);
      ASSERT_EQ(table.directorySize, c.directorySize);
      record = std::make_unique<ScanRecord>();
      // Only a serial scan records its claims in a fixed order, which the comparison of the range
      // vectors relies on.
      scan(table, true);
      EXPECT_EQ(record->ranges, c.claims) << c.directorySize << " + " << c.extraLists << " slots";
      EXPECT_EQ(record->otherThreads.load(), 0);
   }
}

TEST_F(HashTableScanTest, EveryEntryIsDeliveredExactlyOnceSeriallyAndInParallel) {
   constexpr uint64_t rows = 60000;
   HashTable table(resources, 2);
   table.reset();
   // The counts run from 0 to 6, so a row mixed up with its neighbour would show in the sum of its
   // key.
   for (uint64_t key = 0; key < rows; ++key) writeRow(table.storeInputTuple(hashOf(key), sizeof(Row)), Row{key, key % 7, 0});
   // Rows no probe finds, in the two extra lists.
   std::vector<uint8_t> extraRows(3 * (sizeof(Entry) + sizeof(Row)));
   for (uint64_t i = 0; i < 3; ++i) {
      auto* entry = reinterpret_cast<Entry*>(extraRows.data() + i * (sizeof(Entry) + sizeof(Row)));
      entry->hash = 0;
      // Entry 1 links to entry 0 and the others end their list. The first extra slot thus leads to
      // keys 60001 and 60000, the second to key 60002 alone.
      entry->next = i == 1 ? reinterpret_cast<Entry*>(extraRows.data()) : nullptr;
      writeRow(entry->payload(), Row{rows + i, 1, 0});
   }
   // The extra slots lie behind the hashed ones, so their index is known only once the inserts
   // have stopped growing the directory. The addresses go in without tags.
   table.directory[table.directorySize] = reinterpret_cast<uint64_t>(extraRows.data() + (sizeof(Entry) + sizeof(Row)));
   table.directory[table.directorySize + 1] = reinterpret_cast<uint64_t>(extraRows.data() + 2 * (sizeof(Entry) + sizeof(Row)));
   // With a directory of no more than one grain, the parallel round would have nothing worth
   // sharing among workers.
   ASSERT_GT(table.directorySize, HashTable::grainSize);
   for (bool forceSerial : {true, false}) {
      record = std::make_unique<ScanRecord>();
      scan(table, forceSerial);
      ASSERT_EQ(record->seen.size(), rows + 3) << "serial " << forceSerial;
      for (auto [key, times] : record->seen) EXPECT_EQ(times, 1) << "key " << key;
      // Key 59999 was stored with 59999 % 7 = 2.
      EXPECT_EQ(record->counts[rows - 1], (rows - 1) % 7);
      EXPECT_EQ(record->badStates.load(), 0);
      // A parallel scan may or may not get help from other threads, so only the serial round can
      // say anything about them.
      if (forceSerial) {
         EXPECT_EQ(record->otherThreads.load(), 0);
      }
   }
}

TEST_F(HashTableScanTest, AScanLambdaReturningFalseStopsTheDirectoryScan) {
   HashTable table(resources, 0);
   table.reset();
   // The table stays empty, but its directory grows to 131072 slots, far more than one claim.
   // Ranges are recorded even when they hold no rows, so the scanner still shows where the scan
   // stopped.
   table.reserve(50000);
   stopAtFirst = true;
   for (bool forceSerial : {true, false}) {
      record = std::make_unique<ScanRecord>();
      scan(table, forceSerial);
      // Workers that claimed a range before the stop still scan it; nobody claims after it.
      EXPECT_GE(record->ranges.size(), 1u);
      if (forceSerial) {
         EXPECT_EQ(record->ranges, (std::vector<std::pair<int64_t, int64_t>>{{0, 20000}}));
      }
   }
}

TEST_F(HashTableScanTest, AnErrorOfTheScanLambdaReachesTheCaller) {
   test::TestFunction<bool(void*, void*, HashTable*, int64_t, int64_t)> failing(
      [](void*, void*, HashTable*, int64_t, int64_t) -> bool {
         throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "scan failed"));
      });
   // Reserving 100 keeps the initial 256 slots, a single claim, while 30000 gives 65536 slots and
   // so several claims. The error has to arrive in the calling thread from either.
   for (uint64_t reserved : {100, 30000})
      for (bool forceSerial : {true, false}) {
         HashTable table(resources, 0);
         table.reset();
         table.reserve(reserved);
         try {
            HashTable::executeHashTableScan(resources, &queryState, states(), table, forceSerial, failing.lambda());
            ADD_FAILURE() << "no error";
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("22012"));
         }
      }
}

// Rows of keys i % distinct for i in [0, rows), preaggregated by the workers into a shared table.
void aggregateParallel(test::HashTableFixture& fixture, HashTable& shared, test::AggregatingMerge& merge, uint64_t rows,
   uint64_t distinct) {
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         HashTable& local = fixture.localInUse(slot);
         for (uint64_t i = begin; i < end; ++i) {
            uint64_t key = i % distinct;
            bool found = false;
            // The lookup goes by hash alone and may return entries of other keys, so the key
            // itself is compared before a count is raised.
            for (Entry* entry : test::lookup(local, hashOf(key))) {
               Row row = readRow(entry->payload());
               if (row.key != key) continue;
               ++row.count;
               writeRow(entry->payload(), row);
               found = true;
            }
            // A new group starts with count 1 in the worker's own table. The same key can start a
            // group in several workers, so the shared table may receive it more than once and
            // relies on the merge lambda to add up the counts.
            if (!found) writeRow(local.storeInputTuplePartitioned(hashOf(key), sizeof(Row)), Row{key, 1, 0});
         }
      },
      0, rows, 2000, fixture.resources, "test-preaggregate");
   // The shared table gets the merge lambda here and the later scans are given none, though they
   // may still have to build partitions. The caller's merge object must therefore live until its
   // scan is over.
   shared.exchangePartitions(fixture.states(), fixture.tableOffset, fixture.flagOffset, merge.lambda());
}

TEST_F(HashTableScanTest, PartitionedScansBuildEachPartitionAndDeliverEveryGroupOnce) {
   // ForcedSerial calls the same function as Parallel with its serial flag set; SerialScan goes
   // through a function of its own. All three must deliver the same groups.
   enum class Form { Parallel, ForcedSerial, SerialScan };
   constexpr uint64_t rows = 80000, distinct = 2500;
   for (Form form : {Form::Parallel, Form::ForcedSerial, Form::SerialScan}) {
      test::AggregatingMerge merge;
      HashTable shared(resources, 0);
      shared.reset();
      aggregateParallel(*this, shared, merge, rows, distinct);
      record = std::make_unique<ScanRecord>();
      // The lambda's result does not stop a partitioned scan.
      stopAtFirst = true;
      if (form == Form::SerialScan)
         HashTable::executePartitionedSerialScan(resources, &queryState, states(), shared, true, scanner.lambda());
      else
         HashTable::executePartitionedHashTableScan(resources, &queryState, states(), shared, form == Form::ForcedSerial,
            scanner.lambda());
      ASSERT_EQ(record->seen.size(), distinct);
      for (auto [key, times] : record->seen) EXPECT_EQ(times, 1) << "key " << key;
      // Every key occurs 80000 / 2500 = 32 times in the input. A smaller count would mean that a
      // preaggregated part of the group was lost, a larger one that it was merged twice.
      for (auto [key, count] : record->counts) EXPECT_EQ(count, rows / distinct) << "key " << key;
      EXPECT_EQ(record->badStates.load(), 0);
      if (form != Form::Parallel) {
         EXPECT_EQ(record->otherThreads.load(), 0);
      }
      // Each partition is a table of its own and is handed over whole, so its range starts at 0
      // and covers at least the 256 slots of an initial directory.
      for (auto [begin, end] : record->ranges) {
         EXPECT_EQ(begin, 0);
         EXPECT_GE(end, 256);
      }
      if (form != Form::SerialScan) {
         // There are 512 partitions, so the shift by 9 gives the average number of entries in
         // each, capped at 1024. For example, 20000 flushed entries would give 39.
         EXPECT_EQ(shared.partitionReserve, std::min<uint64_t>(shared.flushedEntries >> 9, 1024));
      }
      // The workers' tables belong to this round only. Clearing the flag along with the table
      // keeps the slot from being taken for one that still holds a table.
      for (uint64_t slot = 0; slot < states()->getSlotCount(); ++slot)
         if (flag(slot)) {
            HashTable::destroy(local(slot));
            flag(slot) = 0;
         }
   }
}

TEST_F(HashTableScanTest, AForcedSerialScanOfManyEntriesHasEveryPartitionBuiltBeforeItsFirstRow) {
   // Four workers preaggregate twice as many rows as groups: 2500 groups flush fewer entries than a grain, so the
   // serial scan builds each partition as it reaches it; 60000 groups flush more, so the workers build them all first.
   struct Case {
      uint64_t distinct;
      bool builtAhead;
   };
   for (Case c : {Case{2500, false}, Case{60000, true}}) {
      SCOPED_TRACE(c.distinct);
      test::AggregatingMerge merge;
      HashTable shared(resources, 0);
      shared.reset();
      // Keys repeat with period distinct, so each one occurs exactly twice, perhaps in different
      // workers, and must come out with count 2.
      aggregateParallel(*this, shared, merge, 2 * c.distinct, c.distinct);
      // The flushed entries lie between the number of groups and the number of rows: at most 5000
      // in the first case, at least 60000 in the second.
      ASSERT_EQ(shared.flushedEntries > HashTable::grainSize, c.builtAhead) << shared.flushedEntries;
      // Counts the partitions that received entries, as only these get a table. This has to happen
      // before the scan, which turns the lists into tables.
      uint64_t listed = 0;
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) listed += shared.partitionHeads[i] != nullptr;
      record = std::make_unique<ScanRecord>();
      // Stays empty if the lambda is never called, which the test tells apart from a call that
      // found no table built.
      std::optional<uint64_t> builtAtFirstRow;
      test::TestFunction<bool(void*, void*, HashTable*, int64_t, int64_t)> watching{
         [&](void* context, void* threadState, HashTable* table, int64_t begin, int64_t end) {
            // Only the first call looks, since later ones would also count partitions built in the
            // meantime. No lock is needed because the forced serial scan calls the lambda on one
            // thread.
            if (!builtAtFirstRow) {
               builtAtFirstRow = 0;
               for (unsigned i = 0; i < HashTable::partitionCount; ++i) *builtAtFirstRow += shared.partitionTables[i] != nullptr;
            }
            return scanner.lambda()(context, threadState, table, begin, end);
         }};
      HashTable::executePartitionedHashTableScan(resources, &queryState, states(), shared, true, watching.lambda());
      ASSERT_EQ(record->seen.size(), c.distinct);
      for (auto [key, times] : record->seen) EXPECT_EQ(times, 1) << "key " << key;
      for (auto [key, count] : record->counts) EXPECT_EQ(count, 2u) << "key " << key;
      // The rows reach the scan on the calling thread alone, with its thread state.
      EXPECT_EQ(record->otherThreads.load(), 0);
      EXPECT_EQ(record->badStates.load(), 0);
      ASSERT_TRUE(builtAtFirstRow);
      // Without building ahead, only the partition now being scanned has a table when its first
      // row arrives.
      EXPECT_EQ(*builtAtFirstRow, c.builtAhead ? listed : 1u);
      for (uint64_t slot = 0; slot < states()->getSlotCount(); ++slot)
         if (flag(slot)) {
            HashTable::destroy(local(slot));
            flag(slot) = 0;
         }
   }
}

TEST_F(HashTableScanTest, AWatchedLimitHoldsTheDataErrorsOfRowsItDoesWithout) {
   // A directory scan and a partitioned scan whose lambda raises for rows of keys from half the keys on: once the
   // limit is used up such a data error is none; while rows are still wanted, and for other errors, the scan raises.
   constexpr uint64_t rows = 80000, distinct = 2500;
   struct Case {
      uint64_t remainder;
      Sqlstate state;
      const char* raised;
   };
   // The lambda below captures this variable by reference, so one lambda serves every case: each
   // round sets the state it is to raise.
   Sqlstate failingState = makeSqlstate("22012");
   test::TestFunction<bool(void*, void*, HashTable*, int64_t, int64_t)> failing(
      [&](void*, void*, HashTable* table, int64_t begin, int64_t end) -> bool {
         // Keys 1250 to 2499 raise and smaller ones pass, so a scan meets rows of both kinds. As
         // in the scanner, only words of hashed slots are masked.
         for (int64_t s = begin; s < end; ++s) {
            uint64_t word = table->directory[s];
            if (static_cast<uint64_t>(s) < table->directorySize) word &= HashTable::markerMask;
            for (auto* entry = reinterpret_cast<Entry*>(word); entry; entry = entry->next)
               if (readRow(entry->payload()).key >= distinct / 2) throw test::dataError("faulty row", failingState);
         }
         return true;
      });
   // With nothing left to deliver, the class 22 states are dropped, but 53200, which is no data
   // error, still gets out. With 3 rows still wanted, even a data error is raised.
   for (const Case& c : {Case{0, makeSqlstate("22012"), "nothing"}, Case{3, makeSqlstate("22012"), "22012"}, Case{0, makeSqlstate("22003"), "nothing"},
                         Case{0, makeSqlstate("53200"), "53200"}})
      for (bool partitioned : {false, true})
         for (bool forceSerial : {false, true}) {
            SCOPED_TRACE(toString(c.state) + " with " + std::to_string(c.remainder) + " left, partitioned " + std::to_string(partitioned) +
                         ", serial " + std::to_string(forceSerial));
            failingState = c.state;
            test::WatchedLimit limit(resources, c.remainder);
            // The scan runs on a container of its own, the one the limit is fed from, while the
            // preaggregation keeps using the fixture's states. The limit is connected before the
            // scan starts.
            ThreadStateContainer* scanned = ThreadStateContainer::create(resources, 1, true, {});
            limit.feedFrom(scanned);
            test::AggregatingMerge merge;
            HashTable table(resources, 0);
            table.reset();
            if (partitioned) {
               aggregateParallel(*this, table, merge, rows, distinct);
            } else {
               // Each row becomes an entry of its own, without a search for equal keys. The
               // directory therefore grows with the 80000 rows and not with the 2500 keys, which
               // takes it beyond a grain.
               for (uint64_t key = 0; key < rows; ++key) writeRow(table.storeInputTuple(hashOf(key % distinct), sizeof(Row)), Row{key % distinct, 1, 0});
               ASSERT_GT(table.directorySize, HashTable::grainSize);
            }
            EXPECT_EQ(test::stateRaisedBy([&] {
                         if (partitioned)
                            HashTable::executePartitionedHashTableScan(resources, &queryState, scanned, table, forceSerial, failing.lambda());
                         else
                            HashTable::executeHashTableScan(resources, &queryState, scanned, table, forceSerial, failing.lambda());
                      }),
                      c.raised);
            ThreadStateContainer::destroy(resources, scanned);
            for (uint64_t slot = 0; slot < states()->getSlotCount(); ++slot)
               if (flag(slot)) {
                  HashTable::destroy(local(slot));
                  flag(slot) = 0;
               }
         }
}

// Left rows deduplicated into partition tables, right rows in the partition lists of the same table.
class SetOperation {
   public:
   // The order of the steps decides which side a row belongs to. The first exchange and
   // finishPartitions turn the left rows into tables; rows stored after that are only exchanged
   // and stay in the lists as the right side. Storing the right rows before finishPartitions would
   // merge them into the left ones. No thread states are passed because all rows are stored
   // directly in this table.
   SetOperation(QueryResources& resources, const std::vector<Row>& left, const std::vector<Row>& right) : table(resources, 0) {
      table.reset();
      for (Row row : left) store(row);
      table.exchangePartitions(nullptr, 0, 0, merge.lambda());
      table.finishPartitions(nullptr, false, false);
      for (Row row : right) store(row);
      table.exchangePartitions(nullptr, 0, 0, merge.lambda());
   }

   // Key and own count of every row left in the partition tables.
   std::map<uint64_t, uint64_t> result() const {
      std::map<uint64_t, uint64_t> counts;
      for (unsigned i = 0; i < HashTable::partitionCount; ++i)
         if (HashTable* partition = table.partitionTables[i]) {
            // A key's hash puts it in exactly one partition, so the assignment cannot overwrite a
            // count from another partition.
            for (auto [key, count] : test::countsOf(*partition)) counts[key] = count;
         }
      return counts;
   }

   HashTable table;
   test::AggregatingMerge merge;

   private:
   void store(Row row) { writeRow(table.storeInputTuplePartitioned(hashOf(row.key), sizeof(Row)), row); }
};

// Equal keys; the count fields are the rows' second and third words.
test::TestFunction<int32_t(uint8_t*, uint8_t*, uint8_t**, uint8_t**)> keyComparison(
   [](uint8_t* left, uint8_t* right, uint8_t** leftCount, uint8_t** rightCount) -> int32_t {
      // Zero stands for equal rows. For different keys the count pointers are left unset, so they
      // may be read only after a zero result; they then point just behind the 8-byte key of each
      // row.
      if (readRow(left).key != readRow(right).key) return 1;
      *leftCount = left + 8;
      *rightCount = right + 8;
      return 0;
   });

TEST_F(HashTableScanTest, SetMergesKeepRemoveOrRecountTheLeftRows) {
   using Merge = void (HashTable::*)(HashTable::SetLambda, bool);
   struct Case {
      const char* name;
      Merge merge;
      std::vector<Row> left, right;
      std::map<uint64_t, uint64_t> expected;
   };
   const std::vector<Row> distinctLeft = {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}};
   const std::vector<Row> repeatedRight = {{2, 1, 0}, {2, 1, 0}, {4, 1, 0}, {9, 1, 0}};
   // EXCEPT ALL subtracts counts and drops a row that reaches zero: key 1 keeps 3 - 1 = 2, key 2
   // with 3 - 3 goes, and key 7 has no left row to act on. INTERSECT ALL takes the smaller count,
   // with repeated right rows added up: key 1 gets min(2, 1 + 4) = 2 and key 6 gets min(4, 1) = 1.
   // Key 3 has no partner and stays with count 0, so a reader of the result has to expect such
   // rows.
   const std::vector<Case> cases = {
      {"except", &HashTable::mergeExcept, distinctLeft, repeatedRight, {{1, 1}, {3, 1}}},
      {"except, empty right", &HashTable::mergeExcept, distinctLeft, {}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"intersect", &HashTable::mergeIntersect, distinctLeft, repeatedRight, {{2, 1}, {4, 1}}},
      {"intersect, empty right", &HashTable::mergeIntersect, distinctLeft, {}, {}},
      {"except all", &HashTable::mergeExceptAll, {{1, 3, 0}, {2, 3, 0}, {5, 2, 0}}, {{1, 1, 0}, {2, 3, 0}, {7, 1, 0}},
         {{1, 2}, {5, 2}}},
      {"except all, empty right", &HashTable::mergeExceptAll, {{1, 3, 0}}, {}, {{1, 3}}},
      {"intersect all", &HashTable::mergeIntersectAll, {{1, 2, 0}, {3, 1, 0}, {6, 4, 0}},
         {{1, 1, 0}, {1, 4, 0}, {6, 1, 0}}, {{1, 2}, {3, 0}, {6, 1}}},
      {"intersect all, empty right", &HashTable::mergeIntersectAll, {{1, 2, 0}, {6, 4, 0}}, {}, {{1, 0}, {6, 0}}},
      {"nothing on the left", &HashTable::mergeIntersect, {}, repeatedRight, {}},
   };
   for (const Case& c : cases)
      for (bool parallel : {false, true}) {
         SCOPED_TRACE(testing::Message() << c.name << (parallel ? ", parallel" : ", serial"));
         // A merge changes the left tables and uses up the right lists, so the serial and the
         // parallel run each need a newly built operation.
         SetOperation operation(resources, c.left, c.right);
         (operation.table.*c.merge)(keyComparison.lambda(), parallel);
         EXPECT_EQ(operation.result(), c.expected);
         for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
            // The right lists are gone after the merge even in partitions that had no left row to
            // compare them with.
            EXPECT_EQ(operation.table.partitionHeads[i], nullptr);
            // Partitions without left rows get no table, not even for an intersection.
            bool hasLeft = std::any_of(c.left.begin(), c.left.end(), [&](Row row) { return (hashOf(row.key) & 511) == i; });
            // What counts is the left input, not the result: a partition whose rows were all
            // removed still keeps its table.
            EXPECT_EQ(operation.table.partitionTables[i] != nullptr, hasLeft) << "partition " << i;
         }
      }
}

TEST_F(HashTableScanTest, SetMergesLetAnAdaptiveBackendCompileTheComparisonForTheirWork) {
   test::RecordingAdaptiveBackend backend(environment.infrastructure.getScheduler());
   test::TestFunction<int32_t(uint8_t*, uint8_t*, uint8_t**, uint8_t**)> comparison(
      [](uint8_t* left, uint8_t* right, uint8_t**, uint8_t**) -> int32_t { return readRow(left).key != readRow(right).key; });
   HashTable::SetLambda lambda = comparison.lambda();
   // The backend is made the owner of the lambda's holder, which is how the merge comes to report
   // its work to it.
   lambda.getHolder()->owner = &backend;
   SetOperation operation(resources, {{1, 1, 0}, {2, 1, 0}}, {{2, 1, 0}});
   operation.table.mergeExcept(lambda, true);
   // One report covers the whole merge, not one per partition or worker, and its first figure is
   // the table's number of flushed entries.
   ASSERT_EQ(backend.reports.size(), 1u);
   EXPECT_EQ(backend.reports[0], (test::RecordingAdaptiveBackend::Report{
      static_cast<double>(operation.table.flushedEntries), 10000, 100000}));
   // Key 2 is on both sides and goes; the comparison can leave the count pointers alone because
   // plain EXCEPT gets by without counts.
   EXPECT_EQ(operation.result(), (std::map<uint64_t, uint64_t>{{1, 1}}));
}

}
}
