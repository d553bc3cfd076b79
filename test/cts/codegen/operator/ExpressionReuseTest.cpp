// Tests of the code generated for repeated subexpressions of a map column over a VALUES list: an expression that
// occurs twice is generated once, a subexpression that every branch of a CASE computes is generated once before
// the CASE, what the first condition of a CASE computed serves its branches, a large one that several branches
// compute is generated once as a function that they call (its texts in temporary memory that the calling code gives
// back), and none of this happens with the settings that switch them off; all are logged while their log settings
// are on.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/backend/CodeMetrics.hpp"
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"
#include "cts/codegen/querycompilation/CommonExpressionCache.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/ExpressionReuse.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Setting.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"
#include "test/cts/codegen/querycompilation/ExpressionPlanSupport.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using namespace test;

const std::string x = ref("x");
const std::string y = ref("y");
std::string positive(const std::string& value) { return compare(">", value, integer(0)); }

// x * y + 1 + 2 ... + 30: large enough for a function of its own where it occurs twice.
std::string large() {
   std::string expression = binary("mul", x, y);
   for (int64_t i = 1; i <= 30; ++i) expression = binary("add", expression, integer(i));
   return expression;
}
// The lengths of the texts of x * i followed by "-", for i from 1 to 8, summed: each text lives in temporary memory
// while its length is computed.
std::string textLengths() {
   std::string expression = integer(0);
   for (int64_t i = 1; i <= 8; ++i) {
      const std::string text = concat(toText(binary("mul", x, integer(i))), varchar("-"));
      expression = binary("add", expression, R"({"expression": "length", "input": )" + text + "}");
   }
   return expression;
}
// Two branches compute the large expression, the ELSE does not: nothing is hoisted, and reuse does not reach from one
// branch into the other.
std::string inTwoBranches(const std::string& large) {
   return R"({"expression": "case", "cases": [{"case": )" + positive(x) + R"(, "value": )" + binary("add", large, integer(1)) +
          R"(}, {"case": )" + positive(y) + R"(, "value": )" + binary("sub", large, integer(1)) + R"(}], "else": )" + integer(0) + "}";
}
std::string inTwoBranches() { return inTwoBranches(large()); }

// The rows printed by a map computing the integer column over two rows of x and y, run in the VM with common
// subexpression extraction on or off, and the IR of the plan's code.
struct Printed {
   std::string rows;
   std::string module;
};
Printed runWithExtraction(const std::string& value, bool extraction) {
   Thread::markStackBase();
   std::string plan = mapOver({{3, 4, 0.0}, {-5, 6, 1.0}}, column("c", "Integer", value));
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   const algebra::IU* produced = static_cast<algebra::Map&>(*tree).getValues().at(0).iu.get();
   algebra::ExecutionTarget root(std::move(tree), true, std::vector<const algebra::IU*>{produced}, std::vector<std::string>{"c"});
   DebugConsumer consumer(false);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   norda::test::LogCapture capture;
   algebra::test::ScopedSetting<bool> extracted(optimizeCommonSubexpressionExtraction, extraction);
   algebra::test::ScopedSetting<bool> logged(logIR, true);
   std::unique_ptr<CompiledQuery> query;
   test::runOnVMThread([&] { query = CompiledQuery::compile(root, *target); });
   QueryRun run;
   testing::internal::CaptureStderr();
   run.run(*query);
   Printed printed{testing::internal::GetCapturedStderr(), ""};
   printed.module = capture.only("module-ir-dump")->findChild("v").findChild("module").readString();
   return printed;
}

// The instructions of the code of a map computing the integer column over two rows of x and y, with the setting
// at the value given.
uint32_t instructionsOf(const std::string& value, Setting<bool>& setting, bool enabled) {
   Thread::markStackBase();
   std::string plan = mapOver({{3, 4, 0.0}, {-5, 6, 1.0}}, column("c", "Integer", value));
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   const algebra::IU* produced = static_cast<algebra::Map&>(*tree).getValues().at(0).iu.get();
   algebra::ExecutionTarget root(std::move(tree), true, std::vector<const algebra::IU*>{produced}, std::vector<std::string>{});
   DebugConsumer consumer(true);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   CodeMetrics metrics;
   setting.setAnyValue(std::any(enabled));
   try {
      test::runOnVMThread([&] { CompiledQuery::compile(root, *target, nullptr, &metrics); });
   } catch (...) {
      setting.resetToDefault();
      throw;
   }
   setting.resetToDefault();
   return metrics.statistics.instructions;
}

TEST(ExpressionReuseTest, ARepeatedExpressionIsGeneratedOnce) {
   const std::string shifted = binary("add", binary("mul", x, y), integer(7));
   const std::string twice = binary("add", shifted, shifted);
   const std::string different = binary("add", shifted, binary("add", binary("mul", x, y), integer(8)));
   EXPECT_LT(instructionsOf(twice, optimizeExpressionReuse, true), instructionsOf(twice, optimizeExpressionReuse, false));
   // Without reuse an equal expression costs as much as a different one of the same shape.
   EXPECT_EQ(instructionsOf(twice, optimizeExpressionReuse, false), instructionsOf(different, optimizeExpressionReuse, false));
   EXPECT_LT(instructionsOf(twice, optimizeExpressionReuse, true), instructionsOf(different, optimizeExpressionReuse, true));
}

TEST(ExpressionReuseTest, WhatEveryBranchOfACaseComputesIsGeneratedOnceBeforeIt) {
   const std::string shifted = binary("add", binary("mul", x, y), integer(7));
   const std::string both = searched(positive(x), binary("add", shifted, integer(1)), binary("sub", shifted, integer(2)));
   EXPECT_LT(instructionsOf(both, optimizeCommonSubexpressionHoisting, true), instructionsOf(both, optimizeCommonSubexpressionHoisting, false));
   // A subexpression of one branch only stays where it is.
   const std::string one = searched(positive(x), binary("add", shifted, integer(1)), binary("sub", y, integer(2)));
   EXPECT_EQ(instructionsOf(one, optimizeCommonSubexpressionHoisting, true), instructionsOf(one, optimizeCommonSubexpressionHoisting, false));
}
TEST(ExpressionReuseTest, TheFirstConditionOfACaseServesItsBranches) {
   const std::string shifted = binary("add", binary("mul", x, y), integer(7));
   const std::string more = binary("add", shifted, integer(1));
   // In each, a later branch computes what the first condition or argument did; the ELSE does not, so nothing is
   // hoisted out of the branches.
   const std::string cases[] = {
      searched(positive(shifted), more, integer(0)),
      simple(y, shifted, more, integer(0)),
      coalesce(shifted, more),
   };
   for (const std::string& value : cases) {
      SCOPED_TRACE(value);
      EXPECT_LT(instructionsOf(value, optimizeHoistFirstCondition, true), instructionsOf(value, optimizeHoistFirstCondition, false));
   }
   // A first condition that no branch repeats costs the same either way.
   const std::string alone = searched(positive(shifted), binary("add", x, integer(1)), integer(0));
   EXPECT_EQ(instructionsOf(alone, optimizeHoistFirstCondition, true), instructionsOf(alone, optimizeHoistFirstCondition, false));
}

TEST(ExpressionReuseTest, ALargeExpressionOfSeveralBranchesIsGeneratedOnceAsAFunction) {
   const std::string branches = inTwoBranches();
   EXPECT_LT(instructionsOf(branches, optimizeCommonSubexpressionExtraction, true),
             instructionsOf(branches, optimizeCommonSubexpressionExtraction, false));
   // Where it occurs once, the code stays as it is.
   const std::string once = searched(positive(x), binary("add", large(), integer(1)), integer(0));
   EXPECT_EQ(instructionsOf(once, optimizeCommonSubexpressionExtraction, true), instructionsOf(once, optimizeCommonSubexpressionExtraction, false));
   // The function is generated once and called from each branch.
   norda::test::LogCapture capture;
   instructionsOf(branches, logCommonSubexpressionExtraction, true);
   auto generated = capture.records("csx-function-generated");
   ASSERT_EQ(generated.size(), 1u);
   EXPECT_EQ(generated.front()->findChild("v").findChild("num-occurrences").readInt(), 2);
   EXPECT_EQ(capture.records("csx-function-used").size(), 2u);
}

TEST(ExpressionReuseTest, AnExtractedFunctionPlacesTextsInTemporaryMemoryThatItsCallerGivesBack) {
   const std::string branches = inTwoBranches(textLengths());
   const Printed inline_ = runWithExtraction(branches, false);
   const Printed extracted = runWithExtraction(branches, true);
   // x = 3: texts of 1 to 3 digits and "-"; x = -5 takes the second branch.
   EXPECT_EQ(inline_.rows, "c\n22\n30\n");
   EXPECT_EQ(extracted.rows, inline_.rows);
   ASSERT_NE(extracted.module.find("evaluateCommonExpression"), std::string::npos);
   // The tuple's code gives back what the called function took, as it does for the texts of the inline code.
   EXPECT_NE(inline_.module.find("temporaryMark"), std::string::npos);
   EXPECT_NE(extracted.module.find("temporaryMark"), std::string::npos);
}

TEST(ExpressionReuseTest, ReuseAndHoistingAreLoggedWhileTheirLogSettingsAreOn) {
   const std::string shifted = binary("add", binary("mul", x, y), integer(7));
   const std::string twice = binary("add", shifted, shifted);
   const std::string both = searched(positive(x), binary("add", shifted, integer(1)), binary("sub", shifted, integer(2)));
   const std::string branches = inTwoBranches();
   struct Case {
      const char* key;
      Setting<bool>& log;
      const std::string& value;
      std::vector<std::string> members;
   };
   const Case cases[] = {
      {"codegen-value-reused", logExpressionReuse, twice, {"ctx-path", "expression"}},
      {"common-subexpression-hoisted", logCommonSubexpressionHoisting, both, {"ctx-path", "hoisted-expr", "containing-expr"}},
      {"csx-function-generated", logCommonSubexpressionExtraction, branches, {"ctx-path", "complexity", "num-occurrences", "expression"}},
      {"csx-function-used", logCommonSubexpressionExtraction, branches, {"ctx-path", "expression"}},
   };
   for (const Case& c : cases) {
      norda::test::LogCapture capture;
      instructionsOf(c.value, c.log, false);
      EXPECT_TRUE(capture.records(c.key).empty()) << c.key;
      instructionsOf(c.value, c.log, true);
      auto records = capture.records(c.key);
      ASSERT_FALSE(records.empty()) << c.key;
      std::vector<std::string> members;
      records.front()->findChild("v").iterateChildren([&](JSONNode& member) { members.push_back(member.key); });
      EXPECT_EQ(members, c.members) << c.key;
      EXPECT_EQ(records.front()->findChild("v").findChild("ctx-path").readString().rfind("root", 0), 0u) << c.key;
   }
}

}
}
