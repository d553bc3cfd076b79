// Tests of the UDF languages: the languages by name, and the SQL language's bodies with the forms
// it accepts and refuses, its parameters by name and position and its conversion to the return type.
#include "cts/script/SqlUDFLanguage.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/script/UDFLanguages.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/parallel/Transaction.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

const Type integer(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

// The function name "f" matters to one test: the C language uses it to complete a definition that
// has a single item.
UDFFunctionInterface signature(Type result, std::vector<UDFParameter> arguments, bool strict = false) {
   return {"f", {"", result, "", {}}, std::move(arguments), FunctionBehavior::Immutable, strict};
}

// Two nullable integer parameters a and b.
UDFFunctionInterface twoParameters(Type result = nullableInteger) {
   // The order counts: a is $1 and b is $2, and the compiled parameters are numbered from zero, so
   // b has id 1.
   return signature(result, {{"a", nullableInteger, "", {}}, {"b", nullableInteger, "", {}}});
}

// GoogleTest builds a new fixture for each test, so every test starts with the languages installed
// and a transaction of its own on the base fixture's session.
class SqlUDFLanguageTest : public test::SchemaTest {
   protected:
   SqlUDFLanguageTest() { script::installUDFLanguages(); }

   std::unique_ptr<UDFFunctionCode> compile(const UDFFunctionInterface& interface, std::vector<std::string> body) {
      // The analysis measures its stack depth from here.
      Thread::markStackBase();
      // The body is a local copy that ends with this call, so the returned code must not refer to
      // its text.
      return UDFLanguage::get("sql").compile(transaction, interface, body);
   }
   // The compiled code is dropped; only the state and message of a refusal come back. Both are
   // empty when the body compiles, which the table of cases uses for its accepted forms.
   test::Failure failure(const UDFFunctionInterface& interface, const std::string& body) {
      return test::failureOf([&] { compile(interface, {body}); });
   }

   // It is initialised from the session of the base class, which is built before this member and
   // destroyed after it.
   Transaction transaction{session};
};

TEST_F(SqlUDFLanguageTest, LanguagesAreFoundByTheirExactName) {
   EXPECT_TRUE(UDFLanguage::get("sql").isSafe());
   EXPECT_TRUE(UDFLanguage::get("nordascript").isSafe());
   EXPECT_FALSE(UDFLanguage::get("norda_c").isSafe());
   // "SQL" is refused although "sql" exists, so the lookup is case-sensitive. The empty name is an
   // unknown name like any other.
   for (const char* name : {"plpgsql", "SQL", ""}) {
      test::Failure unknown = test::failureOf([&] { UDFLanguage::get(name); });
      EXPECT_EQ(unknown.state, "42602") << name;
      EXPECT_EQ(unknown.message, "`" + std::string(name) + "` is not a valid UDF language.") << name;
   }
   // The C language compiles only the two items its definition is normalised to.
   test::Failure refused = test::failureOf([&] { UDFLanguage::get("norda_c").compile(transaction, twoParameters(), {"return 1;"}); });
   EXPECT_EQ(refused.state, "XX000");
   EXPECT_EQ(refused.message, "The UDF compiler encountered an invalid function body.");
   // A single item is completed with the function's name, so {"lib"} for function f becomes
   // {"lib", "f"}. Two items are kept as given, and any other count tried below is refused.
   EXPECT_EQ(UDFLanguage::get("norda_c").normalizeDefinition(transaction, twoParameters(), {"lib"}).body, (std::vector<std::string>{"lib", "f"}));
   EXPECT_EQ(UDFLanguage::get("norda_c").normalizeDefinition(transaction, twoParameters(), {"lib", "g"}).body,
      (std::vector<std::string>{"lib", "g"}));
   for (const std::vector<std::string>& items : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
      test::Failure count = test::failureOf([&] { UDFLanguage::get("norda_c").normalizeDefinition(transaction, twoParameters(), items); });
      EXPECT_EQ(count.state, "42P13");
      EXPECT_EQ(count.message, "incorrect number of AS items");
   }
}

TEST_F(SqlUDFLanguageTest, AKnownLanguageNotInstalledIsRefusedAndNeverNull) {
   // Installing returns the language that was registered before, and a null pointer empties the
   // slot. The pointer is kept so that the slot can be filled again.
   const UDFLanguage* previous = UDFLanguage::install(UDFLanguage::Id::Sql, nullptr);
   test::Failure missing = test::failureOf([&] { UDFLanguage::get("sql"); });
   // The language is put back before anything is checked, so a failed expectation cannot leave the
   // registry without it for later tests.
   UDFLanguage::install(UDFLanguage::Id::Sql, previous);
   // A name that is known but has no language installed gives 0A000, which differs from the 42602
   // of an unknown name.
   EXPECT_EQ(missing.state, "0A000");
   EXPECT_EQ(&UDFLanguage::get("sql"), previous);
}

TEST_F(SqlUDFLanguageTest, BodiesOfOtherFormsAndTypesAreRefused) {
   const std::string form = "Norda only supports statements of the form `SELECT <expression>;` in SQL UDFs.";
   struct Case {
      UDFFunctionInterface interface;
      std::string body;
      std::string state;
      std::string message;
   };
   // Entries in the result type make a function table-valued, and entries in an argument make that
   // parameter set-valued. The scalar types beside them stay as they were.
   UDFFunctionInterface tableValued = twoParameters();
   tableValued.resultType.entries.push_back({"x", integer});
   UDFFunctionInterface setValued = twoParameters();
   setValued.arguments[1].entries.push_back({"x", integer});
   // Empty state and message mean that the body compiles; the final semicolon may be missing. The
   // cases with an altered signature all use "SELECT a;", which is a valid body by itself, so
   // their refusal comes from the signature or the return type. "SELECT $3;" is well formed too,
   // and fails only because the function has two parameters.
   const std::vector<Case> cases{
      {twoParameters(), "SELECT a + 1;", "", ""},
      {twoParameters(), "SELECT $2;", "", ""},
      {twoParameters(), "SELECT a + b", "", ""},
      {twoParameters(), "SELECT 1 FROM t;", "0A000", form},
      {twoParameters(), "SELECT a, b;", "0A000", form},
      {twoParameters(), "SELECT a AS b;", "0A000", form},
      {twoParameters(), "SELECT *;", "0A000", form},
      {twoParameters(), "SELECT DISTINCT a;", "0A000", form},
      {twoParameters(), "SELECT a WHERE b > 0;", "0A000", form},
      {twoParameters(), "VALUES (1);", "0A000", form},
      {twoParameters(), "SELECT t.*;", "0A000", form},
      {twoParameters(), "SELECT a ORDER BY 1;", "0A000", form},
      {twoParameters(), "SELECT $3;", "42P13", "Function only has 2 parameters, but 3 parameters were accessed"},
      {twoParameters(Type(TypeTag::Void, false)), "SELECT a;", "0A000", "SQL UDFs without return value are not supported."},
      {tableValued, "SELECT a;", "0A000", "Table-valued SQL UDFs are not supported."},
      {setValued, "SELECT a;", "0A000", "Set-valued parameters are not supported for SQL UDFs."},
      {twoParameters(Type(TypeTag::Date, true)), "SELECT a;", "42601", "Cannot return integer from a function returning date"},
      {twoParameters(), "SELECT c;", "42601", "unknown column 'c'"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.body);
      test::Failure result = failure(c.interface, c.body);
      EXPECT_EQ(result.state, c.state);
      EXPECT_EQ(result.message, c.message);
   }
   // Syntax errors are the parser's.
   for (const char* body : {"SELEC 1;", "", "SELECT a; SELECT b;"}) EXPECT_EQ(failure(twoParameters(), body).state, "42601") << body;
}

TEST_F(SqlUDFLanguageTest, ABodyIsOneItem) {
   // No item and two items are refused alike. Compiling reports XX000 for them, while normalising
   // a definition reports 42P13 for the same lists.
   for (std::vector<std::string> body : {std::vector<std::string>{}, std::vector<std::string>{"SELECT 1;", "SELECT 2;"}}) {
      test::Failure result = test::failureOf([&] { compile(twoParameters(), body); });
      EXPECT_EQ(result.state, "XX000");
      EXPECT_EQ(result.message, "An invalid function body was encountered during UDF compilation.");
   }
}

TEST_F(SqlUDFLanguageTest, ADefinitionIsOneItemStoredWithItsNamesQualified) {
   // This test calls the language directly and not through the fixture's compile, which would have
   // marked the stack base.
   Thread::markStackBase();
   const UDFLanguage& sql = UDFLanguage::get("sql");
   for (std::vector<std::string> body : {std::vector<std::string>{}, std::vector<std::string>{"SELECT 1;", "SELECT 2;"}}) {
      test::Failure result = test::failureOf([&] { sql.normalizeDefinition(transaction, twoParameters(), body); });
      EXPECT_EQ(result.state, "42P13");
      EXPECT_EQ(result.message, "Exactly one AS item is needed.");
   }
   // Parameters and built-in functions are not catalog objects: the text stays as written.
   UDFDefinition definition = sql.normalizeDefinition(transaction, twoParameters(), {"SELECT abs(a) + $2;"});
   // Even the parameter's position stays: $2 is not rewritten to b, and the semicolon is kept.
   EXPECT_EQ(definition.body, std::vector<std::string>{"SELECT abs(a) + $2;"});
}

TEST_F(SqlUDFLanguageTest, ParametersAreReadByNameAndPositionWithTheDeclaredTypes) {
   // Both spellings mean the second parameter, so each must give the same id and type.
   for (const char* body : {"SELECT b;", "SELECT $2;"}) {
      SCOPED_TRACE(body);
      std::unique_ptr<UDFFunctionCode> code = compile(twoParameters(), {body});
      const algebra::Expression* inlined = code->getInlineExpression();
      ASSERT_NE(inlined, nullptr);
      // The kind is asserted before the static cast below, which does not check the type itself.
      ASSERT_EQ(inlined->getKind(), algebra::ExpressionKind::Parameter);
      // Ids count from zero and SQL positions from one, so $2 has id 1.
      EXPECT_EQ(static_cast<const algebra::Parameter::ExplicitParameter&>(*inlined).getId(), 1u);
      EXPECT_EQ(inlined->getType(), nullableInteger);
   }
}

TEST_F(SqlUDFLanguageTest, StrictParametersAreNotNullableAndTheResultHasTheReturnType) {
   // The same parameter, declared nullable, serves both functions, so the difference between the
   // two results comes from the strict flag alone.
   const UDFParameter a{"a", nullableInteger, "", {}};
   // Not null inside a strict function: the parameter is the result as it is.
   std::unique_ptr<UDFFunctionCode> strict = compile(signature(integer, {a}, true), {"SELECT a;"});
   // With the strict flag the parameter's type already equals the not-null return type, so no cast
   // is put around it.
   ASSERT_NE(strict->getInlineExpression(), nullptr);
   EXPECT_EQ(strict->getInlineExpression()->getKind(), algebra::ExpressionKind::Parameter);
   EXPECT_EQ(strict->getInlineExpression()->getType(), integer);
   // Nullable otherwise, and converted to the declared not-null return type.
   std::unique_ptr<UDFFunctionCode> lenient = compile(signature(integer, {a}, false), {"SELECT a;"});
   ASSERT_NE(lenient->getInlineExpression(), nullptr);
   // Here the parameter stays a nullable integer while the result is a not-null one. That
   // difference alone is enough to place a cast at the root.
   EXPECT_EQ(lenient->getInlineExpression()->getKind(), algebra::ExpressionKind::Cast);
   EXPECT_EQ(lenient->getInlineExpression()->getType(), integer);
}

TEST_F(SqlUDFLanguageTest, TheInlineExpressionOutlivesTheParsedBody) {
   std::unique_ptr<UDFFunctionCode> code = compile(signature(Type(TypeTag::Varchar, true), {}), {"SELECT 'ab' || 'cd';"});
   // This is a plain pointer obtained from the code object, which is therefore kept in a variable
   // until the last check.
   const algebra::Expression* inlined = code->getInlineExpression();
   ASSERT_NE(inlined, nullptr);
   // The body names no parameter, so the expression can be evaluated without any arguments. This
   // is asserted first because the next line evaluates it.
   ASSERT_TRUE(inlined->isConstant());
   EXPECT_EQ(inlined->evaluate().getPayload(), "abcd");
}

TEST_F(SqlUDFLanguageTest, TheInlineExpressionFollowsTheSetting) {
   {
      // The setting returns to its earlier value at the end of this block, so the compilation
      // after it runs with inlining on again.
      test::ScopedSetting<bool> off(script::inlineUdfExpressions, false);
      // Compilation still succeeds with the setting off: the code object exists and merely offers
      // no expression to inline.
      EXPECT_EQ(compile(twoParameters(), {"SELECT a + b;"})->getInlineExpression(), nullptr);
   }
   EXPECT_NE(compile(twoParameters(), {"SELECT a + b;"})->getInlineExpression(), nullptr);
}

TEST_F(SqlUDFLanguageTest, TheTransactionIsCurrentOnlyDuringTheCompilation) {
   // Without this precondition the later checks could not tell a transaction left behind by the
   // compilation from one that was current before.
   ASSERT_EQ(TransactionBase::getCurrentTransaction(), nullptr);
   compile(twoParameters(), {"SELECT a;"});
   EXPECT_EQ(TransactionBase::getCurrentTransaction(), nullptr);
   // This compilation ends by an exception, so the check after it covers the path on which the
   // transaction must be reset during unwinding.
   EXPECT_EQ(failure(twoParameters(), "SELECT $3;").state, "42P13");
   EXPECT_EQ(TransactionBase::getCurrentTransaction(), nullptr);
}

}
}
