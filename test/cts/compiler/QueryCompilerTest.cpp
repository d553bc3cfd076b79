// Tests of compiling queries: a result of one row of constants becomes the consumer's statement
// with the description of its columns; PREPARE and DEALLOCATE compile to their statements.
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"

#include "cts/algebra/Consumer.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/PreparedStatementStatements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// The constant row a consumer was handed, kept by the statement it makes.
class RecordedResult final : public QueryInterfaceStatement {
   public:
   RecordedResult(StatementKind kind, std::vector<std::string> names, std::vector<SqlValue> row)
      : kind(kind), names(std::move(names)), row(std::move(row)) {}
   uint64_t execute(TransactionBase&, ExecutionInputInfo&) override { return 1; }
   StatementKind getKindCode() const override { return kind; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {}; }

   StatementKind kind;
   std::vector<std::string> names;
   std::vector<SqlValue> row;
};

class RecordingConsumer final : public Consumer {
   public:
   std::unique_ptr<Statement> createConstantResult(StatementKind kind, const std::vector<std::string>& columnNames,
      const std::vector<SqlValue>& row, StringAllocator*) const override {
      return std::make_unique<RecordedResult>(kind, columnNames, row);
   }
   std::unique_ptr<Consumer> clone(TransactionBase&) const override { return std::make_unique<RecordingConsumer>(); }
   // Constant rows never reach generated code.
   std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>&) override {
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("test", "no code"));
   }
};

struct Outcome {
   std::unique_ptr<Statement> statement;
   std::string error;
};

Outcome compile(const std::string& text, std::unique_ptr<Consumer> consumer) {
   Thread::markStackBase();
   Outcome outcome;
   try {
      sqlparser::ParserArena arena;
      Compiler::parse(text, arena);
      Compiler compiler(nullptr, arena.getParseResult());
      CompilationOptions options(nullptr, CompilationOptions::AllowStdin | CompilationOptions::AllowStdout);
      options.consumer = std::move(consumer);
      outcome.statement = compiler.compile(options);
   } catch (const RuntimeException& error) {
      outcome.error = toString(error.state) + " " + error.message.original();
   }
   return outcome;
}

TEST(QueryCompiler, AConstantRowBecomesTheConsumersStatementWithItsDescription) {
   Outcome outcome = compile("SELECT 1 AS one, 'a', CAST(NULL AS bigint)", std::make_unique<RecordingConsumer>());
   ASSERT_EQ(outcome.error, "");
   auto* result = dynamic_cast<RecordedResult*>(outcome.statement.get());
   ASSERT_NE(result, nullptr);
   EXPECT_EQ(result->kind, StatementKind::Select);
   EXPECT_EQ(result->names, (std::vector<std::string>{"one", "2", "3"}));
   ASSERT_EQ(result->row.size(), 3u);
   EXPECT_EQ(result->row[0].toString(nullptr), "1");
   EXPECT_EQ(result->row[1].toString(nullptr), "a");
   EXPECT_TRUE(result->row[2].isNull());
   const auto& description = result->getResultDescription();
   EXPECT_TRUE(description.returnsRows);
   EXPECT_EQ(description.columnNames, result->names);
   EXPECT_EQ(description.columnTypes,
      (std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, false), Type(TypeTag::BigInt, true)}));
   EXPECT_EQ(description.columnReferences, std::vector<ColumnReference>(3));
}

TEST(QueryCompiler, ResultsThatNeedGeneratedCodeAreRefused) {
   // This consumer has constant rows go through generated code, which cannot be made yet.
   Outcome outcome = compile("SELECT 1", std::make_unique<CallbackConsumer>([](const std::vector<SqlValue>&) {}));
   EXPECT_EQ(outcome.error,
      "0A000 Norda cannot run queries whose result is not one row of constants yet: this server has no code generation for queries.");
   EXPECT_EQ(compile("SELECT 1", nullptr).error, outcome.error);
}

TEST(QueryCompiler, AConstantThatFailsToConvertFailsTheCompilation) {
   EXPECT_EQ(compile("SELECT 'abc'::integer", std::make_unique<RecordingConsumer>()).error.substr(0, 6), "22P02 ");
}

TEST(QueryCompiler, PrepareAndDeallocateCompileToTheirStatements) {
   Outcome prepared = compile("PREPARE p (integer, text) AS SELECT 5", std::make_unique<RecordingConsumer>());
   ASSERT_EQ(prepared.error, "");
   auto* prepare = dynamic_cast<PrepareStatement*>(prepared.statement.get());
   ASSERT_NE(prepare, nullptr);
   EXPECT_EQ(prepare->getKindCode(), StatementKind::Prepare);
   EXPECT_NE(dynamic_cast<const RecordedResult*>(&prepare->getPrepared()), nullptr);
   EXPECT_EQ(compile("PREPARE p AS SELECT 1 FROM t", std::make_unique<RecordingConsumer>()).error,
      "0A000 Norda cannot analyse FROM clauses yet.");
   for (auto [text, kind] : {std::pair{"DEALLOCATE p", StatementKind::Deallocate}, std::pair{"DEALLOCATE PREPARE p", StatementKind::Deallocate},
           std::pair{"DEALLOCATE ALL", StatementKind::DeallocateAll}}) {
      Outcome outcome = compile(text, nullptr);
      ASSERT_EQ(outcome.error, "") << text;
      EXPECT_NE(dynamic_cast<DeallocateStatement*>(outcome.statement.get()), nullptr) << text;
      EXPECT_EQ(outcome.statement->getKindCode(), kind) << text;
   }
}

}
}
