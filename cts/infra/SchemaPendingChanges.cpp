// The entries an open transaction block created or changed: published with a commit version at its
// COMMIT; at its ROLLBACK the created ones are dropped and the changes of committed tables taken back,
// both without redo records.
#include "cts/infra/Schema.hpp"

#include "rts/database/Database.hpp"
#include "rts/database/TransactionManager.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>

namespace norda {

namespace {

bool isPending(const DroppableSchemaEntry& entry) {
   return entry.version.load(std::memory_order_acquire) == DatabaseCatalog::pendingVersion;
}

template <typename T>
void publishIn(SchemaEntryStorage<T>& storage, uint64_t version) {
   for (uint64_t slot = 0; slot < storage.size(); ++slot)
      if (isPending(storage[static_cast<SchemaObjectId>(slot)])) storage[static_cast<SchemaObjectId>(slot)].stamp(version);
}

template <typename T, typename Kept>
std::optional<SchemaDependency> findLivePending(SchemaEntryStorage<T>& storage, SchemaEntryKind kind, Kept&& kept) {
   for (uint64_t slot = 0; slot < storage.size(); ++slot) {
      const T& entry = storage[static_cast<SchemaObjectId>(slot)];
      if (isPending(entry) && !entry.dropped.load(std::memory_order_acquire) && !kept(static_cast<SchemaObjectId>(slot)))
         return SchemaDependency{kind, static_cast<SchemaObjectId>(slot)};
   }
   return std::nullopt;
}

constexpr auto keepsNone = [](SchemaObjectId) { return false; };

// After a failed take-back: what is left of the block is hidden for good, so that no later COMMIT
// publishes it; a committed table it changed stays, stamped with the version given.
template <typename T, typename Kept>
void hideIn(SchemaEntryStorage<T>& storage, Kept&& kept, uint64_t keptVersion) {
   for (uint64_t slot = 0; slot < storage.size(); ++slot) {
      T& entry = storage[static_cast<SchemaObjectId>(slot)];
      if (!isPending(entry)) continue;
      if (kept(static_cast<SchemaObjectId>(slot))) {
         entry.stamp(keptVersion);
         continue;
      }
      entry.dropped.store(true, std::memory_order_seq_cst);
      entry.stamp(0);
   }
}

}

// Only the kinds a block may create can be pending: tables with their data, views, sequences, types.
void Schema::publishPendingChanges(Transaction& transaction, uint64_t version) {
   dropObjectsDroppedByBlock(transaction);
   publishIn(relations, version);
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      RelationData& data = relations[static_cast<SchemaObjectId>(slot)].data;
      if (isPending(data)) data.stamp(version);
   }
   publishIn(views, version);
   publishIn(sequences, version);
   publishIn(types, version);
   std::lock_guard guard(committedChangesLock);
   committedChanges.clear();
}

bool Schema::isChangedCommitted(SchemaEntryKind kind, SchemaObjectId id, bool droppedOnly) const {
   std::lock_guard guard(committedChangesLock);
   return std::any_of(committedChanges.begin(), committedChanges.end(), [&](const CommittedTableChange& change) {
      return change.kind == kind && change.table == id && (change.dropped || !droppedOnly);
   });
}

void Schema::noteCommittedDrop(Transaction& transaction, LatchableDroppableSchemaEntry& entry, SchemaEntryKind kind, SchemaObjectId id) {
   uint64_t before = entry.version.load(std::memory_order_acquire);
   // Plans over the entry are compiled anew, and so wait for the block.
   entry.stamp(modify(transaction));
   CommittedTableChange change;
   change.table = id;
   change.kind = kind;
   change.dropped = true;
   change.versionBefore = before;
   noteCommittedTableChange(transaction, std::move(change));
}

void Schema::dropCommittedTableAtCommit(Transaction& transaction, SchemaObjectId table) {
   noteCommittedDrop(transaction, *getLocked<Relation>(transaction, table), SchemaEntryKind::Table, table);
}

void Schema::dropCommittedViewAtCommit(Transaction& transaction, SchemaObjectId view) {
   noteCommittedDrop(transaction, *getLocked<LogicalView>(transaction, view), SchemaEntryKind::View, view);
}

void Schema::dropObjectsDroppedByBlock(Transaction& transaction) {
   std::vector<CommittedTableChange> dropped;
   {
      std::lock_guard guard(committedChangesLock);
      for (const CommittedTableChange& change : committedChanges)
         if (change.dropped) dropped.push_back(change);
   }
   // Views first: a view the block dropped may read a table it dropped after it.
   std::stable_partition(dropped.begin(), dropped.end(), [](const CommittedTableChange& change) { return change.kind == SchemaEntryKind::View; });
   // The drop is in the log, which a restart replays: an object that fails to go now is hidden for good.
   auto hide = [&](const CommittedTableChange& change, const RuntimeException& error) {
      logging::Log log(logging::Level::error, "block-table-drop-failure");
      if (log.active) {
         log.writer().objectEntry(change.kind == SchemaEntryKind::View ? "view-id" : "table-id");
         log.writer().uintValue(change.table);
         log.writer().objectEntry("error-code");
         log.writer().stringValue(toString(error.state));
         log.writer().objectEntry("error-msg");
         log.writer().stringValue(error.message.original());
      }
      LatchableDroppableSchemaEntry& entry =
         change.kind == SchemaEntryKind::View ? static_cast<LatchableDroppableSchemaEntry&>(views[change.table]) : relations[change.table];
      entry.dropped.store(true, std::memory_order_seq_cst);
      entry.stamp(0);
   };
   for (const CommittedTableChange& change : dropped) {
      try {
         LatchRequests requests;
         if (change.kind == SchemaEntryKind::View) {
            requests.insert({{SchemaEntryKind::View, change.table, this}, LatchMode::Exclusive, pendingVersion});
            // What the view reads gives up its reverse dependency, under a shared latch.
            for (const SchemaDependency& dependency : views[change.table].dependencies)
               requests.insert({{dependency.kind, dependency.id, this}, LatchMode::Shared, pendingVersion});
            LatchedEntriesScope latches = latchSchemaEntries(transaction.latched, requests);
            dropView(transaction, change.table);
            continue;
         }
         requests.insert({{SchemaEntryKind::Table, change.table, this}, LatchMode::Exclusive, pendingVersion});
         requests.insert({{SchemaEntryKind::TableData, change.table, this}, LatchMode::Exclusive, pendingVersion});
         LatchedEntriesScope latches = latchSchemaEntries(transaction.latched, requests);
         dropRelation(transaction, change.table);
      } catch (const RuntimeException& error) {
         hide(change, error);
      } catch (const std::bad_alloc&) {
         hide(change, RuntimeException::makeUnableToAllocateMemoryException());
      }
   }
}

bool Schema::changesCommittedTable(const Transaction& transaction, SchemaObjectId table) const {
   if (!transaction.holdsPendingChanges(this) || (table & schemaObjectIndexMask) >= relations.size()) return false;
   return !isPending(relations[table]) || isChangedCommittedTable(table);
}

bool Schema::changesCommittedView(const Transaction& transaction, SchemaObjectId view) const {
   if (!transaction.holdsPendingChanges(this) || (view & schemaObjectIndexMask) >= views.size()) return false;
   return !isPending(views[view]) || isChangedCommitted(SchemaEntryKind::View, view, false);
}

void Schema::noteCommittedTableChange(Transaction& transaction, CommittedTableChange change) {
   change.statement = transaction.countCatalogChanges(*this);
   std::lock_guard guard(committedChangesLock);
   auto first = std::find_if(committedChanges.begin(), committedChanges.end(),
      [&](const CommittedTableChange& other) { return other.kind == change.kind && other.table == change.table; });
   if (first != committedChanges.end()) change.versionBefore = first->versionBefore;
   committedChanges.push_back(std::move(change));
}

bool Schema::isChangedCommittedEntry(NamespaceEntryRef entry) const {
   return entry.found() && (entry.kind == SchemaEntryKind::Table || entry.kind == SchemaEntryKind::View) &&
      isChangedCommitted(entry.kind, static_cast<SchemaObjectId>(entry.id), false);
}

bool Schema::isNameRenamedAwayByBlock(const std::string& name) const {
   std::lock_guard guard(committedChangesLock);
   return std::any_of(committedChanges.begin(), committedChanges.end(), [&](const CommittedTableChange& change) {
      return change.renamed != CommittedTableChange::Renamed::None && change.renamed != CommittedTableChange::Renamed::Column &&
         change.renamedFrom == name;
   });
}

void Schema::takeBackRename(const CommittedTableChange& change) {
   using Renamed = CommittedTableChange::Renamed;
   ScopedLatchableDroppableSchemaEntry& entry = change.kind == SchemaEntryKind::View
      ? static_cast<ScopedLatchableDroppableSchemaEntry&>(views[change.table])
      : relations[change.table];
   auto moveBack = [&](NamespaceNameMap& names) {
      names.withLock([&](auto& map) {
         auto found = map.find(change.renamedTo);
         if (found == map.end()) return;
         NamespaceEntryRef named = found->second;
         map.erase(found);
         map.emplace(change.renamedFrom, named);
      });
   };
   Namespace& ns = namespaces[entry.parent];
   if (change.renamed == Renamed::Entry) {
      moveBack(ns.relationNames);
      entry.name = change.renamedFrom;
      return;
   }
   Relation& table = relations[change.table];
   if (change.renamed == Renamed::Index) {
      moveBack(ns.indexNames);
      if (table.hasPrimaryKey() && table.primaryKey.name == change.renamedTo) table.primaryKey.name = change.renamedFrom;
      for (Relation::Index& index : table.secondaryIndexes)
         if (index.name == change.renamedTo) index.name = change.renamedFrom;
      return;
   }
   for (Column& column : table.attributes)
      if (column.name == change.renamedTo) column.name = change.renamedFrom;
}

void Schema::awaitPendingBlockEnd() const {
   shared_timed_mutex& gate = const_cast<Schema*>(this)->getChangeGate();
   SharedMutex::lock_shared(gate);
   gate.unlock_shared();
   // The table's new version is past the snapshot a statement outside a block started at; one that latched
   // entries at that snapshot keeps it (and fails on the table with 40001).
   auto* transaction = dynamic_cast<Transaction*>(TransactionBase::getCurrentTransaction());
   if (transaction && (!transaction->latched || transaction->latched->empty())) transaction->renewSnapshotBeforeChanges();
}

std::optional<SchemaDependency> Schema::findLivePendingEntry() {
   auto changedView = [&](SchemaObjectId view) { return isChangedCommitted(SchemaEntryKind::View, view, false); };
   if (auto view = findLivePending(views, SchemaEntryKind::View, changedView)) return view;
   auto changed = [&](SchemaObjectId table) { return isChangedCommittedTable(table); };
   if (auto table = findLivePending(relations, SchemaEntryKind::Table, changed)) return table;
   if (auto sequence = findLivePending(sequences, SchemaEntryKind::Sequence, keepsNone)) return sequence;
   return findLivePending(types, SchemaEntryKind::Type, keepsNone);
}

bool Schema::canTakeBackPendingChangesFrom(uint64_t first, uint64_t end) const {
   std::set<uint64_t> noted;
   {
      std::lock_guard guard(committedChangesLock);
      for (const CommittedTableChange& change : committedChanges) noted.insert(change.statement);
   }
   for (uint64_t statement = first; statement < end; ++statement)
      if (!noted.contains(statement)) return false;
   return true;
}

void Schema::takeBackPendingChangesFrom(Transaction& transaction, uint64_t first) { takeBackCommittedTableChanges(transaction, first); }

void Schema::takeBackCommittedTableChanges(Transaction& transaction, uint64_t first) {
   Database* database = findDatabase(transaction);
   // A table whose code the block made anew gets a new version; one it only dropped keeps its code, and with
   // its version the plans cached for it.
   std::set<SchemaObjectId> remade;
   {
      std::lock_guard guard(committedChangesLock);
      for (const CommittedTableChange& change : committedChanges)
         if (!change.dropped && change.statement >= first) remade.insert(change.table);
   }
   auto sameEntry = [](const CommittedTableChange& one, const CommittedTableChange& other) {
      return one.kind == other.kind && one.table == other.table;
   };
   for (;;) {
      CommittedTableChange change;
      {
         std::lock_guard guard(committedChangesLock);
         if (committedChanges.empty() || committedChanges.back().statement < first) return;
         change = committedChanges.back();
      }
      LatchRequests requests;
      if (change.kind == SchemaEntryKind::View) {
         // A view's drop waits for the COMMIT; a rename is given back: it is committed again as it was.
         requests.insert({{SchemaEntryKind::View, change.table, this}, LatchMode::Exclusive, pendingVersion});
         LatchedEntriesScope latches = latchSchemaEntries(transaction.latched, requests);
         if (change.renamed != CommittedTableChange::Renamed::None) takeBackRename(change);
         bool last = false;
         {
            std::lock_guard guard(committedChangesLock);
            last = std::count_if(committedChanges.begin(), committedChanges.end(),
                      [&](const CommittedTableChange& other) { return sameEntry(other, change); }) == 1;
         }
         if (last) views[change.table].stamp(change.versionBefore);
         std::lock_guard guard(committedChangesLock);
         committedChanges.pop_back();
         continue;
      }
      requests.insert({{SchemaEntryKind::Table, change.table, this}, LatchMode::Exclusive, pendingVersion});
      requests.insert({{SchemaEntryKind::TableData, change.table, this}, LatchMode::Exclusive, pendingVersion});
      LatchedEntriesScope latches = latchSchemaEntries(transaction.latched, requests);
      Relation& table = relations[change.table];
      // A drop waits for the COMMIT, so taking it back leaves the table as it was.
      if (!change.addedIndex.empty()) dropIndex(transaction, change.table, change.addedIndex);
      if (!change.droppedIndex.name.empty()) insertIndex(transaction, change.table, change.droppedIndex);
      if (change.renamed != CommittedTableChange::Renamed::None) takeBackRename(change);
      // The keys were changed after the columns, so they go back first.
      if (change.keysBefore) Relation::restoreKeys(transaction, *this, change.table, *change.keysBefore);
      if (change.addedColumns || !change.changedColumnsBefore.empty()) {
         std::vector<uint32_t> added(change.addedColumns);
         std::iota(added.begin(), added.end(), static_cast<uint32_t>(table.attributes.size() - change.addedColumns));
         Relation::alterColumns(transaction, table.parent & schemaObjectIndexMask, *this, change.table, {}, std::move(added), {},
            change.changedColumnsBefore);
      }
      bool last = false;
      {
         std::lock_guard guard(committedChangesLock);
         last = std::count_if(committedChanges.begin(), committedChanges.end(),
                   [&](const CommittedTableChange& other) { return sameEntry(other, change); }) == 1;
      }
      // The last change of the table taken back: it is committed again, in its code made anew. Stamped
      // before it leaves the list, so that a lookup never finds it pending and unlisted.
      if (last && remade.contains(change.table)) {
         uint64_t version = database ? transaction.getTransactionManager(*database).nextCommitTime() : 0;
         table.stamp(version);
         if (isPending(table.data)) table.data.stamp(version);
      } else if (last) {
         table.stamp(change.versionBefore);
      }
      std::lock_guard guard(committedChangesLock);
      committedChanges.pop_back();
   }
}

void Schema::takeBackPendingChanges(Transaction& transaction) {
   // Each round drops one new object with everything that depends on it, dependents first, as
   // DROP ... CASCADE does; only the block's own objects can depend on one of its objects.
   auto dropRound = [&](SchemaDependency start) {
      std::vector<SchemaDependency> order = getReverseDependencies(transaction, *this, start);
      order.push_back(start);
      LatchRequests requests;
      for (const SchemaDependency& object : order)
         requests.insert({{object.kind, object.id, this}, LatchMode::Exclusive, pendingVersion});
      // What they depend on gives up their reverse dependencies, under a shared latch.
      for (const SchemaDependency& object : order)
         if (const LatchableDroppableSchemaEntry* entry = findLatchableEntry(object.kind, object.id))
            for (const SchemaDependency& dependency : entry->dependencies)
               requests.insert({{dependency.kind, dependency.id, this}, LatchMode::Shared, pendingVersion});
      LatchedEntriesScope latches = latchSchemaEntries(transaction.latched, requests);
      dropReverseDependencies(transaction, order);
   };
   try {
      // The new objects first: they may depend on the changed tables, never the other way round.
      while (std::optional<SchemaDependency> start = findLivePendingEntry()) {
         dropRound(*start);
         if (findLivePendingEntry() == start)
            throw RuntimeException(makeSqlstate("XX000"),
               LocalizedString("cts/infra/Schema", "a new catalog entry of the transaction could not be taken back"));
      }
      takeBackCommittedTableChanges(transaction);
   } catch (...) {
      Database* database = findDatabase(transaction);
      uint64_t version = database ? transaction.getTransactionManager(*database).nextCommitTime() : 0;
      auto changed = [&](SchemaObjectId table) { return isChangedCommittedTable(table); };
      hideIn(views, [&](SchemaObjectId view) { return isChangedCommitted(SchemaEntryKind::View, view, false); }, version);
      hideIn(relations, changed, version);
      for (uint64_t slot = 0; slot < relations.size(); ++slot) {
         RelationData& data = relations[static_cast<SchemaObjectId>(slot)].data;
         if (changed(static_cast<SchemaObjectId>(slot)) && isPending(data)) data.stamp(version);
      }
      hideIn(sequences, keepsNone, version);
      hideIn(types, keepsNone, version);
      std::lock_guard guard(committedChangesLock);
      committedChanges.clear();
      throw;
   }
}

}
