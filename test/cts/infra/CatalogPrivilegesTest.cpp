// Tests of the privilege and ownership checks of catalog objects: owners, superusers, explicit
// grants, the defaults of entries without grants and the fixed rights of built-in entries.
#include "cts/infra/CatalogPrivileges.hpp"

#include "cts/infra/RoleInfo.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The grant option of a privilege is the same bit 16 places higher, so bit 0 becomes bit 16. This
// holds only for privileges within the low 16 bits.
constexpr uint32_t grantOption(uint32_t privileges) { return privileges << 16; }

class CatalogPrivileges : public test::SchemaTest {
   protected:
   // The base class has already set up the session and the transaction member is built before this
   // body runs, so roles can be added here. The role the attachment starts with is kept as alice;
   // bob and carol are new roles with nothing but the login flag set.
   CatalogPrivileges() {
      bob = addRole("bob");
      carol = addRole("carol");
      attachment = session.findAttachmentByAlias("db");
      alice = attachment->currentRoleId;
   }
   int32_t addRole(const std::string& name) {
      RoleInfo info;
      info.login = true;
      // Role ids are signed in the attachment and in the checks, where -1 can stand for a role
      // that names nothing, so the catalog's id is cast.
      return static_cast<int32_t>(ddl(transaction, [&] { return catalog().addRole(transaction, name, info, {}, {}); }));
   }
   SchemaObjectId addTableOwnedBy(const std::string& name, int32_t owner) {
      Relation::ConstraintSet constraints;
      RelationOptions options;
      Dependencies dependencies;
      return ddl(transaction, [&] {
         return catalog().addRelation(transaction, Schema::userNamespaceId, name, static_cast<SchemaObjectId>(owner),
            {Column("a", Type(TypeTag::Integer, true))}, constraints, false, options, dependencies);
      });
   }
   // As SET ROLE would: the memberships are computed again for the new role.
   void actAs(int32_t role) {
      attachment->currentRoleId = role;
      // Memberships gathered for the former role would otherwise still count in the next check.
      attachment->roleMemberships.clear();
   }
   CatalogObject tableObject(SchemaObjectId id) { return {&catalog(), id, SchemaEntryKind::Table}; }

   Transaction transaction{session};
   DatabaseAttachment* attachment = nullptr;
   int32_t alice = 0;
   int32_t bob = 0;
   int32_t carol = 0;
};

TEST_F(CatalogPrivileges, WithoutGrantsTheOwnerHoldsEverythingAndOthersNothing) {
   SchemaObjectId t = addTableOwnedBy("t", bob);
   actAs(bob);
   EXPECT_TRUE(isOwner(transaction, tableObject(t)));
   EXPECT_TRUE(hasPrivileges(transaction, tableObject(t), SelectPrivilege | InsertPrivilege | grantOption(SelectPrivilege)));
   // Even the owner is refused a privilege that does not apply to tables.
   EXPECT_FALSE(hasPrivileges(transaction, tableObject(t), ExecutePrivilege));
   actAs(carol);
   EXPECT_FALSE(isOwner(transaction, tableObject(t)));
   EXPECT_FALSE(hasPrivileges(transaction, tableObject(t), SelectPrivilege));
}

TEST_F(CatalogPrivileges, WithGrantsTheOwnerKeepsOnlyTheGrantOptions) {
   SchemaObjectId t = addTableOwnedBy("t", bob);
   // The entry is changed in place through a reference, without a GRANT statement. Setting
   // permissionsSet makes the list count instead of the defaults for an entry without grants.
   Relation& entry = catalog().getRelations()[t];
   entry.permissionsSet = true;
   entry.permissions = {{static_cast<uint32_t>(carol), SelectPrivilege}};
   actAs(carol);
   EXPECT_TRUE(hasPrivileges(transaction, tableObject(t), SelectPrivilege));
   EXPECT_FALSE(hasPrivileges(transaction, tableObject(t), InsertPrivilege));
   EXPECT_FALSE(hasPrivileges(transaction, tableObject(t), grantOption(SelectPrivilege)));
   actAs(bob);
   // The list names only carol, so bob loses the plain SELECT he had by default as owner. The
   // grant option stays with him, which lets an owner hand the privilege back to himself.
   EXPECT_FALSE(hasPrivileges(transaction, tableObject(t), SelectPrivilege));
   EXPECT_TRUE(hasPrivileges(transaction, tableObject(t), grantOption(SelectPrivilege)));
   EXPECT_TRUE(isOwner(transaction, tableObject(t)));
}

TEST_F(CatalogPrivileges, ARoleNamedIsWeighedInsteadOfTheCurrentOne) {
   SchemaObjectId t = addTableOwnedBy("t", bob);
   Relation& entry = catalog().getRelations()[t];
   entry.permissionsSet = true;
   entry.permissions = {{static_cast<uint32_t>(carol), SelectPrivilege}};
   // With carol as the current role, the answers for bob and for -1 can only come from the role
   // passed in.
   actAs(carol);
   // The current role holds SELECT, the owner only the grant options, a role that names nothing what PUBLIC holds.
   EXPECT_FALSE(roleHasPrivileges(transaction, tableObject(t), bob, SelectPrivilege));
   EXPECT_TRUE(roleHasPrivileges(transaction, tableObject(t), bob, grantOption(SelectPrivilege)));
   EXPECT_TRUE(roleHasPrivileges(transaction, tableObject(t), carol, SelectPrivilege));
   EXPECT_FALSE(roleHasPrivileges(transaction, tableObject(t), -1, SelectPrivilege));
   // The current role's answer without filling the session's memberships.
   EXPECT_TRUE(hasPrivilegesSharingSession(transaction, tableObject(t), SelectPrivilege));
   EXPECT_FALSE(hasPrivilegesSharingSession(transaction, tableObject(t), InsertPrivilege));
   // This relies on actAs having emptied the memberships and on no hasPrivileges call since then.
   // A check added above that fills them would break the expectation.
   EXPECT_TRUE(attachment->roleMemberships.empty());
   // Grantee 0 is PUBLIC. The new list replaces carol's grant, and the same question for -1 that
   // was refused above is now answered with yes.
   entry.permissions = {{0, SelectPrivilege}};
   EXPECT_TRUE(roleHasPrivileges(transaction, tableObject(t), -1, SelectPrivilege));
}

TEST_F(CatalogPrivileges, DatabasesAndNamespacesHaveTheirDefaults) {
   SchemaObjectId sales =
      ddl(transaction, [&] { return catalog().addNamespace(transaction, "sales", static_cast<SchemaObjectId>(alice), false).id; });
   // The owner is set explicitly so that bob is not the database's owner and gets only what the
   // defaults give to other roles.
   catalog().getLogicalDatabase().owner = static_cast<uint32_t>(alice);
   actAs(bob);
   CatalogObject database{&catalog(), 0, SchemaEntryKind::Database};
   EXPECT_TRUE(hasPrivileges(transaction, database, TemporaryPrivilege | ConnectPrivilege));
   EXPECT_FALSE(hasPrivileges(transaction, database, CreatePrivilege));
   CatalogObject salesNamespace{&catalog(), sales, SchemaEntryKind::Namespace};
   // A namespace without grants gives other roles nothing, not even usage; the public namespace
   // below is the exception.
   EXPECT_FALSE(hasPrivileges(transaction, salesNamespace, UsagePrivilege));
   EXPECT_FALSE(isOwner(transaction, salesNamespace));
   // The public namespace belongs to the database's first role: every other role uses it, none creates there.
   CatalogObject publicNamespace{&catalog(), Schema::userNamespaceId, SchemaEntryKind::Namespace};
   EXPECT_TRUE(hasPrivileges(transaction, publicNamespace, UsagePrivilege));
   EXPECT_FALSE(hasPrivileges(transaction, publicNamespace, CreatePrivilege));
   EXPECT_FALSE(isOwner(transaction, publicNamespace));
   actAs(alice);
   // One call asks for the privilege together with its grant option, the low bit and the bit 16
   // places above it.
   EXPECT_TRUE(hasPrivileges(transaction, salesNamespace, CreatePrivilege | grantOption(CreatePrivilege)));
}

TEST_F(CatalogPrivileges, BuiltInEntriesAndScriptTablesHaveFixedRights) {
   struct Case {
      SchemaEntryKind kind;
      SchemaObjectId id;
      uint32_t granted;
      uint32_t refused;
   };
   // Each row pairs a right that must be held with one that must be refused. The last row is a
   // table whose id has the top bit set; the test adds no relation under that id, so the rights
   // follow from the kind and id alone.
   const Case cases[] = {
      {SchemaEntryKind::VirtualTable, 1, SelectPrivilege, InsertPrivilege},
      {SchemaEntryKind::BuiltinFunction, 1, ExecutePrivilege, grantOption(ExecutePrivilege)},
      {SchemaEntryKind::BuiltinType, 1, UsagePrivilege, CreatePrivilege},
      {SchemaEntryKind::Table, 0x80000001u, InsertPrivilege | TriggerPrivilege, grantOption(InsertPrivilege)},
   };
   // Superusers included.
   for (int32_t role : {bob, alice}) {
      actAs(role);
      for (const Case& c : cases) {
         CatalogObject object{&catalog(), c.id, c.kind};
         EXPECT_TRUE(hasPrivileges(transaction, object, c.granted)) << static_cast<int>(c.kind);
         EXPECT_FALSE(hasPrivileges(transaction, object, c.refused)) << static_cast<int>(c.kind);
      }
   }
   // The loop ends with alice, a superuser, so the role is switched back: the ownership checks are
   // about an ordinary role.
   actAs(bob);
   EXPECT_FALSE(isOwner(transaction, {&catalog(), 1, SchemaEntryKind::VirtualTable}));
   EXPECT_FALSE(isOwner(transaction, {&catalog(), 0x80000001u, SchemaEntryKind::Table}));
}

TEST_F(CatalogPrivileges, ASuperuserOwnsAndHoldsEverything) {
   SchemaObjectId t = addTableOwnedBy("t", bob);
   actAs(alice);
   // The rest has meaning only if alice is a superuser, so the test stops here otherwise. The
   // table belongs to bob, so her rights cannot come from owning it.
   ASSERT_TRUE(session.isSuperuser(catalog()));
   EXPECT_TRUE(isOwner(transaction, tableObject(t)));
   EXPECT_TRUE(hasPrivileges(transaction, tableObject(t), DeletePrivilege | grantOption(DeletePrivilege)));
}

}
}
