// Tests of reading values out of parsed trees: lists, token texts and their limits, integer constants,
// option values and qualified names, with the errors for malformed input and impossible shapes.
#include "cts/parser/ASTHelper.hpp"

#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace norda::test {
namespace {

using sqlparser::Node;
using NameKind = ASTHelper::NameKind;

// One parse whose text and arena live as long as the test uses the tree.
class Parsed {
   public:
   // The parameter hides the member and has been moved from, so the lexer must be given
   // this->text. Lexer and parser end with the constructor, while the tree stays in the arena. A
   // failed parse is only recorded here, since the fatal assertions of GoogleTest cannot be used
   // in a constructor.
   Parsed(std::string text, SQLLexer::Mode mode) : text(std::move(text)) {
      SQLLexer lexer(this->text, mode);
      sqlparser::SQLParser parser(lexer, arena);
      EXPECT_EQ(parser.parse(), 0);
   }
   // The tree belongs to the arena, so the pointer is valid only while this object lives.
   const Node* root() const { return arena.getParseResult(); }

   private:
   // Declared before the arena, so it is destroyed after the tree that was parsed from it.
   std::string text;
   sqlparser::ParserArena arena;
};

// The value of the first target of a SELECT.
const Node* firstTarget(const Parsed& parsed) {
   const Node* targets = parsed.root()->child(astql::Select::target);
   return targets->child(astql::ListEntry::head)->child(astql::Target::value);
}

// The name of the function called by the first target of a SELECT.
const Node* calledName(const Parsed& parsed) {
   const Node* value = firstTarget(parsed);
   // A call can be wrapped in a FunctionSpec, and the name sits on the FunctionCall inside.
   if (value->is(astql::FunctionSpec::kind)) value = value->child(astql::FunctionSpec::call);
   return value->child(astql::FunctionCall::name);
}

// The table of the first FROM item of a SELECT.
const Node* firstTable(const Parsed& parsed) {
   const Node* from = parsed.root()->child(astql::Select::from);
   return from->child(astql::ListEntry::head)->child(astql::TableRef::table);
}

// The Token of a literal written as an expression.
const Node* literalToken(const Parsed& parsed) { return parsed.root()->child(astql::Literal::value); }

// Handing out a pointer keeps the Parsed object at one address. Moving it could relocate the
// characters of a short string, which are stored inside the string object.
std::unique_ptr<Parsed> expression(std::string text) {
   return std::make_unique<Parsed>(std::move(text), SQLLexer::Mode::Expression);
}
std::unique_ptr<Parsed> statement(std::string text) {
   return std::make_unique<Parsed>(std::move(text), SQLLexer::Mode::Statement);
}

// Runs the call and returns the SQL state and message it raises.
std::pair<std::string, std::string> errorOf(const std::function<void()>& call) {
   // Only RuntimeException is turned into a pair; any other exception leaves the helper and fails
   // the test. A call that raises nothing gives "none", which matches no expected state.
   try {
      call();
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original()};
   }
   return {"none", ""};
}

// Expected when a helper is given a node of the wrong kind. Mistakes in the SQL text itself give
// other states, such as 42601.
const std::pair<std::string, std::string> invalidAST{"58000", "internal error: invalid AST"};

TEST(ASTHelperLists, IterateEntriesAndRefuseOtherNodes) {
   Parsed name("a.b.c", SQLLexer::Mode::AnyName);
   ASTHelper::ListIterator iterator;
   std::string texts;
   // A null entry marks the end of the list, so the loop needs no count.
   for (ASTHelper::listBegin(iterator, name.root()); iterator.entry; ASTHelper::listNext(iterator))
      texts += ASTHelper::getText(ASTHelper::listValue(iterator)) + ";";
   EXPECT_EQ(texts, "a;b;c;");
   // The iterator already stands past the last entry, and a further step is an error, not a no-op.
   EXPECT_EQ(errorOf([&] { ASTHelper::listNext(iterator); }), invalidAST);

   // A null list is an empty list, and listBegin resets an iterator that has been used before.
   ASTHelper::listBegin(iterator, nullptr);
   EXPECT_EQ(iterator.entry, nullptr);
   auto select = statement("SELECT 1");
   EXPECT_EQ(errorOf([&] { ASTHelper::listBegin(iterator, select->root()); }), invalidAST);
}

TEST(ASTHelperTexts, DecodeTokensAndJoinLists) {
   Parsed name("a.B.\"C\"", SQLLexer::Mode::AnyName);
   // A list gives its decoded parts joined by dots: B folds to b, while the quoted C keeps its
   // capital.
   EXPECT_EQ(ASTHelper::getText(name.root()), "a.b.C");
   // The temporary parse lives until the end of the full expression, so the token is still valid
   // while getText reads it.
   EXPECT_EQ(ASTHelper::getText(literalToken(*expression("''"))), "");
   EXPECT_EQ(ASTHelper::getText(literalToken(*expression("'it''s'"))), "it's");
   EXPECT_EQ(ASTHelper::getStringList(name.root()), (std::vector<std::string>{"a", "b", "C"}));
   EXPECT_TRUE(ASTHelper::getStringList(nullptr).empty());
}

TEST(ASTHelperTexts, RefuseEmptyIdentifiersBadUtf8AndOtherNodes) {
   auto empty = expression("\"\"");
   // Empty text is refused for a quoted identifier only; the string constant '' is read as an
   // empty string.
   EXPECT_EQ(errorOf([&] { ASTHelper::getText(empty->root()->child(astql::ColumnRef::name)); }),
      std::make_pair(std::string("42601"), std::string("zero-length delimited identifier '\"\"'")));
   // The byte 0xff occurs nowhere in valid UTF-8. The parse still succeeds, and the error comes
   // only when the text is read.
   auto badBytes = expression("'a\xff'");
   EXPECT_EQ(errorOf([&] { ASTHelper::getText(literalToken(*badBytes)); }).first, "22021");
   EXPECT_EQ(errorOf([&] { ASTHelper::getText(nullptr); }), invalidAST);
   // The root is the Literal node around the token, and getText does not look through it.
   EXPECT_EQ(errorOf([&] { ASTHelper::getText(badBytes->root()); }), invalidAST);
}

TEST(ASTHelperTexts, LiteralLimitCountsSourceBytes) {
   constexpr size_t limit = 0x100000;
   // The two quotes count, so this source text is exactly 1048576 bytes long and still accepted.
   auto atLimit = expression("'" + std::string(limit - 2, 'x') + "'");
   EXPECT_EQ(ASTHelper::getLiteralText(literalToken(*atLimit)).size(), limit - 2);
   // Doubled quotes decode to fewer bytes, but the source text counts.
   auto overLimit = expression("'" + std::string(limit - 3, 'x') + "'''");
   const std::pair<std::string, std::string> tooLong{"42601", "literal exceeds max literal length"};
   EXPECT_EQ(errorOf([&] { ASTHelper::getLiteralText(literalToken(*overLimit)); }), tooLong);
   // Function bodies are read without this limit, so the same token gives its whole text.
   EXPECT_EQ(ASTHelper::getFunctionBodyText(literalToken(*overLimit)).size(), limit - 2);
}

// The value is ignored when valid is false.
struct UnsignedCase {
   const char* literal;
   uint64_t value;
   bool valid;
};

class ASTHelperUnsigned : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(ASTHelperUnsigned, ParseAtMostNineteenSignificantDigits) {
   auto parsed = expression(GetParam().literal);
   const Node* token = literalToken(*parsed);
   if (GetParam().valid) {
      EXPECT_EQ(ASTHelper::getUnsignedIntegerConstant(token), GetParam().value);
      return;
   }
   // The message quotes the decoded text, so '12a' appears in it without its own quotes.
   std::string text = ASTHelper::getText(token);
   EXPECT_EQ(errorOf([&] { ASTHelper::getUnsignedIntegerConstant(token); }),
      std::make_pair(std::string("42601"), "invalid integer constant '" + text + "'"));
}

// Nineteen digits fit into 64 bits whatever they are. 18446744073709551615 would fit as well, but
// has twenty digits and is refused. Leading zeros are not counted, so the long run of zeros before
// 12 does no harm.
INSTANTIATE_TEST_SUITE_P(Constants, ASTHelperUnsigned,
   ::testing::Values(UnsignedCase{"007", 7, true}, UnsignedCase{"000", 0, true},
      UnsignedCase{"9999999999999999999", 9999999999999999999ull, true},
      UnsignedCase{"00000000000000000000000000012", 12, true}, UnsignedCase{"18446744073709551615", 0, false},
      UnsignedCase{"'12a'", 0, false}, UnsignedCase{"''", 0, false}));

struct SignedCase {
   const char* expression;
   int64_t value;
   bool valid;
};

class ASTHelperSigned : public ::testing::TestWithParam<SignedCase> {};

// The reader gets the root of the expression, not a token, and works through the sign operators
// down to the literal.
TEST_P(ASTHelperSigned, FollowSignsToTheLiteral) {
   auto parsed = expression(GetParam().expression);
   if (GetParam().valid) {
      EXPECT_EQ(ASTHelper::getIntegerConstant(parsed->root()), GetParam().value);
      return;
   }
   EXPECT_EQ(errorOf([&] { ASTHelper::getIntegerConstant(parsed->root()); }).first, "42601");
}

// The range depends on the sign: 9223372036854775808 is one too large on its own but valid after a
// minus. The blank in "- - 5" is needed because two adjacent minus signs start an SQL comment.
INSTANTIATE_TEST_SUITE_P(Constants, ASTHelperSigned,
   ::testing::Values(SignedCase{"5", 5, true}, SignedCase{"- - 5", 5, true}, SignedCase{"+ -5", -5, true},
      SignedCase{"-9223372036854775808", INT64_MIN, true}, SignedCase{"9223372036854775807", INT64_MAX, true},
      SignedCase{"9223372036854775808", 0, false}, SignedCase{"-9223372036854775809", 0, false}));

// NOT has a single operand like a sign, yet is refused, and so is a binary operator. The unsigned
// reader accepts no operator node at all.
TEST(ASTHelperConstants, RefuseOtherShapes) {
   auto negated = expression("NOT 5");
   EXPECT_EQ(errorOf([&] { ASTHelper::getIntegerConstant(negated->root()); }), invalidAST);
   auto column = expression("a + 1");
   EXPECT_EQ(errorOf([&] { ASTHelper::getIntegerConstant(column->root()); }), invalidAST);
   EXPECT_EQ(errorOf([&] { ASTHelper::getUnsignedIntegerConstant(column->root()); }), invalidAST);
}

struct BooleanCase {
   const char* literal;
   int value;  // 1 true, 0 false, -1 invalid
};

class ASTHelperBoolean : public ::testing::TestWithParam<BooleanCase> {};

TEST_P(ASTHelperBoolean, ReadTheWordsOfBothValues) {
   auto parsed = expression(GetParam().literal);
   const Node* token = literalToken(*parsed);
   if (GetParam().value >= 0) {
      EXPECT_EQ(ASTHelper::getBooleanOption(token), GetParam().value == 1);
      return;
   }
   // The message holds the text as decoded, including the blanks around the word.
   EXPECT_EQ(errorOf([&] { ASTHelper::getBooleanOption(token); }),
      std::make_pair(std::string("42601"), "invalid boolean option value '" + ASTHelper::getText(token) + "'"));
}

// Case and surrounding blanks, tabs and line ends are ignored. Single letters such as 't' and 'n'
// are accepted but not other shortened words such as 'tru', and '00' is not taken for 0.
INSTANTIATE_TEST_SUITE_P(Options, ASTHelperBoolean,
   ::testing::Values(BooleanCase{"' YES '", 1}, BooleanCase{"'Off'", 0}, BooleanCase{"1", 1}, BooleanCase{"'t'", 1},
      BooleanCase{"'\ton\n'", 1}, BooleanCase{"'FALSE'", 0}, BooleanCase{"'n'", 0}, BooleanCase{"2", -1},
      BooleanCase{"'tru'", -1}, BooleanCase{"'00'", -1}, BooleanCase{"'  '", -1}));

TEST(ASTHelperOptions, ValuesOfAnOptionList) {
   auto copy = statement("COPY t TO 'f' WITH (HEADER, DELIMITER ';', SKIP 10)");
   const Node* options = copy->root()->child(astql::CopyStatement::options);
   ASTHelper::checkOptionList(options);
   ASTHelper::ListIterator iterator;
   ASTHelper::listBegin(iterator, options);
   // HEADER is written without a value, which reads as true.
   EXPECT_TRUE(ASTHelper::getBooleanOption(ASTHelper::listValue(iterator)->child(astql::CopyOption::value)));
   ASTHelper::listNext(iterator);
   EXPECT_EQ(ASTHelper::getOptionString(ASTHelper::listValue(iterator)->child(astql::CopyOption::value)), ";");
   ASTHelper::listNext(iterator);
   EXPECT_EQ(ASTHelper::getOptionUnsigned(ASTHelper::listValue(iterator)->child(astql::CopyOption::value)), 10u);

   const std::pair<std::string, std::string> listExpected{"42601", "invalid option argument; list expected"};
   const std::pair<std::string, std::string> literalExpected{"42601", "invalid option argument; literal expected"};
   // A missing option list is an error here, whereas listBegin treats null as an empty list.
   EXPECT_EQ(errorOf([&] { ASTHelper::checkOptionList(nullptr); }), listExpected);
   EXPECT_EQ(errorOf([&] { ASTHelper::checkOptionList(copy->root()); }), listExpected);
   EXPECT_EQ(errorOf([&] { ASTHelper::checkOptionLiteral(nullptr); }), literalExpected);
   EXPECT_EQ(errorOf([&] { ASTHelper::getOptionString(options); }), literalExpected);
}

// Parts that the name does not have are expected as empty strings. When error is set, the three
// parts are not looked at.
struct NameCase {
   const char* name;
   NameKind kind;
   const char* database;
   const char* schema;
   const char* object;
   const char* error;  // the message, or null when the name is valid
};

class ASTHelperNameKinds : public ::testing::TestWithParam<NameCase> {};

// The same name is read once as a table in FROM and once as a plain list of names, and both ways
// must give the same parts or the same message.
TEST_P(ASTHelperNameKinds, DistributePartsByKind) {
   const NameCase& c = GetParam();
   std::string text = std::string("SELECT * FROM ") + c.name;
   auto select = statement(text);
   Parsed dotted(c.name, SQLLexer::Mode::AnyName);
   // The readers capture the parses and the case by reference, so they must not outlive this test
   // body.
   std::function<QualifiedName()> readers[] = {
      [&] { return ASTHelper::getQualifiedName(firstTable(*select), c.kind); },
      [&] { return ASTHelper::getQualifiedNameFromList(dotted.root(), c.kind); }};
   for (auto& read : readers) {
      if (c.error) {
         EXPECT_EQ(errorOf([&] { read(); }), std::make_pair(std::string("42601"), std::string(c.error)));
         continue;
      }
      QualifiedName name = read();
      EXPECT_EQ(name.database, c.database);
      EXPECT_EQ(name.schema, c.schema);
      EXPECT_EQ(name.name, c.object);
      // The parts are decoded, but begin and end span the source text: for a.b."C" the range keeps
      // the quotes that the part C has lost.
      EXPECT_EQ(std::string(name.begin, name.end), c.name);
   }
}

// The kind decides where the parts go: a.b is database and schema for Schema, schema and object
// for Qualified, database and object for Role. Qualified takes up to three parts, Schema and Role
// two, Database one. The message lists as many parts as the kind allows, so a.b.c.d read as
// Qualified is reported after "a"."b"."c".
INSTANTIATE_TEST_SUITE_P(Names, ASTHelperNameKinds,
   ::testing::Values(NameCase{"a.b", NameKind::Schema, "a", "b", "", nullptr},
      NameCase{"a", NameKind::Schema, "", "a", "", nullptr}, NameCase{"a.b", NameKind::Qualified, "", "a", "b", nullptr},
      NameCase{"a.b.\"C\"", NameKind::Qualified, "a", "b", "C", nullptr},
      NameCase{"a.b", NameKind::Role, "a", "", "b", nullptr}, NameCase{"d", NameKind::Database, "d", "", "", nullptr},
      NameCase{"a.b.c.d", NameKind::Qualified, "", "", "", "invalid qualified name, too many dots after \"a\".\"b\".\"c\""},
      NameCase{"a.b", NameKind::Database, "", "", "", "invalid database name, too many dots after \"a\""},
      NameCase{"a.b.c", NameKind::Schema, "", "", "", "invalid schema name, too many dots after \"a\".\"b\""},
      NameCase{"a.b.c", NameKind::Role, "", "", "", "invalid role name, too many dots after \"a\".\"b\""}));

TEST(ASTHelperNames, QuoteNamesForDisplay) {
   // The empty schema is left out together with its dot, and the quote inside the name is doubled.
   // The null range plays no part in the output.
   EXPECT_EQ(QualifiedName("db", "", "t\"x", nullptr, nullptr).toString(), "\"db\".\"t\"\"x\"");
   EXPECT_EQ(QualifiedName().toString(), "");
}

// The grammar accepts a[1] as a table, so the name reader has to refuse the subscript. That is an
// error in the statement, 42601, while passing the Select node itself is an invalid tree.
TEST(ASTHelperNames, RefuseSubscriptsInNames) {
   auto subscript = statement("SELECT * FROM a[1]");
   EXPECT_EQ(errorOf([&] { ASTHelper::getQualifiedName(firstTable(*subscript), NameKind::Qualified); }),
      std::make_pair(std::string("42601"), std::string("invalid qualified name")));
   EXPECT_EQ(errorOf([&] { ASTHelper::getQualifiedName(subscript->root(), NameKind::Qualified); }), invalidAST);
}

TEST(ASTHelperNames, ReadFunctionNames) {
   auto call = statement("SELECT s.f(1)");
   QualifiedName name = ASTHelper::getFunctionName(calledName(*call));
   EXPECT_EQ(name.schema, "s");
   EXPECT_EQ(name.name, "f");
   // The range ends with the name and leaves out the argument list.
   EXPECT_EQ(std::string(name.begin, name.end), "s.f");

   // The star parses as a further part of the name and is refused only on reading; the message
   // shows the parts before it.
   auto star = statement("SELECT s.f.*(2)");
   EXPECT_EQ(errorOf([&] { ASTHelper::getFunctionName(calledName(*star)); }),
      std::make_pair(std::string("42601"), std::string("invalid function part after \"s\".\"f\"")));
}

TEST(ASTHelperNames, ReadListsOfNames) {
   auto truncate = statement("TRUNCATE TABLE a, s.b");
   // Each entry is split on its own, so a has no schema while s.b has one. A null list gives no
   // names.
   auto names = ASTHelper::getQualifiedNameList(truncate->root()->child(astql::TruncateStatement::relations), NameKind::Qualified);
   ASSERT_EQ(names.size(), 2u);
   EXPECT_EQ(names[0].toString(), "\"a\"");
   EXPECT_EQ(names[1].toString(), "\"s\".\"b\"");
   EXPECT_TRUE(ASTHelper::getQualifiedNameList(nullptr, NameKind::Qualified).empty());
}

}
}
