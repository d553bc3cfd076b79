// Tests of a session over real databases: its temporary database, the internal session, attachment roles, SET ROLE and SET SESSION AUTHORIZATION and the privilege queries.
#include "rts/runtime/session/Session.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/TemporaryDatabaseStorage.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"
#include "test/rts/database/TransientResourceStandIn.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda {
namespace {

// A catalog with the roles it was made with; a role marked hidden is invisible to transactions.
class RoleTableCatalog final : public DatabaseCatalog {
   public:
   // The position in the vector is the role id. The tests therefore list "PUBLIC" first, as role
   // 0, and count the other roles from 1.
   explicit RoleTableCatalog(std::vector<RoleEntry> roles) : roles(std::move(roles)) {}

   void destroyTablePartitions(uint32_t, Database&) override {}
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   // The first match wins, and -1 means that there is no such role. No transaction is passed, so a
   // hidden role is still found by name.
   int32_t findRoleId(std::string_view name) const override {
      for (size_t id = 0; id < roles.size(); ++id)
         if (roles[id].name == name) return static_cast<int32_t>(id);
      return -1;
   }
   const RoleEntry* findRole(int32_t roleId, const TransactionBase* transaction) const override {
      // Drops the two top bits of the id and uses the rest as the index: 0x40000002 becomes 2. An
      // id of -1 becomes 0x3fffffff, which lies past the end of these small tables and gives null.
      uint32_t slot = static_cast<uint32_t>(roleId) & 0x3fffffffu;
      // A lookup without a transaction still sees the hidden role.
      if (slot >= roles.size() || (transaction && slot == hiddenRole)) return nullptr;
      return &roles[slot];
   }

   // findRole() returns pointers into this vector, so it must not grow or shrink while they are in
   // use.
   std::vector<RoleEntry> roles;
   // The default matches no slot, because slots are masked to 30 bits. A test sets it to a role id
   // to make that role vanish.
   uint32_t hiddenRole = ~0u;
};

// The roles the next catalog is made with.
std::vector<RoleEntry>* nextRoles = nullptr;

// The roles are copied, since nextRoles points to a vector that lives only while a database is
// being made. Session databases are made while it is null and get a catalog without roles.
std::unique_ptr<DatabaseCatalog> makeRoleTableCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<RoleTableCatalog>(nextRoles ? *nextRoles : std::vector<RoleEntry>{});
}

class TestStorage final : public TemporaryDatabaseStorage {
   public:
   std::shared_ptr<StorageResource> createTemporaryResource(const std::string& name, uint16_t) override {
      // Noted before the failure check, so names also counts the attempts that fail.
      names.push_back(name);
      // 53100 is the PostgreSQL state for a full disk. Tests look for it again in the error that
      // the session passes on.
      if (fail) throw RuntimeException(makeSqlstate("53100"), LocalizedString("test", "disk full"));
      // A closed resource: the object store binds it but reads nothing from it.
      return std::make_shared<test::TransientResourceStandIn>(AccessMode::ReadWrite, StorageIdentifier{"sessionDB", "transient"});
   }

   std::vector<std::string> names;
   bool fail = false;
};

// Makes session databases over the test storage, as the server's infrastructure does over its
// transient storage provider.
class DatabaseInfrastructure final : public GlobalInfrastructure {
   public:
   // The tests need only createSessionDatabase(). The other services throw, so a session that
   // reached for one of them would fail its test.
   Scheduler& getScheduler() override { throw std::logic_error("no scheduler"); }
   AllocationContext createAllocationContext(AllocationProvenance, MemoryTrackerScope, MemoryLimit) override {
      throw std::logic_error("no allocation context");
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string&, uint64_t) override {
      throw std::logic_error("no spooling");
   }
   SessionDatabase createSessionDatabase(SessionId sessionId) override {
      // The database uses the tracker and the storage of this object, so both must outlive it.
      return Database::makeSessionDatabase(tracker, storage, sessionId);
   }
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId&, const logging::LogContext&, bool) override {
      throw std::logic_error("no registry in this test");
   }

   // A root of its own without a limit.
   LimitingTracker tracker{"session-test", 0, nullptr};
   TestStorage storage;
};

// The oid is 1000 plus the code of the first letter: "owner" gives 1000 + 111 = 1111. Names with
// the same first letter share an oid, so the tests do not tell roles apart by it.
RoleEntry role(const char* name, bool superuser = false, bool inherit = false, std::vector<int32_t> memberOf = {}) {
   return RoleEntry{name, 1000u + static_cast<uint32_t>(name[0]), superuser, inherit, std::move(memberOf)};
}

struct Failure {
   std::string state;
   std::string message;
};

// Returns the state and the message of a RuntimeException, or two empty strings if the action
// succeeds. Other exceptions pass through and fail the test.
Failure failureOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original()};
   }
   return {};
}

class SessionDatabaseTest : public testing::Test {
   protected:
   // Installs the role table catalog and turns on authorization support. Both are global to the
   // process, so TearDown() has to undo them.
   void SetUp() override {
      DatabaseCatalog::installMaker(&makeRoleTableCatalog);
      // Comes before the setting is turned on below, since it guards the enabling of experimental
      // features.
      ExperimentalFeature::enablingAllowed = true;
      authorization = dynamic_cast<Setting<bool>*>(GlobalSettings::lookupSetting("experimental_authorization_support"));
      // The pointer is null if the setting is not found or is not boolean. A fatal failure here
      // skips the test body but still runs TearDown(), which is why that function checks the
      // pointer.
      ASSERT_NE(authorization, nullptr);
      authorization->setAnyValue(std::any(true));
   }
   void TearDown() override {
      if (authorization) authorization->resetToDefault();
      ExperimentalFeature::enablingAllowed = false;
      DatabaseCatalog::installMaker(nullptr);
      nextRoles = nullptr;
   }

   // A database file's database whose catalog holds the roles.
   std::unique_ptr<Database> makeDatabase(std::vector<RoleEntry> roles) {
      // The catalog maker takes no roles as an argument, so they reach it through this global
      // while the constructor runs. It is cleared right after, because it points to a parameter of
      // this function.
      nextRoles = &roles;
      auto database = std::make_unique<Database>(infrastructure.tracker, "owner", DatabaseAccessMode::ReadWrite, true, 1);
      nextRoles = nullptr;
      return database;
   }
   // The cast holds because the maker installed in SetUp() makes only this type of catalog.
   static RoleTableCatalog& catalogOf(Database& database) { return static_cast<RoleTableCatalog&>(database.getCatalog()); }
   // Tests keep the returned reference while they attach further databases, so the session must
   // not move its attachments when it gains one.
   DatabaseAttachment& attach(Session& session, const std::string& alias, Database& database) {
      return session.attachDatabase(DatabaseAttachment(alias, database, catalogOf(database)));
   }

   // A member of the fixture, so it outlives the sessions and databases that the test bodies keep
   // in local variables.
   DatabaseInfrastructure infrastructure;
   Setting<bool>* authorization = nullptr;
};

TEST_F(SessionDatabaseTest, TheSessionDatabaseIsMadeOnFirstUseOnce) {
   Session session(infrastructure, SessionId{42});
   // Constructing a session does not yet create a database; the first access below does.
   EXPECT_TRUE(infrastructure.storage.names.empty());
   const RoleCatalog& catalog = session.getSessionSchema();
   EXPECT_EQ(&session.getSessionSchema(), &catalog);
   EXPECT_EQ(&session.getSessionDatabase().getCatalog(), &catalog);
   // A single entry after three accesses shows that the database was made once. Its name is built
   // from the session id.
   EXPECT_EQ(infrastructure.storage.names, std::vector<std::string>{"sessionDB_42"});
}

TEST_F(SessionDatabaseTest, AFailedCreationLeavesTheSessionWithoutADatabase) {
   Session session(infrastructure, SessionId{7});
   infrastructure.storage.fail = true;
   Failure failure = failureOf([&] { session.getSessionDatabase(); });
   EXPECT_EQ(failure.state, "53100");
   // The message gets a prefix, while the state of the storage error stays as it was.
   EXPECT_EQ(failure.message, "Cannot create temp database: disk full");
   infrastructure.storage.fail = false;
   session.getSessionDatabase();
   // The failure is not remembered: the second access tries again and succeeds. The two names are
   // the failed attempt and the successful one.
   EXPECT_EQ(infrastructure.storage.names.size(), 2u);
}

TEST_F(SessionDatabaseTest, AnInternalSessionRunsAsRoleOneWithItsDatabaseAsPostgres) {
   // An internal session runs as role 1, so the owner has to be the second entry.
   auto database = makeDatabase({role("PUBLIC"), role("owner", true)});
   Session first(infrastructure, *database, catalogOf(*database));
   Session second(infrastructure, *database, catalogOf(*database));
   EXPECT_EQ(first.getSessionId(), 1u);
   // Internal sessions are not given an id; they are numbered in the order of their construction.
   EXPECT_EQ(second.getSessionId(), 2u);
   EXPECT_EQ(first.getAuthenticatedUser().name, "owner");
   // The oid depends only on the name, so a role built afresh gives the same value as the one in
   // the catalog.
   EXPECT_EQ(first.getAuthenticatedUser().oid, role("owner").oid);
   EXPECT_TRUE(first.getAuthenticatedUser().superuser);
   EXPECT_EQ(first.getSessionUser(), "owner");
   EXPECT_EQ(first.getCurrentUser(), "owner");
   // Fatal, because front() on an empty list is undefined.
   ASSERT_EQ(first.getAttachedDatabases().size(), 1u);
   const DatabaseAttachment& attached = first.getAttachedDatabases().front();
   // The alias is fixed and does not come from the database's own name, "owner".
   EXPECT_EQ(attached.alias, "postgres");
   EXPECT_EQ(attached.database, database.get());
   EXPECT_EQ(attached.currentRoleId, 1);
}

TEST_F(SessionDatabaseTest, AttachingTakesTheAuthenticatedUsersRoleOrRefusesAccess) {
   auto a = makeDatabase({role("PUBLIC"), role("boss", true), role("x")});
   // The same roles in another order: "boss" is role 1 in the first database but role 2 here. Ids
   // are therefore valid in one database only and have to be looked up by name in each.
   auto b = makeDatabase({role("PUBLIC"), role("x"), role("boss", true)});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   attach(session, "a", *a);
   session.setRole("x");
   // Roles chosen before do not carry over to a database attached later.
   DatabaseAttachment& later = attach(session, "b", *b);
   // "boss" is 2 in this database. Had the chosen role "x" carried over, the current role would be
   // 1.
   EXPECT_EQ(later.currentRoleId, 2);
   EXPECT_EQ(later.sessionUserRoleId, 2);
   EXPECT_EQ(later.authenticatedUserRoleId, 2);

   auto foreign = makeDatabase({role("PUBLIC")});
   // This catalog does not know "boss", so attaching is refused with 42501, insufficient
   // privilege, and the session keeps the two attachments it had.
   Failure failure = failureOf([&] { attach(session, "c", *foreign); });
   EXPECT_EQ(failure.state, "42501");
   EXPECT_EQ(failure.message, "access denied");
   EXPECT_EQ(session.getAttachedDatabases().size(), 2u);
   EXPECT_EQ(session.findAttachment(catalogOf(*foreign)), nullptr);
}

TEST_F(SessionDatabaseTest, OnlyASuperuserTakesOtherIdentities) {
   auto database = makeDatabase({role("PUBLIC"), role("u"), role("v")});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"u", 11, false});
   DatabaseAttachment& attached = attach(session, "db", *database);
   // Naming one's own identity is allowed without superuser rights.
   session.setSessionAuthorization("u");
   EXPECT_EQ(attached.sessionUserRoleId, 1);
   // Without superuser rights even SET ROLE to the user's own name is refused, unlike SET SESSION
   // AUTHORIZATION above.
   struct Case {
      std::function<void()> action;
      const char* message;
   } cases[] = {
      {[&] { session.setSessionAuthorization("v"); }, "permission denied to set session authorization"},
      {[&] { session.setRole("u"); }, "permission denied to set role 'u'"},
      {[&] { session.setRole("v"); }, "permission denied to set role 'v'"},
   };
   for (const Case& c : cases) {
      Failure failure = failureOf(c.action);
      EXPECT_EQ(failure.state, "22023") << c.message;
      EXPECT_EQ(failure.message, c.message);
   }
   // The refused calls must leave the names and the role ids as they were.
   EXPECT_EQ(session.getSessionUser(), "u");
   EXPECT_EQ(session.getCurrentUser(), "u");
   EXPECT_EQ(attached.currentRoleId, 1);
}

TEST_F(SessionDatabaseTest, SetRoleNeedsAuthorizationSupport) {
   // Turns off again what SetUp() turned on.
   authorization->resetToDefault();
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   // The user is a superuser, so the refusal comes from the missing feature, state 0A000, and not
   // from missing rights.
   EXPECT_EQ(failureOf([&] { session.setRole("x"); }).state, "0A000");
   EXPECT_EQ(failureOf([&] { session.setSessionAuthorization("x"); }).state, "0A000");
   EXPECT_EQ(session.getCurrentUser(), "boss");
}

TEST_F(SessionDatabaseTest, ARoleMissingInOneAttachedDatabaseChangesNothing) {
   auto a = makeDatabase({role("PUBLIC"), role("boss", true), role("x")});
   auto b = makeDatabase({role("PUBLIC"), role("boss", true)});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   DatabaseAttachment& first = attach(session, "a", *a);
   DatabaseAttachment& second = attach(session, "b", *b);
   // Both methods have the same signature, so one loop over member pointers covers them.
   for (auto action : {&Session::setRole, &Session::setSessionAuthorization}) {
      Failure failure = failureOf([&] { (session.*action)("x"); });
      EXPECT_EQ(failure.state, "22023");
      EXPECT_EQ(failure.message, "role 'x' does not exist");
   }
   EXPECT_EQ(session.getCurrentUser(), "boss");
   EXPECT_EQ(session.getSessionUser(), "boss");
   // The first database does know "x", as role 2. The session must look the role up in all
   // attachments before it changes one, or this attachment would already have moved to 2.
   EXPECT_EQ(first.currentRoleId, 1);
   EXPECT_EQ(second.currentRoleId, 1);
}

TEST_F(SessionDatabaseTest, RoleChangesAndResetsMoveNamesAndRoleIdsTogether) {
   Session alone(infrastructure, SessionId{2});
   alone.setAuthenticatedUser({"boss", 5, true});
   // With no database attached there is no catalog to check the name against, so an unknown role
   // is accepted.
   alone.setRole("anyone");
   EXPECT_EQ(alone.getCurrentUser(), "anyone");

   auto database = makeDatabase({role("PUBLIC"), role("boss", true), role("x"), role("y")});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   DatabaseAttachment& attached = attach(session, "db", *database);
   session.setSessionAuthorization("x");
   // The session user is now "x", who is no superuser, yet this succeeds: the right to change
   // roles comes from the authenticated user "boss".
   session.setRole("y");
   EXPECT_EQ(session.getSessionUser(), "x");
   EXPECT_EQ(session.getCurrentUser(), "y");
   EXPECT_EQ(attached.sessionUserRoleId, 2);
   EXPECT_EQ(attached.currentRoleId, 3);
   // Goes back to the session user "x", not to the authenticated user.
   session.resetRole();
   EXPECT_EQ(session.getCurrentUser(), "x");
   EXPECT_EQ(attached.currentRoleId, 2);
   // Goes back to the authenticated user and takes the current role along, in the names as well as
   // in the attachment's ids.
   session.resetSessionAuthorization();
   EXPECT_EQ(session.getSessionUser(), "boss");
   EXPECT_EQ(session.getCurrentUser(), "boss");
   EXPECT_EQ(attached.sessionUserRoleId, 1);
   EXPECT_EQ(attached.currentRoleId, 1);
}

TEST_F(SessionDatabaseTest, RoleParametersSetShowAndResetTheIdentities) {
   auto database = makeDatabase({role("PUBLIC"), role("boss", true), role("x"), role("y")});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   DatabaseAttachment& attached = attach(session, "db", *database);
   // Reads a parameter through the interface behind SHOW and also fails the test if the parameter
   // is unknown.
   auto valuesOf = [&](std::string name) {
      std::vector<std::string> values;
      EXPECT_TRUE(session.getParameterValues(name, values)) << name;
      return values;
   };
   // As long as no role has been set, the parameter shows "none" and not the name of the current
   // user.
   EXPECT_EQ(valuesOf("role"), std::vector<std::string>{"none"});
   // The mixed case is intended: parameter names are matched without regard to case, as the
   // lower-case lookup below shows.
   session.setParameter("Session_Authorization", {"x"});
   session.setParameter("role", {"y"});
   EXPECT_EQ(valuesOf("role"), std::vector<std::string>{"y"});
   EXPECT_EQ(valuesOf("session_authorization"), std::vector<std::string>{"x"});
   // A role takes exactly one value. The refused list leaves "y" in place for the reset that
   // follows.
   EXPECT_EQ(failureOf([&] { session.setParameter("role", {"y", "x"}); }).state, "22023");
   session.resetParameter("role");
   // Only the role is reset, so the current role becomes the session user "x", which is role 2.
   EXPECT_EQ(attached.currentRoleId, 2);
   // Set again so that the full reset below has both identities to undo.
   session.setParameter("role", {"y"});
   // RESET ALL resets both identities.
   session.resetAllParameters();
   EXPECT_EQ(valuesOf("session_authorization"), std::vector<std::string>{"boss"});
   EXPECT_EQ(valuesOf("role"), std::vector<std::string>{"none"});
   EXPECT_EQ(attached.currentRoleId, 1);
}

TEST_F(SessionDatabaseTest, PrivilegeQueriesByCatalog) {
   auto database = makeDatabase({role("PUBLIC"), role("boss", true), role("x")});
   auto unattached = makeDatabase({role("PUBLIC"), role("boss", true)});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   attach(session, "db", *database);
   const RoleCatalog& temporary = session.getSessionSchema();
   TransactionBase transaction(&session);

   // The session's own temporary catalog has no roles. The user counts as superuser there, with -1
   // as the current role id, and hasRole() accepts that same id.
   EXPECT_TRUE(session.isSuperuser(temporary));
   EXPECT_EQ(session.getCurrentRoleId(temporary), -1);
   EXPECT_TRUE(session.hasRole(temporary, -1, transaction));
   // A catalog the session neither owns nor has attached answers like the built-in system catalog.
   EXPECT_FALSE(session.isSuperuser(catalogOf(*unattached)));
   EXPECT_EQ(session.getCurrentRoleId(catalogOf(*unattached)), -1);
   EXPECT_TRUE(session.getRoleMemberships(transaction, catalogOf(*unattached)).empty());

   EXPECT_TRUE(session.isSuperuser(catalogOf(*database)));
   // The attached database is the session's main one, and its current role is still "boss".
   EXPECT_TRUE(session.actsAsSuperuser());
   session.setRole("x");
   EXPECT_FALSE(session.isSuperuser(catalogOf(*database)));
   EXPECT_EQ(session.getCurrentRoleId(catalogOf(*database)), 2);
   // The main database's current role decides, not the identity that authenticated.
   EXPECT_FALSE(session.actsAsSuperuser());
}

TEST_F(SessionDatabaseTest, MembershipsFollowInheritingRolesAndAreRecomputedWhenStale) {
   // x inherits from y, y from z; w is a member of z but does not inherit.
   auto database = makeDatabase({role("PUBLIC"), role("boss", true), role("x", false, true, {3}),
      role("y", false, true, {4}), role("z"), role("w", false, false, {4})});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   DatabaseAttachment& attached = attach(session, "db", *database);
   TransactionBase transaction(&session);
   RoleTableCatalog& catalog = catalogOf(*database);
   using Roles = std::vector<int32_t>;
   // Copies the result into a vector, so that it can be compared and is not affected by later
   // recomputation.
   auto memberships = [&] {
      const auto& roles = session.getRoleMemberships(transaction, catalog);
      return Roles(roles.begin(), roles.end());
   };

   // The list holds PUBLIC, role 0, along with the current role, here "boss" with id 1.
   EXPECT_EQ(memberships(), (Roles{0, 1}));
   session.setRole("x");
   // Changing the role empties the stored list; the next query fills it again for the new role.
   EXPECT_TRUE(attached.roleMemberships.empty());
   // The walk goes from x (2) to y (3) and from there to z (4), since both x and y inherit.
   EXPECT_EQ(memberships(), (Roles{0, 2, 3, 4}));
   EXPECT_TRUE(session.hasRole(catalog, 4, transaction));
   EXPECT_FALSE(session.hasRole(catalog, 5, transaction));
   session.setRole("w");
   // w is a member of z, but it does not inherit, so 4 is missing.
   EXPECT_EQ(memberships(), (Roles{0, 5}));

   session.setRole("x");
   // Fills the stored list with 0, 2, 3, 4 before the catalog changes, so that the next query
   // starts from an outdated one.
   memberships();
   catalog.hiddenRole = 3;
   // Role 3 is still listed as a role of x, but its entry is no longer visible to the transaction.
   // The walk cannot go on from there and does not reach 4.
   EXPECT_EQ(memberships(), (Roles{0, 2, 3}));
}

TEST_F(SessionDatabaseTest, MembershipsOfRolesThatAreMembersOfEachOtherEnd) {
   // Roles a (2) and b (3) are members of each other, and both PUBLIC and boss lead into that
   // cycle. The walk ends only if it does not follow a role twice.
   auto database = makeDatabase({role("PUBLIC", false, true, {2}), role("boss", true, true, {2}),
      role("a", false, true, {3}), role("b", false, true, {2})});
   Session session(infrastructure, SessionId{1});
   session.setAuthenticatedUser({"boss", 5, true});
   attach(session, "db", *database);
   TransactionBase transaction(&session);
   const auto& roles = session.getRoleMemberships(transaction, catalogOf(*database));
   // Each role appears once, although role 2 is reached from 0, 1 and 3.
   EXPECT_EQ(std::vector<int32_t>(roles.begin(), roles.end()), (std::vector<int32_t>{0, 1, 2, 3}));
}

}
}
