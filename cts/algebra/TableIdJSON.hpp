// How plans name a catalog table: its id with the reference text of the schema that holds it.
#pragma once

#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>

namespace norda {
class Schema;
namespace json {
class IO;
template <typename T>
struct ValueIO;
}
}

namespace norda::algebra {

using TableId = QualifiedSchemaObjectId<2>;
constexpr uint32_t noTableId = 0xFFFFFFFF;

// The schema a table id's catalog is; null when unset.
const Schema* getSchema(const TableId& table);
// A table id with no schema and the id -1, as the reading constructors start.
inline TableId unsetTableId() { return TableId{nullptr, noTableId}; }

// "relationId" (uint32) and then "schema" (the schema reference), both required.
void ioRelationIdAndSchema(json::IO& io, TableId& table);
// The schema reference as the value of the key; reading resolves it to the schema.
void ioSchemaReference(json::IO& io, const char* key, const Schema*& schema);
// A required uint32 member.
void ioUInt32(json::IO& io, const char* key, uint32_t& value);

}

namespace norda::json {

// The object-id form: {"id": uint32, "path": schema reference}, "path" only when the id is not -1.
template <>
struct ValueIO<algebra::TableId> {
   static void input(IO& io, algebra::TableId& value);
   static void output(IO& io, const algebra::TableId& value);
};

}
