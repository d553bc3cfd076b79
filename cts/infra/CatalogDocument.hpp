// The catalog of a database as one JSON document: the entry headers, the entries of every kind
// and the document as a whole, read back with its name and identifier checks.
#pragma once

#include "infra/util/JSONMapping.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class DroppableSchemaEntry;
class ExternalTable;
class Function;
class LogicalView;
class Namespace;
class Relation;
class Role;
class Schema;
class SchemaEntry;
class ScopedLatchableDroppableSchemaEntry;
class Sequence;
class UDT;
class UserDefinedAggregate;
struct RoleEntry;

// Each returns whether the entry is live; a dropped one is {"dropped": true} and nothing else.
bool mapDroppableEntry(json::IO& io, DroppableSchemaEntry& entry);
// The droppable header and, for a live entry, its "parent".
bool mapScopedEntry(json::IO& io, ScopedLatchableDroppableSchemaEntry& entry);
// "oid", "name", "owner", "permissions" (only when set), "dependencies", "reverseDependencies".
void mapSchemaEntry(json::IO& io, SchemaEntry& entry);

void mapJSON(json::IO& io, Namespace& entry);
void mapJSON(json::IO& io, Role& entry);
void mapJSON(json::IO& io, Relation& entry);
void mapJSON(json::IO& io, ExternalTable& entry);
void mapJSON(json::IO& io, LogicalView& entry);
void mapJSON(json::IO& io, Function& entry);
void mapJSON(json::IO& io, UDT& entry);
void mapJSON(json::IO& io, UserDefinedAggregate& entry);
void mapJSON(json::IO& io, Sequence& entry);

class CatalogDocument {
   public:
   // The top-level members of the catalog. Reading resets the namespaces, roles, their name
   // maps and the OID directory first, and ends with the identifier pass and the name checks
   // (std::domain_error for a duplicate or misplaced name).
   static void map(json::IO& io, Schema& schema);
   // Whether the roles' password verifiers are written, or a fixed mask in their place.
   enum class Verifiers : uint8_t { Written, Masked };
   // The document on one line, in the single-line style; the stored document keeps the verifiers.
   static std::string write(Schema& schema, Verifiers verifiers = Verifiers::Written);
   // Reads a parsed document leniently into a catalog whose kinds other than namespaces,
   // roles, aggregates and sequences are empty. A root that is not an object is a JSONException.
   static void read(Schema& schema, JSONNode& root);
   // The document as a role may see it: only a superuser may, and it holds no password verifier,
   // since the text may be kept in plans and logs; 42501 for any other role.
   static std::string writeFor(Schema& schema, const RoleEntry& requester);
   // The live functions, each after every function it depends on outside a circle of functions calling
   // each other (a circle's functions in the order the walk meets them); std::domain_error when a stored
   // dependency names a function that is not there.
   static std::vector<uint32_t> functionCompileOrder(Schema& schema);
};

}
