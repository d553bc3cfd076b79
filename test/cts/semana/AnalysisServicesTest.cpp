// Tests of the analyser's services to the other analysers: implicit coercion, the typing of a
// Map column, standalone expressions, constant integer arguments and the catalog object errors.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "test/cts/semana/AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace norda {
namespace {

using algebra::ExpressionKind;


struct CoercionCase {
   const char* name;
   // A factory, because each run needs an expression of its own that coercion may change or
   // replace.
   std::function<std::unique_ptr<algebra::Expression>()> make;
   Type target;
   // Decides whether a nullable source makes the result nullable. For a nullable integer and the
   // target bigint(false), true gives bigint(true) and false gives bigint(false).
   bool keepNullable;
   // The expected return value. It is also true when nothing had to change, as in the row of equal
   // types.
   bool coerced;
   // What the expression is afterwards.
   ExpressionKind kind;
   Type type;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CoercionCase& c, std::ostream* out) { *out << c.name; }

class Coercion : public testing::TestWithParam<CoercionCase> {};

TEST_P(Coercion, TypesCastsOrRefuses) {
   SemanticAnalysis::Impl impl(nullptr, {});
   std::unique_ptr<algebra::Expression> expression = GetParam().make();
   // The expression is passed by reference and may be wrapped or replaced, so the checks below
   // look at what the pointer holds after the call.
   EXPECT_EQ(impl.coerceExpression(expression, GetParam().target, GetParam().keepNullable), GetParam().coerced);
   EXPECT_EQ(expression->getKind(), GetParam().kind);
   EXPECT_EQ(expression->getType(), GetParam().type);
   // A cast added by coercion must trap on errors. The nullable integer starts out as a KnownSafe
   // cast, so this also shows that a new cast was put on the outside.
   if (expression->getKind() == ExpressionKind::Cast) {
      EXPECT_EQ(static_cast<const algebra::Cast&>(*expression).getErrorHandling(), algebra::Cast::Mode::Trap);
   }
}

// Casting the constant 1 to a nullable type gives an expression that is nullable by type without
// being a NULL constant, so coercion cannot take the path for NULL constants.
std::unique_ptr<algebra::Expression> nullableInteger() {
   return std::make_unique<algebra::Cast>(algebra::Const::createInt(1, integer(false)), integer(true), algebra::Cast::Mode::KnownSafe);
}

// The rows contrast how NULL constants are handled. A typed NULL becomes a constant of the target
// type if that is nullable, but is wrapped in a cast to text not null. An untyped NULL coerced to
// integer(false) stays a constant and becomes integer(true), since NULL cannot be not null. In the
// two rows that expect false, the expression keeps its kind and type.
INSTANTIATE_TEST_SUITE_P(SemanticAnalysis, Coercion,
   testing::Values(CoercionCase{"nullable integer to bigint, keeping nullability", nullableInteger, bigint(false), true, true, ExpressionKind::Cast, bigint(true)},
      CoercionCase{"nullable integer to bigint not null", nullableInteger, bigint(false), false, true, ExpressionKind::Cast, bigint(false)},
      CoercionCase{"integer NULL to nullable text", [] { return algebra::Const::createNull(integer(true)); }, text(true), false, true, ExpressionKind::Const, text(true)},
      CoercionCase{"integer NULL to text not null", [] { return algebra::Const::createNull(integer(true)); }, text(false), false, true, ExpressionKind::Cast, text(false)},
      CoercionCase{"untyped NULL to an untyped target", [] { return algebra::Const::createNull(Type(TypeTag::Unknown, true)); }, Type(TypeTag::Unknown, true),
         false, false, ExpressionKind::Const, Type(TypeTag::Unknown, true)},
      CoercionCase{"untyped NULL to integer", [] { return algebra::Const::createNull(Type(TypeTag::Unknown, true)); }, integer(false), false, true,
         ExpressionKind::Const, integer(true)},
      CoercionCase{"equal types", [] { return algebra::Const::createInt(1, integer(false)); }, integer(false), false, true, ExpressionKind::Const, integer(false)},
      CoercionCase{"boolean to date", [] { return algebra::Const::createBool(true); }, Type(TypeTag::Date, false), false, false, ExpressionKind::Const,
         Type(TypeTag::Bool, false)}));

TEST(SemanticAnalysis, AnUntypedParameterTakesTheCoercionTargetAndIsReportedSo) {
   SemanticAnalysis::Impl impl(nullptr, {Type(TypeTag::Unknown, true)});
   std::unique_ptr<algebra::Expression> parameter = std::make_unique<algebra::Parameter::ExplicitParameter>(0, Type(TypeTag::Unknown, true));
   // Unlike an untyped NULL, the parameter takes the target exactly, including not null, and stays
   // a parameter without a cast around it.
   EXPECT_TRUE(impl.coerceExpression(parameter, bigint(false), false));
   EXPECT_EQ(parameter->getKind(), ExpressionKind::Parameter);
   EXPECT_EQ(parameter->getType(), bigint(false));
   // Two parameters compare only when one of them has a type.
   std::unique_ptr<algebra::Expression> left = std::make_unique<algebra::Parameter::ExplicitParameter>(0, Type(TypeTag::Unknown, true));
   std::unique_ptr<algebra::Expression> right = std::make_unique<algebra::Parameter::ExplicitParameter>(1, Type(TypeTag::Unknown, true));
   bool bothUntyped = false;
   EXPECT_EQ(errorOf([&] { impl.unifyComparisonOperands(left, right, bothUntyped); }),
      "42601 unable to deduce parameter type, use '$x::<type>' to specify the type");
}

TEST(SemanticAnalysis, AMapColumnOfAnUntypedNullTakesTheTypeOfTheOtherInput) {
   SemanticAnalysis::Impl impl(nullptr, {});
   auto iu = std::make_unique<algebra::IU>(Type(TypeTag::Unknown, true));
   // Ownership of the IU moves into the column list below, so this raw pointer is kept to name the
   // column afterwards. It stays valid because moving a unique_ptr does not move the object.
   algebra::IU* column = iu.get();
   std::vector<algebra::Map::Column> columns;
   columns.push_back({std::move(iu), algebra::Const::createNull(Type(TypeTag::Unknown, true))});
   // One row without any columns: the smallest input that still lets the map compute its value
   // once.
   auto input = std::make_unique<algebra::TableConstruction>(std::vector<std::unique_ptr<algebra::IU>>{}, std::vector<algebra::TableConstruction::Row>(1));
   algebra::Map map(std::move(input), std::move(columns));
   impl.deduceMapColumnType(map, *column, text(true));
   // The column and the NULL that computes it must change together, or the map would declare one
   // type and produce another.
   EXPECT_EQ(column->getType(), text(true));
   EXPECT_EQ(map.getValues()[0].value->getType(), text(true));
   // This IU is not produced by the map, so there is no NULL value behind it that could be given a
   // type, and the deduction is refused.
   algebra::IU other(Type(TypeTag::Unknown, true));
   EXPECT_EQ(errorOf([&] { impl.deduceMapColumnType(map, other, text(true)); }),
      "42601 unable to deduce expression type, use 'NULL::<type>' to specify the type");
}

TEST(SemanticAnalysis, AStandaloneExpressionTakesTheExpectedTypeWhenUntyped) {
   Thread::markStackBase();
   // One untyped and one typed target, so both sides of the rule are tested on the same parse.
   test::ParsedStatement parsed("SELECT NULL, 1 + 2");
   ASTHelper::ListIterator targets;
   ASTHelper::listBegin(targets, parsed.tree().child(astql::Select::target));
   const sqlparser::Node* untyped = ASTHelper::listValue(targets)->child(astql::Target::value);
   ASTHelper::listNext(targets);
   const sqlparser::Node* sum = ASTHelper::listValue(targets)->child(astql::Target::value);
   SemanticAnalysis::Impl impl(nullptr, {});
   // The expected type was bigint not null, but the result is nullable because the value is a
   // NULL.
   EXPECT_EQ(impl.analyzeStandaloneExpression(*untyped, bigint(false), nullptr, 0)->getType(), bigint(true));
   // A default Type means that nothing is expected, so the NULL stays untyped and no error is
   // raised.
   EXPECT_EQ(impl.analyzeStandaloneExpression(*untyped, Type(), nullptr, 0)->getType(), Type(TypeTag::Unknown, true));
   // Starts with a value that differs from the default, so the comparison below proves that the
   // analysis has overwritten it.
   CollateInfo collation{"x", CollateInfo::Derivation::Explicit};
   // The sum already has the type integer and keeps it: the expected type fills a gap and does not
   // coerce.
   EXPECT_EQ(impl.analyzeStandaloneExpression(*sum, bigint(false), &collation, 0)->getType(), integer(false));
   EXPECT_EQ(collation, CollateInfo());
}

TEST(SemanticAnalysis, AStandaloneExpressionRefusesSubqueries) {
   Thread::markStackBase();
   // Four ways to write a subquery: EXISTS, IN, a scalar subquery and UNIQUE. Each has to be
   // refused with the same message.
   for (const char* text : {"SELECT EXISTS (SELECT 1)", "SELECT 1 IN (SELECT 1)", "SELECT (SELECT 1)", "SELECT UNIQUE (SELECT 1)"}) {
      test::ParsedStatement parsed(text);
      ASTHelper::ListIterator targets;
      ASTHelper::listBegin(targets, parsed.tree().child(astql::Select::target));
      const sqlparser::Node* value = ASTHelper::listValue(targets)->child(astql::Target::value);
      // A fresh analyser for each text, so nothing left by a failed analysis can influence the
      // next one.
      SemanticAnalysis::Impl impl(nullptr, {});
      EXPECT_EQ(errorOf([&] { impl.analyzeStandaloneExpression(*value, Type(), nullptr, 0); }),
         "42601 subqueries are not supported in this context")
         << text;
   }
}

// A VALUES list is compared with row by row as a list of values is, and needs no input to join.
TEST(SemanticAnalysis, AStandaloneExpressionComparesWithTheRowsOfAValuesList) {
   Thread::markStackBase();
   // Covers IN, NOT IN with a NULL among the rows, and ANY with an integer compared to a list that
   // mixes 1.5 and 3.
   for (const char* text : {"SELECT 1 IN (VALUES (1), (2))", "SELECT 3 NOT IN (VALUES (1), (NULL))", "SELECT 2 > ANY (VALUES (1.5), (3))"}) {
      test::ParsedStatement parsed(text);
      ASTHelper::ListIterator targets;
      ASTHelper::listBegin(targets, parsed.tree().child(astql::Select::target));
      const sqlparser::Node* value = ASTHelper::listValue(targets)->child(astql::Target::value);
      SemanticAnalysis::Impl impl(nullptr, {});
      std::unique_ptr<algebra::Expression> analysed = impl.analyzeStandaloneExpression(*value, Type(), nullptr, 0);
      bool quantified = false;
      analysed->enumerate([&](const algebra::Expression& e) {
         // Collected with an or over the visited expressions, because the quantified comparison
         // need not be the root of the result.
         quantified |= e.getKind() == ExpressionKind::Quantor;
         return EnumerationMode::Continue;
      });
      EXPECT_TRUE(quantified) << text;
      // Compares the tag alone, which leaves nullability open; the second list contains a NULL.
      EXPECT_EQ(analysed->getType().getTag(), TypeTag::Bool) << text;
   }
}

TEST(SemanticAnalysis, AConstantIntegerArgumentIsEvaluatedOrRefusedWithTheCallersMessage) {
   SemanticAnalysis::Impl impl(nullptr, {});
   // The pointer decides how a NULL is treated: with one, NULL is reported through it, and without
   // one, NULL is refused.
   auto evaluate = [&](const algebra::Expression& expression, bool* isNull) {
      return impl.evaluateIntegerConstant(expression, LocalizedString(semanticAnalysisModule, "LIMIT must be an integer"), isNull);
   };
   EXPECT_EQ(evaluate(*algebra::Const::createInt(7, bigint(false)), nullptr), 7);
   EXPECT_EQ(evaluate(*algebra::Const::createInt(5, integer(false)), nullptr), 5);
   // A string constant is accepted if its text reads as an integer; the "x" further down is not.
   EXPECT_EQ(evaluate(*algebra::Const::createString("12"), nullptr), 12);
   bool isNull = false;
   // NULL also yields 0, so a caller has to read the flag to tell it from a real zero.
   EXPECT_EQ(evaluate(*algebra::Const::createNull(bigint(true)), &isNull), 0);
   EXPECT_TRUE(isNull);
   // The flag is still true from the call before, so this shows that evaluation resets it for a
   // value that is not NULL.
   EXPECT_EQ(evaluate(*algebra::Const::createInt(3, bigint(false)), &isNull), 3);
   EXPECT_FALSE(isNull);
   const std::string refused = "42601 LIMIT must be an integer";
   EXPECT_EQ(errorOf([&] { evaluate(*algebra::Const::createNull(bigint(true)), nullptr); }), refused);
   EXPECT_EQ(errorOf([&] { evaluate(*algebra::Const::createString("x"), nullptr); }), refused);
   // The parameter has an integer type, but its value is not known during analysis, so it is no
   // constant.
   EXPECT_EQ(errorOf([&] { evaluate(algebra::Parameter::ExplicitParameter(0, bigint(false)), nullptr); }), refused);
}

// Both texts start with the SQLSTATE, so a row fixes the error code as well as the wording.
struct ObjectErrorCase {
   SchemaEntryKind kind;
   const char* notFound;
   const char* wrongKind;
};

TEST(SemanticAnalysis, MissingAndWrongKindObjectsNameTheQuotedNameAndTheirState) {
   // The state for a missing object depends on its kind: 42P01 for tables, views and external
   // tables, 42883 for functions and 42704 for the rest. A wrong kind is 42804 throughout.
   // Function and Role have no noun of their own in the second message, and Role has none in the
   // first either.
   const ObjectErrorCase cases[] = {
      {SchemaEntryKind::Table, "42P01 table \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not a table"},
      {SchemaEntryKind::View, "42P01 view \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not a view"},
      {SchemaEntryKind::ExternalTable, "42P01 external table \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not an external table"},
      {SchemaEntryKind::ExternalStream, "42704 external stream \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not an external stream"},
      {SchemaEntryKind::Index, "42704 index \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not an index"},
      {SchemaEntryKind::Type, "42704 type \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not a type"},
      {SchemaEntryKind::Sequence, "42704 sequence \"s\".\"v\" does not exist", "42804 \"s\".\"v\" is not a sequence"},
      {SchemaEntryKind::Function, "42883 function \"s\".\"v\" does not exist", "42804 \"s\".\"v\" does not have the expected type"},
      {SchemaEntryKind::Role, "42704 \"s\".\"v\" does not exist", "42804 \"s\".\"v\" does not have the expected type"},
   };
   SemanticAnalysis::Impl impl(nullptr, {});
   // The first part of the name is empty and does not appear in the messages, which show just the
   // quoted "s" and "v".
   QualifiedName name("", "s", "v", nullptr, nullptr);
   for (const ObjectErrorCase& c : cases) {
      // If nothing were thrown, errorOf would return an empty string, which matches no row, so a
      // missing error fails the test too.
      EXPECT_EQ(errorOf([&] { impl.throwObjectNotFound(name, c.kind); }), c.notFound);
      EXPECT_EQ(errorOf([&] { impl.throwWrongObjectKind(name, c.kind); }), c.wrongKind);
   }
}

TEST(SemanticAnalysis, CollationsMergeByTheirDerivation) {
   using D = CollateInfo::Derivation;
   struct Case {
      CollateInfo self, other, merged;
   };
   // A stronger derivation wins: implicit over none, explicit over implicit. Two different names
   // of equal strength leave a conflict with an empty name. An explicit collation resolves an
   // implicit conflict, so a conflict merged with explicit "c" gives "c", but an explicit conflict
   // stays even then.
   const Case cases[] = {
      {{"", D::None}, {"a", D::Implicit}, {"a", D::Implicit}},
      {{"a", D::Implicit}, {"", D::None}, {"a", D::Implicit}},
      {{"a", D::Implicit}, {"a", D::Implicit}, {"a", D::Implicit}},
      {{"a", D::Implicit}, {"b", D::Implicit}, {"", D::ImplicitConflict}},
      {{"", D::ImplicitConflict}, {"c", D::Explicit}, {"c", D::Explicit}},
      {{"a", D::Explicit}, {"b", D::Explicit}, {"", D::ExplicitConflict}},
      {{"", D::ExplicitConflict}, {"c", D::Explicit}, {"", D::ExplicitConflict}},
      {{"a", D::Explicit}, {"b", D::Implicit}, {"a", D::Explicit}},
   };
   for (const Case& c : cases) {
      // Merging changes the object it is called on, so it works on a copy and the table row stays
      // intact for the failure message.
      CollateInfo merged = c.self;
      merged.merge(CollateInfo(c.other));
      EXPECT_EQ(merged, c.merged) << c.self.collation << "/" << c.other.collation;
   }
   // Merging two implicit collations merely records the conflict, as the table shows. The error
   // comes when an unambiguous collation is asked for.
   CollateInfo conflict{"", D::ImplicitConflict};
   EXPECT_EQ(errorOf([&] { conflict.checkUnambiguous(nullptr, nullptr); }), "42P21 collation mismatch, use COLLATE statements to resolve");
   // Without any collation there is no collator to fetch, and the result is null rather than an
   // error.
   EXPECT_EQ(CollateInfo().getCollator(nullptr, nullptr), nullptr);
}

}
}
