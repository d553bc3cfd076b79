// The pg_namespace system table: one row per namespace of the queried catalog, then of the session's
// temporary catalog.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"

namespace norda {

namespace {

// Positions shared by names, types and the switch in produce. The enum is unscoped, so Oid alone
// means position 0 here, while the data type must be spelled TypeTag::Oid.
enum Column : uint32_t { Oid, Nspname, Nspowner, Nspacl };

class PgNamespace final : public VirtualTableBase {
   public:
   PgNamespace() : VirtualTableBase("pg_namespace", 2615, AccessScope::Namespaces) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "nspname", "nspowner", "nspacl"};
      // Only nspacl is nullable. Its type is the tag following AclItem, which must remain the
      // array form of that type.
      types = {Type(TypeTag::Oid, false), Type(TypeTag::Varchar, false), Type(TypeTag::Oid, false),
         Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::AclItem) + 1), true)};
      hidden.assign(names.size(), false);
      hidden[Oid] = true;
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      using namespace virtualtable;
      // Each namespace the walk visits gives exactly one row; nothing is filtered here, so which
      // namespaces appear is decided by forEachNamespace alone.
      catalogview::forEachNamespace(transaction, schema, [&](const Schema& catalog, const Namespace& ns) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               // Written with the catalog that holds the namespace, which for temporary namespaces
               // is not the queried one.
               case Oid: writeOid(rows, catalog, ns.oid); break;
               case Nspname: writeText(rows, ns.name); break;
               // The owner is qualified against the queried catalog, also for a temporary namespace.
               case Nspowner: writeOid(rows, schema, catalogview::ownerOid(transaction, catalog, ns.owner)); break;
               case Nspacl: writeNullableAclArray(rows, catalog, ns); break;
               default: break;
            }
         }
      });
   }
};

// Constructed once at startup through VirtualTableBase and otherwise not referred to in this
// namespace.
const PgNamespace instance;

}

}
