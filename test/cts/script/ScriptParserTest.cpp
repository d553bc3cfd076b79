// Tests of the script parser: the trees its statements build (blocks, declarations, assignments, loops,
// conditionals with and without ELSE, embedded SQL with row and else blocks, calls, throws), the SQL
// sub-grammar it shares, and the 42601 errors of texts that are no script.
#include "cts/script/ScriptGrammar.hpp"

#include "cts/parser/AST.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

using sqlparser::Node;

// The root of the parsed script, dumped as JSON.
std::string parsed(const std::string& script) {
   Thread::markStackBase();
   sqlparser::ParserArena arena;
   SQLLexer lexer(script);
   scriptparser::ScriptParser parser(lexer, arena);
   // The helper returns a value, and GoogleTest's fatal assertions work only in void functions. A
   // nonzero result is therefore only recorded, and the dump still runs.
   EXPECT_EQ(parser.parse(), 0);
   LeanStringStream<256> out;
   // The expected texts in the tests hold no spaces or line breaks between tokens, so their
   // comparisons and substring searches depend on the compact style.
   JSONWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   sqlparser::AST::writeJSON(writer, arena.getParseResult());
   return out.str();
}

// The kinds of the statements of the top-level list, in order.
std::vector<uint32_t> statementKinds(const std::string& script) {
   Thread::markStackBase();
   sqlparser::ParserArena arena;
   SQLLexer lexer(script);
   scriptparser::ScriptParser parser(lexer, arena);
   EXPECT_EQ(parser.parse(), 0);
   std::vector<uint32_t> kinds;
   // The script is a linked list of cells, each with one statement and a link to the next cell; a
   // null link ends it. Only this outer chain is walked, so statements inside loops, conditionals
   // and blocks add nothing to the result.
   for (const Node* cell = arena.getParseResult(); cell; cell = cell->child(astql::ScriptStatementList::next)) {
      EXPECT_TRUE(cell->is(astql::ScriptStatementList::kind));
      kinds.push_back(cell->child(astql::ScriptStatementList::statement)->kind());
   }
   return kinds;
}

TEST(ScriptParserTest, EachStatementBuildsItsNode) {
   struct Case {
      const char* script;
      std::vector<uint32_t> kinds;
   };
   // Several spellings share a node kind: while, do and for all give ScriptLoop, and both var and
   // table give ScriptDeclaration. A bare block appears as a ScriptStatementList in a statement
   // slot. SQL with a row block needs no semicolon before the next statement.
   const Case cases[] = {
      {"var i int = 0; var s int; var t = 1; i = i + 1; return i;",
         {astql::ScriptDeclaration::kind, astql::ScriptDeclaration::kind, astql::ScriptDeclaration::kind, astql::ScriptAssignment::kind,
            astql::ScriptReturn::kind}},
      {"while (i < 10) { i = i + 1; } do { i = i - 1; } while (i > 0); for (var j int = 0; j < 3; j = j + 1) { break; }",
         {astql::ScriptLoop::kind, astql::ScriptLoop::kind, astql::ScriptLoop::kind}},
      {"if (a > 1) return 1; else return 2; if (a) { continue; }", {astql::ScriptIf::kind, astql::ScriptIf::kind}},
      {"{ } { return; }", {astql::ScriptStatementList::kind, astql::ScriptStatementList::kind}},
      {"SELECT a FROM t; SELECT a FROM t { return a; } else { return 0; } INSERT INTO t VALUES (1); DELETE FROM t;",
         {astql::ScriptSQL::kind, astql::ScriptSQL::kind, astql::ScriptSQL::kind, astql::ScriptSQL::kind}},
      {"f(1, 2); g(); throw '22012' ('no'); rollback; yield SELECT 1; table x (a int);",
         {astql::ScriptCall::kind, astql::ScriptCall::kind, astql::ScriptThrow::kind, astql::ScriptRollback::kind, astql::ScriptYield::kind,
            astql::ScriptDeclaration::kind}},
   };
   // Comparing whole vectors checks number and order too, so a statement that is lost, split or
   // merged fails the case.
   for (const Case& c : cases) EXPECT_EQ(statementKinds(c.script), c.kinds) << c.script;
}

TEST(ScriptParserTest, TreesHoldTheirPartsInTheirSlots) {
   EXPECT_EQ(parsed("var x int not null = 1;"),
      R"({"t":"ScriptStatementList","statement":{"t":"ScriptDeclaration","s":"Variable","type":{"t":"ScriptExtendedType","type":)"
      R"({"t":"Type","s":"Normal","type":{"t":"Type","s":"Integer","type":"int"}},"notNull":"not"},"name":"x","value":{"t":"Literal","s":"Integer","value":"1"}}})")
      << "a declaration with its type, not-null marker and value";
   // Only fragments are searched for here, so the shape of the condition and other details stay
   // open. Presence is tested, not the order of the parts.
   std::string loop = parsed("for (var i int = 0; i < 3; i = i + 1) { }");
   for (const char* part : {R"("declaration":{"t":"ScriptDeclaration")", R"("preCondition":)", R"("step":{"t":"ScriptAssignment")",
           R"("body":{"t":"ScriptStatementList"})"})
      EXPECT_NE(loop.find(part), std::string::npos) << part << " in " << loop;
   // The ELSE belongs to the nearer IF.
   std::string nested = parsed("if (a) if (b) return 1; else return 2;");
   // Equal first and last positions mean that the key occurs at most once. Two absent results
   // would be equal as well, so this line alone does not prove that there is an ELSE.
   EXPECT_EQ(nested.find(R"("elseStatement")"), nested.rfind(R"("elseStatement")")) << nested;
   // The outer IF holds the inner one directly in its then slot, with no statement list in
   // between.
   EXPECT_NE(nested.find(R"("thenStatement":{"t":"ScriptIf","condition")"), std::string::npos) << nested;
   // If the key were absent, find would give npos, which is smaller than no other position, so
   // this comparison also proves that the ELSE was kept.
   EXPECT_LT(nested.find(R"("elseStatement")"), nested.find(R"(}}}})")) << nested;
}

TEST(ScriptParserTest, TextsThatAreNoScriptAreRefused) {
   // Some texts differ from accepted ones in a single point: "return 1" lacks its semicolon, and a
   // while body must be a block although an IF takes a bare statement. Empty text is refused too.
   const char* cases[] = {"", "return 1", "var;", "if a return 1;", "{ return 1;", "CREATE TABLE t (a int);", "while (true) return 1;",
      "BEGIN;", "x = ;"};
   for (const char* script : cases) {
      Thread::markStackBase();
      sqlparser::ParserArena arena;
      SQLLexer lexer(script);
      scriptparser::ScriptParser parser(lexer, arena);
      // The refusal arrives as an exception, so the return value of parse is of no interest here.
      // Had a text been accepted, the state would be empty and the next check would fail.
      test::Failure failure = test::failureOf([&] { parser.parse(); });
      EXPECT_EQ(failure.state, "42601") << script;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and the rest of the message may vary.
      EXPECT_EQ(failure.message.rfind("syntax error", 0), 0u) << script << ": " << failure.message;
   }
}

}
}
