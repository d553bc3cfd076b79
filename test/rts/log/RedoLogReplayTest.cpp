// Tests of opening a redo log: no log, stale, due and foreign logs, replay up to the last complete commit, corrupted entries, DDL entries and fatal headers.
#include "rts/log/RedoLog.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::Bytes;
using test::Entries;

// Writes the bytes of a log beside a test database, opens it, and checks the rows, the save count,
// the recorded number and the log file left behind. The numbers decide the outcome: a log one
// above its database file is replayed, saved under its own number and replaced by a log one
// higher, while a log with entries whose number equals the file's is dropped. Tables that a replay
// is to reach must be created before the open, because an insert for a table without a partition
// object fails. Failed opens come back as state and message, so tests can also check that nothing
// was saved.
struct Failure {
   std::string state;
   std::string message;
};

// Catches RuntimeException alone, so another exception type still fails the test. An action that
// returns normally gives an empty result, which is why callers assert the result before reading
// its state or message.
std::optional<Failure> failureOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& e) {
      return Failure{toString(e.state), e.message.original()};
   }
   return std::nullopt;
}

class RedoLogReplayTest : public testing::Test {
   protected:
   // The file number is set before the open because it decides which log is due: with fileNumber 0
   // that is log 1, with 3 it is log 4.
   std::unique_ptr<test::RedoLogDatabase> makeDatabase(uint64_t fileNumber, uint32_t partitions = 1) {
      auto db = std::make_unique<test::RedoLogDatabase>(environment, partitions);
      db->database->setRedoFileSequenceNumber(fileNumber);
      return db;
   }
   // Uses the header of the first form, so the entries follow it without frames or checksums.
   // Tests of the checked form build their file themselves.
   void writeLog(test::RedoLogDatabase& db, uint64_t number, const Bytes& entries) {
      test::writeFile(db.logPath(), test::concat(test::header(uuid, number), entries));
   }
   // The table lookup creates a missing table, so reading a table that did not exist during the
   // open gives an empty result instead of failing.
   static std::optional<int32_t> row(test::RedoLogDatabase& db, uint32_t table, uint64_t number) {
      auto& rows = db.table(table).rows;
      return rows.read(number, CommitInfo{0, 0});
   }

   // Each database is built on this environment's tracker. The databases are locals of the test
   // bodies, so they are gone before the fixture releases it.
   test::TransactionEnvironment environment;
   UUID uuid = test::makeUUID(7);
};

TEST_F(RedoLogReplayTest, WithoutALogOrWithAnEmptyFileANewLogStarts) {
   // Both cases must end alike: file number 3 gives a new log 4 in the checked form, and no save
   // is needed because nothing was replayed.
   for (bool emptyFile : {false, true}) {
      auto db = makeDatabase(3);
      if (emptyFile) test::writeFile(db->logPath(), {});
      db->open(uuid);
      EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 4));
      EXPECT_EQ(db->saves, 0);
   }
}

TEST_F(RedoLogReplayTest, AHeaderOnlyLogIsReplacedWhateverItsNumber) {
   auto db = makeDatabase(3);
   // Number 17 is neither equal to the file's 3 nor one above it. With entries behind it such a
   // log would be refused, but a bare header holds no commit that could be lost.
   writeLog(*db, 17, {});
   db->open(uuid);
   EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 4));
   EXPECT_EQ(db->saves, 0);
}

TEST_F(RedoLogReplayTest, AStaleLogIsRemovedWithoutApplyingOrSaving) {
   auto db = makeDatabase(4);
   // The log's number 4 equals the file's, so its commits are already in the saved file. Table 7
   // is deliberately absent during the open: applying the insert would raise the corrupted insert
   // entry error instead of returning.
   writeLog(*db, 4, Entries().insertInfo(7).insert(0, 10).commit().bytes);
   db->open(uuid);
   EXPECT_EQ(row(*db, 7, 0), std::nullopt);
   EXPECT_EQ(db->saves, 0);
   EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 5));
}

TEST_F(RedoLogReplayTest, ADueLogIsAppliedUpToItsLastCompleteCommitThenSavedAndRenewed) {
   Bytes committed = Entries().insertInfo(7).insert(0, 10).insert(1, 11).commit().insert(2, 12).commit().bytes;
   // One insert takes 17 bytes: a tag, 8 bytes of tuple id, 4 of length and 4 of value. Cutting 2
   // bytes off tears the value, and keeping the first 4 leaves the tag and 3 bytes of the tuple
   // id.
   Bytes unfinished = Entries().insert(3, 13).bytes;
   struct Case {
      const char* name;
      Bytes tail;
      // True where the tail breaks off inside an entry. A tail of whole entries that merely lacks
      // its commit is dropped too, but without this record.
      bool incompleteEvent;
   };
   std::vector<Case> cases{
      {"complete", Entries().insert(3, 13).commit().bytes, false},
      {"torn in an entry", Bytes(unfinished.begin(), unfinished.end() - 2), true},
      {"commit entry missing", unfinished, false},
      {"torn in a header", Bytes(unfinished.begin(), unfinished.begin() + 4), true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh capture for each case keeps the exact record counts below from adding up across
      // the loop.
      test::LogCapture capture;
      test::ScopedSetting<bool> logging(logRedo, true);
      auto db = makeDatabase(0);
      // The table must exist before the open, since replay looks up its partition object when it
      // applies the inserts.
      db->table(7);
      writeLog(*db, 1, test::concat(committed, c.tail));
      db->open(uuid);
      // The relation of the first transaction's InsertInfo carries over to the second.
      EXPECT_EQ(row(*db, 7, 0), 10);
      EXPECT_EQ(row(*db, 7, 1), 11);
      EXPECT_EQ(row(*db, 7, 2), 12);
      // The commit entry is the single byte 8, and of the four tails just the complete one ends in
      // it. Row 3 is therefore expected there and must be missing in the other three.
      EXPECT_EQ(row(*db, 7, 3), c.tail.back() == 8 ? std::optional<int32_t>(13) : std::nullopt);
      EXPECT_EQ(db->saves, 1);
      // The save records the number of the log that was replayed, 1. A second open with the same
      // log would then find equal numbers and apply nothing, and the new log takes number 2.
      EXPECT_EQ(db->savedSequenceNumber, 1u);
      EXPECT_EQ(db->database->getRedoFileSequenceNumber(), 1u);
      EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 2));
      EXPECT_EQ(capture.records("redologmaster-incomplete-transaction").size(), c.incompleteEvent ? 1u : 0u);
      auto end = capture.only("redologmaster-replay-end");
      auto& value = end->findChild("v");
      for (const char* phase : {"find-initial-commit", "apply", "elapsed"}) EXPECT_NE(value.tryFindChild(phase), nullptr) << phase;
      EXPECT_EQ(capture.records("redologmaster-replay-begin").size(), 1u);
   }
}

TEST_F(RedoLogReplayTest, ALogWithoutACommitAppliesNothingButIsStillSaved) {
   auto db = makeDatabase(0);
   // The insert is complete but no commit follows, so it is not applied; table 7 does not exist,
   // and applying it would fail the open. The log is still due, so the save moves the file to
   // number 1 and the next log is 2.
   writeLog(*db, 1, Entries().insertInfo(7).insert(0, 10).bytes);
   db->open(uuid);
   EXPECT_EQ(row(*db, 7, 0), std::nullopt);
   EXPECT_EQ(db->saves, 1);
   EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 2));
}

TEST_F(RedoLogReplayTest, UpdatesUseTheLatestAttributeListAndDeletesRemoveRows) {
   auto db = makeDatabase(0);
   db->table(7);
   // The update of row 2 comes after a DeleteInfo and a delete but has no UpdateInfo of its own.
   // It relies on the earlier one staying in force, so the info entries of different kinds must
   // not displace each other.
   writeLog(*db, 1,
      Entries()
         .insertInfo(7)
         .insert(0, 1)
         .insert(1, 2)
         .insert(2, 3)
         .commit()
         .updateInfo(7, {0})
         .update(0, 99)
         .deleteInfo(7)
         .remove(1)
         .update(2, 55)
         .commit()
         .bytes);
   db->open(uuid);
   EXPECT_EQ(row(*db, 7, 0), 99);
   EXPECT_EQ(row(*db, 7, 1), std::nullopt);
   EXPECT_EQ(row(*db, 7, 2), 55);
}

TEST_F(RedoLogReplayTest, TupleIdsNameTheirPartitionInTheirTopBits) {
   auto db = makeDatabase(0, 3);
   ASSERT_EQ(db->database->getPartitionBits(), 3u);
   std::vector<test::VersionedRows> partitions(3);
   db->database->initRelationData(7);
   // The slots point into the local rows, one object per partition, so that each partition can be
   // read on its own afterwards.
   for (uint32_t p = 0; p < 3; ++p) *db->database->getPartitionSlot(p, 7) = &partitions[p].asPartition();
   // With 3 partition bits the partition number starts at bit 61. The id (2 << 61) | 5 therefore
   // means row 5 of partition 2, and the same row number in partition 0 must stay empty.
   writeLog(*db, 1, Entries().insertInfo(7).insert((uint64_t{2} << 61) | 5, 42).commit().bytes);
   db->open(uuid);
   EXPECT_EQ(partitions[2].read(5, {}), 42);
   EXPECT_EQ(partitions[0].read(5, {}), std::nullopt);
   // The rows are declared after the database and so are destroyed before it. Clearing the slots
   // keeps the database from holding pointers to destroyed rows while it shuts down.
   for (uint32_t p = 0; p < 3; ++p) *db->database->getPartitionSlot(p, 7) = nullptr;
}

TEST_F(RedoLogReplayTest, CorruptedEntriesStopTheReplayAndKeepTheLogForTheNextOpen) {
   struct Case {
      const char* name;
      Bytes entries;
      const char* message;
   };
   // The first three cases lack the info entry that names the table. The last one has it, but
   // names table 40 while only table 7 was created, and that surfaces at the insert with the same
   // message.
   std::vector<Case> cases{
      {"insert before any InsertInfo", Entries().insert(0, 1).commit().bytes, "corrupted insert entry"},
      {"update before any UpdateInfo", Entries().update(0, 1).commit().bytes, "corrupted update entry"},
      {"delete before any DeleteInfo", Entries().remove(0).commit().bytes, "corrupted delete entry"},
      {"a table without partition object", Entries().insertInfo(40).insert(0, 1).commit().bytes, "corrupted insert entry"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto db = makeDatabase(0);
      db->table(7);
      writeLog(*db, 1, c.entries);
      Bytes before = test::readFile(db->logPath());
      auto failure = failureOf([&] { db->open(uuid); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->state, "XX001");
      EXPECT_EQ(failure->message, c.message);
      EXPECT_EQ(db->saves, 0);
      // The file number must stay 0. If it moved to 1 without a save, the kept log 1 would count
      // as already saved and the next open would drop it.
      EXPECT_EQ(db->database->getRedoFileSequenceNumber(), 0u);
      EXPECT_EQ(test::readFile(db->logPath()), before);
      // The replaying state has to end on the failure path too, not just after a successful
      // replay.
      EXPECT_FALSE(db->log().isReplaying());
   }
}

TEST_F(RedoLogReplayTest, ALogOfAnotherDatabaseIsRefusedBeforeAnythingIsApplied) {
   auto db = makeDatabase(0);
   // Number 1 is due for file number 0, so the UUID alone causes the refusal. Table 7 does not
   // exist, so an attempt to apply the insert first would end in state XX001 instead of 58030.
   writeLog(*db, 1, Entries().insertInfo(7).insert(0, 10).commit().bytes);
   Bytes before = test::readFile(db->logPath());
   auto failure = failureOf([&] { db->open(test::makeUUID(99)); });
   ASSERT_TRUE(failure);
   EXPECT_EQ(failure->state, "58030");
   EXPECT_EQ(failure->message, "database and redo log mismatch");
   EXPECT_EQ(row(*db, 7, 0), std::nullopt);
   EXPECT_EQ(db->saves, 0);
   EXPECT_EQ(test::readFile(db->logPath()), before);
}

// A log of an older save copied beside the file, or one that a file of an older save lags behind by more than
// one save, is refused untouched, naming the log and both sequence numbers.
TEST_F(RedoLogReplayTest, ALogOfAnotherSaveIsRefusedUntouched) {
   struct Case {
      uint64_t fileSequence;
      uint64_t logSequence;
   };
   // File 0 would replay log 1, so log 2 is one save too far ahead. File 5 would replay log 6, so
   // logs 2 and 0 lie 3 and 5 saves behind and are refused rather than dropped as stale.
   for (const Case& c : {Case{0, 2}, Case{5, 2}, Case{5, 0}}) {
      SCOPED_TRACE(std::to_string(c.fileSequence) + " " + std::to_string(c.logSequence));
      // The log needs a committed entry, because a log of a bare header is replaced whatever its
      // number.
      Bytes file = test::concat(test::header(uuid, c.logSequence), Entries().insertInfo(7).insert(0, 10).commit().bytes);
      auto db = makeDatabase(c.fileSequence);
      test::writeFile(db->logPath(), file);
      auto failure = failureOf([&] { db->open(uuid); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->state, "58030");
      EXPECT_EQ(failure->message, "The redo log " + db->logPath() +
            " does not belong to the save of the database file beside it: the log has sequence number " +
            std::to_string(c.logSequence) + ", the file " + std::to_string(c.fileSequence) +
            ", and a log is replayed only onto the file whose number is one below its own. Neither was changed; move "
            "the log away (or put back the database file of its save) to open the database.");
      EXPECT_EQ(row(*db, 7, 0), std::nullopt);
      EXPECT_EQ(test::readFile(db->logPath()), file);
      EXPECT_EQ(db->saves, 0);
   }
}

TEST_F(RedoLogReplayTest, ALogCutInsideItsHeaderHeldNoCommitAndIsReplaced) {
   for (const Bytes& good : {test::header(uuid, 1), test::checkedHeader(uuid, 1)}) {
      // The first form's header has 37 bytes: 13 of magic, 16 of UUID and 8 of sequence number.
      // The cuts fall inside the magic (5), the UUID (20) and the number (33 and 36); the checked
      // form only adds a 4-byte checksum behind them.
      for (size_t cut : {5, 20, 33, 36}) {
         // The cut has to stay strictly inside the header: at the full size the file would be an
         // intact header-only log, and beyond it the iterator range would leave the buffer.
         if (cut >= good.size()) continue;
         SCOPED_TRACE(std::to_string(good.size()) + " cut at " + std::to_string(cut));
         test::LogCapture capture;
         auto db = makeDatabase(0);
         test::writeFile(db->logPath(), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
         db->open(uuid);
         auto record = capture.only("redolog-header-cut");
         ASSERT_TRUE(record);
         EXPECT_EQ(record->findChild("v").findChild("bytes").readInt(), static_cast<int64_t>(cut));
         // The new log is number 1, from the file number 0 plus one, and not from the number in
         // the cut header, which may be incomplete.
         EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 1));
         EXPECT_EQ(db->saves, 0);
      }
   }
}

TEST_F(RedoLogReplayTest, AHeaderThatIsNoRedoLogsOrFailsItsChecksumRefusesTheOpen) {
   Bytes wrongMagic = test::header(uuid, 1);
   wrongMagic[0] = 'X';
   // A run follows the header so that the file is more than a header-only log, which would simply
   // be replaced.
   Bytes flipped = test::concat(test::checkedHeader(uuid, 1), test::framed(Entries().commit().bytes));
   // Offset 20 is byte 7 of the UUID, which starts at 13. The expected reason is the checksum and
   // not a database mismatch, so the checksum must be tested before the UUID is compared.
   flipped[20] ^= 0x01;
   Bytes garbage(200, 0x5a);
   struct Case {
      const char* name;
      Bytes file;
      const char* reason;
   };
   for (const Case& c : {Case{"wrong magic", wrongMagic, "it is not a redo log"}, Case{"garbage", garbage, "it is not a redo log"},
           Case{"flipped UUID", flipped, "its header fails its checksum"}}) {
      SCOPED_TRACE(c.name);
      auto db = makeDatabase(0);
      test::writeFile(db->logPath(), c.file);
      auto failure = failureOf([&] { db->open(uuid); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->state, "XX001");
      EXPECT_EQ(failure->message, "The redo log " + db->logPath() + " is damaged at offset 0: " + c.reason);
      EXPECT_EQ(test::readFile(db->logPath()), c.file);
      EXPECT_EQ(db->saves, 0);
   }
}

TEST_F(RedoLogReplayTest, AFirstFormLogWhoseTailDoesNotParseKeepsItsCommitsAndLogsTheCut) {
   Bytes committed = Entries().insertInfo(7).insert(0, 10).commit().bytes;
   struct Case {
      const char* name;
      Bytes tail;
   };
   // The entry tags run from 1 to 8, so neither 0 nor 9 starts an entry. The third tail parses
   // completely but lacks its commit. All three are cut at the same place, right after the last
   // commit.
   for (const Case& c : {Case{"zeroes", Bytes(300, 0)}, Case{"an unknown tag", Bytes{9}},
           Case{"an incomplete transaction", Entries().insertInfo(7).insert(1, 11).bytes}}) {
      SCOPED_TRACE(c.name);
      test::LogCapture capture;
      auto db = makeDatabase(0);
      db->table(7);
      writeLog(*db, 1, test::concat(committed, c.tail));
      db->open(uuid);
      EXPECT_EQ(row(*db, 7, 0), 10);
      EXPECT_EQ(row(*db, 7, 1), std::nullopt);
      EXPECT_EQ(db->saves, 1);
      auto record = capture.only("redolog-tail-cut");
      ASSERT_TRUE(record);
      EXPECT_EQ(record->findChild("v").findChild("msg").readString(),
         "The redo log ends in bytes after the last commit entry that complete no transaction, which is dropped");
      // The 37 bytes are the first form's header. The committed entries take 5 + 17 + 1 = 23
      // bytes, so the cut is reported at offset 60.
      EXPECT_EQ(record->findChild("v").findChild("offset").readInt(), static_cast<int64_t>(37 + committed.size()));
      EXPECT_EQ(record->findChild("v").findChild("bytes").readInt(), static_cast<int64_t>(c.tail.size()));
   }
}

TEST_F(RedoLogReplayTest, ACheckedLogDropsATornTailAndRefusesDamageBeforeIt) {
   Bytes first = test::framed(Entries().insertInfo(7).insert(0, 10).commit().bytes);
   Bytes second = test::framed(Entries().insert(1, 11).commit().bytes);
   Bytes whole = test::concat(test::concat(test::checkedHeader(uuid, 1), first), second);
   // The checked header takes 41 bytes. The first run has a 23-byte payload within 16 bytes of
   // framing, 39 in all, so the second run starts at 80 and the whole file has 114 bytes.
   const size_t secondAt = 41 + first.size();
   // Works on a copy, so each case damages the intact log in one place only.
   auto flippedAt = [&](size_t at) {
      Bytes bytes = whole;
      bytes[at] ^= 0x10;
      return bytes;
   };
   auto withZeroes = [&](Bytes bytes, size_t count) {
      bytes.insert(bytes.end(), count, 0);
      return bytes;
   };
   struct Case {
      const char* name;
      Bytes file;
      // The rows kept; -1 for a refused open.
      int rows;
      // Where the tail was cut or the damage found.
      size_t offset;
      // Why the open was refused, or what the warning says the dropped tail held.
      std::string reason;
   };
   // The 16 bytes of framing are an 8-byte length with its 4-byte checksum before the payload and
   // a 4-byte checksum behind it. The second run's 34 bytes thus hold a payload of 18.
   const std::string secondLength = std::to_string(second.size() - 16);
   // Position decides between dropping and refusing. Flipping byte 108, the top byte of value 11,
   // breaks the last run and costs just that run; flipping byte 55 in the first run is refused
   // because a further run follows. A bad length checksum is refused even at the end, as with the
   // 20 garbage bytes. Five zeroes are fewer than the 12 bytes that precede a payload, so they
   // count as a cut frame, while 4096 count as zeroes.
   std::vector<Case> cases{
      {"whole", whole, 2, 0, ""},
      {"zeroes after the last run", withZeroes(whole, 4096), 2, whole.size(), "zeros (what a power loss leaves"},
      {"a few zeroes after the last run", withZeroes(whole, 5), 2, whole.size(), "a run's frame cut short"},
      {"the last run cut short", Bytes(whole.begin(), whole.end() - 3), 1, secondAt,
         "a run of " + secondLength + " bytes cut short (its write ended before its commit returned)"},
      {"the last run's frame cut short", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(secondAt + 7)), 1,
         secondAt, "a run's frame cut short"},
      {"a byte of the last run flipped", flippedAt(whole.size() - 6), 1, secondAt,
         "a whole run of " + secondLength +
            " bytes that fails its checksum (a torn write, or damage to a commit that may have been acknowledged)"},
      {"the last run zeroed", withZeroes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(secondAt)),
                                 second.size()),
         1, secondAt, "zeros (what a power loss leaves"},
      {"a byte of the first run flipped", flippedAt(41 + 14), -1, 41, "a run fails its checksum"},
      {"the first run's length flipped", flippedAt(41 + 1), -1, 41, "a run's length fails its checksum"},
      {"garbage after the last run", test::concat(whole, Bytes(20, 0x77)), -1, whole.size(), "a run's length fails its checksum"},
      {"a checked run whose entries do not end with their commit",
         test::concat(test::concat(test::checkedHeader(uuid, 1), test::framed(Entries().insertInfo(7).insert(0, 10).bytes)),
            second),
         -1, 41, "a run does not end with its commit"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::LogCapture capture;
      auto db = makeDatabase(0);
      db->table(7);
      test::writeFile(db->logPath(), c.file);
      // A refused open must leave the file byte for byte as it was and save nothing, even where
      // intact runs precede the damage, as in the garbage case.
      if (c.rows < 0) {
         auto failure = failureOf([&] { db->open(uuid); });
         ASSERT_TRUE(failure);
         EXPECT_EQ(failure->state, "XX001");
         EXPECT_EQ(failure->message, "The redo log " + db->logPath() + " is damaged at offset " + std::to_string(c.offset) +
            ": " + c.reason);
         EXPECT_EQ(db->saves, 0);
         EXPECT_EQ(test::readFile(db->logPath()), c.file);
         continue;
      }
      db->open(uuid);
      EXPECT_EQ(db->saves, 1);
      EXPECT_EQ(row(*db, 7, 0), 10);
      EXPECT_EQ(row(*db, 7, 1), c.rows == 2 ? std::optional<int32_t>(11) : std::nullopt);
      auto cut = capture.records("redolog-tail-cut");
      // The intact log has no tail to drop, so a warning here would be a false alarm.
      if (c.file == whole) {
         EXPECT_TRUE(cut.empty());
         continue;
      }
      ASSERT_EQ(cut.size(), 1u);
      std::string message = cut[0]->findChild("v").findChild("msg").readString();
      // Searched for as a part of the message, because some of the expected reasons stop in the
      // middle of its text.
      EXPECT_NE(message.find("The redo log ends in " + c.reason), std::string::npos) << message;
      // A last run that fails its checksum may have been an acknowledged commit, so the warning
      // must not claim otherwise.
      EXPECT_EQ(message.find("never acknowledged"), std::string::npos) << message;
      EXPECT_EQ(cut[0]->findChild("v").findChild("offset").readInt(), static_cast<int64_t>(c.offset));
      // The dropped tail reaches to the end of the file: with 3 bytes cut off the last run, 111 -
      // 80 = 31 bytes are reported.
      EXPECT_EQ(cut[0]->findChild("v").findChild("bytes").readInt(), static_cast<int64_t>(c.file.size() - c.offset));
      EXPECT_EQ(test::readFile(db->logPath()), test::checkedHeader(uuid, 2));
   }
}

// Creates the table of a "createtable" record, as the statement layer's replay would.
class TableCreatingReplay final : public RedoLogDdlReplay {
   public:
   // Keeps a reference, so the database must outlive this object.
   explicit TableCreatingReplay(test::RedoLogDatabase& db) : db(db) {}
   // Table 12 is created during the replay call itself, so an InsertInfo for it later in the log
   // finds its partition object.
   void replay(Database& database, const std::string& record) override {
      EXPECT_EQ(&database, db.database.get());
      records.push_back(record);
      db.table(12);
   }
   test::RedoLogDatabase& db;
   std::vector<std::string> records;
};

TEST_F(RedoLogReplayTest, DdlEntriesGoToTheInstalledReplayInLogOrder) {
   auto db = makeDatabase(0);
   const std::string record = "{\"operation\": \"createtable\"}";
   // Table 12 does not exist before the open. Its insert can succeed only if the DDL entry of the
   // first transaction is replayed before the second transaction's entries are applied.
   writeLog(*db, 1, Entries().ddl(record).commit().insertInfo(12).insert(0, 5).commit().bytes);
   TableCreatingReplay replay(*db);
   // Declared after the replay object, so it is destroyed first and the installed pointer is reset
   // while the object still exists.
   test::ScopedDdlReplay installed(replay);
   db->open(uuid);
   EXPECT_EQ(replay.records, std::vector<std::string>{record});
   EXPECT_EQ(row(*db, 12, 0), 5);
}

TEST_F(RedoLogReplayTest, DataEntriesAroundADdlEntryOfOneRunReplayWithTheirInfoEntries) {
   auto db = makeDatabase(0);
   db->table(7);
   const std::string record = "{\"operation\": \"createtable\"}";
   // Table 7 is named again after the DDL entry although the replay does not touch it, because an
   // InsertInfo from before a DDL entry no longer counts. A single commit covers all three inserts
   // and the statement.
   writeLog(*db, 1,
      Entries().insertInfo(7).insert(0, 4).ddl(record).insertInfo(12).insert(0, 5).insertInfo(7).insert(1, 6).commit().bytes);
   TableCreatingReplay replay(*db);
   test::ScopedDdlReplay installed(replay);
   db->open(uuid);
   EXPECT_EQ(replay.records, std::vector<std::string>{record});
   EXPECT_EQ(row(*db, 7, 0), 4);
   EXPECT_EQ(row(*db, 7, 1), 6);
   EXPECT_EQ(row(*db, 12, 0), 5);
}

TEST_F(RedoLogReplayTest, ADataEntryAfterADdlEntryWithoutItsInfoEntryIsCorrupted) {
   // The statement may have replaced the table's code: the entry cannot run through the one found before it.
   struct Case {
      const char* name;
      Bytes entries;
      const char* message;
   };
   const std::string record = "{\"operation\": \"createtable\"}";
   // Each case uses its info entry successfully once before the DDL entry and then again after it
   // without repeating it. A commit alone would let the info entry carry over, so the DDL entry is
   // what ends it, even though the replay here creates only table 12.
   std::vector<Case> cases{
      {"insert", Entries().insertInfo(7).insert(0, 1).ddl(record).insert(1, 2).commit().bytes, "corrupted insert entry"},
      {"update", Entries().insertInfo(7).insert(0, 1).commit().updateInfo(7, {0}).update(0, 2).ddl(record).update(0, 3).commit().bytes,
         "corrupted update entry"},
      {"delete", Entries().insertInfo(7).insert(0, 1).insert(1, 2).commit().deleteInfo(7).remove(0).ddl(record).remove(1).commit().bytes,
         "corrupted delete entry"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto db = makeDatabase(0);
      db->table(7);
      writeLog(*db, 1, c.entries);
      TableCreatingReplay replay(*db);
      test::ScopedDdlReplay installed(replay);
      auto failure = failureOf([&] { db->open(uuid); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->state, "XX001");
      EXPECT_EQ(failure->message, c.message);
      EXPECT_EQ(db->saves, 0);
   }
}

TEST_F(RedoLogReplayTest, ADdlEntryWithoutAnInstalledReplayFailsTheReplay) {
   auto db = makeDatabase(0);
   // The record is committed, so replay has to act on it. With no replay installed the open must
   // fail rather than skip the statement, and the state is XX000, not the XX001 of a corrupted
   // entry.
   writeLog(*db, 1, Entries().ddl("{}").commit().bytes);
   auto failure = failureOf([&] { db->open(uuid); });
   ASSERT_TRUE(failure);
   EXPECT_EQ(failure->state, "XX000");
   EXPECT_EQ(db->saves, 0);
}

TEST_F(RedoLogReplayTest, ACrashBetweenSaveAndLogRemovalReplaysNothingTwice) {
   auto db = makeDatabase(0);
   db->table(7);
   writeLog(*db, 1, Entries().insertInfo(7).insert(0, 10).commit().bytes);
   // Read before the open, which replaces the file with log 2.
   Bytes log = test::readFile(db->logPath());
   db->open(uuid);
   ASSERT_EQ(db->savedSequenceNumber, 1u);
   // The process stopped after the save: the log is still there, the file records its number.
   auto reopened = makeDatabase(db->savedSequenceNumber);
   // Table 7 exists here, so an insert applied a second time would show up as row 0 instead of
   // failing the open.
   reopened->table(7);
   test::writeFile(reopened->logPath(), log);
   reopened->open(uuid);
   EXPECT_EQ(row(*reopened, 7, 0), std::nullopt);
   EXPECT_EQ(reopened->saves, 0);
   EXPECT_EQ(test::readFile(reopened->logPath()), test::checkedHeader(uuid, 2));
}

}
}
