// The transaction of one session over its databases: attaching them at one snapshot, commit, rollback, version creation with the write rules, savepoints and the DDL bracket.
#include "rts/transaction/Transaction.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/log/RedoLog.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

namespace norda {

// Runs one session's transaction over several databases, with one record, undo log, predicate log
// and optional redo buffer for each. Constructing attaches them at a common snapshot, with the
// session's own database at index 0, which several loops skip. Writes check the write rules, add
// redo and then create the undo version; savepoints store positions in those logs so that a
// partial rollback can cut them back. Commit first does what can fail, then publishes, and the
// same object carries on as the next transaction. Catalog changes are bracketed by beginDdl and
// endDdl, which decide who holds the catalog's change gate.
Setting<bool> serializability(SettingOptions(0), "serializability", "Check for serializability?", false);

namespace {

constexpr const char* modulePath = "rts/transaction/Transaction";
// Bounds the retries of both attach paths, so constant commits elsewhere end in error 40001
// instead of an endless loop.
constexpr unsigned attachAttempts = 10;

[[noreturn]] void throwAttachFailure() {
   throw RuntimeException(makeSqlstate("40001"),
      LocalizedString(modulePath,
         "Norda was unable to atomically attach the specified databases to this session due to a high volume of "
         "concurrent modifications."));
}

// A version whose creation fails leaves no redo entry after the position either.
template <class Create>
VersionRecord* withoutRedoOnFailure(RedoLogBuffer* redo, RedoLogBuffer::Position before, Create&& createVersion) {
   // The caller takes the position before it writes the redo entry, so going back to it removes
   // that entry whole. Otherwise a later commit would log a change that has no version. The
   // exception then travels on unchanged.
   try {
      return createVersion();
   } catch (...) {
      if (redo) redo->rollbackTo(before);
      throw;
   }
}

[[noreturn]] void throwOtherDatabaseChanged() {
   RuntimeException error(makeSqlstate("25000"),
      LocalizedString(modulePath,
         "The database cannot be modified, as the active transaction has uncommitted changes in another database."));
   error.hint = LocalizedString(modulePath,
      "Norda does not support modifying multiple databases in a single transaction block. Please execute COMMIT or "
      "ROLLBACK.");
   throw error;
}

// Holds a database latch shared for a scope, waiting in cancellable slices.
class SharedDatabaseLatch {
   public:
   explicit SharedDatabaseLatch(Database& database) : latch(&database.getLatch()) { SharedMutex::lock_shared(*latch); }
   // Growing a vector of latches moves its elements. The source gives up its pointer, so that its
   // destructor does not unlock a latch the new object now holds.
   SharedDatabaseLatch(SharedDatabaseLatch&& other) noexcept : latch(std::exchange(other.latch, nullptr)) {}
   SharedDatabaseLatch(const SharedDatabaseLatch&) = delete;
   SharedDatabaseLatch& operator=(const SharedDatabaseLatch&) = delete;
   ~SharedDatabaseLatch() {
      if (latch) latch->unlock_shared();
   }

   private:
   shared_timed_mutex* latch;
};

}

// The session's database must be first in the list: mayWrite and the conflict checks start at
// index 1 to leave it out. Attachments that are unloaded or have no database are skipped.
Transaction::Transaction(Session& session) : TransactionBase(&session) {
   std::vector<Database*> list{&session.getSessionDatabase()};
   for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
      if (!attachment.unloaded && attachment.database) list.push_back(attachment.database);
   attachAllAtomic(list);
   logEvent("begin");
}

Transaction::~Transaction() {
   try {
      // Rows and catalog changes that were not committed are undone here. An error is logged
      // instead of leaving the destructor, which would end the process.
      if (dirty()) rollback();
   } catch (const RuntimeException& e) {
      RuntimeException::logEx(e);
   }
   // Does nothing after a rollback that completed. If the rollback threw early, this still frees
   // the change gates, which other sessions would otherwise wait on.
   for (PerDatabaseInfo& info : databases) releasePendingCatalog(info);
   // Sections whose endDdl never ran still hold their gate shared.
   for (const DdlSection& section : ddlSections)
      if (section.sharedGate) section.sharedGate->unlock_shared();
   logEvent("release");
   while (!databases.empty()) detach(databases.size() - 1);
}

Transaction* Transaction::getCurrentTransaction() noexcept {
   // The cast gives null both when the thread has no current transaction and when the current one
   // is of another class derived from TransactionBase.
   return dynamic_cast<Transaction*>(TransactionBase::getCurrentTransaction());
}

Transaction& Transaction::requireCurrentTransaction() {
   Transaction* current = getCurrentTransaction();
   if (!current)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString(modulePath, "There is no active SQL transaction."));
   return *current;
}

void Transaction::logEvent(const char* event, const std::function<void(logging::Log&)>& fill) const {
   // The setting is tested before a log object is built, so with logging off an event costs
   // little. The callback adds fields to the same entry and runs only when the log is active.
   if (!logTransactions.get()) return;
   logging::Log log(logging::Level::trace, "transaction-management", std::nullopt, &getSession().getLogContext());
   if (!log.active) return;
   log.writer().objectEntry("transaction");
   log << static_cast<const void*>(this);
   log.writer().objectEntry("event");
   log.writer().stringValue(event);
   fill(log);
}

void Transaction::logEvent(const char* event) const {
   // The signatures are gathered inside the callback, so they are not built when nothing is
   // logged.
   logEvent(event, [&](logging::Log& log) {
      log.writer().objectEntry("state");
      auto state = log.writer().beginArray(JSONWriter::Style::SingleLine);
      for (const std::string& signature : getSignature()) log.writer().stringValue(signature);
      log.writer().endArray(state);
   });
}

// Begins a transaction record in the database's manager. The caller has to give it back with
// releaseTransaction, as the info does not do so by itself. A database without a redo log gets a
// null redo buffer, which the write methods test for.
Transaction::PerDatabaseInfo Transaction::buildPerDatabaseInfo(Database& database) {
   TransactionManager& manager = database.getTransactionManager();
   return {&database, &manager, &manager.beginTransaction(), database.getRedoLog() ? RedoLogBuffer::create() : nullptr,
      std::make_unique<PredicateLog>(), {}};
}

void Transaction::attachAllAtomic(const std::vector<Database*>& list) {
   std::vector<PerDatabaseInfo> built;
   // Until the infos move into databases, the destructor does not know their records, so a failure
   // has to release them here.
   auto releaseBuilt = [&] {
      for (PerDatabaseInfo& info : built) info.manager->releaseTransaction(*info.record);
   };
   try {
      for (Database* database : list) built.push_back(buildPerDatabaseInfo(*database));
      // A pass without a restart proves a common snapshot: each one was taken before the pass and
      // was still the newest during it, so all were current together when the pass began. If the
      // second of two databases commits meanwhile, pass 0 restarts its record and pass 1 checks
      // both again.
      for (unsigned pass = 0;; ++pass) {
         // Passes 0 to 9 may restart records; the check at 10 gives up before another look.
         if (pass == attachAttempts) throwAttachFailure();
         bool changed = false;
         for (PerDatabaseInfo& info : built)
            if (info.record->visibility != info.manager->getVisibleCommitTime()) {
               info.manager->restartTransaction(*info.record);
               changed = true;
            }
         if (!changed) {
            logEvent("attach-all", [&](logging::Log& log) {
               log.writer().objectEntry("attach-retry-count");
               log.writer().uintValue(pass);
               log.writer().objectEntry("databases");
               auto array = log.writer().beginArray(JSONWriter::Style::SingleLine);
               for (const PerDatabaseInfo& info : built) {
                  auto object = log.writer().beginObject(JSONWriter::Style::SingleLine);
                  log.writer().objectEntry("info");
                  log.writer().stringValue(info.manager->getSignature(*info.record));
                  log.writer().endObject(object);
               }
               log.writer().endArray(array);
            });
            break;
         }
      }
   } catch (...) {
      releaseBuilt();
      throw;
   }
   databases = std::move(built);
}

// Unlike attachAllAtomic, this cannot renew the snapshots already held, because the transaction
// may have read through them. If one of them is out of date, attaching fails with 40001, and only
// the new database's record is restarted between attempts.
void Transaction::attach(Database& database) {
   PerDatabaseInfo info = buildPerDatabaseInfo(database);
   try {
      for (unsigned attempt = 0; attempt < attachAttempts; ++attempt) {
         for (const PerDatabaseInfo& attached : databases)
            if (attached.record->visibility != attached.manager->getVisibleCommitTime())
               throw RuntimeException(makeSqlstate("40001"),
                  LocalizedString(modulePath, "Attaching the database failed due to non-serializable data access"));
         // The new snapshot was taken before the attached databases were checked and is still
         // current after it, so it was current at the same time as theirs.
         if (info.record->visibility == info.manager->getVisibleCommitTime()) {
            // A new database joins with as many savepoints as the others, all at its start.
            info.savepoints.assign(savepoints.size(), positionOf(info));
            logEvent("attach", [&](logging::Log& log) {
               log.writer().objectEntry("attach-retry-count");
               log.writer().uintValue(attempt);
               log.writer().objectEntry("info");
               log.writer().stringValue(info.manager->getSignature(*info.record));
            });
            databases.push_back(std::move(info));
            return;
         }
         info.manager->restartTransaction(*info.record);
      }
      throwAttachFailure();
   } catch (...) {
      info.manager->releaseTransaction(*info.record);
      throw;
   }
}

// A database that is not attached is ignored.
void Transaction::detach(Database& database) {
   for (size_t index = 0; index < databases.size(); ++index)
      if (databases[index].database == &database) return detach(index);
}

void Transaction::detach(size_t index) {
   PerDatabaseInfo& info = databases[index];
   // The signature is read from the record, so the event is logged before the record is released.
   logEvent("detach", [&](logging::Log& log) {
      log.writer().objectEntry("info");
      log.writer().stringValue(info.manager->getSignature(*info.record));
   });
   info.manager->releaseTransaction(*info.record);
   // Later databases move down by one index. The session's database must keep index 0 while the
   // transaction is in use; the destructor detaches from the back.
   databases.erase(databases.begin() + static_cast<std::ptrdiff_t>(index));
}

Transaction::PerDatabaseInfo& Transaction::getInfo(const Database& database) {
   // Reuses the const search. The cast only removes the const that as_const added, since this
   // method runs on a non-const transaction.
   return const_cast<PerDatabaseInfo&>(std::as_const(*this).getInfo(database));
}

const Transaction::PerDatabaseInfo& Transaction::getInfo(const Database& database) const {
   for (const PerDatabaseInfo& info : databases)
      if (info.database == &database) return info;
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "database is not attached to the transaction"));
}

Transaction::PerDatabaseInfo& Transaction::getInfo(const DatabaseCatalog& catalog) {
   for (PerDatabaseInfo& info : databases)
      if (&info.database->getCatalog() == &catalog) return info;
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "database is not attached to the transaction"));
}

uint64_t Transaction::getVisibleNullCount(QualifiedSchemaObjectId<2> table, uint32_t column) {
   // The count is asked for at the catalog version this transaction sees, so a table created in
   // the same block is found too.
   PerDatabaseInfo& info = getInfo(*table.catalog);
   return info.manager->getVisibleNullCount(*info.record, latched, table.id, column, getVisibilityBySchema(*table.catalog));
}

void Transaction::adjustVisibleNullCount(QualifiedSchemaObjectId<2> table, uint32_t column, int64_t delta) {
   PerDatabaseInfo& info = getInfo(*table.catalog);
   info.manager->adjustVisibleNullCount(*info.record, latched, table.id, column, delta, getVisibilityBySchema(*table.catalog));
}

void Transaction::adjustVisibleNullCountRaw(Database& database, uint32_t tableId, uint32_t column, int64_t delta) {
   PerDatabaseInfo& info = getInfo(database);
   info.manager->adjustVisibleNullCount(*info.record, latched, tableId, column, delta,
      getVisibilityBySchema(database.getCatalog()));
}

// The two trailing members stay empty here. For a database that joins late this fits its start,
// while createSavepoint fills them in from the record.
Transaction::SavepointPosition Transaction::positionOf(const PerDatabaseInfo& info) const {
   return {info.record->undoLog.position(), info.redo ? info.redo->getPosition() : RedoLogBuffer::Position{},
      info.predicates->position(), {}, {}};
}

CommitInfo Transaction::getCommitInfoByDatabase(const Database& database) const {
   return getInfo(database).record->getCommitInfo();
}

void Transaction::getCommitInfoByDatabaseOut(const Database& database, CommitInfo& out) const {
   out = getCommitInfoByDatabase(database);
}

TransactionManager& Transaction::getTransactionManager(const Database& database) const {
   return *getInfo(database).manager;
}

// Once the block has changed the catalog, it reads the catalog at the pending version and so sees
// its own uncommitted tables. Before that, the catalog is read at the same visibility as the rows.
uint64_t Transaction::getVisibilityBySchema(const DatabaseCatalog& catalog) const {
   for (const PerDatabaseInfo& info : databases)
      if (&info.database->getCatalog() == &catalog)
         return info.pendingCatalog ? DatabaseCatalog::pendingVersion : info.record->visibility;
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "database is not attached to the transaction"));
}

std::vector<std::pair<const DatabaseCatalog*, CommitInfo>> Transaction::getAllCommitInfo() const {
   std::vector<std::pair<const DatabaseCatalog*, CommitInfo>> all;
   for (const PerDatabaseInfo& info : databases) all.emplace_back(&info.database->getCatalog(), info.record->getCommitInfo());
   // Sorted by catalog address, so the result does not depend on the order in which the databases
   // were attached.
   std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
   return all;
}

bool Transaction::hasChanges(const PerDatabaseInfo& info) {
   // Holding the pending catalog counts as a change even when no row was written, so a block with
   // catalog changes alone is still committed or rolled back as dirty.
   return info.pendingCatalog || !info.record->undoLog.isEmpty();
}

bool Transaction::dirty() const { return std::any_of(databases.begin(), databases.end(), hasChanges); }

bool Transaction::hasRowChanges() const {
   return std::any_of(databases.begin(), databases.end(), [](const PerDatabaseInfo& info) {
      return !info.record->undoLog.isEmpty();
   });
}

bool Transaction::hasRowChangesOf(const QualifiedSchemaObjectId<2>& table) const {
   return std::any_of(databases.begin(), databases.end(), [&](const PerDatabaseInfo& info) {
      // The binary search relies on the record keeping its modified tables sorted.
      return std::binary_search(info.record->modifiedTables.begin(), info.record->modifiedTables.end(), table);
   });
}

bool Transaction::renewSnapshotBeforeChanges() {
   // A new snapshot is allowed only outside an explicit block and before any change. Versions
   // already made belong to the old snapshot, and the statements of a block expect to keep reading
   // from theirs.
   if (explicitBlock || dirty()) return false;
   for (PerDatabaseInfo& info : databases) info.manager->restartTransaction(*info.record);
   return true;
}

uint64_t Transaction::countCatalogChanges(const DatabaseCatalog& catalog) const {
   for (const PerDatabaseInfo& info : databases)
      if (&info.database->getCatalog() == &catalog) return info.catalogChanges;
   return 0;
}

bool Transaction::holdsPendingChanges(const DatabaseCatalog* catalog) const {
   return std::any_of(databases.begin(), databases.end(), [&](const PerDatabaseInfo& info) {
      return info.pendingCatalog && (!catalog || &info.database->getCatalog() == catalog);
   });
}

void Transaction::releasePendingCatalog(PerDatabaseInfo& info) noexcept {
   if (!info.pendingCatalog) return;
   DatabaseCatalog& catalog = info.database->getCatalog();
   // The owner is cleared while the gate is still held. After the unlock another session may
   // become the owner at once, and a late clear would erase its entry. As pendingCatalog is reset
   // as well, a second call does nothing.
   catalog.setPendingOwner(nullptr);
   info.pendingCatalog = false;
   info.catalogChanges = 0;
   catalog.getChangeGate().unlock();
}

std::vector<std::string> Transaction::getSignature() const {
   std::vector<std::string> signatures;
   for (const PerDatabaseInfo& info : databases) signatures.push_back(info.manager->getSignature(*info.record));
   return signatures;
}

void Transaction::commit() {
   logEvent("commit");
   // A cancellation that arrived earlier is dropped, so that it does not end the latch waits of
   // the commit.
   canceledState.exchange(0, std::memory_order_acq_rel);
   savepoints.clear();
   savepointCursorMarks.clear();
   savepointParameterMarks.clear();
   getSession().closeCursors(true, false, portalsOutliveCommit);
   // First everything that can fail, for every database with changes; then the commits,
   // which cannot.
   std::vector<SharedDatabaseLatch> latches;
   // Recorded once for every database and used by all later steps. The commit loop replaces the
   // records and releases the pending catalogs, after which hasChanges would no longer tell which
   // databases took part.
   std::vector<bool> written;
   for (PerDatabaseInfo& info : databases) {
      info.savepoints.clear();
      written.push_back(hasChanges(info));
      if (written.back()) latches.emplace_back(*info.database);
   }
   // The modified tables of every database, latched in the catalogs' common order: session
   // catalogs first, then by address.
   std::vector<size_t> latchOrder;
   for (size_t index = 0; index < databases.size(); ++index)
      if (written[index]) latchOrder.push_back(index);
   // Sessions that commit changes to the same tables have to latch them in one order, or each
   // could wait for the other. Every commit uses this order, whatever the order of attachment.
   std::sort(latchOrder.begin(), latchOrder.end(), [&](size_t a, size_t b) {
      const Database& first = *databases[a].database;
      const Database& second = *databases[b].database;
      if (first.hasSessionCatalog() != second.hasSessionCatalog()) return first.hasSessionCatalog();
      return &first.getCatalog() < &second.getCatalog();
   });
   // Indexed like databases, although filled in latch order. If a later check throws, the vector's
   // destruction lets the table latches go.
   std::vector<std::unique_ptr<TableLatches>> tableLatches(databases.size());
   for (size_t index : latchOrder) {
      PerDatabaseInfo& info = databases[index];
      // The tables the block created are seen at the pending version.
      tableLatches[index] = info.manager->latchModifiedTables(*info.record, latched,
         info.pendingCatalog ? std::optional<uint64_t>(DatabaseCatalog::pendingVersion) : std::nullopt);
   }
   // Runs with the modified tables latched and before any log entry is written, so a conflict
   // found here leaves nothing committed. The last argument asks for an exception instead of a
   // result.
   if (serializability.get())
      for (size_t index = 0; index < databases.size(); ++index)
         if (written[index])
            databases[index].manager->checkSerializability(*databases[index].record, *databases[index].predicates, true);
   // The last check before anything of the commit is written: a node whose cluster lease ran out
   // may have lost its databases to another node, which may write them by now. Session
   // databases belong to this session alone.
   bool persistentChanges = false;
   for (size_t index = 0; index < databases.size(); ++index)
      persistentChanges = persistentChanges || (written[index] && !databases[index].database->hasSessionCatalog());
   if (persistentChanges && !getSession().getGlobalInfrastructure().isClusterLeaseValid())
      throw RuntimeException(makeSqlstate("57P03"), LocalizedString(modulePath, "Cluster Lease has expired"));
   // The commit entry reaches the log before the commit time is handed out, so a commit that
   // becomes visible is always in the log.
   std::vector<std::optional<RedoLog::RunEnd>> runEnds(databases.size());
   // An entry stays empty for a database without changes or without a redo log. The commit gets
   // the run end, to tie the commit time to the place in the log.
   for (size_t index = 0; index < databases.size(); ++index)
      if (written[index] && databases[index].redo)
         runEnds[index] = databases[index].redo->commit(*databases[index].database->getRedoLog());
   // The modified tables of each committed record, whose samples are refreshed once it is committed.
   std::vector<TransactionManager::TableSet> modifiedTables(databases.size());
   std::vector<uint64_t> commitTimes(databases.size());
   for (size_t index = 0; index < databases.size(); ++index)
      if (written[index]) {
         PerDatabaseInfo& info = databases[index];
         // Copied now, because the record is given up by the commit and replaced below, while the
         // sample refresh still needs the tables.
         modifiedTables[index] = info.record->modifiedTables;
         commitTimes[index] = info.manager
                                 ->commitTransaction(&getSession().getLogContext(), *info.record,
                                    std::move(tableLatches[index]), runEnds[index])
                                 .transactionId;
         // The rows are published first: a transaction starting in between sees neither them nor their
         // tables, every one starting after this sees both, the next one of this session too.
         if (info.pendingCatalog) {
            info.database->getCatalog().publishPendingChanges(*this, info.manager->nextCommitTime());
            releasePendingCatalog(info);
         }
         // The info must point at a live record at all times, as later steps and the destructor
         // use it.
         info.record = &info.manager->beginTransaction();
      }
   // Ends the shared hold on the databases before the sample refresh, which takes the same latches
   // again by itself, and before the wait for stable storage.
   latches.clear();
   // The samples of the committed rows are taken while the device writes the run, at the commit.
   for (size_t index = 0; index < databases.size(); ++index)
      if (written[index]) refreshSamples(*databases[index].database, modifiedTables[index], CommitInfo{0, commitTimes[index]});
   // COMMIT returns once its run is on stable storage, and only then do other sessions see it.
   // The wait comes after the latches are let go, so that commits to the same tables share one
   // sync; a commit that wrote these rows again before the sync conflicts as with any commit it
   // did not see.
   for (size_t index = 0; index < databases.size(); ++index)
      if (written[index]) databases[index].manager->publishCommitsUpTo(commitTimes[index]);
   // Covers the databases without changes too, so that the next transaction starts from new
   // snapshots everywhere, with empty predicate logs and redo buffers.
   for (size_t index = 0; index < databases.size(); ++index) {
      PerDatabaseInfo& info = databases[index];
      // A written record began before its commit was visible: it reads from the commit on.
      info.manager->restartTransaction(*info.record);
      info.predicates->reset();
      if (info.redo) info.redo->discard();
   }
   // Settings changed in the transaction are now permanent, so a later rollback must find nothing
   // to restore.
   parameterChanges.clear();
   logEvent("begin");
}

void Transaction::refreshSamples(Database& database, const TransactionManager::TableSet& tables,
   const CommitInfo& commit) {
   // The commit has released its latches by now, so the database is latched anew while the samples
   // are read.
   SharedDatabaseLatch latch(database);
   auto logFailure = [&](const RuntimeException& error) {
      logging::Log log(logging::Level::error, "transaction-management-refresh-sample-failure", std::nullopt,
         &getSession().getLogContext());
      if (!log.active) return;
      log.writer().objectEntry("error-code");
      log.writer().stringValue(toString(error.state));
      log.writer().objectEntry("error-msg");
      log.writer().stringValue(error.message.original());
   };
   // A failed refresh never undoes the commit; the table keeps its previous sample.
   for (const QualifiedSchemaObjectId<2>& table : tables) {
      // The try block is inside the loop, so a failure at one table is logged and the remaining
      // tables are still refreshed.
      try {
         database.getCatalog().refreshTableSample(database, table.id, commit, latched);
      } catch (const RuntimeException& error) {
         logFailure(error);
      } catch (const std::bad_alloc&) {
         logFailure(RuntimeException::makeUnableToAllocateMemoryException());
      }
   }
}

void Transaction::rollback() {
   logEvent("rollback");
   // A rollback often answers a cancellation; its latch waits must not end with that one.
   canceledState.exchange(0, std::memory_order_acq_rel);
   // One database at a time: each rollback releases its tables before the next one latches.
   for (PerDatabaseInfo& info : databases) {
      // Undoes the complete undo log. The rows go before the catalog changes, because undoing them
      // still needs the tables they are in.
      info.manager->rollback(*info.record, latched, UndoLog::wholeLog());
      info.savepoints.clear();
      // The rows are gone, so the tables the block created go without them.
      if (info.pendingCatalog) {
         try {
            // Dropping a table's code may read through the current transaction.
            CurrentTransactionScope current(*this);
            info.database->getCatalog().takeBackPendingChanges(*this);
         } catch (...) {
            // The gate is given back on failure too; otherwise other sessions could not change
            // this catalog until the transaction is destroyed.
            releasePendingCatalog(info);
            throw;
         }
         releasePendingCatalog(info);
      }
   }
   savepoints.clear();
   savepointCursorMarks.clear();
   savepointParameterMarks.clear();
   getSession().closeCursors(true, true);
   // Follows the undo, since reset itself reverts no rows: it drops the redo entries and
   // predicates and takes new snapshots.
   reset();
   // Mark 0 takes back every setting changed since the transaction began. It comes last, so that
   // it reads through the renewed records.
   restoreParameters(0);
}

void Transaction::recordParameterChange(std::string name, std::vector<std::string> before) {
   // The list's length serves as a mark: a savepoint stores it, and restoreParameters removes what
   // lies beyond.
   parameterChanges.push_back({std::move(name), std::move(before)});
}

void Transaction::restoreParameters(size_t mark) {
   if (parameterChanges.size() <= mark) return;
   // The time zone is read through the current transaction.
   CurrentTransactionScope current(*this);
   Session& session = getSession();
   // Newest first, so that the oldest value wins. If a setting went from 1 to 2 to 3, the saved
   // values are 1 and 2; undoing gives 2, then 1. With 3 changes and mark 1, the last two are
   // undone.
   while (parameterChanges.size() > mark) {
      ParameterChange change = std::move(parameterChanges.back());
      parameterChanges.pop_back();
      // The default is given back as the default, so a later RESET finds it as before.
      session.resetParameter(change.name);
      std::string name = change.name;
      std::vector<std::string> now;
      // The saved values are set only if they differ from what the reset gave, so a parameter that
      // had its default is not turned into an explicitly set one.
      if (session.getParameterValues(name, now) && now != change.before) session.setParameter(change.name, change.before);
   }
}

void Transaction::reset() {
   // Clears the cancellation state first, so that an old request does not strike the work that
   // follows.
   canceledState.exchange(0, std::memory_order_acq_rel);
   logEvent("reset-release");
   for (PerDatabaseInfo& info : databases) {
      info.manager->restartTransaction(*info.record);
      info.predicates->reset();
      if (info.redo) info.redo->discard();
   }
   logEvent("reset-create");
}

void Transaction::assignTransactionIDs() {
   // A nonzero id in the first database's record means that ids were handed out before. The
   // version methods can therefore call this for every row at little cost, and a transaction that
   // only reads gets no id through them.
   if (databases.front().record->transactionId) return;
   for (PerDatabaseInfo& info : databases) info.manager->assignTransactionId(*info.record);
   logEvent("assign-transaction-id");
}

// Allows one database besides the session's own to be changed in a transaction. With A changed and
// B not, writing to A is allowed and writing to B is refused. Changes in the session's database,
// at index 0, do not count.
bool Transaction::mayWrite(const Database& database) const {
   if (database.hasSessionCatalog()) return true;
   bool targetHasChanges = hasChanges(getInfo(database));
   for (size_t index = 1; index < databases.size(); ++index)
      if (hasChanges(databases[index]) && databases[index].database != &database && !targetHasChanges) return false;
   return true;
}

void Transaction::prepareUndoLogging(Database& database, uint32_t tableId) {
   if (!mayWrite(database)) throwOtherDatabaseChanged();
   PerDatabaseInfo& info = getInfo(database);
   info.manager->prepareUndoLogging(*info.record, {&database.getCatalog(), tableId});
}

// First half of an insert: the caller writes the tuple into the returned memory and then calls
// createInsertVersion with the tuple id.
std::byte* Transaction::prepareInsert(uint64_t tupleSize, Database& database, uint32_t tableId) {
   if (!mayWrite(database))
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "Writing to multiple databases in a transaction is not supported"));
   // Sizes are stored in 32 bits, so the largest tuple is 4294967295 bytes; the casts further down
   // rely on this check.
   if (tupleSize > 0xFFFFFFFF) RuntimeException::throwTupleTooLargeException();
   PerDatabaseInfo& info = getInfo(database);
   info.record->undoLog.prepareInsert(tableId);
   // With a redo log the tuple is written straight into the log buffer, which saves a copy.
   // Otherwise a scratch row takes it, whose memory is valid until the next such insert.
   if (info.redo) return info.redo->prepareInsert(static_cast<uint32_t>(tupleSize), tableId);
   insertRow.resize(tupleSize);
   return insertRow.data();
}

// Second half of an insert: makes the undo version for the tuple id, which was not known when
// prepareInsert ran, and completes the waiting redo entry with it.
VersionRecord* Transaction::createInsertVersion(Database& database, uint64_t tupleId) {
   assignTransactionIDs();
   PerDatabaseInfo& info = getInfo(database);
   VersionRecord* record = info.record->undoLog.createInsertVersion(info.record->transactionId, tupleId);
   // Cannot fail, so the entry joins the buffer only with its version.
   if (info.redo) info.redo->completeInsert(tupleId);
   return record;
}

// The first writer wins: if the row's newest version comes from a transaction this snapshot does
// not see, changing the row would overwrite an unseen change. A null pointer means the row has no
// versions, and so no conflict.
void Transaction::checkWriteConflict(const PerDatabaseInfo& info, const VersionRecord* next) const {
   if (next && !next->isVisibleTo(info.record->transactionId, info.record->visibility))
      throw RuntimeException(makeSqlstate("40001"), LocalizedString(modulePath, "conflict with concurrent transaction"));
}

VersionRecord* Transaction::createDeleteVersion(uint64_t tupleId, VersionRecord* next, Database& database,
   uint32_t tableId) {
   assignTransactionIDs();
   PerDatabaseInfo& info = getInfo(database);
   checkWriteConflict(info, next);
   // The position is read before the entry is logged. Read afterwards, it would keep the delete
   // entry when creating the version fails.
   RedoLogBuffer::Position before = info.redo ? info.redo->getPosition() : RedoLogBuffer::Position{};
   if (info.redo) info.redo->logDelete(tupleId, tableId);
   VersionRecord* record = withoutRedoOnFailure(info.redo.get(), before, [&] {
      return info.record->undoLog.createDeleteVersion(info.record->transactionId, tupleId, tableId);
   });
   // Links the new version in front of the old chain, so readers with older snapshots can still
   // follow it. Updates pass next to the undo log instead.
   record->next = next;
   return record;
}

VersionRecord* Transaction::createUpdateVersion(uint64_t tupleId, VersionRecord* next, uint64_t beforeImageSize,
   uint64_t redoSize, const uint32_t* columns, uint32_t columnCount, Database& database, uint32_t tableId,
   std::byte*& redoValues) {
   assignTransactionIDs();
   // Both sizes are checked before anything is logged, as they are cut to 32 bits below.
   if (beforeImageSize > 0xFFFFFFFF || redoSize > 0xFFFFFFFF) RuntimeException::throwTupleTooLargeException();
   PerDatabaseInfo& info = getInfo(database);
   checkWriteConflict(info, next);
   RedoLogBuffer::Position before = info.redo ? info.redo->getPosition() : RedoLogBuffer::Position{};
   // The caller writes the new column values to redoValues after this returns. It is null for a
   // database without a redo log, so the caller has to test it.
   redoValues = info.redo ? info.redo->prepareUpdate(tupleId, static_cast<uint32_t>(redoSize), columns, columnCount,
                               tableId)
                          : nullptr;
   return withoutRedoOnFailure(info.redo.get(), before, [&] {
      return info.record->undoLog.createUpdateVersion(info.record->transactionId, tupleId, next, columns, columnCount,
         tableId, static_cast<uint32_t>(beforeImageSize));
   });
}

VersionRecord* Transaction::createBlockVersion(Database& database, uint32_t tableId, uint64_t block) {
   assignTransactionIDs();
   auto& record = *getInfo(database).record;
   // No redo entry is written here; the rows of a bulk load are logged one by one through
   // logBulkInsertedRow.
   return record.undoLog.createBlockVersion(record.transactionId, tableId, block);
}

void Transaction::logBulkInsertedRow(Database& database, uint32_t tableId, uint64_t tupleId, const std::byte* tuple,
   uint64_t size) {
   if (!mayWrite(database))
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "Writing to multiple databases in a transaction is not supported"));
   if (size > 0xFFFFFFFF) RuntimeException::throwTupleTooLargeException();
   PerDatabaseInfo& info = getInfo(database);
   // Without a redo log there is nothing to do, as the bulk insert stores the rows itself. Unlike
   // prepareInsert, no scratch row is needed, because the tuple already exists.
   if (!info.redo) return;
   std::memcpy(info.redo->prepareInsert(static_cast<uint32_t>(size), tableId), tuple, size);
   // The tuple id is known from the start, so the entry is completed at once, independently of
   // createBulkInsertVersion.
   info.redo->completeInsert(tupleId);
}

VersionRecord* Transaction::createBulkInsertVersion(Database& database, uint32_t tableId, uint64_t tupleId) {
   assignTransactionIDs();
   auto& record = *getInfo(database).record;
   // The undo log is told the table before each version, as in a normal insert. The redo side is
   // left to logBulkInsertedRow, so a row is not logged twice.
   record.undoLog.prepareInsert(tableId);
   return record.undoLog.createInsertVersion(record.transactionId, tupleId);
}

void Transaction::addNoteRecord(NoteRecord::Severity severity, Sqlstate state, LocalizedString message,
   LocalizedString detail) {
   notes.push_back(NoteRecord{severity, state, std::move(message), std::move(detail)});
}

void Transaction::resetUpdateCache() {
   for (PerDatabaseInfo& info : databases) info.record->undoLog.resetUpdateCache();
}

void Transaction::noteAddedReferences(Database& database, uint32_t referencingTable, uint32_t referencedTable) {
   PerDatabaseInfo& info = getInfo(database);
   info.manager->noteAddedReferences(*info.record, {&database.getCatalog(), referencingTable}, {&database.getCatalog(), referencedTable});
}

void Transaction::noteRemovedKeys(Database& database, uint32_t referencedTable, uint32_t referencingTable) {
   PerDatabaseInfo& info = getInfo(database);
   info.manager->noteRemovedKeys(*info.record, {&database.getCatalog(), referencedTable}, {&database.getCatalog(), referencingTable});
}

std::byte* Transaction::logPredicate(Database& database, uint32_t tableId, uint32_t count) {
   // Returns memory for the caller to fill with count restrictions; the serializability check
   // reads the log later.
   return getInfo(database).predicates->logPredicate(tableId, count);
}

bool Transaction::checkSerializability(Database& database, bool throwOnConflict) {
   PerDatabaseInfo& info = getInfo(database);
   return info.manager->checkSerializability(*info.record, *info.predicates, throwOnConflict);
}

void Transaction::createSavepoint(const std::string& name) {
   auto existing = std::find(savepoints.begin(), savepoints.end(), name);
   // The old savepoint of the same name goes before the limit is checked, so a transaction with
   // the full number can still set one of its names again.
   if (existing != savepoints.end()) releaseSavepoint(name);
   if (savepoints.size() >= savepointLimit)
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString(modulePath, "A transaction cannot have more than 100 savepoints."));
   for (PerDatabaseInfo& info : databases) {
      // Besides the log positions, the NULL counts and modified tables are copied whole, because
      // they are not logs that can be cut back to a position.
      SavepointPosition position = positionOf(info);
      position.nullCounts = info.record->nullCountChanges;
      position.modifiedTables = info.record->modifiedTables;
      position.catalogChanges = info.catalogChanges;
      info.savepoints.push_back(std::move(position));
   }
   // The names, the cursor and parameter marks and each database's positions are parallel lists:
   // one index means the same savepoint in all of them. Whoever adds or removes an entry must do
   // so in every list.
   savepoints.push_back(name);
   savepointCursorMarks.push_back(getSession().getNextCursorNumber());
   savepointParameterMarks.push_back(parameterChanges.size());
}

void Transaction::releaseSavepoint(const std::string& name) {
   // The index is found once and erased from each parallel list. No rows are touched, so changes
   // made since the savepoint stay part of the transaction.
   auto index = static_cast<std::ptrdiff_t>(findSavepoint(name));
   for (PerDatabaseInfo& info : databases) info.savepoints.erase(info.savepoints.begin() + index);
   savepoints.erase(savepoints.begin() + index);
   savepointCursorMarks.erase(savepointCursorMarks.begin() + index);
   savepointParameterMarks.erase(savepointParameterMarks.begin() + index);
}

void Transaction::rollbackToSavepoint(const std::string& name) {
   // The check that follows looks at every database before anything is undone, so a refusal leaves
   // rows, logs and savepoints as they were.
   size_t index = findSavepoint(name);
   // Catalog changes after the savepoint are taken back alone only when each is a change of committed
   // objects that records its inverse; others go only with the block.
   for (const PerDatabaseInfo& info : databases)
      if (info.catalogChanges > info.savepoints[index].catalogChanges &&
          !info.database->getCatalog().canTakeBackPendingChangesFrom(info.savepoints[index].catalogChanges, info.catalogChanges))
         throw RuntimeException(makeSqlstate("0A000"),
            LocalizedString(modulePath, "cannot roll back to a savepoint made before a catalog change of the transaction"));
   for (PerDatabaseInfo& info : databases) {
      info.manager->rollback(*info.record, latched, info.savepoints[index].undo);
      // The redo buffer is cut back with the undo log; otherwise the commit would log changes
      // whose versions are gone.
      if (info.redo) info.redo->rollbackTo(info.savepoints[index].redo);
      info.predicates->rollback(info.savepoints[index].predicate);
      // The rows changed after the savepoint are gone, and so are their NULLs and the claim on their tables.
      info.record->nullCountChanges = info.savepoints[index].nullCounts;
      info.manager->restoreModifiedTables(*info.record, info.savepoints[index].modifiedTables);
      // Then the catalog changes made after it, whose records the redo buffer no longer holds.
      uint64_t mark = info.savepoints[index].catalogChanges;
      if (info.catalogChanges > mark) {
         // Dropping a table's code may read through the current transaction.
         CurrentTransactionScope current(*this);
         info.database->getCatalog().takeBackPendingChangesFrom(*this, mark);
         info.catalogChanges = mark;
      }
      // Keeps the savepoint itself and drops the later ones, so the same name can be rolled back
      // to again. With index 1 of four savepoints, two remain.
      info.savepoints.resize(index + 1);
   }
   savepoints.resize(index + 1);
   savepointCursorMarks.resize(index + 1);
   savepointParameterMarks.resize(index + 1);
   // The mark is the cursor number that was next when the savepoint was made, so it separates
   // cursors declared later from earlier ones.
   getSession().closeDeclaredCursors(savepointCursorMarks[index]);
   restoreParameters(savepointParameterMarks[index]);
}

void Transaction::throwRefusedInBlock(const char* name) {
   throw RuntimeException(makeSqlstate("25001"),
      LocalizedString(modulePath, "{0} cannot run inside a transaction block", name ? name : "this catalog change"));
}

void Transaction::beginDdl(const DatabaseCatalog* changed, const char* blockName) {
   if (explicitBlock) {
      if (changed) return beginBlockDdl(*changed, blockName);
      // A change that found nothing to change (DROP ... IF EXISTS) keeps the block as it is.
      if (!blockName) throwRefusedInBlock(nullptr);
      // An empty section holds no gate and names no catalog, but it must be pushed, because endDdl
      // removes one for every change.
      ddlSections.push_back({});
      return;
   }
   // Outside a block, the change commits on its own and renews the snapshots at its end, so
   // earlier uncommitted row changes cannot be carried through it.
   if (dirty())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "mixing DDL and DML is currently not supported"));
   // Takes new snapshots, so that the change is made against the newest committed catalog.
   reset();
   // Each pass latches the tables it prunes and may wait for a running pass that waits for
   // tables, so it runs before the statement latches anything, one database at a time.
   for (PerDatabaseInfo& info : databases) {
      // The latch lasts for one pass of the loop and is released before the next database is
      // taken.
      SharedDatabaseLatch latch(*info.database);
      info.manager->pruneCommittedTransactions(&getSession().getLogContext(), TransactionManager::PruneMode::Synchronous);
   }
   // A catalog of no attached database (the system catalog) has no block to wait for.
   shared_timed_mutex* gate = nullptr;
   for (PerDatabaseInfo& info : databases)
      if (changed == &info.database->getCatalog()) gate = &info.database->getCatalog().getChangeGate();
   if (gate) {
      // The wait ends with the statement's cancellation (its timeout) too.
      CurrentTransactionScope current(*this);
      // A block with pending changes holds this gate exclusively until it ends, so a single change
      // waits for it here. Single changes share the gate and do not shut each other out.
      SharedMutex::lock_shared(*gate);
   }
   // The section remembers the gate, so that endDdl or the destructor unlocks exactly what was
   // locked.
   ddlSections.push_back({gate, nullptr});
}

void Transaction::beginBlockDdl(const DatabaseCatalog& changed, const char* blockName) {
   PerDatabaseInfo& info = getInfo(changed);
   // Without a name, the change is not among those a block may make. It is refused before the gate
   // is taken.
   if (!blockName) throwRefusedInBlock(blockName);
   for (const PerDatabaseInfo& other : databases)
      if (&other != &info && !other.database->hasSessionCatalog() && hasChanges(other)) throwOtherDatabaseChanged();
   // Only the block's first change to a catalog takes the gate exclusively. It stays held over the
   // following statements until commit or rollback releases it, so later changes find
   // pendingCatalog set and do not lock again.
   if (!info.pendingCatalog) {
      DatabaseCatalog& catalog = info.database->getCatalog();
      CurrentTransactionScope current(*this);
      // The wait comes before the owner and the flag are set. If it is cancelled, the transaction
      // does not appear to hold a gate it never got.
      SharedMutex::lock(catalog.getChangeGate());
      catalog.setPendingOwner(&getSession());
      info.pendingCatalog = true;
   }
   ddlSections.push_back({nullptr, &changed});
}

void Transaction::endDdl(bool succeeded) {
   // Sections form a stack, and the newest one ends first. With an empty stack a default section
   // is used, so there is nothing to unlock or count.
   DdlSection section = ddlSections.empty() ? DdlSection{} : ddlSections.back();
   if (!ddlSections.empty()) ddlSections.pop_back();
   if (section.sharedGate) section.sharedGate->unlock_shared();
   // A failed change left the catalog as it was, which a rollback to a savepoint may go back to.
   if (section.pendingIn && succeeded) ++getInfo(*section.pendingIn).catalogChanges;
   // A change outside a block is complete now; new snapshots let the session's next statement see
   // it.
   if (!explicitBlock) reset();
}

void Transaction::prepareDDLRecord(const DatabaseCatalog& catalog, std::string record) {
   // Drops a record left by an earlier change that was never published, even when this catalog has
   // no redo log.
   preparedDdl.reset();
   PerDatabaseInfo& info = getInfo(catalog);
   if (!info.redo) return;
   // Room in the log is checked while the change can still be refused, counting the header, the
   // record text and the commit entry.
   info.database->getRedoLog()->checkRoom(RedoLogFormat::ddlHeaderSize + record.size() + RedoLogFormat::commitSize);
   preparedDdl = PreparedDdlRecord{&catalog, std::move(record), {}};
}

void Transaction::writeDDLRecord(PerDatabaseInfo& info, const std::string& record) {
   try {
      info.redo->logDDLRecord(record);
      RedoLog& log = *info.database->getRedoLog();
      // Commits the record as a run of its own and waits until it is on stable storage, so the
      // change has survived a crash before it is reported as done.
      log.awaitDurable(info.redo->commit(log));
   } catch (...) {
      // The buffer held nothing before the record: DDL runs in a transaction without changes.
      info.redo->discard();
      throw;
   }
}

void Transaction::noteDDLTableId(const DatabaseCatalog& catalog, uint32_t id) {
   // Ids of tables in other catalogs, and calls without a prepared record, are ignored. The order
   // of the ids is the order of these calls.
   if (preparedDdl && preparedDdl->catalog == &catalog) preparedDdl->tableIds.push_back(id);
}

std::optional<uint32_t> Transaction::takeReplayedTableId() {
   // Hands out the recorded ids one by one in their stored order, so replay has to create tables
   // in the same order as the original change. An empty result means none are left.
   if (nextReplayedTableId >= replayedTableIds.size()) return std::nullopt;
   return replayedTableIds[nextReplayedTableId++];
}

void Transaction::publishDDLRecord(const DatabaseCatalog& catalog) {
   if (!preparedDdl || preparedDdl->catalog != &catalog) return;
   // Moved out and cleared before writing, so a record is not published a second time when the
   // write throws.
   PreparedDdlRecord prepared = std::move(*preparedDdl);
   preparedDdl.reset();
   if (!prepared.tableIds.empty()) {
      // The record is one JSON object: the ids join it as its last member.
      size_t end = prepared.record.rfind('}');
      if (end == std::string::npos) RuntimeException::throwMalformedDDLRecord();
      std::string member = ",\n  \"tableIds\": [";
      for (size_t i = 0; i < prepared.tableIds.size(); ++i)
         member += (i ? ", " : "") + std::to_string(prepared.tableIds[i]);
      member += "]\n";
      prepared.record.insert(end, member);
   }
   PerDatabaseInfo& info = getInfo(catalog);
   // A block's record waits in its buffer for the block's commit entry.
   if (info.pendingCatalog) info.redo->logDDLRecord(prepared.record);
   else writeDDLRecord(info, prepared.record);
}

std::optional<DDLConflict> Transaction::checkForDDLConflict(const TransactionManager::TableSet& tables) const {
   // Starts after the session's own database, which other sessions do not change. For each
   // remaining database the tables of its catalog are picked out and sorted for its manager, and
   // the first conflict found is returned.
   for (size_t index = 1; index < databases.size(); ++index) {
      TransactionManager::TableSet own;
      for (auto table : tables)
         if (table.catalog == &databases[index].database->getCatalog()) own.push_back(table);
      std::sort(own.begin(), own.end());
      if (auto conflict = databases[index].manager->checkForDDLConflict(own)) return conflict;
   }
   return std::nullopt;
}

std::optional<QualifiedSchemaObjectId<2>> Transaction::findChangeCommittedSinceSnapshot(
   const TransactionManager::TableSet& tables) const {
   // Selects the tables as checkForDDLConflict does, but asks for changes committed after this
   // transaction's snapshot, so each database is compared with its own record's visibility.
   for (size_t index = 1; index < databases.size(); ++index) {
      TransactionManager::TableSet own;
      for (auto table : tables)
         if (table.catalog == &databases[index].database->getCatalog()) own.push_back(table);
      std::sort(own.begin(), own.end());
      if (auto changed = databases[index].manager->findCommittedChange(own, databases[index].record->visibility)) return changed;
   }
   return std::nullopt;
}

}
