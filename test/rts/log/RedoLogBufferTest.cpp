// Tests of the redo-log buffer: the exact bytes of its entries, info entries written once per run, chunk growth, savepoint rollback and what a commit writes.
#include "rts/log/RedoLogBuffer.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace norda {
namespace {

using test::Bytes;
using test::Entries;

// Tests log changes into a buffer, commit it to a real redo log file and compare what was written
// with entries assembled by hand. The buffer hands out space for a tuple, and an insert counts
// only after it has been completed with its tuple id. An info entry names the relation for the
// data entries after it and is repeated when that context changes or is forgotten. Commits,
// discards and rollbacks all shrink the buffer again, which the tests observe through its
// capacity.
class RedoLogBufferTest : public testing::Test {
   protected:
   RedoLogBufferTest() { db.database->createRedoLog(db.logPath(), uuid); }

   void insert(uint32_t relation, uint64_t tupleId, int32_t value) {
      // The tuple is written into the buffer before its id is known. Completing the insert
      // supplies the id and makes the entry part of the log.
      std::byte* at = buffer->prepareInsert(sizeof(value), relation);
      std::memcpy(at, &value, sizeof(value));
      buffer->completeInsert(tupleId);
   }
   void update(uint32_t relation, const uint32_t* attributes, uint64_t tupleId, int32_t value) {
      // An update knows its tuple id from the start, so there is no completing step. The attribute
      // list is recognised by its address, so callers pass static arrays.
      std::byte* at = buffer->prepareUpdate(tupleId, sizeof(value), attributes, 1, relation);
      std::memcpy(at, &value, sizeof(value));
   }
   // The entries after the header.
   Bytes logged() {
      // The whole file is read each time, so after several commits the result holds the entries of
      // all of them.
      return test::payloads(test::readFile(db.logPath()));
   }

   // The database is built from the environment, so the environment has to be declared first.
   test::TransactionEnvironment environment;
   test::RedoLogDatabase db{environment};
   UUID uuid = test::makeUUID(1);
   std::unique_ptr<RedoLogBuffer> buffer = RedoLogBuffer::create();
};

TEST_F(RedoLogBufferTest, InsertsWriteTheirInfoEntryOncePerRunOfARelation) {
   insert(7, 10, 1);
   insert(7, 11, 2);
   // Relation 9 ends the run of relation 7, so a second info entry comes before tuple 12.
   insert(9, 12, 3);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(10, 1).insert(11, 2).insertInfo(9).insert(12, 3).commit().bytes);
   EXPECT_TRUE(buffer->isEmpty());
}

TEST_F(RedoLogBufferTest, UpdatesDeletesAndDdlRecordsHaveTheirExactBytes) {
   // The two arrays must stay separate objects. Sharing one would remove the second update info
   // entry expected below.
   static const uint32_t attributes[] = {4};
   static const uint32_t sameIds[] = {4};
   update(3, attributes, 20, 5);
   update(3, attributes, 21, 6);
   // Another array with the same ids is another list: compared by address.
   update(3, sameIds, 22, 7);
   buffer->logDelete(30, 5);
   buffer->logDelete(31, 5);
   buffer->logDDLRecord("{\"operation\": \"createschema\"}");
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries()
                          .updateInfo(3, {4})
                          .update(20, 5)
                          .update(21, 6)
                          .updateInfo(3, {4})
                          .update(22, 7)
                          .deleteInfo(5)
                          .remove(30)
                          .remove(31)
                          .ddl("{\"operation\": \"createschema\"}")
                          .commit()
                          .bytes);
}

TEST_F(RedoLogBufferTest, DataEntriesAfterADdlRecordWriteTheirInfoEntriesAgain) {
   static const uint32_t attributes[] = {4};
   const std::string record = "{\"operation\": \"altertable\"}";
   insert(7, 1, 1);
   update(3, attributes, 20, 5);
   buffer->logDelete(30, 5);
   buffer->logDDLRecord(record);
   // Relation and attribute array are the same as before the record, so only the record in between
   // makes the info entries necessary again.
   insert(7, 2, 2);
   update(3, attributes, 21, 6);
   buffer->logDelete(31, 5);
   // An insert still open when a record is logged never joins the buffer.
   buffer->prepareInsert(4, 7);
   buffer->logDDLRecord(record);
   // The record has already dropped the open insert, so this call adds nothing and tuple 3 is
   // missing from the expected bytes.
   buffer->completeInsert(3);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries()
                          .insertInfo(7)
                          .insert(1, 1)
                          .updateInfo(3, {4})
                          .update(20, 5)
                          .deleteInfo(5)
                          .remove(30)
                          .ddl(record)
                          .insertInfo(7)
                          .insert(2, 2)
                          .updateInfo(3, {4})
                          .update(21, 6)
                          .deleteInfo(5)
                          .remove(31)
                          .ddl(record)
                          .commit()
                          .bytes);
}

TEST_F(RedoLogBufferTest, TheNextTransactionOnTheBufferWritesItsInfoEntriesAgain) {
   insert(7, 1, 1);
   buffer->commit(db.log());
   // Each committed run has to be readable on its own, so the relation remembered from the first
   // commit cannot be relied on.
   insert(7, 2, 2);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(1, 1).commit().insertInfo(7).insert(2, 2).commit().bytes);
}

TEST_F(RedoLogBufferTest, AnEmptyBufferCommitsNothingNotEvenACommitEntry) {
   buffer->commit(db.log());
   EXPECT_TRUE(logged().empty());
}

TEST_F(RedoLogBufferTest, AnInsertThatWasNeverCompletedLeavesNeitherItsEntryNorItsInfoEntry) {
   insert(7, 1, 1);
   // Relation 9 would need an info entry of its own, and that must vanish together with the
   // unfinished tuple.
   buffer->prepareInsert(4, 9);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(1, 1).commit().bytes);
   // The relation of the open entry was never remembered, so its next insert names it.
   insert(9, 2, 2);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(1, 1).commit().insertInfo(9).insert(2, 2).commit().bytes);
}

TEST_F(RedoLogBufferTest, ATupleLargerThanTheFreeSpaceGetsAChunkOfTwiceItsEntry) {
   insert(7, 1, 1);
   std::vector<std::byte> tuple(6000, std::byte{0x5A});
   std::memcpy(buffer->prepareInsert(static_cast<uint32_t>(tuple.size()), 7), tuple.data(), tuple.size());
   buffer->completeInsert(2);
   // Tag, tuple id and length take 1 + 8 + 4 = 13 bytes, so the entry has 6013 bytes and its chunk
   // 12026.
   EXPECT_EQ(buffer->getCapacity(), RedoLogBuffer::firstChunkSize + 2 * (13 + tuple.size()));
   buffer->commit(db.log());
   Entries expected;
   expected.insertInfo(7).insert(1, 1);
   // Tag 2, the id and the length precede the tuple. No second info entry is expected, since
   // moving to another chunk does not end the run of relation 7.
   expected.bytes.push_back(2);
   test::appendValue(expected.bytes, uint64_t{2});
   test::appendValue(expected.bytes, static_cast<uint32_t>(tuple.size()));
   test::append(expected.bytes, tuple.data(), tuple.size());
   expected.commit();
   EXPECT_EQ(logged(), expected.bytes);
   // The commit gives back the large chunk and keeps the first.
   EXPECT_EQ(buffer->getCapacity(), RedoLogBuffer::firstChunkSize);
}

TEST_F(RedoLogBufferTest, SmallEntriesFillChunksWithoutStraddlingThem) {
   Entries expected;
   expected.deleteInfo(5);
   // 2000 deletes of 9 bytes make 18000 bytes. An eighth of the capacity stays below 4096 at this
   // size, so the later chunks are 4096 bytes each.
   for (uint64_t tupleId = 0; tupleId < 2000; ++tupleId) {
      buffer->logDelete(tupleId, 5);
      expected.remove(tupleId);
   }
   // 9-byte entries: 455 fit the first chunk, later chunks take max(4096, capacity / 8).
   EXPECT_GT(buffer->getCapacity(), RedoLogBuffer::firstChunkSize);
   EXPECT_EQ(buffer->getCapacity() % 4096, 0u);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), expected.commit().bytes);
}

TEST_F(RedoLogBufferTest, RollingBackToAPositionDropsLaterEntriesAndRepeatsTheInfoEntry) {
   insert(7, 1, 1);
   // The position lies behind tuple 1, so a rollback to it keeps that tuple and its info entry.
   RedoLogBuffer::Position savepoint = buffer->getPosition();
   insert(7, 2, 2);
   std::vector<std::byte> large(10000);
   // The tuple is left unfilled because the rollback drops it. Its size only serves to force a
   // second chunk.
   buffer->prepareInsert(static_cast<uint32_t>(large.size()), 7);
   buffer->completeInsert(3);
   ASSERT_GT(buffer->getCapacity(), RedoLogBuffer::firstChunkSize);
   buffer->rollbackTo(savepoint);
   EXPECT_EQ(buffer->getCapacity(), RedoLogBuffer::firstChunkSize);
   insert(7, 4, 4);
   // Rolling back to the same point twice works.
   buffer->rollbackTo(savepoint);
   // The rollback also forgets the current relation. That is why the info entry for 7 appears
   // twice in the expected bytes, although tuples 1 and 5 belong to the same relation.
   insert(7, 5, 5);
   buffer->commit(db.log());
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(1, 1).insertInfo(7).insert(5, 5).commit().bytes);
}

TEST_F(RedoLogBufferTest, APositionWhoseChunkIsGoneEmptiesTheBuffer) {
   buffer->prepareInsert(10000, 7);
   buffer->completeInsert(1);
   RedoLogBuffer::Position inSecondChunk = buffer->getPosition();
   // Discarding frees the second chunk, so the saved position now refers to a chunk the buffer no
   // longer has.
   buffer->discard();
   insert(7, 2, 2);
   // With no place to return to, the rollback drops everything, including tuple 2, which was
   // logged after the position was taken.
   buffer->rollbackTo(inSecondChunk);
   EXPECT_TRUE(buffer->isEmpty());
}

// Chunks of many megabytes are mappings of their own, unmapped behind the transaction's end: a rollback into one
// and the next transaction on the buffer write their exact bytes.
TEST_F(RedoLogBufferTest, LargeChunksKeepTheirEntriesThroughRollbackAndReuse) {
   constexpr uint32_t tupleSize = 1u << 20;
   // The generator runs on across both transactions, so the second one writes other bytes and
   // leftovers of the first would show.
   uint32_t seed = 777;
   std::vector<std::byte> tuple(tupleSize);
   Entries expected;
   for (int transaction = 0; transaction < 2; ++transaction) {
      expected.insertInfo(7);
      RedoLogBuffer::Position savepoint;
      uint64_t id = 0;
      // Past 64 MiB of entries each new chunk takes an eighth of the capacity, 8 MiB and more.
      for (; buffer->getCapacity() < (uint64_t{100} << 20); ++id) {
         // The position is taken before tuple 80 is written, so exactly the tuples 0 to 79 survive
         // the rollback.
         if (id == 80) savepoint = buffer->getPosition();
         // Unsigned overflow wraps by definition, which makes the sequence repeatable, and the top
         // byte of each step is used.
         for (std::byte& b : tuple) b = static_cast<std::byte>((seed = seed * 1103515245 + 12345) >> 24);
         std::memcpy(buffer->prepareInsert(tupleSize, 7), tuple.data(), tupleSize);
         buffer->completeInsert(id);
         // Later tuples still go into the buffer to make it grow, but they are not expected in the
         // file.
         if (id >= 80) continue;
         expected.bytes.push_back(2);
         test::appendValue(expected.bytes, id);
         test::appendValue(expected.bytes, tupleSize);
         test::append(expected.bytes, tuple.data(), tupleSize);
      }
      // At least tuples 80 and 81 must lie behind the savepoint, otherwise the rollback would have
      // had little or nothing to drop.
      ASSERT_GT(id, 81u);
      buffer->rollbackTo(savepoint);
      insert(7, id, transaction);
      expected.insertInfo(7).insert(id, transaction);
      buffer->commit(db.log());
      expected.commit();
      EXPECT_EQ(buffer->getCapacity(), RedoLogBuffer::firstChunkSize);
   }
   // Comparing inside EXPECT_TRUE keeps a failure from printing the roughly 160 MiB on each side.
   EXPECT_TRUE(logged() == expected.bytes);
}

TEST_F(RedoLogBufferTest, AFailedCommitKeepsTheEntriesButNotItsCommitEntry) {
   insert(7, 1, 1);
   // Closing the log makes the next commit throw while the buffer still holds its entries.
   db.log().close();
   EXPECT_THROW(buffer->commit(db.log()), RuntimeException);
   EXPECT_FALSE(buffer->isEmpty());
   db.database->createRedoLog(db.logPath(), uuid);
   insert(7, 2, 2);
   buffer->commit(db.log());
   // There is one commit entry, not two, so the failed attempt took its own back. Relation 7 is
   // still remembered, so tuple 2 needs no info entry.
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(1, 1).insert(2, 2).commit().bytes);
}

TEST_F(RedoLogBufferTest, ADdlRecordIsLoggedWithoutItsPassword) {
   // Both sides are parsed and printed again, so differences in spacing do not matter.
   EXPECT_EQ(test::parseLine(ddlRecordForLog("{\"operation\": \"createrole\", \"password\": \"s3cret\", \"name\": \"r\"}"))
                ->print(),
      test::parseLine("{\"operation\": \"createrole\", \"name\": \"r\"}")->print());
   // Text that is no object could hide the password anywhere.
   EXPECT_EQ(ddlRecordForLog("[\"s3cret\"]"), "");
   // Text that breaks off cannot be parsed, so nothing of it is logged.
   EXPECT_EQ(ddlRecordForLog("{\"password\": "), "");
}

TEST_F(RedoLogBufferTest, EntriesAndDiscardsAreLoggedOnlyWhileLogRedoIsOn) {
   test::LogCapture capture;
   insert(7, 1, 1);
   buffer->discard();
   EXPECT_TRUE(capture.records("redolog-entry").empty());
   EXPECT_TRUE(capture.records("redolog-discard").empty());
   test::ScopedSetting<bool> logging(logRedo, true);
   // The discard above forgot the relation, so this insert yields an info entry as well. Together
   // with the DDL record that makes three entries.
   insert(7, 1, 1);
   buffer->logDDLRecord("{\"operation\": \"createrole\", \"password\": \"s3cret\"}");
   buffer->discard();
   auto entries = capture.records("redolog-entry");
   ASSERT_EQ(entries.size(), 3u);
   EXPECT_EQ(entries[0]->findChild("v").print(), "{\"tag\": \"InsertInfo\", \"relation\": 7}");
   EXPECT_EQ(entries[1]->findChild("v").print(), "{\"tag\": \"Insert\", \"length\": 4}");
   EXPECT_EQ(entries[2]->findChild("v").findChild("tag").readString(), "DDL");
   EXPECT_EQ(entries[2]->findChild("v").findChild("record").readString().find("s3cret"), std::string::npos);
   EXPECT_EQ(entries[0]->findChild("sev").readString(), "trace");
   // The first discard ran with logging off, so only the second one is recorded.
   EXPECT_EQ(capture.records("redolog-discard").size(), 1u);
}

}
}
