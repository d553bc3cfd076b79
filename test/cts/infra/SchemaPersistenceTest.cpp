// Tests of storing the catalog's document in a database file's object store and reading it back
// after reopening, and of the load's answers for damaged or missing documents.
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONException.hpp"
#include "test/rts/database/objectstore/ObjectStoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

const ObjectStoreId documentId = ObjectStoreId::make(ObjectStoreId::Schema, 0, 0, 0, 0);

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

}
}
