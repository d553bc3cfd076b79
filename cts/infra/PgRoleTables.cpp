// The role listings pg_authid, pg_roles and pg_user of the queried catalog, and pg_am, the fixed list of index
// access methods.
#include "rts/types/Type.hpp"
#include "cts/infra/CatalogViewWalk.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <mutex>

namespace norda {

namespace {

using namespace virtualtable;

// Calls visit with every live role of the catalog, in slot order, under the role list's spin lock. Slot 0 is
// PUBLIC, the nameless pseudo-role every role belongs to: no one logs in as it, and PostgreSQL lists no row for it.
template <class Visit>
void forEachRole(Transaction& transaction, const Schema& catalog, Visit&& visit) {
   // Taken once before the lock, so all roles of one listing are judged against the same
   // visibility and less work is done while others may be spinning.
   const uint64_t visibility = catalog.getVisibility(transaction);
   // The cast gives access to the list and its lock through a const catalog; no role is changed
   // here.
   auto& roles = const_cast<Schema&>(catalog).getRoles();
   // Held across all calls of visit. A visitor must therefore stay short and must not take this
   // lock again; the ones below only append values to the row buffers.
   std::lock_guard guard(roles.getListLock());
   // Starting at 1 also covers the small cases: a list with no slot or with only slot 0 calls
   // visit not once.
   for (uint64_t i = 1; i < roles.size(); ++i) {
      const Role& role = roles[static_cast<SchemaObjectId>(i)];
      // Two separate tests: the role must not be marked as dropped, and it must be visible to this
      // transaction. Because both are made here, the visitors need not repeat them. The reference
      // handed on is meant for use during the call only.
      if (!role.dropped.load(std::memory_order_acquire) && role.isVisible(visibility)) visit(role);
   }
}

// Here the OID comes first, at position 0, whereas the enum for pg_roles puts it last, at 12. The
// numbers of one role table must never be used with another.
enum AuthIdColumn : uint32_t {
   AuthOid, AuthRolname, AuthRolsuper, AuthRolinherit, AuthRolcreaterole, AuthRolcreatedb, AuthRolcatupdate,
   AuthRolcanlogin, AuthRolreplication, AuthRolconnlimit, AuthRolpassword, AuthRolvaliduntil
};

// Shares its row source with the two views below and differs from them in showing a stored
// password to some readers. The rights a role holds are copied straight from its fields.
class PgAuthId final : public VirtualTableBase {
   public:
   PgAuthId() : VirtualTableBase("pg_authid", 8007, AccessScope::Roles) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "rolname", "rolsuper", "rolinherit", "rolcreaterole", "rolcreatedb", "rolcatupdate", "rolcanlogin",
         "rolreplication", "rolconnlimit", "rolpassword", "rolvaliduntil"};
      // All columns but oid are nullable, which is why produce uses the writeNullable functions
      // even for values that are always present, such as the booleans.
      const Type boolean(TypeTag::Bool, true), text(TypeTag::Varchar, true);
      types = {Type(TypeTag::Oid, false), text, boolean, boolean, boolean, boolean, boolean, boolean, boolean,
         Type(TypeTag::Integer, true), text, Type(TypeTag::TimestampTZ, true)};
      hidden.assign(names.size(), false);
      hidden[AuthOid] = true;
      isView = false;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // A password verifier is as good as the password: only a superuser sees them.
      const bool superuser = transaction.getSession().getAuthenticatedUser().superuser;
      // The flag computed above concerns the user who reads the table; role.superuser below
      // concerns the role being listed. Mixing them up would decide password visibility by the
      // wrong person's rights.
      forEachRole(transaction, schema, [&](const Role& role) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case AuthOid: writeOid(rows, schema, role.oid); break;
               case AuthRolname: writeNullableText(rows, role.name); break;
               case AuthRolsuper: writeNullableBoolean(rows, role.superuser); break;
               case AuthRolinherit: writeNullableBoolean(rows, role.inherit); break;
               case AuthRolcreaterole: writeNullableBoolean(rows, role.createrole); break;
               case AuthRolcreatedb: writeNullableBoolean(rows, role.createdb); break;
               case AuthRolcanlogin: writeNullableBoolean(rows, role.login); break;
               // Constant for all roles, as no field of the role is consulted for these two.
               case AuthRolcatupdate:
               case AuthRolreplication: writeNullableBoolean(rows, false); break;
               case AuthRolconnlimit: writeNullableInteger(rows, -1); break;
               case AuthRolpassword:
                  // All three conditions must hold. A superuser still gets null for a role without
                  // a password, and also for one whose password is not marked as encrypted, so an
                  // unencrypted password is not shown to anyone.
                  if (superuser && role.hasPassword && role.encrypted) writeNullableText(rows, role.password);
                  else writeNull(rows);
                  break;
               case AuthRolvaliduntil:
                  // 0 stands for no expiry and becomes null. Other values pass unchanged through
                  // the 64-bit writer although the column is a TimestampTZ, so validUntil must
                  // already be in the engine's timestamp form.
                  if (role.validUntil != 0) writeNullableBigInt(rows, role.validUntil);
                  else writeNull(rows);
                  break;
               default: break;
            }
         }
      });
   }
};

// Follows the column order of pg_roles, with the configuration column and the OID at the end.
// Names carry other prefixes than in the enum above because both are unscoped and share one
// namespace.
enum RolesColumn : uint32_t {
   Rolname, Rolsuper, Rolinherit, Rolcreaterole, Rolcreatedb, Rolcatupdate, Rolcanlogin, Rolreplication, Rolconnlimit,
   Rolpassword, Rolvaliduntil, Rolconfig, RolesOid
};

// Lists the same roles as pg_authid, since both use forEachRole without a further filter, but is
// open about its OID column and never reads the stored password.
class PgRoles final : public VirtualTableBase {
   public:
   PgRoles() : VirtualTableBase("pg_roles", 8015, AccessScope::Roles) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"rolname", "rolsuper", "rolinherit", "rolcreaterole", "rolcreatedb", "rolcatupdate", "rolcanlogin",
         "rolreplication", "rolconnlimit", "rolpassword", "rolvaliduntil", "rolconfig", "oid"};
      const Type boolean(TypeTag::Bool, true), text(TypeTag::Varchar, true);
      types = {text, boolean, boolean, boolean, boolean, boolean, boolean, boolean, Type(TypeTag::Integer, true), text,
         Type(TypeTag::TimestampTZ, true), Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true),
         Type(TypeTag::Oid, true)};
      hidden.assign(names.size(), false);
      // Reported as a view, as in PostgreSQL, where pg_roles is a view over pg_authid. No column
      // is hidden, so oid is an ordinary one here.
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      forEachRole(transaction, schema, [&](const Role& role) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case Rolname: writeNullableText(rows, role.name); break;
               case Rolsuper: writeNullableBoolean(rows, role.superuser); break;
               case Rolinherit: writeNullableBoolean(rows, role.inherit); break;
               case Rolcreaterole: writeNullableBoolean(rows, role.createrole); break;
               case Rolcreatedb: writeNullableBoolean(rows, role.createdb); break;
               case Rolcanlogin: writeNullableBoolean(rows, role.login); break;
               case Rolcatupdate:
               case Rolreplication: writeNullableBoolean(rows, false); break;
               case Rolconnlimit: writeNullableInteger(rows, -1); break;
               // The same mask for all roles, with or without a password, so the column does not
               // reveal whether one is set.
               case Rolpassword: writeNullableText(rows, "********"); break;
               case Rolvaliduntil:
                  if (role.validUntil != 0) writeNullableBigInt(rows, role.validUntil);
                  else writeNull(rows);
                  break;
               case Rolconfig: writeNull(rows); break;
               // Uses the nullable writer because oid is typed nullable here, unlike in pg_authid.
               case RolesOid: writeNullableOid(rows, schema, role.oid); break;
               default: break;
            }
         }
      });
   }
};

// pg_user has its own column order: the superuser flag comes after the right to create databases,
// the reverse of the two tables above. Copying cases between them needs care.
enum UserColumn : uint32_t { Usename, Usesysid, Usecreatedb, Usesuper, Usecatupd, Userepl, Passwd, Valuntil, Useconfig };

// The roles that may log in; no password or verifier is ever shown.
class PgUser final : public VirtualTableBase {
   public:
   PgUser() : VirtualTableBase("pg_user", 8092, AccessScope::Roles) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"usename", "usesysid", "usecreatedb", "usesuper", "usecatupd", "userepl", "passwd", "valuntil", "useconfig"};
      const Type boolean(TypeTag::Bool, true), text(TypeTag::Varchar, true);
      types = {text, Type(TypeTag::Oid, true), boolean, boolean, boolean, boolean, text, Type(TypeTag::TimestampTZ, true),
         Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true)};
      hidden.assign(names.size(), false);
      isView = true;
   }

   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      forEachRole(transaction, schema, [&](const Role& role) {
         // Leaves only the visitor, so the walk goes on with the next role. It must precede
         // beginRow, otherwise a role that cannot log in would leave an empty row.
         if (!role.login) return;
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case Usename: writeNullableText(rows, role.name); break;
               case Usesysid: writeNullableOid(rows, schema, role.oid); break;
               case Usecreatedb: writeNullableBoolean(rows, role.createdb); break;
               case Usesuper: writeNullableBoolean(rows, role.superuser); break;
               case Usecatupd:
               case Userepl: writeNullableBoolean(rows, false); break;
               case Passwd: writeNullableText(rows, "********"); break;
               case Valuntil:
                  // Same rule as in the other role tables: 0 gives null, any other value is
                  // written as it is stored.
                  if (role.validUntil != 0) writeNullableBigInt(rows, role.validUntil);
                  else writeNull(rows);
                  break;
               case Useconfig: writeNull(rows); break;
               default: break;
            }
         }
      });
   }
};

// The access methods by physical index type, in type order.
constexpr struct {
   // The type is what identifies a method: it yields the OID and decides whether the keys are
   // reported as ordered. The name is only displayed.
   PhysicalIndexType type;
   const char* name;
} accessMethods[] = {{PhysicalIndexType::Hash, "hash"}, {PhysicalIndexType::Tree, "tree"}, {PhysicalIndexType::RadixTree, "radixtree"},
   {PhysicalIndexType::OaHash, "oahash"}, {PhysicalIndexType::None, "none"}};

// Independent of catalog and transaction: the rows come from the constant array above, one per
// entry, so a new index type appears only once it is added there. Columns are handled by ranges of
// positions instead of an enum.
class PgAm final : public VirtualTableBase {
   public:
   PgAm() : VirtualTableBase("pg_am", 2601, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "amname", "amstrategies", "amsupport", "amcanorder", "amcanorderbyop", "amcanbackward",
         "amcanunique", "amcanmulticol", "amoptionalkey", "amsearchnulls", "amstorage", "amclusterable", "ampredlocks",
         "amkeytype", "aminsert", "ambeginscan", "amgettuple", "amgetbitmap", "amrescan", "amendscan", "ammarkpos",
         "amrestrpos", "ambuild", "ambuildempty", "ambulkdelete", "amvacuumcleanup", "amcostestimate", "amoptions"};
      // All 29 columns start as Oid and the exceptions are then overwritten: 1 is text, 2 and 3
      // are small integers, 4 to 13 are booleans. Positions 0 and 14 to 28 keep the Oid type. The
      // ranges tested in produce must match these limits.
      types.assign(names.size(), Type(TypeTag::Oid, false));
      types[1] = Type(TypeTag::Varchar, false);
      types[2] = types[3] = Type(TypeTag::SmallInt, false);
      for (size_t i = 4; i <= 13; ++i) types[i] = Type(TypeTag::Bool, false);
      hidden.assign(names.size(), false);
      hidden[0] = true;
      isView = false;
   }

   void produce(Transaction&, Schema& schema, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      for (const auto& method : accessMethods) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            // The tests run from low to high and each range relies on the ones before it: column 3
            // reaches the small integer branch, 4 has its own rule, 12 is false and 20 is a zero
            // OID. Reordering them would let a wide range swallow a narrower one. The OID comes
            // from the shared catalogview function, so other users of that function agree with
            // this table.
            if (column == 0) writeOid(rows, schema, catalogview::indexAccessMethodOid(method.type));
            else if (column == 1) writeText(rows, method.name);
            else if (column <= 3) writeSmallInt(rows, 0);
            // The tree indexes keep their keys in order, as drivers ask before they show a column's direction.
            else if (column == 4) writeBoolean(rows, method.type == PhysicalIndexType::Tree || method.type == PhysicalIndexType::RadixTree);
            else if (column <= 13) writeBoolean(rows, false);
            else if (column <= 28) writeOid(rows, schema, 0);
         }
      }
   }
};

// The role tables and pg_am each need one object, as the base constructor receives a table's name
// and number only when that object is built. A new table class in this namespace has no effect
// until an instance is added here.
const PgAuthId authIdInstance;
const PgRoles rolesInstance;
const PgAm amInstance;
const PgUser userInstance;

}

}
