// Tests of combining the substring tests of one value in a conjunction or disjunction into one
// ContainsAny: which tests take part, how their patterns group, and what stays apart.
#include "ExpressionFixtures.hpp"
#include "TestLeaf.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/ContainsAny.hpp"
#include "cts/algebra/rewrite/NormalForm.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using Arguments = BuiltinExpression::Arguments;
using Groups = ContainsAny::TermGroups;
// Each test builds an AND or OR of substring tests, runs the predicate pushdown pass on it and
// compares the resulting tree with an expected one. The helpers call, contains and any create the
// pieces, and expectPushedDownTo does the pass and the comparison. In the merged form an OR adds
// groups and an AND adds terms to one group, matching how ContainsAny evaluates: any group
// suffices, but it must be contained whole.
constexpr uint32_t andId = FunctionDescriptor::andFunction, orId = FunctionDescriptor::orFunction;

// The arguments are owning pointers, which cannot be moved out of an initializer list. The fold
// pushes them one at a time, from left to right, so the order of the call is kept.
template <class... E>
Arguments args(E... elements) {
   Arguments result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

class ContainsCombinationTest : public ExpressionTest {
   protected:
   std::unique_ptr<Expression> call(uint32_t function, Arguments arguments, const Collator* collation = nullptr) {
      return std::make_unique<BuiltinExpression>(std::move(arguments), function, collation);
   }
   std::unique_ptr<Expression> contains(const char* pattern, const Collator* collation = nullptr) {
      return call(FunctionDescriptor::contains, args(ref(s), text(pattern)), collation);
   }
   std::unique_ptr<Expression> any(Groups groups, const Collator* collation = nullptr) { return std::make_unique<ContainsAny>(ref(s), std::move(groups), collation); }
   void expectPushedDownTo(std::unique_ptr<Expression> input, const Expression& expected) {
      // The text is taken first because the pass rewrites the input in its slot, and a failure
      // message should still show what went in.
      std::string before = expressionText(*input);
      optimizeIn(input, OptimizerPass::PredicatePushdown, true);
      EXPECT_TRUE(sameTree(*input, expected)) << before << "\n became " << expressionText(*input) << "\n expected " << expressionText(expected);
   }

   // s is the tested value in most cases and word is a second text column for patterns or values
   // that must not merge. p and q are clauses without any substring test.
   IU s{nullableText}, word{textType}, p{Type(TypeTag::Bool, true)}, q{Type(TypeTag::Bool, true)};
   Collator binary{"binary", Collator::byteWiseStrength}, other{"other", Collator::byteWiseStrength};
};

TEST_F(ContainsCombinationTest, ADisjunctionGetsAGroupPerPatternAndAConjunctionOneGroup) {
   // Three patterns give three groups of one term each, so a text with just "b" passes. The AND
   // below gives one group of two terms, which requires both "a" and "b".
   expectPushedDownTo(call(orId, args(contains("a"), contains("b"), contains("c"))), *any({{"a"}, {"b"}, {"c"}}));
   expectPushedDownTo(call(andId, args(contains("a"), contains("b"))), *any({{"a", "b"}}));
   // Tests under the same collation merge, and the result has to carry that collation on.
   expectPushedDownTo(call(orId, args(contains("a", &binary), contains("b", &binary))), *any({{"a"}, {"b"}}, &binary));
   // The merged clause leaves its place to the last one.
   expectPushedDownTo(call(orId, args(contains("a"), ref(p), contains("b"), ref(q))), *call(orId, args(any({{"a"}, {"b"}}), ref(p), ref(q))));
}

TEST_F(ContainsCombinationTest, ExistingContainsAnyTakePart) {
   // In an OR the groups of the existing test are appended unchanged, so "b" and "c" stay together
   // in one group.
   expectPushedDownTo(call(orId, args(contains("a"), any({{"b", "c"}, {"d"}}))), *any({{"a"}, {"b", "c"}, {"d"}}));
   // In an AND a test with a single group is itself a conjunction of its terms, so "c" can simply
   // join them.
   expectPushedDownTo(call(andId, args(any({{"a", "b"}}), contains("c"))), *any({{"a", "b", "c"}}));
   // In a conjunction a ContainsAny of two groups is no conjunction of substring tests.
   expectPushedDownTo(call(andId, args(contains("a"), any({{"b"}, {"c"}}))), *call(andId, args(contains("a"), any({{"b"}, {"c"}}))));
}

TEST_F(ContainsCombinationTest, WhatStaysApart) {
   Type char1(TypeTag::Char, false, 1);
   struct Case {
      const char* name;
      // The tree comes from a function because it is needed twice: one copy goes through the pass,
      // and an untouched one serves as the expected result.
      std::function<std::unique_ptr<Expression>()> build;
   };
   const Case cases[] = {
      {"other collations", [&] { return call(orId, args(contains("a", &binary), contains("b", &other))); }},
      {"a NULL pattern", [&] { return call(orId, args(contains("a"), call(FunctionDescriptor::contains, args(ref(s), nullOf(textType))))); }},
      {"a pattern that is no constant", [&] { return call(orId, args(contains("a"), call(FunctionDescriptor::contains, args(ref(s), ref(word))))); }},
      {"a char(1) pattern",
       [&] { return call(orId, args(contains("a"), call(FunctionDescriptor::contains, args(ref(s), Const::create(SqlValue::fromStringCopy("b", char1)))))); }},
      {"a clause of two terms", [&] { return call(orId, args(contains("a"), call(andId, args(contains("b"), ref(p))))); }},
      {"other values", [&] { return call(orId, args(contains("a"), call(FunctionDescriptor::contains, args(ref(word), text("b"))))); }},
      {"startswith and endswith",
       [&] {
          // Both kinds depend on where the pattern sits in the text, which a term of ContainsAny
          // cannot express.
          return call(orId, args(call(FunctionDescriptor::startsWith, args(ref(s), text("a"))), call(FunctionDescriptor::endsWith, args(ref(s), text("b")))));
       }},
   };
   for (const Case& c : cases) {
      auto input = c.build();
      optimizeIn(input, OptimizerPass::PredicatePushdown, true);
      // A fresh build is compared with the optimized tree, so the pass must leave each of these
      // inputs exactly as it was.
      EXPECT_TRUE(sameTree(*input, *c.build())) << c.name << ": " << expressionText(*input);
   }
}

TEST_F(ContainsCombinationTest, AVolatileValueIsTestedOncePerCall) {
   // Each call makes a separate volatile leaf. Merging would evaluate one text for both patterns
   // where the original draws two, and that could change the result.
   auto randomText = [] { return std::make_unique<TestLeaf>(TestLeaf::Options{.type = nullableText, .isVolatile = true}); };
   auto input = call(orId, args(call(FunctionDescriptor::contains, args(randomText(), text("a"))), call(FunctionDescriptor::contains, args(randomText(), text("b")))));
   optimizeIn(input, OptimizerPass::PredicatePushdown, true);
   ASSERT_EQ(input->getKind(), ExpressionKind::BuiltinFunction) << expressionText(*input);
   // Both substring tests must still be there as separate arguments of the OR.
   EXPECT_EQ(static_cast<BuiltinExpression&>(*input).getArguments().size(), 2u);
}

TEST_F(ContainsCombinationTest, TheSettingTurnsTheCombinationOff) {
   ScopedSetting<bool> off(useContainsAny, false);
   // The input equals the expected tree, so with the setting off the pass must not merge even the
   // simplest pair.
   expectPushedDownTo(call(orId, args(contains("a"), contains("b"))), *call(orId, args(contains("a"), contains("b"))));
}

}
}
