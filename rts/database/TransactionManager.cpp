// The transaction records of one database: counters, active and committed chains, commit, rollback, DDL conflicts and pruning on a scheduler job.
#include "rts/database/TransactionManager.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/log/PredicateLog.hpp"
#include "rts/log/RelationCode.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <shared_mutex>

namespace norda {

// Keeps the transaction records of one database in an active chain, a committed chain and a free
// list, all guarded by one mutex. A record begins active with the visible commit time as its
// visibility, takes the next commit time at commit and is chained as committed while others may
// still need the old versions in its undo log. A pruning pass, usually on a scheduler job,
// finalizes such records from the oldest on and recycles them. The visible commit time can lag
// behind the last one while redo log runs are not yet synced. Table latches are awaited without
// holding the mutex.
Setting<bool> logTransactions(SettingOptions::Public | SettingOptions::Mutable, "log_transactions",
   "Log transaction management events", false);

namespace {

// The enumerator's value is the index, so the names must stand in the order of PruningInfo::State.
constexpr const char* stateNames[] = {"Scheduled", "PruningBegin", "PruningEnd", "Destructed"};
constexpr const char* modeNames[] = {"synchronously", "asynchronously"};

const char* nameOf(TransactionManager::PruningInfo::State state) { return stateNames[static_cast<uint32_t>(state)]; }

// A "transaction-management" record of the manager, written only while log_transactions is on.
template <class Fill>
void logManagerEvent(const TransactionManager& manager, const char* event, const logging::LogContext* context,
   Fill&& fill) {
   // Tested before the log is built, so a switched-off setting costs one read, and fill, which
   // often formats a signature, does not run.
   if (!logTransactions.get()) return;
   logging::Log log(logging::Level::trace, "transaction-management", std::nullopt, context);
   if (!log.active) return;
   log.writer().objectEntry("manager");
   log << static_cast<const void*>(&manager);
   log.writer().objectEntry("event");
   log.writer().stringValue(event);
   fill(log);
}

void logManagerEvent(const TransactionManager& manager, const char* event, const logging::LogContext* context = nullptr) {
   logManagerEvent(manager, event, context, [](logging::Log&) {});
}

bool containsTable(const TransactionManager::TableSet& tables, QualifiedSchemaObjectId<2> table) {
   // Searches by halves, so the set must be sorted; insertTable and prepareUndoLogging keep it so.
   return std::binary_search(tables.begin(), tables.end(), table);
}

// Keeps the set sorted and each table in it once.
void insertTable(TransactionManager::TableSet& tables, QualifiedSchemaObjectId<2> table) {
   auto at = std::lower_bound(tables.begin(), tables.end(), table);
   if (at == tables.end() || *at != table) tables.insert(at, table);
}

bool sharesTable(const TransactionManager::TableSet& a, const TransactionManager::TableSet& b) {
   // Walks the smaller set and searches the larger: 2 tables against 1000 take two searches of
   // about ten steps.
   const auto& smaller = a.size() <= b.size() ? a : b;
   const auto& larger = a.size() <= b.size() ? b : a;
   return std::any_of(smaller.begin(), smaller.end(), [&](auto table) { return containsTable(larger, table); });
}

}

// The undo logs of this database reach table code through the catalog and rows through the
// partition table.
class TransactionManager::VersionTargetOfDatabase final : public VersionTarget {
   public:
   explicit VersionTargetOfDatabase(Database& database) : database(database) {}
   const RelationCode* findRelationCode(uint32_t tableId) override {
      return database.getCatalog().findRelationCode(tableId);
   }
   Partition& getPartition(uint64_t partition, uint32_t tableId) override {
      return database.getPartition(partition, tableId);
   }

   private:
   Database& database;
};

// The undo log is laid out for this database's partitions, so a recycled record fits any later
// transaction of the same manager.
TransactionManager::TransactionInfo::TransactionInfo(Database& database)
   : undoLog(database.getPartitionBits(), database.getPartitionCount()) {}

TransactionManager::TransactionManager(Database& database) : database(database) {}

TransactionManager::~TransactionManager() { clearTransactions(); }

uint64_t TransactionManager::nextCommitTime() {
   uint64_t next;
   {
      std::lock_guard lock(mutex);
      // Attachment reads the counter without the mutex: the catalog's mark is out first.
      next = lastCommitTime.load(std::memory_order_relaxed) + 1;
      // Both stores release in this order: a reader that acquires the new counter value also sees
      // a catalog mark at least as new.
      lastCatalogChangeTime.store(next, std::memory_order_release);
      lastCommitTime.store(next, std::memory_order_release);
      advanceVisibleCommitTime();
   }
   // A catalog change syncs its own record first; it waits only for data commits before it.
   publishCommitsUpTo(next);
   return next;
}

// The caller holds the mutex. The visible time stops just before the oldest unsynced commit: with
// the last commit at 12 and 10 and 11 unsynced it is 9. With none unsynced it is the last commit
// time, and the maximum keeps it from ever going back.
void TransactionManager::advanceVisibleCommitTime() {
   uint64_t visible =
      unsyncedCommits.empty() ? lastCommitTime.load(std::memory_order_relaxed) : unsyncedCommits.begin()->first - 1;
   visibleCommitTime.store(std::max(visible, visibleCommitTime.load(std::memory_order_relaxed)),
      std::memory_order_release);
}

void TransactionManager::publishCommitsUpTo(uint64_t commitTime) {
   // Answers without the mutex when the time is already visible, which stays true because the
   // visible time does not fall.
   if (visibleCommitTime.load(std::memory_order_acquire) >= commitTime) return;
   // The latest run among the commits up to the time: a log file of a later generation comes after
   // every run of an earlier one, which its close synced.
   std::optional<RedoLogRunEnd> latest;
   {
      std::lock_guard lock(mutex);
      // Waiting for the latest run covers the others, so one wait is enough. The generation
      // decides before the offset: generation 3 at offset 100 comes after generation 2 at offset
      // 9000.
      for (auto entry = unsyncedCommits.begin(); entry != unsyncedCommits.end() && entry->first <= commitTime; ++entry)
         if (!latest || std::pair(entry->second.generation, entry->second.offset) >
               std::pair(latest->generation, latest->offset))
            latest = entry->second;
   }
   // Waits outside the mutex, so other transactions can begin and commit while the log is synced.
   // No run found means that another caller has already removed these commits from the map.
   if (latest) database.getRedoLog()->awaitDurable(*latest);
   std::lock_guard lock(mutex);
   // Commit times only grow, so no commit up to the time joined since.
   unsyncedCommits.erase(unsyncedCommits.begin(), unsyncedCommits.upper_bound(commitTime));
   advanceVisibleCommitTime();
}

// The caller holds the mutex, so that no pruning decision falls between reading the visibility and
// joining the chain. Records join at the newest end and the visible time does not fall, so
// visibilities rise along the chain and the oldest active record has the lowest.
void TransactionManager::linkActive(TransactionInfo& record) {
   record.visibility = visibleCommitTime.load(std::memory_order_relaxed);
   record.older = newestActive;
   record.newer = nullptr;
   if (newestActive) newestActive->newer = &record;
   else oldestActive = &record;
   newestActive = &record;
}

// Each conditional picks the neighbour's link, or the end of the chain when there is no neighbour,
// so the first, the last and a sole record need no separate cases.
void TransactionManager::unlinkActive(TransactionInfo& record) {
   (record.older ? record.older->newer : oldestActive) = record.newer;
   (record.newer ? record.newer->older : newestActive) = record.older;
   record.older = record.newer = nullptr;
}

// The caller holds the mutex and has taken the record out of its chain. Partitions may point into
// an undo log until it is rolled back or finalized, so that must have happened before the clear.
// The free list is linked through older alone.
void TransactionManager::pushFree(TransactionInfo& record) {
   record.undoLog.clear();
   record.modifiedTables.clear();
   record.nullCountChanges.clear();
   record.keys.clear();
   record.transactionId = record.visibility = 0;
   record.newer = nullptr;
   record.older = freeList;
   freeList = &record;
}

TransactionManager::TransactionInfo& TransactionManager::beginTransaction() {
   std::lock_guard lock(mutex);
   // pushFree has already cleared a recycled record, so linkActive has only the visibility and the
   // links to set.
   TransactionInfo* record = freeList;
   if (record) freeList = record->older;
   else record = new TransactionInfo(database);
   linkActive(*record);
   return *record;
}

void TransactionManager::restartTransaction(TransactionInfo& record) {
   {
      std::lock_guard lock(mutex);
      // Unlinked and linked anew rather than updated in place: the record gets a newer visibility
      // and must move to the newest end for the chain to stay ordered by it.
      unlinkActive(record);
      record.undoLog.clear();
      record.modifiedTables.clear();
      record.nullCountChanges.clear();
      record.keys.clear();
      record.transactionId = 0;
      linkActive(record);
   }
   // Called after the mutex is released, as it takes the mutex itself. The old visibility may have
   // been what kept committed records from being pruned.
   schedulePruneCommittedTransactions();
}

void TransactionManager::releaseTransaction(TransactionInfo& record) {
   {
      std::lock_guard lock(mutex);
      unlinkActive(record);
      pushFree(record);
   }
   schedulePruneCommittedTransactions();
}

uint64_t TransactionManager::assignTransactionId(TransactionInfo& record) {
   std::lock_guard lock(mutex);
   // Until this call the id is 0, and commit later replaces it by the commit time. Set under the
   // mutex because checkForDDLConflict reads it from other transactions.
   record.transactionId = nextTransactionId++;
   return record.transactionId;
}

void TransactionManager::prepareUndoLogging(TransactionInfo& record, QualifiedSchemaObjectId<2> table) {
   // This look takes no mutex, so only the transaction itself may call the function. The insert
   // below needs the mutex, because conflict checks of other transactions walk the sets of active
   // records.
   if (containsTable(record.modifiedTables, table)) return;
   std::lock_guard lock(mutex);
   record.modifiedTables.insert(std::lower_bound(record.modifiedTables.begin(), record.modifiedTables.end(), table),
      table);
}

void TransactionManager::restoreModifiedTables(TransactionInfo& record, const TableSet& tables) {
   std::lock_guard lock(mutex);
   // The given set must be sorted and free of duplicates, as the searches by halves rely on it.
   record.modifiedTables = tables;
}

void TransactionManager::KeyFootprint::clear() {
   removedKeys.clear();
   addedReferences.clear();
   foundKeys.clear();
   foundNoReferences.clear();
}

void TransactionManager::noteAddedReferences(TransactionInfo& record, QualifiedSchemaObjectId<2> referencing,
   QualifiedSchemaObjectId<2> referenced) {
   // Records both sides of a foreign key check: the table that gained references and the table
   // where their keys were found. If one transaction adds an order and another deletes its
   // customer, the first has found keys in customers and the second removed some there, so
   // whichever commits later fails in latchModifiedTables.
   std::lock_guard lock(mutex);
   insertTable(record.keys.addedReferences, referencing);
   insertTable(record.keys.foundKeys, referenced);
}

void TransactionManager::noteRemovedKeys(TransactionInfo& record, QualifiedSchemaObjectId<2> referenced,
   QualifiedSchemaObjectId<2> referencing) {
   // The mirror image of noteAddedReferences: keys went from the referenced table because no
   // references were found in the referencing one, which a concurrent added reference would make
   // untrue.
   std::lock_guard lock(mutex);
   insertTable(record.keys.removedKeys, referenced);
   insertTable(record.keys.foundNoReferences, referencing);
}

// The caller holds the mutex. Commit asks this so that a record is not finalized ahead of an older
// one that changed the same table and still waits in the chain.
bool TransactionManager::overlapsCommitted(const TransactionInfo& record) const {
   for (const TransactionInfo* committed = oldestCommitted; committed; committed = committed->newer)
      if (sharesTable(committed->modifiedTables, record.modifiedTables)) return true;
   return false;
}

std::unique_ptr<TableLatches> TransactionManager::latchModifiedTables(TransactionInfo& record,
   LockedSchemaEntries*& latched, std::optional<uint64_t> catalogVisibility) {
   const KeyFootprint& keys = record.keys;
   const uint64_t lookupVisibility = catalogVisibility.value_or(record.visibility);
   // Without foreign key checks there is nothing to compare with other commits, so the modified
   // tables alone are latched.
   if (keys.foundKeys.empty() && keys.foundNoReferences.empty())
      return database.getCatalog().latchTables(latched, record.modifiedTables, true, lookupVisibility);
   // A commit that would break this record's keys latches its own modified tables, which are among these.
   TableSet tables = record.modifiedTables;
   for (const TableSet* found : {&keys.foundKeys, &keys.foundNoReferences})
      for (QualifiedSchemaObjectId<2> table : *found) insertTable(tables, table);
   // The latches come before the look at the chain: a commit keeps its own until its record is
   // chained, so once they are granted here, a conflicting commit on these tables can be found
   // below.
   std::unique_ptr<TableLatches> latches = database.getCatalog().latchTables(latched, tables, true, lookupVisibility);
   std::lock_guard lock(mutex);
   // The chain is ordered by commit time, so the walk from the newest end stops at the first
   // commit this record already sees. The later ones cannot have been pruned, since this record is
   // still active with a lower visibility.
   for (const TransactionInfo* committed = newestCommitted; committed && committed->transactionId > record.visibility;
        committed = committed->older)
      if (sharesTable(committed->keys.removedKeys, keys.foundKeys) ||
         sharesTable(committed->keys.addedReferences, keys.foundNoReferences))
         throw RuntimeException(makeSqlstate("40001"), LocalizedString("rts/database/TransactionManager",
            "could not serialize access: a concurrent transaction changed the rows a foreign key check relied on"));
   return latches;
}

// Works in three steps: under the mutex the record gets its commit time and leaves the active
// chain; without it the undo log and null counts are brought up to date; under it again the record
// is chained or recycled. The table latches passed in span all three.
CommitInfo TransactionManager::commitTransaction(const logging::LogContext* context, TransactionInfo& record,
   std::unique_ptr<TableLatches> latches, std::optional<RedoLogRunEnd> unsyncedRun) {
   // Copied before the record is changed, since it may be back on the free list by the time of the
   // return.
   CommitInfo result = record.getCommitInfo();
   bool finalizeNow;
   uint64_t commitTime;
   {
      std::lock_guard lock(mutex);
      // Logged before the ids are overwritten, so the signature still shows the running
      // transaction.
      logManagerEvent(*this, "unchain-active-begin", context, [&](logging::Log& log) {
         log.writer().objectEntry("info");
         log.writer().stringValue(getSignature(record));
      });
      commitTime = lastCommitTime.load(std::memory_order_relaxed) + 1;
      lastCommitTime.store(commitTime, std::memory_order_release);
      record.transactionId = record.visibility = result.transactionId = commitTime;
      // Must precede the test of oldestActive below, or the record would count itself as a reader
      // and could not be finalized at once.
      unlinkActive(record);
      // Must precede the advance: with the last commit at 20, commit 21 enters the map and the
      // visible time stays at 20 until its run is synced. The other way round, 21 would be visible
      // at once.
      if (unsyncedRun) unsyncedCommits.emplace(commitTime, *unsyncedRun);
      advanceVisibleCommitTime();
      // Active records read below the new commit time, so any of them may need the old versions;
      // so do records that begin while the commit is not visible yet.
      finalizeNow = !unsyncedRun && !oldestActive && !overlapsCommitted(record);
   }
   VersionTargetOfDatabase target(database);
   // Finalizing at once spares a later pass when no reader can need the old versions; otherwise
   // the log gets the commit time and waits in the chain.
   if (finalizeNow) record.undoLog.finalize(target);
   else record.undoLog.setCommitTime(commitTime);
   // The key holds the table id in its upper 32 bits and the column in the lower ones, so table 7
   // and column 2 come back from (7 << 32) | 2. A zero delta belongs to a count that was merely
   // read, or whose changes cancelled out.
   for (const auto& [key, change] : record.nullCountChanges)
      if (change.delta != 0)
         database.getCatalog().addCommittedNullCount(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), change.delta);
   {
      std::lock_guard lock(mutex);
      // An empty log has no versions to keep, so the record skips the committed chain.
      if (record.undoLog.isEmpty()) {
         logManagerEvent(*this, "reclaim", context, [&](logging::Log& log) {
            log.writer().objectEntry("info");
            log << static_cast<const void*>(&record);
         });
         pushFree(record);
      } else {
         logManagerEvent(*this, "chain-committed", context, [&](logging::Log& log) {
            log.writer().objectEntry("info");
            log.writer().stringValue(getSignature(record));
         });
         // Commit times are handed out in the first step and records chained in the last, so a
         // later commit may be there already. If 31 arrives while the chain holds 30 and 32, the
         // walk stops at 30 and 31 goes between them.
         TransactionInfo* after = newestCommitted;
         while (after && after->transactionId > commitTime) after = after->older;
         record.older = after;
         record.newer = after ? after->newer : oldestCommitted;
         (record.newer ? record.newer->older : newestCommitted) = &record;
         (after ? after->newer : oldestCommitted) = &record;
      }
   }
   // Released only now that the record is chained and the null counts are added:
   // latchModifiedTables and findNullCountChange latch the same tables and then count on finding
   // both.
   latches.reset();
   return result;
}

// Returns the record's entry for the column, created on first use, or null when the catalog has no
// count for it. The base is the count at the record's visibility: if the catalog says 10 and a
// commit after the snapshot added 3, it is 7. The record's own changes stay apart in delta.
TransactionManager::NullCountChange* TransactionManager::findNullCountChange(TransactionInfo& record,
   LockedSchemaEntries*& latched, uint32_t tableId, uint32_t column, uint64_t catalogVisibility) {
   uint64_t key = (uint64_t{tableId} << 32) | column;
   if (auto known = record.nullCountChanges.find(key); known != record.nullCountChanges.end()) return &known->second;
   DatabaseCatalog& catalog = database.getCatalog();
   // A commit holds the table exclusively from its commit time until its record is chained, so
   // the count and the chain read here agree on which commits they hold.
   QualifiedSchemaObjectId<2> table{&catalog, tableId};
   std::unique_ptr<TableLatches> shared = catalog.latchTables(latched, {&table, 1}, false, catalogVisibility);
   std::optional<uint64_t> committed = catalog.findCommittedNullCount(tableId, column, catalogVisibility);
   if (!committed) return nullptr;
   // Created only once a count is known, so a column without one leaves no entry behind.
   NullCountChange& entry = record.nullCountChanges[key];
   entry.base = static_cast<int64_t>(*committed);
   // Session catalogs belong to one session, so nothing else commits into them.
   if (database.hasSessionCatalog()) return &entry;
   std::lock_guard lock(mutex);
   // Commits newer than the visibility are still chained, because this active record keeps them
   // from being pruned; their deltas are taken back out.
   for (TransactionInfo* committedRecord = newestCommitted;
        committedRecord && committedRecord->transactionId > record.visibility; committedRecord = committedRecord->older) {
      auto change = committedRecord->nullCountChanges.find(key);
      if (change != committedRecord->nullCountChanges.end()) entry.base -= change->second.delta;
   }
   return &entry;
}

uint64_t TransactionManager::getVisibleNullCount(TransactionInfo& record, LockedSchemaEntries*& latched,
   uint32_t tableId, uint32_t column, uint64_t catalogVisibility) {
   NullCountChange* change = findNullCountChange(record, latched, tableId, column, catalogVisibility);
   // Without a count the answer must not be zero, or the caller could take the column to be free
   // of nulls.
   if (!change) return 1;
   return static_cast<uint64_t>(change->base + change->delta);
}

void TransactionManager::adjustVisibleNullCount(TransactionInfo& record, LockedSchemaEntries*& latched,
   uint32_t tableId, uint32_t column, int64_t delta, uint64_t catalogVisibility) {
   // Returns before the table is marked as modified, so a change of nothing does not make the
   // commit latch it.
   if (delta == 0) return;
   NullCountChange* change = findNullCountChange(record, latched, tableId, column, catalogVisibility);
   if (!change) return;
   // The commit publishes the change under the latches of the modified tables.
   prepareUndoLogging(record, {&database.getCatalog(), tableId});
   // Stays with the record until commitTransaction adds it to the catalog's count; restarting or
   // releasing the record drops it.
   change->delta += delta;
}

void TransactionManager::rollback(TransactionInfo& record, LockedSchemaEntries*& latched, UndoLog::Position to) {
   // Taken before the table latches, in the same order as the pruning job takes them.
   std::shared_lock databaseLatch(latch);
   // Seeing everything: a rollback must not fail on a table dropped since it was written.
   std::unique_ptr<TableLatches> tables =
      database.getCatalog().latchTables(latched, record.modifiedTables, true, seesEverythingVisibility);
   VersionTargetOfDatabase target(database);
   // Undoes the changes back to the given position. The record stays active and its set of
   // modified tables stays as it is; restoreModifiedTables sets that separately.
   record.undoLog.rollback(target, to);
}

bool TransactionManager::checkSerializability(const TransactionInfo& record, const PredicateLog& predicates,
   bool throwOnConflict) {
   std::lock_guard lock(mutex);
   // Three cases need no search: the transaction changed nothing, it logged no predicates, or
   // nothing has committed since its snapshot, as with a visibility of 50 and a last commit time
   // of 50.
   if (record.undoLog.isEmpty() || predicates.isEmpty() ||
      record.visibility == lastCommitTime.load(std::memory_order_relaxed))
      return true;
   // Built once, after the cheap tests, and then held against each commit the transaction did not
   // see.
   PredicateSet set = predicates.buildPredicateSet();
   VersionTargetOfDatabase target(database);
   for (const TransactionInfo* committed = newestCommitted; committed && committed->transactionId > record.visibility;
        committed = committed->older)
      if (committed->undoLog.checkPredicates(target, set)) {
         // The caller chooses between an answer and the serialization failure 40001.
         if (!throwOnConflict) return false;
         throw RuntimeException(makeSqlstate("40001"),
            LocalizedString("rts/database/TransactionManager", "non-serializable data access detected"));
      }
   return true;
}

// Looks at active transactions only; findCommittedChange covers those that have committed. The
// first match from the oldest on is reported.
std::optional<DDLConflict> TransactionManager::checkForDDLConflict(const TableSet& tables) {
   std::lock_guard lock(mutex);
   for (TransactionInfo* record = oldestActive; record; record = record->newer)
      for (auto table : tables)
         if (containsTable(record->modifiedTables, table)) {
            logManagerEvent(*this, "ddl-conflict", nullptr, [&](logging::Log& log) {
               log.writer().objectEntry("state");
               log.writer().stringValue(getSignature(*record));
               log.writer().objectEntry("relation-id");
               log.writer().uintValue(table.id);
            });
            // Ids are reported counted from firstTransactionId, so firstTransactionId + 5 becomes
            // 5. A record without an id yet gives 0.
            uint64_t id = record->transactionId;
            return DDLConflict{table, id >= firstTransactionId ? id - firstTransactionId : id};
         }
   return std::nullopt;
}

std::optional<QualifiedSchemaObjectId<2>> TransactionManager::findCommittedChange(const TableSet& tables, uint64_t visibility) {
   std::lock_guard lock(mutex);
   // Starts at the newest commit and stops at the first one within the visibility, so the table
   // returned belongs to the latest commit that changed one of them.
   for (const TransactionInfo* committed = newestCommitted; committed && committed->transactionId > visibility;
        committed = committed->older)
      for (auto table : tables)
         if (containsTable(committed->modifiedTables, table)) return table;
   return std::nullopt;
}

bool TransactionManager::isTableInUse(QualifiedSchemaObjectId<2> table) {
   std::lock_guard lock(mutex);
   // Committed records count as well, because their undo logs refer to the table until a pass
   // finalizes them. Both chains run from old to new through newer.
   for (TransactionInfo* chain : {oldestActive, oldestCommitted})
      for (TransactionInfo* record = chain; record; record = record->newer)
         if (containsTable(record->modifiedTables, table)) return true;
   return false;
}

// The caller holds the mutex. One active record is enough to test, as the oldest has the lowest
// visibility: if that is 8, commit 8 can be pruned, but 9 cannot, since the reader still needs
// what was there before it.
bool TransactionManager::oldestCommittedIsPrunable() const {
   // A commit not yet visible keeps its old versions for the records that begin before it is.
   return oldestCommitted && oldestCommitted->transactionId <= visibleCommitTime.load(std::memory_order_relaxed) &&
      !(oldestActive && oldestActive->visibility < oldestCommitted->transactionId);
}

// The unnamed lock parameter is there to make callers show that they hold the mutex. The
// notification wakes clearTransactions, which waits for Destructed.
void TransactionManager::setState(std::unique_lock<std::mutex>&, PruningInfo::State state) {
   logManagerEvent(*this, "prune-async-state-change", nullptr, [&](logging::Log& log) {
      log.writer().objectEntry("state");
      log.writer().stringValue(nameOf(state));
   });
   pruning.state = state;
   pruning.changed.notify_all();
}

void TransactionManager::pruneCommittedTransactions(const logging::LogContext* context, PruneMode mode) {
   auto logMode = [&](logging::Log& log) {
      log.writer().objectEntry("mode");
      log.writer().stringValue(modeNames[static_cast<uint8_t>(mode)]);
   };
   std::unique_lock lock(mutex);
   // One pass runs at a time. A second caller starts none of its own: an asynchronous one returns
   // at once, a synchronous one when the running pass has ended.
   if (pruningInProgress) {
      logManagerEvent(*this, "prune-cancel", context, logMode);
      if (mode == PruneMode::Synchronous) pruning.changed.wait(lock, [&] { return !pruningInProgress; });
      return;
   }
   // Only the job's passes move the state; a synchronous pass shows in pruningInProgress alone.
   if (mode == PruneMode::Asynchronous) setState(lock, PruningInfo::State::PruningBegin);
   pruningInProgress = true;
   pruning.changed.notify_all();
   lock.unlock();
   logManagerEvent(*this, "prune-begin", context, logMode);
   VersionTargetOfDatabase target(database);
   // Whatever ends the pass, the next one may start.
   struct PassEnd {
      TransactionManager& manager;
      std::unique_lock<std::mutex>& lock;
      PruneMode mode;
      ~PassEnd() {
         // The pass ends with the mutex held on the normal return and without it when latching or
         // finalizing throws. Being declared after the lock, this object is destroyed first, so
         // the lock is still there to be used.
         if (!lock.owns_lock()) lock.lock();
         manager.endPass(lock, mode);
      }
   } passEnd{*this, lock, mode};
   for (;;) {
      lock.lock();
      // Tested anew under the mutex for each record, since transactions begin and end while the
      // previous one is finalized.
      if (!oldestCommittedIsPrunable()) {
         logManagerEvent(*this, "prune-end", context, [&](logging::Log& log) {
            logMode(log);
            if (oldestActive) {
               log.writer().objectEntry("first-active-info");
               log.writer().stringValue(getSignature(*oldestActive));
            }
            if (oldestCommitted) {
               log.writer().objectEntry("first-committed-info");
               log.writer().stringValue(getSignature(*oldestCommitted));
            }
         });
         return;
      }
      TransactionInfo& record = *oldestCommitted;
      // The mutex must be free while the table latches are awaited: a commit holding them needs
      // the mutex to chain its record, and the two would wait for each other.
      lock.unlock();
      // Only this pass unlinks committed records, so the record stays chained meanwhile.
      LockedSchemaEntries* ownScope = nullptr;
      // Latched with full visibility, so that a table dropped in the meantime does not stop the
      // pass.
      std::unique_ptr<TableLatches> tables =
         database.getCatalog().latchTables(ownScope, record.modifiedTables, true, seesEverythingVisibility);
      logManagerEvent(*this, "finalize", context, [&](logging::Log& log) {
         log.writer().objectEntry("info");
         log.writer().stringValue(getSignature(record));
      });
      record.undoLog.finalize(target);
      lock.lock();
      // A commit that took an earlier time may have chained itself before the record meanwhile.
      (record.older ? record.older->newer : oldestCommitted) = record.newer;
      (record.newer ? record.newer->older : newestCommitted) = record.older;
      // Recycled after the finalizing and unlinking, when no partition and no chain refers to the
      // record.
      pushFree(record);
      lock.unlock();
   }
}

void TransactionManager::endPass(std::unique_lock<std::mutex>& lock, PruneMode mode) {
   if (mode == PruneMode::Asynchronous) setState(lock, PruningInfo::State::PruningEnd);
   pruningInProgress = false;
   // Needed besides the one in setState, which runs before pruningInProgress is cleared and not at
   // all for a synchronous pass.
   pruning.changed.notify_all();
}

void TransactionManager::schedulePruneCommittedTransactions() {
   logManagerEvent(*this, "schedule-prune");
   std::unique_lock lock(mutex);
   // Nothing to do if a pass is already due or running, or if the oldest commit is still needed.
   if (pruning.state == PruningInfo::State::Scheduled || pruningInProgress || !oldestCommittedIsPrunable()) return;
   // The job has ended a pass but not yet looked at the state again. Setting Scheduled makes it go
   // round once more, so no second job is needed.
   if (pruning.state == PruningInfo::State::PruningEnd) {
      setState(lock, PruningInfo::State::Scheduled);
      return;
   }
   logManagerEvent(*this, "schedule-prune-enqueue");
   Scheduler& scheduler = database.getGlobals().getScheduler();
   std::unique_ptr<scheduler::Job> job = scheduler.allocateJob();
   job->emplaceWorker([this] { runPruneJob(); });
   // A plain pointer beside the scheduler's ownership, kept so that clearTransactions can withdraw
   // the job; runPruneJob resets it.
   pruning.job = job.get();
   // State and pointer are set before the job is handed over, and the mutex is held throughout, so
   // a job that starts at once cannot get past its first use of the mutex until they are complete.
   setState(lock, PruningInfo::State::Scheduled);
   scheduler.scheduleJob(std::move(job));
}

void TransactionManager::runPruneJob() {
   GlobalInfrastructure& globals = database.getGlobals();
   logging::LogContext context(logging::LogContext::none, globals.nextRequestId(), "");
   // Left unlocked at first, as the pass takes the mutex itself; after the pass it is taken to
   // examine the state.
   std::unique_lock lock(mutex, std::defer_lock);
   for (;;) {
      try {
         // Released at the end of the try block, before the mutex is taken for the decision
         // whether to go on.
         std::shared_lock databaseLatch(latch);
         pruneCommittedTransactions(&context, PruneMode::Asynchronous);
      } catch (const RuntimeException& e) {
         // The records stay for the next pass, which the next schedule starts.
         RuntimeException::logEx(e);
         // Both ways out of the loop leave the mutex held, as the closing lines need.
         lock.lock();
         break;
      }
      lock.lock();
      // Scheduled at this point means that more records became prunable after the pass ended, so
      // the same job runs another.
      if (pruning.state != PruningInfo::State::Scheduled) break;
      lock.unlock();
   }
   pruning.job = nullptr;
   // Comes last, with the mutex held until the return: once clearTransactions sees Destructed and
   // gets the mutex, it may free the records and the manager may go.
   setState(lock, PruningInfo::State::Destructed);
}

void TransactionManager::clearTransactions() {
   logManagerEvent(*this, "clear-begin");
   std::unique_lock lock(mutex);
   {
      const char* mode = nullptr;
      if (pruning.state != PruningInfo::State::Destructed) {
         int64_t queued = scheduler::Job::pending;
         // Succeeds only while the job is still pending, so it is withdrawn before it starts.
         // Otherwise it has begun and will use the manager, so the wait below lasts until it
         // reports Destructed; waiting releases the mutex the job needs for that.
         if (pruning.job && pruning.job->state.compare_exchange_strong(queued, 3, std::memory_order_acq_rel)) {
            mode = "job-disabled";
            pruning.job = nullptr;
            setState(lock, PruningInfo::State::Destructed);
         } else {
            mode = "wait";
            pruning.changed.wait(lock, [&] { return pruning.state == PruningInfo::State::Destructed; });
         }
      }
      logging::Log log(logTransactions.get(), logging::Level::info, "clear-transactions-pruning");
      if (log.active) {
         log.writer().objectEntry("pruning-async-state");
         log.writer().stringValue(nameOf(pruning.state));
         if (mode) {
            log.writer().objectEntry("mode");
            log.writer().stringValue(mode);
         }
      }
   }
   // The partitions point into the undo logs of committed records until a pass finalizes them: the pass of
   // a job stopped before it ran, or never scheduled, runs here, or freeing the records would leave the
   // partitions' version slots dangling (and the partitions' destruction walks them).
   if (oldestCommittedIsPrunable()) {
      // The pass locks the mutex itself, so it must be released here.
      lock.unlock();
      try {
         // Held shared as the job holds it: a save's writing of the partitions waits meanwhile.
         std::shared_lock databaseLatch(latch);
         pruneCommittedTransactions(nullptr, PruneMode::Synchronous);
      } catch (const RuntimeException& e) {
         // As for a failed job's pass: the records left go below all the same.
         RuntimeException::logEx(e);
      }
      lock.lock();
   }
   while (oldestCommitted) {
      TransactionInfo* record = oldestCommitted;
      // The next record is read before the current one is deleted. This chain runs through newer,
      // the free list through older.
      oldestCommitted = record->newer;
      delete record;
   }
   newestCommitted = nullptr;
   while (freeList) {
      TransactionInfo* record = freeList;
      freeList = record->older;
      delete record;
   }
   lock.unlock();
   logManagerEvent(*this, "clear-end");
}

// Gives the addresses of manager and record, then the visibility, then the id if there is one. A
// running transaction with visibility 17 and the id firstTransactionId + 3 ends in "@17.(3)";
// committed at 21 it ends in "@21.21".
std::string TransactionManager::getSignature(const TransactionInfo& record) const {
   char text[128];
   // Two addresses of 18 characters and two separators make 38, well within the buffer, so the
   // length can be used as it is.
   int length = std::snprintf(text, sizeof(text), "0x%016" PRIxPTR "/0x%016" PRIxPTR "@", reinterpret_cast<uintptr_t>(this),
      reinterpret_cast<uintptr_t>(&record));
   std::string signature(text, static_cast<size_t>(length));
   signature += record.visibility == seesEverythingVisibility ? "*" : std::to_string(record.visibility);
   if (record.transactionId >= firstTransactionId)
      signature += ".(" + std::to_string(record.transactionId - firstTransactionId) + ")";
   else if (record.transactionId)
      signature += "." + std::to_string(record.transactionId);
   return signature;
}

size_t TransactionManager::getCommittedCount() {
   std::lock_guard lock(mutex);
   size_t count = 0;
   // Counts by walking the chain under the mutex, so the cost grows with the number of committed
   // records.
   for (TransactionInfo* record = oldestCommitted; record; record = record->newer) ++count;
   return count;
}

TransactionManager::PruningInfo::State TransactionManager::getPruningState() {
   std::lock_guard lock(mutex);
   return pruning.state;
}

}
