// The pg_type system table: one row per PostgreSQL type identifier of the engine's basic types, in tag order, then
// the user-defined enum and composite types of the queried and the session's temporary catalog, each with its array.
#include "cts/infra/PgTypeTable.hpp"

#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

enum Column : uint32_t {
   Oid, Typname, Typnamespace, Typowner, Typlen, Typbyval, Typtype, Typcategory, Typispreferred, Typisdefined,
   Typdelim, Typrelid, Typelem, Typarray, Typinput, Typoutput, Typreceive, Typsend, Typmodin, Typmodout, Typanalyze,
   Typalign, Typstorage, Typnotnull, Typbasetype, Typtypmod, Typndims, Typcollation, Typdefaultbin, Typdefault, Typacl
};

// The tags below this one are types.
constexpr unsigned tagCount = 70;

// The identifier and length results describe the tag's type with; a tag whose identifier an earlier tag has
// (Struct after Enum) is not listed again. character(1), which results describe as character, is listed as
// the one-byte "char".
Type::PGType pgTypeOf(unsigned tag) {
   if (static_cast<TypeTag>(tag) == TypeTag::Char1) return {18, -1, 1};
   if (static_cast<TypeTag>(tag) == static_cast<TypeTag>(static_cast<unsigned>(TypeTag::Char1) | 1)) return {1002, -1, -1};
   return Type(static_cast<TypeTag>(tag), false).getPGType();
}

// The tags pg_type lists, in tag order: the first of each identifier.
const std::vector<unsigned>& listedTags() {
   static const std::vector<unsigned> tags = [] {
      std::vector<unsigned> result;
      std::unordered_set<uint32_t> listed;
      for (unsigned tag = 0; tag < tagCount; ++tag) {
         const uint32_t oid = pgTypeOf(tag).oid;
         if (oid != 0 && listed.insert(oid).second) result.push_back(tag);
      }
      return result;
   }();
   return tags;
}

bool isCollatable(TypeTag tag) {
   return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1;
}

// The values of one row that differ between rows.
struct TypeRow {
   uint32_t oid = 0;
   std::string name;
   uint32_t namespaceOid = 0;
   uint32_t owner = 1;
   int16_t length = 0;
   char type = 'b';
   char category = 'X';
   uint32_t element = 0;
   uint32_t array = 0;
   uint32_t collation = 0;
};

// A user-defined enum or composite type's row and that of its array, whose identifier is the next one. A composite
// type has no relation in pg_class to point to.
void addUserTypeRows(Transaction& transaction, const Schema& catalog, const Namespace& ns, std::vector<TypeRow>& rows) {
   for (const catalogview::Member& member : catalogview::latchedMembers(transaction, catalog, ns, NameClass::Type)) {
      if (member.entry.kind != SchemaEntryKind::Type) continue;
      const auto id = static_cast<SchemaObjectId>(member.entry.id);
      const auto type = catalog.getLocked<UDT>(transaction, id);
      const bool isEnum = type->kind == UDTType::Enum;
      const Type::PGType pg = UserTypeDirectory::typeOf(catalog, id, type->kind).getPGType();
      const uint32_t owner = catalogview::ownerOid(transaction, catalog, type->owner);
      rows.push_back({pg.oid, type->name, ns.oid, owner, pg.size, isEnum ? 'e' : 'c', isEnum ? 'E' : 'C', 0, pg.oid + 1});
      rows.push_back({pg.oid + 1, "_" + type->name, ns.oid, owner, -1, 'b', 'A', pg.oid, 0});
   }
}

class PgType final : public VirtualTableBase {
   public:
   PgType() : VirtualTableBase("pg_type", 1247, AccessScope::NamespacesAndRelations) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "typname", "typnamespace", "typowner", "typlen", "typbyval", "typtype", "typcategory",
         "typispreferred", "typisdefined", "typdelim", "typrelid", "typelem", "typarray", "typinput", "typoutput",
         "typreceive", "typsend", "typmodin", "typmodout", "typanalyze", "typalign", "typstorage", "typnotnull",
         "typbasetype", "typtypmod", "typndims", "typcollation", "typdefaultbin", "typdefault", "typacl"};
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false), smallint(TypeTag::SmallInt, false),
         boolean(TypeTag::Bool, false), character(TypeTag::Char1, false), integer(TypeTag::Integer, false),
         nullableText(TypeTag::Varchar, true), acl(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::AclItem) + 1), true);
      types = {oid, text, oid, oid, smallint, boolean, character, character, boolean, boolean, character, oid, oid, oid,
         oid, oid, oid, oid, oid, oid, oid, character, character, boolean, oid, integer, integer, oid, nullableText,
         nullableText, acl};
      hidden.assign(names.size(), false);
      hidden[Oid] = true;
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      std::vector<TypeRow> userTypes;
      catalogview::forEachNamespace(transaction, schema,
         [&](const Schema& catalog, const Namespace& ns) { addUserTypeRows(transaction, catalog, ns, userTypes); });
      std::unordered_set<uint32_t> userOids;
      for (const TypeRow& row : userTypes) userOids.insert(row.oid);
      const uint32_t namespaceOid = schema.getNamespaces().size() ? schema.getNamespaces()[Schema::pgCatalogNamespaceId].oid : Schema::pgCatalogOid;
      for (unsigned tag : listedTags()) {
         const Type type(static_cast<TypeTag>(tag), false);
         const Type::PGType pg = pgTypeOf(tag);
         // The generic enum and row types give way to a user-defined type that has taken their identifier.
         if (userOids.count(pg.oid)) continue;
         const bool isArray = tag & 1;
         std::ostringstream name;
         type.withNullable(true).format(name, true, true);
         writeRow(rows, offsets, configuration, schema,
            {pg.oid, name.str(), namespaceOid, 1, pg.size, 'b', 'X', isArray ? pgTypeOf(tag & ~1u).oid : 0, isArray ? 0 : pgTypeOf(tag | 1u).oid,
               !isArray && isCollatable(type.getTag()) ? 100u : 0u});
      }
      for (const TypeRow& row : userTypes) writeRow(rows, offsets, configuration, schema, row);
   }

   private:
   static void writeRow(VirtualTableRowData& rows, VirtualTableRowOffsets& offsets, const Configuration& configuration, const Schema& schema,
      const TypeRow& row) {
      beginRow(rows, offsets);
      for (uint32_t column : configuration.columns) {
         switch (column) {
            case Oid: writeOid(rows, schema, row.oid); break;
            case Typname: writeText(rows, row.name); break;
            case Typnamespace: writeOid(rows, schema, row.namespaceOid); break;
            case Typowner: writeOid(rows, schema, row.owner); break;
            case Typlen: writeSmallInt(rows, row.length); break;
            case Typbyval:
            case Typisdefined: writeBoolean(rows, true); break;
            case Typispreferred:
            case Typnotnull: writeBoolean(rows, false); break;
            case Typtype: writeInteger(rows, row.type); break;
            case Typcategory: writeInteger(rows, row.category); break;
            case Typdelim: writeInteger(rows, ','); break;
            case Typalign: writeInteger(rows, 'c'); break;
            case Typstorage: writeInteger(rows, 'p'); break;
            case Typelem: writeOid(rows, schema, row.element); break;
            case Typarray: writeOid(rows, schema, row.array); break;
            case Typrelid:
            case Typinput:
            case Typoutput:
            case Typreceive:
            case Typsend:
            case Typmodin:
            case Typmodout:
            case Typanalyze:
            case Typbasetype: writeOid(rows, schema, 0); break;
            case Typtypmod: writeInteger(rows, -1); break;
            case Typndims: writeInteger(rows, 0); break;
            case Typcollation: writeOid(rows, schema, row.collation); break;
            // No type carries privileges of its own: everyone may use them.
            case Typdefaultbin:
            case Typdefault:
            case Typacl: writeNull(rows); break;
            default: break;
         }
      }
   }
};

const PgType instance;

}

bool isListedTypeOid(uint32_t oid) {
   for (unsigned tag : listedTags())
      if (pgTypeOf(tag).oid == oid) return true;
   return false;
}

}
