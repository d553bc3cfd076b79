// The result consumer a client connection hands to the statement compiler: results go to the
// connection's client in the wire protocol's formats.
#pragma once

#include "cts/algebra/result/Consumer.hpp"
#include "rts/statement/StatementKind.hpp"

#include <memory>
#include <vector>

namespace norda {
class SqlValue;
class Statement;
class StringAllocator;
}

namespace server {

// Holds no state: a clone is a consumer in its initial state.
class LibpqConsumer final : public norda::Consumer {
   public:
   std::unique_ptr<norda::Consumer> clone(norda::TransactionBase&) const override { return std::make_unique<LibpqConsumer>(); }
   // Its targets find the connection through the execution's input.
   bool sharesCompiledCode() const override { return true; }

   // A LibpqTarget over the parameter types: the rows of generated code go to the client.
   std::unique_ptr<norda::codegen::ExecutionTarget> createExecutionTarget(const std::vector<norda::Type>& parameterTypes) override;

   // A statement that sends the one row of constants as one DataRow on every execution, formatted
   // now in the current session's default_result_format_code; an execution with result format
   // codes formats again the columns they ask for in another format. It reports kind and returns 1.
   // Executed with a LibpqExecutionInputInfo. Raises the output functions' errors (0A000 for a
   // type without the format). The statement is a QueryInterfaceStatement, which the compiler
   // gives its result description.
   std::unique_ptr<norda::Statement> createConstantResult(norda::StatementKind kind, const std::vector<std::string>& columnNames,
      const std::vector<norda::SqlValue>& values, norda::StringAllocator* allocator) const override;
   // Whether the statement is such a row of constants, which runs no generated code.
   static bool isConstantResult(const norda::Statement& statement);
};

}
