// The listings pg_tables and pg_views: the tables and the views of the queried catalog and of the session's
// temporary catalog that the statement latched, with their namespaces and owners.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

enum TablesColumn : uint32_t { Schemaname, Tablename, Tableowner, Tablespace, Hasindexes, Hasrules, Hastriggers };
enum ViewsColumn : uint32_t { ViewSchemaname, Viewname, Viewowner, Definition };

class PgTables final : public VirtualTableBase {
   public:
   PgTables() : VirtualTableBase("pg_tables", 8089, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"schemaname", "tablename", "tableowner", "tablespace", "hasindexes", "hasrules", "hastriggers"};
      const Type text(TypeTag::Varchar, true), boolean(TypeTag::Bool, true);
      types = {text, text, text, text, boolean, boolean, boolean};
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            beginRow(rows, offsets);
            for (uint32_t column : configuration.columns) {
               switch (column) {
                  case Schemaname: writeNullableText(rows, ns.name); break;
                  case Tablename: writeNullableText(rows, member.name); break;
                  case Tableowner: writeNullableText(rows, catalogview::ownerName(transaction, catalog, table->owner)); break;
                  case Tablespace: writeNull(rows); break;
                  case Hasindexes: writeNullableBoolean(rows, !table->primaryKey.attributes.empty() || !table->secondaryIndexes.empty()); break;
                  case Hasrules:
                  case Hastriggers: writeNullableBoolean(rows, false); break;
                  default: break;
               }
            }
         }
      });
   }
};

class PgViews final : public VirtualTableBase {
   public:
   PgViews() : VirtualTableBase("pg_views", 8093, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"schemaname", "viewname", "viewowner", "definition"};
      types.assign(names.size(), Type(TypeTag::Varchar, true));
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            if (member.entry.kind != SchemaEntryKind::View) continue;
            auto view = catalog.getLocked<LogicalView>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            beginRow(rows, offsets);
            for (uint32_t column : configuration.columns) {
               switch (column) {
                  case ViewSchemaname: writeNullableText(rows, ns.name); break;
                  case Viewname: writeNullableText(rows, member.name); break;
                  case Viewowner: writeNullableText(rows, catalogview::ownerName(transaction, catalog, view->owner)); break;
                  case Definition: writeNullableText(rows, view->query); break;
                  default: break;
               }
            }
         }
      });
   }
};

const PgTables tablesInstance;
const PgViews viewsInstance;

}

}
