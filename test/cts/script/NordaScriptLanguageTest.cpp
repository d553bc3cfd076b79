// Tests of the script language's analysis: the statements it accepts, the rules of scopes, loops,
// returns and throws with their messages, and the single returned expression a script keeps for
// inlining.
#include "cts/script/NordaScriptLanguage.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/script/Statement.hpp"
#include "cts/script/UDFLanguages.hpp"
#include "infra/osdep/Thread.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace norda {
namespace {

using script::Statement;

const Type nullableInteger(TypeTag::Integer, true);
const Type nullableText(TypeTag::Varchar, true);

// The two parameters take the variable indexes 0 (a) and 1 (s), so the first variable a script
// declares has index 2. The tests below rely on these names and positions.
UDFFunctionInterface function(Type result, bool strict = false) {
   return {"f", {"", result, "", {}}, {{"a", nullableInteger, "", {}}, {"s", nullableText, "", {}}}, FunctionBehavior::Volatile, strict};
}

// Gives the tests a session with a transaction on it and a shortcut from a script's text to its
// statement tree.
class NordaScriptLanguageTest : public test::SchemaTest {
   protected:
   // The languages must be installed before a test looks one up by name. googletest builds a new
   // fixture for each test, so this call is repeated within a process.
   NordaScriptLanguageTest() { script::installUDFLanguages(); }

   // On return, the variables hold the function's parameters first and then what the script
   // declares, in order. A script that breaks a rule leaves by exception instead of returning a
   // tree.
   std::unique_ptr<Statement> translate(const UDFFunctionInterface& interface, const std::string& body, std::vector<UDFParameter>& variables) {
      Thread::markStackBase();
      // The language object ends with this call while the tree goes on to the caller, so the tree
      // must not depend on it.
      script::NordaScriptLanguage language;
      return language.translateBody(transaction, interface, body, variables, nullptr, nullptr);
   }

   // The session comes from the base class, which is constructed before this member.
   Transaction transaction{session};
};

TEST_F(NordaScriptLanguageTest, ScriptsBreakingARuleAreRefused) {
   // A result of type void makes the function one that returns nothing: a bare return is then
   // accepted, and a return with a value is refused.
   const Type none(TypeTag::Void, true);
   struct Case {
      const char* body;
      Type result;
      std::string state;
      std::string message;
   };
   // An empty state and message mean that the script is accepted. Many cases come in pairs around
   // one rule: x may be declared in two sibling blocks but not in a block nested in its scope. A
   // function with a result must not reach its end: an if counts when both branches return, and a
   // throw or a rollback counts too, but a loop does not, not even while (true) with a return
   // inside. A query's row block is a loop for break and continue; its else block is not.
   const std::vector<Case> cases{
      {"var x int; var y int = 1; x = y + a; return x;", nullableInteger, "", ""},
      {"var i int = 0; while (i < 10) { i = i + 1; if (i > 5) break; } return i;", nullableInteger, "", ""},
      {"for (var i int = 0; i < 3; i = i + 1) { continue; } return 1;", nullableInteger, "", ""},
      {"do { a = a - 1; } while (a > 0); return a;", nullableInteger, "", ""},
      {"if (a > 1) return 1; else return 2;", nullableInteger, "", ""},
      {"throw '22012' ('no ' || s);", nullableInteger, "", ""},
      {"rollback;", nullableInteger, "", ""},
      {"return;", none, "", ""},
      {"var x int; var x int; return 1;", nullableInteger, "42601", "declaration of 'x' shadows another variable"},
      {"var a int; return 1;", nullableInteger, "42601", "declaration of 'a' shadows another variable"},
      {"var x int; { var x int; } return 1;", nullableInteger, "42601", "declaration of 'x' shadows another variable"},
      {"{ var x int; } { var x int; } return 1;", nullableInteger, "", ""},
      {"var x; return 1;", nullableInteger, "42601", "syntax error, unexpected ';'"},
      {"var x = NULL; return 1;", nullableInteger, "42601", "variables must not be void"},
      {"break;", nullableInteger, "42601", "'break' can only be used within a loop"},
      {"if (a > 1) continue; return 1;", nullableInteger, "42601", "'continue' can only be used within a loop"},
      {"while (a > 1) { if (a > 2) break; } return 1;", nullableInteger, "", ""},
      {"if (DATE '2020-01-01') return 1; return 2;", nullableInteger, "42601", "'if' requires a boolean condition"},
      {"while (DATE '2020-01-01') { } return 1;", nullableInteger, "42601", "loop condition must be boolean"},
      {"return;", nullableInteger, "42601", "value expected after return"},
      {"return 1;", none, "42601", "cannot return a value in void functions"},
      {"return DATE '2020-01-01';", nullableInteger, "42601", "Cannot return date from a function returning integer"},
      {"throw '2200' ('x');", nullableInteger, "42601", "Expected a 5-character SQLSTATE error code, got '2200'"},
      {"y = 1; return 1;", nullableInteger, "42601", "unknown variable 'y'"},
      {"a = DATE '2020-01-01'; return 1;", nullableInteger, "42601", "unable to convert date to integer"},
      {"return $1;", nullableInteger, "42601", "query parameters not allowed in scripts"},
      {"var i int = 0; while (i < 3) { i = i + 1; }", nullableInteger, "42P13", "control flow reaches end of non-void function"},
      {"while (true) { return 1; }", nullableInteger, "42P13", "control flow reaches end of non-void function"},
      // The columns of a one-row query are variables after it, those of a query loop inside its block only.
      {"SELECT 1 AS x; return x;", nullableInteger, "", ""},
      {"SELECT 1 AS x, 'b' AS y; return x + length(y);", nullableInteger, "", ""},
      {"SELECT 1 AS a; return 1;", nullableInteger, "42601", "declaration of 'a' shadows another variable"},
      {"SELECT 1 AS x; SELECT 2 AS x; return 1;", nullableInteger, "42601", "declaration of 'x' shadows another variable"},
      {"SELECT 1 AS a { return a; } return 1;", nullableInteger, "", ""},
      {"SELECT 1 AS x { } return x;", nullableInteger, "42601", "unknown column 'x'"},
      {"SELECT 1 AS x { break; } SELECT 2 AS y { continue; } return 1;", nullableInteger, "", ""},
      {"SELECT 1 AS x else { break; } return 1;", nullableInteger, "42601", "'break' can only be used within a loop"},
      {"SELECT $1 AS x; return 1;", nullableInteger, "42601", "query parameters not allowed in scripts"},
      {"SELECT 1;", nullableInteger, "42P13", "control flow reaches end of non-void function"},
      // Table variables: columns with names and types only; their names follow the rules of variables.
      {"table t (x int, y text not null); insert into t values (a, s); SELECT count(*) AS n FROM t; return n;", nullableInteger, "", ""},
      {"table t (x int); { table u (x int); } SELECT x FROM t { return x; } return 0;", nullableInteger, "", ""},
      {"table t (x int default 1); return 1;", nullableInteger, "42601", "column options not supported in temporary tables"},
      {"table t (x int collate \"C\"); return 1;", nullableInteger, "42601", "column options not supported in temporary tables"},
      {"table t (x int primary key); return 1;", nullableInteger, "42601", "constraints not supported in temporary tables"},
      {"table t (x int check (x > 0)); return 1;", nullableInteger, "42601", "constraints not supported in temporary tables"},
      {"table t (x int, unique (x)); return 1;", nullableInteger, "42601", "constraints not supported in temporary tables"},
      {"table t (x int null not null); return 1;", nullableInteger, "42601", "conflicting NULL/NOT NULL declarations for column \"x\""},
      {"table a (x int); return 1;", nullableInteger, "42601", "declaration of 'a' shadows another variable"},
      {"var t int; table t (x int); return 1;", nullableInteger, "42601", "declaration of 't' shadows another variable"},
      {"table t (x int); { var t int; } return 1;", nullableInteger, "42601", "declaration of 't' shadows another variable"},
      {"table t (x int); t = 1; return 1;", nullableInteger, "42601", "unable to convert integer to void"},
      {"table t (x int); UPDATE t SET x = x + 1 WHERE x > 0; return 1;", nullableInteger, "", ""},
      {"table t (x int); UPDATE t SET y = 1; return 1;", nullableInteger, "42601", "unknown attribute 'y'"},
      {"table t (x int); SELECT x FROM t { UPDATE t SET x = 1; } return 1;", nullableInteger, "0A000",
         "table variable t cannot be updated in the row block of a query that reads it"},
      {"table t (x int); table u (y int); SELECT y FROM u { UPDATE t SET x = y; } return 1;", nullableInteger, "", ""},
      {"table t (x int); DELETE FROM t WHERE x > 0; return 1;", nullableInteger, "", ""},
      {"table t (x int); SELECT x FROM t { DELETE FROM t WHERE x = 1; } return 1;", nullableInteger, "0A000",
         "table variable t cannot be deleted from in the row block of a query that reads it"},
      {"table t (x int); table u (y int); SELECT y FROM u { DELETE FROM t WHERE x = y; } return 1;", nullableInteger, "", ""},
      {"table t (x int); COPY t FROM '/tmp/none.csv'; return 1;", nullableInteger, "0A000",
         "table variable t can only be read by queries, filled by INSERT, changed by UPDATE and emptied by DELETE"},
      {"table t (x int); INSERT INTO t VALUES (1, 2); return 1;", nullableInteger, "42601", "wrong number of attributes in insert statement"},
      {"table t (x int); no_such_function(TABLE(t)); return 1;", nullableInteger, "42601", "unknown function \"no_such_function\""},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.body);
      // A new list for each script, so that the variables of one case cannot shadow those of the
      // next.
      std::vector<UDFParameter> variables;
      // The tree is dropped at once; only the outcome counts here. For an accepted script the
      // failure stays empty, so the same two comparisons serve both kinds of case.
      test::Failure failure = test::failureOf([&] { translate(function(c.result), c.body, variables); });
      EXPECT_EQ(failure.state, c.state);
      EXPECT_EQ(failure.message, c.message);
   }
}

// Uses a strict function and three forms of declaration: type and value, value only, and type
// only.
TEST_F(NordaScriptLanguageTest, VariablesFollowTheParametersWithTheirTypes) {
   std::vector<UDFParameter> variables;
   std::unique_ptr<Statement> tree =
      translate(function(nullableInteger, true), "var x int not null = 1; var y = 'b'; var z text; return a;", variables);
   // The five are a and s from the parameters, then x, y and z. The assertion also guards the
   // indexing below.
   ASSERT_EQ(variables.size(), 5u);
   // A strict function's parameters are not NULL inside it.
   EXPECT_EQ(variables[0].type, nullableInteger.withNullable(false));
   EXPECT_EQ(variables[2].name, "x");
   // The NOT NULL of the declaration ends up in the variable's type; z, declared without it, is
   // nullable.
   EXPECT_EQ(variables[2].type, nullableInteger.withNullable(false));
   EXPECT_EQ(variables[3].name, "y");
   // y has no declared type and takes that of its value 'b'. Only its being a string is checked,
   // not which of the string types it is.
   EXPECT_TRUE(variables[3].type.isString());
   EXPECT_EQ(variables[4].type, nullableText);
   // The top-level list is one block of the four statements.
   auto& block = dynamic_cast<Statement::Block&>(*tree);
   // Three declarations and the return. Declarations are statements in their own right, since they
   // have an effect each time control passes them.
   ASSERT_EQ(block.getStatements().size(), 4u);
   // A declaration with a value becomes the evaluation of that value into the variable, the same
   // kind as a plain assignment.
   EXPECT_EQ(block.getStatements()[0]->getKind(), Statement::EvaluateExpressionKind);
   // z has no value to evaluate, so its declaration only initializes the variable.
   EXPECT_EQ(block.getStatements()[2]->getKind(), Statement::InitializeVariableKind);
   EXPECT_EQ(block.getStatements()[3]->getKind(), Statement::ReturnKind);
}

TEST_F(NordaScriptLanguageTest, TablesAreVariablesWithColumns) {
   std::vector<UDFParameter> variables;
   std::unique_ptr<Statement> tree =
      translate(function(nullableInteger), "table t (x int not null, y text); insert into t values (1, 'a'); return a;", variables);
   // The table is numbered along with the scalar variables, after a and s. This is why a table and
   // a variable in one scope cannot share a name.
   ASSERT_EQ(variables.size(), 3u);
   // A table has no type of its own: its columns, nullable unless NOT NULL, are its entries.
   EXPECT_EQ(variables[2].name, "t");
   // The void type is also what an assignment to the table's name runs into: t = 1 is refused with
   // "unable to convert integer to void".
   EXPECT_EQ(variables[2].type.getTag(), TypeTag::Void);
   // The void tag alone does not mark a table; the entries do, one for each column in order of
   // declaration.
   ASSERT_EQ(variables[2].entries.size(), 2u);
   EXPECT_EQ(variables[2].entries[0].name, "x");
   EXPECT_EQ(variables[2].entries[0].type, nullableInteger.withNullable(false));
   EXPECT_EQ(variables[2].entries[1].type, nullableText);
   // The declaration empties the table; inserting into it is no write of the database.
   auto& block = dynamic_cast<Statement::Block&>(*tree);
   ASSERT_EQ(block.getStatements().size(), 3u);
   EXPECT_EQ(block.getStatements()[0]->getKind(), Statement::InitializeVariableKind);
   EXPECT_EQ(block.getStatements()[1]->getKind(), Statement::SQLKind);
   // The behavior is a set of bits, so the one for database writes is masked out and tested alone,
   // whatever other bits the statement has.
   EXPECT_EQ(block.getStatements()[1]->getBehavior() & Statement::WritesDatabase, 0u);
}

// An assignment counts as an append when its value is a concatenation that begins with the
// assigned text variable itself; what follows are the pieces to add.
TEST_F(NordaScriptLanguageTest, AppendingToATextVariableIsAnAppend) {
   struct Case {
      const char* body;
      uint32_t kind;
      // Read only for appends; the other cases leave it at 0.
      size_t pieces;
   };
   // Concatenation groups to the left, so s || 'a' || s is (s || 'a') || s: s leads, and the two
   // pieces are 'a' and s, the latter being the variable itself again. In 'a' || s the variable
   // comes last, so nothing can be added at its end. A char(3) variable is assigned as a whole
   // although it leads, and a + 1 is no concatenation.
   const Case cases[] = {
      {"s = s || 'a'; return 1;", Statement::AppendStringKind, 1},
      {"s = s || 'a' || s; return 1;", Statement::AppendStringKind, 2},
      {"s = 'a' || s; return 1;", Statement::EvaluateExpressionKind, 0},
      {"var c char(3) = 'x'; c = c || 'a'; return 1;", Statement::EvaluateExpressionKind, 0},
      {"a = a + 1; return 1;", Statement::EvaluateExpressionKind, 0},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.body);
      std::vector<UDFParameter> variables;
      std::unique_ptr<Statement> tree = translate(function(nullableInteger), c.body, variables);
      const auto& statements = dynamic_cast<Statement::Block&>(*tree).getStatements();
      // Each body ends in return 1, so the assignment is the last statement but one. Counting from
      // the end also fits the case with a declaration in front: three statements there, index 1,
      // and two elsewhere, index 0.
      const Statement& assignment = *statements[statements.size() - 2];
      // This must stop the test on a mismatch, because the cast below is not checked at run time.
      ASSERT_EQ(assignment.getKind(), c.kind);
      if (c.kind == Statement::AppendStringKind) {
         const auto& append = static_cast<const Statement::AppendString&>(assignment);
         // Index 1 is the parameter s, after a at index 0. Parameters can be appended to like
         // declared variables.
         EXPECT_EQ(append.getTarget(), 1u);
         EXPECT_EQ(append.getPieces().size(), c.pieces);
      }
   }
}

TEST_F(NordaScriptLanguageTest, AScriptOfOneReturnKeepsItsExpressionForInlining) {
   Thread::markStackBase();
   // Lookup by name finds the language only because the fixture's constructor has installed it.
   const UDFLanguage& language = UDFLanguage::get("nordascript");
   // The last argument is the list of the definition's items; a script has just one, its text.
   std::unique_ptr<UDFFunctionCode> single = language.compile(transaction, function(nullableInteger), {"return a * 2;"});
   // An assertion, since the next line dereferences the pointer.
   ASSERT_NE(single->getInlineExpression(), nullptr);
   // The expression can be NULL because a can: the function is not strict here, so its parameters
   // keep their nullable types.
   EXPECT_EQ(single->getInlineExpression()->getType(), nullableInteger);
   // With a variable and a loop before the return, no single expression stands for the whole
   // script, and the pointer is null.
   std::unique_ptr<UDFFunctionCode> looping =
      language.compile(transaction, function(nullableInteger), {"var i int = 0; while (i < a) { i = i + 1; } return i;"});
   EXPECT_EQ(looping->getInlineExpression(), nullptr);
   // The stored definition is the text with its names qualified.
   UDFDefinition definition = language.normalizeDefinition(transaction, function(nullableInteger), {"return abs(a);"});
   // Here the text comes back unchanged: neither abs nor the parameter a gains a qualifier.
   EXPECT_EQ(definition.body, std::vector<std::string>{"return abs(a);"});
}

TEST_F(NordaScriptLanguageTest, AScriptsCodeIsCompiledUnderTheCodeGenerationSettings) {
   Thread::markStackBase();
   const UDFLanguage& language = UDFLanguage::get("nordascript");
   // The same script is compiled with the setting off and then on, so a dump in the second pass
   // can be put down to the setting.
   for (bool logged : {false, true}) {
      SCOPED_TRACE(logged);
      // A new capture for each pass, so that the counts of the two do not mix.
      norda::test::LogCapture capture;
      // The object lives to the end of the loop body and thus covers the compilation below.
      algebra::test::ScopedSetting<bool> ir(codegen::logIR, logged);
      // The compiled code is dropped; the test looks only at what compiling logged.
      language.compile(transaction, function(nullableInteger), {"var i int = 0; while (i < a) { i = i + 1; } return i;"});
      std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
      // Must hold before the first dump is read below. The count of zero matters as much as the
      // one: without the setting, nothing is logged.
      ASSERT_EQ(dumps.size(), logged ? 1u : 0u);
      if (logged) {
         EXPECT_FALSE(dumps[0]->findChild("v").findChild("module").readString().empty());
      }
   }
}

// The script is one generated function under the function's name: its state block is on its own stack, sized once
// the body exists; the prologue fills it and runs first, the body follows, and the return block ends the call.
TEST_F(NordaScriptLanguageTest, AScriptIsOneGeneratedFunctionWithItsStateOnItsStack) {
   Thread::markStackBase();
   const UDFLanguage& language = UDFLanguage::get("nordascript");
   norda::test::LogCapture capture;
   // The module is inspected through its logged dump, so the setting has to be on before the
   // script is compiled.
   algebra::test::ScopedSetting<bool> ir(codegen::logIR, true);
   // The script has a text variable started from a parameter, an append in a loop, and two
   // returns, one of them nested in the loop, so it needs state and several ways out of the
   // function.
   language.compile(transaction, function(nullableText),
                    {"var t text = s; var i int = 0; while (i < a) { t = t || 'x'; i = i + 1; if (i > 5) { return t; } } return t || '!';"});
   std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
   ASSERT_EQ(dumps.size(), 1u);
   const std::string module = dumps[0]->findChild("v").findChild("module").readString();
   std::vector<std::string> defined;
   // Skips everything between define and the @, such as the result type, and captures the name up
   // to the opening parenthesis. Functions that are only declared do not match.
   const std::regex defining(R"(define [^@]*@(\S+)\()");
   // The iterator constructed without arguments marks the end of the matches; element 1 of a match
   // is the captured name.
   for (std::sregex_iterator it(module.begin(), module.end(), defining), end; it != end; ++it) defined.push_back((*it)[1]);
   // The container numbers the function's name.
   ASSERT_EQ(defined.size(), 1u) << module;
   // The name ends in the function's name f and the number 1. Only the end is compared, so what
   // stands before it is left open.
   EXPECT_TRUE(defined[0].ends_with("_f_1")) << defined[0];
   // The state is one stack slot of the function, cleared and filled in the first block, which leads to the statements.
   const std::string definition = module.substr(module.find("\ndefine "));
   // The size after the bracket is not checked, as it depends on the variables the script needs.
   EXPECT_NE(definition.find("alloca int8["), std::string::npos) << definition;
   // The first colon at the end of a line closes the label of the first block. The line break
   // before statements_ makes the search find that block's own label and not a branch to it.
   const size_t first = definition.find(":\n"), clearing = definition.find("clearState"), statements = definition.find("\nstatements_");
   // Needs its own check: a search without a result gives the largest value, and the comparison of
   // clearing with statements would then hold for the wrong reason.
   ASSERT_NE(statements, std::string::npos) << definition;
   EXPECT_LT(first, clearing) << definition;
   // Also fails if clearState does not occur at all, since its position is then the largest value
   // and cannot be below that of the statements.
   EXPECT_LT(clearing, statements) << definition;
   // Only the presence of the return block's label is checked, not its place among the blocks.
   EXPECT_NE(definition.find("\nreturn_"), std::string::npos) << definition;
}

}
}
