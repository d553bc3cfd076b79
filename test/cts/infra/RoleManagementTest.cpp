// Tests of the role statements' catalog work: who may create and drop which roles, the
// memberships CREATE ROLE makes, passwords kept only as verifiers, renaming by name and the
// reuse of dropped role ids.
#include "cts/infra/Schema.hpp"

#include "infra/util/Scram.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::failureOf;

// The helpers run their catalog changes through ddl in one shared transaction, so each step of a
// test sees the roles made or dropped before it. Refusals are caught with failureOf, after which
// the test goes on in the same transaction and checks that nothing was left behind.
class RoleManagement : public test::SchemaTest {
   protected:
   using Names = std::vector<std::string>;

   // Role 1 ("alice") is the superuser that owns the database.
   SchemaObjectId create(const std::string& name, SchemaObjectId creator = 1, RoleInfo info = {}, Names members = {},
      Names admins = {}, Names joins = {}) {
      // info is this function's own copy, so whatever addRole changes in the record does not reach
      // the caller. The password test calls addRole directly where it needs to see that change.
      return ddl(transaction, [&] {
         return catalog().addRole(transaction, name, creator, info, members, admins, joins).id;
      });
   }
   RoleInfo withFlags(bool superuser, bool createrole) {
      RoleInfo info;
      info.superuser = superuser;
      info.createrole = createrole;
      return info;
   }
   const Role& role(SchemaObjectId id) { return catalog().getRoles()[id]; }
   // current is the role on whose behalf the drop is made, and its rights are the ones checked.
   void drop(SchemaObjectId current, Names names) {
      ddl(transaction, [&] { catalog().dropRoles(transaction, current, names); });
   }

   // As a member of the derived fixture it is built after the inherited session and destroyed
   // before it.
   Transaction transaction{session};
};

TEST_F(RoleManagement, CreationNeedsSuperuserOrCreateroleForANonSuperuser) {
   SchemaObjectId manager = create("manager", 1, withFlags(false, true));
   SchemaObjectId plain = create("plain");
   // createrole is enough to make an ordinary role, without being a superuser.
   EXPECT_FALSE(role(create("worker", manager)).superuser);

   // The manager fails because createrole does not extend to making superusers, and the plain role
   // has neither right. The id 12345 belongs to no role and is treated as one without rights, with
   // the same error as the others.
   struct Case {
      SchemaObjectId creator;
      bool superuser;
   } cases[] = {{manager, true}, {plain, false}, {plain, true}, {12345, false}};
   for (const Case& c : cases) {
      test::Failure refused = failureOf([&] { create("x", c.creator, withFlags(c.superuser, false)); });
      EXPECT_EQ(refused.state, "42501") << c.creator;
      EXPECT_EQ(refused.message, "permission denied to create role 'x'");
   }
   // All four refusals used the name x, so finding no such role shows that none of them left an
   // entry.
   EXPECT_EQ(catalog().findRoleId("x"), -1);
   EXPECT_TRUE(role(create("root", 1, withFlags(true, false))).superuser);
}

TEST_F(RoleManagement, AListedRoleThatDoesNotExistFailsBeforeAnythingChanges) {
   create("a");
   // Taken after "a" exists, so an unchanged size later means the failed statements added no role.
   uint64_t roleCount = catalog().getRoles().size();
   struct Case {
      // The missing role appears once in each list. In the first and last case the valid "a" comes
      // before it, so work done name by name would already have begun when "ghost" is reached.
      Names members, admins, joins;
   } cases[] = {{{"a", "ghost"}, {}, {}}, {{}, {"ghost"}, {}}, {{}, {}, {"a", "ghost"}}};
   for (const Case& c : cases) {
      test::Failure missing = failureOf([&] { create("r", 1, {}, c.members, c.admins, c.joins); });
      EXPECT_EQ(missing.state, "42704");
      EXPECT_EQ(missing.message, "role 'ghost' does not exist");
   }
   EXPECT_EQ(catalog().findRoleId("r"), -1);
   EXPECT_EQ(catalog().getRoles().size(), roleCount);
   // The first case named "a" as a member of "r", so a membership granted too early would remain
   // here.
   EXPECT_TRUE(role(catalog().findRoleId("a")).memberOf.empty());

   test::Failure duplicate = failureOf([&] { create("a"); });
   EXPECT_EQ(duplicate.state, "42710");
   EXPECT_EQ(duplicate.message, "role 'a' already exists");
}

TEST_F(RoleManagement, TheListsMakeMembersAdminsAndGroups) {
   SchemaObjectId member = create("member");
   SchemaObjectId admin = create("admin");
   SchemaObjectId group = create("group");
   // The three lists work in different directions. Members and admins are existing roles that join
   // the new one, admins with the right to administer it too, while the last list names roles the
   // new one joins itself.
   SchemaObjectId created = create("r", 1, {}, {"member"}, {"admin"}, {"group"});
   EXPECT_TRUE(role(member).memberOf.contains(created));
   EXPECT_FALSE(role(member).adminOf.contains(created));
   EXPECT_TRUE(role(admin).memberOf.contains(created));
   EXPECT_TRUE(role(admin).adminOf.contains(created));
   EXPECT_TRUE(role(created).memberOf.contains(group));
   // Joining a group makes the new role a plain member of it, not an admin.
   EXPECT_TRUE(role(created).adminOf.empty());
   // Sessions read memberships through the role's own view.
   const RoleEntry* view = catalog().findRole(static_cast<int32_t>(member), &transaction);
   ASSERT_NE(view, nullptr);
   EXPECT_EQ(view->memberOf, std::vector<int32_t>{static_cast<int32_t>(created)});
}

TEST_F(RoleManagement, JoiningARoleNeedsTheRightToGrantIt) {
   // The manager may create roles but is no superuser, so its right to grant a role depends on
   // being that role's admin.
   SchemaObjectId manager = create("manager", 1, withFlags(false, true));
   create("staff");
   create("admins", 1, withFlags(true, false));
   // A manager administers the roles it is named an admin of.
   SchemaObjectId team = create("team", 1, {}, {}, {"manager"});
   ASSERT_TRUE(role(manager).adminOf.contains(team));

   // The manager is an admin of neither role, and "admins" is a superuser role besides. Permission
   // to create "intruder" does not include putting it into them.
   for (const char* joined : {"staff", "admins"}) {
      test::Failure refused = failureOf([&] { create("intruder", manager, {}, {}, {}, {joined}); });
      EXPECT_EQ(refused.state, "42501") << joined;
      EXPECT_EQ(refused.message, "permission denied to grant role '" + std::string(joined) + "'");
   }
   EXPECT_EQ(catalog().findRoleId("intruder"), -1);
   // The manager administers "team", so the new role may join it. Taking "staff" as a member is
   // allowed as well, although the manager does not administer "staff": the right is needed for
   // the role being joined, and here that is the new one.
   SchemaObjectId recruit = create("recruit", manager, {}, {"staff"}, {}, {"team"});
   EXPECT_TRUE(role(recruit).memberOf.contains(team));
   // A superuser may put a new role into any role.
   EXPECT_TRUE(role(create("deputy", 1, {}, {}, {}, {"admins"})).memberOf.contains(catalog().findRoleId("admins")));
}

TEST_F(RoleManagement, PasswordsAreKeptAsVerifiersOfTheSessionsMethod) {
   auto withPassword = [](std::string password) {
      RoleInfo info;
      info.hasPassword = true;
      info.password = std::move(password);
      return info;
   };
   // The method is read from the session when a role is added, so changing the parameter between
   // calls changes the next verifier.
   session.setParameter("password_encryption", {"md5"});
   RoleInfo md5Info = withPassword("secret");
   SchemaObjectId md5 = ddl(transaction, [&] { return catalog().addRole(transaction, "md5user", 1, md5Info, {}, {}, {}).id; });
   // addRole received this record itself, and it must clear the plain password in the caller's
   // object too.
   EXPECT_EQ(md5Info.password, "");
   // The digest covers the password followed directly by the role name, here "secretmd5user".
   EXPECT_EQ(role(md5).password, "md5" + md5Hex(asBytes(std::string("secretmd5user"))));
   EXPECT_TRUE(role(md5).encrypted);
   EXPECT_TRUE(role(md5).hasPassword);

   session.setParameter("password_encryption", {"scram-sha-256"});
   SchemaObjectId scram = create("scramuser", 1, withPassword("secret"));
   EXPECT_TRUE(isScramVerifierText(role(scram).password)) << role(scram).password;
   // A ready verifier is kept as given.
   SchemaObjectId ready = create("ready", 1, withPassword(role(md5).password));
   // The session's method is SCRAM by now, yet the MD5 text stays as it is, even though it was
   // computed with another role's name.
   EXPECT_EQ(role(ready).password, role(md5).password);

   // The low-level entry point keeps no plain password either.
   SchemaObjectId direct = ddl(transaction, [&] { return catalog().addRole(transaction, "direct", withPassword("plain"), {}, {}); });
   EXPECT_TRUE(isScramVerifierText(role(direct).password));
   // hasPassword is not set in this record, so its text must be discarded and not hashed or
   // stored.
   RoleInfo stray;
   stray.password = "left over";
   EXPECT_EQ(role(create("nopassword", 1, stray)).password, "");
}

TEST_F(RoleManagement, DropChecksEveryRoleFirst) {
   SchemaObjectId manager = create("manager", 1, withFlags(false, true));
   SchemaObjectId plain = create("plain");
   create("root", 1, withFlags(true, false));
   // This role owns a table, and that reference is what blocks its drop below.
   SchemaObjectId owner = create("owner");
   RelationOptions options;
   Relation::ConstraintSet constraints;
   Dependencies deps;
   ddl(transaction, [&] { return catalog().addRelation(transaction, 32, "owned", owner, {}, constraints, false, options, deps); });

   // Three cases list the droppable "plain" before the role that causes the refusal, so dropping
   // names one at a time would lose it. The others show that a manager cannot drop itself and that
   // a role without createrole cannot drop another.
   struct Case {
      SchemaObjectId current;
      Names names;
      const char* state;
      const char* message;
   } cases[] = {
      {1, {"plain", "ghost"}, "42704", "role 'ghost' does not exist"},
      {manager, {"manager"}, "42501", "permission denied to drop role 'manager'"},
      {manager, {"plain", "root"}, "42501", "permission denied to drop role 'root'"},
      {plain, {"manager"}, "42501", "permission denied to drop role 'manager'"},
      {1, {"plain", "owner"}, "2BP01", "role 'owner' is still referenced"},
   };
   for (const Case& c : cases) {
      test::Failure refused = failureOf([&] { drop(c.current, c.names); });
      EXPECT_EQ(refused.state, c.state) << c.message;
      EXPECT_EQ(refused.message, c.message);
   }
   // Nothing was dropped by a refused statement.
   EXPECT_EQ(catalog().findRoleId("plain"), static_cast<int32_t>(plain));

   // The same role can be dropped once it is listed alone, and createrole is enough to do it.
   drop(manager, {"plain"});
   EXPECT_EQ(catalog().findRoleId("plain"), -1);
   // Id 0 is refused by the check whatever the other roles are.
   EXPECT_FALSE(catalog().couldDropRole(0));
}

TEST_F(RoleManagement, DroppingARoleRemovesItFromEveryMembership) {
   SchemaObjectId member = create("member");
   SchemaObjectId admin = create("admin");
   SchemaObjectId other = create("other");
   SchemaObjectId group = create("group", 1, {}, {"member", "other"}, {"admin"});
   SchemaObjectId keep = create("keep", 1, {}, {"member"});
   // Having members and an admin does not count as being referenced; those links are removed with
   // the role.
   ASSERT_TRUE(catalog().couldDropRole(group));
   drop(1, {"group"});
   // The member was in both "group" and "keep", so just the dropped id may disappear from its set.
   EXPECT_EQ(std::vector<uint32_t>(role(member).memberOf.begin(), role(member).memberOf.end()),
      std::vector<uint32_t>{keep});
   EXPECT_TRUE(role(admin).memberOf.empty());
   EXPECT_TRUE(role(admin).adminOf.empty());
   EXPECT_TRUE(role(other).memberOf.empty());
   // The view that sessions read has to follow the change too, not just the catalog's own role.
   EXPECT_EQ(catalog().findRole(static_cast<int32_t>(member), &transaction)->memberOf,
      std::vector<int32_t>{static_cast<int32_t>(keep)});
}

TEST_F(RoleManagement, TheLaterDroppedIdComesBackFirst) {
   SchemaObjectId first = create("first");
   SchemaObjectId second = create("second");
   // Two separate statements fix the order in which the ids become free.
   drop(1, {"first"});
   drop(1, {"second"});
   // Freed ids are handed out last in, first out: "third" gets the id of "second", and "fourth"
   // then gets the id of "first".
   EXPECT_EQ(create("third"), second);
   EXPECT_EQ(create("fourth"), first);
}

TEST_F(RoleManagement, RenamingByName) {
   SchemaObjectId bob = create("bob");
   create("carol");
   // The same name is no change, even for a name no role has.
   ddl(transaction, [&] { catalog().renameRole(transaction, std::string("nobody"), std::string("nobody")); });
   ddl(transaction, [&] { catalog().renameRole(transaction, std::string("bob"), std::string("robert")); });
   // The id survives the rename, so references by id stay valid while the old name is free.
   EXPECT_EQ(catalog().findRoleId("robert"), static_cast<int32_t>(bob));
   EXPECT_EQ(role(bob).name, "robert");

   // No role is called "bob" any more. Renaming reports this as a serialization failure, 40001,
   // and not as the undefined object error that CREATE ROLE and DROP ROLE give for a missing name.
   test::Failure gone = failureOf([&] { catalog().renameRole(transaction, std::string("bob"), std::string("x")); });
   EXPECT_EQ(gone.state, "40001");
   EXPECT_EQ(gone.message,
      "The referenced role is no longer valid due to a conflict with a concurrent transaction or a previous DROP statement.");
   // The source role exists here, so the failure comes from the target name, which "carol" still
   // holds.
   test::Failure taken = failureOf([&] { catalog().renameRole(transaction, std::string("robert"), std::string("carol")); });
   EXPECT_EQ(taken.state, "42710");
   EXPECT_EQ(taken.message, "role 'carol' already exists");
}

}
}
