// Tests of the bulk insert into a block partition: filled blocks compressed in the background and
// versioned as a whole, the partly filled first and last blocks versioned per tuple, a redo entry
// per loaded row, the rows invisible to other snapshots until commit, and a rollback that leaves
// the partition as it was.
#include "rts/partition/BlockPartition.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/partition/BulkInsertLog.hpp"
#include "test/rts/partition/BlockPartitionTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::BlockPartitionHolder;
using test::BlockRow;
using test::blockTestLayout;
using BlockInfo = BlockPartition::BlockInfo;

constexpr uint64_t loaderStamp = (uint64_t{1} << 63) | 77;

// What the loading transaction records: redo rows and versions, kept until the test ends.
struct RecordingLog final : BulkInsertLog {
   RecordingLog(Scheduler& scheduler, std::vector<std::vector<uint8_t>>& rows, std::vector<std::unique_ptr<VersionRecord>>& versions,
                uint64_t first = 0)
      : schedulerRef(scheduler), rows(rows), versions(versions), first(first) {}
   CommitInfo snapshot() const override { return {loaderStamp, 5}; }
   uint64_t tupleReference(uint64_t row) const override { return row; }
   void logRow(uint64_t row, const uint8_t* tuple, uint64_t size) override {
      EXPECT_EQ(row, first + rows.size());
      rows.emplace_back(tuple, tuple + size);
   }
   VersionRecord* createInsertVersion(uint64_t row) override {
      failWhenDue();
      versions.push_back(std::make_unique<VersionRecord>(VersionRecord{loaderStamp, row, nullptr, UndoEntryKind::Insert}));
      return versions.back().get();
   }
   VersionRecord* createBlockVersion(uint64_t block) override {
      failWhenDue();
      versions.push_back(std::make_unique<VersionRecord>(VersionRecord{loaderStamp, block, nullptr, UndoEntryKind::Block}));
      return versions.back().get();
   }
   Scheduler& scheduler() override { return schedulerRef; }
   // The undo log runs out of memory at the version after the given number.
   void failWhenDue() const {
      if (versions.size() == failAfter) throw RuntimeException(makeSqlstate("53200"), LocalizedString("test", "out of memory"));
   }

   Scheduler& schedulerRef;
   std::vector<std::vector<uint8_t>>& rows;
   std::vector<std::unique_ptr<VersionRecord>>& versions;
   // The first row of the load: rows arrive in order from there.
   uint64_t first;
   uint64_t failAfter = ~uint64_t{0};
};

BlockRow rowOf(uint64_t t) {
   static const std::string texts[] = {"", "twelve bytes", "thirteen byte", std::string(40, 'q')};
   BlockRow row{static_cast<int64_t>(t) * 3 - 1000, texts[t % 4], static_cast<int32_t>(t % 1000)};
   if (t % 7 == 0) row.text.reset();
   if (t % 5 == 0) row.number.reset();
   return row;
}

class BlockPartitionBulkInsertTest : public test::BlockPartitionStoreFixture {
   protected:
   // Rows [size, size + count) of rowOf loaded in one bulk insert that ends with its teardown.
   void load(BlockPartitionHolder& holder, uint64_t count, bool finish = true, uint64_t failAfterVersions = ~uint64_t{0}) {
      BlockPartition& p = holder.partition();
      uint64_t first = p.size;
      redoRows.clear();
      auto log = std::make_unique<RecordingLog>(environment.infrastructure.getScheduler(), redoRows, versions, first);
      log->failAfter = failAfterVersions;
      p.bulkInsertBegin(std::move(log), this, nullptr);
      for (uint64_t t = first; t < first + count; ++t) {
         auto tuple = test::insertTuple(rowOf(t));
         ASSERT_EQ(p.bulkInsert(tuple.data(), resources), t);
      }
      if (finish) p.bulkInsertFinish({});
      p.bulkInsertTeardown(this, loaderStamp);
   }
   void commit(BlockPartitionHolder& holder) {
      for (auto& v : versions) holder->finalizeVersion(v->tupleId, v.get());
      versions.clear();
   }
   void rollback(BlockPartitionHolder& holder) {
      for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
         if ((*v)->kind == UndoEntryKind::Block)
            holder->undoBlock((*v)->tupleId);
         else
            holder->removeUnversioned((*v)->tupleId);
      }
      versions.clear();
   }
   uint64_t countVersions(UndoEntryKind kind) const {
      uint64_t n = 0;
      for (const auto& v : versions) n += v->kind == kind;
      return n;
   }
   // Whether the snapshot sees rowOf(t) at t for every t in [from, to) (stride), or no row there at all.
   void expectRows(BlockPartitionHolder& holder, uint64_t from, uint64_t to, const CommitInfo& snapshot, bool visible, uint64_t stride = 1) {
      for (uint64_t t = from; t < to; t += stride) {
         std::optional<BlockRow> row = holder.read(t, snapshot);
         if (visible) {
            ASSERT_TRUE(row) << t;
            ASSERT_EQ(*row, rowOf(t)) << t;
         } else {
            ASSERT_FALSE(row) << t;
         }
      }
   }

   test::QueryEnvironment environment{4, 3};
   test::SmallQueryResources resources{environment.transaction};
   std::vector<std::vector<uint8_t>> redoRows;
   std::vector<std::unique_ptr<VersionRecord>> versions;
   CommitInfo loader{loaderStamp, 5};
   CommitInfo older{1, 5};
};

TEST_F(BlockPartitionBulkInsertTest, FilledBlocksAreCompressedAndVersionedWholeTheRestPerTuple) {
   BlockPartitionHolder holder(store(), blockTestLayout());
   load(holder, 300000);
   BlockPartition& p = holder.partition();
   EXPECT_EQ(p.size, 300000u);
   EXPECT_EQ(p.blocks.record(0).state, BlockInfo::Compressed);
   EXPECT_EQ(p.blocks.record(1).state, BlockInfo::Compressed);
   EXPECT_EQ(p.blocks.record(2).state, BlockInfo::Uncompressed);
   EXPECT_EQ(p.blocks.record(0).slotCount, BlockPartition::blockSize);
   EXPECT_EQ(countVersions(UndoEntryKind::Block), 2u);
   EXPECT_EQ(countVersions(UndoEntryKind::Insert), 300000u - 262144u);
   EXPECT_EQ(p.backgroundCompressions, 0);
   // Every row's redo entry is its insert tuple.
   ASSERT_EQ(redoRows.size(), 300000u);
   for (uint64_t t : {0ul, 1ul, 131071ul, 131072ul, 262144ul, 299999ul}) EXPECT_EQ(redoRows[t], test::insertTuple(rowOf(t))) << t;
   expectRows(holder, 0, 300000, loader, true, 7);
   expectRows(holder, 0, 300000, older, false, 997);
   commit(holder);
   expectRows(holder, 0, 300000, older, true);
}

TEST_F(BlockPartitionBulkInsertTest, RowsAfterExistingOnesAndTheirRollback) {
   struct Case {
      uint64_t existing, loaded, blockVersions, insertVersions;
   };
   for (Case c : {Case{10, 100, 0, 100}, Case{10, 300000, 1, 300000 - 131072}, Case{0, 131072, 1, 0}, Case{131072, 5, 0, 5}}) {
      SCOPED_TRACE(testing::Message() << c.existing << " + " << c.loaded);
      BlockPartitionHolder holder(store(), blockTestLayout());
      for (uint64_t t = 0; t < c.existing; ++t) holder.insert(t, rowOf(t));
      load(holder, c.loaded);
      EXPECT_EQ(holder->size, c.existing + c.loaded);
      EXPECT_EQ(countVersions(UndoEntryKind::Block), c.blockVersions);
      EXPECT_EQ(countVersions(UndoEntryKind::Insert), c.insertVersions);
      EXPECT_EQ(redoRows.size(), c.loaded);
      expectRows(holder, 0, c.existing + c.loaded, loader, true, 3);
      expectRows(holder, c.existing, c.existing + c.loaded, older, false, 101);
      expectRows(holder, 0, c.existing, older, true);
      rollback(holder);
      EXPECT_EQ(holder->size, c.existing);
      expectRows(holder, 0, c.existing, older, true);
      // The partition goes on as before the load.
      holder.insert(c.existing, rowOf(c.existing));
      EXPECT_EQ(holder.read(c.existing, older), rowOf(c.existing));
   }
}

TEST_F(BlockPartitionBulkInsertTest, ALoadThatFailsBeforeFinishIsStillVersionedSoThatItsRollbackUndoesIt) {
   BlockPartitionHolder holder(store(), blockTestLayout());
   for (uint64_t t = 0; t < 3; ++t) holder.insert(t, rowOf(t));
   load(holder, 270000, false);
   EXPECT_EQ(holder->size, 270003u);
   EXPECT_EQ(countVersions(UndoEntryKind::Block), 1u);
   rollback(holder);
   EXPECT_EQ(holder->size, 3u);
   expectRows(holder, 0, 3, older, true);
}

TEST_F(BlockPartitionBulkInsertTest, AFailureCreatingVersionsLeavesNoLoadedTupleWithoutOne) {
   struct Case {
      uint64_t existing, loaded, failAfter, kept;
   };
   // Versions come in tid order: the tuples of the partition's last block, the filled blocks, the last block's.
   for (Case c : {Case{10, 100, 40, 50}, Case{10, 300000, 131062, 131072}, Case{10, 300000, 131068, 262149},
                  Case{0, 300000, 0, 0}, Case{0, 300000, 1, 131072}}) {
      SCOPED_TRACE(testing::Message() << c.existing << " + " << c.loaded << ", failing after " << c.failAfter);
      BlockPartitionHolder holder(store(), blockTestLayout());
      for (uint64_t t = 0; t < c.existing; ++t) holder.insert(t, rowOf(t));
      try {
         load(holder, c.loaded, true, c.failAfter);
         ADD_FAILURE() << "the teardown succeeded";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, makeSqlstate("53200"));
      }
      BlockPartition& p = holder.partition();
      EXPECT_EQ(p.size, c.kept);
      EXPECT_EQ(versions.size(), c.failAfter);
      EXPECT_EQ(p.description->bulkInsertTransaction, nullptr);
      expectRows(holder, c.existing, c.kept, older, false, 101);
      expectRows(holder, 0, c.existing, older, true);
      rollback(holder);
      EXPECT_EQ(holder->size, c.existing);
      expectRows(holder, 0, c.existing, older, true);
      // The partition takes a new load.
      load(holder, 3);
      commit(holder);
      expectRows(holder, 0, c.existing + 3, older, true);
   }
}

TEST_F(BlockPartitionBulkInsertTest, OneBulkInsertAtATimeAndOnlyItsTransactionEndsIt) {
   BlockPartitionHolder holder(store(), blockTestLayout());
   BlockPartition& p = holder.partition();
   p.bulkInsertBegin(std::make_unique<RecordingLog>(environment.infrastructure.getScheduler(), redoRows, versions), this, nullptr);
   auto tuple = test::insertTuple(rowOf(0));
   p.bulkInsert(tuple.data(), resources);
   try {
      p.bulkInsertBegin(std::make_unique<RecordingLog>(environment.infrastructure.getScheduler(), redoRows, versions), &holder, nullptr);
      ADD_FAILURE() << "a second bulk insert began";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("57014"));
      EXPECT_STREQ(e.message.original(), "There is already a bulk insert in progress. Aborting.");
   }
   // Another transaction's end leaves the load alone.
   p.bulkInsertTeardown(&holder, 3);
   EXPECT_EQ(p.size, 0u);
   EXPECT_EQ(p.bulkSize, 1u);
   p.bulkInsertFinish({});
   p.bulkInsertTeardown(this, loaderStamp);
   EXPECT_EQ(p.size, 1u);
   EXPECT_EQ(p.description->bulkInsertTransaction, nullptr);
   EXPECT_EQ(holder.read(0, loader), rowOf(0));
}

TEST_F(BlockPartitionBulkInsertTest, AtTheSoftLimitTheInsertingThreadCompressesItself) {
   test::QueryEnvironment single{2, 1};
   test::SmallQueryResources singleResources{single.transaction};
   BlockPartitionHolder holder(store(), blockTestLayout());
   BlockPartition& p = holder.partition();
   p.bulkInsertBegin(std::make_unique<RecordingLog>(single.infrastructure.getScheduler(), redoRows, versions), this, nullptr);
   for (uint64_t t = 0; t < 2 * BlockPartition::blockSize; ++t) {
      auto tuple = test::insertTuple(rowOf(t));
      p.bulkInsert(tuple.data(), singleResources);
      // Nothing runs in the background: the filled block is compressed before bulkInsert returns.
      ASSERT_EQ(p.backgroundCompressions, 0);
   }
   p.bulkInsertFinish({});
   p.bulkInsertTeardown(this, loaderStamp);
   EXPECT_EQ(p.blocks.record(1).state, BlockInfo::Compressed);
   commit(holder);
   expectRows(holder, 0, p.size, older, true, 13);
}

TEST_F(BlockPartitionBulkInsertTest, ALoadsNextBlocksTakeThePackedBlocksMemoryZeroed) {
   uint64_t charged = tupleData().current.load();
   {
      // One worker: each filled block is packed before the next one is begun.
      test::QueryEnvironment single{2, 1};
      test::SmallQueryResources singleResources{single.transaction};
      BlockPartitionHolder holder(store(), blockTestLayout());
      BlockPartition& p = holder.partition();
      p.bulkInsertBegin(std::make_unique<RecordingLog>(single.infrastructure.getScheduler(), redoRows, versions), this, nullptr);
      constexpr uint64_t lastRows = 1000;
      uint8_t* firstBlockData = nullptr;
      for (uint64_t t = 0; t < 2 * BlockPartition::blockSize + lastRows; ++t) {
         if (t == BlockPartition::blockSize - 1) firstBlockData = p.bulkBlocks.record(0).data;
         auto tuple = test::insertTuple(rowOf(t));
         p.bulkInsert(tuple.data(), singleResources);
      }
      p.bulkInsertFinish({});
      p.bulkInsertTeardown(this, loaderStamp);
      // Block 1 took block 0's memory and left it to block 2.
      const BlockInfo& last = p.blocks.record(2);
      ASSERT_EQ(last.state, BlockInfo::Uncompressed);
      EXPECT_EQ(last.data, firstBlockData);
      // What the earlier blocks wrote is gone beyond the rows of this one: their columns, nulls and versions.
      const BlockPartition::Description& d = holder.description();
      auto zeroFromLastRow = [&](uint64_t offset, uint64_t width) {
         const uint8_t* column = last.data + uint64_t{last.slotCount} * offset;
         return std::all_of(column + lastRows * width, column + last.slotCount * width, [](uint8_t b) { return b == 0; });
      };
      for (const BlockPartition::AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a)
         EXPECT_TRUE(zeroFromLastRow(a->offset, a->width)) << a->offset;
      EXPECT_TRUE(zeroFromLastRow(d.base.nullOffset, d.base.nullBytes));
      EXPECT_TRUE(std::all_of(last.slots() + lastRows, last.slots() + last.slotCount, [](VersionRecord* v) { return !v; }));
      commit(holder);
      expectRows(holder, 0, p.size, older, true);
   }
   // The spares left at the end gave their charge back with their memory.
   EXPECT_EQ(tupleData().current.load(), charged);
}

TEST_F(BlockPartitionBulkInsertTest, CompressAllUncompressedPacksEveryBlockAndShrinksASmallCapacity) {
   BlockPartitionHolder holder(store(), blockTestLayout());
   for (uint64_t t = 0; t < 1000; ++t) holder.insert(t, rowOf(t));
   holder->compressAllUncompressed();
   EXPECT_EQ(holder->blocks.record(0).state, BlockInfo::Compressed);
   EXPECT_EQ(holder->blocks.record(0).slotCount, 1000u);
   EXPECT_EQ(holder->blocks.capacity, 1024u);
   expectRows(holder, 0, 1000, older, true);
   holder->compressAllUncompressed();
   EXPECT_EQ(holder->blocks.capacity, 1024u);
   expectRows(holder, 0, 1000, older, true);
}

}
}
