// The JSON members that name catalog tables in plans.
#include "cts/algebra/TableIdJSON.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"

#include <string>

namespace norda::algebra {

const Schema* getSchema(const TableId& table) { return static_cast<const Schema*>(table.catalog); }

void ioUInt32(json::IO& io, const char* key, uint32_t& value) {
   int64_t number = value;
   io.field(key, number, json::Required);
   if (io.isReading()) {
      if (number < 0 || number > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "id expected"));
      value = static_cast<uint32_t>(number);
   }
}

void ioSchemaReference(json::IO& io, const char* key, const Schema*& schema) {
   if (io.isReading()) {
      std::string reference;
      io.field(key, reference, json::Required);
      schema = &Schema::resolveSchemaInfoToSchema(reference);
      return;
   }
   std::string reference = Schema::resolveSchemaToSchemaInfo(*schema);
   io.getWriter().objectEntry(key);
   io.getWriter().jsonValue(reference.c_str(), reference.size());
}

void ioRelationIdAndSchema(json::IO& io, TableId& table) {
   ioUInt32(io, "relationId", table.id);
   const Schema* schema = getSchema(table);
   ioSchemaReference(io, "schema", schema);
   table.catalog = schema;
}

}

namespace norda::json {

void ValueIO<algebra::TableId>::input(IO& io, algebra::TableId& value) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   algebra::ioUInt32(io, "id", value.id);
   value.catalog = nullptr;
   if (value.id == algebra::noTableId) return;
   const Schema* schema = nullptr;
   algebra::ioSchemaReference(io, "path", schema);
   value.catalog = schema;
}

void ValueIO<algebra::TableId>::output(IO& io, const algebra::TableId& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   auto copy = value;
   algebra::ioUInt32(io, "id", copy.id);
   if (value.id != algebra::noTableId) {
      const Schema* schema = algebra::getSchema(value);
      algebra::ioSchemaReference(io, "path", schema);
   }
   io.getWriter().endObject(state);
}

}
