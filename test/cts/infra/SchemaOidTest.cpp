// Tests of the object-identifier directory: handing out, taking back and resolving OIDs, entering
// the OIDs of a stored catalog, and the checks of stored identifiers and positions.
#include "cts/infra/Schema.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace norda {
namespace {

std::string domainErrorOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const std::domain_error& error) {
      return error.what();
   }
   return {};
}

TEST(SchemaOids, OidsAreHandedOutInOrderAndTheLastFreedFirst) {
   Schema schema(Schema::NordaScriptSchemaConstructTag{});
   for (OId expected = 10000; expected < 10008; ++expected) EXPECT_EQ(schema.acquireOid(OidType::View, expected - 10000), expected);
   schema.releaseOid(10005);
   schema.releaseOid(10002);
   EXPECT_EQ(schema.resolveOid(10005), (OidReference{OidType::Free, 0}));
   EXPECT_EQ(schema.acquireOid(OidType::Function, 9), 10002u);
   EXPECT_EQ(schema.acquireOid(OidType::Function, 10), 10005u);
   EXPECT_EQ(schema.resolveOid(10005), (OidReference{OidType::Function, 10}));
   EXPECT_EQ(schema.acquireOid(OidType::Function, 11), 10008u);
}

TEST(SchemaOids, TheOidsOfSystemTablesListedAsViewsAreNeverHandedOut) {
   Schema schema(Schema::NordaScriptSchemaConstructTag{});
   OId last = 0;
   for (uint32_t i = 0; i < 7002; ++i) {
      last = schema.acquireOid(OidType::Other, i);
      ASSERT_FALSE(last >= 17001 && last <= 17099) << last;
   }
   // The 7002nd OID follows 17000 after the reserved range; one freed there is taken again, a reserved one never.
   EXPECT_EQ(last, 17100u);
   schema.releaseOid(17050);
   schema.releaseOid(17100);
   EXPECT_EQ(schema.acquireOid(OidType::Other, 0), 17100u);
   EXPECT_EQ(schema.acquireOid(OidType::Other, 0), 17101u);
}

TEST(SchemaOids, BuiltinOidsAndOidsBeyondTheDirectoryNameNothingOfTheCatalog) {
   Schema schema(Schema::NordaScriptSchemaConstructTag{});
   OId oid = schema.acquireOid(OidType::Sequence, 3);
   schema.releaseOid(42);
   EXPECT_EQ(schema.resolveOid(42), (OidReference{OidType::Builtin, 42}));
   EXPECT_EQ(schema.resolveOid(oid + 1), (OidReference{OidType::Free, 0}));
   // A session catalog shows its OIDs with bit 31.
   EXPECT_EQ(schema.resolveOid(oid | sessionOidBit), (OidReference{OidType::Sequence, 3}));
   schema.releaseOid(oid | sessionOidBit);
   EXPECT_EQ(schema.resolveOid(oid), (OidReference{OidType::Free, 0}));
   // Releasing an OID the directory never held changes nothing.
   schema.releaseOid(oid + 100);
   EXPECT_EQ(schema.acquireOid(OidType::View, 1), oid);
   EXPECT_EQ(schema.acquireOid(OidType::View, 2), oid + 1);
}

TEST(SchemaOids, StoredOidsAreCheckedAsTheyAreEntered) {
   Schema schema(Schema::PersistedSchemaConstructTag{}, "alice");
   // The database itself, public and both roles hold 10000 to 10003.
   EXPECT_EQ(domainErrorOf([&] { schema.registerOid(10002, 2, OidType::Relation); }),
      "Duplicate oid 10002 for objects (0, type 5) and (2, type 0)");
   EXPECT_EQ(domainErrorOf([&] { schema.registerOid(9999, 3, OidType::Relation); }),
      "Oid 9999 for schema object 3 of type 0 is invalid");
   EXPECT_EQ(domainErrorOf([&] { schema.registerOid(0x80002710, 3, OidType::Relation); }),
      "Oid 2147493648 for schema object 3 of type 0 is invalid");
   schema.registerOid(10006, 4, OidType::View);
   EXPECT_EQ(schema.resolveOid(10006), (OidReference{OidType::View, 4}));
   EXPECT_EQ(schema.resolveOid(10004), (OidReference{OidType::Free, noSchemaObjectId}));

   Schema session(Schema::SessionSchemaConstructTag{});
   EXPECT_EQ(domainErrorOf([&] { session.registerOid(10000, 0, OidType::Relation); }),
      "Oid 10000 for schema object 0 of type 0 is invalid");
}

// A catalog as its reader leaves it before the identifier pass: entries in their slots with
// the OIDs they were stored with.
class StoredCatalog : public testing::Test {
   protected:
   StoredCatalog() {
      schema.getNamespaces()[32].oid = 10003;
      schema.getRoles()[0].oid = 10010;
      schema.getRoles()[1].oid = 10011;
      tables.resize(3);
      tables[0] = Relation(7, 10001, 1, "kept", 32);
      tables[0].attributes = {{"a", Type()}, {"b", Type()}};
      tables[0].primaryKey = {10004, "", PhysicalIndexType::None, 0, {1}};
      tables[0].constraints = {{10005, "kept_pkey", true, Relation::ConstraintType::PrimaryKey, {1}}};
      tables[0].dropped.store(false);
      tables[2] = Relation(9, 10007, 1, "second", 32);
      tables[2].dropped.store(false);
   }

   Schema schema{Schema::PersistedSchemaConstructTag{}, "alice"};
   SchemaEntryStorage<Relation>& tables = schema.getRelations();
};

TEST_F(StoredCatalog, TheIdentifierPassRenumbersRegistersAndRebuildsTheFreeLists) {
   schema.rebuildIdentifiers();
   EXPECT_EQ(tables[0].id, 0u);
   EXPECT_EQ(tables[0].data.id, 0u);
   EXPECT_EQ(tables[2].id, 2u);
   EXPECT_EQ(schema.resolveOid(10001), (OidReference{OidType::Relation, 0}));
   EXPECT_EQ(schema.resolveOid(10007), (OidReference{OidType::Relation, 2}));
   // The key's index names its table.
   EXPECT_EQ(schema.resolveOid(10004), (OidReference{OidType::Index, 0}));
   EXPECT_EQ(schema.resolveOid(10011), (OidReference{OidType::Role, 1}));
   // The database itself keeps the OID it was made with.
   EXPECT_EQ(schema.resolveOid(10000), (OidReference{OidType::Other, 0}));
   // Free OIDs come back highest first; the dropped slot 1 is the next table slot.
   for (OId expected : {10009u, 10008u, 10006u, 10002u}) EXPECT_EQ(schema.acquireOid(OidType::Other, 0), expected);
   EXPECT_EQ(schema.acquireOid(OidType::Other, 0), 10012u);
   EXPECT_EQ(tables.acquireSlot(), 1u);
}

TEST_F(StoredCatalog, StoredPositionsOutOfRangeStopTheRead) {
   struct Case {
      const char* name;
      std::function<void(Relation&)> corrupt;
      const char* message;
   };
   const Case cases[] = {
      {"key column", [](Relation& t) { t.primaryKey.attributes = {2}; }, "Column 2 of table 0 is out of range"},
      {"index constraint", [](Relation& t) { t.primaryKey.constraint = 1; }, "Constraint 1 of table 0 is out of range"},
      {"constraint column", [](Relation& t) { t.constraints[0].attributes = {5}; }, "Column 5 of table 0 is out of range"},
      {"foreign key table", [](Relation& t) { t.foreignKeys = {{10007, true, {0}, 3}}; }, "Table 3 referenced by table 0 is out of range"},
      {"null counts", [](Relation& t) { t.nullCounts = {0}; }, "The null counts of table 0 do not match its columns"},
      {"namespace", [](Relation& t) { t.parent = 40; }, "Namespace 40 of table 0 is out of range"},
      {"partition key", [](Relation& t) { t.partitionKey = 2; }, "Column 2 of table 0 is out of range"},
   };
   for (const Case& c : cases) {
      Schema fresh(Schema::PersistedSchemaConstructTag{}, "alice");
      auto& slots = fresh.getRelations();
      slots.resize(1);
      slots[0] = Relation(0, 10005, 1, "kept", 32);
      slots[0].attributes = {{"a", Type()}, {"b", Type()}};
      slots[0].constraints = {{10006, "k", true, Relation::ConstraintType::Unique, {1}}};
      slots[0].dropped.store(false);
      c.corrupt(slots[0]);
      EXPECT_EQ(domainErrorOf([&] { fresh.rebuildIdentifiers(); }), c.message) << c.name;
   }
}

TEST_F(StoredCatalog, AKeyRepeatingItsTablesOidIsADuplicate) {
   tables[0].primaryKey.oid = 10001;
   EXPECT_EQ(domainErrorOf([&] { schema.rebuildIdentifiers(); }), "Duplicate oid 10001 for objects (0, type 0) and (0, type 11)");
}

}
}
