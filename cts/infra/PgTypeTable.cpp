// The pg_type system table: one row per PostgreSQL type identifier of the engine's basic types, in tag order.
#include "cts/infra/PgTypeTable.hpp"

#include "cts/codegen/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <sstream>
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

class PgType final : public VirtualTableBase {
   public:
   PgType() : VirtualTableBase("pg_type", 1247, AccessScope::None) {}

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

   void produce(Transaction&, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const uint32_t namespaceOid = schema.getNamespaces().size() ? schema.getNamespaces()[Schema::pgCatalogNamespaceId].oid : Schema::pgCatalogOid;
      for (unsigned tag : listedTags()) {
         const Type type(static_cast<TypeTag>(tag), false);
         const Type::PGType pg = pgTypeOf(tag);
         const bool isArray = tag & 1;
         const uint32_t element = isArray ? pgTypeOf(tag & ~1u).oid : 0;
         const uint32_t array = isArray ? 0 : pgTypeOf(tag | 1u).oid;
         std::ostringstream name;
         type.withNullable(true).format(name, true, true);
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case Oid: writeOid(rows, schema, pg.oid); break;
               case Typname: writeText(rows, name.str()); break;
               case Typnamespace: writeOid(rows, schema, namespaceOid); break;
               case Typowner: writeOid(rows, schema, 1); break;
               case Typlen: writeSmallInt(rows, pg.size); break;
               case Typbyval:
               case Typisdefined: writeBoolean(rows, true); break;
               case Typispreferred:
               case Typnotnull: writeBoolean(rows, false); break;
               case Typtype: writeInteger(rows, 'b'); break;
               case Typcategory: writeInteger(rows, 'X'); break;
               case Typdelim: writeInteger(rows, ','); break;
               case Typalign: writeInteger(rows, 'c'); break;
               case Typstorage: writeInteger(rows, 'p'); break;
               case Typelem: writeOid(rows, schema, element); break;
               case Typarray: writeOid(rows, schema, array); break;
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
               case Typcollation: writeOid(rows, schema, !isArray && isCollatable(type.getTag()) ? 100 : 0); break;
               // The built-in types carry no privileges of their own: everyone may use them.
               case Typdefaultbin:
               case Typdefault:
               case Typacl: writeNull(rows); break;
               default: break;
            }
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
