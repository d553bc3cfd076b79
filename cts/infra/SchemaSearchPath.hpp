// Which databases and namespaces a session searches for names that leave parts out, where CREATE
// puts an object that names no namespace, and the session's default database; built once from
// the session's schema_search_path and search_path and never changed afterwards.
#pragma once

#include "cts/infra/Namespace.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace norda {

class Schema;
class Session;
struct DatabaseAttachment;

// A namespace of one catalog; the empty one has no catalog and id -1.
using QualifiedNamespaceId = QualifiedSchemaObjectId<static_cast<uint8_t>(SchemaEntryKind::Namespace)>;
inline constexpr QualifiedNamespaceId noQualifiedNamespace{nullptr, noSchemaObjectId};

// What a name found in a namespace refers to, with that namespace; empty: id -1, no namespace.
struct SchemaLookupResult {
   NamespaceEntryRef entry;
   QualifiedNamespaceId ns = noQualifiedNamespace;

   bool found() const noexcept { return entry.found(); }
};

// A role of one catalog; {null, -1} when there is none.
struct QualifiedRoleId {
   const Schema* schema = nullptr;
   SchemaObjectId id = noSchemaObjectId;
};

// Holds plain pointers into the session, its attachments and their catalogs: it must not outlive
// the session or be used after one of its attachments is detached.
class SchemaSearchPath {
   public:
   // With an explicit database only that one is searched; otherwise the databases of
   // schema_search_path ("$single": the only attachment, when there is exactly one), skipping
   // unloaded and unknown ones without error.
   explicit SchemaSearchPath(Session& session, DatabaseAttachment* explicitDatabase = nullptr);
   SchemaSearchPath(SchemaSearchPath&& other) noexcept;
   // Searches pg_catalog before every other namespace, the temporary one included: for texts stored with every
   // name outside pg_catalog qualified, which no search path may then give another meaning.
   void putCatalogFirst();
   SchemaSearchPath(const SchemaSearchPath&) = delete;
   SchemaSearchPath& operator=(const SchemaSearchPath&) = delete;
   ~SchemaSearchPath();

   // pg_temp of the session's temporary database, which is created when the session has none.
   QualifiedNamespaceId getTemporaryNamespace() const;
   // Null for an empty or unknown alias; 55000 when the session has unloaded the database.
   DatabaseAttachment* lookupDatabase(std::string_view alias) const;
   // The namespace of the name in the database of the alias (id -1 when absent, empty for an
   // unknown alias, 55000 for an unloaded one); without alias as resolveUnqualifiedNamespace.
   QualifiedNamespaceId resolveNamespace(std::string_view alias, const std::string& namespaceName) const;
   // pg_temp, then the databases in order, then the built-in system catalog; the first hit.
   QualifiedNamespaceId resolveUnqualifiedNamespace(const std::string& namespaceName) const;
   // The role of the name in the database of the alias, or in the default database without one,
   // where "public" is role 0.
   QualifiedRoleId resolveRole(std::string_view alias, const std::string& roleName) const;
   // Only the explicit namespace when it is given; otherwise the first namespace of the order
   // that has the name in the name class's map.
   SchemaLookupResult lookup(QualifiedNamespaceId explicitNamespace, const std::string& name, NameClass nameClass) const;
   SchemaLookupResult lookupAlongPath(const std::string& name, NameClass nameClass) const {
      return lookup(noQualifiedNamespace, name, nameClass);
   }
   // Every relation name along the path that starts with prefix, once.
   std::unordered_set<std::string> collectNamesWithPrefix(std::string_view prefix) const;

   const std::vector<DatabaseAttachment*>& getDatabaseOrder() const noexcept { return databaseOrder; }
   const std::vector<QualifiedNamespaceId>& getNamespaceOrder() const noexcept { return namespaceOrder; }
   // The empty id when no namespace of the order after pg_temp is a user namespace.
   QualifiedNamespaceId getCreationNamespace() const noexcept { return creationNamespace; }
   // Null when the database order is empty.
   DatabaseAttachment* getDefaultDatabase() const noexcept { return defaultDatabase; }

   private:
   void buildDatabaseOrder(DatabaseAttachment* explicitDatabase);
   void buildNamespaceOrder();
   // The attachment of the alias, unloaded or not, or null.
   DatabaseAttachment* findAttachment(std::string_view alias) const;

   Session* session;
   std::vector<DatabaseAttachment*> databaseOrder;
   std::vector<QualifiedNamespaceId> namespaceOrder;
   QualifiedNamespaceId creationNamespace = noQualifiedNamespace;
   DatabaseAttachment* defaultDatabase = nullptr;
};

}
