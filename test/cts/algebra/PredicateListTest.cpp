// Tests of conjunctions and disjunctions, expression pools, the backoff of selectivities and "and"/"or" calls.
#include "TestOperators.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type boolType(TypeTag::Bool, false);

// The expressions hold plain pointers to these IUs. Each test therefore declares this object
// before the expressions, so that it is destroyed after them.
struct Predicates {
   IU x{boolType}, y{boolType}, z{boolType};
   std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
};

std::unique_ptr<Expression> call(uint32_t function, PredicateList&& arguments) {
   return std::make_unique<BuiltinExpression>(std::move(arguments), function, nullptr);
}

// Builds a list of one to three expressions; the defaults are null and are skipped, so the list
// has no holes. The loop goes over addresses because the elements of an initializer list are const
// and could not be moved from.
PredicateList list(std::unique_ptr<Expression> a, std::unique_ptr<Expression> b = {}, std::unique_ptr<Expression> c = {}) {
   PredicateList result;
   for (auto* e : {&a, &b, &c})
      if (*e) result.push_back(std::move(*e));
   return result;
}

// Gives the arguments in order, with null for one that is not a column reference. A nested call
// that should have been flattened thus shows up as a null entry. The cast is unchecked, so the
// expression passed must be a builtin call.
std::vector<const IU*> readIUs(const Expression& call) {
   std::vector<const IU*> result;
   for (auto& argument : static_cast<const BuiltinExpression&>(call).getArguments())
      result.push_back(argument->getKind() == ExpressionKind::IURef ? static_cast<const IURef&>(*argument).getIU() : nullptr);
   return result;
}

TEST(PredicateListTest, AndPredicatesFlattensIntoTheSameCall) {
   Predicates p;
   std::unique_ptr<Expression> a = call(FunctionDescriptor::andFunction, list(p.ref(p.x), p.ref(p.y)));
   Expression* before = a.get();
   // The left side is already an "and", so z is appended to its arguments and the call object
   // remains the same, which the pointer comparison confirms.
   andPredicates(a, call(FunctionDescriptor::andFunction, list(p.ref(p.z))));
   EXPECT_EQ(a.get(), before);
   EXPECT_EQ(readIUs(*a), (std::vector<const IU*>{&p.x, &p.y, &p.z}));

   std::unique_ptr<Expression> single = p.ref(p.x);
   // Neither side is an "and" here, so a new call has to take the place of the reference in the
   // variable.
   andPredicates(single, p.ref(p.y));
   EXPECT_EQ(static_cast<BuiltinExpression&>(*single).getFunctionId(), FunctionDescriptor::andFunction);
   EXPECT_EQ(readIUs(*single), (std::vector<const IU*>{&p.x, &p.y}));

   std::unique_ptr<Expression> disjunction = p.ref(p.x);
   // Only the right side is an "or". Its arguments still end up next to x in one flat call, not
   // one level below it.
   orPredicates(disjunction, call(FunctionDescriptor::orFunction, list(p.ref(p.y), p.ref(p.z))));
   EXPECT_EQ(static_cast<BuiltinExpression&>(*disjunction).getFunctionId(), FunctionDescriptor::orFunction);
   EXPECT_EQ(readIUs(*disjunction), (std::vector<const IU*>{&p.x, &p.y, &p.z}));
}

TEST(PredicateListTest, SplitAndMakeConjunction) {
   Predicates p;
   std::unique_ptr<Expression> predicate = call(FunctionDescriptor::andFunction, list(p.ref(p.x), Const::createBool(true), p.ref(p.y)));
   // Takes the conjuncts out of the call and skips the constant true, which adds nothing to a
   // conjunction. The predicate is used up by this: x and y have moved, and the constant is all
   // that remains in it.
   PredicateList conjuncts = getConjuncts(predicate);
   // Fatal on purpose, since the next line accesses the second element.
   ASSERT_EQ(conjuncts.size(), 2u);
   EXPECT_EQ(static_cast<IURef&>(*conjuncts[1]).getIU(), &p.y);
   auto& leftBehind = static_cast<BuiltinExpression&>(*predicate).getArguments();
   ASSERT_EQ(leftBehind.size(), 1u);
   EXPECT_TRUE(leftBehind[0]->evaluate().isTrue());

   std::unique_ptr<Expression> constantTrue = Const::createBool(true);
   // A predicate that is nothing but true has no conjuncts, the counterpart of the empty list that
   // becomes true below.
   EXPECT_TRUE(getConjuncts(constantTrue).empty());

   PredicateList empty;
   auto conjunction = makeConjunction(empty);
   EXPECT_TRUE(conjunction->isConstant());
   EXPECT_TRUE(conjunction->evaluate().isTrue());

   PredicateList withHoles;
   withHoles.push_back(nullptr);
   withHoles.push_back(p.ref(p.z));
   withHoles.push_back(nullptr);
   // The null entries are skipped, and a single remaining expression is returned as it is, without
   // an "and" of one argument around it.
   auto only = makeConjunction(withHoles);
   EXPECT_EQ(static_cast<IURef&>(*only).getIU(), &p.z);

   auto both = makeConjunction(conjuncts);
   EXPECT_EQ(readIUs(*both), (std::vector<const IU*>{&p.x, &p.y}));
}

TEST(PredicateListTest, PoolClonesTheLastExpressionOnRequest) {
   Predicates p;
   ExpressionPool pool;
   pool.add(p.ref(p.x));
   pool.add(p.ref(p.y));
   // Expressions come out in reverse order. The request to clone has no effect here because x is
   // still in the pool.
   EXPECT_EQ(static_cast<IURef&>(*pool.take(true)).getIU(), &p.y);
   // Now x is the last one, so a clone is handed out and the original stays. A caller can go on
   // taking this way without running dry; the pool empties only once the last one is taken without
   // cloning.
   auto copy = pool.take(true);
   EXPECT_EQ(static_cast<IURef&>(*copy).getIU(), &p.x);
   EXPECT_FALSE(pool.empty());
   auto last = pool.take(false);
   EXPECT_TRUE(pool.empty());
   EXPECT_NE(copy.get(), last.get());
}

TEST(PredicateListTest, ExponentialBackoff) {
   // The smallest selectivity counts in full, and each further one counts half as much as the one
   // before. For 0.2, 0.5 and 0.1 the order is 0.1, 0.2, 0.5, which gives 0.1 * 0.6 * 0.875 =
   // 0.0525, against 0.01 for the plain product.
   struct Case {
      std::vector<double> selectivities;
      double expected;
   } cases[] = {
      {{0.5, 0.1}, 0.1 * 0.75},
      {{0.1}, 0.1},
      {{0.2, 0.5, 0.1}, 0.1 * (1 - 0.8 / 2) * (1 - 0.5 / 4)},
      {{1.0, 1.0}, 1.0},
   };
   // The reference is not const because the function sorts the caller's list in place, which the
   // second check relies on.
   for (auto& c : cases) {
      EXPECT_DOUBLE_EQ(combineSelectivities(c.selectivities), c.expected);
      EXPECT_TRUE(std::is_sorted(c.selectivities.begin(), c.selectivities.end()));
   }
}

TEST(PredicateListTest, ThreeValuedEvaluation) {
   const Type nullableBool(TypeTag::Bool, true);
   auto truth = [&](int code) { return Const::create(SqlValue::fromTruthCode(code, false)); };
   // Code 0 is true, 1 is false and 2 is unknown. Unknown and false is false, unknown or true is
   // true; in the other mixed cases with unknown the result stays unknown.
   struct Case {
      uint32_t function;
      int left, right, result;
   } cases[] = {
      {FunctionDescriptor::andFunction, 0, 0, 0}, {FunctionDescriptor::andFunction, 0, 2, 2}, {FunctionDescriptor::andFunction, 2, 1, 1},
      {FunctionDescriptor::andFunction, 1, 2, 1}, {FunctionDescriptor::orFunction, 1, 1, 1},  {FunctionDescriptor::orFunction, 2, 1, 2},
      {FunctionDescriptor::orFunction, 2, 0, 0},  {FunctionDescriptor::orFunction, 1, 0, 0},
   };
   for (auto& c : cases) {
      auto expression = call(c.function, list(truth(c.left), truth(c.right)));
      EXPECT_EQ(expression->evaluate().truthCode(false), c.result) << c.function << " " << c.left << " " << c.right;
      // Nullability follows from the arguments and not from the result: unknown and false
      // evaluates to false, yet the type of the call is nullable.
      EXPECT_EQ(expression->getType().isNullable(), c.left == 2 || c.right == 2);
   }
   // An unknown function number is already refused by the constructor, before there is anything to
   // evaluate.
   EXPECT_THROW(BuiltinExpression(PredicateList{}, 999, nullptr), RuntimeException);
}

TEST(PredicateListTest, CallsAreWrittenAndReadUnderTheFunctionName) {
   // These tests have no fixture that would register the operators, and the reader below needs
   // them.
   registerTestOperators();
   Predicates p;
   auto scan = std::make_unique<TestScan>(std::vector<Type>{boolType, boolType});
   const IU* a = scan->column(0);
   const IU* b = scan->column(1);
   TestMap map(std::move(scan));
   // The "and" inside the "or" must stay a call of its own, because flattening applies to equal
   // functions only. Nesting them also covers arguments that are calls themselves.
   map.add(call(FunctionDescriptor::orFunction, list(std::make_unique<IURef>(a), call(FunctionDescriptor::andFunction, list(std::make_unique<IURef>(b), Const::createBool(false))))));
   std::string text = planText(map, PlanWriter::Verbosity::Terse);
   EXPECT_NE(text.find(R"("values":[{"expression":"or","arguments":[{"expression":"iuref","iu":"v"},{"expression":"and","arguments":[{"expression":"iuref","iu":"v2"},)"
                       R"({"expression":"const","value":{"type":["Bool"],"value":false}}]}]}])"),
             std::string::npos)
      << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   // Equal text shows that both calls were found again by their names and that the references were
   // bound to columns which get the same names.
   EXPECT_EQ(planText(*plan, PlanWriter::Verbosity::Terse), text);
}

}
}
