// Building a session's search path from its two parameters and its attachments, and the name
// lookups along it.
#include "cts/infra/SchemaSearchPath.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"

#include <utility>

namespace norda {

namespace {

// Turns a session's settings into two ordered lists, databases and namespaces, and resolves names
// by walking them until the first hit. The constructor fills the databases first, because finding
// a namespace by name walks that list and "$user" needs the default database taken from its front.
// Lookups then go namespace by namespace through one helper that hides, or waits for, what another
// session's pending block has changed. Unloaded databases are skipped when they come from the path
// but raise an error when named by alias.
const Schema& schemaOf(const DatabaseAttachment& attachment) {
   return static_cast<const Schema&>(attachment.database->getCatalog());
}

// The catalog pointer must not be null here; namespaceEntry tests it before calling.
const Schema& schemaOf(const QualifiedNamespaceId& ns) { return *static_cast<const Schema*>(ns.catalog); }

// The namespace of the name in the catalog, id -1 when it has none.
QualifiedNamespaceId namespaceIn(const Schema& schema, const std::string& namespaceName) {
   return {&schema, schema.getNamespaceIds().get(namespaceName)};
}

// Gives null for the empty id, for id -1 and for an index past the end, so callers need just one
// test. The bound is checked on the index bits alone, so that higher bits in an id do not make it
// look out of range.
const Namespace* namespaceEntry(const QualifiedNamespaceId& ns) {
   if (!ns.catalog || ns.id == noSchemaObjectId) return nullptr;
   const auto& namespaces = schemaOf(ns).getNamespaces();
   return (ns.id & schemaObjectIndexMask) < namespaces.size() ? &namespaces[ns.id] : nullptr;
}

// The name's entry in the namespace, where the entries another session's pending block created are not
// there; a committed table that the block changed, or a name it renamed away, is looked up again once the
// block has ended.
NamespaceEntryRef lookupIn(const QualifiedNamespaceId& id, const Namespace& ns, const std::string& name,
   NameClass nameClass, const Session* session) {
   const Schema& schema = schemaOf(id);
   for (;;) {
      NamespaceEntryRef entry = ns.lookup(name, nameClass);
      // A miss may only mean that another session's block has renamed the entry away and could
      // still roll back. Waiting for the block to end and looking again gives the settled answer;
      // the block's own session gets the miss at once.
      if (!entry.found() && schema.getPendingOwner() && schema.getPendingOwner() != session &&
         schema.isNameRenamedAwayByBlock(name)) {
         schema.awaitPendingBlockEnd();
         continue;
      }
      if (!schema.hidesPendingEntry(entry, session)) return entry;
      if (schema.getPendingOwner() != session && schema.isChangedCommittedEntry(entry))
         schema.awaitPendingBlockEnd();
      else if (schema.hidesPendingEntry(entry, session))
         return {};
   }
}

void requireLoaded(const DatabaseAttachment& attachment) {
   if (attachment.unloaded) RuntimeException::throwDatabaseHasBeenUnloadedByCurrentSessionError(attachment.alias);
}

}

SchemaSearchPath::SchemaSearchPath(Session& session, DatabaseAttachment* explicitDatabase) : session(&session) {
   buildDatabaseOrder(explicitDatabase);
   defaultDatabase = databaseOrder.empty() ? nullptr : databaseOrder.front();
   buildNamespaceOrder();
   // Starts at 1 because index 0 is the temporary namespace, which must not become the default
   // place for new objects merely by coming first. System namespaces such as pg_catalog are passed
   // over.
   for (size_t i = 1; i < namespaceOrder.size(); ++i) {
      const Namespace* ns = namespaceEntry(namespaceOrder[i]);
      if (ns && !ns->isSystem) {
         creationNamespace = namespaceOrder[i];
         break;
      }
   }
}

// Leaves the source with empty lists, no creation namespace and no default database, so its path
// lookups find nothing. The session pointer is copied and stays set in both.
SchemaSearchPath::SchemaSearchPath(SchemaSearchPath&& other) noexcept
   : session(other.session), databaseOrder(std::move(other.databaseOrder)),
     namespaceOrder(std::move(other.namespaceOrder)),
     creationNamespace(std::exchange(other.creationNamespace, noQualifiedNamespace)),
     defaultDatabase(std::exchange(other.defaultDatabase, nullptr)) {
   other.databaseOrder.clear();
   other.namespaceOrder.clear();
}

SchemaSearchPath::~SchemaSearchPath() = default;

void SchemaSearchPath::putCatalogFirst() {
   QualifiedNamespaceId catalog = resolveUnqualifiedNamespace("pg_catalog");
   if (catalog.id == noSchemaObjectId) return;
   // Removing the existing entries first keeps the catalog from being searched twice: pg_temp,
   // pg_catalog, public becomes pg_catalog, pg_temp, public. The creation namespace is stored as
   // an id, not a position, so the reordering does not affect it.
   std::erase(namespaceOrder, catalog);
   namespaceOrder.insert(namespaceOrder.begin(), catalog);
}

void SchemaSearchPath::buildDatabaseOrder(DatabaseAttachment* explicitDatabase) {
   if (explicitDatabase) {
      databaseOrder.push_back(explicitDatabase);
      return;
   }
   for (const std::string& entry : session->getSchemaSearchPath()) {
      if (entry == "$single") {
         const auto& attached = session->getAttachedDatabases();
         // With two attachments "$single" adds nothing rather than picking one of them.
         if (attached.size() == 1 && !attached.front().unloaded)
            databaseOrder.push_back(const_cast<DatabaseAttachment*>(&attached.front()));
         continue;
      }
      DatabaseAttachment* attachment = findAttachment(entry);
      if (attachment && !attachment->unloaded) databaseOrder.push_back(attachment);
   }
}

void SchemaSearchPath::buildNamespaceOrder() {
   namespaceOrder.push_back(getTemporaryNamespace());
   const std::vector<std::string>& searchPath = session->getSearchPath();
   bool listsPgCatalog = false;
   for (const std::string& entry : searchPath) listsPgCatalog |= entry == "pg_catalog";
   auto append = [&](const std::string& namespaceName) {
      QualifiedNamespaceId ns = resolveUnqualifiedNamespace(namespaceName);
      if (ns.id != noSchemaObjectId) namespaceOrder.push_back(ns);
   };
   // An unlisted pg_catalog goes ahead of the listed namespaces, while a listed one keeps its
   // place. A path of public alone gives pg_temp, pg_catalog, public; a path of public, pg_catalog
   // gives pg_temp, public, pg_catalog.
   if (!listsPgCatalog) append("pg_catalog");
   for (const std::string& entry : searchPath) {
      if (entry != "$user") {
         append(entry);
         continue;
      }
      // "$user" stands for the namespace named like the current role of the default database, so
      // without such a database it is skipped. A role with no namespace of its name adds nothing
      // either.
      if (!defaultDatabase) continue;
      const auto& roles = schemaOf(*defaultDatabase).getRoles();
      auto role = static_cast<SchemaObjectId>(defaultDatabase->currentRoleId);
      if ((role & schemaObjectIndexMask) < roles.size()) append(roles[role].name);
   }
}

DatabaseAttachment* SchemaSearchPath::findAttachment(std::string_view alias) const {
   return session->findAttachmentByAlias(alias);
}

QualifiedNamespaceId SchemaSearchPath::getTemporaryNamespace() const {
   const auto& temporary = static_cast<const Schema&>(session->getSessionDatabase().getCatalog());
   return {&temporary, Schema::userNamespaceId};
}

DatabaseAttachment* SchemaSearchPath::lookupDatabase(std::string_view alias) const {
   if (alias.empty()) return nullptr;
   DatabaseAttachment* attachment = findAttachment(alias);
   if (attachment) requireLoaded(*attachment);
   return attachment;
}

QualifiedNamespaceId SchemaSearchPath::resolveNamespace(std::string_view alias, const std::string& namespaceName) const {
   if (!alias.empty()) {
      DatabaseAttachment* attachment = lookupDatabase(alias);
      return attachment ? namespaceIn(schemaOf(*attachment), namespaceName) : noQualifiedNamespace;
   }
   return namespaceName.empty() ? noQualifiedNamespace : resolveUnqualifiedNamespace(namespaceName);
}

QualifiedNamespaceId SchemaSearchPath::resolveUnqualifiedNamespace(const std::string& namespaceName) const {
   QualifiedNamespaceId temporary = getTemporaryNamespace();
   if (namespaceName == namespaceEntry(temporary)->name) return temporary;
   for (const DatabaseAttachment* attachment : databaseOrder) {
      // Tested again although the path was built without unloaded databases: one can be unloaded
      // later, and an explicit database is taken unchecked.
      if (attachment->unloaded) continue;
      QualifiedNamespaceId ns = namespaceIn(schemaOf(*attachment), namespaceName);
      if (ns.id != noSchemaObjectId) return ns;
   }
   QualifiedNamespaceId builtin = namespaceIn(Schema::getBuiltinSystemSchema(), namespaceName);
   return builtin.id != noSchemaObjectId ? builtin : noQualifiedNamespace;
}

QualifiedRoleId SchemaSearchPath::resolveRole(std::string_view alias, const std::string& roleName) const {
   const DatabaseAttachment* attachment = nullptr;
   if (!alias.empty()) {
      attachment = lookupDatabase(alias);
      if (!attachment) return {};
   } else {
      if (roleName.empty() || !defaultDatabase) return {};
      attachment = defaultDatabase;
      // Every role belongs to "public", which is role 0 and has no name in the catalog.
      if (roleName == "public") return {&schemaOf(*attachment), 0};
   }
   const Schema& schema = schemaOf(*attachment);
   return {&schema, static_cast<SchemaObjectId>(schema.findRoleId(roleName))};
}

SchemaLookupResult SchemaSearchPath::lookup(QualifiedNamespaceId explicitNamespace, const std::string& name,
   NameClass nameClass) const {
   // A namespace with id -1 counts as not given and leads to the path search, so a caller that
   // must stay within one namespace has to check the resolved id first.
   if (explicitNamespace.catalog && explicitNamespace.id != noSchemaObjectId) {
      const Namespace* ns = namespaceEntry(explicitNamespace);
      return {ns ? lookupIn(explicitNamespace, *ns, name, nameClass, session) : NamespaceEntryRef{}, explicitNamespace};
   }
   for (const QualifiedNamespaceId& id : namespaceOrder) {
      const Namespace* ns = namespaceEntry(id);
      if (!ns) continue;
      NamespaceEntryRef entry = lookupIn(id, *ns, name, nameClass, session);
      // The first hit ends the search, so a temporary table t hides a table t in public while
      // pg_temp comes earlier in the order.
      if (entry.found()) return {entry, id};
   }
   return {};
}

std::unordered_set<std::string> SchemaSearchPath::collectNamesWithPrefix(std::string_view prefix) const {
   std::unordered_set<std::string> names;
   for (const QualifiedNamespaceId& id : namespaceOrder) {
      const Namespace* ns = namespaceEntry(id);
      if (!ns) continue;
      ns->relationNames.forEach([&](const std::string& name, NamespaceEntryRef) {
         if (name.starts_with(prefix)) names.insert(name);
      });
   }
   return names;
}

}
