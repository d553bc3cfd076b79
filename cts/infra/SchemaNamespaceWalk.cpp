// The walk over a catalog's namespaces that the system tables list their rows from.
#include "cts/infra/Schema.hpp"

#include <mutex>

namespace norda {

// Collects the slots of the namespaces visible to the transaction while holding the list lock,
// then releases that lock before it latches each one and calls visit, so neither the latching nor
// the callback runs under the list lock.
void Schema::loopOverNamespacesLocked(Transaction& transaction,
   const std::function<void(const LockedSchemaEntryRef<Namespace>&)>& visit) const {
   const uint64_t visibility = getVisibility(transaction);
   std::vector<SchemaObjectId> visible;
   {
      std::lock_guard guard(const_cast<Schema*>(this)->namespaces.getListLock());
      for (uint64_t i = 0; i < namespaces.size(); ++i) {
         const Namespace& ns = namespaces[static_cast<SchemaObjectId>(i)];
         if (ns.id != noSchemaObjectId && ns.isVisible(visibility)) visible.push_back(static_cast<SchemaObjectId>(i));
      }
   }
   for (SchemaObjectId id : visible) visit(getLocked<Namespace>(transaction, id));
}

}
