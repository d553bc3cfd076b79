// Which catalog entries a compiled query latches, and how: while it runs reads shared and writes
// exclusively, while it is compiled its definitions shared.
#include "cts/compiler/QueryLatchSets.hpp"

#include "cts/compiler/SystemTableLatches.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

// Either missing half makes a reference empty: no catalog, or an id that names no object. The
// loops below test this before they use the schema pointer, so an empty reference gets neither a
// stamp nor a latch.
bool isEmptyReference(const RuntimeQualifiedSchemaObjectId& reference) {
   return !reference.schema || reference.id == noSchemaObjectId;
}

// Merges the catalogs of one set into the sorted stamp list. fromContext calls it twice on the
// same list, for the reads and then for the writes, so the second call adds only catalogs the
// reads did not name.
void addStamps(std::vector<std::pair<const Schema*, uint64_t>>& stamps, const Transaction* transaction,
   const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& references) {
   for (const RuntimeQualifiedSchemaObjectId& reference : references) {
      if (isEmptyReference(reference)) continue;
      // std::less orders pointers to unrelated objects, which a plain < does not guarantee.
      // getVisibility searches by the same order; if the two differed, its binary search could
      // miss a stamp.
      auto position = std::lower_bound(stamps.begin(), stamps.end(), reference.schema,
         [](const auto& stamp, const Schema* catalog) { return std::less<const Schema*>()(stamp.first, catalog); });
      if (position != stamps.end() && position->first == reference.schema) continue;
      uint64_t visibility = transaction ? reference.schema->getVisibility(*transaction) : Transaction::seesEverythingVisibility;
      // Inserting at the lower bound keeps the list sorted: with catalogs at addresses 10 and 30
      // stamped, one at 20 goes between them.
      stamps.insert(position, {reference.schema, visibility});
   }
}

}

QueryLatchSets QueryLatchSets::fromContext(const Transaction* transaction, const CompiledStatementContext& context) {
   QueryLatchSets sets;
   sets.reads = context.referencedObjects;
   sets.writes = context.indirectDependencies;
   addStamps(sets.visibilities, transaction, sets.reads);
   addStamps(sets.visibilities, transaction, sets.writes);
   return sets;
}

uint64_t QueryLatchSets::getVisibility(const Schema* catalog) const {
   auto position = std::lower_bound(visibilities.begin(), visibilities.end(), catalog,
      [](const auto& stamp, const Schema* wanted) { return std::less<const Schema*>()(stamp.first, wanted); });
   return position != visibilities.end() && position->first == catalog ? position->second
                                                                         : Transaction::seesEverythingVisibility;
}

std::vector<LatchRequest> QueryLatchSets::collectLatchRequests(Transaction& transaction) const {
   std::vector<LatchRequest> requests;
   auto add = [&](SchemaEntryKind kind, SchemaObjectId id, const Schema* catalog, LatchMode mode) {
      requests.push_back({{kind, id, catalog}, mode, getVisibility(catalog)});
   };
   for (const RuntimeQualifiedSchemaObjectId& read : reads) {
      if (isEmptyReference(read)) continue;
      switch (read.kind) {
         case SchemaEntryKind::TableData:
         case SchemaEntryKind::ExternalStream:
         case SchemaEntryKind::ExternalTable:
         case SchemaEntryKind::View:
         case SchemaEntryKind::Function:
         case SchemaEntryKind::Type:
         case SchemaEntryKind::UserDefinedAggregate: add(read.kind, read.id, read.schema, LatchMode::Shared); break;
         case SchemaEntryKind::Table: {
            {
               auto table = read.schema->getLocked<Relation>(transaction, read.id);
               for (const Column& column : table->attributes) {
                  TypeTag tag = column.type.getTag();
                  // For these two tags the first modifier serves as the id of the type's entry,
                  // taken to be in the table's own catalog. Two columns of one enum type add two
                  // equal requests, as nothing here removes duplicates.
                  if (tag == TypeTag::Enum || tag == TypeTag::Struct)
                     add(SchemaEntryKind::Type, column.type.getFirstModifier(), read.schema, LatchMode::Shared);
               }
            }
            add(SchemaEntryKind::Table, read.id, read.schema, LatchMode::Shared);
            break;
         }
         case SchemaEntryKind::VirtualTable: addSystemTableLatchRequests(transaction, *read.schema, read.id, requests); break;
         default: break;
      }
   }
   for (const RuntimeQualifiedSchemaObjectId& written : writes) {
      if (isEmptyReference(written)) continue;
      add(written.kind, written.id, written.schema, LatchMode::Exclusive);
      // If the data of table 5 is written and table 7 depends on it, the writes yield the data of
      // 5 exclusive, the definition of 7 shared and the data of 7 exclusive, in that order.
      if (written.kind != SchemaEntryKind::TableData) continue;
      auto table = written.schema->getLocked<Relation>(transaction, written.id);
      for (const SchemaDependency& dependent : table->getReverseDependencies()) {
         if (dependent.kind != SchemaEntryKind::Table) continue;
         add(SchemaEntryKind::Table, dependent.id, written.schema, LatchMode::Shared);
         add(SchemaEntryKind::TableData, dependent.id, written.schema, LatchMode::Exclusive);
      }
   }
   return requests;
}

std::vector<LatchRequest> QueryLatchSets::collectCompilationLatchRequests(Transaction& transaction) const {
   std::vector<LatchRequest> requests = collectLatchRequests(transaction);
   // Of the writes to table 5 with its dependent 7, only the request for the definition of 7 is
   // left after this.
   std::erase_if(requests, [](const LatchRequest& request) { return request.reference.getKind() == SchemaEntryKind::TableData; });
   // Written entries other than row data were requested exclusively and are lowered to shared
   // here.
   for (LatchRequest& request : requests) request.mode = LatchMode::Shared;
   return requests;
}

}
