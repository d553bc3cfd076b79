// The catalog lookup of a name: the given database and schema, or the session's search path for a
// name without them; and of the relation a statement modifies.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

SchemaLookupResult SemanticAnalysis::Impl::lookupSchemaObject(const QualifiedName& name, NameClass nameClass) {
   SchemaSearchPath& path = getSearchPath();
   QualifiedNamespaceId ns = noQualifiedNamespace;
   SchemaLookupResult found;
   if (!name.schema.empty()) ns = path.resolveNamespace(name.database, name.schema);
   if (name.schema.empty() || (ns.catalog && ns.id != noSchemaObjectId)) found = path.lookup(ns, name.name, nameClass);
   if (!found.found()) return found;
   const auto& catalog = static_cast<const Schema&>(*found.ns.catalog);
   referencedObjects.insert({&catalog, static_cast<SchemaObjectId>(found.entry.id), found.entry.kind});
   // Built-in functions and types are found under any search path.
   if (name.schema.empty() && name.database.empty() && catalog.getKind() != SchemaKind::System)
      recordNameResolution(name, catalog, found.ns.id);
   return found;
}

SchemaLookupResult SemanticAnalysis::lookupSchemaObject(const QualifiedName& name, NameClass nameClass) {
   return impl->lookupSchemaObject(name, nameClass);
}

std::optional<SemanticAnalysis::LocalTable> SemanticAnalysis::Impl::findLocalTable(const QualifiedName& name) {
   if (!owner || !name.schema.empty() || !name.database.empty()) return std::nullopt;
   return owner->resolveTableName(name.name);
}

SchemaLookupResult SemanticAnalysis::Impl::lookupRelation(const QualifiedName& name) {
   // Of an owner's tables only the rows are read, added, changed and deleted; they are no catalog objects.
   if (findLocalTable(name))
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "table variable {0} can only be read by queries, filled by INSERT, changed by UPDATE and emptied by DELETE", name.name));
   SchemaLookupResult found = lookupSchemaObject(name, NameClass::Relation);
   if (!found.found()) throwObjectNotFound(name, SchemaEntryKind::Table);
   return found;
}

}
