// The base of statements that deliver result rows: what a client is told of the result columns
// before the rows come.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/semana/ColumnReference.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/statement/Statement.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class ParameterBlock;

class QueryInterfaceStatement : public Statement {
   public:
   QueryInterfaceStatement() = default;
   // One entry per result column in each list; a column beyond the references has no source.
   struct ResultDescription {
      std::vector<std::string> columnNames;
      std::vector<Type> columnTypes;
      std::vector<ColumnReference> columnReferences;
      bool returnsRows = false;
      // A FETCH of a BINARY cursor: the rows of a simple query, which names no formats, go in
      // PostgreSQL's binary format.
      bool binaryInSimpleQuery = false;
      // Its plan holds values of the moment it was analysed: a prepared statement is compiled
      // again before each run.
      bool analysedPerRun = false;
      // Prepared without its values: the error of a constant that fails, which its Bind or EXECUTE raises
      // where a statement compiled with its values fails as it compiles.
      std::optional<RuntimeException> boundError;
      // The text the plan cache knows the plan by; empty for a constant result and where the
      // cache was not asked.
      std::string planCacheKeyText;
      // Compiled for a prepared statement: the plan text of its analysis (CompiledStatementContext::planText).
      std::string planText;
      // The values of the constants the compiler lifted out of the plan (liftLiterals), packed as the code reads
      // its parameters; null when it lifted none. Each compilation of a text gives its own, beside shared code.
      std::shared_ptr<const ParameterBlock> literalValues;
   };

   const ResultDescription& getResultDescription() const { return description; }
   // Set by the compiler once the statement exists.
   void setResultDescription(ResultDescription value) { description = std::move(value); }

   protected:
   // A copy keeps the identifier of the statement it copies.
   explicit QueryInterfaceStatement(uint64_t id) : Statement(id) {}

   private:
   ResultDescription description;
};

}
