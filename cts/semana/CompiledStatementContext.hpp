// What semantic analysis hands the statement compiler along with the plan of a statement.
#pragma once

#include "rts/types/ParameterComparison.hpp"
#include "rts/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ColumnReference.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

struct CompiledStatementContext {
   // The statement kinds the analysis records.
   enum Kind : uint8_t { Copy = 42, Delete = 55, Explain = 59, Insert = 60, Query = 68, Show = 72, Truncate = 73, Update = 74 };

   // The kind of the empty reference, which stands for an object without an id.
   static constexpr SchemaEntryKind emptyReferenceKind = static_cast<SchemaEntryKind>(255);

   explicit CompiledStatementContext(uint8_t statementKind) : statementKind(statementKind) {}

   // A reference as the sets record it; an object without an id (-1) is the empty reference.
   static RuntimeQualifiedSchemaObjectId makeReference(const Schema* catalog, SchemaObjectId id, SchemaEntryKind kind) {
      if (id == noSchemaObjectId) return {nullptr, noSchemaObjectId, emptyReferenceKind};
      return {catalog, id, kind};
   }

   uint8_t statementKind;
   // 1 when the statement delivers result rows.
   uint8_t producesRows = 0;
   // COPY FROM STDIN reads the client's input stream; COPY TO STDOUT writes its output stream.
   bool copyFromStdin = false;
   bool copyToStdout = false;
   // The analysis read values of the moment (settings, log positions) into the plan as constants: a
   // prepared statement is analysed again before each run.
   bool analysedPerRun = false;
   // One entry per result column, in result order.
   std::vector<std::string> resultColumnNames;
   std::vector<ColumnReference> resultColumnOrigins;
   std::vector<CollateInfo> resultColumnCollations;
   std::vector<Type> parameterTypes;
   // Per parameter, the type its description gives where that is not its own (unknown then); may be
   // shorter than parameterTypes.
   std::vector<Type> describedParameterTypes;
   // Per parameter, how a parameter that occurs once is compared with a numeric value (None otherwise); may be
   // shorter than parameterTypes.
   std::vector<ParameterComparison> parameterComparisons;
   // Every catalog object the statement uses, and what those objects depend on in turn: the
   // entries a compiled statement latches shared while it runs, and those it latches exclusively
   // (what it writes).
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> referencedObjects;
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> indirectDependencies;
   // Prepared statements only: the analysed plan as text, with what the session gives its code generation;
   // a prepared statement whose text comes out the same when it is analysed again keeps its code.
   std::string planText;
};

}
