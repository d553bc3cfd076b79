// Latching the catalog entries a statement names for the length of one execution.
#include "cts/compiler/CatalogEntryLatching.hpp"

#include "cts/infra/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

// The object latches of one execution and the latched-entries map they install.
class CatalogEntryLatches final : public ObjectLatches {
   public:
   explicit CatalogEntryLatches(LatchedEntriesScope scope) : scope(std::move(scope)) {}

   private:
   LatchedEntriesScope scope;
};

// XX001 for a table whose stored objects were found damaged when its database was loaded: its partition
// objects are empty stand-ins, which no statement may read or change.
void refuseDamagedTable(const QualifiedSchemaEntryReference& reference, const std::vector<QualifiedSchemaObjectId<2>>& dropped) {
   const Schema* schema = reference.getSchema();
   if (reference.getKind() != SchemaEntryKind::Table || !schema) return;
   if (std::any_of(dropped.begin(), dropped.end(), [&](const QualifiedSchemaObjectId<2>& table) {
          return table.catalog == schema && table.id == reference.getId();
       }))
      return;
   const auto* table = static_cast<const Relation*>(schema->findLatchableEntry(SchemaEntryKind::Table, reference.getId()));
   if (!table || table->damage.empty()) return;
   RuntimeException error(makeSqlstate("XX001"), LocalizedString::fromText(std::string(table->damage)));
   error.object.table = table->name;
   if (table->parent < schema->getNamespaces().size()) error.object.schema = schema->getNamespaces()[table->parent].name;
   throw error;
}

// The latch log's name of an entry's mode.
const char* latchModeName(LatchMode mode) {
   switch (mode) {
      case LatchMode::Exclusive: return "Exclusive";
      case LatchMode::Shared: return "Shared";
      default: return "Unlatched";
   }
}

}

Schema::LatchRequests mergeLatchRequests(std::vector<LatchRequest> wanted) {
   // The stronger mode is the smaller value.
   std::sort(wanted.begin(), wanted.end());
   Schema::LatchRequests requests;
   for (size_t i = 0; i < wanted.size();) {
      LatchRequest merged = wanted[i];
      for (++i; i < wanted.size() && wanted[i].reference == merged.reference; ++i) {
         merged.mode = std::min(merged.mode, wanted[i].mode);
         merged.visibility = std::min(merged.visibility, wanted[i].visibility);
      }
      requests.insert(merged);
   }
   return requests;
}

std::unique_ptr<ObjectLatches> latchCatalogEntries(Transaction& transaction, std::vector<LatchRequest> wanted,
   const std::vector<QualifiedSchemaObjectId<2>>& dropped) {
   Schema::LatchRequests requests = mergeLatchRequests(std::move(wanted));
   for (const LatchRequest& request : requests) refuseDamagedTable(request.reference, dropped);
   auto latches = std::make_unique<CatalogEntryLatches>(Schema::latchSchemaEntries(transaction.latched, requests));
   for (const LatchRequest& request : requests)
      latches->entries.push_back({request.reference.getId(), latchModeName(request.mode)});
   return latches;
}

}
