// Tests of the block partition scan: batches over several blocks with versioned, deleted and
// skipped tuples compared with what reading each tuple gives, the values compressed blocks decode
// after their restrictions, restrictions tested on a compressed column's codes (one-bit codes from their bits) against the values
// each tuple reads, unrestricted attributes decoded straight into the batch, generated predicates on codes, the
// direct path of a single returned column, the candidate rows of a block bounding what a scan reads, the
// preparation of a scan and the release of its entry byte maps.
#include "rts/partition/BlockPartition.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/rts/partition/BlockPartitionTestSupport.hpp"
#include "test/rts/partition/HashProbeTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::BlockPartitionHolder;
using test::BlockRow;
using test::UpdateRecord;

// A scan over the key and the number, restricted to number >= minimum, with tuple ids and null bytes.
struct ScanSetup {
   explicit ScanSetup(int32_t minimum, uint8_t kind = ScanRestriction::GreaterEqual) {
      std::memset(static_cast<void*>(&data), 0, sizeof(data));
      data.scan.attributeCount = 2;
      data.scan.restrictionCount = 1;
      data.scan.copyNullBytes = true;
      data.scan.produceTupleIds = true;
      data.scan.attributes = attributes;
      data.restriction.attribute = 2;
      data.restriction.kind = kind;
      std::memcpy(data.restriction.value1, &minimum, 4);
   }
   struct alignas(16) Data {
      Partition::ScanData scan;
      ScanRestriction restriction;
   } data;
   uint32_t attributes[3] = {0, 2, 3};
};

class BlockPartitionScanTest : public test::BlockPartitionStoreFixture {
   protected:
   // Every (tuple id, key, number) the scan yields, in batches of the capacity.
   std::map<uint64_t, std::pair<int64_t, int32_t>> scanAll(BlockPartition& p, ScanSetup& setup, uint64_t from, uint64_t to,
      const CommitInfo& snapshot, uint32_t capacity) {
      return scanAll(p, setup.data.scan, from, to, snapshot, capacity);
   }
   std::map<uint64_t, std::pair<int64_t, int32_t>> scanAll(BlockPartition& p, Partition::ScanData& scanData, uint64_t from, uint64_t to,
      const CommitInfo& snapshot, uint32_t capacity) {
      std::map<uint64_t, std::pair<int64_t, int32_t>> seen;
      MemoryRegion& region = p.memoryRegion();
      BlockPartition::ScanState state;
      p.prepareScan(scanData, state, from, to, region);
      std::vector<uint8_t> batch(capacity * (8 + 8 + 4 + 1) + 3 * 16 + 4096);
      std::vector<uint8_t*> columns(4);
      // Each call yields at least one tuple or ends the scan; a bounded loop keeps a fault from hanging.
      for (uint64_t call = 0; call <= to - from + 1; ++call) {
         uint32_t n = p.scan(scanData, state, region, batch.data(), columns.data(), snapshot, capacity);
         if (n == 0) break;
         EXPECT_LE(n, capacity);
         for (uint32_t r = 0; r < n; ++r) {
            uint64_t id = reinterpret_cast<uint64_t*>(columns[3])[r];
            int64_t key;
            int32_t number;
            std::memcpy(&key, columns[0] + r * 8, 8);
            std::memcpy(&number, columns[1] + r * 4, 4);
            if (columns[2][r] & 2) {
               // A NULL number stands as 0; only scans that may find one expect it.
               EXPECT_TRUE(nullNumbers) << id;
               number = 0;
            }
            EXPECT_TRUE(seen.emplace(id, std::make_pair(key, number)).second) << id;
         }
      }
      p.teardownScan(scanData, state, region);
      return seen;
   }
   bool nullNumbers = false;

   // Block 0, full, compressed in place with its deleted tuples.
   static void compressFirstBlock(BlockPartitionHolder& p) {
      BlockPartition::BlockInfo& block = p->blocks.record(0);
      uint32_t deletedCount = block.deletedCount;
      p->compressBlock(block, 0, BlockPartition::blockSize, 0, BlockPartitionStringManager::StringAllocationMode::Individual);
      block.state = BlockPartition::BlockInfo::Compressed;
      block.slotCount = static_cast<uint32_t>(BlockPartition::blockSize);
      block.deletedCount = deletedCount;
   }
};

// The delete versions of a transaction with stamp 90.
struct StampedDeleter final : DeleteVersionSource {
   VersionRecord* createDeleteVersion(uint64_t reference, VersionRecord* head, uint32_t) override {
      record = VersionRecord{90, reference, head, UndoEntryKind::Delete};
      return &record;
   }
   VersionRecord record{};
};

BlockRow rowOf(uint64_t t) {
   BlockRow row{static_cast<int64_t>(t) * 3, std::string("text"), static_cast<int32_t>(t % 100)};
   if (t % 9 == 0) row.number.reset();
   return row;
}

TEST_F(BlockPartitionScanTest, BatchesOverBlocksMatchWhatEachTupleReads) {
   const uint64_t blockSize = BlockPartition::blockSize;
   VersionRecord hiddenInsert{500, 0, nullptr, UndoEntryKind::Insert};
   VersionRecord ownInsert{77, 0, nullptr, UndoEntryKind::Insert};
   UpdateRecord update(400, nullptr, std::string("text"), 99);
   VersionRecord bulk{600, 0, nullptr, UndoEntryKind::Block};
   BlockPartitionHolder p(store(), test::blockTestLayout());
   // Block 0 full, block 1 empty (never used), block 2 partly filled, block 3 a bulk block not yet seen.
   for (uint64_t t = 0; t < blockSize; ++t) p.insert(t, rowOf(t));
   for (uint64_t t = 2 * blockSize; t < 2 * blockSize + 5000; ++t) p.insert(t, rowOf(t));
   for (uint64_t t = 3 * blockSize; t < 3 * blockSize + 100; ++t) p.insert(t, rowOf(t));
   ASSERT_EQ(p->blocks.record(1).state, BlockPartition::BlockInfo::Empty);
   p->blocks.record(3).blockVersion = &bulk;
   // Versions in the middle of unversioned runs, a deleted tuple and one in the first group.
   p.insert(3 * blockSize + 100, rowOf(7), &ownInsert);
   p->prepareInsert(2 * blockSize + 5000);
   auto hidden = test::insertTuple(rowOf(50));
   p->insertUnversioned(2 * blockSize + 5000, hidden.data(), &hiddenInsert);
   std::vector<uint32_t> columns = {1, 2, 3};
   auto values = test::updateValues(std::string("text"), 1);
   p->updateAttributes(1500, columns.data(), values.data(), update.record());
   p->removeUnversioned(1501);
   p->removeUnversioned(2 * blockSize + 10);

   struct Reader {
      CommitInfo snapshot;
      uint32_t capacity;
   };
   for (Reader r : {Reader{{77, 300}, 64}, Reader{{77, 700}, 1000}, Reader{{1, 450}, 1}, Reader{{1, 300}, 7}}) {
      SCOPED_TRACE(testing::Message() << r.snapshot.visibility << " " << r.capacity);
      ScanSetup setup(50);
      auto seen = scanAll(p.partition(), setup, 0, p->size, r.snapshot, r.capacity);
      std::map<uint64_t, std::pair<int64_t, int32_t>> expected;
      for (uint64_t t = 0; t < p->size; ++t) {
         if ((t >> 17) == 3 && r.snapshot.visibility < bulk.stamp) continue;
         auto row = p.read(t, r.snapshot);
         if (row && row->number && *row->number >= 50) expected.emplace(t, std::make_pair(row->key, *row->number));
      }
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(seen.count(1500), r.snapshot.visibility >= 400 ? 0u : 1u);
   }
   // A morsel inside one block, starting in a modified run.
   ScanSetup setup(0, ScanRestriction::GreaterEqual);
   auto part = scanAll(p.partition(), setup, 1499, 1600, CommitInfo{1, 300}, 16);
   EXPECT_EQ(part.size(), 101u - 1 - 11);
   EXPECT_EQ(part.count(1501), 0u);
}

TEST_F(BlockPartitionScanTest, NullConstantsEmptyTheScanExceptWhereTheyAreMeant) {
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < 30; ++t) p.insert(t, rowOf(t));
   struct Case {
      uint8_t kind;
      uint32_t attribute;
      bool expectedEmpty;
   };
   for (Case c : {Case{ScanRestriction::Equal, 2, true}, Case{ScanRestriction::EqualOrIsNull, 2, false},
           Case{ScanRestriction::EqualOrIsNull, 0, true}}) {
      ScanSetup setup(0, c.kind);
      setup.data.restriction.attribute = c.attribute;
      setup.data.restriction.value1IsNull = true;
      MemoryRegion& region = p->memoryRegion();
      BlockPartition::ScanState state;
      p->prepareScan(setup.data.scan, state, 0, 30, region);
      EXPECT_EQ(state.begin == 30, c.expectedEmpty) << int{c.kind} << " " << c.attribute;
      EXPECT_EQ(state.preparedBlock, ~uint64_t{0});
      ASSERT_NE(state.restrictionState, nullptr);
      p->teardownScan(setup.data.scan, state, region);
   }
   // IS NULL on the nullable number selects exactly the tuples whose number is null.
   ScanSetup isNull(0, ScanRestriction::EqualOrIsNull);
   isNull.data.restriction.value1IsNull = true;
   MemoryRegion& region = p->memoryRegion();
   BlockPartition::ScanState state;
   p->prepareScan(isNull.data.scan, state, 0, 30, region);
   std::vector<uint8_t> batch(64 * 21 + 48 + 4096);
   std::vector<uint8_t*> columns(4);
   uint32_t n = p->scan(isNull.data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 1}, 64);
   ASSERT_EQ(n, 4u);
   for (uint32_t r = 0; r < n; ++r) EXPECT_EQ(reinterpret_cast<uint64_t*>(columns[3])[r], r * 9u);
   EXPECT_EQ(p->scan(isNull.data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 1}, 64), 0u);
   p->teardownScan(isNull.data.scan, state, region);
}


TEST_F(BlockPartitionScanTest, ACompressedBlockScansAsEachTupleReads) {
   const uint64_t blockSize = BlockPartition::blockSize;
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < blockSize + 300; ++t) p.insert(t, rowOf(t));
   p->removeUnversioned(1501);
   p->removeUnversioned(70000);
   // Block 0 compressed with its two deleted tuples; block 1 stays uncompressed.
   compressFirstBlock(p);

   struct Restriction {
      uint8_t kind;
      int32_t value1, value2;
   };
   using K = ScanRestriction;
   // Numbers are 0 to 99: the three after the first five exclude the compressed block by its minimum and maximum; the
   // ranges after them pass the block's first or last code alone, every code, or none between two codes.
   const Restriction restrictions[] = {{K::GreaterEqual, 50, 0}, {K::Less, 10, 0}, {K::Equal, 42, 0}, {K::BetweenClosed, 20, 30},
      {K::BetweenOpen, 20, 30}, {K::Greater, 99, 0}, {K::Equal, 200, 0}, {K::LessEqual, -1, 0}, {K::BetweenRightOpen, 0, 1},
      {K::BetweenLeftOpen, 98, 99}, {K::BetweenClosed, 0, 99}, {K::BetweenOpen, -5, 200}, {K::BetweenOpen, 41, 42},
      {K::Greater, 0, 0}, {K::LessEqual, 98, 0}};
   // First without versions (the block may be excluded whole), then with a delete that the first
   // reader sees and the second, whose snapshot is older, does not.
   StampedDeleter deleter;
   for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) p->removeVersioned(deleter, 0, 4242, nullptr);
      for (CommitInfo snapshot : {CommitInfo{90, 80}, CommitInfo{1, 50}}) {
         for (const Restriction& r : restrictions) {
            SCOPED_TRACE(testing::Message() << pass << " " << int(r.kind) << " " << r.value1 << " " << snapshot.transactionId);
            ScanSetup setup(r.value1, r.kind);
            std::memcpy(setup.data.restriction.value2, &r.value2, 4);
            for (uint32_t capacity : {1024u, 5u}) {
               auto seen = scanAll(p.partition(), setup, 0, p->size, snapshot, capacity);
               std::map<uint64_t, std::pair<int64_t, int32_t>> expected;
               for (uint64_t t = 0; t < p->size; ++t) {
                  auto row = p.read(t, snapshot);
                  alignas(8) uint8_t value[16] = {};
                  if (!row || !row->number) continue;
                  std::memcpy(value, &*row->number, 4);
                  if (PartitionScanKernels::matches(setup.data.restriction, p.description().attribute(2).type, value, nullptr, nullptr))
                     expected.emplace(t, std::make_pair(row->key, *row->number));
               }
               EXPECT_EQ(seen, expected);
            }
         }
      }
   }
}



// A column of two codes is stored one bit per row, and a restriction that keeps one of them finds its rows from the
// bits: the same rows as each tuple's read for set and clear bits, two non-NULL numbers or NULL and one, alone and
// with a key range after it, in batches that start inside bytes, without versions and with a delete version (whose
// rows go by the codes), and through the direct path of a single returned column.
// The candidate rows a compressed block's restrictions leave bound what a scan reads of it: restrictions that no
// stored row passes, ranges of the ascending key that leave a stretch of the block, with a delete version in the
// block that the first reader sees and the second does not, in morsels that start or end inside the block and inside
// the candidate rows, give what each tuple's read gives.
TEST_F(BlockPartitionScanTest, TheBlocksCandidateRowsBoundWhatAScanReads) {
   const uint64_t blockSize = BlockPartition::blockSize;
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < blockSize + 300; ++t) p.insert(t, rowOf(t));
   compressFirstBlock(p);
   StampedDeleter deleter;
   p->removeVersioned(deleter, 0, 4242, nullptr);
   ASSERT_EQ(p->blocks.record(0).state, BlockPartition::BlockInfo::Compressed);
   using K = ScanRestriction;
   // Keys are 3 t, numbers t mod 100 (NULL where t mod 9 is 0).
   struct Restriction {
      uint32_t attribute;
      uint8_t kind;
      int64_t value1, value2;
   };
   const Restriction restrictions[] = {{2, K::Equal, 42, 0},         {2, K::Equal, 500, 0},        {2, K::Less, 0, 0},
                                       {2, K::BetweenOpen, 41, 43},  {0, K::BetweenClosed, 12000, 13500},
                                       {0, K::Less, 3 * 4243, 0},    {0, K::GreaterEqual, 3 * 130000, 0}, {0, K::Greater, 3 * 200000, 0}};
   struct Morsel {
      uint64_t from, to;
   };
   for (Morsel m : {Morsel{0, blockSize + 300}, Morsel{4000, 70000}, Morsel{4242, 4243}, Morsel{4100, 4300}, Morsel{129000, blockSize + 5}})
      for (CommitInfo snapshot : {CommitInfo{90, 80}, CommitInfo{1, 50}})
         for (const Restriction& r : restrictions) {
            SCOPED_TRACE(testing::Message() << m.from << "-" << m.to << " " << r.attribute << " " << int(r.kind) << " " << r.value1 << " "
                                            << snapshot.transactionId);
            ScanSetup setup(0, r.kind);
            setup.data.restriction.attribute = r.attribute;
            const uint64_t width = r.attribute == 0 ? 8 : 4;
            std::memcpy(setup.data.restriction.value1, &r.value1, width);
            std::memcpy(setup.data.restriction.value2, &r.value2, width);
            nullNumbers = r.attribute == 0;
            std::map<uint64_t, std::pair<int64_t, int32_t>> expected;
            for (uint64_t t = m.from; t < m.to; ++t) {
               auto row = p.read(t, snapshot);
               if (!row || (r.attribute == 2 && !row->number)) continue;
               alignas(8) uint8_t value[16] = {};
               if (r.attribute == 0)
                  std::memcpy(value, &row->key, 8);
               else
                  std::memcpy(value, &*row->number, 4);
               if (PartitionScanKernels::matches(setup.data.restriction, p.description().attribute(r.attribute).type, value, nullptr, nullptr))
                  expected.emplace(t, std::make_pair(row->key, row->number.value_or(0)));
            }
            for (uint32_t capacity : {1024u, 3u}) EXPECT_EQ(scanAll(p.partition(), setup, m.from, m.to, snapshot, capacity), expected) << capacity;
         }
}

// A hash probe on a compressed block finds the tuples whose value the table holds as a key: on the ascending key, a
// column whose block keeps no codes (the scan probes its decoded values), and on the number, a dictionary (each entry
// probed once), NULLs passing where the table holds the NULL key; alone, after a range that narrows the block, with
// a delete version in it, and through the direct path of a single returned column.
TEST_F(BlockPartitionScanTest, HashProbesOnACompressedBlockKeepTheTuplesWhoseKeyTheTableHolds) {
   const uint64_t blockSize = BlockPartition::blockSize;
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < blockSize + 300; ++t) p.insert(t, rowOf(t));
   compressFirstBlock(p);
   StampedDeleter deleter;
   p->removeVersioned(deleter, 0, 4242, nullptr);
   {
      BlockPartition::BlockInfo& block = p->blocks.record(0);
      block.loadColumn(p.partition(), 0, 0);
      block.loadColumn(p.partition(), 0, 2);
      DataBlockHandle handle = block.getHandleForCompressedBlock(p.partition(), 0, separateBuffersPackMode);
      ASSERT_EQ(DataBlockScan::codeCount(handle, 0, p.description().attribute(0).type), 0u);
      ASSERT_GT(DataBlockScan::codeCount(handle, 2, p.description().attribute(2).type), 0u);
   }
   test::FakeSession session{infrastructure};
   TransactionBase transaction{&session};
   test::SmallQueryResources resources{transaction};
   using K = ScanRestriction;
   struct Case {
      const char* what;
      uint32_t attribute;
      std::vector<std::optional<int64_t>> keys;
      // A range on the key before the probe: from the first value on, 0 for none.
      int64_t keysFrom;
   };
   const Case cases[] = {
      {"keys", 0, {0, 3, 12726, 12729, 3 * 4242, 3 * 70000, 3 * 131071, 3 * 131072, 3 * 131100, 7, -3}, 0},
      {"keys after a range", 0, {3, 12726, 3 * 4242, 3 * 70000, 3 * 131100}, 3 * 70000},
      {"no key held", 0, {1, 2, 4}, 0},
      {"numbers", 2, {42, 7, 1000}, 0},
      {"numbers and NULL", 2, {std::nullopt, 42}, 0},
      {"numbers after a range", 2, {std::nullopt, 42, 0}, 3 * 100000},
   };
   for (const Case& c : cases)
      for (bool single : {false, true})
         for (CommitInfo snapshot : {CommitInfo{90, 80}, CommitInfo{1, 50}}) {
            SCOPED_TRACE(testing::Message() << c.what << (single ? " single" : "") << " " << snapshot.transactionId);
            const Type type = p.description().attribute(c.attribute).type;
            HashTable table(resources, 0);
            table.reset();
            std::set<int64_t> held;
            bool nullHeld = false;
            for (const std::optional<int64_t>& key : c.keys) {
               test::storeKey(table, type, key);
               if (key)
                  held.insert(*key);
               else
                  nullHeld = true;
            }
            table.buildLazy();
            struct alignas(16) Data {
               Partition::ScanData scan;
               ScanRestriction restrictions[2];
            } data;
            std::memset(static_cast<void*>(&data), 0, sizeof(data));
            uint32_t attributes[] = {0, 3};
            data.scan.attributeCount = 1;
            data.scan.restrictionCount = c.keysFrom ? 2 : 1;
            data.scan.produceTupleIds = !single;
            data.scan.singleAttributeHint = single;
            data.scan.attributes = attributes;
            ScanRestriction* probe = &data.restrictions[c.keysFrom ? 1 : 0];
            if (c.keysFrom) {
               data.restrictions[0].attribute = 0;
               data.restrictions[0].kind = K::GreaterEqual;
               std::memcpy(data.restrictions[0].value1, &c.keysFrom, 8);
            }
            probe->attribute = c.attribute;
            probe->kind = K::HashProbe;
            const HashTable* probed = &table;
            const Type* keyType = &type;
            std::memcpy(probe->value1, &probed, sizeof probed);
            std::memcpy(probe->value2, &keyType, sizeof keyType);
            std::multiset<int64_t> expected;
            for (uint64_t t = 0; t < p->size; ++t) {
               auto row = p.read(t, snapshot);
               if (!row || row->key < c.keysFrom) continue;
               const bool isNull = c.attribute == 2 && !row->number;
               const int64_t value = c.attribute == 0 ? row->key : row->number.value_or(0);
               if (isNull ? nullHeld : held.count(value) != 0) expected.insert(row->key);
            }
            ASSERT_FALSE(expected.empty() && c.what != std::string("no key held"));
            for (uint32_t capacity : {1024u, 7u}) {
               MemoryRegion& region = p->memoryRegion();
               BlockPartition::ScanState state;
               p->prepareScan(data.scan, state, 0, p->size, region);
               std::vector<uint8_t> batch(capacity * (8 + 8 + 1) + 3 * 16 + 4096);
               std::vector<uint8_t*> columns(3);
               std::multiset<int64_t> seen;
               for (uint64_t call = 0; call <= p->size + 1; ++call) {
                  uint32_t n = p->scan(data.scan, state, region, batch.data(), columns.data(), snapshot, capacity);
                  if (n == 0) break;
                  for (uint32_t i = 0; i < n; ++i) {
                     int64_t key;
                     std::memcpy(&key, columns[0] + i * 8, 8);
                     seen.insert(key);
                  }
               }
               p->teardownScan(data.scan, state, region);
               EXPECT_EQ(seen, expected) << capacity;
            }
         }
}

TEST_F(BlockPartitionScanTest, RestrictionsOnOneBitCodesFindWhatTheValuesSatisfy) {
   const uint64_t blockSize = BlockPartition::blockSize;
   using K = ScanRestriction;
   // Mixed bits, then a long run of each value.
   auto high = [](uint64_t t) { return t >= 1000 && t < 3000 ? true : t >= 5000 && t < 6000 ? false : ((t * 2654435761u) >> 13 & 1) != 0; };
   struct Restriction {
      uint8_t kind;
      int32_t value;
      bool isNull;
   };
   struct Case {
      const char* name;
      std::function<std::optional<int32_t>(uint64_t)> number;
      std::vector<Restriction> restrictions;
   };
   const Case cases[] = {
      {"3 or 7",
       [&](uint64_t t) { return std::optional<int32_t>(high(t) ? 7 : 3); },
       {{K::Equal, 7, false}, {K::Equal, 3, false}, {K::Less, 7, false}, {K::GreaterEqual, 5, false}, {K::Greater, 3, false}}},
      {"NULL or 5",
       [&](uint64_t t) { return high(t) ? std::optional<int32_t>(5) : std::nullopt; },
       {{K::Equal, 5, false}, {K::EqualOrIsNull, 0, true}, {K::LessEqual, 5, false}}},
   };
   for (const Case& c : cases) {
      BlockPartitionHolder p(store(), test::blockTestLayout());
      for (uint64_t t = 0; t < blockSize + 300; ++t) p.insert(t, BlockRow{static_cast<int64_t>(t), std::string("t"), c.number(t)});
      compressFirstBlock(p);
      BlockPartition::BlockInfo& block = p->blocks.record(0);
      block.loadColumn(p.partition(), 0, 2);
      {
         DataBlockHandle handle = block.getHandleForCompressedBlock(p.partition(), 0, separateBuffersPackMode);
         uint32_t rowBits = 0, codes = 0;
         const DataBlockScan::ResolvedColumn column = DataBlockScan::resolve(handle, 2, p.description().attribute(2).type);
         ASSERT_NE(DataBlockScan::storedBitRange(column, 0, 8, rowBits, codes), nullptr) << c.name;
         ASSERT_EQ(rowBits, 1u);
         ASSERT_EQ(codes, 2u);
      }
      nullNumbers = true;
      StampedDeleter deleter;
      for (int pass = 0; pass < 2; ++pass) {
         if (pass == 1) p->removeVersioned(deleter, 0, 4242, nullptr);
         for (const Restriction& r : c.restrictions)
            for (bool keyRange : {false, true}) {
               SCOPED_TRACE(testing::Message() << c.name << " pass " << pass << " kind " << int{r.kind} << " " << r.value << " key range "
                                               << keyRange);
               ScanSetup setup(r.value, r.kind);
               setup.data.restriction.value1IsNull = r.isNull;
               struct alignas(16) Data {
                  Partition::ScanData scan;
                  ScanRestriction restrictions[2];
               } data;
               std::memcpy(static_cast<void*>(&data), &setup.data, sizeof(setup.data));
               data.scan.restrictionCount = keyRange ? 2 : 1;
               ScanRestriction& keys = data.restrictions[1];
               keys = ScanRestriction{};
               keys.attribute = 0;
               keys.kind = K::BetweenOpen;
               const int64_t lowKey = 999, highKey = 70001;
               std::memcpy(keys.value1, &lowKey, 8);
               std::memcpy(keys.value2, &highKey, 8);
               for (CommitInfo snapshot : {CommitInfo{90, 80}, CommitInfo{1, 50}}) {
                  std::map<uint64_t, std::pair<int64_t, int32_t>> expected;
                  for (uint64_t t = 0; t < p->size; ++t) {
                     auto row = p.read(t, snapshot);
                     if (!row) continue;
                     alignas(8) uint8_t value[16] = {};
                     if (row->number) std::memcpy(value, &*row->number, 4);
                     const Type type = p.description().attribute(2).type;
                     bool passes = row->number ? PartitionScanKernels::matches(data.restrictions[0], type, value, nullptr, nullptr)
                                               : PartitionScanKernels::matchesNull(data.restrictions[0], nullptr, nullptr);
                     if (keyRange) passes = passes && row->key > lowKey && row->key < highKey;
                     if (passes) expected.emplace(t, std::make_pair(row->key, row->number.value_or(0)));
                  }
                  for (uint32_t capacity : {1024u, 77u, 5u})
                     EXPECT_EQ(scanAll(p.partition(), data.scan, 0, p->size, snapshot, capacity), expected) << capacity;
                  if (pass != 0 || keyRange) continue;
                  // The single returned number, decoded straight into the batch where the block has no versions.
                  uint32_t attributes[] = {2, static_cast<uint32_t>(p.description().base.attributeCount)};
                  Data single = data;
                  single.scan.attributeCount = 1;
                  single.scan.produceTupleIds = false;
                  single.scan.singleAttributeHint = true;
                  single.scan.attributes = attributes;
                  std::vector<int32_t> expectedNumbers;
                  for (const auto& [t, row] : expected) expectedNumbers.push_back(row.second);
                  for (uint32_t capacity : {1024u, 77u}) {
                     MemoryRegion& region = p.partition().memoryRegion();
                     BlockPartition::ScanState state;
                     p.partition().prepareScan(single.scan, state, 0, p->size, region);
                     struct Teardown {
                        BlockPartition& partition;
                        Data& data;
                        BlockPartition::ScanState& state;
                        MemoryRegion& region;
                        ~Teardown() { partition.teardownScan(data.scan, state, region); }
                     } teardown{p.partition(), single, state, region};
                     std::vector<uint8_t> batch(capacity * (4 + 1) + 3 * 16 + 4096);
                     std::vector<uint8_t*> columns(3);
                     std::vector<int32_t> numbers;
                     for (uint64_t call = 0; call <= p->size + 1; ++call) {
                        const uint32_t n = p.partition().scan(single.scan, state, region, batch.data(), columns.data(), snapshot, capacity);
                        if (n == 0) break;
                        for (uint32_t i = 0; i < n; ++i) {
                           int32_t number;
                           std::memcpy(&number, columns[0] + uint64_t{i} * 4, 4);
                           const bool isNull = columns[1][uint64_t{i} * p.description().base.nullBytes + p.description().attribute(2).nullByte] &
                                               p.description().attribute(2).nullMask;
                           numbers.push_back(isNull ? 0 : number);
                        }
                     }
                     EXPECT_EQ(numbers, expectedNumbers) << "single column, capacity " << capacity;
                  }
               }
            }
      }
   }
}

// A range restriction that the block's minimum and maximum show every stored row to satisfy is neither decoded nor
// tested; a column with NULLs is still tested. Numbers 1000 and up, one per row, so that no dictionary tests their
// codes: the ranges cover every number, none, or some, and the scan returns the key alone.
TEST_F(BlockPartitionScanTest, ARangeEveryStoredNumberSatisfiesKeepsWhatEachTupleReads) {
   const uint64_t blockSize = BlockPartition::blockSize;
   const auto top = static_cast<int32_t>(1000 + blockSize - 1);
   using K = ScanRestriction;
   struct Restriction {
      uint8_t kind;
      int32_t value1, value2;
   };
   const Restriction restrictions[] = {{K::BetweenClosed, 1000, top}, {K::GreaterEqual, 1000, 0}, {K::Less, top + 1, 0},
      {K::BetweenOpen, 999, top + 1}, {K::LessEqual, top, 0}, {K::Greater, top, 0}, {K::BetweenClosed, 5000, 5100},
      {K::Less, 1000, 0}, {K::GreaterEqual, 1001, 0}, {K::BetweenRightOpen, 1000, top}};
   for (bool withNulls : {false, true}) {
      BlockPartitionHolder p(store(), test::blockTestLayout());
      for (uint64_t t = 0; t < blockSize; ++t) {
         BlockRow row{static_cast<int64_t>(t) * 3, std::string("text"), static_cast<int32_t>(1000 + t)};
         if (withNulls && t % 9 == 4) row.number.reset();
         p.insert(t, row);
      }
      p->removeUnversioned(77);
      compressFirstBlock(p);
      StampedDeleter deleter;
      p->removeVersioned(deleter, 0, 4242, nullptr);
      for (CommitInfo snapshot : {CommitInfo{90, 80}, CommitInfo{1, 50}})
         for (const Restriction& r : restrictions) {
            SCOPED_TRACE(testing::Message() << withNulls << " " << int(r.kind) << " " << r.value1 << " " << snapshot.transactionId);
            struct alignas(16) Data {
               Partition::ScanData scan;
               ScanRestriction restriction;
            } data;
            std::memset(static_cast<void*>(&data), 0, sizeof(data));
            uint32_t attributes[] = {0};
            data.scan.attributeCount = 1;
            data.scan.restrictionCount = 1;
            data.scan.produceTupleIds = true;
            data.scan.attributes = attributes;
            data.restriction.attribute = 2;
            data.restriction.kind = r.kind;
            std::memcpy(data.restriction.value1, &r.value1, 4);
            std::memcpy(data.restriction.value2, &r.value2, 4);
            std::map<uint64_t, int64_t> expected;
            for (uint64_t t = 0; t < p->size; ++t) {
               auto row = p.read(t, snapshot);
               alignas(8) uint8_t value[16] = {};
               if (!row || !row->number) continue;
               std::memcpy(value, &*row->number, 4);
               if (PartitionScanKernels::matches(data.restriction, p.description().attribute(2).type, value, nullptr, nullptr))
                  expected.emplace(t, row->key);
            }
            for (uint32_t capacity : {1024u, 7u}) {
               MemoryRegion& region = p->memoryRegion();
               BlockPartition::ScanState state;
               p->prepareScan(data.scan, state, 0, p->size, region);
               std::vector<uint8_t> batch(capacity * (8 + 8 + 1) + 3 * 16 + 4096);
               std::vector<uint8_t*> columns(3);
               std::map<uint64_t, int64_t> seen;
               for (uint64_t call = 0; call <= p->size + 1; ++call) {
                  uint32_t n = p->scan(data.scan, state, region, batch.data(), columns.data(), snapshot, capacity);
                  if (n == 0) break;
                  for (uint32_t i = 0; i < n; ++i) {
                     int64_t key;
                     std::memcpy(&key, columns[0] + i * 8, 8);
                     EXPECT_TRUE(seen.emplace(reinterpret_cast<uint64_t*>(columns[2])[i], key).second);
                  }
               }
               p->teardownScan(data.scan, state, region);
               EXPECT_EQ(seen, expected) << capacity;
            }
         }
   }
}

// A range restriction on a number column whose compressed block keeps a dictionary is decided by the codes the range
// of entries it accepts spans: the rows found are those whose values, read one by one, satisfy it, for bounds below,
// on, between and beyond the entries, equalities with a stored value and with a missing one, empty ranges, a
// dictionary with and without its NULL entry, and dictionaries of 8- and of 16-bit codes (whose rows are kept from
// the stored codes).
TEST_F(BlockPartitionScanTest, RangesOverASortedDictionaryFindWhatTheValuesSatisfy) {
   const uint64_t blockSize = BlockPartition::blockSize;
   using K = ScanRestriction;
   // Entry k of a dictionary is k * step + offset; bounds are given in entries, a fraction falling between two.
   struct Shape {
      int32_t entries, step, offset;
   };
   struct Restriction {
      uint8_t kind;
      double first, second;
      bool fromLast;
   };
   const Restriction restrictions[] = {{K::Equal, 0, 0, false}, {K::Equal, 0, 0, true}, {K::Equal, 10.4, 0, false}, {K::Equal, 11, 0, false},
      {K::Less, 0, 0, false}, {K::Less, 0.2, 0, false}, {K::LessEqual, 0, 0, false}, {K::LessEqual, 0.2, 0, true},
      {K::Greater, 0, 0, true}, {K::Greater, -0.2, 0, true}, {K::GreaterEqual, -12, 0, false}, {K::GreaterEqual, 8.6, 0, false},
      {K::BetweenClosed, 1, 12, false}, {K::BetweenLeftOpen, 1, 12, false}, {K::BetweenRightOpen, 1, 12, false},
      {K::BetweenOpen, 1, 12, false}, {K::BetweenOpen, 1, 2, false}, {K::BetweenClosed, 6, 2, false}, {K::BetweenClosed, -40, 40, true},
      {K::BetweenOpen, 0.2, 46, true}};
   for (Shape shape : {Shape{23, 5, -40}, Shape{401, 100003, -20000000}})
      for (auto [withNulls, withDeletion] : {std::pair{false, false}, {true, false}, {true, true}}) {
         BlockPartitionHolder p(store(), test::blockTestLayout());
         for (uint64_t t = 0; t < blockSize; ++t) {
            auto k = static_cast<int32_t>(t * 7 % static_cast<uint64_t>(shape.entries));
            BlockRow row{static_cast<int64_t>(t) * 3, std::string("text"), k * shape.step + shape.offset};
            if (withNulls && t % 9 == 4) row.number.reset();
            p.insert(t, row);
         }
         // A block without deletions reads its stretches' codes as ranges of rows.
         if (withDeletion) p->removeUnversioned(77);
         compressFirstBlock(p);
         const CommitInfo snapshot{1, 50};
         for (const Restriction& r : restrictions) {
            auto bound = [&](double entry) {
               const double at = r.fromLast ? shape.entries - 1 + entry : entry;
               return static_cast<int32_t>(std::floor(at * shape.step)) + shape.offset;
            };
            const int32_t value1 = bound(r.first), value2 = bound(r.second);
            SCOPED_TRACE(testing::Message() << shape.entries << " " << withNulls << withDeletion << " " << int(r.kind) << " " << value1 << " "
                                            << value2);
            struct alignas(16) Data {
               Partition::ScanData scan;
               ScanRestriction restriction;
            } data;
            std::memset(static_cast<void*>(&data), 0, sizeof(data));
            uint32_t attributes[] = {0};
            data.scan.attributeCount = 1;
            data.scan.restrictionCount = 1;
            data.scan.produceTupleIds = true;
            data.scan.attributes = attributes;
            data.restriction.attribute = 2;
            data.restriction.kind = r.kind;
            std::memcpy(data.restriction.value1, &value1, 4);
            std::memcpy(data.restriction.value2, &value2, 4);
            std::map<uint64_t, int64_t> expected;
            for (uint64_t t = 0; t < p->size; ++t) {
               auto row = p.read(t, snapshot);
               alignas(8) uint8_t value[16] = {};
               if (!row || !row->number) continue;
               std::memcpy(value, &*row->number, 4);
               if (PartitionScanKernels::matches(data.restriction, p.description().attribute(2).type, value, nullptr, nullptr))
                  expected.emplace(t, row->key);
            }
            MemoryRegion& region = p->memoryRegion();
            BlockPartition::ScanState state;
            p->prepareScan(data.scan, state, 0, p->size, region);
            std::vector<uint8_t> batch(1024 * (8 + 8 + 1) + 3 * 16 + 4096);
            std::vector<uint8_t*> columns(3);
            std::map<uint64_t, int64_t> seen;
            for (uint64_t call = 0; call <= p->size + 1; ++call) {
               uint32_t n = p->scan(data.scan, state, region, batch.data(), columns.data(), snapshot, 1024);
               if (n == 0) break;
               for (uint32_t i = 0; i < n; ++i) {
                  int64_t key;
                  std::memcpy(&key, columns[0] + i * 8, 8);
                  EXPECT_TRUE(seen.emplace(reinterpret_cast<uint64_t*>(columns[2])[i], key).second);
               }
            }
            p->teardownScan(data.scan, state, region);
            EXPECT_EQ(seen, expected);
         }
      }
}

// Restrictions on some of the scanned attributes: the others are decoded for the selected rows only, so each
// selected row must still carry its own values and NULLs, whether the selection is a range or scattered.
TEST_F(BlockPartitionScanTest, ACompressedBlockGivesTheSelectedRowsTheirUnrestrictedValues) {
   const uint64_t blockSize = BlockPartition::blockSize;
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < blockSize; ++t) p.insert(t, rowOf(t));
   p->removeUnversioned(3001);
   compressFirstBlock(p);

   using K = ScanRestriction;
   struct Case {
      int64_t lowKey, highKey;   // key in [lowKey, highKey]
      uint8_t numberKind;        // 0: no restriction on the number
      int32_t number;
      bool numberIsNull;
   };
   const Case cases[] = {{0, 30000, 0, 0, false},      {9000, 9030, 0, 0, false},      {393000, 400000, 0, 0, false},
                         {0, 400000, K::GreaterEqual, 97, false}, {3000, 3300, K::Less, 3, false},
                         {0, 30000, K::EqualOrIsNull, 0, true}};
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.lowKey << " " << c.highKey << " " << int{c.numberKind});
      struct alignas(16) Data {
         Partition::ScanData scan;
         ScanRestriction restrictions[2];
      } data;
      std::memset(static_cast<void*>(&data), 0, sizeof(data));
      uint32_t attributes[] = {0, 2};
      data.scan.attributeCount = 2;
      data.scan.restrictionCount = c.numberKind ? 2 : 1;
      data.scan.copyNullBytes = true;
      data.scan.produceTupleIds = true;
      data.scan.attributes = attributes;
      data.restrictions[0].attribute = 0;
      data.restrictions[0].kind = K::BetweenClosed;
      std::memcpy(data.restrictions[0].value1, &c.lowKey, 8);
      std::memcpy(data.restrictions[0].value2, &c.highKey, 8);
      data.restrictions[1].attribute = 2;
      data.restrictions[1].kind = c.numberKind;
      data.restrictions[1].value1IsNull = c.numberIsNull;
      std::memcpy(data.restrictions[1].value1, &c.number, 4);
      for (uint32_t capacity : {1024u, 7u}) {
         MemoryRegion& region = p->memoryRegion();
         BlockPartition::ScanState state;
         p->prepareScan(data.scan, state, 0, p->size, region);
         std::vector<uint8_t> batch(capacity * (8 + 8 + 4 + 1) + 3 * 16 + 4096);
         std::vector<uint8_t*> columns(4);
         std::map<uint64_t, test::BlockRow> seen;
         for (uint64_t call = 0; call <= p->size + 1; ++call) {
            uint32_t n = p->scan(data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 50}, capacity);
            if (n == 0) break;
            for (uint32_t r = 0; r < n; ++r) {
               test::BlockRow row;
               std::memcpy(&row.key, columns[0] + r * 8, 8);
               int32_t number;
               std::memcpy(&number, columns[1] + r * 4, 4);
               if (!(columns[2][r] & 2)) row.number = number;
               EXPECT_TRUE(seen.emplace(reinterpret_cast<uint64_t*>(columns[3])[r], row).second);
            }
         }
         p->teardownScan(data.scan, state, region);
         std::map<uint64_t, test::BlockRow> expected;
         for (uint64_t t = 0; t < p->size; ++t) {
            auto row = p.read(t, CommitInfo{1, 50});
            if (!row || row->key < c.lowKey || row->key > c.highKey) continue;
            if (c.numberKind == K::EqualOrIsNull && row->number) continue;
            if (c.numberKind == K::GreaterEqual && (!row->number || *row->number < c.number)) continue;
            if (c.numberKind == K::Less && (!row->number || *row->number >= c.number)) continue;
            expected.emplace(t, test::BlockRow{row->key, std::nullopt, row->number});
         }
         EXPECT_FALSE(expected.empty());
         EXPECT_EQ(seen, expected) << capacity;
      }
   }
}

// Without restrictions the attributes of a compressed block are decoded straight into the batch: an attribute the
// batch holds twice, stretches that are one run of rows and ones with deleted rows, and batches that fill in the
// middle of a stretch all give what each tuple reads.
TEST_F(BlockPartitionScanTest, UnrestrictedAttributesOfACompressedBlockGoStraightIntoTheBatch) {
   const uint64_t blockSize = BlockPartition::blockSize;
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < blockSize + 50; ++t) p.insert(t, rowOf(t));
   p->removeUnversioned(17);
   p->removeUnversioned(40000);
   compressFirstBlock(p);
   struct alignas(16) Data {
      Partition::ScanData scan;
   } data;
   std::memset(static_cast<void*>(&data), 0, sizeof(data));
   uint32_t attributes[] = {2, 0, 2};
   data.scan.attributeCount = 3;
   data.scan.copyNullBytes = true;
   data.scan.produceTupleIds = true;
   data.scan.attributes = attributes;
   const CommitInfo snapshot{1, 50};
   for (uint32_t capacity : {1024u, 5u}) {
      SCOPED_TRACE(capacity);
      MemoryRegion& region = p->memoryRegion();
      BlockPartition::ScanState state;
      p->prepareScan(data.scan, state, 0, p->size, region);
      std::vector<uint8_t> batch(capacity * (8 + 4 + 8 + 4 + 1) + 5 * 16 + 4096);
      std::vector<uint8_t*> columns(5);
      std::map<uint64_t, test::BlockRow> seen;
      for (uint64_t call = 0; call <= p->size + 1; ++call) {
         uint32_t n = p->scan(data.scan, state, region, batch.data(), columns.data(), snapshot, capacity);
         if (n == 0) break;
         for (uint32_t r = 0; r < n; ++r) {
            test::BlockRow row;
            int32_t number, again;
            std::memcpy(&number, columns[0] + r * 4, 4);
            std::memcpy(&row.key, columns[1] + r * 8, 8);
            std::memcpy(&again, columns[2] + r * 4, 4);
            EXPECT_EQ(number, again) << r;
            if (!(columns[3][r] & 2)) row.number = number;
            EXPECT_TRUE(seen.emplace(reinterpret_cast<uint64_t*>(columns[4])[r], row).second);
         }
      }
      p->teardownScan(data.scan, state, region);
      std::map<uint64_t, test::BlockRow> expected;
      for (uint64_t t = 0; t < p->size; ++t)
         if (auto row = p.read(t, snapshot)) expected.emplace(t, test::BlockRow{row->key, std::nullopt, row->number});
      EXPECT_EQ(expected.size(), blockSize + 48);
      EXPECT_EQ(seen, expected);
   }
}

// Restrictions on a text column whose compressed block keeps a dictionary are tested once per code; the rows
// found are those whose values, read one by one, satisfy them (NULLs, deleted and versioned rows, a batch
// that fills in the middle of the block).
TEST_F(BlockPartitionScanTest, RestrictionsOnCodedColumnsFindWhatTheValuesSatisfy) {
   const uint64_t blockSize = BlockPartition::blockSize;
   const std::string pool[] = {"", "a", "b", "bb", "a long text beyond twelve bytes", "c"};
   auto textRow = [&](uint64_t t) {
      BlockRow row{static_cast<int64_t>(t), pool[(t * 7) % 6], static_cast<int32_t>(t % 100)};
      if (t % 5 == 0) row.text.reset();
      if (t % 9 == 0) row.number.reset();
      return row;
   };
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < blockSize + 300; ++t) p.insert(t, textRow(t));
   p->removeUnversioned(17);
   p->removeUnversioned(90001);
   compressFirstBlock(p);
   BlockPartition::BlockInfo& block = p->blocks.record(0);
   block.loadColumn(p.partition(), 0, 1);
   block.loadColumn(p.partition(), 0, 2);
   DataBlockHandle handle = block.getHandleForCompressedBlock(p.partition(), 0, separateBuffersPackMode);
   EXPECT_GT(DataBlockScan::codeCount(handle, 1, p.description().attribute(1).type), 0u);
   EXPECT_GT(DataBlockScan::codeCount(handle, 2, p.description().attribute(2).type), 0u);
   StampedDeleter deleter;
   nullNumbers = true;

   using K = ScanRestriction;
   struct Case {
      uint8_t kind;
      const char* value1;
      const char* value2;
      bool isNull;
      uint8_t numberKind;  // 0: none; else number against 10
   };
   const Case cases[] = {{K::Equal, "b", "", false, 0},           {K::Less, "b", "", false, 0},
                         {K::GreaterEqual, "a long", "", false, 0}, {K::BetweenClosed, "a", "bb", false, 0},
                         {K::BetweenOpen, "", "c", false, 0},       {K::EqualOrIsNull, "", "", true, 0},
                         {K::Equal, "zzz", "", false, 0},           {K::Equal, "a", "", false, K::Less},
                         {K::Greater, "", "", false, K::GreaterEqual}};
   // First without versions (a restriction no code passes excludes the block whole), then with a delete version.
   for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) p->removeVersioned(deleter, 0, 4242, nullptr);
      for (const Case& c : cases) {
         SCOPED_TRACE(testing::Message() << pass << ": " << int{c.kind} << " '" << c.value1 << "' '" << c.value2 << "' "
                                         << int{c.numberKind});
         ScanSetup setup(10, c.numberKind ? c.numberKind : uint8_t{K::GreaterEqual});
         struct alignas(16) Data {
            Partition::ScanData scan;
            ScanRestriction restrictions[2];
         } data;
         std::memcpy(static_cast<void*>(&data), &setup.data, sizeof(setup.data));
         data.scan.restrictionCount = c.numberKind ? 2 : 1;
         ScanRestriction& text = data.restrictions[0];
         if (c.numberKind) data.restrictions[1] = setup.data.restriction;
         text = ScanRestriction{};
         text.attribute = 1;
         text.kind = c.kind;
         text.value1IsNull = c.isNull;
         std::string first(c.value1), second(c.value2);
         RuntimeString low = RuntimeString::view(first.data(), static_cast<uint32_t>(first.size()));
         RuntimeString high = RuntimeString::view(second.data(), static_cast<uint32_t>(second.size()));
         std::memcpy(text.value1, &low, 16);
         std::memcpy(text.value2, &high, 16);
         for (CommitInfo snapshot : {CommitInfo{90, 80}, CommitInfo{1, 50}}) {
            for (uint32_t capacity : {1024u, 5u}) {
               auto seen = scanAll(p.partition(), data.scan, 0, p->size, snapshot, capacity);
               std::map<uint64_t, std::pair<int64_t, int32_t>> expected;
               for (uint64_t t = 0; t < p->size; ++t) {
                  auto row = p.read(t, snapshot);
                  if (!row) continue;
                  alignas(16) uint8_t value[16] = {};
                  RuntimeString stored;
                  if (row->text) stored = RuntimeString::view(row->text->data(), static_cast<uint32_t>(row->text->size()));
                  std::memcpy(value, &stored, 16);
                  bool passes = row->text ? PartitionScanKernels::matches(text, p.description().attribute(1).type, value, nullptr, nullptr)
                                          : PartitionScanKernels::matchesNull(text, nullptr, nullptr);
                  if (passes && c.numberKind) {
                     alignas(8) uint8_t number[16] = {};
                     if (row->number) std::memcpy(number, &*row->number, 4);
                     passes = row->number && PartitionScanKernels::matches(data.restrictions[1], p.description().attribute(2).type, number,
                                                                           nullptr, nullptr);
                  }
                  if (passes) expected.emplace(t, std::make_pair(row->key, row->number.value_or(0)));
               }
               EXPECT_EQ(seen, expected) << capacity;
            }
         }
      }
   }
}


// The texts of the pool, NULL on every fifth row, over a full compressed block without deletions and a few rows of
// an uncompressed one.
struct CodedTexts {
   static inline const std::string pool[] = {"", "a", "b", "bb", "a long text beyond twelve bytes", "c"};
   static BlockRow row(uint64_t t) {
      BlockRow row{static_cast<int64_t>(t), pool[(t * 7) % 6], static_cast<int32_t>(t % 100)};
      if (t % 5 == 0) row.text.reset();
      return row;
   }
};

// A text restriction as the scan evaluates it: kind, then its constant.
ScanRestriction textRestriction(uint8_t kind, const std::string& value) {
   ScanRestriction r{};
   r.attribute = 1;
   r.kind = kind;
   RuntimeString constant = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
   std::memcpy(r.value1, &constant, 16);
   return r;
}

std::string textOf(const void* value) {
   RuntimeString text;
   std::memcpy(&text, value, 16);
   return std::string(text.data(), text.length());
}

// Generated predicates stand in as plain functions: the texts starting with "a" and NULL pass; the second one fails
// on "c" as a cast that cannot read it would.
LambdaHolder startsWithA, failsOnC;
const bool holdersSet = [] {
   startsWithA.entry.store(reinterpret_cast<const void*>(+[](void*, void*, bool isNull, const void* value, const void*) {
      return isNull || textOf(value).starts_with("a");
   }));
   failsOnC.entry.store(reinterpret_cast<const void*>(+[](void*, void*, bool isNull, const void* value, const void*) {
      if (!isNull && textOf(value) == "c") throw RuntimeException(makeSqlstate("22P02"), LocalizedString("test", "not a number"));
      return isNull || textOf(value).starts_with("a");
   }));
   return true;
}();

ScanRestriction lambdaRestriction(const LambdaHolder& holder) {
   ScanRestriction r{};
   r.attribute = 1;
   r.kind = ScanRestriction::Lambda;
   r.predicate = &holder;
   return r;
}

// The values of the single returned text column, in scan order (NULL as none), with or without the hint that lets a
// compressed block be decoded straight into the batch.
std::vector<std::optional<std::string>> scanTexts(BlockPartitionHolder& holder, const std::vector<ScanRestriction>& restrictions, bool hint,
   uint32_t capacity) {
   BlockPartition& p = holder.partition();
   struct alignas(16) Data {
      Partition::ScanData scan;
      ScanRestriction restrictions[4];
   } data;
   std::memset(static_cast<void*>(&data), 0, sizeof(data));
   const BlockPartition::Description& d = holder.description();
   uint32_t attributes[] = {1, static_cast<uint32_t>(d.base.attributeCount)};
   data.scan.attributeCount = 1;
   data.scan.restrictionCount = static_cast<uint32_t>(restrictions.size());
   data.scan.copyNullBytes = true;
   data.scan.singleAttributeHint = hint;
   data.scan.attributes = attributes;
   std::copy(restrictions.begin(), restrictions.end(), data.restrictions);
   const BlockPartition::AttributeEntry& text = d.attribute(1);
   std::vector<std::optional<std::string>> seen;
   MemoryRegion& region = p.memoryRegion();
   BlockPartition::ScanState state;
   p.prepareScan(data.scan, state, 0, p.size, region);
   std::vector<uint8_t> batch(capacity * (16 + d.base.nullBytes) + 3 * 16 + 4096);
   std::vector<uint8_t*> columns(3);
   struct Teardown {
      BlockPartition& p;
      Data& data;
      BlockPartition::ScanState& state;
      MemoryRegion& region;
      ~Teardown() { p.teardownScan(data.scan, state, region); }
   } teardown{p, data, state, region};
   for (uint64_t call = 0; call <= p.size + 1; ++call) {
      uint32_t n = p.scan(data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 50}, capacity);
      if (n == 0) break;
      for (uint32_t r = 0; r < n; ++r) {
         bool isNull = columns[1][uint64_t{r} * d.base.nullBytes + text.nullByte] & text.nullMask;
         seen.push_back(isNull ? std::nullopt : std::optional<std::string>(textOf(columns[0] + uint64_t{r} * 16)));
      }
   }
   return seen;
}

// With one returned attribute and no tuple ids, the rows of a compressed block without deletions are decoded
// straight into the batch: the same values in the same order as the general path gives and as each row reads,
// for code filters, generated predicates, both together, a restriction on another column (which the direct
// path leaves to the general one) and a batch that fills in the middle of the block.
TEST_F(BlockPartitionScanTest, ASingleReturnedAttributeIsDecodedStraightIntoTheBatch) {
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < BlockPartition::blockSize + 300; ++t) p.insert(t, CodedTexts::row(t));
   compressFirstBlock(p);
   using K = ScanRestriction;
   ScanRestriction keyFrom = ScanRestriction{};
   keyFrom.attribute = 0;
   keyFrom.kind = K::GreaterEqual;
   const int64_t lowKey = 100;
   std::memcpy(keyFrom.value1, &lowKey, 8);
   struct Case {
      const char* name;
      std::vector<ScanRestriction> restrictions;
      std::function<bool(uint64_t, const BlockRow&)> passes;
   };
   auto startsWithAOrNull = [](const BlockRow& row) { return !row.text || row.text->starts_with("a"); };
   const Case cases[] = {
      {"no restriction", {}, [](uint64_t, const BlockRow&) { return true; }},
      {"= b", {textRestriction(K::Equal, "b")}, [](uint64_t, const BlockRow& row) { return row.text == "b"; }},
      {"< b", {textRestriction(K::Less, "b")}, [](uint64_t, const BlockRow& row) { return row.text && *row.text < "b"; }},
      {"= zzz", {textRestriction(K::Equal, "zzz")}, [](uint64_t, const BlockRow&) { return false; }},
      {"a predicate", {lambdaRestriction(startsWithA)}, [&](uint64_t, const BlockRow& row) { return startsWithAOrNull(row); }},
      {"> '' and a predicate", {textRestriction(K::Greater, ""), lambdaRestriction(startsWithA)},
       [&](uint64_t, const BlockRow& row) { return row.text && *row.text > "" && startsWithAOrNull(row); }},
      {"a key bound and a predicate", {keyFrom, lambdaRestriction(startsWithA)},
       [&](uint64_t t, const BlockRow& row) { return t >= 100 && startsWithAOrNull(row); }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::optional<std::string>> expected;
      for (uint64_t t = 0; t < p->size; ++t) {
         auto row = p.read(t, CommitInfo{1, 50});
         if (row && c.passes(t, *row)) expected.push_back(row->text);
      }
      for (uint32_t capacity : {1024u, 5u}) {
         EXPECT_EQ(scanTexts(p, c.restrictions, true, capacity), expected) << capacity;
         EXPECT_EQ(scanTexts(p, c.restrictions, false, capacity), expected) << capacity;
      }
   }
}

// The distinct texts a scan whose consumer ignores duplicates hands on for the morsel [from, to) (NULL as none), in
// batches of the capacity, and how many values it handed on.
std::set<std::optional<std::string>> distinctTexts(BlockPartitionHolder& holder, const std::vector<ScanRestriction>& restrictions, uint64_t from,
   uint64_t to, uint32_t capacity, uint64_t& handedOn) {
   BlockPartition& p = holder.partition();
   struct alignas(16) Data {
      Partition::ScanData scan;
      ScanRestriction restrictions[4];
   } data;
   std::memset(static_cast<void*>(&data), 0, sizeof(data));
   const BlockPartition::Description& d = holder.description();
   uint32_t attributes[] = {1, static_cast<uint32_t>(d.base.attributeCount)};
   data.scan.attributeCount = 1;
   data.scan.restrictionCount = static_cast<uint32_t>(restrictions.size());
   data.scan.copyNullBytes = true;
   data.scan.singleAttributeHint = true;
   data.scan.distinctScan = true;
   data.scan.attributes = attributes;
   std::copy(restrictions.begin(), restrictions.end(), data.restrictions);
   const BlockPartition::AttributeEntry& text = d.attribute(1);
   std::set<std::optional<std::string>> seen;
   handedOn = 0;
   MemoryRegion& region = p.memoryRegion();
   BlockPartition::ScanState state;
   p.prepareScan(data.scan, state, from, to, region);
   std::vector<uint8_t> batch(capacity * (16 + d.base.nullBytes) + 3 * 16 + 4096);
   std::vector<uint8_t*> columns(3);
   struct Teardown {
      BlockPartition& p;
      Data& data;
      BlockPartition::ScanState& state;
      MemoryRegion& region;
      ~Teardown() { p.teardownScan(data.scan, state, region); }
   } teardown{p, data, state, region};
   // Each call hands on at least one value or ends the scan; the bound keeps a fault from looping. A morsel may hand
   // on more values than it has rows: the distinct values of a whole block whose first row it holds.
   for (uint64_t call = 0; call <= to - from + BlockPartition::blockSize + 1; ++call) {
      uint32_t n = p.scan(data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 50}, capacity);
      if (n == 0) break;
      EXPECT_LE(n, capacity);
      handedOn += n;
      for (uint32_t r = 0; r < n; ++r) {
         bool isNull = columns[1][uint64_t{r} * d.base.nullBytes + text.nullByte] & text.nullMask;
         seen.insert(isNull ? std::nullopt : std::optional<std::string>(textOf(columns[0] + uint64_t{r} * 16)));
      }
   }
   return seen;
}

// A scan whose consumer ignores duplicates gets, over morsels that cover the partition, the distinct texts of the
// rows that pass its restrictions, as the rows read them: from one morsel, from a block split across two and from a
// block split across three (once over that block alone, with a first morsel of fewer rows than the block has values),
// in batches that fill in the middle of a walk. A compressed block without deleted rows
// hands on its values, not its rows, in the morsel that holds its first row; one with a deleted row, or restricted
// on another column by a range of its rows, is read row by row.
TEST_F(BlockPartitionScanTest, ADistinctScanHandsOnTheDistinctValuesOfThePartitionsRows) {
   const uint64_t blockSize = BlockPartition::blockSize;
   using K = ScanRestriction;
   ScanRestriction keyFrom = ScanRestriction{};
   keyFrom.attribute = 0;
   keyFrom.kind = K::GreaterEqual;
   const int64_t lowKey = 100;
   std::memcpy(keyFrom.value1, &lowKey, 8);
   struct Case {
      const char* name;
      std::vector<ScanRestriction> restrictions;
      std::function<bool(uint64_t, const BlockRow&)> passes;
      // The compressed block hands on values rather than rows.
      bool byValues;
   };
   auto startsWithAOrNull = [](const BlockRow& row) { return !row.text || row.text->starts_with("a"); };
   const Case cases[] = {
      {"no restriction", {}, [](uint64_t, const BlockRow&) { return true; }, true},
      {"= b", {textRestriction(K::Equal, "b")}, [](uint64_t, const BlockRow& row) { return row.text == "b"; }, true},
      {"< b", {textRestriction(K::Less, "b")}, [](uint64_t, const BlockRow& row) { return row.text && *row.text < "b"; }, true},
      {"a predicate", {lambdaRestriction(startsWithA)}, [&](uint64_t, const BlockRow& row) { return startsWithAOrNull(row); }, true},
      {"> '' and a predicate", {textRestriction(K::Greater, ""), lambdaRestriction(startsWithA)},
       [&](uint64_t, const BlockRow& row) { return row.text && *row.text > "" && startsWithAOrNull(row); }, true},
      {"a key bound", {keyFrom}, [&](uint64_t t, const BlockRow&) { return t >= 100; }, false},
   };
   for (bool deleted : {false, true}) {
      BlockPartitionHolder p(store(), test::blockTestLayout());
      for (uint64_t t = 0; t < blockSize + 300; ++t) p.insert(t, CodedTexts::row(t));
      if (deleted) p->removeUnversioned(4242);
      compressFirstBlock(p);
      // The last split covers only the compressed block, whose values the rows after it do not stand in for.
      const std::vector<std::vector<uint64_t>> splits = {
         {0, p->size}, {0, 70000, p->size}, {0, 1000, 2000, p->size}, {0, 2, 2000, blockSize}};
      for (const Case& c : cases) {
         for (const std::vector<uint64_t>& split : splits) {
            SCOPED_TRACE(testing::Message() << c.name << (deleted ? ", a deleted row" : "") << ", " << split.size() - 1 << " morsels to " << split.back());
            std::set<std::optional<std::string>> expected;
            uint64_t passing = 0;
            for (uint64_t t = split.front(); t < split.back(); ++t) {
               auto row = p.read(t, CommitInfo{1, 50});
               if (!row || !c.passes(t, *row)) continue;
               expected.insert(row->text);
               ++passing;
            }
            for (uint32_t capacity : {1024u, 3u, 1u}) {
               std::set<std::optional<std::string>> values;
               uint64_t handedOn = 0;
               for (size_t m = 0; m + 1 < split.size(); ++m) {
                  uint64_t morsel = 0;
                  values.merge(distinctTexts(p, c.restrictions, split[m], split[m + 1], capacity, morsel));
                  handedOn += morsel;
               }
               EXPECT_EQ(values, expected) << capacity;
               if (c.byValues && !deleted)
                  EXPECT_LT(handedOn, passing) << capacity;
               else
                  EXPECT_EQ(handedOn, passing) << capacity;
            }
         }
      }
   }
}

// A generated predicate that fails on one of a compressed block's codes is asked row by row: no error where the
// rows holding that value fail another restriction first, the error where such a row reaches it.
TEST_F(BlockPartitionScanTest, APredicateThatFailsOnACodeIsAskedRowByRow) {
   BlockPartitionHolder p(store(), test::blockTestLayout());
   for (uint64_t t = 0; t < BlockPartition::blockSize; ++t) p.insert(t, CodedTexts::row(t));
   compressFirstBlock(p);
   // Rows 0 to 4 hold NULL, "a", "b", "bb" and the long text; "c" comes first in row 5.
   ScanRestriction firstRows{};
   firstRows.attribute = 0;
   firstRows.kind = ScanRestriction::BetweenClosed;
   const int64_t low = 0, high = 4;
   std::memcpy(firstRows.value1, &low, 8);
   std::memcpy(firstRows.value2, &high, 8);
   for (bool hint : {false, true}) {
      SCOPED_TRACE(hint);
      std::vector<std::optional<std::string>> seen;
      EXPECT_EQ(test::sqlstateOf([&] { seen = scanTexts(p, {firstRows, lambdaRestriction(failsOnC)}, hint, 1024); }), "");
      EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "a", CodedTexts::pool[4]}));
      EXPECT_EQ(test::sqlstateOf([&] { scanTexts(p, {lambdaRestriction(failsOnC)}, hint, 1024); }), "22P02");
   }
}

}
}

namespace norda {
namespace {

// The entry byte maps that blocks attached to a scan's restriction states go back to the region, states without one
// are passed over, and a second release finds nothing left to give back.
TEST(BlockPartitionRestrictionBuffersTest, ReleasingGivesBackEveryEntryByteMapOnce) {
   test::UnlimitedMemoryRegion holder;
   MemoryRegion& region = holder;
   // The bytes handed out and not given back: the region keeps what it frees on its free lists.
   auto inUse = [&] { return region.currentUsage() - region.debugGetCurrentFreelistSize(); };
   const uint64_t before = inUse();
   alignas(16) uint8_t area[RestrictionScanState::bytes(3)] = {};
   auto& state = *reinterpret_cast<RestrictionScanState*>(area);
   const uint64_t sizes[] = {4096, 0, 70000};
   for (uint32_t k = 0; k < 3; ++k) {
      ScanRestrictionState& s = state.restrictionStates()[k];
      s.entryByteMapCapacity = sizes[k];
      s.entryByteMap = sizes[k] ? static_cast<uint8_t*>(region.allocateLocked(sizes[k], true, false)) : nullptr;
   }
   ASSERT_GE(inUse(), before + 4096 + 70000);
   for (int pass = 0; pass < 2; ++pass) {
      BlockPartition::releaseRestrictionBuffers(3, state, region);
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(state.restrictionStates()[k].entryByteMap, nullptr) << pass << " " << k;
      EXPECT_EQ(inUse(), before) << pass;
   }
}

}
}
