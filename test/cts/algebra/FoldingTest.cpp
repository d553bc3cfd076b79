// Tests of compile-time casts and comparisons: the kernels of the built types, length limits, lossy conversions and three-valued logic.
#include "cts/algebra/SqlValue.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norda {
namespace {

// These tests run casts, comparisons and boolean connectives on SqlValue constants and compare
// value, result type and SQLSTATE. Most are tables of cases worked through by one loop, with
// values built by the short helpers below. The fixture installs a transaction for each test,
// because casts to strings need one. Errors are observed in three ways: trapped as an exception,
// masked to null, or reported as a lossy conversion.
const Type smallintType(TypeTag::SmallInt, false);
const Type integerType(TypeTag::Integer, false);
const Type bigintType(TypeTag::BigInt, false);
const Type doubleType(TypeTag::Double, false);
const Type textType(TypeTag::Varchar, false);
const Type boolType(TypeTag::Bool, false);
const Type dateType(TypeTag::Date, false);

// Takes the stored representation, not the displayed value: with scale 2 the number 12345 stands
// for 123.45, for a bool 1 is true, and for a date it is a day number.
SqlValue integer(int64_t v, Type type = integerType) { return SqlValue::fromInteger(v, type); }
SqlValue text(const std::string& v, Type type = textType) { return SqlValue::fromStringCopy(v, type); }
Type numeric(uint32_t precision, uint16_t scale) { return Type(TypeTag::Numeric, false, precision, scale); }

// Returns the SQLSTATE of the RuntimeException that the call raises, or "none" if it returns
// normally. Other exceptions pass through and fail the test.
std::string state(const std::function<void()>& f) {
   try {
      f();
   } catch (const RuntimeException& e) {
      return toString(e.state);
   }
   return "none";
}

// Casts that produce strings allocate from query resources of the current transaction.
class FoldingTest : public ::testing::Test {
   protected:
   // Remembers the transaction that was current before, so that TearDown can put it back before
   // the environment is destroyed.
   void SetUp() override { previous = TransactionBase::setCurrentTransaction(&environment.transaction); }
   void TearDown() override { TransactionBase::setCurrentTransaction(previous); }

   test::QueryEnvironment environment;
   TransactionBase* previous = nullptr;
};

struct CastCase {
   SqlValue value;
   Type target;
   const char* text;
};

TEST_F(FoldingTest, CastsBetweenTheBuiltTypes) {
   // Stored numerics are rounded when digits are dropped: 125 with scale 2 is 1.25 and becomes the
   // integer 1, while 150 is 1.50 and becomes 2. String lengths count characters, not bytes, so a
   // limit of 2 keeps the h and the two-byte letter after it. Char pads with blanks up to its
   // length, and Varchar cuts silently.
   const CastCase cases[] = {
      {integer(-7), bigintType, "-7"},
      {integer(300), smallintType, "300"},
      {integer(12345, numeric(18, 2)), numeric(18, 1), "123.5"},
      {integer(-12345, numeric(18, 2)), numeric(18, 1), "-123.5"},
      {integer(-12345, numeric(18, 2)), integerType, "-123"},
      {integer(125, numeric(18, 2)), integerType, "1"},
      {integer(150, numeric(18, 2)), integerType, "2"},
      {integer(42), numeric(10, 3), "42.000"},
      {integer(3), doubleType, "3"},
      {SqlValue::fromDouble(2.5, doubleType), integerType, "2"},
      // Into a numeric a double rounds half away from zero, into an integer half to even.
      {SqlValue::fromDouble(-1.25, doubleType), numeric(18, 1), "-1.3"},
      {integer(1234, numeric(18, 3)), doubleType, "1.234"},
      {integer(1, boolType), integerType, "1"},
      {integer(5), boolType, "t"},
      {text(" 42 "), integerType, "42"},
      // Numeric text is never rounded: zeros beyond the scale are no digits.
      {text("-3.14000"), numeric(18, 2), "-3.14"},
      {text("1e3"), doubleType, "1000"},
      {text("yes"), boolType, "t"},
      {text("2024-02-29"), dateType, "2024-02-29"},
      {integer(2451545, dateType), textType, "2000-01-01"},
      {integer(-17), textType, "-17"},
      {integer(1, boolType), textType, "true"},
      {integer(5, numeric(18, 2)), textType, "0.05"},
      {text("ab  "), Type(TypeTag::Char, false, 5), "ab   "},
      {text("abcdef"), Type(TypeTag::Varchar, false, 3), "abc"},
      {text("abcdef"), textType.withNullable(true), "abcdef"},
      {text("h\xC3\xA9llo"), Type(TypeTag::Varchar, false, 2), "h\xC3\xA9"},
   };
   for (const CastCase& c : cases) {
      SqlValue result = c.value.castTo(c.target, ErrorHandling::Trap);
      // The result carries exactly the requested type, including length, scale and nullability,
      // even where the value itself did not change.
      EXPECT_EQ(result.getType(), c.target);
      EXPECT_EQ(result.toString(nullptr), c.text) << c.text;
   }
}

TEST_F(FoldingTest, InvalidInputTrapsOrMasks) {
   // State 22003 stands for a value outside the target's range, 22P02 for text that cannot be read
   // as the target type. For example, numeric(3, 1) leaves two digits before the point, so 1000
   // does not fit. The text 1.5 is refused as an integer, although the numeric 1.50 would be
   // rounded.
   struct Case {
      SqlValue value;
      Type target;
      const char* sqlstate;
   } cases[] = {
      {integer(70000), smallintType, "22003"},
      {integer(int64_t{1} << 40, bigintType), integerType, "22003"},
      {integer(1000), numeric(3, 1), "22003"},
      {integer(123456), numeric(5, 0), "22003"},
      {SqlValue::fromDouble(1e300, doubleType), bigintType, "22003"},
      {text("12x"), integerType, "22P02"},
      {text("1.5"), integerType, "22P02"},
      {text("-99.995"), numeric(4, 2), "22003"},
      {text("."), numeric(18, 2), "22P02"},
      {text("maybe"), boolType, "22P02"},
      {text("2023-02-29"), dateType, "22P02"},
   };
   for (auto& c : cases) {
      // The target is made nullable for both calls, since masking needs a type that can hold the
      // null it returns.
      EXPECT_EQ(state([&] { c.value.castTo(c.target.withNullable(true), ErrorHandling::Trap); }), c.sqlstate);
      SqlValue masked = c.value.castTo(c.target.withNullable(true), ErrorHandling::Mask);
      EXPECT_TRUE(masked.isNull());
   }
}

TEST_F(FoldingTest, UnknownTypePairsRaiseFeatureNotSupported) {
   SqlValue interval = SqlValue::makeZero(Type(TypeTag::Interval, false));
   EXPECT_EQ(state([&] { interval.castTo(integerType, ErrorHandling::Trap); }), "0A000");
   EXPECT_EQ(state([&] { integer(1).castTo(dateType, ErrorHandling::Trap); }), "0A000");
   // The operands of a comparison are not converted implicitly between these type families:
   // integer with text and bool with integer are both refused.
   EXPECT_EQ(state([&] { integer(1).equal(text("1"), nullptr); }), "0A000");
   EXPECT_EQ(state([&] { integer(1, boolType).lessThan(integer(1), nullptr); }), "0A000");
   bool lossy = false;
   // A missing conversion is an error here as well; it is not reported as a lossy one.
   EXPECT_EQ(state([&] { interval.castForEquality(integerType, lossy); }), "0A000");
}

TEST_F(FoldingTest, SameTypeCastsCopyWithoutKernel) {
   // The default of a nullable type is null, which several tests below use to obtain a null value.
   SqlValue nullValue = SqlValue::makeDefault(integerType.withNullable(true));
   SqlValue copy = integer(5).castTo(integerType.withNullable(true), ErrorHandling::Trap);
   EXPECT_EQ(copy.getType(), integerType.withNullable(true));
   EXPECT_EQ(copy.getIntegerValue(integerType), 5);
   // Although both types are integers, the cast must still check nullability: a null cannot enter
   // a non-nullable type and raises 23502.
   EXPECT_EQ(state([&] { nullValue.castTo(integerType, ErrorHandling::Trap); }), "23502");
}

TEST_F(FoldingTest, StringCastsNeedATransaction) {
   // Takes away the transaction that SetUp installed; TearDown restores the earlier one
   // regardless.
   TransactionBase::setCurrentTransaction(nullptr);
   EXPECT_EQ(state([&] { integer(5).castTo(textType, ErrorHandling::Trap); }), "25P01");
   // The opposite direction produces no string, so it works without a transaction.
   EXPECT_EQ(text("5").castTo(integerType, ErrorHandling::Trap).getIntegerValue(integerType), 5);
}

TEST_F(FoldingTest, CastForEqualityReportsLossyConversions) {
   // A conversion is lossy when the result no longer equals the input: 1255 with scale 3 is 1.255
   // and becomes 1.26, while 1.250 becomes 1.25 without loss. Values out of range yield zero with
   // the flag set instead of raising an error. Cutting a trailing blank counts as loss for Varchar
   // but not for Char, where trailing blanks carry no meaning.
   struct Case {
      SqlValue value;
      Type target;
      bool lossy;
      const char* text;
   } cases[] = {
      {integer(1250, numeric(18, 3)), numeric(18, 2), false, "1.25"},
      {integer(1255, numeric(18, 3)), numeric(18, 2), true, "1.26"},
      {SqlValue::fromDouble(1.5, doubleType), integerType, true, "2"},
      {SqlValue::fromDouble(2.0, doubleType), integerType, false, "2"},
      {integer(70000), smallintType, true, "0"},
      {integer(123456), numeric(5, 0), true, "0"},
      {integer(99999), numeric(5, 0), false, "99999"},
      {text("abcd"), Type(TypeTag::Varchar, false, 3), true, "abc"},
      {text("abc "), Type(TypeTag::Varchar, false, 3), true, "abc"},
      {text("abc"), Type(TypeTag::Varchar, false, 3), false, "abc"},
      {text("ab   "), Type(TypeTag::Char, false, 3), false, "ab "},
      {text("abcd"), Type(TypeTag::Char, false, 3), true, "abc"},
      {integer(7), textType, false, "7"},
   };
   for (auto& c : cases) {
      // Starts with the opposite of the expected flag, so the check fails if castForEquality
      // leaves it unset.
      bool lossy = !c.lossy;
      SqlValue result = c.value.castForEquality(c.target, lossy);
      EXPECT_EQ(lossy, c.lossy) << c.text;
      EXPECT_EQ(result.toString(nullptr), c.text);
   }
   bool lossy = false;
   // A null has no counterpart in a non-nullable type, so it becomes zero and is reported as
   // lossy.
   SqlValue zero = SqlValue::makeDefault(integerType.withNullable(true)).castForEquality(integerType, lossy);
   EXPECT_TRUE(lossy);
   EXPECT_FALSE(zero.isNull());
   EXPECT_EQ(zero.getIntegerValue(integerType), 0);
}

TEST_F(FoldingTest, Comparisons) {
   SqlValue nullInteger = SqlValue::makeDefault(integerType.withNullable(true));
   // Truth code 0 is true, 1 is false and 2 is null. Operands of different numeric types are
   // compared by value: 2 < 1.50 gives 1, and 1 <= 1.00 gives 0. Two NaN values count as equal,
   // unlike in IEEE arithmetic. The result type is nullable as soon as one operand type is, even
   // for the null-safe comparisons, whose results here are plain truth values.
   struct Case {
      SqlValue result;
      int truth;
      bool nullableType;
   } cases[] = {
      {integer(1).equal(integer(1, bigintType), nullptr), 0, false},
      {integer(2).lessThan(integer(150, numeric(18, 2)), nullptr), 1, false},
      {integer(1).lessOrEqual(integer(100, numeric(18, 2)), nullptr), 0, false},
      {SqlValue::fromDouble(0.5, doubleType).lessThan(integer(1), nullptr), 0, false},
      {SqlValue::fromDouble(std::nan(""), doubleType).equal(SqlValue::fromDouble(std::nan(""), doubleType), nullptr), 0, false},
      {text("abc").lessThan(text("abd"), nullptr), 0, false},
      {text("ab ", Type(TypeTag::Char, false, 3)).equal(text("ab"), nullptr), 0, false},
      {integer(2451545, dateType).notEqual(integer(2451546, dateType), nullptr), 0, false},
      {integer(1).equal(nullInteger, nullptr), 2, true},
      {nullInteger.isNotDistinctFrom(nullInteger, nullptr), 0, true},
      {nullInteger.isDistinctFrom(integer(1), nullptr), 0, true},
      {integer(1).isDistinctFrom(integer(1), nullptr), 1, false},
   };
   for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(cases[i].result.truthCode(false), cases[i].truth) << i;
      EXPECT_EQ(cases[i].result.getType(), Type(TypeTag::Bool, cases[i].nullableType)) << i;
   }
}

TEST_F(FoldingTest, CollatedComparisonsTrimCharacterOperandsOnly) {
   Collator binary{"binary", Collator::byteWiseStrength};
   SqlValue padded = text("ab ", Type(TypeTag::Char, false, 3));
   // The left side is Char, so its padding is removed before the bytes are compared, and "ab "
   // equals "ab".
   SqlValue result = padded.equal(text("ab"), &binary);
   EXPECT_TRUE(result.isTrue());
   EXPECT_EQ(result.getType(), boolType);
   // The same characters as Varchar keep their blank, which makes the two strings different.
   EXPECT_FALSE(text("ab ").equal(text("ab"), &binary).isTrue());
   SqlValue nullText = SqlValue::makeDefault(textType.withNullable(true));
   // A collation does not change how nulls behave: the null-safe comparison gives true, the
   // ordering one gives null.
   EXPECT_TRUE(nullText.isNotDistinctFrom(nullText, &binary).isTrue());
   EXPECT_TRUE(nullText.lessThan(text("a"), &binary).isNull());
   // Under a linguistic collation the letters decide before their case, the bytes not at all.
   const Collator* linguistic = StringRuntime::getCollationInfo("de_DE");
   EXPECT_FALSE(text("a").equal(text("b"), linguistic).isTrue());
   EXPECT_TRUE(text("a").lessThan(text("B"), linguistic).isTrue());
   // By bytes the order is reversed, since the capital B (0x42) comes before the small a (0x61).
   EXPECT_FALSE(text("a").lessThan(text("B"), &binary).isTrue());
   EXPECT_TRUE(text("ab ").equal(text("AB "), StringRuntime::getCollationInfo("de_CI")).isTrue());
}

TEST_F(FoldingTest, ThreeValuedAndOr) {
   const Type nullableBool(TypeTag::Bool, true);
   auto truth = [](int code) { return SqlValue::fromTruthCode(code, false); };
   // The codes are again 0 for true, 1 for false and 2 for null. A false operand decides a
   // conjunction and a true one a disjunction, even next to a null: false with null gives 1 for
   // AND but 2 for OR.
   struct Case {
      int left, right, conjunction, disjunction;
   } cases[] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {1, 1, 1, 1}, {0, 2, 2, 0}, {1, 2, 1, 2}, {2, 2, 2, 2}};
   for (auto& c : cases) {
      // Both operand orders must give the same answer, so a null is tried on the left as well as
      // on the right.
      for (bool swapped : {false, true}) {
         SqlValue a = truth(swapped ? c.right : c.left), b = truth(swapped ? c.left : c.right);
         EXPECT_EQ(a.logicalAnd(b, nullableBool).truthCode(false), c.conjunction);
         EXPECT_EQ(a.logicalOr(b, nullableBool).truthCode(false), c.disjunction);
         // The result type is the one passed in, even when the operands and the result are not
         // null.
         EXPECT_EQ(a.logicalAnd(b, nullableBool).getType(), nullableBool);
      }
   }
}

}
}
