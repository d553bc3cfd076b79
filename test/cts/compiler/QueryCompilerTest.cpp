// Tests of compiling queries: a result of one row of constants becomes the consumer's statement
// with the description of its columns, or generated code for a consumer that takes no constant rows; PREPARE and DEALLOCATE compile to their statements.
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/PreparedStatementStatements.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// The constant row a consumer was handed, kept by the statement it makes.
class RecordedResult final : public QueryInterfaceStatement {
   public:
   // Takes its arguments by value, so the statement owns its names and values and can be inspected
   // after the compilation that produced them has ended.
   RecordedResult(StatementKind kind, std::vector<std::string> names, std::vector<SqlValue> row)
      : kind(kind), names(std::move(names)), row(std::move(row)) {}
   // The tests inspect this statement and never execute it, so the result is a fixed number.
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
   // Ignores the allocator and copies the names and the row into the statement, which is how a
   // test later sees exactly what the compiler passed.
   std::unique_ptr<Statement> createConstantResult(StatementKind kind, const std::vector<std::string>& columnNames,
      const std::vector<SqlValue>& row, StringAllocator*) const override {
      return std::make_unique<RecordedResult>(kind, columnNames, row);
   }
   // The consumer has no state, so a new one is as good as a copy.
   std::unique_ptr<Consumer> clone(TransactionBase&) const override { return std::make_unique<RecordingConsumer>(); }
   // Constant rows never reach generated code.
   std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>&) override {
      // Makes a wrong turn into code generation visible: compile() below would report it as "XX000
      // no code", and a test expecting an empty error fails.
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("test", "no code"));
   }
};

// Result of one compilation: on success error is empty, on a refusal statement stays null and
// error holds the state, a space and the message.
struct Outcome {
   std::unique_ptr<Statement> statement;
   std::string error;
};

// Compiles without a transaction, which is enough for constants but not for names of tables. Only
// a RuntimeException becomes an error text; other exceptions reach the test.
Outcome compile(const std::string& text, std::unique_ptr<Consumer> consumer) {
   // The compilation runs directly on the test's thread here, not through runOnVMThread, so this
   // thread's stack base has to be marked first.
   Thread::markStackBase();
   Outcome outcome;
   try {
      // The arena, the compiler and the options with their consumer end with this block, so the
      // returned statement outlives them. A statement that still needs its consumer is built with
      // CallbackCompilation instead.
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
   // The alias names the first column, a bare literal gets the placeholder name, and a cast
   // without an alias takes the name of its target type.
   EXPECT_EQ(result->names, (std::vector<std::string>{"one", "?column?", "int8"}));
   ASSERT_EQ(result->row.size(), 3u);
   EXPECT_EQ(result->row[0].toString(nullptr), "1");
   EXPECT_EQ(result->row[1].toString(nullptr), "a");
   EXPECT_TRUE(result->row[2].isNull());
   // RecordedResult never fills in its description, so what is found here was attached during
   // compilation.
   const auto& description = result->getResultDescription();
   EXPECT_TRUE(description.returnsRows);
   EXPECT_EQ(description.columnNames, result->names);
   // The two literals are not nullable; the cast NULL is, though its type is still bigint.
   EXPECT_EQ(description.columnTypes,
      (std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, false), Type(TypeTag::BigInt, true)}));
   // No column comes from a table, so all three references are default ones.
   EXPECT_EQ(description.columnReferences, std::vector<ColumnReference>(3));
}

// A query compiled for a callback consumer in a transaction of its own; each delivered row is kept
// as its values' texts (NULL for NULL), bigint values as numbers and strings as their JSON-typed text.
class CallbackCompilation {
   public:
   // The consumer's callback captures this object, so it must stay at its address for as long as
   // the statement can run.
   explicit CallbackCompilation(const char* text) {
      Compiler::parse(text, arena);
      Compiler compiler(&run.transaction, arena.getParseResult());
      // The statement's target appends to the consumer, which the options keep while it runs.
      options.consumer = std::make_unique<CallbackConsumer>([this](const std::vector<SqlValue>& row) {
         // A space is added only once the line has text, so 7 and 'a' give "7 a"; an empty string
         // in first place would leave no separator.
         std::string line;
         for (const SqlValue& value : row)
            line += (line.empty() ? "" : " ") +
               (value.isNull() ? std::string("NULL")
                  : value.getType().getTag() == TypeTag::BigInt ? std::to_string(value.getIntegerValue(value.getType())) : value.getPayload());
         rows.push_back(std::move(line));
      });
      // Code generation checks its stack depth against a marked stack base, as on the server's workers.
      codegen::test::runOnVMThread([&] { statement = compiler.compile(options); });
   }
   void execute() { codegen::test::runOnVMThread([&] { statement->execute(run.transaction, run.input); }); }

   // Members are destroyed in reverse order, so the statement goes before the options, the arena
   // and the transaction it was compiled with.
   codegen::test::QueryRun run;
   sqlparser::ParserArena arena;
   CompilationOptions options{nullptr, 0};
   std::unique_ptr<Statement> statement;
   std::vector<std::string> rows;
};

TEST(QueryCompiler, AConsumerWithoutConstantRowsRunsTheResultThroughGeneratedCode) {
   // The cast is needed because a callback column must be bigint or have a string value; a plain 7
   // is an integer and would be refused.
   CallbackCompilation compiled("SELECT CAST(7 AS bigint) AS n, 'a'");
   auto* query = dynamic_cast<CompiledQueryStatement*>(compiled.statement.get());
   ASSERT_NE(query, nullptr);
   EXPECT_EQ(query->getKindCode(), StatementKind::Select);
   const auto& description = query->getResultDescription();
   EXPECT_TRUE(description.returnsRows);
   EXPECT_EQ(description.columnNames, (std::vector<std::string>{"n", "?column?"}));
   EXPECT_EQ(description.columnTypes, (std::vector<Type>{Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, false)}));
   // The callback target keeps no row count; every execution delivers the row again.
   compiled.execute();
   compiled.execute();
   // Rows are never cleared between runs, so two executions leave two equal lines.
   EXPECT_EQ(compiled.rows, (std::vector<std::string>(2, "7 a")));
}

TEST(QueryCompiler, AValuesListReachesTheCallbackThroughGeneratedCode) {
   CallbackCompilation compiled("VALUES (CAST(1 AS bigint), 'a'), (CAST(2 AS bigint), NULL)");
   auto* query = dynamic_cast<CompiledQueryStatement*>(compiled.statement.get());
   ASSERT_NE(query, nullptr);
   // Columns of a VALUES list are named by their position, starting at 1.
   EXPECT_EQ(query->getResultDescription().columnNames, (std::vector<std::string>{"1", "2"}));
   compiled.execute();
   EXPECT_EQ(compiled.rows, (std::vector<std::string>{"1 a", "2 NULL"}));
}

TEST(QueryCompiler, ResultsThatCannotBeCompiledAreRefusedWithTheirReason) {
   // Each refusal names what is missing: the consumer, or what generated code cannot deliver.
   const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1", "0A000 A callback result column must be of type bigint or have a string value."},
   };
   // Each compilation takes ownership of its consumer, so every case gets a new one.
   for (const auto& [text, error] : cases)
      EXPECT_EQ(compile(text, std::make_unique<CallbackConsumer>([](const std::vector<SqlValue>&) {})).error, error) << text;
   // The same query without a consumer is refused for that reason, not for its column type.
   EXPECT_EQ(compile("SELECT 1", nullptr).error, "0A000 Norda cannot run queries without a consumer of their result.");
}

TEST(QueryCompiler, AConstantThatFailsToConvertFailsTheCompilation) {
   // Compares the state and the space after it, leaving the wording of the message open; an empty
   // error would fail too.
   EXPECT_EQ(compile("SELECT 'abc'::integer", std::make_unique<RecordingConsumer>()).error.substr(0, 6), "22P02 ");
}

TEST(QueryCompiler, PrepareAndDeallocateCompileToTheirStatements) {
   Outcome prepared = compile("PREPARE p (integer, text) AS SELECT 5", std::make_unique<RecordingConsumer>());
   ASSERT_EQ(prepared.error, "");
   auto* prepare = dynamic_cast<PrepareStatement*>(prepared.statement.get());
   ASSERT_NE(prepare, nullptr);
   EXPECT_EQ(prepare->getKindCode(), StatementKind::Prepare);
   // The inner SELECT went through the same consumer, so the prepared statement is the recorded
   // row.
   EXPECT_NE(dynamic_cast<const RecordedResult*>(&prepare->getPrepared()), nullptr);
   // Table t has to be looked up, and compile() passes no transaction to do it with.
   EXPECT_EQ(compile("PREPARE p AS SELECT 1 FROM t", std::make_unique<RecordingConsumer>()).error,
      "3F000 no session to resolve names in");
   // DEALLOCATE has no result, so it compiles with a null consumer. All three forms make the same
   // statement class, and only the kind tells ALL from a single name.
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
