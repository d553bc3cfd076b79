// COMMENT ON COLUMN as a DDL record: sets or removes the description of one column of a table,
// an external table or a view.
#pragma once

#include "cts/infra/Schema.hpp"
#include "cts/compiler/DdlStatement.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace norda {

class CommentStatement final : public DdlStatementOf<CommentStatement> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::Comment; }
   void io(json::IO& io) override;
   // 42809 for an object of another kind (external streams have no catalog slots to hold
   // one), 42703 for a column beyond the object's columns.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override { return object.schema; }

   RuntimeQualifiedSchemaObjectId object;
   // The position of the column in the object's column list.
   uint32_t column = 0;
   // None removes the description.
   std::optional<std::string> description;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

}
