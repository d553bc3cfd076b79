// Tests of the undo log: markers, entry sizes, chunk growth, rollback to positions, commit stamping and finalisation, and the visibility rule of version records.
#include "rts/log/UndoLog.hpp"

#include "rts/log/RelationCode.hpp"
#include "test/rts/log/VersionedRowsSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace norda {
namespace {

using test::VersionedRows;

// Stamp of uncommitted changes in these tests, 2^63 - 1. It lies far above the commit times used
// here, so an ordinary snapshot does not reach it.
constexpr uint64_t firstId = 0x7FFFFFFFFFFFFFFF;

// Tables by id, each one partition; tables without code stand for tables without version functions.
class Tables final : public VersionTarget {
   public:
   // The presence of the key decides, not the bool stored with it.
   const RelationCode* findRelationCode(uint32_t tableId) override {
      return withoutCode.count(tableId) ? nullptr : &VersionedRows::code();
   }
   // Notes which partition the log asked for, then returns the one table whatever the number is. A
   // table not used before is created here.
   Partition& getPartition(uint64_t partition, uint32_t tableId) override {
      partitions.push_back(partition);
      return tables[tableId].asPartition();
   }

   // A map keeps its elements in place when others are added, so partitions and rows already
   // handed out stay valid when a new table appears.
   std::map<uint32_t, VersionedRows> tables;
   std::map<uint32_t, bool> withoutCode;
   std::vector<uint64_t> partitions;
};

// Subtracts raw write pointers, so both positions must lie in the same chunk; tests that grow the
// log past one chunk do not use it.
size_t distance(UndoLog::Position from, UndoLog::Position to) { return static_cast<size_t>(to.write - from.write); }

class UndoLogTest : public testing::Test {
   protected:
   // Inserts the value as row number of the table, as an insert statement does.
   VersionRecord* insert(uint32_t table, uint64_t row, int32_t value, uint64_t stamp = firstId) {
      // Must come before createInsertVersion, which is given no table: the marker written here
      // tells later walks which table the following records belong to. Nothing is written while
      // the table stays the same.
      log.prepareInsert(table);
      VersionRecord* version = log.createInsertVersion(stamp, row);
      auto& stored = tables.tables[table].row(row);
      stored = {value, true, version};
      return version;
   }
   VersionRecord* update(uint32_t table, uint64_t row, int32_t value, const uint32_t* columns) {
      auto& stored = tables.tables[table].row(row);
      VersionRecord* version = log.createUpdateVersion(firstId, row, stored.newest, columns, 1, table, sizeof(int32_t));
      // Saves the old value as the before-image, at the offset VersionedRows::read uses, before
      // the row is overwritten.
      std::memcpy(reinterpret_cast<std::byte*>(version) + 33, &stored.value, sizeof(int32_t));
      stored.value = value;
      stored.newest = version;
      return version;
   }
   VersionRecord* remove(uint32_t table, uint64_t row) {
      auto& stored = tables.tables[table].row(row);
      VersionRecord* version = log.createDeleteVersion(firstId, row, table);
      // Unlike createUpdateVersion, createDeleteVersion is not given the older record, so the
      // chain has to be linked here.
      version->next = stored.newest;
      stored.newest = version;
      return version;
   }

   // No partition bits in the tuple ids and a single partition.
   UndoLog log{0, 1};
   Tables tables;
   // A reader with the writer's own id and snapshot 0: it sees its own uncommitted changes but no
   // change committed at 1 or later.
   CommitInfo writer{firstId, 0};
};

TEST_F(UndoLogTest, InsertsIntoTablesABAWriteAMarkerPerRunAndRollBackInTheirOwnTables) {
   UndoLog::Position start = log.position();
   insert(1, 0, 10);
   insert(1, 1, 11);
   insert(2, 0, 20);
   // Going back to table 1 needs a new marker, since the marker in force now names table 2.
   insert(1, 2, 12);
   // Three markers of 5 bytes and four records of 25.
   EXPECT_EQ(distance(start, log.position()), 3 * 5 + 4 * 25u);
   EXPECT_EQ(tables.tables[1].read(2, writer), 12);
   log.rollback(tables, UndoLog::wholeLog());
   EXPECT_TRUE(log.isEmpty());
   for (uint64_t row = 0; row < 3; ++row) EXPECT_FALSE(tables.tables[1].read(row, writer)) << row;
   EXPECT_FALSE(tables.tables[2].read(0, writer));
}

TEST_F(UndoLogTest, UpdateTakesItsColumnListOncePerStatementAndRollbackRestoresTheBeforeImage) {
   insert(1, 0, 10);
   // Empties the log and clears the row's chain, so the update below starts from a committed row
   // with no versions.
   log.setCommitTime(1);
   log.finalize(tables);
   const uint32_t columns[] = {0, 1, 2};
   UndoLog::Position before = log.position();
   auto& stored = tables.tables[1].row(0);
   VersionRecord* version = log.createUpdateVersion(firstId, 0, stored.newest, columns, 3, 1, 7);
   // The column list of three ids (12 + 9 bytes) and the record with 7 bytes of before-image.
   EXPECT_EQ(distance(before, log.position()), 12 + 9 + 7 + 38u);
   EXPECT_EQ(version->kind, UndoEntryKind::Update);
   UndoLog::Position second = log.position();
   // The same columns for the same table: the list is not written again, which makes 45 bytes
   // instead of 66. Rows 1 and 2 need not exist, as no rollback or finalisation follows that would
   // look them up.
   log.createUpdateVersion(firstId, 1, nullptr, columns, 3, 1, 7);
   EXPECT_EQ(distance(second, log.position()), 7 + 38u);
   log.resetUpdateCache();
   UndoLog::Position third = log.position();
   log.createUpdateVersion(firstId, 2, nullptr, columns, 3, 1, 7);
   EXPECT_EQ(distance(third, log.position()), 12 + 9 + 7 + 38u);
}

TEST_F(UndoLogTest, RollbackUndoesUpdatesAndDeletesNewestFirst) {
   const uint32_t columns[] = {0};
   // The insert gets the commit stamp 1 directly, so finalize can follow without setCommitTime.
   insert(1, 0, 10, 1);
   log.finalize(tables);
   update(1, 0, 11, columns);
   update(1, 0, 12, columns);
   remove(1, 0);
   CommitInfo other{0, 1};
   EXPECT_FALSE(tables.tables[1].read(0, writer));
   // The delete and both updates are invisible to this reader, so it goes from 12 back through the
   // before-images 11 and 10.
   EXPECT_EQ(tables.tables[1].read(0, other), 10);
   log.rollback(tables, UndoLog::wholeLog());
   EXPECT_EQ(tables.tables[1].rows[0].value, 10);
   EXPECT_EQ(tables.tables[1].rows[0].newest, nullptr);
   EXPECT_EQ(tables.tables[1].read(0, writer), 10);
}

TEST_F(UndoLogTest, RollbackToAPositionKeepsEarlierChangesAndForgetsTheMarkerCache) {
   insert(1, 0, 10);
   UndoLog::Position savepoint = log.position();
   insert(2, 0, 20);
   log.rollback(tables, savepoint);
   EXPECT_EQ(log.position(), savepoint);
   EXPECT_EQ(tables.tables[1].read(0, writer), 10);
   EXPECT_FALSE(tables.tables[2].read(0, writer));
   // Table 2 gets a fresh marker, and finalisation reaches its partition through it.
   insert(2, 1, 21);
   // With a stale marker cache this would be 25 bytes, and the record would have no marker for
   // table 2 in front of it.
   EXPECT_EQ(distance(savepoint, log.position()), 5 + 25u);
   log.setCommitTime(1);
   log.finalize(tables);
   EXPECT_EQ(tables.tables[2].rows[1].newest, nullptr);
   EXPECT_EQ(tables.tables[2].read(1, CommitInfo{0, 0}), 21);
}

TEST_F(UndoLogTest, RollbackToTheStartLeavesAnEmptyLogThatWritesItsMarkerAgain) {
   UndoLog::Position start = log.position();
   insert(1, 0, 10);
   log.rollback(tables, start);
   EXPECT_TRUE(log.isEmpty());
   insert(1, 1, 11);
   EXPECT_EQ(distance(start, log.position()), 5 + 25u);
}

TEST_F(UndoLogTest, AGrownLogRolledBackCompletelyReleasesEveryChunk) {
   UndoLog::Position start = log.position();
   // 2000 records of 25 bytes and one marker make 50005 bytes, more than the first chunk holds.
   for (uint64_t row = 0; row < 2000; ++row) insert(1, row, static_cast<int32_t>(row));
   EXPECT_GT(log.getCapacity(), UndoLog::firstChunkSize);
   EXPECT_NE(log.position().chunk, start.chunk);
   log.rollback(tables, UndoLog::wholeLog());
   EXPECT_TRUE(log.isEmpty());
   EXPECT_EQ(log.getCapacity(), UndoLog::firstChunkSize);
   EXPECT_FALSE(tables.tables[1].read(0, writer));
   EXPECT_FALSE(tables.tables[1].read(1999, writer));
}

TEST_F(UndoLogTest, ALongLogIsStampedAndFinalizedAcrossItsChunks) {
   for (uint64_t row = 0; row < 20000; ++row) insert(1, row, 0);
   EXPECT_GE(log.getCapacity(), 20000 * 25 + 5u);
   log.setCommitTime(3);
   log.finalize(tables);
   EXPECT_TRUE(log.isEmpty());
   // A record stamped 3 would be invisible to a reader at snapshot 0, so getting a value proves
   // that the version is gone from the row.
   EXPECT_EQ(tables.tables[1].read(19999, CommitInfo{0, 0}), 0);
}

TEST_F(UndoLogTest, DetachedRecordsAreSkippedByEveryWalk) {
   VersionRecord* kept = insert(1, 0, 10);
   VersionRecord* detached = insert(1, 1, 11);
   // Detaching sets the stamp to 0, and setCommitTime then leaves it so, while the record before
   // it gets 5.
   detached->detach();
   log.setCommitTime(5);
   // Packed fields are read by value: a reference to one would be misaligned.
   EXPECT_EQ(uint64_t{kept->stamp}, 5u);
   EXPECT_EQ(uint64_t{detached->stamp}, 0u);
   log.rollback(tables, UndoLog::wholeLog());
   EXPECT_FALSE(tables.tables[1].read(0, writer));
   // Rollback passed over the detached insert, so its row was not removed.
   EXPECT_TRUE(tables.tables[1].rows[1].present);
}

TEST_F(UndoLogTest, StampingAnEmptyLogChangesNothing) {
   log.setCommitTime(9);
   EXPECT_TRUE(log.isEmpty());
}

TEST_F(UndoLogTest, FinalisationSkipsTablesWithoutVersionFunctions) {
   tables.withoutCode[2] = true;
   // The table without code comes first, so finalisation has to get past its records to reach
   // table 1.
   insert(2, 0, 20);
   insert(1, 0, 10);
   log.finalize(tables);
   EXPECT_TRUE(log.isEmpty());
   EXPECT_EQ(tables.tables[1].rows[0].newest, nullptr);
   EXPECT_NE(tables.tables[2].rows[0].newest, nullptr);
}

TEST_F(UndoLogTest, BlockRecordsCarryTheirTableAndReachTheBlocksPartition) {
   UndoLog blocks(3, 3);
   // Only the low 32 bits of the block number are kept: 0x100000005 becomes 5, and the table id 7
   // takes the upper half of the tuple id.
   VersionRecord* version = blocks.createBlockVersion(firstId, 7, 0x100000005);
   EXPECT_EQ(uint64_t{version->tupleId}, (uint64_t{7} << 32) | 5);
   EXPECT_EQ(version->kind, UndoEntryKind::Block);
   blocks.rollback(tables, UndoLog::wholeLog());
   EXPECT_EQ(tables.tables[7].undoneBlocks, std::vector<uint64_t>{5});
   // Block partitions are chosen by the table id modulo the partition count.
   EXPECT_EQ(tables.partitions, std::vector<uint64_t>{1});
}

TEST_F(UndoLogTest, RowRecordsReachThePartitionInTheTopBitsOfTheirTupleId) {
   UndoLog partitioned(3, 3);
   partitioned.prepareInsert(1);
   // With 3 partition bits the number sits above bit 60: 2 << 61 selects partition 2, and the
   // remaining bits give row 4.
   partitioned.createInsertVersion(firstId, (uint64_t{2} << 61) | 4);
   tables.tables[1].row(4) = {1, true, nullptr};
   partitioned.rollback(tables, UndoLog::wholeLog());
   EXPECT_EQ(tables.partitions, std::vector<uint64_t>{2});
   EXPECT_FALSE(tables.tables[1].rows[4].present);
}

TEST(VersionRecordTest, IsVisibleToItsWriterAndToSnapshotsAtOrAfterItsCommit) {
   // The cases fit one rule: a version is visible if its stamp is the reader's transaction id or
   // is not above its snapshot.
   struct Case {
      uint64_t stamp;
      CommitInfo reader;
      bool visible;
   };
   const Case cases[] = {
      {firstId, {firstId, 0}, true},           // own uncommitted change
      {firstId, {firstId + 1, 100}, false},    // another transaction's uncommitted change
      {firstId, {0, 100}, false},              // a reader that has not written
      {5, {0, 5}, true},                       // committed at the snapshot
      {5, {0, 4}, false},                      // committed after the snapshot
      {5, {firstId, 6}, true},                 // committed before a writer's snapshot
      {firstId, {0, ~uint64_t{0}}, true},      // the visibility that sees everything
   };
   for (const Case& c : cases) {
      VersionRecord record{c.stamp, 0, nullptr, UndoEntryKind::Insert};
      EXPECT_EQ(record.isVisibleTo(c.reader.transactionId, c.reader.visibility), c.visible)
         << c.stamp << " " << c.reader.transactionId << " " << c.reader.visibility;
   }
}

}
}
