// Tests of the redo log file: its header, commit runs under the size limit, cutting back a failed run, reset after a save and fatal failures.
#include "rts/log/RedoLog.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

namespace norda {
namespace {

using test::Bytes;
using test::Entries;

// A target whose file records a given sequence number; the writer tests never replay.
class FixedTarget final : public RedoLogTarget {
   public:
   FixedTarget(Database& database, uint64_t number) : database(database), number(number) {}
   Database& getDatabase() override { return database; }
   uint64_t getRedoFileSequenceNumber() override { return number; }
   uint32_t getPartitionBits() override { return 0; }
   const RelationCode* findRelationCode(uint32_t) override { return nullptr; }
   Partition* findPartition(uint64_t, uint32_t) override { return nullptr; }
   void saveReplayed() override {}

   private:
   Database& database;
   uint64_t number;
};

// Refuses the growth of the file at the chosen report, as a failing disk would.
class FailingGrowth final : public GrowableFile::OnAllocate {
   public:
   void onAllocate(const GrowableFile&, int64_t, const char*) override {
      if (reports++ == failAt) fail();
   }
   int reports = 0;
   int failAt = -1;
   std::function<void()> fail;
};

class RedoLogFileTest : public testing::Test {
   protected:
   std::unique_ptr<RedoLog> makeLog(uint64_t fileNumber, GrowableFile::OnAllocate& growth = GrowableFile::noopOnAllocate()) {
      return std::make_unique<RedoLog>(std::make_unique<FixedTarget>(*db.database, fileNumber), growth);
   }
   // A buffer whose entries span two chunks.
   void fillTwoChunks(RedoLogBuffer& buffer) {
      buffer.logDelete(1, 5);
      std::vector<std::byte> tuple(8000, std::byte{1});
      std::memcpy(buffer.prepareInsert(static_cast<uint32_t>(tuple.size()), 7), tuple.data(), tuple.size());
      buffer.completeInsert(2);
   }
   // A buffer of 12 MiB of entries, large enough for its run's checksum to be taken alongside its writes.
   void fillLarge(RedoLogBuffer& buffer) {
      std::vector<std::byte> tuple(100000, std::byte{3});
      for (uint64_t id = 0; id < 126; ++id) {
         std::memcpy(buffer.prepareInsert(static_cast<uint32_t>(tuple.size()), 7), tuple.data(), tuple.size());
         buffer.completeInsert(id);
      }
   }

   test::TransactionEnvironment environment;
   test::RedoLogDatabase db{environment};
   UUID uuid = test::makeUUID(40);
   std::string path = db.logPath();
};

TEST_F(RedoLogFileTest, ANewLogHoldsTheCheckedMagicTheUUIDTheNextSequenceNumberAndTheirChecksum) {
   auto log = makeLog(41);
   log->create(path, uuid);
   EXPECT_EQ(test::readFile(path), test::checkedHeader(uuid, 42));
   EXPECT_EQ(test::readFile(path).size(), 41u);
   EXPECT_EQ(log->getSequenceNumber(), 42u);
   EXPECT_TRUE(log->isOpen());
}

TEST_F(RedoLogFileTest, AFileMayGrowToExactlyTheSizeLimit) {
   struct Case {
      unsigned long long limit;
      bool headerFits;
      bool commitFits;
   };
   // A run of 12 + 5 + 9 + 1 + 4 bytes after the 41-byte header.
   for (Case c : {Case{40, false, false}, Case{41, true, false}, Case{71, true, false}, Case{72, true, true},
           Case{0, true, true}}) {
      SCOPED_TRACE(c.limit);
      test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, c.limit);
      auto log = makeLog(0);
      if (!c.headerFits) {
         try {
            log->create(path, uuid);
            ADD_FAILURE() << "created";
         } catch (const RuntimeException& e) {
            EXPECT_EQ(toString(e.state), "53400");
            EXPECT_STREQ(e.message.original(), "File::write(): The file exceeded its size limit");
         }
         EXPECT_FALSE(log->isOpen());
         continue;
      }
      log->create(path, uuid);
      auto buffer = RedoLogBuffer::create();
      buffer->logDelete(1, 5);
      if (c.commitFits) buffer->commit(*log);
      else EXPECT_THROW(buffer->commit(*log), RuntimeException);
      EXPECT_EQ(test::readFile(path).size(), c.commitFits ? 41u + 12 + 5 + 9 + 1 + 4 : 41u);
   }
}

TEST_F(RedoLogFileTest, ARunOverTheLimitWritesNothingOfItself) {
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, 41 + 12 + 10 + 4);
   auto log = makeLog(0);
   log->create(path, uuid);
   auto buffer = RedoLogBuffer::create();
   buffer->logDelete(1, 5);
   buffer->logDelete(2, 5);
   try {
      buffer->commit(*log);
      ADD_FAILURE() << "committed";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "53400");
   }
   EXPECT_EQ(test::readFile(path), test::checkedHeader(uuid, 1));
}

TEST_F(RedoLogFileTest, AWriteThatFailsHalfWayCutsTheFileBackToItsLastCompleteRun) {
   FailingGrowth growth;
   auto log = makeLog(0, growth);
   log->create(path, uuid);
   auto first = RedoLogBuffer::create();
   first->logDelete(1, 5);
   first->commit(*log);
   Bytes before = test::readFile(path);
   struct Case {
      const char* name;
      std::function<void()> fail;
      const char* state;
      const char* message;
   };
   std::vector<Case> cases{
      {"disk error", [] { throw std::system_error(EIO, std::generic_category(), "write()"); }, "58030",
         "Writing to the redo log failed."},
      {"refused growth",
         [] { throw RuntimeException(makeSqlstate("53400"), LocalizedString("test", "refused")); }, "53400", "refused"},
   };
   for (const Case& c : cases) {
      for (bool large : {false, true}) {
         SCOPED_TRACE(c.name);
         SCOPED_TRACE(large);
         auto buffer = RedoLogBuffer::create();
         if (large)
            fillLarge(*buffer);
         else
            fillTwoChunks(*buffer);
         // Reports: the whole run, its frame, the first chunk (or slice), the second, ..., the checksum.
         growth.reports = 0;
         growth.failAt = 3;
         growth.fail = c.fail;
         try {
            buffer->commit(*log);
            ADD_FAILURE() << "committed";
         } catch (const RuntimeException& e) {
            EXPECT_EQ(toString(e.state), c.state);
            EXPECT_STREQ(e.message.original(), c.message);
         }
         EXPECT_EQ(test::readFile(path), before);
         // The log goes on at the cut: the next run follows the last complete one.
         growth.failAt = -1;
         buffer->discard();
         buffer->logDelete(9, 5);
         buffer->commit(*log);
         before = test::concat(before, test::framed(Entries().deleteInfo(5).remove(9).commit().bytes));
         EXPECT_EQ(test::readFile(path), before);
      }
   }
}

// A run of many megabytes (chunks of every size, one tuple larger than what the log checksums and writes at
// a time) is one framed run with the exact bytes of its entries, and the commit after it is the next run.
TEST_F(RedoLogFileTest, ALargeRunIsOneRunWithItsExactBytesAndItsChecksum) {
   auto log = makeLog(0);
   log->create(path, uuid);
   auto buffer = RedoLogBuffer::create();
   Entries expected;
   expected.insertInfo(7);
   uint32_t seed = 12345;
   uint64_t total = 0;
   for (uint64_t id = 0; total < (uint64_t{40} << 20); ++id) {
      // Sizes of a few bytes up to 3 MiB, the largest one early, so that chunks of many sizes are written.
      uint32_t size = id == 3 ? (3u << 20) + 17 : 1 + (seed >> 8) % 200000;
      std::vector<std::byte> tuple(size);
      for (std::byte& b : tuple) b = static_cast<std::byte>((seed = seed * 1103515245 + 12345) >> 24);
      std::memcpy(buffer->prepareInsert(size, 7), tuple.data(), size);
      buffer->completeInsert(id);
      expected.bytes.push_back(2);
      test::appendValue(expected.bytes, id);
      test::appendValue(expected.bytes, size);
      test::append(expected.bytes, tuple.data(), size);
      total += size;
   }
   buffer->commit(*log);
   buffer->logDelete(9, 5);
   buffer->commit(*log);
   Bytes file = test::readFile(path);
   Bytes wanted = test::concat(test::concat(test::checkedHeader(uuid, 1), test::framed(expected.commit().bytes)),
      test::framed(Entries().deleteInfo(5).remove(9).commit().bytes));
   ASSERT_EQ(file.size(), wanted.size());
   EXPECT_TRUE(file == wanted);
   log->close();
   EXPECT_TRUE(RedoLog::check(path, uuid, 0));
}

TEST_F(RedoLogFileTest, ResetRemovesTheFileAndStartsANewLogUnlessReplaying) {
   auto log = makeLog(3);
   log->create(path, uuid);
   auto buffer = RedoLogBuffer::create();
   buffer->logDelete(1, 5);
   buffer->commit(*log);
   log->reset();
   EXPECT_EQ(test::readFile(path), test::checkedHeader(uuid, 4));
   log->close();
   EXPECT_FALSE(log->isOpen());
}

TEST_F(RedoLogFileTest, ACommitIntoAClosedLogFails) {
   auto log = makeLog(0);
   auto buffer = RedoLogBuffer::create();
   buffer->logDelete(1, 5);
   EXPECT_THROW(buffer->commit(*log), RuntimeException);
}

TEST_F(RedoLogFileTest, FailuresOfTheFileItselfAreFatalAndLogged) {
   test::LogCapture capture;
   test::ScopedFatalEnding ending;
   auto log = makeLog(0);
   // The file to remove is gone.
   log->create(path, uuid);
   boost::filesystem::remove(path);
   EXPECT_THROW(log->reset(), test::FatalRedoLogEnding);
   // A directory where the log should be.
   auto other = makeLog(0);
   boost::filesystem::create_directories(path + ".dir");
   EXPECT_THROW(other->create(path + ".dir", uuid), test::FatalRedoLogEnding);
   auto records = capture.records("redolog-error");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_EQ(records[0]->findChild("v").findChild("msg").readString(), "unable to remove redo log");
   EXPECT_EQ(records[1]->findChild("v").findChild("msg").readString().rfind("unable to create redo log: ", 0), 0u);
   EXPECT_EQ(records[0]->findChild("sev").readString(), "fatal");
}

}
}
