// A database's side of its redo log: creating and opening the log, and what the log reaches of the database, its replay's save included.
#include "infra/osdep/Filesystem.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/log/RelationCode.hpp"

#include <set>
#include <system_error>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/database/Database";

class DatabaseRedoLogTarget final : public RedoLogTarget {
   public:
   explicit DatabaseRedoLogTarget(Database& database) : database(database) {}

   Database& getDatabase() override { return database; }
   uint64_t getRedoFileSequenceNumber() override { return database.getRedoFileSequenceNumber(); }
   uint32_t getPartitionBits() override { return database.getPartitionBits(); }
   const RelationCode* findRelationCode(uint32_t tableId) override {
      return database.getCatalog().findRelationCode(tableId);
   }
   Partition* findPartition(uint64_t partition, uint32_t tableId) override {
      // Rows replayed into the empty stand-in of a damaged table would be lost with the log by the
      // replay's save: the open fails and keeps the log instead.
      std::string damage = database.getCatalog().findTableDamage(tableId);
      if (!damage.empty())
         throw RuntimeException(makeSqlstate("XX001"),
            LocalizedString(modulePath, "the redo log holds commits of a damaged table, which cannot be replayed: {0}", damage));
      return database.findPartition(partition, tableId);
   }
   void countReplayedRows(uint32_t tableId, uint64_t rows) override { database.getCatalog().addReplayedRows(tableId, rows); }
   // The partition's full blocks are packed as a load packs those it fills, and the table is sampled anew
   // before the save: neither would happen for rows that no commit made visible.
   void replayedInto(uint64_t partition, uint32_t tableId) override {
      changedTables.insert(tableId);
      // A later DDL entry may have dropped the table, or given it another layout.
      const RelationCode* code = findRelationCode(tableId);
      Partition* object = code && code->compressSettledBlocks ? findPartition(partition, tableId) : nullptr;
      if (object) code->compressSettledBlocks(*object);
   }
   bool sealsRuns() override {
      return database.getObjectStore().getEncryptionMethod(ObjectStoreId::databaseEncryptionSchemeId) !=
         EncryptionMethod::None;
   }
   std::vector<std::byte> sealRun(const void* run, uint64_t size, const void* header, uint64_t headerSize) override {
      return database.getObjectStore().encryptWithDataKey(run, size, header, headerSize);
   }
   std::vector<std::byte> openRun(const void* sealed, uint64_t size, const void* header, uint64_t headerSize) override {
      return database.getObjectStore().decryptWithDataKey(sealed, size, header, headerSize);
   }
   // The replay's own save, not one that a derived database watches.
   void saveReplayed() override {
      // Without the samples the database is still whole: the failure is logged and the save goes on.
      try {
         database.getCatalog().refreshTableSamples(database, changedTables);
      } catch (const RuntimeException& error) {
         logging::Log log(logging::Level::error, "redologmaster-replay-sample-failure");
         if (log.active) {
            log.writer().objectEntry("error-code");
            log.writer().stringValue(toString(error.state));
            log.writer().objectEntry("error-msg");
            log.writer().stringValue(error.message.original());
         }
      }
      database.Database::save();
   }

   private:
   Database& database;
   std::set<uint32_t> changedTables;
};

}

std::unique_ptr<RedoLogTarget> Database::makeRedoLogTarget() { return std::make_unique<DatabaseRedoLogTarget>(*this); }

void Database::createRedoLog(const std::string& path, const UUID& uuid) {
   if (!redoLog) return;
   try {
      filesystem::remove(path);
   } catch (const std::system_error& e) {
      RedoLog::failFatally("unable to create redo log", &e);
   }
   redoLog->create(path, uuid);
}

void Database::openOrCreateRedoLog(const std::string& path, bool skip, const UUID& uuid) {
   // A database opened read-only cannot save what a crash left in its log, and serving it
   // without those commits would answer with less than was acknowledged.
   if (accessMode == DatabaseAccessMode::ReadOnly && RedoLog::check(path, uuid, redoFileSequenceNumber))
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath,
            "the redo log {0} holds commits that the database file does not have yet: open the database once "
            "read-write to save them",
            path));
   if (!redoLog || skip) return;
   switch (redoLog->openOrCreate(path, uuid)) {
      case RedoLog::Found::NoLog: redoLog->create(path, uuid); break;
      case RedoLog::Found::Log: break;
      case RedoLog::Found::ForeignLog:
         throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "database and redo log mismatch"));
   }
}

}
