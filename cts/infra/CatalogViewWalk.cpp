// The namespace walk, the latch test and the owners of the catalog-listing system tables.
#include "cts/infra/CatalogViewWalk.hpp"

#include "cts/infra/Schema.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::catalogview {

const Schema& sessionCatalog(Transaction& transaction) {
   return static_cast<const Schema&>(transaction.getSession().getSessionSchema());
}

void forEachNamespace(Transaction& transaction, const Schema& queried,
   const std::function<void(const Schema& catalog, const Namespace& ns)>& visit) {
   auto walk = [&](const Schema& catalog) {
      catalog.loopOverNamespacesLocked(transaction, [&](const LockedSchemaEntryRef<Namespace>& ns) { visit(catalog, *ns); });
   };
   walk(queried);
   const Schema& session = sessionCatalog(transaction);
   if (&session != &queried) walk(session);
}

std::vector<Member> latchedMembers(const Transaction& transaction, const Schema& catalog, const Namespace& ns,
   NameClass names) {
   std::vector<Member> members;
   // Copied under the map's lock, tested after it: the latch map is not read under a spin lock.
   ns.names(names).forEach([&](const std::string& name, NamespaceEntryRef entry) { members.push_back({name, entry}); });
   // Left out too: what the session's own block dropped of the committed entries, which waits for its COMMIT.
   const void* session = transaction.tryGetSession();
   std::erase_if(members, [&](const Member& member) {
      if (member.entry.kind == SchemaEntryKind::VirtualTable) return false;
      return !Schema::hasLockedSchemaEntry(transaction, {member.entry.kind, static_cast<SchemaObjectId>(member.entry.id), &catalog}) ||
         catalog.hidesPendingEntry(member.entry, session);
   });
   return members;
}

uint32_t ownerOid(Transaction& transaction, const Schema& catalog, uint32_t owner) {
   if (catalog.isTransient()) {
      // The session user's role in the first attached database, whose roles the identifiers without the session bit
      // name (pg_get_userbyid reads them there): the authenticator numbers no role of any catalog.
      Session& session = transaction.getSession();
      const auto& attached = session.getAttachedDatabases();
      if (!attached.empty() && attached.front().catalog)
         if (const RoleEntry* role = attached.front().catalog->findRole(attached.front().sessionUserRoleId, &transaction)) return role->oid;
      return session.getAuthenticatedUser().oid;
   }
   const SchemaEntryStorage<Role>& roles = catalog.getRoles();
   const uint32_t index = owner & schemaObjectIndexMask;
   return index < roles.size() ? roles[index].oid : 0;
}

std::string ownerName(Transaction& transaction, const Schema& catalog, uint32_t owner) {
   if (catalog.isTransient()) return transaction.getSession().getSessionUser();
   const SchemaEntryStorage<Role>& roles = catalog.getRoles();
   const uint32_t index = owner & schemaObjectIndexMask;
   return index < roles.size() ? roles[index].name : std::string();
}

uint32_t indexAccessMethodOid(PhysicalIndexType type) {
   switch (type) {
      case PhysicalIndexType::Hash: return 405;
      case PhysicalIndexType::Tree: return 403;
      case PhysicalIndexType::RadixTree: return 404;
      case PhysicalIndexType::OaHash: return 406;
      case PhysicalIndexType::None: return 407;
   }
   return 0;
}

}
