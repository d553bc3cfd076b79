// Storing the catalog's document in its database's object store and reading it back.
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSettings.hpp"
#include "cts/infra/TableDamageRecord.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/runtime/sampling/TableSample.hpp"

#include <stdexcept>

namespace norda {

namespace {

// Keeps the whole catalog as one JSON text under a single fixed object id. Saving renders the
// schema to text and stores it; loading parses the text, fills the schema from it and then
// attaches the stored samples, in that order because samples are found by walking the table slots
// the document has filled. The schema's modified flag links both directions: an unchanged catalog
// is not saved again, and the flag is cleared only once a store or a full load has gone through.
ObjectStoreId documentId() { return ObjectStoreId::make(ObjectStoreId::Schema, 0, 0, 0, 0); }


}

void Schema::writeToDatabase(Database& database) { saveDocument(database.getObjectStore()); }

bool Schema::readFromDatabase(Database& database) { return loadDocument(database.getObjectStore()); }

void Schema::saveDocument(ObjectStore& store) { write(*this, store); }

bool Schema::loadDocument(ObjectStore& store) { return read(*this, store); }

// Fills the schema from the document alone: unlike read, it attaches no samples, logs nothing
// itself and does not clear the modified flag. A JSONException or std::domain_error from either
// step becomes false; other exceptions reach the caller.
bool Schema::readDocument(ObjectStore& store) {
   try {
      std::unique_ptr<JSONNode> root = parseSchema(store);
      readSchema(*this, root);
   } catch (const JSONException&) {
      return false;
   } catch (const std::domain_error&) {
      return false;
   }
   return true;
}

void Schema::write(Schema& schema, ObjectStore& store) {
   if (!schema.isModified()) return;
   std::string text = CatalogDocument::write(schema);
   {
      // The inner block destroys the writer before the modified flag is cleared. An exception on
      // the way leaves the flag set, so a later call writes the document again.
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

void Schema::readSamples(Schema& schema, ObjectStore& store) {
   SchemaEntryStorage<Relation>& tables = schema.relations;
   for (uint64_t slot = 0; slot < tables.size(); ++slot) {
      Relation& table = tables[static_cast<SchemaObjectId>(slot)];
      // A dropped table still occupies its slot, and the slot number is the key of the sample.
      // With slot 1 dropped, slot 2 still reads the sample stored for id 2.
      if (table.dropped.load(std::memory_order_acquire)) continue;
      uint64_t size = 0;
      const void* bytes = nullptr;
      try {
         bytes = store.accessUnchecked(tableSampleObjectId(static_cast<SchemaObjectId>(slot)), size);
      } catch (const RuntimeException& e) {
         if (e.state != makeSqlstate("XX001")) throw;
         // A damaged sample is only a lost estimate: the table is sampled anew, which replaces the object.
         logTableDamage(logging::Level::warning, "sample-damaged", table.name, e.message);
         // The failed access may already have set a size, which must not go with the pointer that
         // is still null.
         size = 0;
      }
      table.attachStoredSample(bytes, size);
   }
}

bool Schema::read(Schema& schema, ObjectStore& store) {
   logging::TimedLog record(logSchemaSerialization.get(), logging::Level::trace, "schema-read");
   std::unique_ptr<JSONNode> root;
   try {
      root = parseSchema(store);
   } catch (const JSONException&) {
      logging::Log(logging::Level::error, "schema-parse-error");
      return false;
   }
   record.timer.endPhase("parse-schema");
   try {
      // Parsing only proves the text is JSON; a document whose content does not fit the catalog
      // fails here, before any sample is touched.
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
   record.timer.endPhase("read-schema");
   readSamples(schema, store);
   record.timer.endPhase("read-samples");
   schema.modified.exchange(false, std::memory_order_acq_rel);
   return true;
}

}
