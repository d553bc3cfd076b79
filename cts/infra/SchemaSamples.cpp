// What the sampling of tables asks of the catalog: a table's sample and the facts it is drawn with, and
// the refresh of one table's or every table's sample.
#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/TableDamageRecord.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <set>

namespace norda {

namespace {

// An id with bit 31 is only checked for visibility: the sampler holds the table latched already.
constexpr SchemaObjectId visibilityOnly = SchemaObjectId{1} << 31;

}

std::optional<SampledTable> Schema::findSampledTable(uint32_t tableId, uint64_t visibility,
   LockedSchemaEntries*& latched) {
   // A table the caller's statement holds (one it changes, too) is taken as the statement sees it.
   QualifiedSchemaEntryReference held{SchemaEntryKind::Table, tableId, this};
   QualifiedSchemaEntryReference checked{SchemaEntryKind::Table, tableId | visibilityOnly, this};
   auto entry = getLockedSchemaEntry(latched, latched && latched->find(held) ? held : checked, visibility);
   auto& table = static_cast<Relation&>(*entry);
   // Without generated code the table has no partition objects to sample.
   if (!table.generatedCode) return std::nullopt;
   SampledTable sampled;
   sampled.sample = &table.tableSample;
   sampled.tableId = tableId;
   sampled.blockPartitions = table.type == RelationType::Block;
   sampled.relationName = table.name;
   if (table.parent < namespaces.size()) sampled.namespaceName = namespaces[table.parent].name;
   for (const Column& column : table.attributes) sampled.columnNames.push_back(column.name);
   return sampled;
}

void Schema::refreshTableSample(Database& database, uint32_t tableId, const CommitInfo& commit,
   LockedSchemaEntries*& latched) {
   Sampling::refreshSample(database, {this, tableId}, commit, latched);
}

void Schema::refreshTableSamples(Database& database, const std::set<uint32_t>& changed) {
   Session session(database.getGlobals(), database, *this);
   Transaction transaction(session);
   CommitInfo commit = transaction.getCommitInfoByDatabase(database);
   std::set<uint32_t> changedSlots;
   for (uint32_t id : changed) changedSlots.insert(id & schemaObjectIndexMask);
   FastTimestamp now = FastTimestamp::now();
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      Relation& table = relations[slot];
      if (table.dropped.load(std::memory_order_acquire) || !table.generatedCode || !table.damage.empty()) continue;
      QualifiedSchemaObjectId<2> id{this, static_cast<uint32_t>(slot)};
      try {
         // A sample read from the file counts as fresh for a while, though the replay may have changed the table.
         if (changedSlots.contains(static_cast<uint32_t>(slot)))
            Sampling::computeStatistics(database, id, commit, now, transaction.latched);
         else
            Sampling::refreshSample(database, id, commit, transaction.latched);
      } catch (const RuntimeException& e) {
         if (e.state != makeSqlstate("XX001")) throw;
         // A damaged block fails the statements that read it, not the opening of the database.
         logTableDamage(logging::Level::warning, "sample-refresh-failed", table.name, e.message);
      }
   }
}

}
