// Tests of the latches compiled queries take on the catalog entries they use: held while the query
// runs and released after it, also when it fails; none once latching is disabled; reads shared and
// writes exclusively; a concurrent DROP or ALTER TABLE waits for a running query, and a query whose table was
// dropped since it was compiled is refused; a query after DDL in the same transaction does not wait
// for itself. While a query is compiled its definitions are latched shared and its rows not at all: a
// DROP or ALTER TABLE waits for the compilation, a writer of the rows does not hold it back.
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/compiler/CatalogEntryLatching.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using RowCallback = std::function<void(const std::vector<SqlValue>&)>;

// The callback target, which calls probe as the query's compilation declares its query state: after
// the compilation latched what it latches, before any code is generated.
class ProbingTarget final : public codegen::ExecutionTarget {
   public:
   ProbingTarget(std::unique_ptr<codegen::ExecutionTarget> rows, std::function<void()> probe)
      : ExecutionTarget(rows->getParameterTypes()), rows(std::move(rows)), probe(std::move(probe)) {}

   void declareQueryState(codegen::CompilationContext& context) override {
      probe();
      rows->declareQueryState(context);
   }
   void initializeQueryState(codegen::CompilationContext& context, codegen::ir::IRValue resources, codegen::ir::IRValue transaction) override {
      rows->initializeQueryState(context, resources, transaction);
   }
   void initializeParameters(codegen::CompilationContext& context, codegen::InitialState& state) override {
      rows->initializeParameters(context, state);
   }
   codegen::ir::IRValue getTransaction(codegen::CompilationContext& context) override { return rows->getTransaction(context); }
   codegen::ir::IRValue getQueryResources(codegen::CompilationContext& context) override { return rows->getQueryResources(context); }
   codegen::SqlValue getParameter(codegen::CompilationContext& context, unsigned index) override {
      return rows->getParameter(context, index);
   }
   uint32_t getResultCountOffset(codegen::CompilationContext& context) override { return rows->getResultCountOffset(context); }
   std::unique_ptr<codegen::OperatorTranslator> createTranslator(const algebra::Operator& op, codegen::CompilationContext& context,
      codegen::Pipeline& pipeline, const algebra::IUSet& requiredIUs) override {
      return rows->createTranslator(op, context, pipeline, requiredIUs);
   }

   private:
   std::unique_ptr<codegen::ExecutionTarget> rows;
   std::function<void()> probe;
};

// A callback consumer whose targets probe while they are compiled.
class ProbingConsumer final : public Consumer {
   public:
   ProbingConsumer(RowCallback onRow, std::function<void()> probe) : onRow(onRow), rows(std::move(onRow)), probe(std::move(probe)) {}

   std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>& parameterTypes) override {
      return std::make_unique<ProbingTarget>(rows.createExecutionTarget(parameterTypes), probe);
   }
   std::unique_ptr<Statement> createConstantResult(StatementKind, const std::vector<std::string>&, const std::vector<SqlValue>&,
      StringAllocator*) const override {
      return nullptr;
   }
   std::unique_ptr<Consumer> clone(TransactionBase&) const override {
      return std::make_unique<ProbingConsumer>(onRow, probe);
   }

   private:
   RowCallback onRow;
   CallbackConsumer rows;
   std::function<void()> probe;
};

// One query compiled in a transaction, its rows handed to a callback; the options keep the consumer
// the statement's target appends to.
struct CompiledQuery {
   CompiledQuery(Transaction& transaction, const std::string& text, RowCallback onRow)
      : CompiledQuery(transaction, text, std::make_unique<CallbackConsumer>(std::move(onRow))) {}
   CompiledQuery(Transaction& transaction, const std::string& text, std::unique_ptr<Consumer> consumer) : text(text) {
      Compiler::parse(this->text, arena);
      Compiler compiler(&transaction, arena.getParseResult());
      options.consumer = std::move(consumer);
      std::unique_ptr<Statement> compiled = compiler.compile(options);
      statement.reset(dynamic_cast<CompiledQueryStatement*>(compiled.get()));
      if (!statement) throw std::logic_error("not a compiled query: " + text);
      compiled.release();
   }

   std::string text;
   sqlparser::ParserArena arena;
   CompilationOptions options{nullptr, 0};
   std::unique_ptr<CompiledQueryStatement> statement;
};

// What a latch allows at one moment: an exclusive and a shared attempt that do not wait.
struct LatchState {
   bool exclusiveFree;
   bool sharedFree;
   friend bool operator==(const LatchState&, const LatchState&) = default;
};

LatchState probe(shared_timed_mutex& latch) {
   LatchState state{latch.try_lock(), false};
   if (state.exclusiveFree) latch.unlock();
   state.sharedFree = latch.try_lock_shared();
   if (state.sharedFree) latch.unlock_shared();
   return state;
}

// Whether the latch is free within a deadline: a pass of another thread (a prune of committed
// records) may hold a table's latch for a moment.
bool becomesFree(shared_timed_mutex& latch) {
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while (!latch.try_lock()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   latch.unlock();
   return true;
}

constexpr LatchState sharedLatch{false, true};
constexpr LatchState exclusiveLatch{false, false};

class QueryLatching : public test::TableCodeTest {
   protected:
   // A table with two committed rows.
   void createFilledTable(const std::string& name) {
      createTable(name);
      insert(name, 1, 10);
      insert(name, 2, std::nullopt);
      commit();
   }
   shared_timed_mutex& tableLatch(const std::string& name) { return table(name).latch; }
   shared_timed_mutex& dataLatch(const std::string& name) { return table(name).data.latch; }
   ExecutionInputInfo noInput;
};

// While the query runs, the table and its rows are latched shared and are the entries the
// transaction's map holds; afterwards both latches are free and the map is gone.
TEST_F(QueryLatching, AQueryHoldsItsTablesLatchesSharedWhileItRunsAndReleasesThemAfter) {
   onVM([&] {
      create(1);
      createFilledTable("t");
      const SchemaObjectId t = tableId("t");
      std::vector<LatchState> tableStates, dataStates;
      std::vector<bool> inMap;
      CompiledQuery query(*transaction, "SELECT k FROM t", [&](const std::vector<SqlValue>&) {
         tableStates.push_back(probe(tableLatch("t")));
         dataStates.push_back(probe(dataLatch("t")));
         inMap.push_back(Schema::hasLockedSchemaEntry(*transaction, {SchemaEntryKind::Table, t, &catalog()}));
      });
      const QueryLatchSets& sets = query.statement->getLatchSets();
      EXPECT_TRUE(sets.reads.contains({&catalog(), t, SchemaEntryKind::Table}));
      EXPECT_TRUE(sets.reads.contains({&catalog(), t, SchemaEntryKind::TableData}));
      EXPECT_TRUE(sets.writes.empty());
      // Compiling took no latch that it kept.
      EXPECT_TRUE(becomesFree(tableLatch("t")));
      query.statement->acquireLatches(*transaction, noInput);
      EXPECT_EQ(tableStates, (std::vector<LatchState>(2, sharedLatch)));
      EXPECT_EQ(dataStates, (std::vector<LatchState>(2, sharedLatch)));
      EXPECT_EQ(inMap, (std::vector<bool>(2, true)));
      EXPECT_TRUE(becomesFree(tableLatch("t")));
      EXPECT_TRUE(becomesFree(dataLatch("t")));
      EXPECT_EQ(transaction->latched, nullptr);
      // A second run latches again.
      query.statement->acquireLatches(*transaction, noInput);
      EXPECT_EQ(tableStates.size(), 4u);
      EXPECT_EQ(tableStates.back(), sharedLatch);
   });
}

// A run that fails while the rows come releases the latches on its way out.
TEST_F(QueryLatching, AFailingRunReleasesItsLatches) {
   onVM([&] {
      create(1);
      createFilledTable("t");
      std::vector<LatchState> during;
      CompiledQuery query(*transaction, "SELECT k FROM t", [&](const std::vector<SqlValue>&) {
         during.push_back(probe(tableLatch("t")));
         throw RuntimeException(makeSqlstate("57014"), LocalizedString("test", "the query was cancelled"));
      });
      test::Failure failure = test::failureOf([&] { query.statement->acquireLatches(*transaction, noInput); });
      EXPECT_EQ(failure.state, "57014") << failure.message;
      EXPECT_EQ(during, std::vector<LatchState>{sharedLatch});
      EXPECT_TRUE(becomesFree(tableLatch("t")));
      EXPECT_TRUE(becomesFree(dataLatch("t")));
      EXPECT_EQ(transaction->latched, nullptr);
   });
}

// With latching disabled the statement takes no latch of its own and names none.
TEST_F(QueryLatching, AStatementWithLatchingDisabledTakesNoLatches) {
   onVM([&] {
      create(1);
      createFilledTable("t");
      std::vector<bool> during;
      CompiledQuery query(*transaction, "SELECT k FROM t",
         [&](const std::vector<SqlValue>&) { during.push_back(becomesFree(tableLatch("t"))); });
      query.statement->disableLatching();
      EXPECT_TRUE(query.statement->getLatchSets().reads.empty());
      EXPECT_TRUE(query.statement->getLatchSets().writes.empty());
      std::unique_ptr<ObjectLatches> latches = query.statement->latchObjects(*transaction);
      ASSERT_NE(latches, nullptr);
      EXPECT_TRUE(latches->entries.empty());
      latches.reset();
      query.statement->acquireLatches(*transaction, noInput);
      EXPECT_EQ(during, (std::vector<bool>(2, true)));
   });
}

std::vector<std::pair<SchemaEntryKind, LatchMode>> modesOf(const Schema::LatchRequests& requests, const Schema& catalog,
   SchemaObjectId id) {
   std::vector<std::pair<SchemaEntryKind, LatchMode>> modes;
   for (const LatchRequest& request : requests)
      if (request.reference.getSchema() == &catalog && request.reference.getId() == id)
         modes.emplace_back(request.reference.getKind(), request.mode);
   return modes;
}

// An INSERT ... SELECT reads the source table and its rows and the target table shared, and writes
// the target's rows exclusively, each at the stamp its catalog had at compilation; it holds the
// target's rows exclusively while it runs.
TEST_F(QueryLatching, AnInsertLatchesWhatItReadsSharedAndWhatItWritesExclusively) {
   onVM([&] {
      create(1);
      createFilledTable("s");
      createTable("t");
      commit();
      const SchemaObjectId s = tableId("s"), t = tableId("t");
      CompiledQuery query(*transaction, "INSERT INTO t SELECT k, v FROM s", [](const std::vector<SqlValue>&) {});
      Schema::LatchRequests requests = mergeLatchRequests(query.statement->getLatchSets().collectLatchRequests(*transaction));
      using Modes = std::vector<std::pair<SchemaEntryKind, LatchMode>>;
      EXPECT_EQ(modesOf(requests, catalog(), s),
         (Modes{{SchemaEntryKind::Table, LatchMode::Shared}, {SchemaEntryKind::TableData, LatchMode::Shared}}));
      EXPECT_EQ(modesOf(requests, catalog(), t),
         (Modes{{SchemaEntryKind::Table, LatchMode::Shared}, {SchemaEntryKind::TableData, LatchMode::Exclusive}}));
      uint64_t stamp = catalog().getVisibility(*transaction);
      for (const LatchRequest& request : requests) EXPECT_EQ(request.visibility, stamp);
      std::optional<LatchState> whileLatched;
      {
         std::unique_ptr<ObjectLatches> latches = query.statement->latchObjects(*transaction);
         whileLatched = probe(dataLatch("t"));
      }
      EXPECT_EQ(whileLatched, exclusiveLatch);
      query.statement->acquireLatches(*transaction, noInput);
      EXPECT_TRUE(becomesFree(dataLatch("t")));
      commit();
      EXPECT_EQ(size("t", 0), 2u);
      EXPECT_EQ(row("t", 0, 0), std::make_pair(int64_t{1}, std::optional<int32_t>{10}));
   });
}

// Runs a DDL statement in a session of its own on a thread of its own, committed when it succeeds;
// its outcome is the error state, empty when it succeeded.
std::future<test::Failure> runElsewhere(test::TestGlobals& globals, Database& database, const std::string& text) {
   return std::async(std::launch::async, [&globals, &database, text] {
      test::Failure outcome;
      codegen::test::runOnVMThread([&] {
         Session other(globals, SessionId{9});
         other.setAuthenticatedUser({"alice", 0, true});
         other.attachDatabase(DatabaseAttachment("db", database, database.getCatalog()));
         Transaction changing(other);
         outcome = test::failureOf([&] {
            std::unique_ptr<Statement> change = test::compileDdl(changing, text);
            ExecutionInputInfo input;
            change->acquireLatches(changing, input);
            changing.commit();
         });
      });
      return outcome;
   });
}

// A DROP TABLE or ALTER TABLE of another session waits for the query that reads the table, while the query
// runs and while it is compiled, and goes on once that is done; a query whose compilation the change waited
// for is refused when it runs after the change.
TEST_F(QueryLatching, ADropOrAlterOfTheTableWaitsForTheQueryRunningOrBeingCompiled) {
   struct Case {
      const char* table;
      const char* change;
      bool tableRemains;
      bool whileCompiling;
   };
   const Case cases[] = {
      {"a", "ALTER TABLE a ADD COLUMN w integer", true, false},
      {"d", "DROP TABLE d", false, false},
      {"b", "ALTER TABLE b ADD COLUMN w integer", true, true},
      {"e", "DROP TABLE e", false, true},
   };
   onVM([&] {
      create(1);
      for (const Case& change : cases) {
         SCOPED_TRACE(std::string(change.change) + (change.whileCompiling ? " while compiling" : " while running"));
         createFilledTable(change.table);
         std::future<test::Failure> changed;
         std::vector<std::future_status> whileLatched;
         // The change cannot finish while the table's latch is held shared here.
         auto startChange = [&] {
            if (!changed.valid()) changed = runElsewhere(globals, *database, change.change);
            whileLatched.push_back(changed.wait_for(std::chrono::milliseconds(50)));
         };
         bool ran = false;
         auto onRow = [&](const std::vector<SqlValue>&) {
            ran = true;
            if (!change.whileCompiling) startChange();
         };
         auto probe = [&] {
            if (!change.whileCompiling) return;
            startChange();
            startChange();
         };
         CompiledQuery query(*transaction, std::string("SELECT k FROM ") + change.table, std::make_unique<ProbingConsumer>(onRow, probe));
         if (!change.whileCompiling) query.statement->acquireLatches(*transaction, noInput);
         EXPECT_EQ(whileLatched, (std::vector<std::future_status>(2, std::future_status::timeout)));
         ASSERT_TRUE(changed.valid());
         ASSERT_EQ(changed.wait_for(std::chrono::seconds(120)), std::future_status::ready);
         test::Failure outcome = changed.get();
         EXPECT_EQ(outcome.state, "") << outcome.message;
         if (change.whileCompiling) {
            test::Failure run = test::failureOf([&] { query.statement->acquireLatches(*transaction, noInput); });
            EXPECT_EQ(run.state, "40001") << run.message;
         }
         EXPECT_EQ(ran, !change.whileCompiling);
         EXPECT_EQ(transaction->latched, nullptr);
         commit();
         if (change.tableRemains)
            EXPECT_EQ(table(change.table).attributes.size(), 3u);
         else
            EXPECT_EQ(tableId(change.table), noSchemaObjectId);
      }
   });
}

// A query compiled before its table was dropped is refused when it latches the table, and holds nothing after.
TEST_F(QueryLatching, AQueryWhoseTableWasDroppedSinceItWasCompiledIsRefused) {
   onVM([&] {
      create(1);
      createFilledTable("t");
      bool ran = false;
      CompiledQuery query(*transaction, "SELECT k FROM t", [&](const std::vector<SqlValue>&) { ran = true; });
      commit();
      std::future<test::Failure> drop = runElsewhere(globals, *database, "DROP TABLE t");
      ASSERT_EQ(drop.wait_for(std::chrono::seconds(120)), std::future_status::ready);
      test::Failure dropped = drop.get();
      ASSERT_EQ(dropped.state, "") << dropped.message;
      test::Failure failure = test::failureOf([&] { query.statement->acquireLatches(*transaction, noInput); });
      EXPECT_EQ(failure.state, "40001") << failure.message;
      EXPECT_FALSE(ran);
      EXPECT_EQ(transaction->latched, nullptr);
   });
}

// A table created earlier in the transaction is read and written by the transaction's next
// statements, which latch it without waiting for themselves.
TEST_F(QueryLatching, QueriesAfterDdlInTheSameTransactionDoNotWaitForThemselves) {
   onVM([&] {
      create(1);
      createFilledTable("s");
      std::unique_ptr<Statement> creation = test::compileDdl(*transaction, "CREATE TABLE u (k bigint NOT NULL, v integer)");
      creation->acquireLatches(*transaction, noInput);
      CompiledQuery insert(*transaction, "INSERT INTO u SELECT k, v FROM s", [](const std::vector<SqlValue>&) {});
      insert.statement->acquireLatches(*transaction, noInput);
      std::vector<LatchState> during;
      CompiledQuery select(*transaction, "SELECT k FROM u",
         [&](const std::vector<SqlValue>&) { during.push_back(probe(tableLatch("u"))); });
      select.statement->acquireLatches(*transaction, noInput);
      EXPECT_EQ(during, (std::vector<LatchState>(2, sharedLatch)));
      commit();
      EXPECT_TRUE(becomesFree(tableLatch("u")));
      EXPECT_EQ(size("u", 0), 2u);
   });
}

// An object without an id is recorded as the empty reference, which no execution latches.
TEST_F(QueryLatching, AnEmptyReferenceIsRecordedButNotLatched) {
   onVM([&] {
      create(1);
      RuntimeQualifiedSchemaObjectId empty =
         CompiledStatementContext::makeReference(&catalog(), noSchemaObjectId, SchemaEntryKind::Table);
      EXPECT_EQ(empty.schema, nullptr);
      EXPECT_EQ(empty.id, noSchemaObjectId);
      EXPECT_EQ(static_cast<uint8_t>(empty.kind), 255);
      CompiledStatementContext context('<');
      context.referencedObjects.insert(empty);
      context.indirectDependencies.insert(empty);
      QueryLatchSets sets = QueryLatchSets::fromContext(&*transaction, context);
      EXPECT_EQ(sets.reads.size(), 1u);
      EXPECT_TRUE(sets.visibilities.empty());
      EXPECT_TRUE(sets.collectLatchRequests(*transaction).empty());
   });
}

constexpr LatchState freeLatch{true, true};

// While a query is compiled the tables it names are latched shared, in the transaction's map, and their
// rows are not latched, whatever the query does with them; afterwards nothing is held.
TEST_F(QueryLatching, ACompilationLatchesTheTablesItUsesSharedAndNotTheirRows) {
   struct Case {
      const char* query;
      std::vector<std::string> tables;
   };
   const Case cases[] = {
      {"SELECT k FROM t", {"t"}},
      {"INSERT INTO t SELECT k, v FROM s", {"t", "s"}},
      {"UPDATE t SET v = 3 WHERE k = 1", {"t"}},
      {"DELETE FROM t WHERE k = 2", {"t"}},
   };
   onVM([&] {
      create(1);
      createFilledTable("s");
      createFilledTable("t");
      for (const Case& c : cases) {
         SCOPED_TRACE(c.query);
         std::vector<LatchState> tableStates, dataStates;
         std::vector<bool> inMap, rowsInMap;
         auto probeTables = [&] {
            for (const std::string& name : c.tables) {
               tableStates.push_back(probe(tableLatch(name)));
               dataStates.push_back(probe(dataLatch(name)));
               inMap.push_back(Schema::hasLockedSchemaEntry(*transaction, {SchemaEntryKind::Table, tableId(name), &catalog()}));
               rowsInMap.push_back(Schema::hasLockedSchemaEntry(*transaction, {SchemaEntryKind::TableData, tableId(name), &catalog()}));
            }
         };
         CompiledQuery query(*transaction, c.query, std::make_unique<ProbingConsumer>([](const std::vector<SqlValue>&) {}, probeTables));
         const size_t n = c.tables.size();
         EXPECT_EQ(tableStates, std::vector<LatchState>(n, sharedLatch));
         EXPECT_EQ(dataStates, std::vector<LatchState>(n, freeLatch));
         EXPECT_EQ(inMap, std::vector<bool>(n, true));
         EXPECT_EQ(rowsInMap, std::vector<bool>(n, false));
         for (const std::string& name : c.tables) EXPECT_TRUE(becomesFree(tableLatch(name))) << name;
         EXPECT_EQ(transaction->latched, nullptr);
      }
   });
}

// A session writing the table's rows holds them exclusively for the whole of its run; compiling a query that
// reads or writes them meanwhile does not wait for it.
TEST_F(QueryLatching, ACompilationDoesNotWaitForAWriterOfTheRows) {
   onVM([&] {
      create(1);
      createFilledTable("s");
      createFilledTable("t");
      shared_timed_mutex& rows = dataLatch("t");
      std::promise<void> taken, done;
      // Held until the compilations are done or, should they wait, until the deadline.
      std::future<bool> writer = std::async(std::launch::async, [&rows, &taken, finished = done.get_future()] {
         rows.lock();
         taken.set_value();
         bool releasedInTime = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
         rows.unlock();
         return releasedInTime;
      });
      ASSERT_EQ(taken.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
      for (const char* text : {"SELECT k FROM t", "INSERT INTO t SELECT k, v FROM s", "DELETE FROM t WHERE k = 2"}) {
         SCOPED_TRACE(text);
         CompiledQuery query(*transaction, text, [](const std::vector<SqlValue>&) {});
         EXPECT_NE(query.statement, nullptr);
      }
      done.set_value();
      EXPECT_TRUE(writer.get()) << "a compilation waited for the rows' latch";
   });
}

}
}
