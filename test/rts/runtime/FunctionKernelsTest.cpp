// The function kernels that constant folding calls, against exact arithmetic done the long way: integer and numeric
// quotients and remainders at their edges, the scale rule of numeric quotients, double division's errors, the
// date/time kernels (to_timestamp, age, the extract engine's readings), json access and the descriptions, bit_length
// of a huge text, and the functions that have no kernel.
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/numeric/NumericScales.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using namespace functionnumbers;

// What a kernel answered: its result bytes, NULL, or the SQL state it raised.
struct Answer {
   // Sixteen aligned bytes hold the widest results read here, a RuntimeString or an interval's
   // data128_t. They start at zero, so a zero read after an error says nothing about the kernel;
   // check state and null first.
   alignas(16) unsigned char bytes[16] = {};
   bool null = false;
   // Empty when the kernel returned normally, else the five-character SQL state, or "no kernel"
   // when the catalog had no entry for the types.
   std::string state;

   // T must have the width the kernel writes: an integer kernel fills four bytes and a numeric one
   // eight. Copying the bytes avoids reading the buffer through a pointer of an unrelated type.
   template <class T>
   T as() const {
      T value;
      std::memcpy(&value, bytes, sizeof value);
      return value;
   }
};

// Calls kernels straight from the catalog, without a query around them. The helpers look up a
// handle by function number and argument types, pass values and null flags by address, and turn a
// raised RuntimeException into the SQL state of an Answer, so that a test compares errors and
// values in the same way.
class FunctionKernels : public testing::Test {
   protected:
   // L and R must be the stored forms of the SQL types, since the kernel sees addresses alone:
   // int16_t for smallint, int64_t for numeric, uint64_t for timestamp. A plain int literal for a
   // numeric would give the kernel four bytes where it reads eight, hence the int64_t{2} spellings
   // in the tests.
   template <class L, class R>
   Answer binary(uint32_t function, Type leftType, L left, Type rightType, R right, bool leftNull = false, bool rightNull = false) {
      KernelHandle kernel = KernelCatalog::lookupBinaryFunction(function, leftType, rightType);
      Answer answer;
      // A missing kernel becomes a state of its own, so a comparison with a SQL state or with ""
      // fails with a readable text instead of a call through a null pointer.
      if (!kernel.entry) {
         answer.state = "no kernel";
         return answer;
      }
      try {
         // The handle's entry has no signature of its own; the cast is right because the handle
         // came from the binary lookup. The context comes from the same handle and belongs to that
         // kernel.
         reinterpret_cast<BinaryKernel>(kernel.entry)(&resources, &left, &leftNull, &right, &rightNull, answer.bytes, &answer.null, kernel.context());
      } catch (const RuntimeException& error) {
         answer.state = toString(error.state);
      }
      return answer;
   }
   // The same contract as binary() with one argument: V must be the stored form of the type, and
   // the value is passed even when the null flag is set, so a test can put a misleading value
   // behind a NULL.
   template <class V>
   Answer unary(uint32_t function, Type type, V value, bool null = false) {
      KernelHandle kernel = KernelCatalog::lookupUnaryFunction(function, type);
      Answer answer;
      if (!kernel.entry) {
         answer.state = "no kernel";
         return answer;
      }
      try {
         reinterpret_cast<UnaryKernel>(kernel.entry)(&resources, &value, &null, answer.bytes, &answer.null, kernel.context());
      } catch (const RuntimeException& error) {
         answer.state = toString(error.state);
      }
      return answer;
   }
   // The bytes live in the query's allocator with query lifetime, so the string stays valid after
   // the argument is gone, for as long as the fixture's resources exist.
   RuntimeString text(const std::string& value) {
      return resources.stringAllocator.createString(value.data(), static_cast<uint32_t>(value.size()), StringLifetime::Query);
   }

   // The resources are built from the environment's transaction, so the environment must be
   // declared first; members are destroyed in reverse order, which keeps the transaction alive
   // until the resources are gone.
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
};

// For answers that hold a text and are not NULL. The string is kept in a local because a short one
// stores its characters inside itself, and data() would dangle if it were taken from a temporary.
std::string textOf(const Answer& answer) {
   RuntimeString value = answer.as<RuntimeString>();
   return std::string(value.data(), value.length());
}

// The quotient of |n| by |d| rounded half away from zero, by subtracting the divisor's multiples digit by digit.
unsigned __int128 longDivision(unsigned __int128 n, unsigned __int128 d, bool round) {
   // Works for a divisor from 1 to 2^127: the remainder stays below the divisor, so shifting it
   // left by one bit fits in 128 bits. A zero divisor has no meaning here, and the tests handle it
   // before they call.
   unsigned __int128 quotient = 0, remainder = 0;
   for (int bit = 127; bit >= 0; --bit) {
      remainder = remainder << 1 | ((n >> bit) & 1);
      quotient <<= 1;
      if (remainder >= d) {
         remainder -= d;
         quotient |= 1;
      }
   }
   // The remainder is compared with d - remainder rather than doubled, which cannot overflow. For
   // 14 / 4 the quotient is 3 and the remainder 2; 2 >= 4 - 2 rounds it up to 4. For 5 / 4 the
   // remainder 1 is below 3 and the quotient stays 1.
   return round && remainder >= d - remainder ? quotient + 1 : quotient;
}

__int128 signedLongDivision(__int128 n, __int128 d, bool round) {
   // Dividing magnitudes and restoring the sign afterwards makes both modes symmetric around zero:
   // -7 / 2 cuts to -3, and -7 / 4 = -1.75 rounds to -2.
   auto magnitude = [](__int128 v) { return v < 0 ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v); };
   auto q = static_cast<__int128>(longDivision(magnitude(n), magnitude(d), round));
   return (n < 0) != (d < 0) ? -q : q;
}

// Exact up to 10^38, the greatest power of ten that a signed 128-bit integer holds.
__int128 pow10(unsigned exponent) {
   __int128 result = 1;
   while (exponent--) result *= 10;
   return result;
}

TEST_F(FunctionKernels, IntegerQuotientsAndRemaindersAnswerAsExactArithmeticDoes) {
   // The limits of all three widths, the neighbour of the smallest bigint, and small values of
   // both signs. Every ordered pair is tried, so each edge appears as dividend and as divisor.
   const std::vector<int64_t> edges = {INT64_MIN, INT64_MIN + 1, INT32_MIN, INT16_MIN, -7, -2, -1, 0, 1, 2, 7, INT16_MAX, INT32_MAX, INT64_MAX};
   struct Width {
      TypeTag tag;
      int64_t low, high;
   };
   const Width widths[] = {{TypeTag::SmallInt, INT16_MIN, INT16_MAX}, {TypeTag::Integer, INT32_MIN, INT32_MAX}, {TypeTag::BigInt, INT64_MIN, INT64_MAX}};
   for (Width width : widths) {
      const Type type(width.tag, false);
      for (int64_t a : edges) {
         for (int64_t b : edges) {
            // A value outside the width would wrap in the narrowing casts below, and the kernel
            // would then divide other numbers than the expectation does.
            if (a < width.low || a > width.high || b < width.low || b > width.high) continue;
            for (uint32_t function : {Div, IntegerDiv, Mod}) {
               SCOPED_TRACE(std::to_string(a) + " op" + std::to_string(function) + " " + std::to_string(b) + " tag " + std::to_string(type.getTagCode()));
               Answer answer = width.tag == TypeTag::SmallInt ? binary(function, type, static_cast<int16_t>(a), type, static_cast<int16_t>(b))
                               : width.tag == TypeTag::Integer ? binary(function, type, static_cast<int32_t>(a), type, static_cast<int32_t>(b))
                                                               : binary(function, type, a, type, b);
               // Division by zero comes first: the reference division needs a divisor other than
               // zero, and all three functions must raise 22012 here, the remainder included.
               if (b == 0) {
                  EXPECT_EQ(answer.state, "22012");
                  continue;
               }
               // The quotient truncates toward zero and the remainder takes the dividend's sign: MIN % -1 is 0.
               __int128 quotient = signedLongDivision(a, b, false);
               __int128 expected = function == Mod ? a - quotient * b : quotient;
               // The reference is computed in 128 bits, so a quotient one past the type is still
               // visible: for smallint, -32768 / -1 is 32768, above 32767, and the kernel must
               // raise 22003. The remainder of the same pair is 0 and passes.
               if (expected < width.low || expected > width.high) {
                  EXPECT_EQ(answer.state, "22003");
                  continue;
               }
               ASSERT_EQ(answer.state, "");
               int64_t got = width.tag == TypeTag::SmallInt  ? answer.as<int16_t>()
                             : width.tag == TypeTag::Integer ? answer.as<int32_t>()
                                                             : answer.as<int64_t>();
               EXPECT_EQ(got, static_cast<int64_t>(expected));
            }
         }
      }
   }
}

// The static scale of a quotient: the room its integer digits leave within 17, at least six by a whole divisor.
TEST_F(FunctionKernels, QuotientScalesFollowTheDividendsDigitsAndTheDivisorsScale) {
   struct Case {
      uint32_t leftPrecision, leftScale, rightScale, scale, precision;
   };
   // The rows fit a count of integer digits of leftPrecision - leftScale + rightScale. For {10, 2,
   // 2} that is 8 + 2 = 10, which leaves 17 - 10 = 7 places. For {18, 2, 0} it is 16, which leaves
   // one place; the whole divisor raises that to six, and the precision stops at 18 instead of 22.
   const Case cases[] = {
      {18, 0, 0, 6, 18},  // 7::numeric * 2 / 4 and bigint / numeric: declared 18 digits, six places
      {10, 0, 0, 7, 17},  // 7::numeric / 4
      {18, 2, 0, 6, 18},  // a sum of numeric(15,2) by a count
      {3, 2, 0, 16, 17},  // 1.25 / 3
      {13, 1, 3, 3, 18},  // 123456789012.5 / 0.001: the divisor's places raise the quotient, the room decides
      {18, 0, 2, 2, 18},  // no room: the operands' scales
      {10, 2, 2, 7, 17},  //
      {5, 4, 8, 8, 17},   //
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.leftPrecision) + "," + std::to_string(c.leftScale) + " / scale " + std::to_string(c.rightScale));
      EXPECT_EQ(numericscales::quotientScale(c.leftPrecision, c.leftScale, c.rightScale), c.scale);
      EXPECT_EQ(numericscales::quotientPrecision(c.leftPrecision, c.leftScale, c.rightScale), c.precision);
   }
}

TEST_F(FunctionKernels, NumericQuotientsAreTheLongDivisionRoundedHalfAwayAtTheirScale) {
   struct Operand {
      uint32_t precision, scale;
      int64_t stored;
   };
   // Stored numerics are integers scaled by a power of ten: {5, 4, 19999} is 1.9999 and {3, 2,
   // -125} is -1.25. INT64_MAX is there to push quotients out of the 64-bit range.
   const Operand dividends[] = {{18, 0, 14},   {18, 0, 8},    {10, 0, -7},           {5, 4, 19999}, {13, 1, 1234567890125},
                                {18, 2, 1457}, {3, 2, -125}, {18, 0, 999999999999}, {15, 4, 3000}, {18, 0, INT64_MAX}};
   // Whole and fractional divisors of both signs. The 1 at scale 3 is 0.001, so dividing by it
   // enlarges the value a thousandfold; the last entry is the zero that must raise 22012.
   const Operand divisors[] = {{10, 0, 4}, {10, 0, 16}, {1, 0, 3}, {5, 1, -25}, {4, 3, 1}, {2, 2, 30}, {18, 0, -7}, {18, 0, -9223372036854775807}, {10, 0, 0}};
   for (const Operand& a : dividends) {
      for (const Operand& b : divisors) {
         const Type left(TypeTag::Numeric, false, a.precision, static_cast<uint16_t>(a.scale));
         const Type right(TypeTag::Numeric, false, b.precision, static_cast<uint16_t>(b.scale));
         SCOPED_TRACE(std::to_string(a.stored) + "e-" + std::to_string(a.scale) + " / " + std::to_string(b.stored) + "e-" + std::to_string(b.scale));
         Answer answer = binary(Div, left, a.stored, right, b.stored);
         if (b.stored == 0) {
            EXPECT_EQ(answer.state, "22012");
            continue;
         }
         // The scale follows from the declared types, not from the stored values, so one pair of
         // types yields the same scale for any operands. The previous test pins this function,
         // which lets it serve as a given here.
         const uint32_t scale = numericscales::quotientScale(a.precision, a.scale, b.scale);
         // value = (A / 10^s1) / (B / 10^s2), stored at the scale S: A * 10^(s2 + S) / (B * 10^s1).
         __int128 expected = signedLongDivision(a.stored * pow10(b.scale + scale), b.stored * pow10(a.scale), true);
         // The 64-bit slot is the bound, not the 18 declared digits. INT64_MAX / 4 at six places
         // would be stored as about 2.3e24, so the kernel must raise 22003.
         if (expected < INT64_MIN || expected > INT64_MAX) {
            EXPECT_EQ(answer.state, "22003");
            continue;
         }
         ASSERT_EQ(answer.state, "");
         EXPECT_EQ(answer.as<int64_t>(), static_cast<int64_t>(expected));
      }
   }
   // The whole quotient, div(): cut toward zero, never rounded first (div(1.9999, 2) is 0).
   const Type digits(TypeTag::Numeric, false, 5, 4), whole(TypeTag::Numeric, false, 1, 0);
   EXPECT_EQ(binary(IntegerDiv, digits, int64_t{19999}, whole, int64_t{2}).as<int64_t>(), 0);
   // -7.9999 / 2 is -3.99995. Cutting toward zero gives -3, where rounding or taking the floor
   // would give -4.
   EXPECT_EQ(binary(IntegerDiv, digits, int64_t{-79999}, whole, int64_t{2}).as<int64_t>(), -3);
   // A NULL divisor gives NULL whatever its slot holds.
   EXPECT_TRUE(binary(Div, digits, int64_t{1}, whole, int64_t{0}, false, true).null);
}

TEST_F(FunctionKernels, DoubleDivisionRaisesAsPostgresAndNeverReadsANullDivisor) {
   const Type dbl(TypeTag::Double, false);
   const double infinity = std::numeric_limits<double>::infinity(), nan = std::nan("");
   struct Case {
      uint32_t function;
      double left, right;
      const char* state;
   };
   // A result that overflows is refused, such as 1e308 / 1e-10, and so is one that underflows to
   // zero from operands that are not zero, such as 1e-300 / 1e300. Infinity and NaN among the
   // operands carry through without an error, even NaN / 0, and 1 / infinity is an accepted zero.
   const Case cases[] = {
      {Div, 1.0, 0.0, "22012"}, {Div, 0.0, 0.0, "22012"}, {Div, 1e308, 1e-10, "22003"}, {Div, 1e-300, 1e300, "22003"},
      {Mul, 1e308, 10.0, "22003"}, {Mul, 1e-300, 1e-300, "22003"}, {Add, 1.7e308, 1.7e308, "22003"},
      {Div, infinity, 2.0, ""}, {Div, nan, 0.0, ""}, {Div, 1.0, infinity, ""}, {Div, 7.0, 2.0, ""},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.left) + " op" + std::to_string(c.function) + " " + std::to_string(c.right));
      Answer answer = binary(c.function, dbl, c.left, dbl, c.right);
      EXPECT_EQ(answer.state, c.state);
   }
   EXPECT_EQ(binary(Div, dbl, 7.0, dbl, 2.0).as<double>(), 3.5);
   // The slot of a NULL divisor holds 0; the quotient is NULL, not 22012.
   Answer nullDivisor = binary(Div, dbl, 1.0, dbl, 0.0, false, true);
   EXPECT_EQ(nullDivisor.state, "");
   EXPECT_TRUE(nullDivisor.null);
}

TEST_F(FunctionKernels, MathematicsKeepsZerosSignsAndGivesFactorialsOfNegativesOne) {
   const Type dbl(TypeTag::Double, false), smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false);
   // abs negates only what is below zero; neg flips the sign.
   EXPECT_TRUE(std::signbit(unary(Abs, dbl, -0.0).as<double>()));
   EXPECT_EQ(unary(Abs, dbl, -2.5).as<double>(), 2.5);
   // The two zeros compare equal, so the sign bit is read instead of the value.
   EXPECT_TRUE(std::signbit(unary(Neg, dbl, 0.0).as<double>()));
   // The smallest value of a two's complement type has no positive counterpart: 32768 does not fit
   // a smallint, so abs must raise 22003. The integer negation below meets the same limit.
   EXPECT_EQ(unary(Abs, smallint, int16_t{INT16_MIN}).state, "22003");
   EXPECT_EQ(unary(Neg, integer, int32_t{INT32_MIN}).state, "22003");
   // NaN is neither above nor below zero, so its sign is 0 and not NaN.
   EXPECT_EQ(unary(Sign, dbl, std::nan("")).as<double>(), 0.0);
   for (int32_t n : {-5, 0, 1}) EXPECT_EQ(unary(Factorial, integer, n).as<int64_t>(), 1) << n;
   // 20! is the last factorial that fits 64 bits; 21! is about 5.1e19, above the limit of about
   // 9.2e18.
   EXPECT_EQ(unary(Factorial, integer, int32_t{20}).as<int64_t>(), 2432902008176640000);
   EXPECT_EQ(unary(Factorial, integer, int32_t{21}).state, "22003");
   // Powers: zero to a negative power is refused, a result beyond the doubles or below them is out of range.
   EXPECT_EQ(binary(Power, dbl, 0.0, dbl, -1.0).state, "2201F");
   // 10^400 lies above the greatest double, about 1.8e308, and 10^-400 below the smallest one
   // above zero. Neither may come back quietly as infinity or 0.
   EXPECT_EQ(binary(Power, dbl, 10.0, dbl, 400.0).state, "22003");
   EXPECT_EQ(binary(Power, dbl, 10.0, dbl, -400.0).state, "22003");
   EXPECT_EQ(binary(Power, dbl, 2.0, dbl, 10.0).as<double>(), 1024.0);
}

// The engine's variants answer NULL where the plain functions raise, and the plain functions' values elsewhere.
TEST_F(FunctionKernels, EngineVariantsAreNullWhereThePlainFunctionsRaise) {
   const Type dbl(TypeTag::Double, false), integer(TypeTag::Integer, false);
   struct Case {
      uint32_t variant, plain;
      double argument;
   };
   // The table holds no expected results: the plain function's answer decides. Variants therefore
   // appear with arguments on either side of the domain, such as -1 and 2 for the square root; cot
   // has its refused arguments further down.
   const Case unaryCases[] = {{KvSqrt, Sqrt, -1.0}, {KvSqrt, Sqrt, 2.0}, {KvLn, Ln, 0.0}, {KvLn, Ln, -1.0}, {KvLn, Ln, 2.0}, {KvAcos, Acos, 2.0},
                              {KvAcos, Acos, 0.5}, {KvAsin, Asin, -1.5}, {KvAsin, Asin, 0.5}, {KvCot, Cot, 1.0}};
   for (const Case& c : unaryCases) {
      SCOPED_TRACE(std::to_string(c.variant) + " of " + std::to_string(c.argument));
      Answer plain = unary(c.plain, dbl, c.argument), variant = unary(c.variant, dbl, c.argument);
      ASSERT_EQ(variant.state, "");
      // The variant is NULL exactly when the plain function raised, and it must not raise itself,
      // as the line above asserts.
      EXPECT_EQ(variant.null, !plain.state.empty());
      if (plain.state.empty()) {
         EXPECT_EQ(variant.as<double>(), plain.as<double>());
      }
   }
   for (double angle : {0.0, -0.0, std::numeric_limits<double>::infinity()}) EXPECT_TRUE(unary(KvCot, dbl, angle).null) << angle;
   // Crossed with three second arguments, these give both outcomes. For instance 0 to the power -1
   // raises 2201F in the plain function, as the test before shows, so the variant must be NULL.
   const Case binaryCases[] = {{KvLog, Log, -1.0}, {KvLog, Log, 100.0}, {KvPower, Power, 0.0}, {KvPower, Power, -8.0}, {KvPower, Power, 2.0}};
   for (const Case& c : binaryCases) {
      for (double second : {-1.0, 0.5, 10.0}) {
         SCOPED_TRACE(std::to_string(c.variant) + " of " + std::to_string(c.argument) + ", " + std::to_string(second));
         Answer plain = binary(c.plain, dbl, c.argument, dbl, second), variant = binary(c.variant, dbl, c.argument, dbl, second);
         ASSERT_EQ(variant.state, "");
         EXPECT_EQ(variant.null, !plain.state.empty());
         if (plain.state.empty()) {
            EXPECT_EQ(variant.as<double>(), plain.as<double>());
         }
      }
   }
   // The slot holds 4.0, whose root exists, so a NULL answer can come from the flag alone.
   EXPECT_TRUE(unary(KvSqrt, dbl, 4.0, true).null);
   // A tie that separates the rounding rules: away from zero gives 3, to even would give 2.
   EXPECT_EQ(binary(KvRound, dbl, 2.5, integer, int32_t{0}).as<double>(), 3.0);
   const Type numeric(TypeTag::Numeric, false, 5, 3);
   // -2500 at scale 3 is -2.500, again a tie. The variant is held to the plain function's stored
   // value, whatever scale that has.
   EXPECT_EQ(binary(KvRound, numeric, int64_t{-2500}, integer, int32_t{0}).as<int64_t>(), binary(Round, numeric, int64_t{-2500}, integer, int32_t{0}).as<int64_t>());
}

TEST_F(FunctionKernels, DateAndTimeKernelsComputeAsTheRunTime) {
   const Type dbl(TypeTag::Double, false), timestamp(TypeTag::Timestamp, false), varchar(TypeTag::Varchar, false);
   // The stored timestamp of second 0 of to_timestamp. Stored values count microseconds, so -1.5
   // seconds has to land 1500000 below it.
   const uint64_t epoch = 210866803200000000;
   // to_timestamp: seconds since 1970 to the microsecond; NaN is no timestamp, and the engine has no infinite ones.
   EXPECT_EQ(unary(EpochToTimestamp, dbl, -1.5).as<uint64_t>(), epoch - 1500000);
   EXPECT_EQ(unary(EpochToTimestamp, dbl, 86400.0).as<uint64_t>(), epoch + DateTimeRuntime::microsecondsPerDay);
   EXPECT_EQ(unary(EpochToTimestamp, dbl, std::nan("")).state, "22008");
   EXPECT_EQ(unary(EpochToTimestamp, dbl, std::numeric_limits<double>::infinity()).state, "0A000");
   EXPECT_TRUE(unary(EpochToTimestamp, dbl, 0.0, true).null);
   // age: the calendar difference, 43 years 9 months 27 days.
   auto instant = [&](const char* value) { return DateTimeIO::inputText(timestamp, value).low; };
   // The difference is taken by calendar fields: 10 - 13 days borrows a month of 30 and gives 27,
   // 4 - 6 months less the borrowed one borrows a year and gives 9, and 44 years less one leave
   // 43.
   Answer age = binary(Age, timestamp, instant("2001-04-10"), timestamp, instant("1957-06-13"));
   ASSERT_EQ(age.state, "");
   const data128_t interval = age.as<data128_t>();
   // An interval keeps its months in the upper half of high, its days in the lower half, and the
   // time of day part in low. Years have no field of their own, so 43 years and 9 months are 525
   // months.
   EXPECT_EQ(static_cast<int32_t>(interval.high >> 32), 43 * 12 + 9);
   EXPECT_EQ(static_cast<int32_t>(interval.high), 27);
   EXPECT_EQ(static_cast<int64_t>(interval.low), 0);
   EXPECT_TRUE(binary(Age, timestamp, instant("2001-04-10"), timestamp, uint64_t{0}, false, true).null);
   // isdate never answers NULL; kvdate is NULL for text it cannot read.
   Answer isDate = unary(IsDate, varchar, RuntimeString(), true);
   EXPECT_FALSE(isDate.null);
   EXPECT_EQ(isDate.as<uint8_t>(), 0);
   EXPECT_EQ(unary(IsDate, varchar, text("2000-12-01")).as<uint8_t>(), 1);
   EXPECT_EQ(unary(IsDate, varchar, text("no date")).as<uint8_t>(), 0);
   EXPECT_TRUE(unary(KvDate, varchar, text("no date")).null);
}

TEST_F(FunctionKernels, JsonAccessAndDescriptionsGiveNullWhereNothingIsThere) {
   const Type json(TypeTag::JSON, false), varchar(TypeTag::Varchar, false), integer(TypeTag::Integer, false), oid(TypeTag::Oid, false);
   const RuntimeString document = text(R"({"a": "x", "n": null, "list": [1, 2, 3]})");
   struct Case {
      uint32_t function;
      std::string key;
      std::optional<std::string> expected;
   };
   // Traverse answers JSON, so a string keeps its quotes and a JSON null is the text null.
   // TraverseDeref answers plain text: the quotes go, and the same JSON null becomes SQL NULL. A
   // key that is absent is SQL NULL, not an error.
   const Case cases[] = {
      {Traverse, "a", "\"x\""}, {TraverseDeref, "a", "x"}, {Traverse, "b", std::nullopt}, {TraverseDeref, "n", std::nullopt}, {Traverse, "n", "null"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.key);
      Answer answer = binary(c.function, json, document, varchar, text(c.key));
      ASSERT_EQ(answer.state, "");
      EXPECT_EQ(answer.null ? std::nullopt : std::optional<std::string>(textOf(answer)), c.expected);
   }
   // The inner answer is itself JSON and serves as the next document. A negative index counts from
   // the end, so -1 picks the 3 of [1, 2, 3].
   Answer list = binary(Traverse, json, binary(Traverse, json, document, varchar, text("list")).as<RuntimeString>(), integer, int32_t{-1});
   EXPECT_EQ(textOf(list), "3");
   EXPECT_TRUE(binary(Traverse, json, document, varchar, text("a"), false, true).null);
   for (uint32_t function : {ObjDescription, ShObjDescription}) EXPECT_TRUE(binary(function, oid, uint32_t{1259}, varchar, text("pg_class")).null);
}

// Casts that raise round first and then test the target's range; the masked ones give NULL where these raise.
TEST_F(FunctionKernels, CastsRoundBeforeTheyTestTheRangeAndRaiseThePostgresStates) {
   // The value is passed by untyped address, so the caller must store it in the source type's
   // form. Unlike unary(), the entry is called without a test, so use it for pairs that have a
   // kernel in the given mode.
   auto cast = [&](Type from, Type to, const void* value, ErrorHandling::Type mode) {
      KernelHandle kernel = KernelCatalog::lookupCast(from, to, mode);
      Answer answer;
      bool null = false;
      try {
         reinterpret_cast<UnaryKernel>(kernel.entry)(&resources, value, &null, answer.bytes, &answer.null, kernel.context());
      } catch (const RuntimeException& error) {
         answer.state = toString(error.state);
      }
      return answer;
   };
   const Type varchar(TypeTag::Varchar, false), smallint(TypeTag::SmallInt, false), bigint(TypeTag::BigInt, false), dbl(TypeTag::Double, false);
   // At scale 1 these are 32767.4, which rounds into the smallint range, and -32768.5, which
   // rounds away from zero to -32769 and leaves it. The third number fits 64 bits but has one
   // digit more than numeric(18,0) allows.
   const int64_t justBelow = 327674, justAbove = -327685, nineteenDigits = 1234567890123456789;
   EXPECT_EQ(cast(Type(TypeTag::Numeric, false, 6, 1), smallint, &justBelow, ErrorHandling::Trap).as<int16_t>(), 32767);
   EXPECT_EQ(cast(Type(TypeTag::Numeric, false, 7, 1), smallint, &justAbove, ErrorHandling::Trap).state, "22003");
   EXPECT_EQ(cast(bigint, Type(TypeTag::Numeric, false, 18, 0), &nineteenDigits, ErrorHandling::Trap).state, "22003");
   // 100e-2 is exactly 1, so the exponent must be applied before the digits are judged; 1e400
   // exceeds the doubles; the byte 0xFF cannot begin a character in UTF-8.
   const RuntimeString hundredths = text("100e-2"), empty = text(""), huge = text("1e400"), badLead = text("\xff");
   EXPECT_EQ(cast(varchar, Type(TypeTag::Numeric, false, 7, 0), &hundredths, ErrorHandling::Trap).as<int64_t>(), 1);
   // The array tag is formed from the element's tag by setting its lowest bit.
   const Type integerArray(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) | 1), false);
   EXPECT_EQ(cast(varchar, integerArray, &empty, ErrorHandling::Trap).state, "22P02");
   EXPECT_TRUE(cast(varchar, integerArray, &empty, ErrorHandling::Mask).null);
   EXPECT_EQ(cast(varchar, dbl, &huge, ErrorHandling::Trap).state, "22003");
   EXPECT_TRUE(cast(varchar, dbl, &huge, ErrorHandling::Mask).null);
   EXPECT_EQ(cast(varchar, Type(TypeTag::Char1, false), &badLead, ErrorHandling::Trap).state, "22021");
}

// The null tests look at the flag alone and never answer NULL; the truth helpers answer NULL for NULL; not is strict.
TEST_F(FunctionKernels, NullTestsAndNot) {
   struct Case {
      uint32_t function;
      bool null;
      std::optional<bool> expected;
   };
   // The slot holds a true value throughout. Not must turn it into false, while FalseOrNull gives
   // false and TrueOrNull true for anything that is not NULL.
   const Case cases[] = {
      {IsNull, true, true},   {IsNull, false, false},      {IsNotNull, true, false},  {IsNotNull, false, true},
      {TrueOrNull, true, {}}, {TrueOrNull, false, true},   {FalseOrNull, true, {}},   {FalseOrNull, false, false},
      {Not, true, {}},        {Not, false, false},
   };
   // The types differ in stored width, one, eight and sixteen bytes, which shows that the null
   // tests work for any of them without depending on the value.
   for (Type type : {Type(TypeTag::Bool, true), Type(TypeTag::Timestamp, true), Type(TypeTag::Interval, true)}) {
      for (const Case& c : cases) {
         // Negation is defined for booleans alone, so its cases are skipped for the other types.
         if (c.function == Not && type.getTag() != TypeTag::Bool) continue;
         SCOPED_TRACE(std::to_string(c.function) + " tag " + std::to_string(type.getTagCode()) + (c.null ? " NULL" : ""));
         // Sixteen bytes hold each of the types; the first byte makes the boolean true.
         Answer answer = unary(c.function, type, data128_t{1, 0}, c.null);
         ASSERT_EQ(answer.state, "");
         EXPECT_EQ(answer.null ? std::nullopt : std::optional<bool>(answer.as<uint8_t>() != 0), c.expected);
      }
   }
}

// The kernels that read the session or its catalog, which folding calls as generated code calls the run time (folding
// leaves current_setting to run time: UnaryExpressionTest); those that make texts take the query's allocator.
TEST_F(FunctionKernels, FunctionsThatReadTheSessionOrItsCatalogHaveKernels) {
   const Type oid(TypeTag::Oid, false), regclass(TypeTag::RegClass, false), varchar(TypeTag::Varchar, false), integer(TypeTag::Integer, false);
   for (Type identifier : {oid, regclass}) {
      for (uint32_t function : {PgTableIsVisible, PgFunctionIsVisible}) EXPECT_NE(KernelCatalog::lookupUnaryFunction(function, identifier).entry, nullptr);
      // The flag tells a caller that the kernel must be handed real query resources. Just the
      // lookup is tested here; no kernel is called.
      EXPECT_TRUE(KernelCatalog::lookupUnaryFunction(PgGetUserById, identifier).needsQueryResources);
      EXPECT_TRUE(KernelCatalog::lookupBinaryFunction(ColDescription, identifier, integer).needsQueryResources);
   }
   for (uint32_t function : {CurrentSetting, KvDumpSQLAst}) EXPECT_TRUE(KernelCatalog::lookupUnaryFunction(function, varchar).needsQueryResources);
   // Only the types analysis gives them.
   EXPECT_EQ(KernelCatalog::lookupUnaryFunction(PgTableIsVisible, varchar).entry, nullptr);
   // The lookup goes by the argument types given and converts nothing: a type outside the
   // function's own yields an empty entry, which a caller has to test for.
   EXPECT_EQ(KernelCatalog::lookupUnaryFunction(CurrentSetting, oid).entry, nullptr);
   EXPECT_EQ(KernelCatalog::lookupBinaryFunction(ColDescription, oid, varchar).entry, nullptr);
}

TEST_F(FunctionKernels, BitLengthOfAHugeTextIsOutOfRange) {
   const Type varchar(TypeTag::Varchar, false);
   const char bytes[16] = "xxxxxxxxxxxxxxx";
   // Only the length is read before the range test.
   EXPECT_EQ(unary(BitLength, varchar, RuntimeString::view(bytes, (1u << 28) - 1)).as<int32_t>(), static_cast<int32_t>(((1u << 28) - 1) * 8));
   // 2^28 bytes are 2^31 bits, one more than the greatest integer. The length below it gives
   // 2147483640 and still fits.
   EXPECT_EQ(unary(BitLength, varchar, RuntimeString::view(bytes, 1u << 28)).state, "22003");
}

}
}
