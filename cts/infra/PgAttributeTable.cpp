// The pg_attribute and pg_attrdef system tables: the columns of every listed relation (tables with their
// indexes, system tables, external streams and tables, views) and the defaults of table columns.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/CollationOidRegistry.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/transaction/Transaction.hpp"

#include <map>
#include <optional>

namespace norda {

namespace {

using namespace virtualtable;

// Each enumerator is the position of its column in the name list of PgAttribute::describeColumns:
// Attname is 1, as "attname" is names[1]. writeAttribute compares requested column numbers with
// these values, so a column inserted here must go to the same place in the names and types there.
enum AttributeColumn : uint32_t {
   Attrelid, Attname, Atttypid, Attstattarget, Attlen, Attnum, Attndims, Attcacheoff, Atttypmod, Attbyval,
   Attstorage, Attalign, Attnotnull, Atthasdef, Attisdropped, Attislocal, Attinhcount, Attcollation, Attacl,
   Attoptions
};

// These positions follow the name list of PgAttrdef::describeColumns; Oid, being 0, also serves
// there as the index into the hidden flags.
enum AttrdefColumn : uint32_t { Oid, Adrelid, Adnum, Adbin, Adsrc };

using Options = std::map<std::string, std::string>;

// One column as a row shows it.
struct Attribute {
   // For an index row this is the OID of the index, not of its table; for a system view it is the
   // id shifted by systemViewOidOffset.
   uint32_t relation;
   // The name and collation are references and the options a pointer, so an Attribute must not
   // outlive the column it describes. The callers build it as a temporary for a single write while
   // the catalog object is still in scope.
   const std::string& name;
   Type type;
   // Counts from 1. In an index row it is the position within the index key, not the column's
   // position in the table.
   int16_t number;
   bool hasDefault;
   const std::string& collation;
   // The entry whose access-control list the row shows; none for index and system-table rows.
   const SchemaEntry* owner;
   // A null pointer and an empty map have the same effect: attoptions becomes NULL.
   const Options* options;
};

// Compares the exact tag, so an array of one of these types, whose tag is one higher than its
// element's, is not collatable here and gets collation OID 0.
bool isCollatable(TypeTag tag) {
   return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1;
}

// The fixed OIDs of the byte-wise collations, else the registry's OID of the canonical name; 0 for a name
// the registry does not have.
uint32_t collationOid(const Type& type, const std::string& collation) {
   // The type decides first: an integer column yields 0 even if a collation name is stored with
   // it.
   if (!isCollatable(type.getTag())) return 0;
   // A column without a stored collation reports the same OID as one that names "default".
   if (collation.empty()) return 100;
   std::string name = canonicalCollationName(collation);
   // Folds ASCII capitals alone, so a canonical name "POSIX" turns into "posix" and matches the
   // 951 case below. The registry is searched with the folded name too.
   for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
   if (name == "default") return 100;
   if (name == "c") return 950;
   if (name == "posix") return 951;
   if (name == "root") return 952;
   if (name == "binary") return 953;
   // pg_collation lists the entries of this same registry, so an OID returned from here can be
   // joined to a row there.
   const CollationOidRegistry::Entry* entry = getCollationOidRegistry().find(name);
   return entry ? entry->oid : 0;
}

// Appends one row: beginRow opens it, then the values follow in the order of the requested
// columns, which need not be the enum's order. The relation's OID and access list are written
// against the catalog that holds the relation, type and collation OIDs against the queried schema.
void writeAttribute(VirtualTableRowData& rows, VirtualTableRowOffsets& offsets, const std::vector<uint32_t>& columns,
   const Schema& schema, const Schema& catalog, const Attribute& attribute) {
   VirtualTableBase::beginRow(rows, offsets);
   // One lookup supplies the type's OID, size and modifier, so atttypid, attlen and atttypmod of a
   // row agree with each other.
   const Type::PGType pg = attribute.type.getPGType();
   for (uint32_t column : columns) {
      switch (column) {
         case Attrelid: writeOid(rows, catalog, attribute.relation); break;
         case Attname: writeText(rows, attribute.name); break;
         case Atttypid: writeOid(rows, schema, pg.oid); break;
         case Attstattarget:
         case Attinhcount: writeInteger(rows, 0); break;
         case Attlen: writeSmallInt(rows, pg.size); break;
         case Attnum: writeSmallInt(rows, attribute.number); break;
         // An array type's tag is its element's tag plus one, as describeColumns builds them, so
         // the low bit is 1 for arrays and 0 for scalars. This relies on element tags being even;
         // an array counts as one dimension.
         case Attndims: writeInteger(rows, static_cast<uint8_t>(attribute.type.getTag()) & 1); break;
         case Attcacheoff: writeInteger(rows, -1); break;
         case Atttypmod: writeInteger(rows, pg.modifier); break;
         case Attbyval:
         case Attisdropped: writeBoolean(rows, false); break;
         // The column is declared as Char1, and its value is written as the integer code of the
         // character, 112 for 'p'.
         case Attstorage: writeInteger(rows, 'p'); break;
         case Attalign: writeInteger(rows, 'c'); break;
         // Inverts the type's nullability, which is why produce makes the types of view columns
         // nullable before they get here.
         case Attnotnull: writeBoolean(rows, !attribute.type.isNullable()); break;
         case Atthasdef: writeBoolean(rows, attribute.hasDefault); break;
         case Attislocal: writeBoolean(rows, true); break;
         case Attcollation: writeOid(rows, schema, collationOid(attribute.type, attribute.collation)); break;
         case Attacl:
            // Index and system-table rows pass a null owner and so show NULL instead of an access
            // list.
            if (attribute.owner) writeNullableAclArray(rows, catalog, *attribute.owner);
            else writeNull(rows);
            break;
         case Attoptions: {
            // Checking for null first keeps system-table rows, which pass no options at all, from
            // being dereferenced.
            if (!attribute.options || attribute.options->empty()) {
               writeNull(rows);
               break;
            }
            std::vector<std::string> texts;
            // The map iterates in key order, so the texts come out sorted by key whatever order
            // the options were given in. A key "null-count" with value "12" becomes
            // "null-count=12".
            for (const auto& [key, value] : *attribute.options) texts.push_back(key + "=" + value);
            writeNullableTextArray(rows, texts);
            break;
         }
         default: break;
      }
   }
}

// Stand in where a column has no options or no collation. They have static lifetime, so the
// pointer or reference an Attribute takes to them stays valid.
const Options noOptions;
const std::string noCollation;

class PgAttribute final : public VirtualTableBase {
   public:
   PgAttribute() : VirtualTableBase("pg_attribute", 1249, AccessScope::NamespacesAndRelations) {}

   // Fills parallel vectors: entry i of names, types and hidden describes the same column, and i
   // is its value in AttributeColumn. Just attacl and attoptions are declared nullable, matching
   // the two cases of writeAttribute that can write NULL.
   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"attrelid", "attname", "atttypid", "attstattarget", "attlen", "attnum", "attndims", "attcacheoff",
         "atttypmod", "attbyval", "attstorage", "attalign", "attnotnull", "atthasdef", "attisdropped", "attislocal",
         "attinhcount", "attcollation", "attacl", "attoptions"};
      // There is no separate tag name for arrays here: the tag of an array type is computed as the
      // element's tag plus one, as for the access-list and text arrays below.
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false), integer(TypeTag::Integer, false),
         smallint(TypeTag::SmallInt, false), boolean(TypeTag::Bool, false), character(TypeTag::Char1, false),
         acl(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::AclItem) + 1), true),
         texts(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true);
      types = {oid, text, oid, integer, smallint, smallint, integer, integer, integer, boolean, character, character,
         boolean, boolean, boolean, boolean, integer, oid, acl, texts};
      hidden.assign(names.size(), false);
      isView = false;
   }

   // Walks the namespaces and their latched relation entries, then fetches each object by its kind
   // and writes one row per column. Rows are written while the fetched object is in scope, because
   // Attribute refers into it instead of copying.
   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      auto write = [&](const Schema& catalog, const Attribute& attribute) {
         writeAttribute(rows, offsets, configuration.columns, schema, catalog, attribute);
      };
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            const auto id = static_cast<SchemaObjectId>(member.entry.id);
            // A view's columns are never NOT NULL, as PostgreSQL lists them, whatever its query's types say.
            auto listColumns = [&](const SchemaEntry& entry, const std::vector<Column>& columns, bool withDefaults, bool isView = false) {
               // Stored positions count from 0 and attnum from 1, so the column at j = 0 is listed
               // as number 1.
               for (size_t j = 0; j < columns.size(); ++j) {
                  const Column& column = columns[j];
                  // The entry is passed as owner, so each column shows the access list of its
                  // whole relation. With withDefaults false, atthasdef is false even for a column
                  // that has default text.
                  write(catalog, {entry.oid, column.name, isView ? column.type.withNullable(true) : column.type, static_cast<int16_t>(j + 1),
                     withDefaults && !column.defaultValue.empty(), column.collate, &entry,
                     column.options ? &*column.options : &noOptions});
               }
            };
            switch (member.entry.kind) {
               case SchemaEntryKind::Table: {
                  auto table = catalog.getLocked<Relation>(transaction, id);
                  const std::vector<Column>& columns = table->attributes;
                  for (size_t j = 0; j < columns.size(); ++j) {
                     const Column& column = columns[j];
                     // Works on a copy, because the null count added below must appear in the row
                     // without altering the options stored in the catalog.
                     Options options = column.options.value_or(Options{});
                     // The count is added for tables that keep null counts, and an option of that
                     // name already set on the column wins. It is asked of the transaction, so it
                     // is computed for this query, not read from the stored options.
                     if (!table->nullCounts.empty() && !options.contains("null-count"))
                        options["null-count"] = std::to_string(transaction.getVisibleNullCount({&catalog, table->id}, static_cast<uint32_t>(j)));
                     write(catalog, {table->oid, column.name, column.type, static_cast<int16_t>(j + 1), !column.defaultValue.empty(),
                        column.collate, table.get(), &options});
                  }
                  // Lists an index's key columns under the index's own OID. A key over positions
                  // {2, 0} gives number 1 with the name and type of columns[2], then number 2 with
                  // those of columns[0]. The options are the stored ones, without the computed
                  // null count.
                  auto listIndex = [&](const Relation::Index& index) {
                     for (size_t k = 0; k < index.attributes.size(); ++k) {
                        // A key position past the columns shows nothing rather than reading past them.
                        if (index.attributes[k] >= columns.size()) continue;
                        const Column& column = columns[index.attributes[k]];
                        write(catalog, {index.oid, column.name, column.type, static_cast<int16_t>(k + 1), !column.defaultValue.empty(),
                           column.collate, nullptr, column.options ? &*column.options : &noOptions});
                     }
                  };
                  // A table without a primary key has an empty attribute list in primaryKey, which
                  // must not be taken for an index.
                  if (!table->primaryKey.attributes.empty()) listIndex(table->primaryKey);
                  for (const Relation::Index& index : table->secondaryIndexes) listIndex(index);
                  break;
               }
               case SchemaEntryKind::VirtualTable: {
                  // System tables have no column list in the catalog; getTableSchema fills these
                  // four from the id.
                  std::vector<std::string> names;
                  std::vector<Type> types;
                  std::vector<bool> hidden;
                  bool isView = false;
                  VirtualTable::getTableSchema(id, names, types, hidden, isView);
                  // Advances for visible columns alone, so hidden ones leave no gap: pg_class
                  // hides its first column, oid, and relname is therefore number 1.
                  int16_t number = 0;
                  for (size_t j = 0; j < names.size(); ++j) {
                     // The size test comes first so that a hidden vector shorter than names counts
                     // the remaining columns as visible.
                     if (j < hidden.size() && hidden[j]) continue;
                     // pg_class applies the same offset to system views, so attrelid here and oid
                     // there stay equal.
                     write(catalog, {isView ? id + systemViewOidOffset : id, names[j], types[j], ++number, false, noCollation, nullptr, nullptr});
                  }
                  break;
               }
               case SchemaEntryKind::ExternalStream: {
                  auto stream = catalog.getLocked<ExternalStream>(transaction, id);
                  listColumns(*stream, stream->columns, false);
                  break;
               }
               case SchemaEntryKind::ExternalTable: {
                  auto external = catalog.getLocked<ExternalTable>(transaction, id);
                  listColumns(*external, external->attributes, false);
                  break;
               }
               case SchemaEntryKind::View: {
                  auto view = catalog.getLocked<LogicalView>(transaction, id);
                  // The last argument marks the entry as a view, which makes each listed type
                  // nullable and attnotnull false.
                  listColumns(*view, view->attributes, false, true);
                  break;
               }
               default: break;
            }
         }
      });
   }
};

// Lists one row per table column with default text. The rows pair with those of pg_attribute
// through adrelid and adnum, which are formed like attrelid and attnum.
class PgAttrdef final : public VirtualTableBase {
   public:
   PgAttrdef() : VirtualTableBase("pg_attrdef", 2604, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "adrelid", "adnum", "adbin", "adsrc"};
      types = {Type(TypeTag::Oid, false), Type(TypeTag::Oid, false), Type(TypeTag::SmallInt, false),
         Type(TypeTag::Varchar, true), Type(TypeTag::Varchar, true)};
      hidden.assign(names.size(), false);
      hidden[Oid] = true;
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Relation)) {
            // Defaults are listed for tables alone, in line with PgAttribute, which reports none
            // for streams, external tables and views.
            if (member.entry.kind != SchemaEntryKind::Table) continue;
            auto table = catalog.getLocked<Relation>(transaction, static_cast<SchemaObjectId>(member.entry.id));
            for (size_t j = 0; j < table->attributes.size(); ++j) {
               const std::string& text = table->attributes[j].defaultValue;
               // Empty text means no default. PgAttribute uses the same test for atthasdef, so the
               // two listings agree on which table columns have one.
               if (text.empty()) continue;
               beginRow(rows, offsets);
               for (uint32_t column : configuration.columns) {
                  switch (column) {
                     // The rows have no OID of their own and show 0, so this column cannot tell
                     // them apart; adrelid together with adnum does.
                     case Oid: writeOid(rows, catalog, 0); break;
                     case Adrelid: writeOid(rows, catalog, table->oid); break;
                     case Adnum: writeSmallInt(rows, static_cast<int16_t>(j + 1)); break;
                     case Adbin:
                     // Both columns show the stored default text; no separate internal form is
                     // produced for adbin.
                     case Adsrc: writeNullableText(rows, text); break;
                     default: break;
                  }
               }
            }
         }
      });
   }
};

const PgAttribute attributeInstance;
const PgAttrdef attrdefInstance;

}

}
