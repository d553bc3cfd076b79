// Tests of the hoisting analysis of CASE expressions: which subexpressions each CASE of a map column evaluates in
// every branch (the largest ones, neither constants nor column references), what nested CASE expressions contribute,
// and what is never hoisted: parts of one branch only, operands behind AND, OR and COALESCE, expressions that can
// raise where choosing the branch can raise, and the subexpressions of a volatile CASE.
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/querycompilation/CaseHoisting.hpp"
#include "test/cts/codegen/querycompilation/ExpressionPlanSupport.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using namespace test;

const std::string x = ref("x");
const std::string y = ref("y");
const std::string product = binary("mul", x, y);
const std::string shifted = binary("add", product, integer(7));

struct Case {
   const char* name;
   std::string caseExpression;
   // Boolean results are named by the column type "Bool", all others are integers.
   const char* type;
   std::vector<std::string> hoisted;
};

// The CASE is column 0 of a map over x, y and z, the expected hoisted expressions the columns after it.
void expectHoisted(const Case& c) {
   std::string columns = column("c0", c.type, c.caseExpression);
   for (size_t i = 0; i < c.hoisted.size(); ++i) columns += ", " + column(("e" + std::to_string(i)).c_str(), "Integer", c.hoisted[i]);
   std::string plan = mapOver({{1, 2, 0.5}}, columns);
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   const auto& values = static_cast<const algebra::Map&>(*tree).getValues();
   algebra::CachingExpressionAnalysisContext analysis;
   CaseHoisting hoisting(analysis);
   const std::vector<const algebra::Expression*>& found = hoisting.getHoistedExpressions(*values[0].value);
   ASSERT_EQ(found.size(), c.hoisted.size()) << c.name;
   for (size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(analysis.equals(*found[i], *values[i + 1].value)) << c.name << ", expression " << i;
   // Asked again, the same list.
   EXPECT_EQ(&hoisting.getHoistedExpressions(*values[0].value), &found) << c.name;
}

TEST(CaseHoistingTest, TheLargestSubexpressionsThatEveryBranchEvaluatesAreHoisted) {
   Thread::markStackBase();
   const std::string positive = compare(">", x, integer(0));
   const Case cases[] = {
      {"in both branches", searched(positive, binary("add", product, integer(1)), binary("sub", product, integer(2))), "Integer", {product}},
      {"the largest only", searched(positive, binary("mul", shifted, integer(2)), binary("mul", shifted, integer(3))), "Integer", {shifted}},
      {"two of them", searched(positive, binary("add", product, binary("sub", x, y)), binary("mul", binary("sub", x, y), product)), "Integer",
       {binary("sub", x, y), product}},
      {"a simple CASE", simple(x, integer(3), binary("add", shifted, integer(1)), binary("add", shifted, x)),
       "Integer", {shifted}},
      {"missing from one branch", searched(positive, binary("add", product, integer(1)), binary("add", x, integer(2))), "Integer", {}},
      {"no ELSE", searched(positive, binary("add", product, integer(1)), ""), "Integer", {}},
      {"a constant branch", searched(positive, integer(0), product), "Integer", {}},
      {"a column reference as branch", searched(positive, x, binary("add", x, integer(1))), "Integer", {}},
      {"constants and columns in every branch are never hoisted", searched(positive, binary("add", x, integer(1)), binary("sub", x, integer(1))),
       "Integer", {}},
      {"what a nested CASE hoists counts for its branch",
       searched(positive, searched(compare(">", y, integer(0)), binary("add", product, integer(1)), binary("sub", product, integer(1))),
                binary("add", product, integer(5))),
       "Integer", {product}},
      {"inside the branches of a nested CASE only", searched(positive, searched(compare(">", y, integer(0)), product, integer(0)), binary("add", product, integer(5))),
       "Integer", {}},
      {"a nested CASE common to all branches, whole",
       searched(positive, binary("add", searched(compare(">", y, integer(0)), binary("add", product, integer(1)), binary("sub", product, integer(1))), integer(1)),
                binary("sub", searched(compare(">", y, integer(0)), binary("add", product, integer(1)), binary("sub", product, integer(1))), integer(1))),
       "Integer", {searched(compare(">", y, integer(0)), binary("add", product, integer(1)), binary("sub", product, integer(1)))}},
   };
   for (const Case& c : cases) expectHoisted(c);
}

TEST(CaseHoistingTest, OperandsThatShortCircuitingSkipsAndErrorsOfTheChoiceAreRespected) {
   Thread::markStackBase();
   const std::string positive = compare(">", x, integer(0));
   const std::string nonZero = compare("<>", y, integer(0));
   const std::string quotient = binary("div", x, y);
   const Case cases[] = {
      // Only the first operand of AND and OR, and the first argument of COALESCE, run whenever the branch does.
      {"behind AND", searched(positive, junction("and", nonZero, compare(">", quotient, integer(1))), junction("and", nonZero, compare(">", quotient, integer(2)))),
       "Bool", {nonZero}},
      {"behind OR", searched(positive, junction("or", compare("=", y, integer(0)), compare(">", quotient, integer(1))),
                             junction("or", compare("=", y, integer(0)), compare(">", quotient, integer(2)))),
       "Bool", {compare("=", y, integer(0))}},
      {"behind COALESCE", searched(positive, binary("add", coalesce(x, quotient), integer(1)), binary("sub", coalesce(x, quotient), integer(1))),
       "Integer", {coalesce(x, quotient)}},
      {"in a nested CASE whose choice may raise", searched(positive, binary("add", product, integer(1)), searched(compare(">", quotient, integer(0)), product, product)),
       "Integer", {}},
      // A condition that may raise comes first: nothing that may raise goes before it.
      {"a choice that may raise", searched(compare(">", quotient, integer(0)), binary("add", product, integer(1)), binary("sub", product, integer(1))),
       "Integer", {}},
      {"a choice that may raise, a hoisted expression that cannot",
       searched(compare(">", quotient, integer(0)), junction("and", compare(">", x, y), positive), junction("or", compare(">", x, y), positive)), "Bool",
       {compare(">", x, y)}},
   };
   for (const Case& c : cases) expectHoisted(c);
}

TEST(CaseHoistingTest, OtherExpressionsHaveNothingToHoist) {
   Thread::markStackBase();
   expectHoisted({"not a CASE", binary("add", product, product), "Integer", {}});
   expectHoisted({"COALESCE", coalesce(product, binary("add", product, integer(1))), "Integer", {}});
}

}
}
