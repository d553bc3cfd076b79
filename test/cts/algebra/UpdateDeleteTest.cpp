// Tests of the UPDATE and DELETE operators: estimates, costs, produced IUs, optimisation of the
// values, unnesting and the JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Exercises the update and delete operators as plan nodes, checking what they report and how they
// change instead of running them on stored rows. Each test builds an operator over a small input,
// keeps raw pointers to that input's IUs, and moves the input into the operator. It then inspects
// estimates, produced IUs, the plan after optimisation or unnesting, or the JSON text written and
// read back. The raw pointers stay usable only while the operator that took over the input lives.
const Type integerType(TypeTag::Integer, false);

class UpdateDeleteTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // Builds a list with one assignment. The type is read first because the braces below move the
   // value away, after which the pointer is null. The result IU is new and belongs to the
   // description, so tests fetch it through getValues().
   static std::vector<Update::UpdateDescription> assign(uint32_t attribute, std::unique_ptr<Expression> value) {
      std::vector<Update::UpdateDescription> values;
      Type type = value->getType();
      values.push_back({attribute, std::move(value), std::make_unique<IU>(type)});
      return values;
   }
};

TEST_F(UpdateDeleteTest, EstimatesFollowTheInputAndResultsTakeTheirValuesDistributions) {
   auto scan = std::make_unique<FixedEstimateScan>(1000, 2);
   const IU* tid = scan->column(0);
   const IU* column = scan->column(1);
   auto distribution = std::make_shared<ValueDistribution::DistinctCount>(37);
   // The scan hands out const IUs, hence the cast. The distribution is attached before the
   // operator is built or asked for an estimate, and the later check compares pointers, so the
   // result must share this object and not an equal copy.
   const_cast<IU*>(column)->setDistribution(distribution);
   Update update(TableId{nullptr, 4}, "t", std::move(scan), tid, assign(1, std::make_unique<IURef>(column)));
   EXPECT_DOUBLE_EQ(update.estimateOutputCardinality(), 1000);
   EXPECT_EQ(update.getValues()[0].result->getDistribution(), distribution);
   double lower = 0, upper = 0;
   update.estimateCostBounds(lower, upper);
   // The delete below expects the same bounds for 250 rows, so between these inputs the cost does
   // not follow the cardinality.
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 60);

   auto rows = std::make_unique<FixedEstimateScan>(250);
   const IU* rowTid = rows->column(0);
   Delete remove(TableId{nullptr, 4}, "t", std::move(rows), rowTid);
   EXPECT_DOUBLE_EQ(remove.estimateOutputCardinality(), 250);
   remove.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 60);
}

TEST_F(UpdateDeleteTest, ProducedIUsAndExpressions) {
   auto scan = std::make_unique<FixedEstimateScan>(8, 2);
   const IU* tid = scan->column(0);
   // Taken before the move below, which leaves scan null.
   IUSet inputIUs = scan->getProducedIUSet();
   Update plain(TableId{nullptr, 1}, "t", std::move(scan), tid, {});
   // Without assignments the update only passes its input's IUs through, so it also has no slot of
   // its own to report.
   EXPECT_EQ(plain.getProducedIUSet(), inputIUs);
   std::vector<std::unique_ptr<IU>*> slots;
   plain.getProducedIUs(slots);
   EXPECT_TRUE(slots.empty());

   auto other = std::make_unique<FixedEstimateScan>(8, 2);
   const IU* otherTid = other->column(0);
   Update update(TableId{nullptr, 1}, "t", std::move(other), otherTid, assign(1, Const::createInt(5, integerType)));
   const IU* result = update.getValues()[0].result.get();
   // An assignment adds its result IU to the produced set, even though the value is a constant.
   EXPECT_TRUE(update.getProducedIUSet().contains(result));
   EXPECT_FALSE(update.isLinear());
   // The value first, then the tid, each evaluated once per input row.
   std::vector<ExpressionKind> kinds;
   update.enumerateExpressions([&](Expression& expression, const std::function<double()>& rows) {
      kinds.push_back(expression.getKind());
      EXPECT_DOUBLE_EQ(rows(), 8);
   });
   EXPECT_EQ(kinds, (std::vector<ExpressionKind>{ExpressionKind::Const, ExpressionKind::IURef}));
}

TEST_F(UpdateDeleteTest, OptimizeInlinesValuesAndOptimizesTheInput) {
   auto scan = std::make_unique<FixedEstimateScan>(8, 1);
   // Moving the unique_ptr does not move the scan, so this pointer can still name the column and
   // read the counter once the plan owns the scan.
   FixedEstimateScan* leaf = scan.get();
   std::vector<Map::Column> columns;
   columns.push_back({std::make_unique<IU>(integerType), Const::createInt(7, integerType)});
   // Read before columns is moved into the map. The IU lives on the heap, so its address survives
   // the move.
   const IU* seven = columns[0].iu.get();
   auto map = std::make_unique<Map>(std::move(scan), std::move(columns));
   std::unique_ptr<Operator> plan = std::make_unique<Update>(TableId{nullptr, 1}, "t", std::move(map), leaf->column(0), assign(0, std::make_unique<IURef>(seven)));
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   auto& update = static_cast<Update&>(*plan);
   // The assignment referred to the map's column, and now holds the constant 7 itself. The tid
   // comes straight from the scan, has no expression to inline and stays a reference.
   EXPECT_EQ(update.getValues()[0].value->getKind(), ExpressionKind::Const);
   EXPECT_EQ(update.getTid()->getKind(), ExpressionKind::IURef);
   EXPECT_EQ(leaf->optimized, 1u);

   auto deleted = std::make_unique<FixedEstimateScan>(8, 1);
   FixedEstimateScan* below = deleted.get();
   std::unique_ptr<Operator> removal = std::make_unique<Delete>(TableId{nullptr, 1}, "", std::move(deleted), below->column(0));
   // A different pass than for the update, which must likewise reach the input exactly once.
   removal->optimize(OptimizerPass::PredicatePushdown, removal, OptimizerContext(IUSet()));
   EXPECT_EQ(below->optimized, 1u);
}

TEST_F(UpdateDeleteTest, UnnestingRepointsTheValuesToTheReplacements) {
   Schema schema("update_unnesting_database");
   const Type oidType(TypeTag::Oid, false);
   // Plays a column of an enclosing query: it is registered as outer in the root info, and the
   // table below does not produce it.
   IU outerIU(oidType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   auto table = std::make_unique<VirtualTable>(&schema, 3, "pg_class", std::vector<std::string>{"oid"}, std::vector<Type>{oidType});
   const IU* oid = table->getValues()[0].iu.get();
   // The equality outerIU = oid lets unnesting replace the outer column by one the input produces.
   info.addEquivalences(Comparison(std::make_unique<IURef>(&outerIU), std::make_unique<IURef>(oid), Comparison::Mode::Equal, nullptr));
   std::unique_ptr<Operator> plan = std::make_unique<Update>(TableId{&schema, 1}, "t", std::move(table), oid, assign(0, std::make_unique<IURef>(&outerIU)));
   plan->unnest(info, plan);
   auto& update = static_cast<Update&>(*plan);
   // The assigned value referred to outerIU before. The comparison is by address, so it must now
   // name the table's own oid IU.
   EXPECT_EQ(static_cast<const IURef&>(*update.getValues()[0].value).getIU(), oid);
}

TEST_F(UpdateDeleteTest, UpdateJsonRoundTripLosesOnlyTheName) {
   Schema schema("update_json_database");
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
   const IU* tid = scan->column(0);
   Update update(TableId{&schema, 12}, "target", std::move(scan), tid, assign(1, Const::createInt(3, integerType)));
   std::string text = planText(update);
   PlanReader reader(nullptr);
   // The reader gets no schema object from the test, yet the relation must resolve to the local
   // schema, which therefore has to live until the checks are done.
   auto read = reader.readPlan(text);
   // Stops the test on another kind, since the static_cast below would then be undefined.
   ASSERT_EQ(read->getKind(), OperatorKind::Update);
   auto& readUpdate = static_cast<Update&>(*read);
   EXPECT_TRUE(readUpdate.getName().empty());
   EXPECT_EQ(getSchema(readUpdate.getRelationId()), &schema);
   EXPECT_EQ(readUpdate.getRelationId().id, 12u);
   ASSERT_EQ(readUpdate.getValues().size(), 1u);
   EXPECT_EQ(readUpdate.getValues()[0].attribute, 1u);
   // The operator read back has an empty name and still writes identical text, so the text does
   // not depend on the name.
   EXPECT_EQ(planText(*read), text);
}

TEST_F(UpdateDeleteTest, DeleteWritesFromOnlyWhenNamed) {
   Schema schema("delete_json_database");
   for (std::string from : {"", "target"}) {
      auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      const IU* tid = scan->column(0);
      Delete remove(TableId{&schema, 5}, from, std::move(scan), tid);
      std::string text = planText(remove);
      // Compares two truth values, so the key must be absent for the empty name and present for
      // "target".
      EXPECT_EQ(text.find("\"from\"") != std::string::npos, !from.empty()) << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      ASSERT_EQ(read->getKind(), OperatorKind::Delete);
      auto& readDelete = static_cast<Delete&>(*read);
      // Unlike the update's name, this one survives the round trip, and a missing key reads back
      // as the empty string.
      EXPECT_EQ(readDelete.getFrom(), from);
      EXPECT_EQ(readDelete.getRelationId().id, 5u);
      EXPECT_EQ(planText(*read), text);
   }
}

TEST_F(UpdateDeleteTest, ReadingNeedsAKnownSchema) {
   // The tid and input are mere fillers, so the unknown schema has to be what the reader reports.
   std::string text = R"({"operator": "delete", "relationId": 5, "schema": "no_such_database", "tid": "x", "input": null})";
   PlanReader reader(nullptr);
   try {
      reader.readPlan(text);
      // Without this, a read that succeeds would pass the test unnoticed.
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      // 3F000 is the SQLSTATE for an invalid schema name.
      EXPECT_EQ(error.state, makeSqlstate("3F000"));
   }
}

}
}
