// Tests of the redo log of an encrypted database: its runs reach the file sealed with the data
// key and replay after the store is unlocked; a run cut short by a crash ends the log, a damaged
// run fails the replay.
#include "rts/database/Database.hpp"

#include "infra/util/Encryption.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::expectRuntimeError;

const std::string key = "plain:0123456789abcdef0123456789abcdef";
const std::string record = "{\"operation\": \"createschema\", \"name\": \"payroll-secrets\"}";

SecureCharVector keyText(const std::string& text) { return SecureCharVector(std::string_view(text)); }

class RecordingDdlReplay final : public RedoLogDdlReplay {
   public:
   void replay(Database&, const std::string& text) override { records.push_back(text); }
   std::vector<std::string> records;
};

class RedoLogSealingTest : public test::RegistryFixture {
   protected:
   static void SetUpTestSuite() { previousPool = SecureMemoryPool::setGlobal(&pool()); }
   static void TearDownTestSuite() { SecureMemoryPool::setGlobal(previousPool); }
   static SecureMemoryPool& pool() {
      static SecureMemoryPool instance;
      return instance;
   }
   static inline SecureMemoryPool* previousPool = nullptr;

   CanonicalStoragePath path() {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {file(name), {}}});
   }
   // A saved database whose log then receives DDL commits; closed without saving again.
   void createWithOneCommit(bool encrypted, int commits = 1) {
      EncryptionParameter encryption;
      if (encrypted) encryption = {EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(key)};
      auto database = std::make_unique<Database>(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
      database->bindToStorageResource(path().create(true, encrypted, 0), path().getRedoLogPath(), encryption);
      database->save();
      auto buffer = RedoLogBuffer::create();
      for (int i = 0; i < commits; ++i) {
         buffer->logDDLRecord(record);
         buffer->commit(*database->getRedoLog());
      }
      database->close()->close();
   }
   void load(const std::string& keyTextValue) {
      auto database = std::make_unique<Database>(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
      struct Closing {
         Database& database;
         ~Closing() { database.close()->close(); }
      } closing{*database};
      database->load(path().open(AccessMode::ReadWrite, false), path().getRedoLogPath(), keyText(keyTextValue));
   }
   test::Bytes log() { return test::readFile(path().getRedoLogPath()); }
   static bool holdsRecord(const test::Bytes& bytes) {
      return std::search(bytes.begin(), bytes.end(), record.begin(), record.end()) != bytes.end();
   }

   std::string name = "e.db";
   test::ScopedFatalEnding fatalEnding;
   RecordingDdlReplay replay;
   test::ScopedDdlReplay installed{replay};
};

TEST_F(RedoLogSealingTest, AnEncryptedDatabasesRunsAreSealedAndReplayAfterUnlocking) {
   createWithOneCommit(true);
   test::Bytes bytes = log();
   EXPECT_FALSE(holdsRecord(bytes));
   // The header stays readable: it names the database before any key is at hand.
   ASSERT_GT(bytes.size(), RedoLogFormat::checkedHeaderSize);
   EXPECT_TRUE(std::equal(RedoLogFormat::checkedMagic, RedoLogFormat::checkedMagic + RedoLogFormat::magicSize,
      reinterpret_cast<const char*>(bytes.data())));
   load(key);
   EXPECT_EQ(replay.records, std::vector<std::string>{record});
}

TEST_F(RedoLogSealingTest, AnUnencryptedDatabasesLogKeepsItsPlainEntries) {
   createWithOneCommit(false);
   EXPECT_TRUE(holdsRecord(log()));
   load({});
   EXPECT_EQ(replay.records, std::vector<std::string>{record});
}

TEST_F(RedoLogSealingTest, ARunCutShortEndsTheLogAndADamagedRunFailsTheReplay) {
   createWithOneCommit(true);
   test::Bytes whole = log();
   test::writeFile(path().getRedoLogPath(), test::Bytes(whole.begin(), whole.end() - 3));
   load(key);
   EXPECT_TRUE(replay.records.empty());

   // The last run damaged is a tail the crash tore: dropped.
   name = "t.db";
   createWithOneCommit(true);
   test::Bytes torn = log();
   torn[RedoLogFormat::checkedHeaderSize + 20] ^= 0x40;
   test::writeFile(path().getRedoLogPath(), torn);
   load(key);
   EXPECT_TRUE(replay.records.empty());

   // A run damaged before the last refuses the open, naming where.
   name = "d.db";
   createWithOneCommit(true, 2);
   test::Bytes damaged = log();
   damaged[RedoLogFormat::checkedHeaderSize + 20] ^= 0x40;
   test::writeFile(path().getRedoLogPath(), damaged);
   expectRuntimeError([&] { load(key); }, "XX001",
      "The redo log " + path().getRedoLogPath().string() + " is damaged at offset 41: a run fails its checksum");
   EXPECT_TRUE(replay.records.empty());
}

}
}
