// The collation listing pg_collation: the five collations with fixed OIDs, then those of the collation OID
// registry, by which pg_attribute names its columns' collations.
#include "rts/types/Type.hpp"
#include "cts/infra/CollationOidRegistry.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <algorithm>
#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

// Positions in the name list of describeColumns; CollOid is also used there to mark the hidden
// column.
enum CollationColumn : uint32_t { CollOid, Collname, Collnamespace, Collowner, Collencoding, Collcollate, Collctype };

// These OIDs are repeated as literals in collationOid of the pg_attribute table, so a change to
// one must be made in both. The list feeds the rows of produce as well as listedCollationOids.
constexpr struct {
   uint32_t oid;
   const char* name;
   const char* locale;
} collations[] = {{100, "default", ""}, {950, "C", "C"}, {951, "POSIX", "POSIX"}, {952, "root", "root"}, {953, "binary", "binary"}};

class PgCollation final : public VirtualTableBase {
   public:
   PgCollation() : VirtualTableBase("pg_collation", 3456, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "collname", "collnamespace", "collowner", "collencoding", "collcollate", "collctype"};
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false);
      types = {oid, text, oid, oid, Type(TypeTag::Integer, false), text, text};
      hidden.assign(names.size(), false);
      hidden[CollOid] = true;
      isView = false;
   }

   // Needs no transaction: the rows come from the constant list and the registry, and the schema
   // serves for the namespace OID and for writing OIDs.
   void produce(Transaction&, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // The size test keeps an empty namespace list from being indexed; the constant OID then
      // takes its place.
      const uint32_t namespaceOid = schema.getNamespaces().size() ? schema.getNamespaces()[Schema::pgCatalogNamespaceId].oid : Schema::pgCatalogOid;
      // One locale argument fills both collcollate and collctype, so the two never differ within a
      // row.
      auto write = [&](uint32_t oid, std::string_view name, int32_t encoding, std::string_view locale) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case CollOid: writeOid(rows, schema, oid); break;
               case Collname: writeText(rows, name); break;
               case Collnamespace: writeOid(rows, schema, namespaceOid); break;
               case Collowner: writeOid(rows, schema, 1); break;
               case Collencoding: writeInteger(rows, encoding); break;
               case Collcollate:
               case Collctype: writeText(rows, locale); break;
               default: break;
            }
         }
      };
      // An encoding of -1 is PostgreSQL's mark for a collation that works with any encoding.
      for (const auto& collation : collations) write(collation.oid, collation.name, -1, collation.locale);
      // Registry collations are UTF-8's (encoding 6).
      for (const auto& [key, entry] : getCollationOidRegistry().getEntries()) write(entry.oid, entry.name, 6, entry.name);
   }
};

const PgCollation collationInstance;

}

// Gathers OIDs from the same two sources as produce, so the result matches the listed rows. It is
// sorted because the registry is walked by key, not by OID; duplicates would be kept.
std::vector<uint32_t> listedCollationOids() {
   std::vector<uint32_t> oids;
   for (const auto& collation : collations) oids.push_back(collation.oid);
   for (const auto& [key, entry] : getCollationOidRegistry().getEntries()) oids.push_back(entry.oid);
   std::sort(oids.begin(), oids.end());
   return oids;
}

}
