// The consumers of internal users: one that prints results (or nothing when silent), and one that
// hands each result row to a callback.
#pragma once

#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/result/ResultConsumer.hpp"

namespace norda {

class DebugConsumer final : public Consumer {
   public:
   explicit DebugConsumer(bool silent) : silent(silent) {}

   bool isSilent() const { return silent; }

   // A debug target: generated code prints the rows on standard error unless silent.
   std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>& parameterTypes) override;
   // Always a statement: it prints the column names and the value texts on standard output unless silent.
   std::unique_ptr<Statement> createConstantResult(StatementKind kind, const std::vector<std::string>& columnNames,
      const std::vector<SqlValue>& row, StringAllocator* allocator) const override;
   std::unique_ptr<Consumer> clone(TransactionBase&) const override { return std::make_unique<DebugConsumer>(silent); }

   private:
   bool silent;
};

class CallbackConsumer final : public Consumer {
   public:
   explicit CallbackConsumer(codegen::ResultConsumer::RowCallback callback) : resultConsumer(std::move(callback)) {}

   // What the generated output code appends the rows to.
   codegen::ResultConsumer& getResultConsumer() { return resultConsumer; }

   // A callback target whose generated code appends to this consumer's row assembly; it must not outlive
   // the consumer.
   std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>& parameterTypes) override;
   // Null: constant rows reach the callback through generated code like all others.
   std::unique_ptr<Statement> createConstantResult(StatementKind, const std::vector<std::string>&, const std::vector<SqlValue>&,
      StringAllocator*) const override {
      return nullptr;
   }
   // The same callback target with an empty row.
   std::unique_ptr<Consumer> clone(TransactionBase&) const override {
      return std::make_unique<CallbackConsumer>(resultConsumer.getCallback());
   }

   private:
   codegen::ResultConsumer resultConsumer;
};

}
