// The pg_class system table: one row per table (followed by its indexes), view, external table, external
// stream and system table of the queried catalog, then of the session's temporary catalog.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// The order must match the names and types in describeColumns, since requested column numbers are
// compared with these values: Relname is 1 because "relname" is names[1].
enum Column : uint32_t {
   Oid, Relname, Relnamespace, Reltype, Reloftype, Relowner, Relam, Relfilenode, Reltablespace, Relpages, Reltuples,
   Reltoastrelid, Reltoastidxid, Relhasindex, Relisshared, Relpersistence, Relkind, Relnatts, Relchecks, Relhasoids,
   Relhaspkey, Relhasrules, Relhastriggers, Relhassubclass, Relfrozenxid, Relacl, Reloptions
};

// The values of one row that differ between rows.
struct ClassRow {
   // The field order matters: produce fills rows by position with brace lists, so a field moved or
   // inserted here shifts the values there.
   uint32_t oid = 0;
   // Borrowed from the catalog entry, index or member that holds the name. writeRow dereferences
   // it without a test, so it must be set before a row is written.
   const std::string* name = nullptr;
   uint32_t owner = 0;
   // Stays 0 except in index rows, which derive it from the index type.
   uint32_t accessMethod = 0;
   double tuples = 0;
   bool hasIndex = false;
   bool hasPrimaryKey = false;
   // 'r' is a table, 'i' an index, 'v' a view or an external table, and 'x' an external stream.
   char kind = 'r';
   // For an index this is the number of key columns. writeRow narrows it to 16 bits.
   size_t columnCount = 0;
   // The entry whose access-control list the row shows; none for a system table.
   const SchemaEntry* aclEntry = nullptr;
};

class PgClass final : public VirtualTableBase {
   public:
   PgClass() : VirtualTableBase("pg_class", 1259, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "relname", "relnamespace", "reltype", "reloftype", "relowner", "relam", "relfilenode",
         "reltablespace", "relpages", "reltuples", "reltoastrelid", "reltoastidxid", "relhasindex", "relisshared",
         "relpersistence", "relkind", "relnatts", "relchecks", "relhasoids", "relhaspkey", "relhasrules",
         "relhastriggers", "relhassubclass", "relfrozenxid", "relacl", "reloptions"};
      // Array types are formed by adding one to the element's tag, as for the access-list and text
      // arrays at the end.
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false), integer(TypeTag::Integer, false),
         real(TypeTag::Double, false), boolean(TypeTag::Bool, false), character(TypeTag::Char1, false),
         smallint(TypeTag::SmallInt, false), bigint(TypeTag::BigInt, false),
         acl(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::AclItem) + 1), true),
         texts(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true);
      types = {oid, text, oid, oid, oid, oid, oid, oid, oid, integer, real, oid, oid, boolean, boolean, character,
         character, smallint, smallint, boolean, boolean, boolean, boolean, boolean, bigint, acl, texts};
      hidden.assign(names.size(), false);
      // The oid column is flagged as hidden, which also makes pg_attribute leave it out when it
      // numbers this table's columns.
      hidden[Oid] = true;
      isView = false;
   }

   // For each latched member a ClassRow is filled according to the entry's kind and handed to
   // writeRow. Tables write their own rows inside the switch because their indexes follow; the
   // other listed kinds fall through to the single write after it.
   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         // Can be null, in which case tables report 0 tuples instead of asking for a count.
         Database* database = transaction.getSession().findDatabase(catalog);
         auto write = [&](const ClassRow& row) { writeRow(rows, offsets, configuration, schema, catalog, ns, row); };
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            const auto id = static_cast<SchemaObjectId>(member.entry.id);
            ClassRow row;
            // This name lasts for system tables; the other kinds replace the whole row, name
            // included, with values from their own entry.
            row.name = &member.name;
            switch (member.entry.kind) {
               case SchemaEntryKind::Table: {
                  auto table = catalog.getLocked<Relation>(transaction, id);
                  // Values go in by position. A table with a secondary index but no primary key
                  // gets hasIndex true and hasPrimaryKey false; either kind of index is enough for
                  // the first flag.
                  row = {table->oid, &table->name, catalogview::ownerOid(transaction, catalog, table->owner), 0,
                     database ? static_cast<double>(table->getTupleCount(*database, Relation::liveTupleCount)) : 0.0,
                     !table->primaryKey.attributes.empty() || !table->secondaryIndexes.empty(),
                     !table->primaryKey.attributes.empty(), 'r', table->attributes.size(), table.get()};
                  // Written before the indexes, so a table's row comes directly ahead of theirs.
                  // The row stays in use afterwards, as the index rows take their owner from it.
                  write(row);
                  auto writeIndex = [&](const Relation::Index& index) {
                     // An index has neither owner nor access list of its own here and shows those
                     // of its table. Its tuple count is a constant 0, not the table's count.
                     write({index.oid, &index.name, row.owner, catalogview::indexAccessMethodOid(index.type), 0, false, false,
                        'i', index.attributes.size(), table.get()});
                  };
                  if (!table->primaryKey.attributes.empty()) writeIndex(table->primaryKey);
                  for (const Relation::Index& index : table->secondaryIndexes) writeIndex(index);
                  // Skips the write after the switch, which would list the table a second time.
                  continue;
               }
               case SchemaEntryKind::VirtualTable: {
                  std::vector<std::string> names;
                  std::vector<Type> types;
                  std::vector<bool> hidden;
                  bool isView = false;
                  // Supplies the column names, whose number becomes relnatts, and tells whether
                  // the system table counts as a view.
                  VirtualTable::getTableSchema(id, names, types, hidden, isView);
                  // Views are moved to a separate OID range by the offset. PgAttribute adds the
                  // same offset, so both sides must change together.
                  row.oid = isView ? id + systemViewOidOffset : id;
                  // No owner is recorded for a system table, so it shows the owner of its
                  // namespace.
                  row.owner = catalogview::ownerOid(transaction, catalog, ns.owner);
                  row.kind = isView ? 'v' : 'r';
                  row.columnCount = names.size();
                  break;
               }
               case SchemaEntryKind::ExternalStream: {
                  auto stream = catalog.getLocked<ExternalStream>(transaction, id);
                  // The short brace list sets three fields and returns the rest to their defaults,
                  // so the kind, column count and access entry must be assigned after it, not
                  // before.
                  row = {stream->oid, &stream->name, catalogview::ownerOid(transaction, catalog, stream->owner)};
                  row.kind = 'x';
                  row.columnCount = stream->columns.size();
                  row.aclEntry = stream.get();
                  break;
               }
               case SchemaEntryKind::ExternalTable: {
                  auto external = catalog.getLocked<ExternalTable>(transaction, id);
                  row = {external->oid, &external->name, catalogview::ownerOid(transaction, catalog, external->owner)};
                  // An external table is listed with the same letter as a view, so relkind alone
                  // does not separate the two.
                  row.kind = 'v';
                  row.columnCount = external->attributes.size();
                  row.aclEntry = external.get();
                  break;
               }
               case SchemaEntryKind::View: {
                  auto view = catalog.getLocked<LogicalView>(transaction, id);
                  row = {view->oid, &view->name, catalogview::ownerOid(transaction, catalog, view->owner)};
                  row.kind = 'v';
                  row.columnCount = view->attributes.size();
                  row.aclEntry = view.get();
                  break;
               }
               // Entries of other kinds leave the loop pass here, before the shared write, and
               // produce no row.
               default: continue;
            }
            write(row);
         }
      });
   }

   private:
   // Writes the requested columns in the order asked for. OIDs of the relation and its namespace
   // go against the catalog being walked, owner and access-method OIDs against the queried schema.
   static void writeRow(VirtualTableRowData& rows, VirtualTableRowOffsets& offsets, const Configuration& configuration,
      const Schema& schema, const Schema& catalog, const Namespace& ns, const ClassRow& row) {
      using namespace virtualtable;
      beginRow(rows, offsets);
      for (uint32_t column : configuration.columns) {
         switch (column) {
            case Oid: writeOid(rows, catalog, row.oid); break;
            case Relname: writeText(rows, *row.name); break;
            case Relnamespace: writeOid(rows, catalog, ns.oid); break;
            case Relowner: writeOid(rows, schema, row.owner); break;
            case Relam: writeOid(rows, schema, row.accessMethod); break;
            // These columns share a constant 0, which stands for no such object.
            case Reltype:
            case Reloftype:
            case Relfilenode:
            case Reltablespace:
            case Reltoastrelid:
            case Reltoastidxid: writeOid(rows, schema, 0); break;
            case Relpages: writeInteger(rows, 0); break;
            case Reltuples: writeDouble(rows, row.tuples); break;
            case Relhasindex: writeBoolean(rows, row.hasIndex); break;
            case Relhaspkey: writeBoolean(rows, row.hasPrimaryKey); break;
            case Relisshared:
            case Relhasoids:
            case Relhasrules:
            case Relhastriggers:
            case Relhassubclass: writeBoolean(rows, false); break;
            // Depends on the catalog, not the relation: whatever is listed from a transient
            // catalog shows 't', the rest 'p'. Like relkind, the letter is written as its integer
            // code.
            case Relpersistence: writeInteger(rows, catalog.isTransient() ? 't' : 'p'); break;
            case Relkind: writeInteger(rows, row.kind); break;
            case Relnatts: writeSmallInt(rows, static_cast<int16_t>(row.columnCount)); break;
            case Relchecks: writeSmallInt(rows, 0); break;
            case Relfrozenxid: writeBigInt(rows, 0); break;
            case Relacl:
               // System tables leave aclEntry null and show NULL; index rows carry their table's
               // entry.
               if (row.aclEntry) writeNullableAclArray(rows, catalog, *row.aclEntry);
               else writeNull(rows);
               break;
            case Reloptions: writeNull(rows); break;
            default: break;
         }
      }
   }
};

const PgClass instance;

}

}
