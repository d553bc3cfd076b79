// Tests of what each kind of new catalog holds: its namespace slots, roles and first OIDs, and the
// system tables, built-in functions and built-in types pg_catalog names.
#include "cts/infra/Schema.hpp"

#include "cts/infra/VirtualTable.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using Kind = SchemaEntryKind;

// Constructs each kind of catalog and checks the state its constructor leaves, with no transaction
// or statement involved. Namespace slots 0 to 31 are set aside for system namespaces and slot 32
// is the first one for users, so persisted and session catalogs both have 33 slots, with the
// unused ones marked as dropped. Assigned OIDs start at 10000 with the logical database and
// continue in a fixed order. The last test goes through the system tables and built-in type names
// and compares them with the name maps of the system namespaces.
TEST(SchemaConstruction, APersistedCatalogHoldsTheSystemNamespacesPublicTwoRolesAndFourOids) {
   Schema schema(Schema::PersistedSchemaConstructTag{}, "owner");
   EXPECT_EQ(schema.getKind(), SchemaKind::Persisted);
   ASSERT_EQ(schema.getNamespaces().size(), 33u);
   for (SchemaObjectId id = 0; id < 33; ++id) {
      // Slots 3 to 31 exist only as dropped placeholders, which keeps a namespace's id equal to
      // its index.
      bool live = id == 0 || id == 1 || id == 2 || id == 32;
      EXPECT_EQ(schema.getNamespaces()[id].dropped.load(), !live) << id;
      EXPECT_EQ(schema.getNamespaces()[id].isSystem, id < 32) << id;
   }
   EXPECT_EQ(schema.getNamespaceIds().get("pg_catalog"), 0u);
   EXPECT_EQ(schema.getNamespaceIds().get("korvane"), 1u);
   EXPECT_EQ(schema.getNamespaceIds().get("information_schema"), 2u);
   EXPECT_EQ(schema.getNamespaceIds().get("public"), 32u);
   // The system namespaces have fixed OIDs below 10000, so they use up none of the assigned ones.
   EXPECT_EQ(schema.getNamespaces()[0].oid, 11u);
   EXPECT_EQ(schema.getNamespaces()[1].oid, 12u);
   EXPECT_EQ(schema.getNamespaces()[2].oid, 13u);

   // The assigned OIDs go to the logical database, "public" and the two roles in turn, 10000 to
   // 10003.
   EXPECT_EQ(schema.getLogicalDatabase().oid, 10000u);
   // The database entry holds its OID even though it is marked as dropped at this point.
   EXPECT_TRUE(schema.getLogicalDatabase().dropped.load());
   EXPECT_EQ(schema.getNamespaces()[32].oid, 10001u);
   ASSERT_EQ(schema.getRoles().size(), 2u);
   EXPECT_EQ(schema.getRoles()[0].oid, 10002u);
   EXPECT_EQ(schema.getRoles()[1].oid, 10003u);
   EXPECT_EQ(schema.resolveOid(10000), (OidReference{OidType::Other, 0}));
   EXPECT_EQ(schema.resolveOid(10003), (OidReference{OidType::Role, 1}));
   // The first OID not yet assigned resolves to Free; asking for it is not an error.
   EXPECT_EQ(schema.resolveOid(10004), (OidReference{OidType::Free, 0}));

   // Role 0 has no name and so no entry in the map; "public" is not a role name there.
   EXPECT_EQ(schema.getRoles()[0].name, "");
   EXPECT_EQ(schema.findRoleId("public"), -1);
   EXPECT_EQ(schema.findRoleId("owner"), 1);
   EXPECT_TRUE(schema.getRoles()[1].superuser);
   EXPECT_TRUE(schema.getRoles()[1].login);
   EXPECT_FALSE(schema.getRoles()[0].login);
   // A new persisted catalog already counts as modified before any statement has run.
   EXPECT_TRUE(schema.isModified());
}

TEST(SchemaConstruction, ASessionCatalogHoldsOnlyPgTemp) {
   Schema schema(Schema::SessionSchemaConstructTag{});
   EXPECT_EQ(schema.getKind(), SchemaKind::Session);
   ASSERT_EQ(schema.getNamespaces().size(), 33u);
   for (SchemaObjectId id = 0; id < 32; ++id) EXPECT_TRUE(schema.getNamespaces()[id].dropped.load()) << id;
   // The temporary namespace takes slot 32, the id that "public" has in a persisted catalog.
   const Namespace& temporary = schema.getNamespaces()[32];
   EXPECT_FALSE(temporary.dropped.load());
   EXPECT_EQ(temporary.name, "pg_temp");
   EXPECT_EQ(temporary.oid, 42u);
   EXPECT_EQ(schema.getNamespaceIds().get("pg_temp"), 32u);
   EXPECT_EQ(schema.getNamespaceIds().get("pg_catalog"), noSchemaObjectId);
   EXPECT_EQ(schema.getNamespaceIds().get("korvane"), noSchemaObjectId);
   EXPECT_EQ(schema.getRoles().size(), 0u);
   EXPECT_EQ(schema.getLogicalDatabase().oid, 10000u);
   // "pg_temp" has the fixed OID 42 and there are no roles, so nothing after the database's 10000
   // is taken.
   EXPECT_EQ(schema.resolveOid(10001), (OidReference{OidType::Free, 0}));
}

TEST(SchemaConstruction, AScriptCatalogIsEmpty) {
   Schema schema(Schema::NordaScriptSchemaConstructTag{});
   EXPECT_EQ(schema.getKind(), SchemaKind::Script);
   // There are not even placeholder slots here, so namespaces of a script catalog cannot be
   // indexed by the fixed ids.
   EXPECT_EQ(schema.getNamespaces().size(), 0u);
   EXPECT_EQ(schema.getRoles().size(), 0u);
   EXPECT_EQ(schema.getNamespaceIds().get("pg_catalog"), noSchemaObjectId);
   // All bits set, in contrast to the 10000 the other two kinds give their database.
   EXPECT_EQ(schema.getLogicalDatabase().oid, ~OId{0});
}

TEST(SchemaConstruction, PgCatalogNamesEverySystemTableAndBuiltinType) {
   // The null pointer stands for the persisted catalog built in the loop body, so both catalogs go
   // through the same checks. The cast is needed because a braced list must have a single element
   // type.
   for (const Schema* schema : {&Schema::getBuiltinSystemSchema(),
           static_cast<const Schema*>(nullptr)}) {
      Schema persisted(Schema::PersistedSchemaConstructTag{}, "owner");
      const Schema& catalog = schema ? *schema : persisted;
      const Namespace& pgCatalog = catalog.getNamespaces()[Schema::pgCatalogNamespaceId];

      // Checks the round trip: the id stored under the name has to lead back to a system table of
      // that same name.
      NamespaceEntryRef activity = pgCatalog.lookup("pg_stat_activity", NameClass::Relation);
      ASSERT_EQ(activity.kind, Kind::VirtualTable);
      EXPECT_STREQ(VirtualTable::getTableName(static_cast<VirtualTable::Id>(activity.id)), "pg_stat_activity");
      // Each system table is named in its own namespace and in no other.
      const Namespace& informationSchema = catalog.getNamespaces()[Schema::informationSchemaNamespaceId];
      // The system tables form a linked list, so a newly registered table is covered here without
      // changing the test.
      for (const VirtualTableBase* table = VirtualTableBase::first(); table; table = table->getNext()) {
         const bool inInformationSchema = table->getHome() == VirtualTableBase::Home::InformationSchema;
         const NamespaceEntryRef expected{Kind::VirtualTable, static_cast<int32_t>(table->getId())};
         // The two lookups must give opposite answers, which catches a table named in both
         // namespaces as well as one named in neither.
         EXPECT_EQ(pgCatalog.lookup(table->getName(), NameClass::Relation).found(), !inInformationSchema) << table->getName();
         const NamespaceEntryRef found = informationSchema.lookup(table->getName(), NameClass::Relation);
         EXPECT_EQ(found.found(), inInformationSchema) << table->getName();
         if (inInformationSchema) {
            EXPECT_EQ(found, expected) << table->getName();
         }
      }

      // An empty list would let the loop below pass without checking anything.
      ASSERT_FALSE(getBuiltinTypeNames().empty());
      for (const auto& [typeName, tag] : getBuiltinTypeNames())
         EXPECT_EQ(pgCatalog.lookup(std::string(typeName), NameClass::Type),
            (NamespaceEntryRef{Kind::BuiltinType, static_cast<int32_t>(tag)}))
            << typeName;
      EXPECT_EQ(int32_t{pgCatalog.lookup("integer", NameClass::Type).id}, static_cast<int32_t>(TypeTag::Integer));
      // Types and tables keep to their own maps.
      EXPECT_FALSE(pgCatalog.lookup("integer", NameClass::Relation).found());
      EXPECT_FALSE(pgCatalog.lookup("pg_stat_activity", NameClass::Type).found());
      // The vendor namespace has functions only.
      const Namespace& vendor = catalog.getNamespaces()[Schema::vendorNamespaceId];
      EXPECT_EQ(vendor.lookup("startswith", NameClass::Function).kind, Kind::BuiltinFunction);
      EXPECT_FALSE(vendor.lookup("pg_stat_activity", NameClass::Relation).found());
      EXPECT_FALSE(vendor.lookup("integer", NameClass::Type).found());
   }
}

}
}
