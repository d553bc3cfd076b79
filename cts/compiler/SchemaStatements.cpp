// Namespaces created and dropped through DDL records.
#include "cts/compiler/SchemaStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void CreateSchema::io(json::IO& io) {
   mapObjectReference(io, "database", database);
   io.field("currentUser", currentUser);
   io.field("name", name);
   io.field("ifNotExists", ifNotExists);
}

void CreateSchema::apply(Transaction& transaction) {
   schemaOf(database.catalog)->addNamespace(transaction, name, currentUser, ifNotExists);
}

const Schema* CreateSchema::getTargetCatalog() const { return schemaOf(database.catalog); }

void DropSchema::io(json::IO& io) {
   mapObjectReferenceList(io, "schemata", schemata);
   io.field("cascade", cascade);
   io.field("ifexists", ifExists);
   io.field("reverseDependencies", reverseDependencies);
   mapAccessVisibilityMap(io, "accessVisibilityMap", accessVisibilityMap);
}

void DropSchema::apply(Transaction& transaction) {
   for (const auto& reference : schemata) {
      Schema& schema = *schemaOf(reference.catalog);
      std::vector<SchemaDependency> contents = Schema::getNamespaceReverseDependencies(transaction, schema, reference.id);
      if (!contents.empty()) {
         // Dropping the namespace alone would leave its objects in a namespace that is gone.
         if (!cascade)
            throw RuntimeException(makeSqlstate("2BP01"),
               LocalizedString("cts/compiler/DropSchema", "cannot drop schema '{0}' because other objects depend on it",
                  schema.getNamespaces()[reference.id].name));
         schema.dropReverseDependencies(transaction, contents);
      }
      schema.dropNamespace(transaction, reference.id);
   }
}

const Schema* DropSchema::getTargetCatalog() const {
   return schemata.empty() ? nullptr : schemaOf(schemata.front().catalog);
}

}
