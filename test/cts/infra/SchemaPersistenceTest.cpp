// Tests of storing the catalog's document in a database file's object store and reading it back
// after reopening, and of the load's answers for damaged or missing documents.
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/objectstore/ObjectStoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace norda {
namespace {

const ObjectStoreId documentId = ObjectStoreId::make(ObjectStoreId::Schema, 0, 0, 0, 0);

ObjectStoreId sampleId(uint32_t table) { return ObjectStoreId::make(ObjectStoreId::RelationSample, 0, 0, table, 0); }

std::string table(int oid, const std::string& name) {
   return R"({"oid": )" + std::to_string(oid) + R"(, "name": ")" + name +
      R"(", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, "attributes": [{"name": "a", "type": ["Integer"]}], )"
      R"("partitionKey": 4294967295, "partitionedRelation": false, "type": "block"})";
}

// A document whose relation slots are a dropped one, t and u.
const std::string threeSlots =
   R"({"compressionMethod": "uncompressed", "encryptionSchemeId": 0, "databases": {"dropped": true}, )"
   R"("namespaces": [{"oid": 10001, "name": "public", "owner": 0, "dependencies": [], "reverseDependencies": []}], "roles": [)"
   R"({"oid": 10002, "name": "", "owner": 0, "dependencies": [], "reverseDependencies": [], "superuser": false, "createdb": false, )"
   R"("createrole": false, "inherit": true, "login": false, "replication": false, "hasPassword": false, "encrypted": true, )"
   R"("connlimit": 4294967295, "validUntil": 0, "password": "", "memberOf": [], "adminOf": []}, )"
   R"({"oid": 10003, "name": "alice", "owner": 0, "dependencies": [], "reverseDependencies": [], "superuser": true, "createdb": false, )"
   R"("createrole": false, "inherit": true, "login": true, "replication": false, "hasPassword": false, "encrypted": true, )"
   R"("connlimit": 4294967295, "validUntil": 0, "password": "", "memberOf": [], "adminOf": []}], )"
   R"("relations": [{"dropped": true}, )" + table(10004, "t") + ", " + table(10005, "u") + "], " +
   R"("externaltables": [], "views": [], "functions": [], "types": [], "aggregates": [], "sequences": []})";

// A sample of rowCount rows with the distinct count of one column.
std::string sampleBytes(uint64_t rowCount, uint64_t distinct) {
   std::string bytes(64, '\0');
   const uint64_t statisticsOffset = 24;
   const uint32_t columns = 1;
   std::memcpy(bytes.data(), &rowCount, 8);
   std::memcpy(bytes.data() + 8, &statisticsOffset, 8);
   std::memcpy(bytes.data() + 16, &columns, 4);
   std::memcpy(bytes.data() + 56, &distinct, 8);
   return bytes;
}

class SchemaPersistenceTest : public test::ObjectStoreTest {
   protected:
   static std::unique_ptr<Schema> newCatalog() {
      return std::make_unique<Schema>(Schema::PersistedSchemaConstructTag{}, "alice");
   }
};

TEST_F(SchemaPersistenceTest, TheDocumentSurvivesReopeningTheFile) {
   auto original = newCatalog();
   const std::string text = CatalogDocument::write(*original);
   {
      ObjectStore& store = openStore(createFile());
      Schema& catalog = *original;
      catalog.saveDocument(store);
      EXPECT_FALSE(original->isModified());
      EXPECT_EQ(contentOf(store, documentId), text);
      // Unchanged since it was stored: the object is not written again.
      store.erase(documentId);
      catalog.saveDocument(store);
      for (const ObjectStoreId& id : store.getValidIds()) EXPECT_NE(id.to_string(), documentId.to_string());
      original->markModified();
      catalog.saveDocument(store);
      store.commit();
      closeAll(store);
   }
   ObjectStore& reopened = openStore(openFile());
   auto loaded = newCatalog();
   Schema& catalog = *loaded;
   ASSERT_TRUE(catalog.loadDocument(reopened));
   EXPECT_FALSE(loaded->isModified());
   EXPECT_EQ(CatalogDocument::write(*loaded), text);
   EXPECT_EQ(loaded->getRoleIds().get("alice"), 1u);
   closeAll(reopened);
}

TEST_F(SchemaPersistenceTest, DamagedDocumentsFailTheLoadAndAMissingOneIsAnError) {
   ObjectStore& store = openStore(createFile());
   auto loaded = newCatalog();
   try {
      Schema::read(*loaded, store);
      ADD_FAILURE() << "a missing document was read";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX001");
   }
   for (const std::string text : {"{not json", "[]", R"({"compressionMethod": "uncompressed"})",
           R"({"compressionMethod": "uncompressed", "databases": {"dropped": true}, "namespaces": [{"oid": 1, "name": "x", "owner": 0, "dependencies": [], "reverseDependencies": []}], "roles": [], "relations": []})"}) {
      SCOPED_TRACE(text);
      store.insert(documentId, text.data(), text.size(), Compressor::Compression::Uncompressed, 0);
      auto catalog = newCatalog();
      EXPECT_FALSE(Schema::read(*catalog, store));
      EXPECT_TRUE(catalog->isModified());
   }
   std::unique_ptr<JSONNode> root;
   const std::string array = "[]";
   store.insert(documentId, array.data(), array.size(), Compressor::Compression::Uncompressed, 0);
   root = Schema::parseSchema(store);
   EXPECT_THROW(Schema::readSchema(*loaded, root), JSONException);
   closeAll(store);
}

TEST_F(SchemaPersistenceTest, LiveTablesPointAtTheirStoredSamples) {
   ObjectStore& store = openStore(createFile());
   store.insert(documentId, threeSlots.data(), threeSlots.size(), Compressor::Compression::Uncompressed, 0);
   const std::string sample = sampleBytes(500, 7);
   for (uint32_t slot : {0u, 1u}) store.insert(sampleId(slot), sample.data(), sample.size(), Compressor::Compression::Uncompressed, 0);
   auto catalog = newCatalog();
   ASSERT_TRUE(Schema::read(*catalog, store));
   const auto& tables = catalog->getRelations();
   // The dropped slot is not looked at; u has no sample object.
   EXPECT_EQ(tables[0].getSample(), nullptr);
   ASSERT_NE(tables[1].getSample(), nullptr);
   EXPECT_EQ(tables[2].getSample(), nullptr);
   uint64_t size = 0;
   EXPECT_EQ(static_cast<const void*>(tables[1].getSample()), store.access(sampleId(1), size));
   EXPECT_EQ(tables[1].getEstimatedTableSize(), 500.0);
   EXPECT_EQ(tables[1].getDistinctValueEstimate(0), 7u);
   EXPECT_EQ(tables[2].getEstimatedTableSize(), 2000.0);
   closeAll(store);
}

TEST_F(SchemaPersistenceTest, StoredSamplesAreReadOnlyWithinTheirBytes) {
   ObjectStore& store = openStore(createFile());
   store.insert(documentId, threeSlots.data(), threeSlots.size(), Compressor::Compression::Uncompressed, 0);
   // Shorter than a sample's header: no sample.
   const std::string stub(8, '\1');
   store.insert(sampleId(1), stub.data(), stub.size(), Compressor::Compression::Uncompressed, 0);
   // A header whose statistics lie beyond the object: the column is not described.
   std::string cut = sampleBytes(500, 7);
   cut.resize(40);
   store.insert(sampleId(2), cut.data(), cut.size(), Compressor::Compression::Uncompressed, 0);
   auto catalog = newCatalog();
   ASSERT_TRUE(Schema::read(*catalog, store));
   const auto& tables = catalog->getRelations();
   EXPECT_EQ(tables[1].getSample(), nullptr);
   ASSERT_NE(tables[2].getSample(), nullptr);
   EXPECT_EQ(tables[2].getEstimatedTableSize(), 500.0);
   EXPECT_EQ(tables[2].getDistinctValueEstimate(0), 0u);
   closeAll(store);
}

TEST_F(SchemaPersistenceTest, TheReadIsTimedByPhaseWhenAsked) {
   ObjectStore& store = openStore(createFile());
   store.insert(documentId, threeSlots.data(), threeSlots.size(), Compressor::Compression::Uncompressed, 0);
   {
      test::LogCapture capture;
      ASSERT_TRUE(Schema::read(*newCatalog(), store));
      EXPECT_TRUE(capture.records("schema-read").empty());
   }
   test::ScopedSetting<bool> serialization(logSchemaSerialization, true);
   {
      test::LogCapture capture;
      ASSERT_TRUE(Schema::read(*newCatalog(), store));
      auto record = capture.only("schema-read");
      const JSONNode& value = record->findChild("v");
      for (const char* phase : {"parse-schema", "read-schema", "read-samples", "elapsed"})
         EXPECT_NE(value.tryFindChild(phase), nullptr) << phase;
   }
   const std::string broken = "{not json";
   store.insert(documentId, broken.data(), broken.size(), Compressor::Compression::Uncompressed, 0);
   {
      test::LogCapture capture;
      EXPECT_FALSE(Schema::read(*newCatalog(), store));
      auto record = capture.only("schema-read");
      const JSONNode& value = record->findChild("v");
      EXPECT_EQ(value.tryFindChild("parse-schema"), nullptr);
      EXPECT_NE(value.tryFindChild("elapsed"), nullptr);
      EXPECT_EQ(capture.records("schema-parse-error").size(), 1u);
   }
   closeAll(store);
}

}
}
