// The access-statistics system tables pg_stat_all_tables, pg_stat_all_indexes, pg_statio_all_tables and
// pg_statio_all_indexes. The engine keeps no access counters: each lists the real tables (or their
// primary key and secondary indexes) with identifiers and names, and NULL in every counter and time.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <iterator>
#include <utility>

namespace norda {

namespace {

using namespace virtualtable;

// The columns after the identifying ones, each NULL.
using NullColumns = std::vector<std::pair<const char*, TypeTag>>;

// One of the four tables: a row per table, or a row per index of each table.
class PgStatistics final : public VirtualTableBase {
   public:
   // perIndex decides both the identifying columns and what a row stands for. The null columns
   // come after the identifying ones in the order given.
   PgStatistics(const char* name, uint32_t id, bool perIndex, NullColumns nullColumns)
      : VirtualTableBase(name, id, AccessScope::NamespacesAndRelations), perIndex(perIndex), nullColumns(std::move(nullColumns)) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      const Type oid(TypeTag::Oid, true), text(TypeTag::Varchar, true);
      // These two lists must keep the order of the arrays in fieldOf, which maps a position back
      // to its value. A change on one side alone would put values under the wrong names.
      if (perIndex) {
         names = {"relid", "indexrelid", "schemaname", "relname", "indexrelname"};
         types = {oid, oid, text, text, text};
      } else {
         names = {"relid", "schemaname", "relname"};
         types = {oid, text, text};
      }
      for (const auto& [column, tag] : nullColumns) {
         names.emplace_back(column);
         types.emplace_back(tag, true);
      }
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // The callback uses the catalog it is handed, not the outer schema, so that tables are
      // looked up and ids qualified in the catalog the namespace belongs to.
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // Relation names also cover entries of other kinds. They must be skipped before the
            // lookup below, which treats the id as that of a Relation.
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            if (!perIndex) {
               // No index is needed here, because fieldOf yields no index field when perIndex is
               // false.
               writeRow(rows, offsets, configuration, {catalog, table->oid, ns.name, member.name, nullptr});
               continue;
            }
            // The primary key is kept apart from the secondary indexes and is listed first. A
            // table with a primary key and two secondary indexes gives three rows, and one without
            // any index gives none.
            if (table->hasPrimaryKey()) writeRow(rows, offsets, configuration, {catalog, table->oid, ns.name, member.name, &table->primaryKey});
            for (const Relation::Index& index : table->secondaryIndexes)
               writeRow(rows, offsets, configuration, {catalog, table->oid, ns.name, member.name, &index});
         }
      });
   }

   private:
   // Borrows everything it refers to, so it must not outlive the writeRow call it is built for.
   // The index points into the table held by produce and is null in the per-table listings.
   struct Row {
      const Schema& catalog;
      uint32_t tableOid;
      const std::string& schemaName;
      const std::string& tableName;
      const Relation::Index* index;
   };

   enum class Field { TableOid, IndexOid, SchemaName, TableName, IndexName, Null };

   // What a column shows: the identifying columns first, the rest NULL.
   Field fieldOf(uint32_t column) const {
      // The position in each array is the column number. Column 1 is the schema name in a
      // per-table listing but the index id in a per-index one, and column 3 is NULL in the first
      // and the table name in the second.
      static constexpr Field tableFields[] = {Field::TableOid, Field::SchemaName, Field::TableName};
      static constexpr Field indexFields[] = {Field::TableOid, Field::IndexOid, Field::SchemaName, Field::TableName, Field::IndexName};
      if (perIndex) return column < std::size(indexFields) ? indexFields[column] : Field::Null;
      return column < std::size(tableFields) ? tableFields[column] : Field::Null;
   }

   void writeRow(VirtualTableRowData& rows, VirtualTableRowOffsets& offsets, const Configuration& configuration, const Row& row) const {
      // The 5 and 3 are the lengths of the arrays in fieldOf. pg_stat_all_tables has 3 + 19 = 22
      // columns, and pg_statio_all_indexes has 5 + 2 = 7.
      const uint32_t columnCount = (perIndex ? 5 : 3) + nullColumns.size();
      beginRow(rows, offsets);
      for (uint32_t column : configuration.columns) {
         // Needed because fieldOf answers Null for any number past the identifying columns, so a
         // number beyond the table would otherwise add a NULL to the row.
         if (column >= columnCount) continue;
         switch (fieldOf(column)) {
            case Field::TableOid: writeNullableOid(rows, row.catalog, row.tableOid); break;
            // The index is set whenever this field occurs, since only per-index listings have it
            // and produce passes them an index each time.
            case Field::IndexOid: writeNullableOid(rows, row.catalog, row.index->oid); break;
            case Field::SchemaName: writeNullableText(rows, row.schemaName); break;
            case Field::TableName: writeNullableText(rows, row.tableName); break;
            case Field::IndexName: writeNullableText(rows, row.index->name); break;
            case Field::Null: writeNull(rows); break;
         }
      }
   }

   bool perIndex;
   NullColumns nullColumns;
};

// Keeps the name pointers without copying the text, so the names must outlive the tables; the
// callers pass string literals.
NullColumns bigints(std::initializer_list<const char*> names) {
   NullColumns columns;
   for (const char* name : names) columns.emplace_back(name, TypeTag::BigInt);
   return columns;
}

// Built in three steps because the order is the column order: eleven counters, then four times,
// then four more counters. The times therefore stand at positions 14 to 17 of the table, after its
// three identifying columns.
NullColumns tableAccessColumns() {
   NullColumns columns = bigints({"seq_scan", "seq_tup_read", "idx_scan", "idx_tup_fetch", "n_tup_ins", "n_tup_upd", "n_tup_del",
      "n_tup_hot_upd", "n_live_tup", "n_dead_tup", "n_mod_since_analyze"});
   for (const char* name : {"last_vacuum", "last_autovacuum", "last_analyze", "last_autoanalyze"}) columns.emplace_back(name, TypeTag::Timestamp);
   for (auto& column : bigints({"vacuum_count", "autovacuum_count", "analyze_count", "autoanalyze_count"})) columns.push_back(column);
   return columns;
}

// Registered in this order, which fixes their identifiers.
const PgStatistics statAllIndexes("pg_stat_all_indexes", 8017, true, bigints({"idx_scan", "idx_tup_read", "idx_tup_fetch"}));
const PgStatistics statAllTables("pg_stat_all_tables", 8018, false, tableAccessColumns());
const PgStatistics statioAllIndexes("pg_statio_all_indexes", 8019, true, bigints({"idx_blks_read", "idx_blks_hit"}));
const PgStatistics statioAllTables("pg_statio_all_tables", 8020, false,
   bigints({"heap_blks_read", "heap_blks_hit", "idx_blks_read", "idx_blks_hit", "toast_blks_read", "toast_blks_hit", "tidx_blks_read",
      "tidx_blks_hit"}));

}

}
