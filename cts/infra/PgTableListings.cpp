// The listings pg_tables, pg_views and pg_indexes: the tables, the views and the tables' indexes of the queried
// catalog and of the session's temporary catalog that the statement latched, with their namespaces and owners.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"

#include <string>
#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

// Fills three catalog listings row by row. Each describeColumns fixes the column order, and each
// produce goes through the namespaces, takes their latched members, keeps one kind of entry and
// fetches the object behind it. A row starts with beginRow, then gets its values in the order of
// the configuration's columns. The enumerators are positions in the name lists, so an enum, its
// names and its switch must change together. They are unscoped and share one namespace, which is
// why the same column name needs a different enumerator in each listing.
enum TablesColumn : uint32_t { Schemaname, Tablename, Tableowner, Tablespace, Hasindexes, Hasrules, Hastriggers };
enum ViewsColumn : uint32_t { ViewSchemaname, Viewname, Viewowner, Definition };
enum IndexesColumn : uint32_t { IndexSchemaname, IndexTablename, Indexname, IndexTablespace, Indexdef };

// The index as the CREATE INDEX statement that makes it, its table qualified; the radix tree, which CREATE INDEX
// makes of "btree", under that name.
std::string indexDefinition(const std::string& ns, const Relation& table, const Relation::Index& index) {
   const char* method = "btree";
   switch (index.type) {
      case PhysicalIndexType::Hash: method = "hash"; break;
      case PhysicalIndexType::Tree: method = "tree"; break;
      case PhysicalIndexType::OaHash: method = "oahash"; break;
      case PhysicalIndexType::None: method = "none"; break;
      case PhysicalIndexType::RadixTree: break;
   }
   // The constraint field is a position, so 0 already means the index backs a constraint and gives
   // UNIQUE; only a negative value such as -1 gives the plain form.
   std::string text = index.constraint >= 0 ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
   // Each name is quoted by itself, so the dot stays a separator between namespace and table;
   // quoting the joined text could turn both into one identifier.
   text += quoteIdentifierIfNeeded(index.name) + " ON " + quoteIdentifierIfNeeded(ns) + "." + quoteIdentifierIfNeeded(table.name) +
      " USING " + method + " (";
   for (size_t i = 0; i < index.attributes.size(); ++i) {
      if (i) text += ", ";
      // The index holds column positions, not names, in key order. With table columns id, a, b and
      // attributes {2, 0} the list becomes "b, id". The positions must lie within the table's
      // columns, as nothing checks them here.
      text += quoteIdentifierIfNeeded(table.attributes[index.attributes[i]].name);
   }
   return text + ")";
}

class PgTables final : public VirtualTableBase {
   public:
   PgTables() : VirtualTableBase("pg_tables", 8089, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"schemaname", "tablename", "tableowner", "tablespace", "hasindexes", "hasrules", "hastriggers"};
      const Type text(TypeTag::Varchar, true), boolean(TypeTag::Bool, true);
      // One type per name, in the same order. All are nullable, which is the form the
      // writeNullable calls and writeNull in produce rely on.
      types = {text, text, text, text, boolean, boolean, boolean};
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // Views share the relation name class with tables. The kind has to be tested before
            // the entry is fetched, because the fetch names the object's type, Relation, itself.
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            beginRow(rows, offsets);
            // Only the requested columns are written: a configuration of {1, 0} gives the table's
            // name and then its namespace, and an empty one still begins a row for each table.
            for (uint32_t column : configuration.columns) {
               switch (column) {
                  case Schemaname: writeNullableText(rows, ns.name); break;
                  case Tablename: writeNullableText(rows, member.name); break;
                  case Tableowner: writeNullableText(rows, catalogview::ownerName(transaction, catalog, table->owner)); break;
                  case Tablespace: writeNull(rows); break;
                  // The primary key's index is kept apart from the secondary ones, so both places
                  // are asked; a table with nothing but a primary key gives true.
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
      // All columns of this listing are nullable text, so the type list takes its length from the
      // names and follows them when one is added.
      types.assign(names.size(), Type(TypeTag::Varchar, true));
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // The counterpart of the filter in pg_tables: from the same members only views pass,
            // and only they may be fetched as LogicalView.
            if (member.entry.kind != SchemaEntryKind::View) continue;
            auto view = catalog.getLocked<LogicalView>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            beginRow(rows, offsets);
            for (uint32_t column : configuration.columns) {
               switch (column) {
                  case ViewSchemaname: writeNullableText(rows, ns.name); break;
                  case Viewname: writeNullableText(rows, member.name); break;
                  case Viewowner: writeNullableText(rows, catalogview::ownerName(transaction, catalog, view->owner)); break;
                  // The query text stored with the view is given as it stands, without the CREATE
                  // VIEW around it.
                  case Definition: writeNullableText(rows, view->query); break;
                  default: break;
               }
            }
         }
      });
   }
};

class PgIndexes final : public VirtualTableBase {
   public:
   PgIndexes() : VirtualTableBase("pg_indexes", 8059, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"schemaname", "tablename", "indexname", "tablespace", "indexdef"};
      types.assign(names.size(), Type(TypeTag::Varchar, true));
      hidden.assign(names.size(), false);
      isView = true;
   }

   // The primary key's index first, then the others in the order they were made, as pg_index lists them.
   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            // Writes one row for one index. It captures the table and member by reference, so it
            // is only valid within this turn of the loop, where it is called for each index of the
            // table.
            auto write = [&](const Relation::Index& index) {
               beginRow(rows, offsets);
               for (uint32_t column : configuration.columns) {
                  switch (column) {
                     case IndexSchemaname: writeNullableText(rows, ns.name); break;
                     case IndexTablename: writeNullableText(rows, member.name); break;
                     case Indexname: writeNullableText(rows, index.name); break;
                     case IndexTablespace: writeNull(rows); break;
                     // The statement is built only when the column is requested, so a query for
                     // names alone doesn't pay for composing it.
                     case Indexdef: writeNullableText(rows, indexDefinition(ns.name, *table, index)); break;
                     default: break;
                  }
               }
            };
            // The primaryKey field exists in every table, and no key columns mean there is no key;
            // without the test such a table would get a row for a nameless index. A table with a
            // primary key and two secondary indexes gives three rows, one without any index gives
            // none.
            if (!table->primaryKey.attributes.empty()) write(table->primaryKey);
            for (const Relation::Index& index : table->secondaryIndexes) write(index);
         }
      });
   }
};

// One constant object per listing. The classes have no fields of their own, and produce keeps its
// working state in locals and in the buffers the caller passes.
const PgTables tablesInstance;
const PgViews viewsInstance;
const PgIndexes indexesInstance;

}

}
