// Tests of the execution target: constant-result detection, its walks, the unnesting guard, the JSON
// form and the plan optimization entry points.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Exercises the root of a plan, mostly over VALUES operators read from JSON or over test scans.
// The constant-result tests build an input, put a root over it and ask for the row, which is
// expected when one literal row without an input of its own feeds the outputs, or when the output
// is itself a constant. Other tests cover which columns the root reports, the internal error on
// unnesting, defaults for absent JSON members, and the order of optimizer steps. Raw pointers
// taken before ownership moves serve to identify objects later.
const Type integerType(TypeTag::Integer, true);

// Both literals carry the nullable Integer type that readValues declares for its columns.
const char* const integerConst = R"({"expression": "const", "value": {"type": ["Integer", "nullable"], "value": 1}})";
const char* const nullConst = R"({"expression": "const", "value": {"type": ["Integer", "nullable"], "null": true}})";

// A VALUES operator of two nullable integer columns read from its plan form.
std::unique_ptr<Operator> readValues(const std::string& rows, const std::string& input = "") {
   // Registration has to come before the read, because the reader creates operators through these
   // registered factories. VALUES is registered here in addition to the shared test operators.
   registerTestOperators();
   PlanReader::registerOperator(OperatorKind::TableConstruction, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TableConstruction>(); });
   std::string text = R"({"operator": "tableconstruction", "output": [["a", ["Integer", "nullable"]], ["b", ["Integer", "nullable"]]], "values": )" + rows;
   if (!input.empty()) text += R"(, "input": )" + input;
   text += "}";
   PlanReader reader(nullptr);
   return reader.readPlan(text);
}

// A root with one IURef output per produced column of the input.
std::unique_ptr<ExecutionTarget> rootOver(std::unique_ptr<Operator> input) {
   // The produced columns are collected as raw pointers while the input is still held here. The
   // list of names takes its length from them before they are moved, so names and outputs match:
   // two columns give {"c", "c"}.
   std::vector<const IU*> ius;
   std::vector<std::unique_ptr<IU>*> slots;
   input->getProducedIUs(slots);
   for (auto* slot : slots) ius.push_back(slot->get());
   std::vector<std::string> names(ius.size(), "c");
   return std::make_unique<ExecutionTarget>(std::move(input), true, std::move(ius), std::move(names));
}

TEST(ExecutionTargetTest, OneConstantValuesRowIsTheConstantResult) {
   auto root = rootOver(readValues(std::string("[[") + integerConst + ", " + nullConst + "]]"));
   // The root's outputs are references to the VALUES columns, so the result comes from looking up
   // the row's expressions behind them: 1 for the first column and null for the second.
   auto row = root->tryEvaluateConstantResult();
   ASSERT_TRUE(row);
   ASSERT_EQ(row->size(), 2u);
   EXPECT_EQ((*row)[0].getIntegerValue(integerType), 1);
   EXPECT_TRUE((*row)[1].isNull());
}

// Four inputs each miss one condition: two rows instead of one, a VALUES operator with an input,
// an operator that is not VALUES, and a row holding a column reference instead of a constant.
TEST(ExecutionTargetTest, OtherInputsHaveNoConstantResult) {
   std::string oneRow = std::string("[[") + integerConst + ", " + nullConst + "]]";
   std::string twoRows = std::string("[[") + integerConst + ", " + nullConst + "], [" + integerConst + ", " + integerConst + "]]";
   std::vector<std::unique_ptr<ExecutionTarget>> roots;
   roots.push_back(rootOver(readValues(twoRows)));
   roots.push_back(rootOver(readValues(oneRow, R"({"operator": "tablescan", "values": []})")));
   roots.push_back(rootOver(std::make_unique<TestScan>(std::vector<Type>{integerType})));
   auto notConstant = readValues(oneRow);
   auto& rows = static_cast<TableConstruction&>(*notConstant).getRows();
   auto outer = std::make_unique<IU>(integerType);
   // The reference replaces the first constant of an otherwise acceptable row, so that it alone
   // accounts for the missing result.
   rows[0][0] = std::make_unique<IURef>(outer.get());
   roots.push_back(rootOver(std::move(notConstant)));
   for (auto& root : roots) EXPECT_FALSE(root->tryEvaluateConstantResult());
}

TEST(ExecutionTargetTest, AnEvaluationErrorMeansNoConstantResult) {
   auto values = readValues(std::string("[[") + integerConst + ", " + nullConst + "]]");
   // The second value of the row becomes an expression that raises 22012 when evaluated. The
   // caller must get an empty result, not the exception.
   static_cast<TableConstruction&>(*values).getRows()[0][1] =
      std::make_unique<ErrorExpression>(integerType, RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero")));
   auto root = rootOver(std::move(values));
   EXPECT_FALSE(root->tryEvaluateConstantResult());
}

TEST(ExecutionTargetTest, AnOutputThatIsNoReferenceIsItselfTested) {
   std::vector<std::unique_ptr<Expression>> outputs;
   // The output is a constant 7 that refers to no column, so the values 1 and null of the row
   // below play no part in the result.
   outputs.push_back(std::make_unique<Const>(SqlValue::fromInteger(7, integerType)));
   ExecutionTarget root(readValues(std::string("[[") + integerConst + ", " + nullConst + "]]"), true, std::move(outputs), {"x"});
   auto slots = root.getConstantOutputExpressions();
   ASSERT_TRUE(slots);
   ASSERT_EQ(slots->size(), 1u);
   // The returned entry is the address of the root's own output slot, not of a copy or of an
   // expression in the VALUES row.
   EXPECT_EQ((*slots)[0], &root.getOutputs()[0]);
   auto row = root.tryEvaluateConstantResult();
   ASSERT_TRUE(row);
   EXPECT_EQ((*row)[0].getIntegerValue(integerType), 7);
}

TEST(ExecutionTargetTest, ProducesWhatItsInputProducesButDefinesNothing) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
   const IU* first = scan->column(0);
   auto root = rootOver(std::move(scan));
   std::vector<std::unique_ptr<IU>*> defined;
   root->getProducedIUs(defined);
   // The two queries differ on purpose: the slot list names columns an operator defines itself,
   // which is empty for the root, while the set also holds the two columns passed through from the
   // scan.
   EXPECT_TRUE(defined.empty());
   IUSet produced;
   root->getProduced(produced);
   EXPECT_EQ(produced.size(), 2u);
   EXPECT_TRUE(produced.contains(first));
}

TEST(ExecutionTargetTest, UnnestingThatReachesTheRootIsAnInternalError) {
   IU outer(integerType);
   // The root's output refers to a column that its scan does not produce, which makes it
   // correlated once that column is listed as outer.
   std::unique_ptr<Operator> slot = std::make_unique<ExecutionTarget>(std::make_unique<TestScan>(std::vector<Type>{integerType}), true,
                                                                      std::vector<const IU*>{&outer}, std::vector<std::string>{"o"});
   UnnestingInfo info(nullptr);
   info.outer.insert(&outer);
   try {
      slot->unnest(info, slot);
      // Reached when unnesting returns normally. It reports the failure and leaves the test, so a
      // missing error cannot pass unnoticed.
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
   }
}

TEST(ExecutionTargetTest, RoundTripsThroughJSONAndReadsAbsentMembersAsEmpty) {
   registerTestOperators();
   auto root = rootOver(std::make_unique<TestScan>(std::vector<Type>{integerType}));
   std::string text = planText(*root);
   EXPECT_NE(text.find(R"("producesRows": true)"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("outputNames": ["c"])"), std::string::npos) << text;
   PlanReader reader(nullptr);
   EXPECT_EQ(planText(*reader.readPlan(text)), text);
   PlanReader bare(nullptr);
   // With just an input given, the row flag reads as false and the outputs and names as empty
   // lists.
   auto read = bare.readPlan(R"({"operator": "executiontarget", "input": {"operator": "tablescan", "values": []}})");
   auto& target = static_cast<ExecutionTarget&>(*read);
   EXPECT_FALSE(target.getProducesRows());
   EXPECT_TRUE(target.getOutputs().empty());
   EXPECT_TRUE(target.getOutputNames().empty());
   PlanReader missing(nullptr);
   // The input has no such default: leaving it out makes the read throw.
   EXPECT_THROW(missing.readPlan(R"({"operator": "executiontarget", "producesRows": true})"), JSONException);
}

TEST(ExecutionTargetTest, OptimizationKeepsTheRootObjectAndRunsEveryStep) {
   // The optimizer's walks over expressions check the stack depth against the base a compiling thread marks.
   Thread::markStackBase();
   auto root = rootOver(std::make_unique<TestScan>(std::vector<Type>{integerType}));
   ExecutionTarget* object = root.get();
   std::vector<std::string> steps;
   Optimizer::optimizePlanWithStepCallback(root, [&](const char* name, Operator* plan) {
      steps.push_back(name);
      // The same object must be the root at each reported step, so a pass may change the tree
      // below it but not replace it.
      EXPECT_EQ(plan, object);
   });
   EXPECT_EQ(root.get(), object);
   // Stops the test before the fixed index 4 is read from a list that is too short. Six entries
   // also leave room for a step after ChoosePhysical.
   ASSERT_GE(steps.size(), 6u);
   EXPECT_EQ(steps.front(), "Initial");
   EXPECT_EQ(steps[4], "ChoosePhysical");
   EXPECT_EQ(steps.back(), "Final");
   // Runs the entry point without a callback on the plan that was just optimized, which must again
   // keep the root object.
   Optimizer::optimizePlan(root);
   EXPECT_EQ(root.get(), object);
}

}
}
