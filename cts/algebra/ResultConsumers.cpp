// The consumers' base behaviour, the debug consumer's constant result and the callback row assembly.
#include "cts/algebra/ResultConsumers.hpp"

#include "cts/algebra/ExecutionTarget.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/statement/DebugPrintStatement.hpp"

#include <string>

namespace norda {

// Turns results into what a consumer takes. The debug consumer renders a constant row as texts for
// a printing statement, while the callback consumer gathers one row value by value and
// consumeTuple hands it on, so the column calls must come first and in column order.
Consumer::~Consumer() = default;

std::unique_ptr<algebra::ExecutionTarget> Consumer::preparePlan(std::unique_ptr<algebra::ExecutionTarget> plan) { return plan; }

std::unique_ptr<Statement> DebugConsumer::createConstantResult(StatementKind kind, const std::vector<std::string>& columnNames,
   const std::vector<SqlValue>& row, StringAllocator* allocator) const {
   std::vector<std::string> texts;
   texts.reserve(row.size());
   for (const SqlValue& value : row) texts.push_back(value.toString(allocator));
   return std::make_unique<DebugPrintStatement>(kind, columnNames, std::move(texts), silent);
}

}

namespace norda::codegen {

void ResultConsumer::consumeBigInt(int64_t value, bool null) {
   // The high word stays 0 even for negatives: -1 is stored as a low word of all ones, which an
   // 8-byte read returns as -1.
   row.push_back(SqlValue::fromData(data128_t{static_cast<uint64_t>(value), 0}, null, Type(TypeTag::BigInt, false)));
}

void ResultConsumer::consumeJson(const RuntimeString& value, bool null) {
   row.push_back(SqlValue::fromString(std::string(value.data(), value.length()), null, Type(TypeTag::JSON, false)));
}

void ResultConsumer::consumeTuple() {
   std::vector<SqlValue> finished = std::move(row);
   // The row is empty before the callback runs, so a callback that throws leaves no old values
   // behind.
   row.clear();
   callback(std::move(finished));
}

}
