// Tests of the n-ary function registry: which implementation takes which argument types, and the parameter types it asks for.
#include "cts/codegen/types/FunctionLogic.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <gtest/gtest.h>

namespace norda::codegen {
namespace {

// Looks up n-ary functions by number and argument types and checks what the registry hands back.
// findNaryFunction returns an implementation, or null when none takes the arguments, and fills a
// vector with the parameter types the arguments must convert to. That vector then goes to
// getResultType, so the result follows from the converted types and not from the original ones.
// The types below are shared by the tests and differ in tag, nullability and length, all of which
// the comparisons take into account.
const Type boolType(TypeTag::Bool, false);
const Type nullableBool(TypeTag::Bool, true);
const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);
const Type numericType(TypeTag::Numeric, false, 10, 2);
const Type textType(TypeTag::Varchar, false);
const Type nullableText(TypeTag::Varchar, true);

TEST(NaryFunctionRegistryTest, ChoosesTheCheapestAcceptingImplementation) {
   // Where found is false the expected parameters stay empty and are not compared.
   struct Case {
      uint32_t functionId;
      std::vector<Type> arguments;
      bool found;
      std::vector<Type> parameters;
   };
   // Conversion keeps each argument's own nullability: in the between with a double, the nullable
   // integer becomes a nullable double while the numeric becomes one that is not nullable. Wrong
   // argument counts are rejected like wrong types, as in the between of two integers and the
   // concatenation of a single string.
   const Case cases[] = {
      {functionnumbers::And, {boolType, nullableBool, boolType}, true, {boolType, nullableBool, boolType}},
      {functionnumbers::Or, {boolType, integerType}, false, {}},
      // Both between implementations take three integers at no cost; the earlier one wins.
      {functionnumbers::Between, {integerType, integerType, integerType}, true, {integerType, integerType, integerType}},
      // Integers and numerics compare as they are, each bound with the value; with a double all are doubles.
      {functionnumbers::Between, {nullableInteger, numericType, numericType}, true, {nullableInteger, numericType, numericType}},
      {functionnumbers::BetweenSymmetric, {Type(TypeTag::SmallInt, false), integerType, Type(TypeTag::BigInt, false)}, true,
       {Type(TypeTag::SmallInt, false), integerType, Type(TypeTag::BigInt, false)}},
      {functionnumbers::Between, {nullableInteger, Type(TypeTag::Double, false), numericType}, true,
       {Type(TypeTag::Double, true), Type(TypeTag::Double, false), Type(TypeTag::Double, false)}},
      {functionnumbers::Between, {integerType, textType, integerType}, false, {}},
      {functionnumbers::Between, {integerType, integerType}, false, {}},
      {functionnumbers::Contains, {textType, nullableText}, true, {textType, nullableText}},
      {functionnumbers::StartsWith, {integerType, textType}, false, {}},
      {functionnumbers::Concat, {textType, nullableText, textType}, true, {textType, nullableText, textType}},
      {functionnumbers::Concat, {integerType, textType}, false, {}},
      {functionnumbers::Concat, {textType}, false, {}},
   };
   // The index is the only label a failure prints, so it names the row by its position from zero.
   for (size_t i = 0; i < std::size(cases); ++i) {
      std::vector<Type> parameters;
      const NaryFunctionLogic* logic = findNaryFunction(cases[i].functionId, cases[i].arguments, parameters);
      ASSERT_EQ(logic != nullptr, cases[i].found) << i;
      // A row expecting no implementation ends here, since there is nothing to ask for a result
      // type or parameters.
      if (!logic) continue;
      EXPECT_EQ(parameters, cases[i].parameters) << i;
   }
}

TEST(NaryFunctionRegistryTest, ResultIsATruthValueNullableWithAParameter) {
   std::vector<Type> parameters;
   // Only the first argument is nullable, which is enough to make the result nullable.
   const NaryFunctionLogic* logic = findNaryFunction(functionnumbers::Between, std::vector<Type>{nullableInteger, integerType, integerType}, parameters);
   ASSERT_NE(logic, nullptr);
   EXPECT_EQ(logic->getResultType(parameters), nullableBool);
   // The same implementation gives another answer for other parameters: nullability comes from the
   // list passed in, not from the earlier lookup.
   EXPECT_EQ(logic->getResultType(std::vector<Type>{integerType, integerType, integerType}), boolType);
}

TEST(NaryFunctionRegistryTest, ConcatenatedStringsAreTextNullableWithAPart) {
   std::vector<Type> parameters;
   // The second part is a character(3), yet the result is plain text without a length.
   const NaryFunctionLogic* logic = findNaryFunction(functionnumbers::Concat, std::vector<Type>{textType, Type(TypeTag::Char, false, 3)}, parameters);
   ASSERT_NE(logic, nullptr);
   EXPECT_EQ(logic->getResultType(parameters), textType);
   // A single nullable part makes the whole concatenation nullable.
   EXPECT_EQ(logic->getResultType(std::vector<Type>{textType, nullableText}), nullableText);
}

// The geography functions: their parameter types after the conversions, and results that may be NULL
// whatever the arguments, as the run time answers NULL for some values; concatenation is NULL only with a part.
TEST(NaryFunctionRegistryTest, GeographyFunctionsConvertTheirArgumentsAndGiveNullableResults) {
   // Both nullabilities are needed to tell a result that is always nullable from one that follows
   // its arguments.
   const Type geography(TypeTag::Geography, false), nullableGeography(TypeTag::Geography, true);
   const Type doubleType(TypeTag::Double, false), nullableDouble(TypeTag::Double, true);
   struct Case {
      uint32_t functionId;
      std::vector<Type> arguments;
      // The parameter types and the result type; none found when parameters is empty.
      std::vector<Type> parameters;
      // Left as a default type in rows without an implementation, where it is never read.
      Type result;
   };
   // The buffer function converts an integer or numeric distance to double and a character(5) to
   // text, but a text in place of the geography is refused. GeoMakePoint of an integer and a
   // numeric gives a nullable geography although neither argument is nullable. Concatenation
   // differs in two ways: one geography is enough, where a single string is not, and its result is
   // nullable only when a part is.
   const Case cases[] = {
      {functionnumbers::GeoBuffer, {geography, integerType, Type(TypeTag::Char, false, 5)}, {geography, doubleType, textType}, nullableGeography},
      {functionnumbers::GeoBuffer, {geography, numericType, textType}, {geography, doubleType, textType}, nullableGeography},
      {functionnumbers::GeoBuffer, {geography, doubleType}, {}, {}},
      {functionnumbers::GeoBuffer, {geography, doubleType, textType, textType}, {}, {}},
      {functionnumbers::GeoBuffer, {textType, doubleType, textType}, {}, {}},
      {functionnumbers::GeoDistance, {geography, nullableGeography, textType}, {geography, nullableGeography, textType}, nullableDouble},
      {functionnumbers::GeoDistance, {geography, geography, integerType}, {}, {}},
      {functionnumbers::GeoMakePoint, {integerType, numericType}, {doubleType, doubleType}, nullableGeography},
      {functionnumbers::GeoMakePoint, {doubleType}, {}, {}},
      {functionnumbers::GeoMakeLine, {geography, geography}, {geography, geography}, nullableGeography},
      {functionnumbers::GeoMakeLine, {geography, textType}, {}, {}},
      {functionnumbers::Concat, {geography}, {geography}, geography},
      {functionnumbers::Concat, {geography, nullableGeography, geography}, {geography, nullableGeography, geography}, nullableGeography},
      {functionnumbers::Concat, {geography, textType}, {}, {}},
   };
   for (size_t i = 0; i < std::size(cases); ++i) {
      std::vector<Type> parameters;
      const NaryFunctionLogic* logic = findNaryFunction(cases[i].functionId, cases[i].arguments, parameters);
      // An empty parameter list can mark a missing implementation because each accepted row has at
      // least one argument.
      ASSERT_EQ(logic != nullptr, !cases[i].parameters.empty()) << i;
      if (!logic) continue;
      EXPECT_EQ(parameters, cases[i].parameters) << i;
      // Takes the converted parameters filled in by the lookup, so it must follow it.
      EXPECT_EQ(logic->getResultType(parameters), cases[i].result) << i;
   }
}

}
}
