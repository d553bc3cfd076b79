// Tests of stored-table scans compiled to code and run in the VM over a table of each layout whose rows were
// inserted through the table's own generated insert: the columns delivered, restrictions evaluated by the
// storage, residual predicates, many rows over several chunks, an empty table and the rows of an
// uncommitted transaction; with selections and projections above the scan, and an aggregate over a scan
// large enough to run in parallel.
#include "cts/codegen/operator/TableScanTranslator.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/cts/codegen/partition/BlockTableTestSupport.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// The stored form of a row of t: the not-null bigint k and boolean f, the null bits, then v when present.
std::vector<uint8_t> rowOf(int64_t k, std::optional<int64_t> v, bool f) {
   std::vector<uint8_t> bytes(10);
   std::memcpy(bytes.data(), &k, 8);
   bytes[8] = f;
   bytes[9] = v ? 0 : 1;
   if (v) {
      bytes.resize(18);
      std::memcpy(bytes.data() + 10, &*v, 8);
   }
   return bytes;
}

// A delivered value: bigints by number, NULL as "NULL".
std::string shown(const norda::SqlValue& value) {
   if (value.isNull()) return "NULL";
   return std::to_string(value.getIntegerValue(value.getType()));
}

std::string constant(const char* type, const std::string& value) {
   return R"({"expression": "const", "value": {"type": [)" + std::string(type) + R"(], "value": )" + value + "}}";
}
std::string bigint(int64_t value) { return constant(R"("BigInt")", std::to_string(value)); }
std::string boolean(bool value) { return constant(R"("Bool")", value ? "true" : "false"); }
const std::string nullBoolean = R"({"expression": "const", "value": {"type": ["Bool", "nullable"], "null": true}})";

// The table t (k bigint not null, v bigint, f boolean not null) of the layout under test in a database whose
// catalog is a real one, with its code compiled and its partition object created.
class TableScanTranslatorTest : public norda::test::SchemaTest, public ::testing::WithParamInterface<RelationType> {
   protected:
   TableScanTranslatorTest() {
      Transaction creator(session);
      std::vector<Column> columns{Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::BigInt, true)),
                                  Column("f", Type(TypeTag::Bool, false))};
      RelationOptions options;
      options.layout = GetParam();
      norda::Relation::ConstraintSet constraints;
      Dependencies dependencies;
      tableId = ddl(creator, [&] {
         return catalog().addRelation(creator, Schema::userNamespaceId, "t", 1, columns, constraints, false, options, dependencies);
      });
      creator.commit();
      norda::Relation& table = catalog().getRelations()[tableId];
      // Commits finalise the rows' versions through the table's code.
      table.code = std::make_unique<RelationCode>(GetParam() == RelationType::Block ? test::blockTableCode() : test::columnTableCode());
      {
         Transaction generating(session);
         table.generatedCode = std::make_unique<CompiledTableCode>(generating, table, *database);
      }
      relation = CompiledTableCode::findRelation(table);
      test::runOnVMThread([&] { relation->initPartitionData(); });
   }
   ~TableScanTranslatorTest() override {
      database->getTransactionManager().clearTransactions();
      test::runOnVMThread([&] { relation->destroyPartitionData(); });
   }

   void insert(Transaction& transaction, int64_t k, std::optional<int64_t> v, bool f) {
      std::vector<uint8_t> tuple = rowOf(k, v, f);
      transaction.prepareUndoLogging(*database, tableId);
      transaction.prepareInsert(tuple.size(), *database, tableId);
      test::runGenerated<uint64_t>(relation->insertFunction, database.get(), tuple.data(), &transaction);
   }
   // Rows k = 0 .. count - 1 with v NULL for every third and f true for the even ones, committed; inserted by
   // this thread through the table's machine code.
   void fill(int64_t count) {
      Thread::markStackBase();
      Transaction writer(session);
      TypedLambda<uint64_t(Database*, const uint8_t*, Transaction*)> insertRow(Lambda(relation->insertFunction.resolve()));
      for (int64_t k = 0; k < count; ++k) {
         std::vector<uint8_t> tuple = rowOf(k, k % 3 == 0 ? std::nullopt : std::optional<int64_t>(k * 10), k % 2 == 0);
         writer.prepareUndoLogging(*database, tableId);
         writer.prepareInsert(tuple.size(), *database, tableId);
         insertRow(database.get(), tuple.data(), &writer);
      }
      writer.commit();
   }

   // The JSON of a scan of t with every column and the tuple id, and the restrictions and residuals given.
   std::string scanOf(const std::string& restrictions = "", const std::string& residuals = "") {
      std::string text = R"({"operator": "tablescan", "relationId": )" + std::to_string(tableId) +
                         R"(, "schema": )" + Schema::resolveSchemaToSchemaInfo(session, catalog()) +
                         R"(, "from": "t", "values": [{"name": "k", "type": ["BigInt"], "iu": ["k", ["BigInt"]]},
                              {"name": "v", "type": ["BigInt", "nullable"], "iu": ["v", ["BigInt", "nullable"]]},
                              {"name": "f", "type": ["Bool"], "iu": ["f", ["Bool"]]}], "tid": ["tid", ["BigInt"]])";
      if (!restrictions.empty()) text += R"(, "restrictions": [)" + restrictions + "]";
      if (!residuals.empty()) text += R"(, "residuals": [)" + residuals + "]";
      return text + "}";
   }

   // Compiles the plan with a root over the named columns of its scan ("k", "v", "tid") and runs it in the
   // transaction, a new one by default; the rows as lines of their shown values.
   // With cancelled, the transaction is cancelled once the plan is compiled, as a cancel request that comes while it runs.
   std::vector<std::string> run(const std::string& plan, const std::vector<std::string>& columns, Transaction* in = nullptr,
      bool cancelled = false) {
      std::optional<Transaction> own;
      Transaction& reader = in ? *in : own.emplace(session);
      norda::test::CurrentTransaction current(reader);
      algebra::PlanReader planReader(&reader);
      std::unique_ptr<algebra::Operator> tree = planReader.readPlan(plan);
      const algebra::Operator* below = tree.get();
      while (below->getKind() != algebra::OperatorKind::TableScan) below = static_cast<const algebra::UnaryOperator*>(below)->getInput();
      const auto& scan = static_cast<const algebra::TableScan&>(*below);
      std::vector<const algebra::IU*> ius;
      for (const std::string& name : columns) {
         if (name == "tid") ius.push_back(scan.getTid());
         for (const auto& value : scan.getValues())
            if (value.name == name) ius.push_back(value.iu.get());
      }
      return runRoot(algebra::ExecutionTarget(std::move(tree), true, std::move(ius), std::vector<std::string>(columns)), reader, cancelled);
   }

   // Compiles the plan with a root over every IU its top operator produces and runs it in a new transaction.
   std::vector<std::string> runProduced(const std::string& plan) {
      // Ordering the pipelines of more than one checks the depth of the stack, measured from here.
      Thread::markStackBase();
      Transaction reader(session);
      norda::test::CurrentTransaction current(reader);
      algebra::PlanReader planReader(&reader);
      std::unique_ptr<algebra::Operator> tree = planReader.readPlan(plan);
      std::vector<std::unique_ptr<algebra::IU>*> slots;
      tree->getProducedIUs(slots);
      std::vector<const algebra::IU*> ius;
      std::vector<std::string> names;
      for (auto* slot : slots) ius.push_back(slot->get()), names.push_back("c" + std::to_string(names.size()));
      return runRoot(algebra::ExecutionTarget(std::move(tree), true, std::move(ius), std::move(names)), reader);
   }

   std::vector<std::string> runRoot(const algebra::ExecutionTarget& root, Transaction& reader, bool cancelled = false) {
      std::vector<std::string> delivered;
      CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
         std::string line;
         for (const norda::SqlValue& value : row) line += (line.empty() ? "" : " ") + shown(value);
         delivered.push_back(line);
      });
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(root, *target);
      if (cancelled) reader.setCanceledState(1);
      norda::test::SmallQueryResources resources{reader};
      ExecutionInputInfo input;
      // A parallel pipeline's scan runs a run-time task, which the generated code joins as a job worker (which
      // holds task slot 0) does.
      test::runOnVMThread([&] {
         scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
         handle.taskSlot = 0;
         scheduler::CurrentThreadHandleGuard guard(handle);
         query->run(resources, reader, input);
      });
      return delivered;
   }

   // The lines of the rows 0 .. count - 1 that pass, in the columns given, as fill stores them.
   static std::vector<std::string> expected(int64_t count, const std::vector<std::string>& columns, const std::function<bool(int64_t)>& passes) {
      std::vector<std::string> lines;
      for (int64_t k = 0; k < count; ++k) {
         if (!passes(k)) continue;
         std::string line;
         for (const std::string& column : columns) {
            std::string value = column == "v" ? (k % 3 == 0 ? "NULL" : std::to_string(k * 10)) : std::to_string(k);
            line += (line.empty() ? "" : " ") + value;
         }
         lines.push_back(line);
      }
      return lines;
   }

   SchemaObjectId tableId = 0;
   // The generator of the table's code in the catalog.
   Relation* relation = nullptr;
};

struct ScanCase {
   const char* name;
   std::string restrictions;
   std::string residuals;
   std::vector<std::string> columns;
   std::function<bool(int64_t)> passes;
};

// Three chunks of rows: every column, subsets, the tuple id, and what each kind of restriction and residual
// lets through, in row order.
TEST_P(TableScanTranslatorTest, TheScanDeliversTheRequiredColumnsOfTheQualifyingRows) {
   const int64_t count = 2500;
   fill(count);
   const ScanCase cases[] = {
      {"every column", "", "", {"k", "v"}, [](int64_t) { return true; }},
      {"a subset in another order", "", "", {"v", "k"}, [](int64_t) { return true; }},
      {"the tuple id", "", "", {"tid", "k"}, [](int64_t) { return true; }},
      {"no column", "", "", {}, [](int64_t) { return true; }},
      {"= on the key", R"({"attribute": 0, "mode": "=", "value": )" + bigint(1234) + "}", "", {"k", "v"}, [](int64_t k) { return k == 1234; }},
      {"= with a constant of another type", R"({"attribute": 0, "mode": "=", "value": )" + constant(R"("Integer")", "77") + "}", "", {"k", "v"},
       [](int64_t k) { return k == 77; }},
      {"= with a constant no bigint equals", R"({"attribute": 1, "mode": "=", "value": )" + constant(R"("Numeric", 18, 2)", "150") + "}", "", {"k"},
       [](int64_t) { return false; }},
      {"= NULL", R"({"attribute": 0, "mode": "=", "value": {"expression": "const", "value": {"type": ["BigInt", "nullable"], "null": true}}})", "",
       {"k"}, [](int64_t) { return false; }},
      {"is NULL", R"({"attribute": 1, "mode": "is", "value": {"expression": "const", "value": {"type": ["BigInt", "nullable"], "null": true}}})",
       "", {"k", "v"}, [](int64_t k) { return k % 3 == 0; }},
      {"<", R"({"attribute": 0, "mode": "<", "value": )" + bigint(5) + "}", "", {"v"}, [](int64_t k) { return k < 5; }},
      {"a closed range", R"({"attribute": 0, "mode": "[]", "value": )" + bigint(1020) + R"(, "value2": )" + bigint(1030) + "}", "", {"k", "v"},
       [](int64_t k) { return k >= 1020 && k <= 1030; }},
      {"two restrictions", R"({"attribute": 0, "mode": ">=", "value": )" + bigint(2490) + R"(}, {"attribute": 1, "mode": "is", "value": )" +
                              constant(R"("BigInt", "nullable")", "24940") + "}",
       "", {"k", "v"}, [](int64_t k) { return k == 2494; }},
      {"false", R"({"attribute": 0, "mode": "false"})", "", {"k"}, [](int64_t) { return false; }},
      {"a lambda on a boolean column", R"({"attribute": 2, "mode": "lambda", "value": {"expression": "iuref", "iu": "f"}, "value2": null})", "",
       {"k"}, [](int64_t k) { return k % 2 == 0; }},
      // NULLs reach the predicate: coalesce makes them 0.
      {"a lambda on a nullable column",
       R"({"attribute": 1, "mode": "lambda", "value": {"expression": "comparison", "mode": "<", "left": {"expression": "coalesce", "value": [)"
       R"({"expression": "iuref", "iu": "v"}, )" + bigint(0) + R"(]}, "right": )" + bigint(100) + R"(}, "value2": null})",
       "", {"k", "v"}, [](int64_t k) { return k % 3 == 0 || k * 10 < 100; }},
      {"a comparison and a lambda", R"({"attribute": 0, "mode": "<", "value": )" + bigint(40) +
                                       R"(}, {"attribute": 2, "mode": "lambda", "value": {"expression": "iuref", "iu": "f"}, "value2": null})",
       "", {"k", "v"}, [](int64_t k) { return k < 40 && k % 2 == 0; }},
      {"a residual column", "", R"({"expression": "iuref", "iu": "f"})", {"k"}, [](int64_t k) { return k % 2 == 0; }},
      {"a restriction and a residual", R"({"attribute": 0, "mode": "<", "value": )" + bigint(9) + "}", R"({"expression": "iuref", "iu": "f"})",
       {"k", "v"}, [](int64_t k) { return k < 9 && k % 2 == 0; }},
      {"a residual that is always true", "", boolean(true), {"k"}, [](int64_t) { return true; }},
      {"a residual that is always false", "", boolean(false), {"k"}, [](int64_t) { return false; }},
      {"a residual that is always NULL", "", nullBoolean, {"k"}, [](int64_t) { return false; }},
   };
   for (const ScanCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> rows;
      norda::test::Failure failure = norda::test::failureOf([&] { rows = run(scanOf(c.restrictions, c.residuals), c.columns); });
      ASSERT_EQ(failure.state, "") << failure.message;
      std::vector<std::string> wanted = expected(count, c.columns, c.passes);
      EXPECT_EQ(rows.size(), wanted.size());
      EXPECT_EQ(rows, wanted);
   }
}

TEST_P(TableScanTranslatorTest, AnEmptyTableDeliversNothing) {
   EXPECT_EQ(run(scanOf(), {"k", "v"}), std::vector<std::string>{});
}

// The scan sees what its transaction's snapshot holds: neither a row another transaction has not committed
// yet nor, once committed, one added after the reader began.
TEST_P(TableScanTranslatorTest, RowsOfAnUncommittedTransactionAreInvisible) {
   fill(3);
   Transaction writer(session);
   insert(writer, 100, 5, true);
   EXPECT_EQ(run(scanOf(), {"k"}), (std::vector<std::string>{"0", "1", "2"}));
   writer.commit();
   EXPECT_EQ(run(scanOf(), {"k"}), (std::vector<std::string>{"0", "1", "2", "100"}));
}

// A cancelled execution stops at the first row the scan passes on; an empty table has none.
TEST_P(TableScanTranslatorTest, ACancelledScanStopsWithItsState) {
   for (int64_t rows : {0, 3}) {
      SCOPED_TRACE(rows);
      if (rows) fill(rows);
      Transaction reader(session);
      norda::test::Failure failure = norda::test::failureOf([&] { run(scanOf(), {"k"}, &reader, true); });
      EXPECT_EQ(failure.state, rows ? "57014" : "");
   }
}

// A selection keeps the rows whose condition is true, a projection passes them on as they are and a limit
// the first of them.
TEST_P(TableScanTranslatorTest, SelectionsAndProjectionsAboveTheScan) {
   fill(10);
   struct Case {
      const char* name;
      std::string plan;
      std::vector<std::string> rows;
   };
   const Case cases[] = {
      {"a selection on a column", R"({"operator": "select", "input": )" + scanOf() + R"(, "condition": {"expression": "iuref", "iu": "f"}})",
       {"0", "2", "4", "6", "8"}},
      {"a selection that is always true", R"({"operator": "select", "input": )" + scanOf() + R"(, "condition": )" + boolean(true) + "}",
       expected(10, {"k"}, [](int64_t) { return true; })},
      {"a selection that is always NULL", R"({"operator": "select", "input": )" + scanOf() + R"(, "condition": )" + nullBoolean + "}", {}},
      {"a projection", R"({"operator": "project", "input": )" + scanOf() + R"(, "values": [{"expression": "iuref", "iu": "k"}]})",
       expected(10, {"k"}, [](int64_t) { return true; })},
      {"a limit over a selection", R"({"operator": "sort", "input": {"operator": "select", "input": )" + scanOf() +
                                       R"(, "condition": {"expression": "iuref", "iu": "f"}}, "order": [], "count": 3, "offset": 0, "distinct": 0})",
       {"0", "2", "4"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(run(c.plan, {"k"}), c.rows);
   }
}

// Above 100000 rows the scan's pipeline is parallel: the run time hands the partition's rows to the workers in
// morsels, and every row is aggregated once, restrictions and residuals applied in each morsel.
TEST_P(TableScanTranslatorTest, AScanOfManyRowsAggregatesEveryMorselOnce) {
   const int64_t count = 150000;
   fill(count);
   const std::string countStar = R"({"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]})";
   const std::string sumV = R"({"source": 1, "operation": {"aggregate": "sum"}, "iu": ["total", ["BigInt", "nullable"]]})";
   auto groupBy = [&](const std::string& input) {
      return R"({"operator": "groupby", "input": )" + input + R"(, "behavior": "static", "values": [{"value": {"expression": "iuref", "iu": "k"}},
                {"value": {"expression": "iuref", "iu": "v"}}], "aggregates": [)" + countStar + ", " + sumV + "]}";
   };
   // What the aggregates give over the rows that pass, as fill stores them.
   auto wanted = [&](const std::function<bool(int64_t)>& passes) {
      int64_t rows = 0, total = 0;
      for (int64_t k = 0; k < count; ++k)
         if (passes(k)) ++rows, total += k % 3 == 0 ? 0 : k * 10;
      return std::vector<std::string>{std::to_string(rows) + " " + std::to_string(total)};
   };
   const std::string lowBound = R"({"attribute": 0, "mode": ">=", "value": )" + bigint(1000) + "}";
   const std::string evenRows = R"({"expression": "iuref", "iu": "f"})";
   EXPECT_EQ(runProduced(groupBy(scanOf())), wanted([](int64_t) { return true; }));
   EXPECT_EQ(runProduced(groupBy(scanOf(lowBound, evenRows))), wanted([](int64_t k) { return k >= 1000 && k % 2 == 0; }));
}

// Restrictions the storage cannot evaluate are refused while the code is generated.
TEST_P(TableScanTranslatorTest, ATableWithoutGeneratedCodeIsRefused) {
   norda::Relation& table = catalog().getRelations()[tableId];
   // Held aside, so that the fixture still finds the partition object it made.
   std::unique_ptr<TableCode> code = std::move(table.generatedCode);
   EXPECT_EQ(ir::test::sqlstateOf([&] { run(scanOf(), {"k"}); }), "0A000");
   table.generatedCode = std::move(code);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TableScanTranslatorTest, ::testing::Values(RelationType::ColumnDynamic, RelationType::Block),
                         [](const ::testing::TestParamInfo<RelationType>& info) {
                            return std::string(info.param == RelationType::Block ? "Block" : "ColumnDynamic");
                         });

}
}
