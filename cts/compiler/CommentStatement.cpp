// Column descriptions changed through DDL records.
#include "cts/compiler/CommentStatement.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/CommentStatement";

// The record is written once the column is found, before the entry changes.
template <typename T>
void describe(Transaction& transaction, Schema& schema, SchemaObjectId id, uint32_t column,
   const std::optional<std::string>& description) {
   // The entry is fetched again by id, because the statement carries only the column's position
   // and may come from a record instead of the compiler.
   auto entry = schema.getLocked<T>(transaction, id);
   // Valid positions run from 0 to size - 1: with three columns, 3 is refused. The test comes
   // before the record is published, so a refused statement leaves neither a record nor a changed
   // entry.
   if (column >= entry->attributes.size())
      throw RuntimeException(makeSqlstate("42703"),
         LocalizedString(modulePath, "column {0} of '{1}' does not exist", std::to_string(column), entry->name));
   transaction.publishDDLRecord(schema);
   entry->stamp(schema.modify(transaction));
   entry->attributes[column].description = description;
}

}

// One function serves both directions, so the field names and their order stay the same for
// writing and reading.
void CommentStatement::io(json::IO& io) {
   mapTypedObjectReference(io, "object", object);
   io.field("column", column);
   // An absent field stands for removal. Reading resets the description first, so a value the
   // object held before cannot survive a record without one; writing leaves the field out.
   if (io.isReading()) {
      std::string text;
      description.reset();
      if (io.field("description", text, json::Optional)) description = std::move(text);
   } else if (description) {
      io.field("description", *description);
   }
   readVisibility(io, visibility);
}

void CommentStatement::apply(Transaction& transaction) {
   Schema& schema = *const_cast<Schema*>(object.schema);
   // Each supported kind returns from its case, so only the other kinds reach the throw below.
   switch (object.kind) {
      case SchemaEntryKind::Table: describe<Relation>(transaction, schema, object.id, column, description); return;
      case SchemaEntryKind::ExternalTable:
         describe<ExternalTable>(transaction, schema, object.id, column, description);
         return;
      case SchemaEntryKind::View: describe<LogicalView>(transaction, schema, object.id, column, description); return;
      default: break;
   }
   throw RuntimeException(makeSqlstate("42809"),
      LocalizedString(modulePath, "comments apply only to columns of tables, external tables and views"));
}

}
