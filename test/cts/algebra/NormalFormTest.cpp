// Tests of the junction normal form: flattening, three-valued constant simplification and factoring of common terms.
#include "ExpressionText.hpp"
#include "TestLeaf.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/rewrite/NormalForm.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using F = FunctionDescriptor;
// Builds small boolean trees over four nullable flags and compares the text of what makeJunction,
// NormalForm and the optimizer passes turn them into. The fixture's helpers build the trees and
// print them. Most tests call makeJunction or NormalForm directly; the last two go through
// Expression::optimize, where the pass decides which rewrites happen. Calling toExpression empties
// the form, so the clauses have to be inspected before it.
const Type flagType(TypeTag::Bool, true);

class NormalFormTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }

   // The map is keyed by address, so an IU that is local to a test, such as the number in the
   // value list test, has to be added before its tree is printed.
   IU a{flagType}, b{flagType}, c{flagType}, x{flagType};
   std::map<const IU*, std::string> names{{&a, "a"}, {&b, "b"}, {&c, "c"}, {&x, "x"}};

   static std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
   template <typename... T>
   static NormalForm::Terms terms(T&&... items) {
      // The terms are move-only, so an initializer list would not do: it would copy them. The fold
      // over the comma operator pushes them in argument order, which the expected texts depend on.
      NormalForm::Terms list;
      (list.push_back(std::forward<T>(items)), ...);
      return list;
   }
   template <typename... T>
   static std::unique_ptr<Expression> call(uint32_t function, T&&... items) {
      return std::make_unique<BuiltinExpression>(terms(std::forward<T>(items)...), function, nullptr);
   }
   std::string text(const Expression& e) const { return expressionText(e, names); }
   // Puts each clause in brackets with its terms separated by commas: the clauses {a, b} and {c}
   // give "[a, b][c]", and a form without clauses gives an empty string.
   std::string clausesText(NormalForm& form) const {
      std::string result;
      for (auto& clause : form.getClauses()) {
         result += "[";
         for (size_t i = 0; i < clause.size(); ++i) result += (i ? ", " : "") + text(*clause[i]);
         result += "]";
      }
      return result;
   }
};

TEST_F(NormalFormTest, JunctionsSimplifyConstants) {
   struct Case {
      bool isOr;
      std::vector<int> constants; // 0 TRUE, 1 FALSE, 2 NULL, -1 the reference x
      bool nullAsFalse;
      const char* expected;
   };
   // In an OR, FALSE is dropped and TRUE decides the result; in an AND it is the other way round.
   // NULL stays a term unless nullAsFalse is set: or(x, FALSE, NULL) first loses FALSE and, with
   // the flag, NULL as well, which leaves the bare x. With the flag, and(x, NULL) is FALSE as a
   // whole. An empty list gives the neutral value, and repeated NULLs collapse into one.
   const Case cases[] = {
      {true, {-1, 1, 2}, false, "or(x, NULL)"},
      {true, {-1, 1, 2}, true, "x"},
      {false, {-1, 2}, true, "FALSE"},
      {false, {-1, 2}, false, "and(x, NULL)"},
      {true, {-1, 0, 2}, false, "TRUE"},
      {false, {1, -1}, false, "FALSE"},
      {true, {}, false, "FALSE"},
      {false, {}, false, "TRUE"},
      {false, {0, -1, 0}, false, "x"},
      {true, {2, 2}, false, "NULL"},
   };
   for (const Case& c : cases) {
      NormalForm::Terms list;
      // The explicit conversion gives both arms of the conditional the same type.
      for (int code : c.constants) list.push_back(code < 0 ? ref(x) : std::unique_ptr<Expression>(Const::createFromTristate(code, false)));
      auto result = makeJunction(c.isOr, std::move(list), c.nullAsFalse);
      EXPECT_EQ(text(*result), c.expected) << (c.isOr ? "or " : "and ") << c.nullAsFalse;
   }
}

TEST_F(NormalFormTest, FlattensTheOuterJunctionAndKeepsDeeperInnerOnes) {
   NormalForm disjunctive(true, terms(ref(a), call(F::orFunction, ref(b), ref(c))), false);
   EXPECT_EQ(clausesText(disjunctive), "[a][b][c]");
   // The outer AND is the only disjunct and is split into one clause of two terms. The AND inside
   // it stays a single term, because only one level below the junction is opened.
   NormalForm nested(true, terms(call(F::andFunction, ref(a), call(F::andFunction, ref(b), ref(c)))), false);
   EXPECT_EQ(clausesText(nested), "[a, and(b, c)]");
   // With false the roles swap: the clauses are joined by AND, and the terms within a clause by
   // OR.
   NormalForm conjunctive(false, terms(call(F::orFunction, ref(a), ref(b)), ref(c)), false);
   EXPECT_EQ(clausesText(conjunctive), "[a, b][c]");
   EXPECT_EQ(text(*conjunctive.toExpression()), "and(or(a, b), c)");
   EXPECT_TRUE(conjunctive.getClauses().empty());
}

TEST_F(NormalFormTest, FactorsOutTermsCommonToAllClauses) {
   // The term a occurs in both clauses, so it moves out and leaves b and c as alternatives. The
   // result is an AND at the top, which is why the form stops being disjunctive.
   NormalForm form(true, terms(call(F::andFunction, ref(a), ref(b)), call(F::andFunction, ref(a), ref(c))), false);
   ASSERT_TRUE(form.factorOut());
   EXPECT_FALSE(form.isDisjunctive());
   EXPECT_EQ(text(*form.toExpression()), "and(a, or(b, c))");

   // Taking a out of the second clause leaves nothing there. An empty AND is TRUE, which makes the
   // remaining OR TRUE, so only a survives.
   NormalForm absorbed(true, terms(call(F::andFunction, ref(a), ref(b)), ref(a)), false);
   ASSERT_TRUE(absorbed.factorOut());
   EXPECT_EQ(text(*absorbed.toExpression()), "a");

   // Common terms are found at any position. Both clauses end up empty here, and the result has
   // the order of the first one.
   NormalForm swapped(true, terms(call(F::andFunction, ref(a), ref(b)), call(F::andFunction, ref(b), ref(a))), false);
   ASSERT_TRUE(swapped.factorOut());
   EXPECT_EQ(text(*swapped.toExpression()), "and(a, b)");
}

TEST_F(NormalFormTest, NothingIsFactoredWithoutACommonTerm) {
   // With a single clause each term would trivially be common to all clauses, yet there is nothing
   // to gain, so the form reports no change.
   NormalForm single(true, terms(call(F::andFunction, ref(a), ref(b))), false);
   EXPECT_FALSE(single.factorOut());
   NormalForm distinct(true, terms(call(F::andFunction, ref(a), ref(b)), call(F::andFunction, ref(c), ref(x))), false);
   EXPECT_FALSE(distinct.factorOut());
   EXPECT_EQ(clausesText(distinct), "[a, b][c, x]");
}

TEST_F(NormalFormTest, EqualHashesAloneAreNoCommonTerm) {
   // Each leaf hashes to 42, so only the identity tells them apart. Factoring on the hash alone
   // would merge two different conditions and change the result of the query.
   auto colliding = [](int identity) { return std::make_unique<TestLeaf>(TestLeaf::Options{.type = Type(TypeTag::Bool, false), .hash = 42, .identity = identity}); };
   NormalForm form(true, terms(call(F::andFunction, colliding(1), ref(a)), call(F::andFunction, colliding(2), ref(b))), false);
   EXPECT_FALSE(form.factorOut());
   NormalForm equal(true, terms(call(F::andFunction, colliding(1), ref(a)), call(F::andFunction, colliding(1), ref(b))), false);
   EXPECT_TRUE(equal.factorOut());
}

TEST_F(NormalFormTest, JunctionCallsAreRebuiltInEveryPassButChoosePhysical) {
   auto withFalse = [&] { return call(F::orFunction, ref(x), std::unique_ptr<Expression>(Const::createBool(false))); };
   // The expression is passed as its own slot so that optimize can put another expression in its
   // place. The text is therefore read through the slot afterwards, not through a pointer kept
   // from before.
   std::unique_ptr<Expression> physical = withFalse();
   physical->optimize(OptimizerPass::ChoosePhysical, physical, false, {});
   EXPECT_EQ(text(*physical), "or(x, FALSE)");
   for (OptimizerPass pass : {OptimizerPass::Unnesting, OptimizerPass::PredicatePushdown, OptimizerPass::Reordering}) {
      std::unique_ptr<Expression> e = withFalse();
      e->optimize(pass, e, false, {});
      EXPECT_EQ(text(*e), "x") << static_cast<int>(pass);
   }
   // Factoring only in PredicatePushdown.
   auto shared = [&] { return call(F::orFunction, call(F::andFunction, ref(a), ref(b)), call(F::andFunction, ref(a), ref(c))); };
   std::unique_ptr<Expression> reordering = shared();
   reordering->optimize(OptimizerPass::Reordering, reordering, false, {});
   EXPECT_EQ(text(*reordering), "or(and(a, b), and(a, c))");
   std::unique_ptr<Expression> pushdown = shared();
   pushdown->optimize(OptimizerPass::PredicatePushdown, pushdown, false, {});
   EXPECT_EQ(text(*pushdown), "and(a, or(b, c))");
}

TEST_F(NormalFormTest, ValueListsBecomeLookupsInPredicatePushdown) {
   const Type integerType(TypeTag::Integer, false);
   IU number(integerType);
   names[&number] = "n";
   auto equals = [&](int64_t v) -> std::unique_ptr<Expression> {
      return std::make_unique<Comparison>(ref(number), Const::create(SqlValue::fromInteger(v, integerType)), Comparison::Mode::Equal, nullptr);
   };
   // The inner OR has to be flattened first; only then do all three comparisons with n stand side
   // by side and fit into one lookup.
   std::unique_ptr<Expression> e = call(F::orFunction, equals(3), call(F::orFunction, equals(1), equals(2)));
   e->optimize(OptimizerPass::PredicatePushdown, e, true, {});
   // The rows in the order of the disjuncts.
   EXPECT_EQ(text(*e), "lookup(n; 3, 1, 2)");
   std::unique_ptr<Expression> later = call(F::orFunction, equals(3), equals(1), equals(2));
   later->optimize(OptimizerPass::Reordering, later, true, {});
   EXPECT_EQ(text(*later), "or((n = 3), (n = 1), (n = 2))");
}

}
}
