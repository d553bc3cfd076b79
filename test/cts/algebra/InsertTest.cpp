// Tests of the INSERT operator: its system IUs, estimates, the bulk-insertion decision over real
// catalog tables, unnesting and the JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace norda::algebra::test {
namespace {

// An INSERT is built over a scan with fixed estimates, so that row counts and costs are known
// numbers, and is then sent through the steps of planning: estimation, optimization, unnesting,
// and writing to and reading from JSON. The plain tests use schemas that need no real table. The
// bulk tests create catalog tables in a transaction, because the decision depends on how the
// target table is stored. Input columns are often kept as raw pointers, since the scan is moved
// into the operator above it.
const Type integerType(TypeTag::Integer, false);

// The elements are move-only, so the vector cannot be built from a braced list and is filled by a
// push instead.
std::vector<std::unique_ptr<Expression>> oneValue(std::unique_ptr<Expression> value) {
   std::vector<std::unique_ptr<Expression>> values;
   values.push_back(std::move(value));
   return values;
}

// Prepares the thread and the test operators before each test. The marked stack base serves checks
// of the stack depth, and the registration lets a plan reader handle the test scan.
class InsertTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(InsertTest, ProducesTheSystemIUsThenOneIUPerValue) {
   auto scan = std::make_unique<FixedEstimateScan>(8, 1);
   const IU* column = scan->column(0);
   std::vector<std::unique_ptr<Expression>> values;
   values.push_back(std::make_unique<IURef>(column));
   values.push_back(Const::createInt(5, Type(TypeTag::BigInt, true)));
   Insert insert(TableId{nullptr, 3}, "t", std::move(scan), std::move(values), false);
   // Each slot points to the owning pointer inside the operator and not to the IU, so a caller can
   // also replace the IU through it.
   std::vector<std::unique_ptr<IU>*> slots;
   insert.getProducedIUs(slots);
   // Three system IUs come first, then one output for each of the two values, so output i is at
   // slot 3 + i.
   ASSERT_EQ(slots.size(), 5u);
   EXPECT_EQ(slots[0]->get(), insert.getTid());
   EXPECT_EQ(slots[1]->get(), insert.getTableOid());
   EXPECT_EQ(slots[2]->get(), insert.getTupleFlags());
   EXPECT_EQ(slots[3]->get(), insert.getOutputs()[0].get());
   EXPECT_EQ(slots[4]->get(), insert.getOutputs()[1].get());
   EXPECT_EQ(insert.getTid()->getType(), Type(TypeTag::Numeric, false, 18, 0));
   EXPECT_EQ(insert.getTableOid()->getType(), Type(TypeTag::RegClass, false));
   EXPECT_EQ(insert.getTupleFlags()->getType(), Type(TypeTag::BigInt, false));
   // An output takes its type from its value, nullability included: Integer from the reference and
   // nullable BigInt from the constant.
   EXPECT_EQ(insert.getOutputs()[0]->getType(), integerType);
   EXPECT_EQ(insert.getOutputs()[1]->getType(), Type(TypeTag::BigInt, true));
   IUSet produced = insert.getProducedIUSet();
   EXPECT_EQ(produced.size(), 5u);
   // The input's columns end at the insert. An operator above it sees the outputs, which are IUs
   // of their own.
   EXPECT_FALSE(produced.contains(column));
   EXPECT_FALSE(insert.isLinear());
   EXPECT_FALSE(insert.materializesInput());
   std::vector<ExpressionKind> kinds;
   // The row count is handed over as a function, so it is only computed when the callback asks. It
   // gives the input's estimate of 8.
   insert.enumerateExpressions([&](Expression& expression, const std::function<double()>& rows) {
      kinds.push_back(expression.getKind());
      EXPECT_DOUBLE_EQ(rows(), 8);
   });
   EXPECT_EQ(kinds, (std::vector<ExpressionKind>{ExpressionKind::IURef, ExpressionKind::Const}));
}

TEST_F(InsertTest, EstimatesFollowTheInputAndOutputsTakeTheirValuesDistributions) {
   auto scan = std::make_unique<FixedEstimateScan>(1000, 1);
   scan->lower = 10;
   scan->upper = 1;
   const IU* column = scan->column(0);
   auto distribution = std::make_shared<ValueDistribution::DistinctCount>(37);
   // column returns a pointer to const, so the cast is needed to set up statistics on the scan's
   // IU.
   const_cast<IU*>(column)->setDistribution(distribution);
   Insert insert(TableId{nullptr, 3}, "t", std::move(scan), oneValue(std::make_unique<IURef>(column)), false);
   // This first call also gives the outputs their distributions, so it has to come before the
   // check of the output.
   EXPECT_DOUBLE_EQ(insert.estimateOutputCardinality(), 1000);
   // The distribution object itself is shared with the input column, not copied.
   EXPECT_EQ(insert.getOutputs()[0]->getDistribution(), distribution);
   // The stored estimate is returned without touching the distributions again.
   auto replaced = std::make_shared<ValueDistribution::DistinctCount>(2);
   const_cast<IU*>(insert.getOutputs()[0].get())->setDistribution(replaced);
   EXPECT_DOUBLE_EQ(insert.estimateOutputCardinality(), 1000);
   // A fresh computation would have put the distribution with the count of 37 back.
   EXPECT_EQ(insert.getOutputs()[0]->getDistribution(), replaced);
   double lower = 0, upper = 0;
   insert.estimateCostBounds(lower, upper);
   // From the scan's 10 and 1 the bounds come out as 10 and 11, so the upper bound here is the sum
   // of both.
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 11);
   // The insert claims no keys and no functional dependencies.
   EXPECT_TRUE(insert.getFDs().keys.empty());
   EXPECT_TRUE(insert.getFDs().dependencies.empty());
}

TEST_F(InsertTest, OptimizeInlinesValuesAndOptimizesTheInput) {
   auto scan = std::make_unique<FixedEstimateScan>(8, 1);
   // Kept because the scan moves into the map, and its counter is read after the pass.
   FixedEstimateScan* leaf = scan.get();
   std::vector<Map::Column> columns;
   columns.push_back({std::make_unique<IU>(integerType), Const::createInt(7, integerType)});
   // Taken before the vector is moved. The IU lives on the heap, so its address survives the move.
   const IU* seven = columns[0].iu.get();
   auto map = std::make_unique<Map>(std::move(scan), std::move(columns));
   std::unique_ptr<Operator> plan = std::make_unique<Insert>(TableId{nullptr, 1}, "t", std::move(map), oneValue(std::make_unique<IURef>(seven)), false);
   // The slot goes along with the call so that an operator can replace itself in it. The value
   // refers to the map's column, whose constant 7 can take the place of the reference.
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   auto& insert = static_cast<Insert&>(*plan);
   EXPECT_EQ(insert.getValues()[0]->getKind(), ExpressionKind::Const);
   // The pass must reach the leaf below the map, and do so exactly once.
   EXPECT_EQ(leaf->optimized, 1u);
}

TEST_F(InsertTest, UnnestingRepointsTheValuesToTheReplacements) {
   Schema schema("insert_unnesting_database");
   const Type oidType(TypeTag::Oid, false);
   IU outerIU(oidType);
   UnnestingInfo root(nullptr);
   // Marks the IU as coming from the outer side, which makes the reference in the insert a
   // correlated one.
   root.outer.insert(&outerIU);
   // The second info is nested below the root, which holds the outer IU and so must outlive it.
   UnnestingInfo info(root);
   auto table = std::make_unique<VirtualTable>(&schema, 3, "pg_class", std::vector<std::string>{"oid"}, std::vector<Type>{oidType});
   const IU* oid = table->getValues()[0].iu.get();
   // The equality between outerIU and oid lets oid stand in for the outer IU, so the value can be
   // computed from the insert's own input.
   info.addEquivalences(Comparison(std::make_unique<IURef>(&outerIU), std::make_unique<IURef>(oid), Comparison::Mode::Equal, nullptr));
   std::unique_ptr<Operator> plan = std::make_unique<Insert>(TableId{&schema, 1}, "t", std::move(table), oneValue(std::make_unique<IURef>(&outerIU)), false);
   plan->unnest(info, plan);
   auto& insert = static_cast<Insert&>(*plan);
   // After unnesting, the value must read the table's column and no longer the outer IU.
   EXPECT_EQ(static_cast<const IURef&>(*insert.getValues()[0]).getIU(), oid);
}

TEST_F(InsertTest, WritesItsMembersInOrderAndReadsThemBack) {
   Schema schema("insert_json_database");
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* column = scan->column(0);
   Insert insert(TableId{&schema, 12}, "target", std::move(scan), oneValue(std::make_unique<IURef>(column)), false);
   std::string text = planText(insert);
   // The text for the schema is asked for at run time and spliced into the expected plan, so the
   // test does not depend on its form.
   std::string reference = Schema::resolveSchemaToSchemaInfo(schema);
   // IU names are numbered in the order of writing: the output is v, the input column v2 because
   // values come before the input, and the system IUs v3 to v5. Operator ids likewise count from
   // the insert at 1 down to the scan at 2.
   EXPECT_EQ(text, "{\n  \"operator\": \"insert\",\n  \"operatorId\": 1,\n  \"relationId\": 12,\n  \"schema\": " + reference +
                      ",\n  \"output\": [[\"v\", [\"Integer\"]]],\n  \"values\": [{\"expression\": \"iuref\", \"iu\": [\"v2\", [\"Integer\"]]}],\n"
                      "  \"input\": {\n    \"operator\": \"tablescan\",\n    \"operatorId\": 2,\n    \"values\": [[\"v2\", [\"Integer\"]]]\n  },\n"
                      "  \"tid\": [\"v3\", [\"Numeric\", 18]],\n  \"tableOid\": [\"v4\", [\"RegClass\"]],\n  \"tupleFlags\": [\"v5\", [\"BigInt\"]],\n"
                      "  \"bulkInsert\": false\n}\n");
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::Insert);
   auto& readInsert = static_cast<Insert&>(*read);
   // The relation name is not part of the JSON, so the "target" given above is lost; the table is
   // identified by schema and id.
   EXPECT_TRUE(readInsert.getRelationName().empty());
   // The reference leads back to the same schema object in this process, even without a
   // transaction.
   EXPECT_EQ(getSchema(readInsert.getRelation()), &schema);
   EXPECT_EQ(readInsert.getRelation().id, 12u);
   EXPECT_FALSE(readInsert.getBulkInsert());
   // Writing the plan that was read gives the same text, so the JSON form loses nothing it
   // contains.
   EXPECT_EQ(planText(*read), text);
}

TEST_F(InsertTest, ReadingTakesOnlyTheSystemIUsAndBulkFlagThePlanHolds) {
   Schema schema("insert_read_database");
   std::string reference = Schema::resolveSchemaToSchemaInfo(schema);
   // The head is left open without a closing brace, and each plan below adds its remaining members
   // to it.
   std::string head = R"({"operator": "insert", "relationId": 4, "schema": )" + reference;
   std::string input = R"("input": {"operator": "tablescan", "values": [["c", ["Integer"]]]})";
   PlanReader reader(nullptr);
   auto plain = reader.readPlan(head + R"(, "output": [["o", ["Integer"]]], "values": [{"expression": "iuref", "iu": ["c", ["Integer"]]}], )" + input + "}");
   auto& insert = static_cast<Insert&>(*plain);
   // A system IU missing in the plan stays null and is not created by the reader, so users of
   // these getters must allow for null.
   EXPECT_EQ(insert.getTid(), nullptr);
   EXPECT_EQ(insert.getTableOid(), nullptr);
   EXPECT_EQ(insert.getTupleFlags(), nullptr);
   EXPECT_FALSE(insert.getBulkInsert());
   // The set leaves out the three null system IUs and holds the output only.
   EXPECT_EQ(insert.getProducedIUSet().size(), 1u);
   std::vector<std::unique_ptr<IU>*> slots;
   plain->getProducedIUs(slots);
   // The slots keep their fixed layout even when empty: three null ones, then the output at index
   // 3. Code walking the slots must therefore check for null.
   ASSERT_EQ(slots.size(), 4u);
   EXPECT_EQ(slots[0]->get(), nullptr);
   EXPECT_EQ(slots[3]->get(), insert.getOutputs()[0].get());

   PlanReader bulkReader(nullptr);
   // With no outputs and no values the two lists still pair up, so the plan is accepted.
   auto bulk = bulkReader.readPlan(head + R"(, "output": [], "values": [], )" + input + R"(, "bulkInsert": true})");
   EXPECT_TRUE(static_cast<Insert&>(*bulk).getBulkInsert());
}

TEST_F(InsertTest, MalformedPlansAreRefused) {
   Schema schema("insert_malformed_database");
   std::string reference = Schema::resolveSchemaToSchemaInfo(schema);
   std::string input = R"("input": {"operator": "tablescan", "values": [["c", ["Integer"]]]})";
   std::string output = R"("output": [["o", ["Integer"]]])";
   std::string values = R"("values": [{"expression": "iuref", "iu": ["c", ["Integer"]]}])";
   std::string start = R"({"operator": "insert", )";
   std::string relation = R"("relationId": 4, "schema": )" + reference;
   PlanReader complete(nullptr);
   // The full plan must read first; otherwise the refusals below could come from an error in the
   // shared pieces.
   EXPECT_NO_THROW(complete.readPlan(start + relation + ", " + output + ", " + values + ", " + input + "}"));
   for (const std::string& plan : {
           // The first five plans each leave out one member: the relation id, the schema, the
           // outputs, the values or the input.
           start + "\"schema\": " + reference + ", " + output + ", " + values + ", " + input + "}",
           start + "\"relationId\": 4, " + output + ", " + values + ", " + input + "}",
           start + relation + ", " + values + ", " + input + "}",
           start + relation + ", " + output + ", " + input + "}",
           start + relation + ", " + output + ", " + values + "}",
           // Each output pairs with one value.
           start + relation + ", " + output + R"(, "values": [], )" + input + "}",
           start + relation + R"(, "output": [["o", ["Integer"]], ["p", ["Integer"]]], )" + values + ", " + input + "}",
        }) {
      // Each plan gets a new reader, so nothing from a failed read can carry over into the next.
      PlanReader reader(nullptr);
      EXPECT_THROW(reader.readPlan(plan), JSONException) << plan;
   }
}

// The bulk decision over real catalog tables, with the test's transaction as the thread's.
class InsertBulkTest : public norda::test::SchemaTest {
   protected:
   // Creates one table for each storage case: block storage, column-dynamic storage, and block
   // storage with a partition key. The thread's former transaction is saved so that the destructor
   // can restore it.
   InsertBulkTest() {
      Thread::markStackBase();
      block = addTable(transaction, "block_table", {{"a", integerType}});
      dynamic = addTable(transaction, "dynamic_table", {{"a", integerType}}, RelationType::ColumnDynamic, -1);
      partitioned = addTable(transaction, "partitioned_table", {{"a", integerType}}, RelationType::Block, 0);
      previous = TransactionBase::setCurrentTransaction(&transaction);
   }
   // The body of a destructor runs before the members are destroyed, so the thread stops pointing
   // at the transaction while that still exists.
   ~InsertBulkTest() override { TransactionBase::setCurrentTransaction(previous); }

   // Adds a table with a chosen layout. A partition key of -1 means no partitioning, and 0
   // partitions the table. This overload hides those of the base class, so the using declaration
   // below is needed for the shorter call in the constructor.
   SchemaObjectId addTable(Transaction& into, const std::string& name, std::vector<Column> columns, RelationType layout, int32_t partitionKey) {
      RelationOptions options;
      options.layout = layout;
      options.partitionKey = partitionKey;
      Relation::ConstraintSet constraints;
      Dependencies dependencies;
      return ddl(into, [&] {
         return catalog().addRelation(into, Schema::userNamespaceId, name, 1, columns, constraints, false, options, dependencies);
      });
   }
   using SchemaTest::addTable;

   // Whether an insert into the table, built with the flag, is bulk after the physical pass.
   bool bulkAfterChoosePhysical(SchemaObjectId table, double rows, bool builtBulk) {
      auto scan = std::make_unique<FixedEstimateScan>(rows, 1);
      const IU* column = scan->column(0);
      std::unique_ptr<Operator> plan =
         std::make_unique<Insert>(TableId{&catalog(), table}, "t", std::move(scan), oneValue(std::make_unique<IURef>(column)), builtBulk);
      // The call passes no transaction; the one set for the thread in the constructor is in place
      // while the pass runs.
      plan->optimize(OptimizerPass::ChoosePhysical, plan, OptimizerContext(IUSet()));
      return static_cast<Insert&>(*plan).getBulkInsert();
   }

   // Built from the session of the base class, which is constructed first, and ready before the
   // constructor body creates the tables.
   Transaction transaction{session};
   SchemaObjectId block = 0;
   SchemaObjectId dynamic = 0;
   SchemaObjectId partitioned = 0;
   TransactionBase* previous = nullptr;
};

TEST_F(InsertBulkTest, EligibilityNeedsBlockStorageWithoutPartitioning) {
   EXPECT_TRUE(Insert::isBulkInsertEligible(transaction, TableId{&catalog(), block}));
   EXPECT_FALSE(Insert::isBulkInsertEligible(transaction, TableId{&catalog(), dynamic}));
   EXPECT_FALSE(Insert::isBulkInsertEligible(transaction, TableId{&catalog(), partitioned}));
   // An id that names no table is answered with false, not with an error, and so is the empty
   // relation passed to the other overload.
   EXPECT_FALSE(Insert::isBulkInsertEligible(transaction, unsetTableId()));
   EXPECT_FALSE(Insert::isBulkInsertEligible(Relation()));
}

TEST_F(InsertBulkTest, ThePhysicalPassSwitchesLargeInputsIntoEligibleTables) {
   // Stands for a missing estimate. Every ordered comparison with NaN is false, so it never counts
   // as above the threshold.
   const double nan = std::numeric_limits<double>::quiet_NaN();
   struct Case {
      const char* name;
      SchemaObjectId* table;
      double rows;
      bool built;
      bool expected;
   } cases[] = {
      {"at the threshold", &block, 131072.0, false, false},
      {"above the threshold", &block, 131073.0, false, true},
      {"no estimate", &block, nan, false, false},
      {"column-dynamic storage", &dynamic, 1e9, false, false},
      {"partitioned", &partitioned, 1e9, false, false},
      {"built bulk, small input", &block, 1, true, true},
      {"built bulk, ineligible table", &dynamic, 1e9, true, true},
   };
   // The setting is not consulted in the physical pass.
   ASSERT_TRUE(bulkTablePopulation.get());
   // The threshold is exclusive: 131072 rows stay a normal insert and 131073 become bulk. The pass
   // only switches the flag on, so an insert built as bulk stays so with a single row or an
   // ineligible table.
   for (auto& c : cases) EXPECT_EQ(bulkAfterChoosePhysical(*c.table, c.rows, c.built), c.expected) << c.name;

   // With 1e9 rows into the block table both conditions hold, so only the kind of pass can keep
   // the flag off.
   auto scan = std::make_unique<FixedEstimateScan>(1e9, 1);
   const IU* column = scan->column(0);
   std::unique_ptr<Operator> plan = std::make_unique<Insert>(TableId{&catalog(), block}, "t", std::move(scan), oneValue(std::make_unique<IURef>(column)), false);
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   EXPECT_FALSE(static_cast<Insert&>(*plan).getBulkInsert()) << "only the physical pass decides";
}

TEST_F(InsertBulkTest, APlanIntoACatalogTableReadsBackInTheSession) {
   auto scan = std::make_unique<FixedEstimateScan>(5, 1);
   const IU* column = scan->column(0);
   // Built as bulk from the start, so the flag in the text does not depend on an optimizer pass.
   Insert insert(TableId{&catalog(), block}, "block_table", std::move(scan), oneValue(std::make_unique<IURef>(column)), true);
   LeanStringStream<256> out;
   writePlan(out, insert, &transaction, PlanWriter::Verbosity::Verbose);
   std::string text = out.str();
   // The session's catalog is written by its alias and not as a schema the plan owns.
   EXPECT_NE(text.find(R"("schema": {"type":"unownedschema","alias":"db"})"), std::string::npos) << text;
   // This fixture does not derive from InsertTest, so the test operators have to be registered
   // here before the plan is read.
   registerTestOperators();
   PlanReader reader(&transaction);
   auto read = reader.readPlan(text);
   auto& readInsert = static_cast<Insert&>(*read);
   // The alias is resolved through the reader's transaction and must give the catalog object
   // itself, not a copy.
   EXPECT_EQ(getSchema(readInsert.getRelation()), &catalog());
   EXPECT_EQ(readInsert.getRelation().id, block);
   EXPECT_TRUE(readInsert.getBulkInsert());
   // Without the session the reference names no catalog.
   PlanReader outside(nullptr);
   EXPECT_THROW(outside.readPlan(text), JSONException);
}

}
}
