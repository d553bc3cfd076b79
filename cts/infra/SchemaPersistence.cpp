// Storing the catalog's document in its database's object store and reading it back.
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/Log.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <stdexcept>

namespace norda {

namespace {

ObjectStoreId documentId() { return ObjectStoreId::make(ObjectStoreId::Schema, 0, 0, 0, 0); }

}

void Schema::writeToDatabase(Database& database) { saveDocument(database.getObjectStore()); }

bool Schema::readFromDatabase(Database& database) { return loadDocument(database.getObjectStore()); }

void Schema::saveDocument(ObjectStore& store) { write(*this, store); }

bool Schema::loadDocument(ObjectStore& store) { return read(*this, store); }

void Schema::write(Schema& schema, ObjectStore& store) {
   if (!schema.isModified()) return;
   std::string text = CatalogDocument::write(schema);
   {
      ObjectStoreWriter writer = store.insertBounded(documentId(), text.size(), Compressor::Compression::Uncompressed,
         schema.storageEncryption);
      writer.writeSigSafe(text.data(), text.size(), store.getStorageIdentifier());
   }
   schema.modified.exchange(false, std::memory_order_acq_rel);
}

std::unique_ptr<JSONNode> Schema::parseSchema(ObjectStore& store) {
   uint64_t size = 0;
   const void* bytes = store.access(documentId(), size);
   return JSONReader::parse(std::string_view(static_cast<const char*>(bytes), size));
}

void Schema::readSchema(Schema& schema, std::unique_ptr<JSONNode>& root) { CatalogDocument::read(schema, *root); }

bool Schema::read(Schema& schema, ObjectStore& store) {
   std::unique_ptr<JSONNode> root;
   try {
      root = parseSchema(store);
   } catch (const JSONException&) {
      logging::Log(logging::Level::error, "schema-parse-error");
      return false;
   }
   try {
      readSchema(schema, root);
   } catch (const JSONException&) {
      return false;
   } catch (const std::domain_error& error) {
      logging::Log log(logging::Level::error, "schema-read-error");
      if (log.active) {
         JSONWriter& writer = log.writer();
         JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
         writer.objectEntry("msg");
         writer.stringValue(error.what());
         writer.endObject(state);
      }
      return false;
   }
   schema.modified.exchange(false, std::memory_order_acq_rel);
   return true;
}

}
