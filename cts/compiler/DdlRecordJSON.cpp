// Object references of DDL records: ids with the catalog reference of the session that wrote them.
#include "cts/compiler/DdlRecordJSON.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>

namespace norda {

namespace {

// Maps the object references of DDL records to JSON and back, one set of functions serving both
// directions by asking io.isReading(). atMember finds or opens the member, mapReferenceValue
// handles the object around a reference, and mapReferenceMembers its id, type and catalog path;
// the list functions repeat this for each element. Reading moves a single cursor held by the IO,
// so whoever moves it puts it back before the next lookup. The DdlRecordContext attached to the IO
// supplies the session that resolves catalogs.
constexpr const char* modulePath = "cts/compiler/DdlRecordJSON";

// The numbers are cast straight to and from SchemaEntryKind, so they have to match that enum. No
// row has 3.
constexpr EnumMapper::Entry typedReferenceKinds[] = {{"database", 0}, {"namespace", 1}, {"table", 2},
   {"virtualtable", 4}, {"externalstream", 5}, {"externaltable", 6}, {"view", 7}, {"index", 8}, {"function", 9},
   {"builtinfunction", 10}, {"type", 11}, {"builtintype", 12}, {"role", 13}, {"sequence", 14},
   {"userdefinedaggregate", 15}};
constexpr EnumMapper typedReferenceMapper(typedReferenceKinds);

// The cast cannot verify the type, only that a context is set: whoever maps a record must attach a
// DdlRecordContext to the IO first.
DdlRecordContext& contextOf(json::IO& io) {
   auto* context = static_cast<DdlRecordContext*>(io.getContext());
   if (!context)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "a DDL record is mapped without its transaction"));
   return *context;
}

void writeCatalog(json::IO& io, const DatabaseCatalog* catalog) {
   const Schema* schema = schemaOf(catalog);
   if (!schema) throw JSONException(LocalizedString(modulePath, "an object reference names no catalog"));
   // The session's description of the schema is written as a JSON value in its own right;
   // readCatalog requires an object in the same place.
   std::string text = Schema::resolveSchemaToSchemaInfo(contextOf(io).transaction.getSession(), *schema);
   io.getWriter().jsonValue(text.c_str(), text.size());
}

const Schema* readCatalog(json::IO& io, const JSONNode& reference) {
   DdlRecordContext& context = contextOf(io);
   reference.checkJSONType(JSONNode::Object);
   // During a replay, a reference of type "unownedschema" means the catalog being replayed into,
   // not one the session would look up. Other references, and all of them when no replay catalog
   // is set, are resolved through the session.
   if (context.replayCatalog && reference.findChild("type").readString() == "unownedschema") return context.replayCatalog;
   return &Schema::resolveSchemaInfoToSchema(context.transaction.getSession(), reference);
}

void writePath(json::IO& io, const DatabaseCatalog* catalog) {
   io.getWriter().objectEntry("path");
   writeCatalog(io, catalog);
}

const DatabaseCatalog* readPath(json::IO& io) {
   io.noteKey("path");
   const JSONNode* path = io.current().tryFindChild("path");
   if (!path) io.throwMissingKey("path");
   return readCatalog(io, *path);
}

// The members of one reference, at the cursor's object.
void mapReferenceMembers(json::IO& io, const DatabaseCatalog*& catalog, uint32_t& id, SchemaEntryKind* kind) {
   // The id is mapped first because it decides about the path: with noSchemaObjectId no path is
   // written, and on reading none is required and the catalog becomes null.
   io.field("id", id);
   // A null kind marks an untyped reference, which has no "type" member in either direction.
   if (kind) {
      if (io.isReading()) {
         io.noteKey("type");
         const JSONNode* type = io.current().tryFindChild("type");
         if (!type) io.throwMissingKey("type");
         JSONNode*& cursor = io.cursorVariable();
         JSONNode* object = cursor;
         // readEnum reads at the cursor, so the cursor visits the type's node for one call. It
         // must return to the object afterwards, or readPath would look for "path" inside the type
         // value.
         cursor = const_cast<JSONNode*>(type);
         *kind = static_cast<SchemaEntryKind>(io.readEnum(typedReferenceMapper));
         cursor = object;
      } else {
         io.getWriter().objectEntry("type");
         io.writeEnum(typedReferenceMapper, static_cast<int32_t>(*kind));
      }
   }
   if (io.isReading()) {
      catalog = id == noSchemaObjectId ? nullptr : readPath(io);
   } else if (id != noSchemaObjectId) {
      writePath(io, catalog);
   }
}

// One reference as the value at the cursor (reading) or the next value (writing).
void mapReferenceValue(json::IO& io, const DatabaseCatalog*& catalog, uint32_t& id, SchemaEntryKind* kind) {
   if (io.isReading()) {
      io.expectObject();
      io.enterObject();
      mapReferenceMembers(io, catalog, id, kind);
      io.leaveObject();
      return;
   }
   JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   mapReferenceMembers(io, catalog, id, kind);
   io.getWriter().endObject(state);
}

void mapTypedReferenceValue(json::IO& io, RuntimeQualifiedSchemaObjectId& reference) {
   // A local copy bridges the pointer types: the mapper fills a const DatabaseCatalog pointer, the
   // reference stores a Schema pointer. When writing, the same schema is simply stored back.
   const DatabaseCatalog* catalog = reference.schema;
   mapReferenceValue(io, catalog, reference.id, &reference.kind);
   reference.schema = schemaOf(catalog);
}

// Runs map with the cursor on the member's value (required when reading).
template <typename Map>
void atMember(json::IO& io, const char* key, Map&& map) {
   // When writing, map has to produce exactly one value, the one that belongs to the key just
   // written.
   if (!io.isReading()) {
      io.getWriter().objectEntry(key);
      map();
      return;
   }
   io.noteKey(key);
   // A reference to the IO's own cursor, so assigning to it redirects what map reads; the last
   // line returns it to the enclosing object for the next member.
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   JSONNode* child = object->tryFindChild(key);
   if (!child) io.throwMissingKey(key);
   cursor = child;
   map();
   cursor = object;
}

}

Schema* schemaOf(const DatabaseCatalog* catalog) {
   // Holds only for catalogs that really are Schema objects, as the cast is unchecked. Null stays
   // null, which writeCatalog relies on for its error.
   return const_cast<Schema*>(static_cast<const Schema*>(catalog));
}

const EnumMapper& typedReferenceKindMapper() { return typedReferenceMapper; }

void mapObjectReference(json::IO& io, const char* key, const DatabaseCatalog*& catalog, uint32_t& id) {
   atMember(io, key, [&] { mapReferenceValue(io, catalog, id, nullptr); });
}

void mapObjectReferenceList(json::IO& io, const char* key, std::vector<const DatabaseCatalog*>& catalogs,
   std::vector<uint32_t>& ids) {
   atMember(io, key, [&] {
      if (!io.isReading()) {
         JSONWriter::State state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
         // The two vectors run in parallel: catalogs[i] belongs to ids[i], so catalogs needs at
         // least as many entries as ids.
         for (size_t i = 0; i < ids.size(); ++i) mapReferenceValue(io, catalogs[i], ids[i], nullptr);
         io.getWriter().endArray(state);
         return;
      }
      io.expectArray();
      // Reading replaces the old contents instead of adding to them.
      catalogs.clear();
      ids.clear();
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* array = cursor;
      for (JSONNode* element = JSONArrayRange(*array).begin(); element; element = element->nextSibling.get()) {
         cursor = element;
         // Fresh for each element, and both are pushed together, which keeps the two vectors the
         // same length.
         const DatabaseCatalog* catalog = nullptr;
         uint32_t id = noSchemaObjectId;
         mapReferenceValue(io, catalog, id, nullptr);
         catalogs.push_back(catalog);
         ids.push_back(id);
      }
      cursor = array;
   });
}

void mapTypedObjectReference(json::IO& io, const char* key, RuntimeQualifiedSchemaObjectId& reference) {
   atMember(io, key, [&] { mapTypedReferenceValue(io, reference); });
}

void mapTypedObjectReferenceList(json::IO& io, const char* key, std::vector<RuntimeQualifiedSchemaObjectId>& references) {
   atMember(io, key, [&] {
      auto map = [&](RuntimeQualifiedSchemaObjectId& reference) { mapTypedReferenceValue(io, reference); };
      if (!io.isReading()) {
         JSONWriter::State state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
         for (RuntimeQualifiedSchemaObjectId& reference : references) map(reference);
         io.getWriter().endArray(state);
         return;
      }
      io.expectArray();
      references.clear();
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* array = cursor;
      for (JSONNode* element = JSONArrayRange(*array).begin(); element; element = element->nextSibling.get()) {
         cursor = element;
         // The new element is filled in place through the returned reference, which is done with
         // before the next emplace_back can move the storage.
         map(references.emplace_back());
      }
      cursor = array;
   });
}

uint64_t visibilityIn(const AccessVisibilityMap& map, const Schema* catalog) {
   auto found = map.find(catalog);
   // A catalog without an entry counts as fully visible.
   return found == map.end() ? Transaction::seesEverythingVisibility : found->second;
}

void mapAccessVisibilityMap(json::IO& io, const char* key, AccessVisibilityMap& map) {
   atMember(io, key, [&] {
      if (!io.isReading()) {
         JSONWriter::State state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
         // Only the catalogs are written. The visibility numbers stay out of the record, and a
         // reader gives every catalog full visibility instead.
         for (const auto& [catalog, visibility] : map) writeCatalog(io, catalog);
         io.getWriter().endArray(state);
         return;
      }
      io.expectArray();
      map.clear();
      // readCatalog takes the node directly, so the cursor can stay on the array. A catalog listed
      // twice ends up as one entry.
      for (const JSONNode* element = JSONArrayRange(io.current()).begin(); element; element = element->nextSibling.get())
         map[readCatalog(io, *element)] = Transaction::seesEverythingVisibility;
   });
}

void readVisibility(json::IO& io, uint64_t& visibility) {
   // Nothing is read from the JSON: the value is set on reading and left alone on writing.
   if (io.isReading()) visibility = Transaction::seesEverythingVisibility;
}

void readVisibility(json::IO& io, std::optional<uint64_t>& visibility, bool hasTarget) {
   // Without a target the optional keeps what it held.
   if (io.isReading() && hasTarget) visibility = Transaction::seesEverythingVisibility;
}

}
