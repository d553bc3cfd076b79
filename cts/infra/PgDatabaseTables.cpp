// The database listing pg_database, one row per database loaded in the process with PostgreSQL's usual values
// for what the engine does not have, and pg_tablespace, its two fixed tablespaces.
#include "rts/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

// Values are positions in the lists that describeColumns fills, so the order here must follow
// names and types: Datname is 1 and names[1] is "datname". produce gets the requested positions in
// configuration.columns and switches on them. Adding or moving a column means changing the enum,
// both lists and the switch together; a mismatch still compiles but puts values under the wrong
// heading.
enum DatabaseColumn : uint32_t {
   DatOid, Datname, Datdba, Encoding, Datcollate, Datctype, Datistemplate, Datallowconn, Datconnlimit, Datlastsysoid,
   Datfrozenxid, Dattablespace, Datacl, Datlocprovider, Daticulocale
};

// The role that owns a database: the initial user, role 1 of its catalog.
constexpr SchemaObjectId ownerRoleId = 1;
// The "pg_default" tablespace.
constexpr uint32_t defaultTablespaceOid = 1663;

// The rows come from the process-wide registry, not from the queried schema, which serves only as
// the context for some of the OIDs written. The transaction is not used, so the listing does not
// depend on its visibility.
class PgDatabase final : public VirtualTableBase {
   public:
   PgDatabase() : VirtualTableBase("pg_database", 1262, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "datname", "datdba", "encoding", "datcollate", "datctype", "datistemplate", "datallowconn", "datconnlimit",
         "datlastsysoid", "datfrozenxid", "dattablespace", "datacl", "datlocprovider", "daticulocale"};
      // The flag goes with the writer that produce uses: columns typed false get the plain
      // writers, those typed true get writeNull or a writeNullable function. Change both sides
      // together.
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false), boolean(TypeTag::Bool, false), integer(TypeTag::Integer, false);
      // datacl takes the tag one above AclItem. This relies on TypeTag placing the array form of a
      // type directly after its element type; reordering that enum would silently change the
      // column's type.
      types = {oid, text, oid, integer, text, text, boolean, boolean, integer, oid, Type(TypeTag::BigInt, false), oid,
         Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::AclItem) + 1), true), Type(TypeTag::Char1, false), Type(TypeTag::Varchar, true)};
      hidden.assign(names.size(), false);
      // Must follow the assign, which gives the vector its size.
      hidden[DatOid] = true;
      isView = false;
   }

   void produce(Transaction&, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      ServerInfrastructure* infrastructure = ServerInfrastructure::get();
      // Without a server infrastructure the table is simply empty; no error is raised.
      if (!infrastructure) return;
      // The references keep the databases loaded while their rows are written; they are given back on every path.
      std::vector<DatabaseRegistry::Reference> databases = infrastructure->getDatabaseRegistry().getLoadedDatabases();
      for (const DatabaseRegistry::Reference& database : databases) {
         // The registry hands out catalogs as read-only; only the catalog's own entry is read here.
         auto* catalog = const_cast<Schema*>(static_cast<const Schema*>(database.getCatalog()));
         // Tested before beginRow, so a database without a catalog leaves no half-written row
         // behind.
         if (!catalog) continue;
         const auto& roles = catalog->getRoles();
         // The size test guards the index: a list of one slot gives owner 0, a list of two or more
         // gives the OID in slot 1.
         const uint32_t owner = roles.size() > ownerRoleId ? roles[ownerRoleId].oid : 0;
         beginRow(rows, offsets);
         // Values are appended in the order requested, not in enum order: columns {3, 1} write the
         // encoding first and then the name.
         for (uint32_t column : configuration.columns) {
            switch (column) {
               // The database's own OID is written in the context of its own catalog; the other
               // OIDs in this row use the queried schema.
               case DatOid: writeOid(rows, *catalog, catalog->getLogicalDatabase().oid); break;
               case Datname: writeText(rows, database.getDatabaseId().getName()); break;
               case Datdba: writeOid(rows, schema, owner); break;
               case Encoding: writeInteger(rows, 6); break;
               case Datcollate:
               case Datctype: writeText(rows, "en_US.UTF-8"); break;
               case Datistemplate: writeBoolean(rows, false); break;
               case Datallowconn: writeBoolean(rows, true); break;
               case Datconnlimit: writeInteger(rows, -1); break;
               case Datlastsysoid: writeOid(rows, schema, 9999); break;
               case Datfrozenxid: writeBigInt(rows, 0); break;
               case Dattablespace: writeOid(rows, schema, defaultTablespaceOid); break;
               case Datacl: writeNullableAclArray(rows, *catalog, catalog->getLogicalDatabase()); break;
               // A Char1 value goes through the integer writer as its character code, so 'c' is
               // written as 99.
               case Datlocprovider: writeInteger(rows, 'c'); break;
               case Daticulocale: writeNull(rows); break;
               // An unlisted position writes nothing and would leave the row one value short, so
               // each described column needs a case.
               default: break;
            }
         }
      }
   }
};

// Both rows are constants, so neither the transaction nor any catalog list is read. Columns are
// addressed by literal position, 0 for oid to 5 for spcoptions, and these numbers must follow the
// order of names.
class PgTablespace final : public VirtualTableBase {
   public:
   PgTablespace() : VirtualTableBase("pg_tablespace", 1213, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "spcname", "spcowner", "spclocation", "spcacl", "spcoptions"};
      const Type oid(TypeTag::Oid, false), text(TypeTag::Varchar, false);
      types = {oid, text, oid, text, Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::AclItem) + 1), true),
         Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true)};
      hidden.assign(names.size(), false);
      hidden[0] = true;
      isView = false;
   }

   void produce(Transaction&, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // The first entry shares defaultTablespaceOid with dattablespace above, so joining
      // pg_database to pg_tablespace on that OID finds "pg_default" for each listed database.
      constexpr struct {
         uint32_t oid;
         const char* name;
      } tablespaces[] = {{defaultTablespaceOid, "pg_default"}, {1664, "pg_global"}};
      for (const auto& tablespace : tablespaces) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case 0: writeOid(rows, schema, tablespace.oid); break;
               case 1: writeText(rows, tablespace.name); break;
               case 2: writeOid(rows, schema, 10); break;
               case 3: writeText(rows, ""); break;
               case 4:
               case 5: writeNull(rows); break;
               default: break;
            }
         }
      }
   }
};

// Objects in an unnamed namespace cannot be named from other files, and nothing here uses them
// either. They matter for the base constructor that runs during static initialization, so they
// must not be removed as unused. They hold no fields of their own.
const PgDatabase databaseInstance;
const PgTablespace tablespaceInstance;

}

}
