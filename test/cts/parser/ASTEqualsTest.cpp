// Tests of structural equality of parse trees: texts that do and do not stand for the same tree,
// leaves against inner nodes, list cells, literal limits and the stack check.
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/parser/ParseTreeText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace norda::sqlparser {
namespace {

using test::Parsed;

// Compares pairs of parsed statements, and trees built by hand in an arena, through AST::equals.
// The parsed pairs show which spellings give the same tree; the handmade nodes set single slots,
// forms and text ranges directly. The fixture records the stack base of the test thread first,
// because the comparison checks its stack depth and fails on a thread that has no recorded base.
class ASTEquals : public testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

// The name also becomes the suffix of the generated test, so it must be unique and consist of
// letters, digits or underscores.
struct EqualsCase {
   const char* name;
   const char* left;
   const char* right;
   bool equal;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of EqualsCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const EqualsCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter to the fixture. TestWithParam would bring in a second
// testing::Test base.
class ParsedPairs : public ASTEquals, public testing::WithParamInterface<EqualsCase> {};

TEST_P(ParsedPairs, CompareByShapeAndDecodedText) {
   Parsed left(GetParam().left);
   Parsed right(GetParam().right);
   // Two null roots count as equal, so without these assertions two failed parses would satisfy a
   // case that expects equality.
   ASSERT_NE(left.root(), nullptr);
   ASSERT_NE(right.root(), nullptr);
   EXPECT_EQ(AST::equals(left.root(), right.root()), GetParam().equal);
   EXPECT_EQ(AST::equals(right.root(), left.root()), GetParam().equal);
}

// Tokens are compared after decoding: ABC folds to abc and so equals "abc" but not "ABC", and both
// 'it''s' and E'it\'s' decode to it's.
INSTANTIATE_TEST_SUITE_P(AST, ParsedPairs,
   testing::Values(EqualsCase{"SameText", "SELECT a + 1 FROM t", "SELECT a + 1 FROM t", true},
      EqualsCase{"SpacingAndComments", "SELECT a+1 FROM t", "SELECT  a /* x */ +\n 1 FROM t", true},
      EqualsCase{"CapitalsOfUnquotedIdentifiers", "SELECT ABC FROM T", "select abc from t", true},
      EqualsCase{"QuotedIdentifierInSmallLetters", "SELECT abc", "SELECT \"abc\"", true},
      EqualsCase{"QuotedIdentifierInCapitalsDiffers", "SELECT abc", "SELECT \"ABC\"", false},
      EqualsCase{"FormsOfStringConstants", "SELECT 'it''s'", "SELECT E'it\\'s'", true},
      EqualsCase{"DollarQuotedString", "SELECT 'x y'", "SELECT $q$x y$q$", true},
      EqualsCase{"OtherConstant", "SELECT a + 1", "SELECT a + 2", false},
      EqualsCase{"OtherOperatorSameShape", "SELECT a + 1", "SELECT a - 1", false},
      EqualsCase{"LongerList", "SELECT a, b", "SELECT a, b, c", false},
      EqualsCase{"OtherListElement", "SELECT a, b", "SELECT a, c", false},
      EqualsCase{"NestedExpression", "SELECT (a * (b + c))", "SELECT ( a*( b+c ) )", true}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ASTEquals, AbsentNodesAndTheSameNode) {
   Parsed parsed("SELECT a");
   EXPECT_TRUE(AST::equals(nullptr, nullptr));
   EXPECT_FALSE(AST::equals(parsed.root(), nullptr));
   EXPECT_FALSE(AST::equals(nullptr, parsed.root()));
   EXPECT_TRUE(AST::equals(parsed.root(), parsed.root()));
}

// The identity of the two pointers has to be tested before the stack depth. With the order
// reversed, the thread below would end in an exception that nothing catches, which terminates the
// process.
TEST_F(ASTEquals, SameNodeNeedsNoStackCheck) {
   Parsed parsed("SELECT a");
   bool equal = false;
   // A thread that never recorded its stack base fails every stack check.
   std::thread unmarked([&] { equal = AST::equals(parsed.root(), parsed.root()); });
   // The join orders the thread's write to equal before the read below.
   unmarked.join();
   EXPECT_TRUE(equal);
}

TEST_F(ASTEquals, LeavesInnerNodesFormsAndSlots) {
   std::string word = "a";
   ParserArena arena;
   // The token is given a range of pointers, not a string of its own, so word is declared before
   // the arena and outlives it.
   Node* token = arena.makeToken({word.data(), word.data() + 1}, static_cast<uint32_t>(SQLLexer::TextForm::Word));
   Node* inner = arena.make({}, astql::SetToDefault::kind, 0, {});
   EXPECT_FALSE(AST::equals(token, inner));
   EXPECT_FALSE(AST::equals(inner, token));
   // Same kind and slot count, another form.
   Node* first = arena.make({}, astql::ListEntry::kind, 0, {token, nullptr, nullptr});
   Node* otherForm = arena.make({}, astql::ListEntry::kind, 1, {token, nullptr, nullptr});
   EXPECT_FALSE(AST::equals(first, otherForm));
   // Childless nodes with equal headers are equal whatever their text ranges.
   std::string text = "xyz";
   // The range covers three bytes here and is empty in inner; kind, form and slots agree.
   Node* spanned = arena.make({text.data(), text.data() + 3}, astql::SetToDefault::kind, 0, {});
   EXPECT_TRUE(AST::equals(inner, spanned));
   // An empty slot against a filled one.
   Node* emptyHead = arena.make({}, astql::ListEntry::kind, 0, {nullptr, nullptr, nullptr});
   EXPECT_FALSE(AST::equals(first, emptyHead));
}

// The third slot of both kinds is skipped. In withLast it repeats the tail that the second slot
// already leads to. In valuesWithLast the tail hangs on the third slot alone, and the nodes still
// count as equal.
TEST_F(ASTEquals, TheLastCellSlotOfAListIsNotCompared) {
   std::string word = "a";
   ParserArena arena;
   Node* token = arena.makeToken({word.data(), word.data() + 1}, static_cast<uint32_t>(SQLLexer::TextForm::Word));
   Node* tail = arena.make({}, astql::ListEntry::kind, 0, {token, nullptr, nullptr});
   Node* withLast = arena.make({}, astql::ListEntry::kind, 0, {token, tail, tail});
   Node* withoutLast = arena.make({}, astql::ListEntry::kind, 0, {token, tail, nullptr});
   EXPECT_TRUE(AST::equals(withLast, withoutLast));
   Node* valuesWithLast = arena.make({}, astql::Values::kind, 0, {token, nullptr, tail});
   Node* valuesWithoutLast = arena.make({}, astql::Values::kind, 0, {token, nullptr, nullptr});
   EXPECT_TRUE(AST::equals(valuesWithLast, valuesWithoutLast));
}

// The token form takes no part in the comparison: 'abc' without its quotes and ABC after folding
// are both abc. A constant and a column are therefore told apart by the nodes above their tokens.
TEST_F(ASTEquals, AStringConstantEqualsAnIdentifierOfTheSameText) {
   std::string quoted = "'abc'";
   std::string word = "ABC";
   ParserArena arena;
   Node* constant = arena.makeToken({quoted.data(), quoted.data() + quoted.size()}, static_cast<uint32_t>(SQLLexer::TextForm::Quoted));
   Node* identifier = arena.makeToken({word.data(), word.data() + word.size()}, static_cast<uint32_t>(SQLLexer::TextForm::Word));
   EXPECT_TRUE(AST::equals(constant, identifier));
}

TEST_F(ASTEquals, LiteralsOverTheLimitAreComparedOnlyByTheirBytes) {
   constexpr size_t limit = 1048576;
   // With its two quotes this literal has 1048578 source bytes, two more than the limit.
   std::string big = "'" + std::string(limit, 'x') + "'";
   std::string same = big;
   // Same length as big and different only in the last character, so neither the length nor a
   // common start settles the comparison.
   std::string other = "'" + std::string(limit - 1, 'x') + "y'";
   std::string small = "'x'";
   auto quotedForm = static_cast<uint32_t>(SQLLexer::TextForm::Quoted);
   ParserArena arena;
   Node* bigNode = arena.makeToken({big.data(), big.data() + big.size()}, quotedForm);
   Node* sameNode = arena.makeToken({same.data(), same.data() + same.size()}, quotedForm);
   Node* otherNode = arena.makeToken({other.data(), other.data() + other.size()}, quotedForm);
   Node* smallNode = arena.makeToken({small.data(), small.data() + small.size()}, quotedForm);
   EXPECT_TRUE(AST::equals(bigNode, sameNode));
   // Once the bytes differ, an oversized literal on either side raises the error instead of giving
   // false. The small literal is tried on both sides for that reason.
   for (auto [left, right] : {std::pair{bigNode, otherNode}, std::pair{smallNode, bigNode}, std::pair{bigNode, smallNode}}) {
      try {
         AST::equals(left, right);
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("42601"));
         EXPECT_STREQ(error.message.original(), "literal exceeds max literal length");
      }
   }
}

TEST_F(ASTEquals, ADeepTreeRaisesStackDepthInsteadOfOverflowing) {
   std::string word = "a";
   ParserArena arena;
   Node* token = arena.makeToken({word.data(), word.data() + 1}, static_cast<uint32_t>(SQLLexer::TextForm::Word));
   // Two separate lists of the same half million elements, built from the back.
   auto build = [&] {
      // Each new cell takes the list so far as its next cell, so the loop builds the depth without
      // recursion.
      Node* list = nullptr;
      for (int i = 0; i < 500000; ++i) list = arena.make({}, astql::ListEntry::kind, 0, {token, list, nullptr});
      return list;
   };
   // The lists must be separate and equal: a shared root would be accepted at once by identity,
   // and a difference could end the comparison before the stack limit is reached.
   Node* left = build();
   Node* right = build();
   try {
      AST::equals(left, right);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("54001"));
      EXPECT_STREQ(error.message.original(), "statement too complex, stack depth limit exceeded");
   }
}

}
}
