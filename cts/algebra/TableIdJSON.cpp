// The JSON members that name catalog tables in plans.
#include "cts/algebra/TableIdJSON.hpp"

#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>

namespace norda::algebra {

// Reads and writes table ids in plan JSON as a number plus a reference to the schema that holds
// the table. The "id"/"path" object and the "relationId"/"schema" member pair share ioUInt32 and
// ioSchemaReference, so range checks and schema resolution happen in one place. Each helper serves
// both directions and asks io which one is running. How a schema is named or found depends on the
// session behind the plan reader's or writer's transaction, which may be absent.
const Schema* getSchema(const TableId& table) { return static_cast<const Schema*>(table.catalog); }

// The number passes through a signed 64-bit value so that the range is checked before narrowing:
// -1 is rejected instead of wrapping to 4294967295, which is noTableId, while 4294967295 written
// out is accepted.
void ioUInt32(json::IO& io, const char* key, uint32_t& value) {
   int64_t number = value;
   io.field(key, number, json::Required);
   if (io.isReading()) {
      if (number < 0 || number > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "id expected"));
      value = static_cast<uint32_t>(number);
   }
}

namespace {

Session* sessionOf(TransactionBase* transaction) { return transaction ? transaction->tryGetSession() : nullptr; }

// Whether the session can name the catalog: the built-in one, its own or one it attached.
bool reaches(Session& session, const Schema& schema) {
   // Schemas are compared by address, so this asks for the very same catalog object, not for one
   // of equal name.
   return &schema == &Schema::getBuiltinSystemSchema() || &schema == &session.getSessionSchema() || session.findAttachment(schema);
}

}

void ioSchemaReference(json::IO& io, const char* key, const Schema*& schema) {
   if (io.isReading()) {
      const JSONNode* node = io.current().tryFindChild(key);
      if (!node) io.throwMissingKey(key);
      io.noteKey(key);
      // A string reference is resolved without a session. The object form is resolved relative to
      // one, so it fails when the reader has no transaction or the transaction no session.
      if (node->type == JSONNode::String) {
         schema = &Schema::resolveSchemaInfoToSchema(node->readString());
         return;
      }
      Session* session = sessionOf(PlanReader::of(io).getTransaction());
      if (!session || node->type != JSONNode::Object)
         throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "Internal Error: Invalid database in JSON plan"));
      schema = &Schema::resolveSchemaInfoToSchema(*session, *node);
      return;
   }
   // A catalog the writer's session reaches is named relative to it, so that a reader in the
   // session finds it again; a catalog of its own (one no database holds) by its name.
   Session* session = sessionOf(static_cast<PlanWriter&>(io.getWriter()).getTransaction());
   // Writing dereferences the schema, so the caller must pass one that is set; output below skips
   // this call for noTableId.
   std::string reference = session && reaches(*session, *schema) ? Schema::resolveSchemaToSchemaInfo(*session, *schema) : Schema::resolveSchemaToSchemaInfo(*schema);
   io.getWriter().objectEntry(key);
   io.getWriter().jsonValue(reference.c_str(), reference.size());
}

void ioRelationIdAndSchema(json::IO& io, TableId& table) {
   ioUInt32(io, "relationId", table.id);
   // One path for both directions: reading replaces the local pointer, writing leaves it alone, so
   // the assignment back then changes nothing.
   const Schema* schema = getSchema(table);
   ioSchemaReference(io, "schema", schema);
   table.catalog = schema;
}

}

namespace norda::json {

void ValueIO<algebra::TableId>::input(IO& io, algebra::TableId& value) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   algebra::ioUInt32(io, "id", value.id);
   // Cleared before the early return, so that a reused value read as noTableId does not keep its
   // former schema.
   value.catalog = nullptr;
   if (value.id == algebra::noTableId) return;
   const Schema* schema = nullptr;
   algebra::ioSchemaReference(io, "path", schema);
   value.catalog = schema;
}

void ValueIO<algebra::TableId>::output(IO& io, const algebra::TableId& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   // ioUInt32 takes a mutable reference because it also reads, hence the copy of the const value.
   auto copy = value;
   algebra::ioUInt32(io, "id", copy.id);
   if (value.id != algebra::noTableId) {
      const Schema* schema = algebra::getSchema(value);
      algebra::ioSchemaReference(io, "path", schema);
   }
   io.getWriter().endObject(state);
}

}
