// Running a query compiled to generated code under the latches of the catalog entries it uses.
#include "cts/compiler/CompiledQueryStatement.hpp"

#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/compiler/CatalogEntryLatching.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/ParameterBlock.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <memory>

namespace norda {

namespace {

// The kinds whose entries carry the version a change stamps; system tables and namespaces are
// followed through their own latches.
bool hasVersionedEntry(SchemaEntryKind kind) {
   // A kind that gives false here is taken as unchanged by unchangedSinceCompiled, so a new kind
   // with versioned entries has to be listed.
   switch (kind) {
      case SchemaEntryKind::Table:
      case SchemaEntryKind::TableData:
      case SchemaEntryKind::ExternalStream:
      case SchemaEntryKind::ExternalTable:
      case SchemaEntryKind::View:
      case SchemaEntryKind::Function:
      case SchemaEntryKind::Type:
      case SchemaEntryKind::Sequence:
      case SchemaEntryKind::UserDefinedAggregate: return true;
      default: return false;
   }
}

// See CompiledQueryStatement::isStillValid.
bool unchangedSinceCompiled(const QueryLatchSets& latchSets) {
   // Compiled by a block with pending catalog changes, the plan read them: a later run may find them committed
   // under other versions or taken back by a ROLLBACK, which every version up to the pending one passes.
   for (const auto& [catalog, visibility] : latchSets.visibilities)
      if (visibility == DatabaseCatalog::pendingVersion) return false;
   // References without a catalog, an id or a versioned kind have nothing to compare and pass. For
   // the others a missing entry counts as changed, and a present one must be visible at the
   // version its catalog had when the latch sets were stamped.
   auto unchanged = [&](SchemaEntryKind kind, SchemaObjectId id, const Schema* catalog) {
      if (!catalog || id == noSchemaObjectId || !hasVersionedEntry(kind)) return true;
      const LatchableDroppableSchemaEntry* entry = catalog->findLatchableEntry(kind, id);
      return entry && entry->isVisible(latchSets.getVisibility(catalog));
   };
   for (const RuntimeQualifiedSchemaObjectId& read : latchSets.reads)
      if (!unchanged(read.kind, read.id, read.schema)) return false;
   for (const RuntimeQualifiedSchemaObjectId& written : latchSets.writes) {
      if (!unchanged(written.kind, written.id, written.schema)) return false;
      // unchanged() lets references without a catalog or id pass, but the code below dereferences
      // the catalog.
      if (!written.schema || written.id == noSchemaObjectId) continue;
      // Writes into a table also reach the tables that depend on it (their checks, their data).
      SchemaEntryKind ownerKind = written.kind == SchemaEntryKind::TableData ? SchemaEntryKind::Table : written.kind;
      if (!hasVersionedEntry(ownerKind)) continue;
      // The table's data and the table share an id: TableData 7 is looked up as Table 7, whose
      // entry holds the reverse dependencies.
      const LatchableDroppableSchemaEntry* owner = written.schema->findLatchableEntry(ownerKind, written.id);
      if (!owner) return false;
      // Dependents are looked up in the catalog of the written entry and pass the same test as
      // direct reads.
      for (const SchemaDependency& dependent : owner->getReverseDependencies())
         if (!unchanged(dependent.kind, dependent.id, written.schema)) return false;
   }
   return true;
}

using EntrySet = decltype(QueryLatchSets::reads);

// View entries are dropped so that two sets can be compared by their remaining entries alone.
EntrySet withoutViews(const EntrySet& entries) {
   EntrySet kept;
   for (const RuntimeQualifiedSchemaObjectId& entry : entries)
      if (entry.kind != SchemaEntryKind::View) kept.insert(entry);
   return kept;
}

// The size test has to come first: std::equal takes only the start of b, so with three entries in
// a and two in b it would read past the end. Entries are equal when neither orders before the
// other.
bool sameEntries(const EntrySet& a, const EntrySet& b) {
   return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return !(x < y) && !(y < x); });
}

}

// The latchSets parameter is already moved from when writing is computed, hence this->latchSets;
// this relies on the member latchSets being declared before writing. The unique pointers become
// shared ones here, so that clones can hold the same target and code.
CompiledQueryStatement::CompiledQueryStatement(uint64_t id, StatementKind kind, std::unique_ptr<codegen::ExecutionTarget> target,
   std::unique_ptr<codegen::CompiledQuery> query, QueryLatchSets latchSets, std::vector<UpdatedColumns> updatedColumns)
   : QueryInterfaceStatement(id), kind(kind), target(std::move(target)), query(std::move(query)), latchSets(std::move(latchSets)),
     writing(kind == StatementKind::Insert || kind == StatementKind::Update || kind == StatementKind::Delete ||
        kind == StatementKind::Truncate || !this->latchSets.writes.empty()),
     updatedColumns(std::move(updatedColumns)) {}

// writing is copied, not computed again, because disableLatching may have emptied the original's
// write set while the statement still changes data.
CompiledQueryStatement::CompiledQueryStatement(const CompiledQueryStatement& original, QueryLatchSets latchSets)
   : QueryInterfaceStatement(original.getId()), kind(original.kind), target(original.target), query(original.query),
     latchSets(std::move(latchSets)), writing(original.writing), updatedColumns(original.updatedColumns) {
   // The description belongs to the base class, whose constructor receives only the identifier;
   // execute takes the lifted constants from it, so a copy needs it too.
   setResultDescription(original.getResultDescription());
}

CompiledQueryStatement::~CompiledQueryStatement() = default;

std::unique_ptr<CompiledQueryStatement> CompiledQueryStatement::clone(const Transaction* transaction) const {
   QueryLatchSets sets = latchSets;
   // Only the stamps change; entries and code stay the same. isStillValid on the clone measures
   // against the new stamps, so whether the code is still current has to be decided on the
   // original before cloning.
   if (transaction)
      for (auto& [catalog, visibility] : sets.visibilities) visibility = catalog->getVisibility(*transaction);
   return std::unique_ptr<CompiledQueryStatement>(new CompiledQueryStatement(*this, std::move(sets)));
}

bool CompiledQueryStatement::isStillValid() const { return unchangedSinceCompiled(latchSets); }

std::unique_ptr<CompiledQueryStatement> CompiledQueryStatement::withViewsOf(QueryLatchSets current) const {
   // Both sides must be free of writes: this statement by its flag, the current sets by their
   // content.
   if (writing || !current.writes.empty()) return nullptr;
   // The old stamps stay with the reduced reads, so the check covers the time since compilation.
   // For example, compiled reads of table 5 and view 8 match current reads of table 5 and view 9,
   // since both reduce to table 5; the code is reused if table 5 is unchanged.
   QueryLatchSets others{withoutViews(latchSets.reads), {}, latchSets.visibilities};
   if (!sameEntries(others.reads, withoutViews(current.reads)) || !unchangedSinceCompiled(others)) return nullptr;
   // The result takes the current sets, so its later latches and validity checks use the new views
   // and stamps.
   return std::unique_ptr<CompiledQueryStatement>(new CompiledQueryStatement(*this, std::move(current)));
}

uint64_t CompiledQueryStatement::estimateSize() const {
   // Three reads and one write give 120 + 16 * 4 = 184, plus the code's own estimate. Each clone
   // reports the full code size although the code is shared.
   return 120 + 16 * (latchSets.reads.size() + latchSets.writes.size()) + query->estimateCodeSize();
}

bool CompiledQueryStatement::runsSerially() const { return query->runsSerially(); }

uint64_t CompiledQueryStatement::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   auto* running = dynamic_cast<Transaction*>(&transaction);
   if (!running) RuntimeException::throwAssertionFailed("a compiled query ran outside a session's transaction");
   auto resources = std::make_unique<QueryResourcesWithBuffer<queryExecutionBufferSize>>(transaction);
   // What a failed statement logged is not this one's.
   running->changedKeys.clear();
   // The code reads the lifted constants of its compilation as its parameters; the caller's come back after.
   const std::shared_ptr<const ParameterBlock>& literals = getResultDescription().literalValues;
   // Restoring in a destructor puts the caller's parameters back even when the run throws. The
   // previous pointer is read before setParameters replaces it.
   struct Restore {
      ExecutionInputInfo& input;
      const void* previous;
      ~Restore() { input.setParameters(previous); }
   } restore{input, input.getParameters()};
   if (literals) input.setParameters(literals->get());
   // A run that yields no count is reported as 0 rows.
   return query->run(*resources, *running, input).value_or(0);
}

void CompiledQueryStatement::afterExecution(TransactionBase& transaction, const ExecutionResult& result) {
   auto* running = dynamic_cast<Transaction*>(&transaction);
   // The stored flag decides, not the write set, which may have been emptied. A statement that
   // touched no rows skips the foreign key checks.
   if (running && writing && result.rowCount != 0) checkForeignKeysAfterChange(*running, kind, latchSets, updatedColumns);
}

std::unique_ptr<ObjectLatches> CompiledQueryStatement::latchObjects(TransactionBase& base) const {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   // Outside a session's transaction there is nothing to latch into, so the caller gets null;
   // execute refuses such a transaction.
   if (!transaction) return nullptr;
   return latchCatalogEntries(*transaction, latchSets.collectLatchRequests(*transaction));
}

// The visibilities and the writing flag stay. With no entries left, isStillValid can fail only on
// a pending stamp, so it no longer tells whether the entries changed.
void CompiledQueryStatement::disableLatching() {
   latchSets.reads = {};
   latchSets.writes = {};
}

}
