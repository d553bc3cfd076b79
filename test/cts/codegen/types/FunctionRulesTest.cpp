// Tests of the unary and binary function rules: which argument types an implementation takes, the
// parameter types they convert to and the result type, for numbers, numerics, strings and the rest.
#include "cts/codegen/types/FunctionLogic.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace norda::codegen {
namespace {

using namespace functionnumbers;

const Type smallintType(TypeTag::SmallInt, false);
const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);
const Type bigintType(TypeTag::BigInt, false);
const Type doubleType(TypeTag::Double, false);
const Type nullableDouble(TypeTag::Double, true);
const Type textType(TypeTag::Varchar, false);
const Type nullableText(TypeTag::Varchar, true);
const Type char5Type(TypeTag::Char, false, 5);
const Type boolType(TypeTag::Bool, false);
const Type dateType(TypeTag::Date, false);

Type numeric(uint32_t precision, uint16_t scale, bool nullable = false) { return Type(TypeTag::Numeric, nullable, precision, scale); }

TEST(FunctionRulesTest, UnaryImplementationsConvertTheirOperandAndGiveTheirResultType) {
   struct Case {
      uint32_t function;
      Type operand;
      // The parameter type and the result type; none when no implementation takes the operand.
      std::optional<Type> parameter, result;
   };
   const Case cases[] = {
      {Length, textType, textType, integerType},
      {Length, Type(TypeTag::Varchar, true, 7), Type(TypeTag::Varchar, true, 7), nullableInteger},
      {Length, integerType, std::nullopt, std::nullopt},
      // Case mapping gives text, as in PostgreSQL, whatever the string type.
      {ToUpper, char5Type, char5Type, textType},
      {Md5, char5Type, char5Type, textType},
      {Sqrt, integerType, doubleType, doubleType},
      // The root, exponential and logarithm of a numeric are numerics of about sixteen significant digits.
      {Sqrt, numeric(10, 2, true), numeric(10, 2, true), numeric(18, 13, true)},
      {Exp, numeric(4, 4), numeric(4, 4), numeric(18, 16)},
      {Exp, numeric(6, 3), numeric(6, 3), numeric(18, 8)},
      {Ln, numeric(6, 3), numeric(6, 3), numeric(18, 16)},
      {Ln, numeric(10, 2), numeric(10, 2), numeric(18, 15)},
      {Ln, integerType, doubleType, doubleType},
      {Sqrt, textType, std::nullopt, std::nullopt},
      {Abs, numeric(10, 2), numeric(10, 2), numeric(10, 2)},
      {Abs, bigintType, bigintType, bigintType},
      {Abs, boolType, std::nullopt, std::nullopt},
      // Winding order takes a geography only and may answer NULL for any.
      {GeoAutoVertexOrder, Type(TypeTag::Geography, false), Type(TypeTag::Geography, false), Type(TypeTag::Geography, true)},
      {GeoInvertVertexOrder, Type(TypeTag::Geography, false), Type(TypeTag::Geography, false), Type(TypeTag::Geography, true)},
      {GeoInvertVertexOrder, textType, std::nullopt, std::nullopt},
      {Ceil, smallintType, doubleType, doubleType},
      {Ceil, numeric(10, 2), numeric(10, 2), numeric(10, 2)},
      {Chr, smallintType, integerType, textType},
      {Chr, bigintType, std::nullopt, std::nullopt},
      {ToHex, bigintType, bigintType, textType},
      {IsNull, nullableText, nullableText, boolType},
      {TrueOrNull, Type(TypeTag::Bool, true), Type(TypeTag::Bool, true), Type(TypeTag::Bool, true)},
      // EXTRACT gives numerics, as PostgreSQL does: whole numbers but for the fields with a fraction.
      {ExtractYear, dateType, dateType, numeric(10, 0)},
      {ExtractSecond, Type(TypeTag::Timestamp, true), Type(TypeTag::Timestamp, true), numeric(8, 6, true)},
      {ExtractEpoch, dateType, dateType, numeric(18, 0)},
      {ExtractEpoch, Type(TypeTag::TimestampTZ, false), Type(TypeTag::TimestampTZ, false), numeric(18, 6)},
      {PgTableIsVisible, integerType, Type(TypeTag::Oid, false), boolType},
      {EpochToTimestamp, integerType, doubleType, Type(TypeTag::TimestampTZ, false)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.function << " of tag " << static_cast<int>(c.operand.getTag()));
      Type parameter;
      const UnaryFunctionLogic* logic = findUnaryFunction(c.function, c.operand, parameter);
      ASSERT_EQ(logic != nullptr, c.parameter.has_value());
      if (!logic) continue;
      EXPECT_EQ(parameter, *c.parameter);
      EXPECT_EQ(logic->getResultType(parameter), *c.result);
   }
}

TEST(FunctionRulesTest, BinaryImplementationsConvertTheirOperandsAndGiveTheirResultType) {
   struct Case {
      uint32_t function;
      Type left, right;
      // The parameter types in the logic's order and the result type; none when no implementation takes the operands.
      std::optional<std::pair<Type, Type>> parameters;
      std::optional<Type> result;
   };
   const Case cases[] = {
      {Add, integerType, bigintType, std::pair{bigintType, bigintType}, bigintType},
      // Numerics: sums and remainders in the common numeric type, a sum or difference with one more integer
      // digit for its carry, products adding the scales, quotients from each operand's own type with up to
      // sixteen fraction digits.
      {Add, numeric(10, 2), numeric(5, 3), std::pair{numeric(11, 3), numeric(11, 3)}, numeric(12, 3)},
      {Sub, integerType, numeric(4, 1, true), std::pair{numeric(11, 1), numeric(11, 1, true)}, numeric(12, 1, true)},
      {Add, numeric(18, 2), numeric(3, 2), std::pair{numeric(18, 2), numeric(18, 2)}, numeric(18, 2)},
      // A whole divisor of a numeric stays a bigint, which no 18-digit numeric needs to hold.
      {Div, numeric(2, 1), integerType, std::pair{numeric(2, 1), bigintType}, numeric(17, 16)},
      {Div, numeric(15, 4), bigintType, std::pair{numeric(15, 4), bigintType}, numeric(17, 6)},
      {Div, numeric(15, 2), numeric(15, 2), std::pair{numeric(15, 2), numeric(15, 2)}, numeric(17, 2)},
      {Mul, numeric(15, 2), numeric(4, 4), std::pair{numeric(15, 2), numeric(4, 4)}, numeric(18, 6)},
      {Mul, numeric(5, 2), integerType, std::pair{numeric(5, 2), numeric(10, 0)}, numeric(15, 2)},
      {Mul, numeric(10, 2), doubleType, std::pair{doubleType, doubleType}, doubleType},
      {Add, numeric(10, 2), textType, std::nullopt, std::nullopt},
      {Mod, numeric(10, 2), integerType, std::pair{numeric(12, 2), numeric(12, 2)}, numeric(12, 2)},
      // div() is a whole numeric of the dividend's integer digits, of integers too; a bigint dividend keeps the bigint
      // quotient, and an integer divisor stays a bigint.
      {IntegerDiv, integerType, smallintType, std::pair{numeric(10, 0), bigintType}, numeric(10, 0)},
      {IntegerDiv, smallintType, bigintType, std::pair{numeric(5, 0), bigintType}, numeric(5, 0)},
      {IntegerDiv, bigintType, integerType, std::pair{bigintType, bigintType}, bigintType},
      {IntegerDiv, numeric(10, 2), integerType, std::pair{numeric(10, 2), bigintType}, numeric(8, 0)},
      {IntegerDiv, numeric(3, 1), numeric(5, 4, true), std::pair{numeric(6, 4), numeric(6, 4, true)}, numeric(6, 0, true)},
      // Powers with a numeric are numerics of 18 digits at the larger of the scales and 8, an integer taken as
      // the numeric of its digits; with a double, and of two integers, they are doubles.
      {Power, integerType, numeric(3, 1), std::pair{numeric(10, 0), numeric(3, 1)}, numeric(18, 8)},
      {Power, numeric(10, 4), numeric(3, 2, true), std::pair{numeric(10, 4), numeric(3, 2, true)}, numeric(18, 8, true)},
      {Power, numeric(5, 2), bigintType, std::pair{numeric(5, 2), numeric(18, 0)}, numeric(18, 8)},
      {Power, numeric(16, 2), numeric(12, 10), std::pair{numeric(16, 2), numeric(12, 10)}, numeric(18, 10)},
      {Power, numeric(5, 2), doubleType, std::pair{doubleType, doubleType}, doubleType},
      {Power, doubleType, numeric(5, 2), std::pair{doubleType, doubleType}, doubleType},
      {Power, integerType, bigintType, std::pair{doubleType, doubleType}, doubleType},
      // log(base, x) runs as Log(x, base): of numerics or integers a numeric whose scale is 14 less the base's,
      // with a double one of doubles.
      {Log, numeric(10, 2), integerType, std::pair{numeric(10, 2), numeric(10, 0)}, numeric(18, 14)},
      {Log, numeric(10, 2), numeric(6, 3, true), std::pair{numeric(10, 2), numeric(6, 3, true)}, numeric(18, 11, true)},
      {Log, integerType, smallintType, std::pair{numeric(10, 0), numeric(5, 0)}, numeric(18, 14)},
      {Log, numeric(10, 2), doubleType, std::pair{doubleType, doubleType}, doubleType},
      {Power, numeric(5, 2), textType, std::nullopt, std::nullopt},
      {Left, textType, smallintType, std::pair{textType, integerType}, textType},
      {Left, textType, bigintType, std::nullopt, std::nullopt},
      {Repeat, Type(TypeTag::Varchar, true, 4), integerType, std::pair{Type(TypeTag::Varchar, true, 4), integerType}, nullableText},
      {TrimBoth, char5Type, textType, std::pair{char5Type, textType}, textType},
      {Round, numeric(10, 3), integerType, std::pair{numeric(10, 3), integerType}, numeric(10, 3)},
      {Round, doubleType, textType, std::nullopt, std::nullopt},
      {FormatType, integerType, integerType, std::pair{Type(TypeTag::Oid, false), integerType}, textType},
      // age of a date and a timestamp compares two timestamps; with a timestamptz two of those.
      {Age, dateType, Type(TypeTag::Timestamp, false), std::pair{Type(TypeTag::Timestamp, false), Type(TypeTag::Timestamp, false)},
       Type(TypeTag::Interval, false)},
      {Age, Type(TypeTag::TimestampTZ, false), dateType, std::pair{Type(TypeTag::TimestampTZ, false), Type(TypeTag::TimestampTZ, false)},
       Type(TypeTag::Interval, false)},
      {Age, dateType, integerType, std::nullopt, std::nullopt},
      // The bitwise operators at the wider integer; a shift keeps its value's width and takes an integer count.
      {BitAnd, smallintType, bigintType, std::pair{bigintType, bigintType}, bigintType},
      {ShiftLeft, smallintType, integerType, std::pair{smallintType, integerType}, smallintType},
      {ShiftRight, integerType, bigintType, std::nullopt, std::nullopt},
      {BitOr, integerType, numeric(3, 1), std::nullopt, std::nullopt},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.function << " of tags " << static_cast<int>(c.left.getTag()) << ", " << static_cast<int>(c.right.getTag()));
      Type left, right;
      bool swapped = false;
      const BinaryFunctionLogic* logic = findBinaryFunction(c.function, c.left, c.right, left, right, swapped);
      ASSERT_EQ(logic != nullptr, c.parameters.has_value());
      if (!logic) continue;
      EXPECT_EQ(left, c.parameters->first);
      EXPECT_EQ(right, c.parameters->second);
      EXPECT_EQ(logic->getResultType(left, right), *c.result);
   }
}

TEST(FunctionRulesTest, OnlyFunctionsWithRulesHaveImplementations) {
   EXPECT_TRUE(hasFunctionImplementations(Length));
   EXPECT_TRUE(hasFunctionImplementations(Trunc));
   EXPECT_TRUE(hasFunctionImplementations(Substring));
   EXPECT_TRUE(hasFunctionImplementations(MakeDate));
   EXPECT_TRUE(hasFunctionImplementations(NordaThreadId));
   EXPECT_TRUE(hasFunctionImplementations(GeoDistance));
   // pg_encoding_to_char: analysis makes it a constant, so no type has its rules.
   EXPECT_FALSE(hasFunctionImplementations(170));
}

}
}
