// Tests of calls of user-defined functions in FROM: estimates, costs, produced IUs, equivalence,
// optimisation, unnesting and the JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/UDTableFunction.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);
const Type textType(TypeTag::Varchar, false);

// The tests vary the input, schema, arguments and name of a call and leave its result columns and
// behavior to the helpers. What follows the arguments in the constructor of UDTableFunction picks
// the form: a list of result columns gives the table form, a single type the scalar form.
class UDTableFunctionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      // SetUp runs before each test, so within one process both calls are repeated and have to
      // tolerate that.
      Thread::markStackBase();
      registerTestOperators();
   }

   // A scalar argument has expr set and op left empty; a table argument is the reverse, with op
   // set and the columns to read in columnExprs. The vector is sized first and then filled,
   // because an element that owns its expression cannot be copied out of an initializer list.
   static std::vector<UDTableFunction::Argument> scalarArgs(std::unique_ptr<Expression> value) {
      std::vector<UDTableFunction::Argument> args(1);
      args[0].expr = std::move(value);
      return args;
   }
   // The result columns are a (integer) and b (text) in this order, so getIUs()[1] in the tests is
   // the IU of b. The input is moved into the call: a test that needs a column or the scan itself
   // has to take the raw pointer first.
   static std::unique_ptr<UDTableFunction> tableCall(std::unique_ptr<Operator> input, const Schema* schema, std::vector<UDTableFunction::Argument> args,
                                                     std::string name = "f") {
      return std::make_unique<UDTableFunction>(std::move(input), schema, 9, std::move(name), std::move(args),
                                               std::vector<UDTableFunction::ResultColumn>{{"a", integerType}, {"b", textType}}, FunctionBehavior::Stable);
   }
};

TEST_F(UDTableFunctionTest, EstimatesCostsAndProducedIUs) {
   auto scan = std::make_unique<FixedEstimateScan>(3);
   scan->lower = 2;
   scan->upper = 5;
   const IU* column = scan->column(0);
   auto call = tableCall(std::move(scan), nullptr, scalarArgs(Const::createInt(1, integerType)));
   // The table form is estimated at 100 rows per input row: 3 * 100 = 300. Its result IUs get the
   // same number as their distinct count, so no repeated values are assumed.
   EXPECT_DOUBLE_EQ(call->estimateOutputCardinality(), 300);
   for (auto& iu : call->getIUs()) EXPECT_DOUBLE_EQ(iu->getDistribution()->getDistinctCount(), 300);
   double lower = 0, upper = 0;
   // The results come back through the two references. The scan's bounds of 2 and 5 become 200 and
   // 205, so the call's own share far outweighs that of its input.
   call->estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 200);
   EXPECT_DOUBLE_EQ(upper, 205);
   // The set holds the input's column next to the results, so operators above the call can still
   // read the scan.
   IUSet produced = call->getProducedIUSet();
   EXPECT_TRUE(produced.contains(column));
   EXPECT_TRUE(produced.contains(call->getIUs()[1].get()));
   // The slots cover just the two IUs that the call owns; the scan's column is missing here
   // although the set above contains it. They point at the owning pointers inside the call and are
   // valid only as long as it lives.
   std::vector<std::unique_ptr<IU>*> slots;
   call->getProducedIUs(slots);
   EXPECT_EQ(slots.size(), 2u);
   EXPECT_FALSE(call->isSingleton(false));

   // The scalar form gives one value per input row: 3 rows stay 3, and over a singleton input the
   // call is a singleton too.
   UDTableFunction scalar(std::make_unique<FixedEstimateScan>(3, 1, true), nullptr, 9, "g", {}, integerType, FunctionBehavior::Immutable);
   EXPECT_DOUBLE_EQ(scalar.estimateOutputCardinality(), 3);
   EXPECT_TRUE(scalar.isSingleton(false));
}

TEST_F(UDTableFunctionTest, TableArgumentsAreInputsAndTheirColumnsAreCountedPerRow) {
   auto table = std::make_unique<FixedEstimateScan>(40);
   FixedEstimateScan* tableLeaf = table.get();
   std::vector<UDTableFunction::Argument> args(2);
   args[0].expr = Const::createInt(1, integerType);
   args[1].op = std::move(table);
   // The column expression of a table argument reads an IU of that table, not one of the call's
   // input.
   args[1].columnExprs.push_back(std::make_unique<IURef>(tableLeaf->column(0)));
   auto scan = std::make_unique<FixedEstimateScan>(7);
   FixedEstimateScan* leaf = scan.get();
   std::unique_ptr<Operator> plan = tableCall(std::move(scan), nullptr, std::move(args));
   std::vector<double> counts;
   // The row count is handed over as a callback beside the expression. The scalar argument is
   // evaluated per input row, hence 7, and the table's column per row of the table, hence 40.
   plan->enumerateExpressions([&](Expression&, const std::function<double()>& rows) { counts.push_back(rows()); });
   EXPECT_EQ(counts, (std::vector<double>{7, 40}));
   std::vector<Operator*> inputs;
   // The call's own input comes first, then the table argument.
   plan->enumerateInputs([&](Operator& op) { inputs.push_back(&op); });
   EXPECT_EQ(inputs, (std::vector<Operator*>{leaf, tableLeaf}));
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   EXPECT_EQ(leaf->optimized, 1u);
   EXPECT_EQ(tableLeaf->optimized, 1u);
}

TEST_F(UDTableFunctionTest, EquivalenceNeedsTheSameFunctionAndEqualScalarArguments) {
   Schema schema("udtf_equivalence_database");
   EquivalenceInfo info;
   auto scanA = std::make_unique<FixedEstimateScan>(3);
   auto scanB = std::make_unique<FixedEstimateScan>(3);
   const IU* columnA = scanA->column(0);
   const IU* columnB = scanB->column(0);
   // The mapping is recorded from B to A, while the calls below are compared from a to b, so the
   // recorded equivalence has to serve in both directions.
   IUMapping scans;
   scans.set(columnB, columnA);
   info.addEquivalence(scanB.get(), scanA.get(), scans);
   auto a = tableCall(std::move(scanA), &schema, scalarArgs(std::make_unique<IURef>(columnA)));
   auto b = tableCall(std::move(scanB), &schema, scalarArgs(std::make_unique<IURef>(columnB)));
   // The arguments read different IUs and match only through the recorded pair of columns. The
   // result maps the input's column as well as the result IUs, since a reader of a may use either.
   auto mapping = a->establishEquivalenceMapping(*b, info);
   ASSERT_TRUE(mapping.has_value());
   EXPECT_EQ(mapping->find(columnA), columnB);
   EXPECT_EQ(mapping->find(a->getIUs()[1].get()), b->getIUs()[1].get());
   auto different = tableCall(std::make_unique<FixedEstimateScan>(3), &schema, scalarArgs(Const::createInt(2, integerType)));
   EXPECT_FALSE(a->establishEquivalenceMapping(*different, info).has_value());
   std::vector<UDTableFunction::Argument> tableArg(1);
   tableArg[0].op = std::make_unique<FixedEstimateScan>(3);
   auto withTable = tableCall(std::make_unique<FixedEstimateScan>(3), &schema, std::move(tableArg));
   // A table argument rules equivalence out even when a call is compared with itself.
   EXPECT_FALSE(withTable->establishEquivalenceMapping(*withTable, info).has_value());
   EXPECT_NE(a->getSignature({}), tableCall(std::make_unique<FixedEstimateScan>(3), nullptr, {})->getSignature({}));
   // Equivalent calls need equal signatures, so the signature must not depend on which IU an
   // argument reads: a and b read different ones.
   EXPECT_EQ(a->getSignature({}), b->getSignature({}));
}

TEST_F(UDTableFunctionTest, CorrelatedCallsWithTableArgumentsAreRefused) {
   // A call whose scalar arguments read outer columns is unnested through its input (the calls in FROM of
   // the script table-function tests compare such calls with PostgreSQL); one with a table argument is not.
   IU outerIU(integerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   std::vector<UDTableFunction::Argument> args = scalarArgs(std::make_unique<IURef>(&outerIU));
   // The second argument is a table without a scalar expression. It is the combination with the
   // correlated first argument that has to be refused.
   args.emplace_back();
   args.back().op = std::make_unique<FixedEstimateScan>(4);
   std::unique_ptr<Operator> plan = tableCall(std::make_unique<FixedEstimateScan>(3), nullptr, std::move(args));
   // EXPECT_THROW would check the type alone; catching the error gives access to its SQLSTATE
   // (0A000, feature not supported) and its text.
   try {
      plan->unnest(info, plan);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
      EXPECT_STREQ(error.message.original(), "Correlated calls to table-valued UDFs are not supported.");
   }
}

TEST_F(UDTableFunctionTest, JsonRoundTripOfBothForms) {
   Schema schema("udtf_json_database");
   struct Case {
      bool scalar;
      std::string name;
   };
   // The unnamed case uses the table form and the named one the scalar form, so both optional keys
   // are seen once present and once absent.
   for (Case c : {Case{false, ""}, Case{true, "g"}}) {
      auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      std::unique_ptr<UDTableFunction> call;
      if (c.scalar)
         call = std::make_unique<UDTableFunction>(std::move(scan), &schema, 4, std::string(c.name), scalarArgs(Const::createInt(1, integerType)), integerType,
                                                  FunctionBehavior::Volatile);
      else
         call = tableCall(std::move(scan), &schema, scalarArgs(Const::createInt(1, integerType)), c.name);
      std::string text = planText(*call);
      EXPECT_EQ(text.find("\"scalar\"") != std::string::npos, c.scalar) << text;
      EXPECT_EQ(text.find("\"name\"") != std::string::npos, !c.name.empty()) << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      ASSERT_EQ(read->getKind(), OperatorKind::UDTableFunction);
      auto& readCall = static_cast<UDTableFunction&>(*read);
      EXPECT_EQ(readCall.isScalar(), c.scalar);
      // The very same Schema object has to come back, not an equal one, so schema must be alive
      // while the text is read.
      EXPECT_EQ(readCall.getSchema(), &schema);
      EXPECT_EQ(readCall.getBehavior(), c.scalar ? FunctionBehavior::Volatile : FunctionBehavior::Stable);
      // Writing the plan again also covers what has no check of its own, such as the arguments and
      // result columns.
      EXPECT_EQ(planText(*read), text);
   }
}

TEST_F(UDTableFunctionTest, UnknownBehaviorIsAReadError) {
   Schema schema("udtf_behavior_database");
   auto call = tableCall(std::make_unique<TestScan>(std::vector<Type>{integerType}), &schema, {});
   std::string text = planText(*call);
   auto at = text.find("\"stable\"");
   // Without a match, replace would get npos as its position and throw std::out_of_range. The
   // length 8 below counts the six letters and both quotes.
   ASSERT_NE(at, std::string::npos);
   text.replace(at, 8, "\"sometimes\"");
   PlanReader reader(nullptr);
   EXPECT_THROW(reader.readPlan(text), JSONException);
}

}
}
