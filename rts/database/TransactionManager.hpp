// The transaction side of one database: its commit and transaction-id counters, the chains of active and committed transaction records, their pruning, and the database latch.
#pragma once

#include "infra/util/SharedMutex.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "rts/log/UndoLog.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

class Database;
class LockedSchemaEntries;
class PredicateLog;
class RedoLog;
class Scheduler;
class TableLatches;
namespace logging {
struct LogContext;
}
namespace scheduler {
struct Job;
}

extern Setting<bool> logTransactions; // log_transactions

// A table that another transaction holds uncommitted changes to.
struct DDLConflict {
   QualifiedSchemaObjectId<2> table;
   // The id the holding transaction was given at its first write, counted from 0 as the log
   // records' signatures show it in parentheses: messages name a transaction by it, never by
   // an address.
   uint64_t transactionId;
};

class TransactionManager {
   public:
   static constexpr uint64_t firstTransactionId = 0x7FFFFFFFFFFFFFFF;
   static constexpr uint64_t seesEverythingVisibility = ~uint64_t{0};

   using TableSet = std::vector<QualifiedSchemaObjectId<2>>;

   // What a transaction's foreign-key checks changed and relied on, so that a change of keys and a change of
   // references that ran beside each other, each checked against a snapshot without the other, never both
   // commit. Each set sorted.
   struct KeyFootprint {
      // The referenced tables it removed keys of (rows deleted, keys changed) and the referencing tables it
      // added references to (rows inserted, references changed).
      TableSet removedKeys, addedReferences;
      // The referenced tables whose keys its added references found, and the referencing tables in which its
      // removed keys found no reference.
      TableSet foundKeys, foundNoReferences;

      void clear();
   };

   // A transaction's view of one column's null count: the committed count when it first asked,
   // as of its snapshot, and its own net change.
   struct NullCountChange {
      int64_t base = 0;
      int64_t delta = 0;
   };
   // Keyed by the table id in the high and the column id in the low 32 bits.
   using NullCountChanges = std::unordered_map<uint64_t, NullCountChange>;

   // One transaction's record in this database.
   struct TransactionInfo {
      explicit TransactionInfo(Database& database);

      TransactionInfo* older = nullptr;
      TransactionInfo* newer = nullptr;
      // 0 until assigned, a transaction id while writing, the commit time after commit.
      uint64_t transactionId = 0;
      // The commit count the record reads at; the commit time after commit.
      uint64_t visibility = 0;
      UndoLog undoLog;
      // Every table the transaction has written or may write, sorted.
      TableSet modifiedTables;
      // Read by other records' threads under the manager's mutex once the record is committed.
      NullCountChanges nullCountChanges;
      // Read by other records' commits under the manager's mutex once the record is committed.
      KeyFootprint keys;

      CommitInfo getCommitInfo() const { return {transactionId, visibility}; }
   };

   struct PruningInfo {
      enum class State : uint32_t { Scheduled = 0, PruningBegin = 1, PruningEnd = 2, Destructed = 3 };
      // The queued or running prune job, or null; owned by the scheduler once submitted.
      scheduler::Job* job = nullptr;
      State state = State::Destructed;
      std::condition_variable changed;
   };
   enum class PruneMode : uint8_t { Synchronous = 0, Asynchronous = 1 };

   explicit TransactionManager(Database& database);
   TransactionManager(const TransactionManager&) = delete;
   TransactionManager& operator=(const TransactionManager&) = delete;
   // Ends the prune job and frees the committed and free records.
   ~TransactionManager();

   Database& getDatabase() const { return database; }
   // Taken shared or exclusive by statements before they run.
   shared_timed_mutex& getLatch() { return latch; }

   uint64_t getLastCommitTime() const { return lastCommitTime.load(std::memory_order_acquire); }
   // The commit time new records read at: every commit up to it is on stable storage, so nobody
   // acts on a commit that a crash can still lose. Read without the mutex by attachment, which
   // retries when it moved on.
   uint64_t getVisibleCommitTime() const { return visibleCommitTime.load(std::memory_order_acquire); }
   // Advances the commit counter for a catalog change and returns the new value, visible on return.
   uint64_t nextCommitTime();
   // Returns once every commit up to the commit time is on stable storage and visible: syncs the
   // redo log up to the end of their runs (one sync serves them all), without any latch held.
   void publishCommitsUpTo(uint64_t commitTime);
   // The commit time the latest catalog change took, 0 before the first since the database opened: a
   // snapshot at least this late sees every catalog change. Data changes leave it, so that what was
   // compiled under an older snapshot can tell that only rows have changed since. It moves before the
   // commit counter does, so a reader that sees the new counter sees it too.
   uint64_t getLastCatalogChangeTime() const { return lastCatalogChangeTime.load(std::memory_order_acquire); }

   // A new active record reading at the visible commit time.
   TransactionInfo& beginTransaction();
   // Empties the record and makes it the newest active one at the visible commit time.
   void restartTransaction(TransactionInfo& record);
   // Gives the active record back.
   void releaseTransaction(TransactionInfo& record);
   uint64_t assignTransactionId(TransactionInfo& record);
   // Adds the table to the record's modified tables.
   void prepareUndoLogging(TransactionInfo& record, QualifiedSchemaObjectId<2> table);
   // A rollback to a savepoint took back every row change after it: the record's modified tables become those it
   // had at the savepoint, so that its later DDL on the others does not conflict with its own undone changes.
   void restoreModifiedTables(TransactionInfo& record, const TableSet& tables);
   // A key check of a statement of the record: its new references in referencing found their keys in referenced.
   void noteAddedReferences(TransactionInfo& record, QualifiedSchemaObjectId<2> referencing, QualifiedSchemaObjectId<2> referenced);
   // A key check of a statement of the record: no row of referencing held a key it removed from referenced.
   void noteRemovedKeys(TransactionInfo& record, QualifiedSchemaObjectId<2> referenced, QualifiedSchemaObjectId<2> referencing);

   // The column's null count as the record sees it: the catalog's committed count without the
   // changes committed after the record's snapshot, plus the record's own change; 1 for a table
   // that keeps no null counts. The first read of a column latches the table shared (through
   // the map of latched entries) while it reads the count and the committed records' changes.
   // The table's entry is taken at catalogVisibility (a block's pending tables at the pending version).
   uint64_t getVisibleNullCount(TransactionInfo& record, LockedSchemaEntries*& latched, uint32_t tableId,
      uint32_t column, uint64_t catalogVisibility);
   // Adds to the record's own change, and the table to its modified tables; nothing for a table
   // that keeps no null counts.
   void adjustVisibleNullCount(TransactionInfo& record, LockedSchemaEntries*& latched, uint32_t tableId,
      uint32_t column, int64_t delta, uint64_t catalogVisibility);

   // The record's modified tables latched exclusively at its visibility, for its commit: it may
   // fail (40001, cancellation), so it comes before anything of the commit is written. The tables
   // its key checks relied on are latched with them, so that commits which could break each
   // other's keys run one after the other; 40001 when one that committed after the record's
   // snapshot removed keys its new references found, or added references where its removed
   // keys found none.
   // The tables are looked up at catalogVisibility when given (a block's own pending catalog
   // entries), else at the record's snapshot.
   std::unique_ptr<TableLatches> latchModifiedTables(TransactionInfo& record, LockedSchemaEntries*& latched,
      std::optional<uint64_t> catalogVisibility = std::nullopt);
   // Stamps the commit time on the record's versions (or finalizes them when nobody can need
   // the old ones) and chains the record. Cannot fail. The caller holds the database latch
   // shared and schedules pruning once it has released it; it passes the latches of
   // latchModifiedTables, which are released once the record is chained, so that the commit
   // time and the record's null-count changes in the catalog's committed counts become visible
   // together. With the end of the commit's redo run, the commit stays invisible to new records
   // until publishCommitsUpTo has seen that run on stable storage. Returns the record's ids
   // before the commit with the commit time as transaction id.
   CommitInfo commitTransaction(const logging::LogContext* context, TransactionInfo& record,
      std::unique_ptr<TableLatches> latches, std::optional<RedoLogRunEnd> unsyncedRun = std::nullopt);
   // Undoes the record's changes after the position under the database latch held shared and
   // the record's modified tables latched exclusively (through the map of latched entries), so
   // that no reader of those tables sees versions while they go. The tables are latched seeing
   // everything, so that a table dropped meanwhile never keeps a rollback from undoing.
   void rollback(TransactionInfo& record, LockedSchemaEntries*& latched, UndoLog::Position to);

   // Whether the record's reads, as its predicate log tells them, are still what a serial order
   // would have shown: no transaction that committed after its snapshot changed a row one of its
   // predicates matches. A record that wrote nothing or logged no predicate always passes. On a
   // conflict, 40001 with throwOnConflict, else false.
   bool checkSerializability(const TransactionInfo& record, const PredicateLog& predicates, bool throwOnConflict);

   // The oldest active record that modified one of the sorted tables.
   std::optional<DDLConflict> checkForDDLConflict(const TableSet& tables);
   // The first of the sorted tables that a record which committed after the snapshot visibility modified.
   std::optional<QualifiedSchemaObjectId<2>> findCommittedChange(const TableSet& tables, uint64_t visibility);
   // Whether an active or committed record still holds the table: a dropped table's id must
   // not be handed out again while undo records of it may be walked.
   bool isTableInUse(QualifiedSchemaObjectId<2> table);

   // One pruning pass; the caller holds the database latch and no table latch. The pass latches
   // each record's modified tables exclusively, seeing everything, while it finalizes the
   // record, in a latch scope of its own, so that entries the caller holds never stand in for
   // them. A synchronous pass may wait for a running one, which may wait for tables: a caller
   // holding table latches could wait for itself. A failure (a cancelled latch wait) ends the
   // pass as if it had found nothing more to prune.
   void pruneCommittedTransactions(const logging::LogContext* context, PruneMode mode);
   void schedulePruneCommittedTransactions();
   // Stops the prune job, finalizes the committed records no active one needs and frees the committed and
   // free records; active ones stay.
   void clearTransactions();

   // "0x<manager>/0x<record>@<visibility>[.<id>]" for log records and error texts.
   std::string getSignature(const TransactionInfo& record) const;
   // For observation: the number of committed records waiting to be pruned.
   size_t getCommittedCount();
   PruningInfo::State getPruningState();

   private:
   class VersionTargetOfDatabase;

   void linkActive(TransactionInfo& record);
   void unlinkActive(TransactionInfo& record);
   void pushFree(TransactionInfo& record);
   // The test of the mutex-holding callers: no active record needs the oldest committed one.
   bool oldestCommittedIsPrunable() const;
   // Under the mutex: every commit below the oldest unsynced one is visible.
   void advanceVisibleCommitTime();
   bool overlapsCommitted(const TransactionInfo& record) const;
   // The record's entry for the column, its base computed on first use; null for a table that
   // keeps no null counts.
   NullCountChange* findNullCountChange(TransactionInfo& record, LockedSchemaEntries*& latched, uint32_t tableId,
      uint32_t column, uint64_t catalogVisibility);
   void setState(std::unique_lock<std::mutex>& lock, PruningInfo::State state);
   // Under the mutex: the pass that was in progress is over.
   void endPass(std::unique_lock<std::mutex>& lock, PruneMode mode);
   void runPruneJob();

   std::mutex mutex;
   std::atomic<uint64_t> lastCommitTime{0};
   std::atomic<uint64_t> visibleCommitTime{0};
   // Under the mutex: the commits whose redo runs may not be on stable storage yet, by commit time.
   std::map<uint64_t, RedoLogRunEnd> unsyncedCommits;
   std::atomic<uint64_t> lastCatalogChangeTime{0};
   uint64_t nextTransactionId = firstTransactionId;
   TransactionInfo* oldestActive = nullptr;
   TransactionInfo* newestActive = nullptr;
   TransactionInfo* oldestCommitted = nullptr;
   TransactionInfo* newestCommitted = nullptr;
   TransactionInfo* freeList = nullptr;
   PruningInfo pruning;
   bool pruningInProgress = false;
   Database& database;
   shared_timed_mutex latch;
};

}
