// The pg_type system table: one row per PostgreSQL type identifier of the engine's basic types, in tag order.
#include "cts/codegen/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <sstream>
#include <unordered_set>

namespace norda {

namespace {

using namespace virtualtable;

enum Column : uint32_t {
   Oid, Typname, Typnamespace, Typowner, Typlen, Typbyval, Typtype, Typcategory, Typispreferred, Typisdefined,
   Typdelim, Typrelid, Typelem, Typarray, Typinput, Typoutput, Typreceive, Typsend, Typmodin, Typmodout, Typanalyze,
   Typalign, Typstorage, Typnotnull, Typbasetype, Typtypmod, Typndims, Typcollation, Typdefaultbin, Typdefault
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
         "typbasetype", "typtypmod", "typndims", "typcollation", "typdefaultbin", "typdefault"};
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false), smallint(TypeTag::SmallInt, false),
         boolean(TypeTag::Bool, false), character(TypeTag::Char1, false), integer(TypeTag::Integer, false),
         nullableText(TypeTag::Varchar, true);
      types = {oid, text, oid, oid, smallint, boolean, character, character, boolean, boolean, character, oid, oid, oid,
         oid, oid, oid, oid, oid, oid, oid, character, character, boolean, oid, integer, integer, oid, nullableText,
         nullableText};
      hidden.assign(names.size(), false);
      hidden[Oid] = true;
      isView = false;
   }

   void produce(Transaction&, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      const uint32_t namespaceOid = schema.getNamespaces().size() ? schema.getNamespaces()[Schema::pgCatalogNamespaceId].oid : Schema::pgCatalogOid;
      std::unordered_set<uint32_t> listed;
      for (unsigned tag = 0; tag < tagCount; ++tag) {
         const Type type(static_cast<TypeTag>(tag), false);
         const Type::PGType pg = pgTypeOf(tag);
         if (pg.oid == 0 || !listed.insert(pg.oid).second) continue;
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
               case Typdefaultbin:
               case Typdefault: writeNull(rows); break;
               default: break;
            }
         }
      }
   }
};

const PgType instance;

}

}
