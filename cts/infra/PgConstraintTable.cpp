// The pg_constraint system table: the primary-key, unique and foreign-key constraints of every listed table and
// the declared keys of external tables.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <optional>

namespace norda {

namespace {

using namespace virtualtable;

// The order must match the names and types in describeColumns, as writeRow compares requested
// column numbers with these positions.
enum ConstraintColumn : uint32_t {
   Oid, Conname, Connamespace, Contype, Condeferrable, Condeferred, Convalidated, Conrelid, Contypid, Conindid,
   Confrelid, Confupdtype, Confdeltype, Confmatchtype, Conislocal, Coninhcount, Conkey, Confkey, Conpfeqop, Conppeqop,
   Conffeqop, Conexclop, Conbin, Consrc
};

// One row: what differs between constraints.
struct ConstraintRow {
   // Rows for keys are built with positional brace lists, so the order of the fields is part of
   // how this struct is used.
   uint32_t oid = 0;
   // Held by value, since a foreign key's name is put together for the row and no catalog entry
   // owns it.
   std::string name;
   char type = 'p';
   bool validated = true;
   uint32_t relation = 0;
   // For a primary or unique key, the index that backs it. For a foreign key, the primary-key
   // index of the referenced table. It is 0 where there is none.
   uint32_t index = 0;
   uint32_t referenced = 0;
   // Foreign keys only: the action letters and the match letter.
   char onUpdate = ' ', onDelete = ' ', match = ' ';
   std::vector<int16_t> key;
   // An unset value gives NULL in confkey, which is different from a list that is set but empty.
   std::optional<std::vector<int16_t>> referencedKey;
};

// Turns positions counted from 0 into column numbers counted from 1, so {0, 2} becomes {1, 3}.
// These are the numbers pg_attribute shows as attnum for table columns.
std::vector<int16_t> numbersOf(const std::vector<uint32_t>& positions) {
   std::vector<int16_t> numbers;
   for (uint32_t position : positions) numbers.push_back(static_cast<int16_t>(position + 1));
   return numbers;
}

char actionLetter(Relation::ReferentialAction action) {
   switch (action) {
      case Relation::ReferentialAction::NoAction: return 'a';
      case Relation::ReferentialAction::Restrict: return 'r';
      case Relation::ReferentialAction::Cascade: return 'c';
   }
   // Reached when the value is none of the three enumerators; it is then shown as no action.
   return 'a';
}

// The constraint an index backs, when its position names one of the table's constraints.
const Relation::Constraint* backedConstraint(const Relation& table, const Relation::Index& index) {
   // A negative position means no constraint, and testing it first means the cast sees
   // non-negative values alone. With two constraints, positions 0 and 1 are accepted while -1 and
   // 2 give null.
   if (index.constraint < 0 || static_cast<size_t>(index.constraint) >= table.constraints.size()) return nullptr;
   return &table.constraints[static_cast<size_t>(index.constraint)];
}

class PgConstraint final : public VirtualTableBase {
   public:
   PgConstraint() : VirtualTableBase("pg_constraint", 2606, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "conname", "connamespace", "contype", "condeferrable", "condeferred", "convalidated", "conrelid",
         "contypid", "conindid", "confrelid", "confupdtype", "confdeltype", "confmatchtype", "conislocal", "coninhcount",
         "conkey", "confkey", "conpfeqop", "conppeqop", "conffeqop", "conexclop", "conbin", "consrc"};
      // The array types for the key columns and operator lists are the element tags plus one, and
      // are nullable.
      const Type oid(TypeTag::Oid, false), boolean(TypeTag::Bool, false), character(TypeTag::Char1, false),
         smallints(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::SmallInt) + 1), true),
         oids(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Oid) + 1), true), text(TypeTag::Varchar, true);
      types = {oid, Type(TypeTag::Varchar, false), oid, character, boolean, boolean, boolean, oid, oid, oid, oid, character,
         character, character, boolean, Type(TypeTag::Integer, false), smallints, smallints, oids, oids, oids, oids, text, text};
      hidden.assign(names.size(), false);
      hidden[Oid] = true;
      isView = false;
   }

   // Tables go through listTable, which can yield several rows each; external tables are written
   // directly. Both use the same write lambda, which binds the current catalog and namespace.
   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         auto write = [&](const ConstraintRow& row) { writeRow(rows, offsets, configuration, schema, catalog, ns, row); };
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            const auto id = static_cast<SchemaObjectId>(member.entry.id);
            if (member.entry.kind == SchemaEntryKind::Table) {
               auto table = catalog.getLocked<Relation>(transaction, id);
               // The table is passed by reference and must stay held by the local above until
               // listTable returns.
               listTable(transaction, catalog, *table, write);
            } else if (member.entry.kind == SchemaEntryKind::ExternalTable) {
               auto external = catalog.getLocked<ExternalTable>(transaction, id);
               // An empty attribute list means no key was declared. External tables have no index
               // behind their keys, so conindid is 0, and their keys are shown as validated.
               if (!external->primaryKeyConstraint.attributes.empty())
                  write({external->primaryKeyConstraint.oid, external->primaryKeyConstraint.name, 'p', true, external->oid, 0, 0,
                     ' ', ' ', ' ', numbersOf(external->primaryKeyConstraint.attributes), std::nullopt});
               for (const Relation::Constraint& unique : external->uniqueConstraints)
                  if (unique.type == Relation::ConstraintType::Unique)
                     write({unique.oid, unique.name, 'u', true, external->oid, 0, 0, ' ', ' ', ' ', numbersOf(unique.attributes), std::nullopt});
            }
         }
      });
   }

   private:
   // Writes the primary key first, then unique constraints in index order, then foreign keys.
   // Names and OIDs are taken from the table while the caller holds it.
   template <class Write>
   static void listTable(Transaction& transaction, const Schema& catalog, const Relation& table, Write&& write) {
      if (!table.primaryKey.attributes.empty()) {
         const Relation::Constraint* constraint = backedConstraint(table, table.primaryKey);
         // A primary key is listed even if no constraint entry backs it; its OID is then 0 and it
         // counts as validated. With an entry, an assumed constraint shows convalidated false.
         write({constraint ? constraint->oid : 0, table.primaryKey.name, 'p', !constraint || !constraint->assumed, table.oid,
            table.primaryKey.oid, 0, ' ', ' ', ' ', numbersOf(table.primaryKey.attributes), std::nullopt});
      }
      for (const Relation::Index& index : table.secondaryIndexes) {
         const Relation::Constraint* constraint = backedConstraint(table, index);
         // Unlike the primary key, a secondary index needs a backing entry of type Unique; an
         // ordinary index is no constraint and is skipped.
         if (!constraint || constraint->type != Relation::ConstraintType::Unique) continue;
         // The OID comes from the constraint but the name from the index, so conname equals the
         // index's relname in pg_class.
         write({constraint->oid, index.name, 'u', !constraint->assumed, table.oid, index.oid, 0, ' ', ' ', ' ',
            numbersOf(index.attributes), std::nullopt});
      }
      for (size_t i = 0; i < table.foreignKeys.size(); ++i) {
         const Relation::ForeignKey& key = table.foreignKeys[i];
         ConstraintRow row;
         row.oid = key.oid;
         // The name depends on the key's position in the list as well as on the table's name, so i
         // must be the index in foreignKeys.
         row.name = foreignKeyName(table.name, i);
         row.type = 'f';
         row.validated = !key.assumed;
         row.relation = table.oid;
         row.onUpdate = actionLetter(key.onUpdate);
         row.onDelete = actionLetter(key.onDelete);
         // Full matching is 'f'; any other setting is shown as 'u', the letter for simple
         // matching.
         row.match = key.match == Relation::Match::Full ? 'f' : 'u';
         row.key = numbersOf(key.attributes);
         // The referenced table is read under its latch; one past the table slots names nothing.
         if (key.references != noSchemaObjectId && (key.references & schemaObjectIndexMask) < catalog.getRelations().size()) {
            auto referenced = catalog.getLocked<Relation>(transaction, key.references);
            // If the reference was not resolved, these fields keep their defaults: confrelid and
            // conindid are 0 and confkey is NULL, but the row is still written.
            row.referenced = referenced->oid;
            row.index = referenced->primaryKey.oid;
            // confkey is taken from the referenced table's primary key, not from a column list
            // stored with the foreign key.
            row.referencedKey = numbersOf(referenced->primaryKey.attributes);
         }
         // The row holds copies, so it can be written after the referenced table has gone out of
         // scope.
         write(row);
      }
   }

   // Opens a row and writes the requested columns in the order asked for. OIDs of the constraint
   // and its relations go against the walked catalog, where these objects live.
   static void writeRow(VirtualTableRowData& rows, VirtualTableRowOffsets& offsets, const Configuration& configuration,
      const Schema& schema, const Schema& catalog, const Namespace& ns, const ConstraintRow& row) {
      beginRow(rows, offsets);
      for (uint32_t column : configuration.columns) {
         switch (column) {
            case Oid: writeOid(rows, catalog, row.oid); break;
            case Conname: writeText(rows, row.name); break;
            case Connamespace: writeOid(rows, catalog, ns.oid); break;
            // Letters are written as integer codes into Char1 columns, so 'p' is stored as 112.
            case Contype: writeInteger(rows, row.type); break;
            case Condeferrable:
            case Condeferred: writeBoolean(rows, false); break;
            case Convalidated: writeBoolean(rows, row.validated); break;
            case Conrelid: writeOid(rows, catalog, row.relation); break;
            case Contypid: writeOid(rows, schema, 0); break;
            case Conindid: writeOid(rows, catalog, row.index); break;
            case Confrelid: writeOid(rows, catalog, row.referenced); break;
            // For constraints other than foreign keys this and the next two letters are a blank,
            // not NULL, as their columns are declared non-nullable.
            case Confupdtype: writeInteger(rows, row.onUpdate); break;
            case Confdeltype: writeInteger(rows, row.onDelete); break;
            case Confmatchtype: writeInteger(rows, row.match); break;
            case Conislocal: writeBoolean(rows, true); break;
            case Coninhcount: writeInteger(rows, 0); break;
            case Conkey: writeNullableSmallIntArray(rows, row.key); break;
            case Confkey:
               if (row.referencedKey) writeNullableSmallIntArray(rows, *row.referencedKey);
               else writeNull(rows);
               break;
            // Operator lists and check expressions are not produced; the columns exist so that
            // queries naming them find them.
            case Conpfeqop:
            case Conppeqop:
            case Conffeqop:
            case Conexclop:
            case Conbin:
            case Consrc: writeNull(rows); break;
            default: break;
         }
      }
   }
};

const PgConstraint instance;

}

}
