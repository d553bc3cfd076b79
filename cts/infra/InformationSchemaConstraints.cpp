// The information schema's views of table constraints: table_constraints (the primary keys, unique constraints and
// foreign keys of every listed table, and a CHECK row for each NOT NULL column, as PostgreSQL lists them) and
// key_column_usage (the columns of the keys in their order).
#include "cts/infra/InformationSchemaSupport.hpp"

#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

// One key of a table.
struct Key {
   // An owned string, because foreignKeyName returns a temporary that a reference could not
   // outlive.
   std::string name;
   const char* type;
   // Refers to the column list inside the table's catalog entry, so a Key must not be kept after
   // the visit it was built for.
   const std::vector<uint32_t>& columns;
   // Foreign keys: they reference the primary key's columns in its order.
   bool references;
};

// Calls visit with each table of the queried and the temporary catalog, its namespace and its keys in the order
// pg_constraint lists them.
template <class Visit>
void forEachTableKeys(Transaction& transaction, Schema& schema, Visit&& visit) {
   // Both views go through this walk, so they agree on which tables and keys exist and on the
   // names of the keys.
   catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
      for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
         if (member.entry.kind != SchemaEntryKind::Table) continue;
         // This reference must last until visit returns, because the keys below point into the
         // relation's column lists.
         auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
         std::vector<Key> keys;
         // An empty column list means that the table has no primary key, and no row is made for
         // it.
         if (!table->primaryKey.attributes.empty()) keys.push_back({table->primaryKey.name, "PRIMARY KEY", table->primaryKey.attributes, false});
         for (const Relation::Index& index : table->secondaryIndexes) {
            // An index whose constraint number is negative or past the list belongs to no listed
            // constraint and is left out. The sign is tested first, so the cast only sees values
            // from zero up.
            if (index.constraint < 0 || static_cast<size_t>(index.constraint) >= table->constraints.size()) continue;
            // An index can also carry a constraint of another type; only unique ones become keys
            // here.
            if (table->constraints[static_cast<size_t>(index.constraint)].type != Relation::ConstraintType::Unique) continue;
            keys.push_back({index.name, "UNIQUE", index.attributes, false});
         }
         // The loop index is also the position in the key's name, the same numbering that
         // findReferencingKeys reports, so names and positions match.
         for (size_t i = 0; i < table->foreignKeys.size(); ++i)
            keys.push_back({foreignKeyName(table->name, i), "FOREIGN KEY", table->foreignKeys[i].attributes, true});
         visit(catalog, ns, member.name, *table, keys);
      }
   });
}

// The values are positions in the names list of describeColumns, and produce switches on them.
// TableName is 5 and names[5] is "table_name"; a column inserted in one place must be inserted in
// the other.
enum ConstraintsColumn : uint32_t {
   ConstraintCatalog, ConstraintSchema, ConstraintName, TableCatalog, TableSchema, TableName, ConstraintType, IsDeferrable,
   InitiallyDeferred, Enforced, NullsDistinct
};

// Writes one row for each key and then one for each column that is not nullable. In a namespace
// with OID 2200, a table with OID 16384 whose second column is NOT NULL gets the CHECK row
// 2200_16384_2_not_null.
class TableConstraints final : public VirtualTableBase {
   public:
   TableConstraints() : VirtualTableBase("table_constraints", 8044, AccessScope::NamespacesAndRelations, Home::InformationSchema) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"constraint_catalog", "constraint_schema", "constraint_name", "table_catalog", "table_schema", "table_name",
         "constraint_type", "is_deferrable", "initially_deferred", "enforced", "nulls_distinct"};
      // Types and hidden flags are sized from the names, so the three lists keep equal length when
      // a column is added.
      types.assign(names.size(), informationschema::text);
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // Determined once for the whole walk, so tables of the temporary catalog show the same
      // database name as the others.
      const std::string database = informationschema::catalogName(transaction, schema);
      forEachTableKeys(transaction, schema, [&](const Schema&, const Namespace& ns, const std::string& tableName, const Relation& table,
                                                const std::vector<Key>& keys) {
         // The row's values depend only on the name and type passed in and on the table being
         // visited, so keys and NOT NULL checks share this one writer.
         auto write = [&](const std::string& name, const char* type) {
            beginRow(rows, offsets);
            // Writes only the requested columns, in the order of the request. Each case must write
            // exactly one value, or the later values of the row would shift.
            for (uint32_t column : configuration.columns) {
               switch (column) {
                  case ConstraintCatalog:
                  case TableCatalog: writeNullableText(rows, database); break;
                  case ConstraintSchema:
                  case TableSchema: writeNullableText(rows, ns.name); break;
                  case ConstraintName: writeNullableText(rows, name); break;
                  case TableName: writeNullableText(rows, tableName); break;
                  case ConstraintType: writeNullableText(rows, type); break;
                  case IsDeferrable:
                  case InitiallyDeferred: writeNullableText(rows, "NO"); break;
                  case Enforced: writeNullableText(rows, "YES"); break;
                  // Unique constraints never take two NULLs as equal here.
                  case NullsDistinct:
                     // The type is a plain character pointer; the string_view makes this a
                     // comparison of text instead of addresses.
                     if (std::string_view(type) == "UNIQUE") writeNullableText(rows, "YES");
                     else writeNull(rows);
                     break;
                  // An unknown column number still writes a null, which keeps the number of values
                  // per row right.
                  default: writeNull(rows); break;
               }
            }
         };
         for (const Key& key : keys) write(key.name, key.type);
         // PostgreSQL names a NOT NULL column's check by the namespace's and the table's OIDs and the column's number.
         for (size_t i = 0; i < table.attributes.size(); ++i)
            if (!table.attributes[i].type.isNullable())
               write(std::to_string(ns.oid) + "_" + std::to_string(table.oid) + "_" + std::to_string(i + 1) + "_not_null", "CHECK");
      });
   }
};

// Positions in this view's own names list, used by the switch in produce and as indexes into the
// types.
enum KeyUsageColumn : uint32_t {
   KeyConstraintCatalog, KeyConstraintSchema, KeyConstraintName, KeyTableCatalog, KeyTableSchema, KeyTableName, ColumnName,
   OrdinalPosition, PositionInUniqueConstraint
};

// Writes one row for each column of each key: a foreign key over two columns gives two rows with
// the same constraint name and the ordinals 1 and 2. NOT NULL checks have no rows here.
class KeyColumnUsage final : public VirtualTableBase {
   public:
   KeyColumnUsage() : VirtualTableBase("key_column_usage", 8045, AccessScope::NamespacesAndRelations, Home::InformationSchema) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"constraint_catalog", "constraint_schema", "constraint_name", "table_catalog", "table_schema", "table_name",
         "column_name", "ordinal_position", "position_in_unique_constraint"};
      types.assign(names.size(), informationschema::text);
      // Must follow the assign above, which gives the list its size and makes all columns text.
      // The enumerators select elements 7 and 8.
      types[OrdinalPosition] = types[PositionInUniqueConstraint] = informationschema::number;
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const std::string database = informationschema::catalogName(transaction, schema);
      forEachTableKeys(transaction, schema, [&](const Schema&, const Namespace& ns, const std::string& tableName, const Relation& table,
                                                const std::vector<Key>& keys) {
         for (const Key& key : keys)
            for (size_t position = 0; position < key.columns.size(); ++position) {
               // A key position past the columns shows nothing rather than reading past them.
               if (key.columns[position] >= table.attributes.size()) continue;
               // Started only after the range test, so a skipped key column leaves no row without
               // values. The ordinals of the remaining columns do not close the gap.
               beginRow(rows, offsets);
               for (uint32_t column : configuration.columns) {
                  switch (column) {
                     case KeyConstraintCatalog:
                     case KeyTableCatalog: writeNullableText(rows, database); break;
                     case KeyConstraintSchema:
                     case KeyTableSchema: writeNullableText(rows, ns.name); break;
                     case KeyConstraintName: writeNullableText(rows, key.name); break;
                     case KeyTableName: writeNullableText(rows, tableName); break;
                     // The key stores column numbers counted from zero, which index the table's
                     // attributes directly.
                     case ColumnName: writeNullableText(rows, table.attributes[key.columns[position]].name); break;
                     // Counts within the key, not within the table: for a key over columns 4 and
                     // 2, column 4 has ordinal 1.
                     case OrdinalPosition: writeNullableInteger(rows, static_cast<int32_t>(position + 1)); break;
                     case PositionInUniqueConstraint:
                        // Equals the ordinal because a foreign key lists its columns in the order
                        // of the primary key it references: its second column matches the second
                        // key column, giving 2 in both. Primary keys and unique constraints
                        // reference nothing and show null.
                        if (key.references) writeNullableInteger(rows, static_cast<int32_t>(position + 1));
                        else writeNull(rows);
                        break;
                     default: writeNull(rows); break;
                  }
               }
            }
      });
   }
};

// Constructed during static initialization. Neither class adds fields of its own, so the state of
// a produce call lives in its arguments and locals.
const TableConstraints tableConstraintsInstance;
const KeyColumnUsage keyColumnUsageInstance;

}

}
