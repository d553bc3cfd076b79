// The JSON forms DDL records name catalog objects with: object references {"id", "path"}, typed
// object references {"id", "type", "path"} and lists of both, read and written relative to the
// session of the transaction that executes or replays the record.
#pragma once

#include "cts/infra/Schema.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace norda {

class Transaction;

namespace json {
class IO;
}

// The context of every json::IO over a DDL record.
struct DdlRecordContext {
   Transaction& transaction;
   // While replaying: the catalog that every reference to an attached database names. The
   // alias the writing session gave the database is not known to the replay session.
   Schema* replayCatalog = nullptr;
};

// The catalog an object reference names, as a Schema; null for "no object".
Schema* schemaOf(const DatabaseCatalog* catalog);

// {"id": u32, "path": catalog reference}, "path" exactly when "id" is not 4294967295.
void mapObjectReference(json::IO& io, const char* key, const DatabaseCatalog*& catalog, uint32_t& id);

template <uint8_t Kind>
void mapObjectReference(json::IO& io, const char* key, QualifiedSchemaObjectId<Kind>& reference) {
   mapObjectReference(io, key, reference.catalog, reference.id);
}

// A JSON array of object references.
void mapObjectReferenceList(json::IO& io, const char* key, std::vector<const DatabaseCatalog*>& catalogs,
   std::vector<uint32_t>& ids);

template <uint8_t Kind>
void mapObjectReferenceList(json::IO& io, const char* key, std::vector<QualifiedSchemaObjectId<Kind>>& references) {
   std::vector<const DatabaseCatalog*> catalogs;
   std::vector<uint32_t> ids;
   for (const auto& reference : references) {
      catalogs.push_back(reference.catalog);
      ids.push_back(reference.id);
   }
   mapObjectReferenceList(io, key, catalogs, ids);
   references.clear();
   for (size_t i = 0; i < ids.size(); ++i) references.push_back({catalogs[i], ids[i]});
}

// {"id": u32, "type": entry kind name, "path": catalog reference}.
void mapTypedObjectReference(json::IO& io, const char* key, RuntimeQualifiedSchemaObjectId& reference);

// A JSON array of typed object references.
void mapTypedObjectReferenceList(json::IO& io, const char* key, std::vector<RuntimeQualifiedSchemaObjectId>& references);

// The catalog visibility a drop statement was compiled at in each catalog it resolved objects
// in, sorted by catalog.
using AccessVisibilityMap = boost::container::flat_map<const Schema*, uint64_t, std::less<const Schema*>,
   boost::container::small_vector<std::pair<const Schema*, uint64_t>, 4>>;

// "accessVisibilityMap": a JSON array of catalog references, one per key in key order; the
// visibilities are not written. Reading gives every listed catalog the visibility that sees
// everything.
void mapAccessVisibilityMap(json::IO& io, const char* key, AccessVisibilityMap& map);
// The visibility the map holds for the catalog; the one that sees everything when it holds none.
uint64_t visibilityIn(const AccessVisibilityMap& map, const Schema* catalog);

// A statement read from its record was compiled at no visibility of its own: reading gives it
// the visibility that sees everything. Writing leaves it alone, since records carry none.
void readVisibility(json::IO& io, uint64_t& visibility);
// The same for a visibility that only a statement with a target has.
void readVisibility(json::IO& io, std::optional<uint64_t>& visibility, bool hasTarget);

// The entry kind names of typed object references ("table" for tables; none for table data).
const EnumMapper& typedReferenceKindMapper();

}
