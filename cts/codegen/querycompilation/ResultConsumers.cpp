// The internal consumers' execution targets and the debug consumer's constant result.
#include "cts/codegen/querycompilation/ResultConsumers.hpp"

#include "cts/codegen/querycompilation/CallbackExecutionTarget.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "rts/statement/DebugPrintStatement.hpp"

#include <string>

namespace norda {

// The target is built with the consumer's own silent flag, so the choice to print or not is fixed
// when the target is created.
std::unique_ptr<codegen::ExecutionTarget> DebugConsumer::createExecutionTarget(const std::vector<Type>& parameterTypes) {
   return std::make_unique<codegen::DebugExecutionTarget>(parameterTypes, silent);
}

// The target gets the address of the resultConsumer member, not a copy, so the rows that generated
// code appends land in the object getResultConsumer() returns.
std::unique_ptr<codegen::ExecutionTarget> CallbackConsumer::createExecutionTarget(const std::vector<Type>& parameterTypes) {
   return std::make_unique<codegen::CallbackExecutionTarget>(parameterTypes, &resultConsumer);
}

std::unique_ptr<Statement> DebugConsumer::createConstantResult(StatementKind kind, const std::vector<std::string>& columnNames,
   const std::vector<SqlValue>& row, StringAllocator* allocator) const {
   std::vector<std::string> texts;
   texts.reserve(row.size());
   // The values become text here, in column order, so the statement holds plain strings and needs
   // neither the row nor the allocator later.
   for (const SqlValue& value : row) texts.push_back(value.toString(allocator));
   return std::make_unique<DebugPrintStatement>(kind, columnNames, std::move(texts), silent);
}

}
