// The transaction of one session over its own database and every database it has attached: per-database records, commit, rollback, version creation, savepoints and the DDL bracket.
#pragma once

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/log/PredicateLog.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "rts/transaction/ChangedKeys.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

class Database;
class LockedSchemaEntries;
class Session;
namespace logging {
class Log;
}

// While on, scans log the equality restrictions they evaluate and commits are validated against
// the transactions that committed meanwhile.
extern Setting<bool> serializability; // serializability

class Transaction final : public TransactionBase {
   public:
   static constexpr uint64_t seesEverythingVisibility = TransactionManager::seesEverythingVisibility;
   static constexpr size_t savepointLimit = 100;

   // Spans the session's own database (always the first) and its attached databases at one
   // common snapshot. 40001 when commits elsewhere keep that from happening.
   explicit Transaction(Session& session);
   // Rolls back uncommitted changes, then gives every record back.
   ~Transaction() override;

   // The calling thread's transaction when it is one of these, else null.
   static Transaction* getCurrentTransaction() noexcept;
   // The same; 25P01 "There is no active SQL transaction." without one.
   static Transaction& requireCurrentTransaction();

   // ----- databases -----
   size_t getDatabaseCount() const { return databases.size(); }
   Database& getDatabase(size_t index) const { return *databases[index].database; }
   // The database must be attached to the transaction.
   CommitInfo getCommitInfoByDatabase(const Database& database) const;
   void getCommitInfoByDatabaseOut(const Database& database, CommitInfo& out) const;
   TransactionManager& getTransactionManager(const Database& database) const;
   // The snapshot catalog lookups use for the catalog of an attached database: the pending
   // version once the block changed that catalog.
   uint64_t getVisibilityBySchema(const DatabaseCatalog& catalog) const;
   // Whether this block holds pending catalog changes of the catalog (of any catalog for null).
   bool holdsPendingChanges(const DatabaseCatalog* catalog = nullptr) const;
   // The catalog changes the block made in the catalog's database so far: the number of the one running.
   uint64_t countCatalogChanges(const DatabaseCatalog& catalog) const;
   // One entry per attached database, ordered by catalog address; plan caches compare it.
   std::vector<std::pair<const DatabaseCatalog*, CommitInfo>> getAllCommitInfo() const;
   // Appends the database at the snapshot the others still read at. 40001 when one of them has
   // moved on or commits keep the new one from matching.
   void attach(Database& database);
   // Gives the record of the database back; a database that is not attached is ignored.
   void detach(Database& database);
   // True when any attached database holds uncommitted changes.
   bool dirty() const;
   // True when the transaction changed rows of any attached database.
   bool hasRowChanges() const;
   // True when the transaction has written or may write rows of the table.
   bool hasRowChangesOf(const QualifiedSchemaObjectId<2>& table) const;
   // A statement outside a block that waited for another block's catalog changes reads from their end on:
   // its snapshot is taken anew, as long as it has changed nothing. The caller makes sure it has latched
   // nothing either. False when it keeps its snapshot.
   bool renewSnapshotBeforeChanges();
   // The record signature of every attached database, in order.
   std::vector<std::string> getSignature() const;

   // ----- ending; both begin the next transaction on the same databases at once -----
   // Databases with changes are committed all or none: everything that can fail happens
   // before the first commit time is handed out.
   void commit() override;
   void rollback() override;
   // The portals of the protocol outlive the commit: an implicit transaction that ends before the
   // messages' Sync leaves them to it.
   bool portalsOutliveCommit = false;

   // ----- writing -----
   // Gives the transaction an id in every attached database on its first write.
   void assignTransactionIDs();
   // Before the first write into a table: besides the session database only one database may
   // hold changes (25000).
   void prepareUndoLogging(Database& database, uint32_t tableId);
   // Before an insert; the same rule with 0A000. Tuples above 32 bits are refused. Returns
   // where the caller writes the tuple's bytes: in the redo log when the database keeps one,
   // else in memory of the transaction that stays valid until the next prepareInsert.
   std::byte* prepareInsert(uint64_t tupleSize, Database& database, uint32_t tableId);
   VersionRecord* createInsertVersion(Database& database, uint64_t tupleId);
   // next is the row's newest version or null; 40001 when that is not visible to this
   // transaction.
   VersionRecord* createDeleteVersion(uint64_t tupleId, VersionRecord* next, Database& database, uint32_t tableId);
   // Returns the record; the caller writes the before-image at byte 33 of it and, when
   // redoValues is not null, redoSize bytes of new values there for the redo log.
   VersionRecord* createUpdateVersion(uint64_t tupleId, VersionRecord* next, uint64_t beforeImageSize,
      uint64_t redoSize, const uint32_t* columns, uint32_t columnCount, Database& database, uint32_t tableId,
      std::byte*& redoValues);
   VersionRecord* createBlockVersion(Database& database, uint32_t tableId, uint64_t block);
   // The redo entry of a bulk-loaded row (insert tuple format, size bytes) without a version: a
   // bulk insert versions its rows and blocks when its statement ends. The rules of prepareInsert.
   void logBulkInsertedRow(Database& database, uint32_t tableId, uint64_t tupleId, const std::byte* tuple, uint64_t size);
   // The insert version of a bulk-loaded row whose redo entry logBulkInsertedRow wrote.
   VersionRecord* createBulkInsertVersion(Database& database, uint32_t tableId, uint64_t tupleId);
   // Before each statement: the next update writes its column list again.
   void resetUpdateCache();

   // ----- foreign keys: what a statement's key checks relied on, which the commit checks against the
   // commits that ran beside it (TransactionManager::KeyFootprint); the tables are of one attached database -----
   void noteAddedReferences(Database& database, uint32_t referencingTable, uint32_t referencedTable);
   void noteRemovedKeys(Database& database, uint32_t referencedTable, uint32_t referencingTable);

   // ----- null counts -----
   // The column's null count as this transaction sees it (committed at its snapshot plus its own
   // changes); 1 for a table that keeps no null counts. The table's database must be attached.
   uint64_t getVisibleNullCount(QualifiedSchemaObjectId<2> table, uint32_t column);
   // Adds to the transaction's own change of the column's NULLs; nothing for a table that keeps
   // no null counts. Commit hands the net change to the catalog; a rollback to a savepoint
   // undoes what came after it.
   void adjustVisibleNullCount(QualifiedSchemaObjectId<2> table, uint32_t column, int64_t delta);
   void adjustVisibleNullCountRaw(Database& database, uint32_t tableId, uint32_t column, int64_t delta);

   // ----- serializability -----
   // Appends a predicate of count equality conditions on the table and returns the space for
   // them (12 bytes each: column index, comparison summary), which the caller fills.
   std::byte* logPredicate(Database& database, uint32_t tableId, uint32_t count);
   // Whether no transaction that committed in the database since this one's snapshot changed a
   // row this one's logged predicates match; on a conflict 40001 with throwOnConflict, else false.
   bool checkSerializability(Database& database, bool throwOnConflict);

   // FLUSH asks the client connection to flush the log again before it reports completion.
   bool logFlushRequested = false;

   // ----- notes: what a statement tells its client besides its result -----
   struct NoteRecord {
      // The levels of the client's notice messages.
      enum class Severity : uint32_t { Warning = 0, Notice = 1 };
      Severity severity = Severity::Notice;
      Sqlstate state{};
      LocalizedString message;
      // Empty when the note has none.
      LocalizedString detail;
   };
   // The notes are kept in the order given until delivered.
   void addNoteRecord(NoteRecord::Severity severity, Sqlstate state, LocalizedString message, LocalizedString detail = {});
   // The notes not yet delivered, which the caller now delivers; none afterwards.
   std::vector<NoteRecord> takeNoteRecords() noexcept { return std::exchange(notes, {}); }

   // ----- session parameters: what SET and RESET change in a transaction goes back with it -----
   // The parameter's values before a statement of the transaction changed them. A rollback, or one
   // to a savepoint made before the change, gives them back, the latest change first; a commit keeps
   // the new values.
   void recordParameterChange(std::string name, std::vector<std::string> before) override;
   // Gives back the values of the changes from the mark on (0: all) and forgets them. A failed
   // statement gives them all back at once: the transaction can only end in a rollback.
   void restoreParameters(size_t mark);

   // ----- savepoints, at most 100, names compared byte for byte -----
   void createSavepoint(const std::string& name) override;
   void releaseSavepoint(const std::string& name) override;
   void rollbackToSavepoint(const std::string& name) override;

   // ----- DDL -----
   // Outside a block: 0A000 when the transaction holds changes; then restarts every record,
   // prunes each database synchronously and holds the changed catalog's gate shared (waiting
   // for a block whose changes are pending there). Called before the statement latches any
   // catalog entry: pruning latches tables and waits for other passes, which wait for tables.
   // Inside a block (blockName names the change, which must be one a block may make, on a
   // persisted catalog, else 25001): nothing is restarted; the first change takes the catalog's
   // gate exclusively until the block ends and makes its changes pending; 25000 while another
   // database holds the block's changes.
   void beginDdl(const DatabaseCatalog* changed = nullptr, const char* blockName = nullptr);
   // 25001 for the catalog change of the name (null: one without) inside a transaction block.
   [[noreturn]] static void throwRefusedInBlock(const char* name);
   // Ends what beginDdl began, after the statement succeeded or failed; outside a block the
   // records restart to see the catalog changes.
   void endDdl(bool succeeded = true);
   // The first other database's active transaction that wrote one of the tables.
   std::optional<DDLConflict> checkForDDLConflict(const TransactionManager::TableSet& tables) const;
   // The first of the tables that another transaction changed and committed after this one's snapshot.
   std::optional<QualifiedSchemaObjectId<2>> findChangeCommittedSinceSnapshot(const TransactionManager::TableSet& tables) const;
   // Before a DDL statement changes the catalog: holds its record for the redo log of the
   // catalog's database, refused with 53400 when the record with its commit entry would not fit
   // that log now. Nothing is held when the database keeps no redo log.
   void prepareDDLRecord(const DatabaseCatalog& catalog, std::string record);
   // Called by a catalog operation once its checks have passed and before other sessions can
   // see its change: writes the record prepared for the catalog, if any, with a commit entry of
   // its own and lets it go, so that later calls write nothing. A block with pending changes
   // appends the record to its buffer instead, which its COMMIT writes with its rows. A failed
   // write leaves nothing of the record in the log or in the redo buffer and raises its error;
   // the operation then takes its change out again.
   void publishDDLRecord(const DatabaseCatalog& catalog);
   // Lets a prepared record go unwritten: its statement failed before it changed the catalog.
   void dropDDLRecord() noexcept { preparedDdl.reset(); }
   // A table id the running DDL statement took for the catalog: its record carries it (member
   // "tableIds"), since the replay must place the table there: a dropped table's id that other
   // transactions still held when the statement ran may be free when the log is replayed.
   void noteDDLTableId(const DatabaseCatalog& catalog, uint32_t id);
   // While a DDL record is replayed: the table ids its statement took, handed out in order.
   void replayDDLTableIds(std::vector<uint32_t> ids) { replayedTableIds = std::move(ids); }
   // The next replayed table id; none outside a replay or when the record named no more.
   std::optional<uint32_t> takeReplayedTableId();

   // The catalog entries the running statement has latched, or null; only the thread running
   // the transaction touches it.
   LockedSchemaEntries* latched = nullptr;
   // The keys the running statement changed that other tables follow.
   ChangedKeys changedKeys;

   private:
   struct SavepointPosition {
      UndoLog::Position undo;
      RedoLogBuffer::Position redo;
      PredicateLog::Position predicate;
      TransactionManager::NullCountChanges nullCounts;
      // The tables the record had written or was about to write.
      TransactionManager::TableSet modifiedTables;
      uint64_t catalogChanges = 0;
   };
   struct PerDatabaseInfo {
      Database* database;
      TransactionManager* manager;
      TransactionManager::TransactionInfo* record;
      // Present exactly when the database keeps a redo log.
      std::unique_ptr<RedoLogBuffer> redo;
      std::unique_ptr<PredicateLog> predicates;
      // Parallel to the savepoint names.
      std::vector<SavepointPosition> savepoints;
      // The block holds the catalog's change gate exclusively and its catalog changes are pending.
      bool pendingCatalog = false;
      // The catalog changes the block made in the database.
      uint64_t catalogChanges = 0;
   };

   struct PreparedDdlRecord {
      const DatabaseCatalog* catalog;
      std::string record;
      std::vector<uint32_t> tableIds;
   };

   // Writes the record and its commit entry in one run; a failure discards both from the buffer.
   static void writeDDLRecord(PerDatabaseInfo& info, const std::string& record);

   PerDatabaseInfo buildPerDatabaseInfo(Database& database);
   static bool hasChanges(const PerDatabaseInfo& info);
   void beginBlockDdl(const DatabaseCatalog& changed, const char* blockName);
   // Gives up the pending state of the database and its catalog's gate.
   void releasePendingCatalog(PerDatabaseInfo& info) noexcept;
   void attachAllAtomic(const std::vector<Database*>& list);
   void detach(size_t index);
   void reset();
   PerDatabaseInfo& getInfo(const Database& database);
   PerDatabaseInfo& getInfo(const DatabaseCatalog& catalog);
   const PerDatabaseInfo& getInfo(const Database& database) const;
   SavepointPosition positionOf(const PerDatabaseInfo& info) const;
   // The one-database rule: false when another attached database holds changes.
   bool mayWrite(const Database& database) const;
   void checkWriteConflict(const PerDatabaseInfo& info, const VersionRecord* next) const;
   // A "transaction-management" record while log_transactions is on; the plain form writes the signatures as "state".
   void logEvent(const char* event, const std::function<void(logging::Log&)>& fill) const;
   void logEvent(const char* event) const;
   // Refreshes the sample of every table a committed record modified; a failure is only logged.
   void refreshSamples(Database& database, const TransactionManager::TableSet& tables, const CommitInfo& commit);

   std::vector<PerDatabaseInfo> databases;
   // Parallel to the savepoint names: the session's next cursor number when each was made. A
   // rollback to a savepoint closes the cursors declared after it, whose rows it took back.
   std::vector<uint32_t> savepointCursorMarks;
   struct ParameterChange {
      std::string name;
      std::vector<std::string> before;
   };
   std::vector<ParameterChange> parameterChanges;
   // Parallel to the savepoint names: how many parameter changes came before each.
   std::vector<size_t> savepointParameterMarks;
   std::vector<NoteRecord> notes;
   // The row of the latest insert into a database without redo log.
   std::vector<std::byte> insertRow;
   // The record of the running DDL statement until it is written.
   std::optional<PreparedDdlRecord> preparedDdl;
   std::vector<uint32_t> replayedTableIds;
   size_t nextReplayedTableId = 0;
   // One per running beginDdl: the gate it holds shared, or the catalog it changes in the block.
   struct DdlSection {
      shared_timed_mutex* sharedGate = nullptr;
      const DatabaseCatalog* pendingIn = nullptr;
   };
   std::vector<DdlSection> ddlSections;
};

}
