// The pg_index system table: one row per index of every listed table, the primary key's first, under the OIDs
// that pg_class lists for the index rows.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

namespace norda {

namespace {

using namespace virtualtable;

// The order is that of names and types in describeColumns, and the switch in produce uses the same
// numbers: Indkey is 11, as is the place of "indkey" and of its int2vector type.
enum IndexColumn : uint32_t {
   Indexrelid, Indrelid, Indnatts, Indisunique, Indisprimary, Indisexclusion, Indimmediate, Indisclustered, Indisvalid,
   Indcheckxmin, Indisready, Indkey, Indcollation, Indclass, Indoption, Indexprs, Indpred
};

// The constraint an index backs; none for the position of no constraint (all ones) or one past the list.
const Relation::Constraint* backedConstraint(const Relation& table, const Relation::Index& index) {
   // Both ends are checked before the position is used as an index. With two constraints, 0 and 1
   // pass, while -1 and 2 give nullptr.
   if (index.constraint < 0 || static_cast<size_t>(index.constraint) >= table.constraints.size()) return nullptr;
   // Points into the table's own vector, so the result is usable only while the caller holds the
   // table and the list is unchanged.
   return &table.constraints[static_cast<size_t>(index.constraint)];
}

class PgIndex final : public VirtualTableBase {
   public:
   PgIndex() : VirtualTableBase("pg_index", 2610, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"indexrelid", "indrelid", "indnatts", "indisunique", "indisprimary", "indisexclusion", "indimmediate",
         "indisclustered", "indisvalid", "indcheckxmin", "indisready", "indkey", "indcollation", "indclass", "indoption",
         "indexprs", "indpred"};
      // Only the text type is nullable here, because indexprs and indpred are the two columns that
      // produce writes as null.
      const Type oid(TypeTag::Oid, false), boolean(TypeTag::Bool, false), int2vector(TypeTag::Int2Vector, false),
         oidvector(TypeTag::OidVector, false), text(TypeTag::Varchar, true);
      types = {oid, oid, Type(TypeTag::SmallInt, false), boolean, boolean, boolean, boolean, boolean, boolean, boolean,
         boolean, int2vector, oidvector, oidvector, int2vector, text, text};
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // Views and external relations share this name class but are passed over before any
            // lookup.
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            // Writes one row for one index. It is used for the primary key and the secondary
            // indexes alike, and captures the table handle by reference, so it must not outlive
            // this loop iteration.
            auto write = [&](const Relation::Index& index) {
               const Relation::Constraint* constraint = backedConstraint(*table, index);
               // The key count also sizes the collation, operator class and option vectors below,
               // which keeps their lengths equal to indnatts and to the number of entries in
               // indkey.
               const size_t keys = index.attributes.size();
               beginRow(rows, offsets);
               for (uint32_t column : configuration.columns) {
                  switch (column) {
                     case Indexrelid: writeOid(rows, catalog, index.oid); break;
                     case Indrelid: writeOid(rows, catalog, table->oid); break;
                     case Indnatts: writeSmallInt(rows, static_cast<int16_t>(keys)); break;
                     // True exactly when backedConstraint finds an entry. The type of that
                     // constraint matters only for indisprimary, where the pointer is tested
                     // before it is read.
                     case Indisunique: writeBoolean(rows, constraint != nullptr); break;
                     case Indisprimary:
                        writeBoolean(rows, constraint && constraint->type == Relation::ConstraintType::PrimaryKey);
                        break;
                     case Indisexclusion:
                     case Indisclustered:
                     case Indcheckxmin: writeBoolean(rows, false); break;
                     case Indimmediate:
                     case Indisvalid:
                     case Indisready: writeBoolean(rows, true); break;
                     case Indkey: {
                        std::vector<int16_t> numbers;
                        // Stored positions count from 0, while PostgreSQL's attribute numbers
                        // count from 1: an index on positions {2, 0} is listed as {3, 1}. The key
                        // order of the index is preserved.
                        for (uint32_t position : index.attributes) numbers.push_back(static_cast<int16_t>(position + 1));
                        writeInt2Vector(rows, numbers);
                        break;
                     }
                     case Indcollation:
                     // One zero per key column, so an index over three columns gets three zeros
                     // rather than an empty vector.
                     case Indclass: writeOidVector(rows, schema, std::vector<uint32_t>(keys, 0)); break;
                     case Indoption: writeInt2Vector(rows, std::vector<int16_t>(keys, 0)); break;
                     case Indexprs:
                     case Indpred: writeNull(rows); break;
                     default: break;
                  }
               }
            };
            // A table without a primary key still has the primaryKey member, recognized by its
            // empty attribute list; writing it would list an index with no keys.
            if (!table->primaryKey.attributes.empty()) write(table->primaryKey);
            for (const Relation::Index& index : table->secondaryIndexes) write(index);
         }
      });
   }
};

// The unnamed namespace hides this object from other files, so its effect lies in running the base
// constructor at startup.
const PgIndex instance;

}

}
