// Tests of catalogs by kind: the system namespaces and default roles they are made with, the
// conversions between session and persisted catalogs, the slot geometry, and the catalog as a
// database sees it through a real database and transaction.
#include "cts/infra/Schema.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::failureOf;
using Kind = SchemaEntryKind;

// Checks the fixed layout that catalogs of each kind share and what conversion between the kinds
// preserves. Slots 0 to 31 belong to system namespaces and slot 32 is the first user namespace:
// "public" in a persisted catalog, "pg_temp" in a session catalog. A conversion can thus rename
// slot 32 and leave the namespace ids in relations valid, while owners change because roles exist
// on the persisted side only. The first tests build a Schema directly and write into its slots;
// the last group reaches it through a database, a session and transactions.
bool isDropped(const DroppableSchemaEntry& entry) { return entry.dropped.load(); }

TEST(SchemaStructure, APersistedCatalogHasItsSystemNamespacesPublicAndTheDefaultRoles) {
   Schema schema(Schema::PersistedSchemaConstructTag{}, "alice");
   EXPECT_EQ(schema.getKind(), SchemaKind::Persisted);
   EXPECT_TRUE(schema.isModified());
   const auto& namespaces = schema.getNamespaces();
   // 32 slots for system namespaces plus "public".
   ASSERT_EQ(namespaces.size(), 33u);
   EXPECT_EQ(namespaces[0].name, "pg_catalog");
   EXPECT_EQ(namespaces[0].oid, 11u);
   EXPECT_TRUE(namespaces[0].isSystem);
   EXPECT_FALSE(isDropped(namespaces[0]));
   EXPECT_EQ(namespaces[1].name, "korvane");
   EXPECT_EQ(namespaces[1].oid, 12u);
   EXPECT_EQ(namespaces[1].lookup("dateparse", NameClass::Function).kind, Kind::BuiltinFunction);
   EXPECT_EQ(namespaces[2].name, "information_schema");
   EXPECT_EQ(namespaces[2].oid, 13u);
   EXPECT_TRUE(namespaces[2].isSystem);
   EXPECT_FALSE(isDropped(namespaces[2]));
   EXPECT_EQ(namespaces[2].lookup("columns", NameClass::Relation).kind, Kind::VirtualTable);
   // Unused system slots are filled with dropped placeholders so that user namespaces start at 32.
   // They have no id of their own, which keeps them from being taken for real entries.
   for (SchemaObjectId id = 3; id < 32; ++id) {
      EXPECT_TRUE(isDropped(namespaces[id])) << id;
      EXPECT_TRUE(namespaces[id].isSystem) << id;
      EXPECT_EQ(namespaces[id].id, noSchemaObjectId) << id;
   }
   EXPECT_EQ(namespaces[32].name, "public");
   EXPECT_EQ(namespaces[32].oid, 10001u);
   EXPECT_FALSE(namespaces[32].isSystem);
   EXPECT_EQ(schema.getNamespaceIds().get("public"), 32u);
   EXPECT_EQ(schema.getNamespaceIds().get("pg_catalog"), 0u);

   const auto& roles = schema.getRoles();
   ASSERT_EQ(roles.size(), 2u);
   EXPECT_EQ(roles[0].name, "");
   // "public", role 0 and the initial user take consecutive OIDs: 10001, 10002 and 10003.
   EXPECT_EQ(roles[0].oid, 10002u);
   EXPECT_FALSE(roles[0].superuser);
   EXPECT_TRUE(roles[0].inherit);
   EXPECT_FALSE(roles[0].login);
   EXPECT_EQ(roles[1].name, "alice");
   EXPECT_EQ(roles[1].oid, 10003u);
   EXPECT_TRUE(roles[1].superuser);
   EXPECT_TRUE(roles[1].login);
   EXPECT_FALSE(isDropped(roles[0]));
   // Role 0 has no name to be found by; role 1 has.
   EXPECT_EQ(schema.findRoleId(""), -1);
   EXPECT_EQ(schema.findRoleId("alice"), 1);
   // The OID leads back to the kind of object and its id, here role 1.
   EXPECT_EQ(schema.resolveOid(10003), (OidReference{OidType::Role, 1}));
}

TEST(SchemaStructure, ASessionCatalogHasPlaceholdersAndPgTemp) {
   Schema schema(Schema::SessionSchemaConstructTag{});
   EXPECT_TRUE(schema.isTransient());
   const auto& namespaces = schema.getNamespaces();
   ASSERT_EQ(namespaces.size(), 33u);
   // Here even the first three slots are placeholders. They are kept so that the user namespace
   // has the same id as in a persisted catalog.
   for (SchemaObjectId id = 0; id < 32; ++id) {
      EXPECT_TRUE(isDropped(namespaces[id]));
      EXPECT_EQ(namespaces[id].oid, ~OId{0});
   }
   EXPECT_EQ(namespaces[32].name, "pg_temp");
   // pg_temp has a fixed OID, not one from the range starting at 10001; the conversion to a
   // session catalog assigns 42 as well.
   EXPECT_EQ(namespaces[32].oid, 42u);
   EXPECT_EQ(namespaces[32].owner, 0u);
   // A placeholder is not entered under a name, so looking up pg_catalog here finds nothing.
   EXPECT_EQ(schema.getNamespaceIds().get("pg_catalog"), noSchemaObjectId);
   EXPECT_EQ(schema.getRoles().size(), 0u);
}

TEST(SchemaStructure, TheBuiltinSystemSchemaHoldsOnlyTheSystemNamespaces) {
   const Schema& system = Schema::getBuiltinSystemSchema();
   // One shared instance: catalogs are compared by address, so a second copy would not count as
   // the same catalog.
   EXPECT_EQ(&system, &Schema::getBuiltinSystemSchema());
   EXPECT_EQ(system.getKind(), SchemaKind::System);
   // No slot 32, as this catalog has no user namespace.
   EXPECT_EQ(system.getNamespaces().size(), 32u);
   EXPECT_EQ(system.getRoles().size(), 0u);
   EXPECT_EQ(system.getNamespaceIds().get("korvane"), 1u);
   EXPECT_TRUE(system.getNamespaces()[0].lookup("lower", NameClass::Function).found());
}

TEST(SchemaStructure, SlotsLieInDoublingSegments) {
   using Slots = SchemaVector<int>;
   // Segment 0 holds indexes 0 to 31, segment 1 holds 32 to 63 and segment 2 begins at 64, so from
   // the second on each new segment doubles the capacity.
   EXPECT_EQ(Slots::segmentOf(31), 0u);
   EXPECT_EQ(Slots::segmentOf(32), 1u);
   EXPECT_EQ(Slots::offsetIn(32, 1), 0u);
   EXPECT_EQ(Slots::segmentOf(64), 2u);
   Slots slots;
   for (int i = 0; i < 33; ++i) slots.emplaceBack(i);
   // The 33rd element opens segment 1, which raises the capacity from 32 to 64 at once.
   EXPECT_EQ(slots.getCapacity(), 64u);
   EXPECT_EQ(slots[32], 32);
}

TEST(SchemaConversion, ASessionCatalogBecomesPersistedWithPublicAndTheOwnersRoles) {
   Schema schema(Schema::SessionSchemaConstructTag{});
   schema.getRelations().resize(2);
   // Owned by no role, as in a session catalog, and placed in namespace 32, the one being
   // converted.
   schema.getRelations()[0] = Relation(0, 10000, ~uint32_t{0}, "t", 32);
   // Namespace 40 is not the converted one, so this relation shows that the owner changes only
   // inside pg_temp.
   schema.getRelations()[1] = Relation(1, 10001, ~uint32_t{0}, "elsewhere", 40);
   schema.getExternalTables().resize(1);
   schema.getExternalTables()[0] = ExternalTable(0, 10002, 7, "e", 32, "f.csv", {});
   schema.convertToPersistedSchema("bob", "pg_temp");
   EXPECT_EQ(schema.getKind(), SchemaKind::Persisted);
   EXPECT_EQ(schema.getNamespaceIds().get("public"), 32u);
   EXPECT_EQ(schema.getNamespaceIds().get("pg_temp"), noSchemaObjectId);
   // public belongs to the owner, not to PUBLIC.
   EXPECT_EQ(schema.getNamespaces()[32].owner, 1u);
   EXPECT_EQ(schema.getRoles()[1].name, "bob");
   EXPECT_EQ(schema.getRelations()[0].owner, 1u);
   EXPECT_EQ(schema.getRelations()[1].owner, ~uint32_t{0});
   // External tables keep their owner.
   EXPECT_EQ(schema.getExternalTables()[0].owner, 7u);
   // The converted namespace has a registered OID that can be resolved.
   EXPECT_EQ(schema.resolveOid(schema.getNamespaces()[32].oid).type, OidType::Other);
}

TEST(SchemaConversion, ALoadedCatalogBecomesASessionCatalog) {
   Schema schema(Schema::PersistedSchemaConstructTag{}, "alice");
   schema.getRelations().resize(1);
   schema.getRelations()[0] = Relation(0, 10005, 1, "t", 32);
   // Read before the conversion, which overwrites the OID in slot 32 with 42.
   OId publicOid = schema.getNamespaces()[32].oid;
   schema.convertToTempSchema();
   EXPECT_TRUE(schema.isTransient());
   EXPECT_EQ(schema.getNamespaceIds().get("pg_catalog"), noSchemaObjectId);
   EXPECT_EQ(schema.getNamespaceIds().get("korvane"), noSchemaObjectId);
   EXPECT_EQ(schema.getNamespaceIds().get("public"), noSchemaObjectId);
   EXPECT_EQ(schema.getNamespaceIds().get("pg_temp"), 32u);
   EXPECT_EQ(schema.getNamespaces()[32].oid, 42u);
   EXPECT_EQ(schema.getNamespaces()[32].owner, ~uint32_t{0});
   EXPECT_EQ(schema.getRoles().size(), 0u);
   // The roles are gone after the conversion, so the old owner 1 would point at nothing.
   EXPECT_EQ(schema.getRelations()[0].owner, ~uint32_t{0});
   EXPECT_TRUE(schema.getNamespaces()[0].dropped.load());
   // The former OID of public is the next one handed out.
   EXPECT_EQ(schema.acquireOid(OidType::Other, 5), publicOid);
}

TEST(SchemaConversion, ALoadedCatalogOfTheWrongShapeStaysAsItWas) {
   struct Case {
      const char* name;
      // Breaks one assumption of the conversion in an otherwise regular catalog.
      std::function<void(Schema&)> shape;
      const char* message;
   };
   const Case cases[] = {
      {"second user namespace", [](Schema& s) { s.getNamespaceIds().insert("other", 33); },
         "The loaded schema contains multiple user namespaces."},
      {"public elsewhere", [](Schema& s) {
          // The old entry goes first, so that the name "public" ends up on slot 33 alone.
          s.getNamespaceIds().erase("public");
          s.getNamespaceIds().insert("public", 33);
       },
         "The \"public\" namespace is not at the expected position inside the loaded schema."},
      {"public renamed", [](Schema& s) { s.getNamespaceIds().replaceKey("public", "mine"); },
         "The \"public\" namespace is not at the expected position inside the loaded schema."},
   };
   for (const Case& c : cases) {
      // A new catalog for each row, so that one row's damage does not affect the next.
      Schema schema(Schema::PersistedSchemaConstructTag{}, "alice");
      c.shape(schema);
      test::Failure failure = failureOf([&] { schema.convertToTempSchema(); });
      EXPECT_EQ(failure.state, "55000") << c.name;
      EXPECT_EQ(failure.message, c.message) << c.name;
      // Kind and roles are unchanged after the refusal, so the shape is tested before anything is
      // converted.
      EXPECT_EQ(schema.getKind(), SchemaKind::Persisted) << c.name;
      EXPECT_EQ(schema.getRoles().size(), 2u) << c.name;
   }
}

// A suite name of its own for the tests that need a database: googletest does not accept TEST and
// TEST_F in one suite.
class SchemaAsDatabaseCatalog : public test::SchemaTest {};

TEST_F(SchemaAsDatabaseCatalog, DatabasesGetRealCatalogsWithTheirInitialUser) {
   EXPECT_EQ(catalog().getKind(), SchemaKind::Persisted);
   EXPECT_EQ(database->getCatalog().findRoleId("alice"), 1);
   Transaction transaction(session);
   const RoleEntry* owner = database->getCatalog().findRole(1, &transaction);
   ASSERT_NE(owner, nullptr);
   EXPECT_EQ(owner->name, "alice");
   EXPECT_TRUE(owner->superuser);
   // The catalog has roles 0 and 1 only; an id past the end gives null instead of failing.
   EXPECT_EQ(database->getCatalog().findRole(7, &transaction), nullptr);
   auto& sessionCatalog = static_cast<Schema&>(session.getSessionDatabase().getCatalog());
   EXPECT_TRUE(sessionCatalog.isTransient());
   EXPECT_EQ(sessionCatalog.getNamespaceIds().get("pg_temp"), 32u);
}

TEST_F(SchemaAsDatabaseCatalog, ATableOfTheCatalogHasNoCodeUntilItIsGenerated) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t", {{"a", Type()}});
   EXPECT_EQ(catalog().findRelationCode(id), nullptr);
   // An id without a table gives the same null as a table without code, so the result does not
   // tell whether the table exists.
   EXPECT_EQ(catalog().findRelationCode(99), nullptr);
}

TEST_F(SchemaAsDatabaseCatalog, ModifyStampsTheNextCommitTimeOfTheDatabase) {
   Transaction transaction(session);
   // Read before modify, so that the expected stamp does not depend on what modify itself does to
   // the manager.
   uint64_t before = database->getTransactionManager().getLastCommitTime();
   uint64_t stamp = catalog().modify(transaction);
   // The stamp is the time the next commit would get: with a last commit time of 5 it would be 6.
   EXPECT_EQ(stamp, before + 1);
   EXPECT_TRUE(catalog().isModified());
   // The system catalog belongs to no database of the transaction and is seen whole.
   EXPECT_EQ(Schema::getBuiltinSystemSchema().getVisibility(transaction), Transaction::seesEverythingVisibility);
   // A catalog of an attached database takes its visibility from the transaction's entry for it.
   EXPECT_EQ(catalog().getVisibility(transaction), transaction.getVisibilityBySchema(catalog()));
}

}
}
