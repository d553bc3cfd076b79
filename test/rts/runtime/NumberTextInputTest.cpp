// Tests of the text input of integers, numerics and doubles: signs and parentheses, white space, thousands
// groups, fractions and exponents, the limits of each type, the states of refused text, and the Mask and
// KnownSafe forms.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norda {
namespace {

// Feeds decimal text to the readers and checks the exact value or the SQL state that comes back.
// Most tests loop over a table: viewOf wraps a row's text, a NumericRuntime function reads it, and
// outcomeOf turns a value or a refusal into one string, so a single comparison covers both.
// Numerics come back unscaled, so 12.5 at scale 2 is expected as 1250. Two states recur: 22P02 for
// text that is no number and 22003 for a number the type cannot hold. Doubles are compared
// directly, and the Mask forms report through a flag instead of an exception.
RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

// The value read, or the SQL state of the refusal.
template <typename Read>
std::string outcomeOf(Read read) {
   // The result is assigned only when read returns, so an empty state means the value is there.
   // This suits integers and unscaled numerics, which std::to_string writes exactly; doubles do
   // not go through here.
   std::string result;
   std::string state = test::sqlstateOf([&] { result = std::to_string(read()); });
   return state.empty() ? result : state;
}

// The tag picks the range to check against. A value of 22003 would look the same as the range
// refusal, so no row should use a text with that value.
struct Case {
   std::string text;
   TypeTag tag;
   std::string expected;
};

// The range is judged while the digits are read, so what comes first decides the state: 40000 has
// left smallint before its comma and 99999 before its letter, hence 22003 for both. Leading zeros
// count neither towards the range nor towards the length of the first group, as 0000,123 shows.
TEST(NumberTextInputTest, IntegersWithSignsGroupsAndZeroFractions) {
   // Parentheses negate, so (2147483648) must reach the minimum although its digits alone are one
   // beyond the maximum. A fraction is accepted as long as it holds only zeros, or nothing at all
   // after the point.
   const Case cases[] = {
      {" 42 ", TypeTag::Integer, "42"},
      {"\t\n7\r\n", TypeTag::Integer, "7"},
      {"(5)", TypeTag::Integer, "-5"},
      {"+9", TypeTag::Integer, "9"},
      {"-0", TypeTag::Integer, "0"},
      {"1,234,567", TypeTag::Integer, "1234567"},
      {",123", TypeTag::Integer, "123"},
      {"0000,123", TypeTag::Integer, "123"},
      {"1,234.00", TypeTag::Integer, "1234"},
      {"1.", TypeTag::Integer, "1"},
      {"1.000", TypeTag::Integer, "1"},
      {".0", TypeTag::Integer, "0"},
      {"-.0", TypeTag::Integer, "0"},
      {"2147483647", TypeTag::Integer, "2147483647"},
      {"-2147483648", TypeTag::Integer, "-2147483648"},
      {"(2147483648)", TypeTag::Integer, "-2147483648"},
      {"0000000000000000002147483647", TypeTag::Integer, "2147483647"},
      {"2147483648", TypeTag::Integer, "22003"},
      {"-2147483649", TypeTag::Integer, "22003"},
      {"12345678901,123", TypeTag::Integer, "22003"},
      {"-32768", TypeTag::SmallInt, "-32768"},
      {"32768", TypeTag::SmallInt, "22003"},
      {"99999a", TypeTag::SmallInt, "22003"},
      {"40000,123", TypeTag::SmallInt, "22003"},
      {"9,223,372,036,854,775,807", TypeTag::BigInt, "9223372036854775807"},
      {"-9223372036854775808", TypeTag::BigInt, "-9223372036854775808"},
      {"9223372036854775808", TypeTag::BigInt, "22003"},
      {"99999999999999999999", TypeTag::BigInt, "22003"},
   };
   for (const Case& c : cases)
      EXPECT_EQ(outcomeOf([&] { return NumericRuntime::parseInteger(Type(c.tag, false), viewOf(c.text)); }), c.expected) << c.text;
}

// There is no table of expected values: each text is read twice for each type and the two outcomes
// must agree. This finds a difference between the two readings but not a mistake they share, which
// is left to the tables of the other tests.
TEST(NumberTextInputTest, PlainTextReadsAsItsPaddedFormDoes) {
   // Plain digits (with a sign and a point for numerics) are read without the general reading, which a blank
   // on each side forces: both give the same value or the same refusal.
   const std::vector<std::string> texts{"0", "7", "-0", "007", "-7", "32767", "32768", "-32768", "99999", "2147483647", "2147483648",
      "999999999999999999", "123456789012345678", "9223372036854775807", "0.00", "1.5", "12345.67", "-0.04", "0.000", "100.50",
      "999.99", "1000.00", "-999.995", "99999999999999.99", "9999999999999.99", "1.", "-1.5", ".5", "5.0", "123456789012345678.0",
      "00000000000000000012.34", "-", "1.2.3", "1-2"};
   // The precisions put some texts right at the edge. For numeric(5,2), 999.99 is 99999 and fits,
   // while -999.995 rounds to -100000, six digits, and is refused. For numeric(15,2),
   // 9999999999999.99 has exactly 15 digits and one more nine is too many.
   const Type types[] = {Type(TypeTag::SmallInt, false), Type(TypeTag::Integer, false), Type(TypeTag::BigInt, false),
      Type(TypeTag::Numeric, false, 15, 2), Type(TypeTag::Numeric, false, 5, 2), Type(TypeTag::Numeric, false, 4, 0),
      Type(TypeTag::Numeric, false, 18, 3), Type(TypeTag::Numeric, false, 18, 0)};
   for (const Type& type : types)
      for (const std::string& text : texts) {
         // The tag chooses the reader, and outcomeOf makes the results of both comparable,
         // refusals included.
         auto read = [&](const std::string& form) {
            return outcomeOf([&] {
               return type.getTag() == TypeTag::Numeric ? NumericRuntime::parseNumeric(type, viewOf(form)) : NumericRuntime::parseInteger(type, viewOf(form));
            });
         };
         // Refused texts matter as much here: "-" or "1.2.3" must give the same state with and
         // without the blanks.
         EXPECT_EQ(read(text), read(" " + text + " ")) << text << " as " << static_cast<int>(type.getTag()) << "(" << type.getFirstModifier() << ")";
      }
}

// Parentheses take digits only, with no sign or blank inside and no sign before them. Blanks may
// surround a number but not split it, and a fraction with a digit other than zero is refused
// rather than rounded, so 1.05 is as invalid as 1.5.
TEST(NumberTextInputTest, IntegerTextThatIsNoNumberIsInvalid) {
   // The texts are std::string because the last one ends in a NUL that belongs to it: the length
   // of 8 keeps that byte, which must be refused like any other stray character and not taken for
   // the end.
   for (const std::string& text : std::vector<std::string>{"", " ", "-", "+", "()", "( 5)", "(5 )", "(-5)", "-(5)", "+-9", "--9", "(5", "5)", "1234,567", "12,34", "1,234.5",
                            ".", "-.", "(.)", "1.5", "1.05", "1e5", "0x10", "1_000", "1 2", "12345a", std::string("1234567\0", 8)}) {
      EXPECT_EQ(outcomeOf([&] { return NumericRuntime::parseInteger(Type(TypeTag::Integer, false), viewOf(text)); }), "22P02") << text;
   }
   // 1234 fits smallint, so the comma is reached and the four-digit first group is what fails.
   // Compare 40000,123, which is out of range before its comma.
   EXPECT_EQ(outcomeOf([&] { return NumericRuntime::parseInteger(Type(TypeTag::SmallInt, false), viewOf("1234,567")); }), "22P02");
}

// Even a sign that would not change the value is refused, as -0 and +5 show, and so are
// parentheses, since they are a sign too.
TEST(NumberTextInputTest, UnsignedNumbersTakeNoSign) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   // The Raw form takes an allocator, which is why this test sets up the environment and then the
   // resources built on its transaction.
   auto read = [&](const std::string& text) {
      return outcomeOf([&] { return NumericRuntime::inputUnsignedIntegerRaw(resources.stringAllocator, Type(TypeTag::Oid, false), text.data(), text.size()); });
   };
   // The largest 32-bit unsigned value must come back positive; a signed 32-bit result would print
   // -1 here.
   EXPECT_EQ(read("4294967295"), "4294967295");
   EXPECT_EQ(read("4294967296"), "22003");
   for (const char* text : {"-0", "+5", "(5)"}) EXPECT_EQ(read(text), "22P02") << text;
}

// Here expected is the unscaled value, the number times ten to the scale, or a state.
struct NumericCase {
   std::string text;
   uint32_t precision;
   uint16_t scale;
   std::string expected;
};

// Places beyond the scale round half away from zero, as PostgreSQL rounds them; the rounded value meets the precision.
TEST(NumberTextInputTest, NumericsWithFractionsAndExponentsRoundToTheScale) {
   // Rounding looks at the original digits once: 12.554999 gives 1255, where rounding place by
   // place would first make 12.555 and then 1256. The precision is checked after that: in
   // numeric(3,2), 0.995 becomes 100 and fits, but 9.995 becomes 1000 and is refused. An exponent
   // in parentheses is negative, so 1e(2) is 0.01, or 1 at scale 2. Where the scale is close to
   // the precision few integer digits remain: numeric(18,17) has room for one, so 100 is refused.
   const NumericCase cases[] = {
      {"12.5", 18, 2, "1250"},
      {"12.50", 18, 2, "1250"},
      {"12.5000", 18, 2, "1250"},
      {".5", 18, 2, "50"},
      {"5.", 18, 2, "500"},
      {"1e2", 18, 2, "10000"},
      {"1E+2", 18, 2, "10000"},
      {"1e-2", 18, 2, "1"},
      {"1e(2)", 18, 2, "1"},
      {"(1e2)", 18, 2, "-10000"},
      {"1e02", 18, 2, "10000"},
      {"1e000005", 18, 2, "10000000"},
      {"-0.00", 18, 2, "0"},
      {" +3.25 ", 18, 2, "325"},
      {"12.555", 18, 2, "1256"},
      {"12.554999", 18, 2, "1255"},
      {"-1.005", 3, 2, "-101"},
      {"0.995", 3, 2, "100"},
      {"9.995", 3, 2, "22003"},
      {"-0.004", 3, 2, "0"},
      {"1.0000000000000000000000001", 5, 2, "100"},
      {"1.2345e1", 4, 1, "123"},
      {"5e-1", 1, 0, "1"},
      {"4.9e-1", 1, 0, "0"},
      {"123456789012345678.4", 18, 0, "123456789012345678"},
      {"999999999999999999.4", 18, 0, "999999999999999999"},
      {"999999999999999999.5", 18, 0, "22003"},
      {"1e18", 18, 2, "22003"},
      {"12.5", 18, 0, "13"},
      {"(12.5)", 18, 0, "-13"},
      {"12.00", 18, 0, "12"},
      {"999999999999999999", 18, 0, "999999999999999999"},
      {"-999999999999999999", 18, 0, "-999999999999999999"},
      {"1234567890123456789", 18, 0, "22003"},
      {"0000000000000000000001", 18, 0, "1"},
      {"1234.5e-3", 5, 4, "12345"},
      {"12345e-4", 5, 4, "12345"},
      {"0000000001", 9, 0, "1"},
      {"0.5", 1, 1, "5"},
      {"-0.5", 1, 1, "-5"},
      {"9.5", 1, 1, "22003"},
      {"1", 1, 1, "22003"},
      {"0.05e1", 1, 1, "5"},
      {"0.000000000000000001", 18, 18, "1"},
      {"1e-18", 18, 18, "1"},
      {"1e(18)", 18, 18, "1"},
      {"0.0000000000000000001", 18, 18, "0"},
      {"0.00000000000000000051", 18, 18, "1"},
      {"0.95", 1, 1, "22003"},
      // Trailing zeros are no significant digits.
      {"10e-1", 10, 0, "1"},
      {"1000000000000000000000e-10", 18, 0, "100000000000"},
      {"100", 3, 0, "100"},
      {"1000", 3, 0, "22003"},
      {"12345", 3, 0, "22003"},
      {"1e2", 18, 2, "10000"},
      {"100", 18, 17, "22003"},
   };
   // The failure text names precision and scale because the same text recurs with different types,
   // such as 12.5 at scale 2 (1250) and at scale 0 (13).
   for (const NumericCase& c : cases)
      EXPECT_EQ(outcomeOf([&] { return NumericRuntime::parseNumeric(Type(TypeTag::Numeric, false, c.precision, c.scale), viewOf(c.text)); }), c.expected)
         << c.text << " as numeric(" << c.precision << "," << c.scale << ")";
}

// The exact reading refuses a text whose value the scale does not hold, where the rounding one rounds it.
TEST(NumberTextInputTest, ExactNumericsRefuseWhatTheScaleWouldRound) {
   // Only digits other than zero beyond the scale count as a loss: 12.3400 is read, but the same
   // text with a 1 far behind the zeros is refused. The exponent applies first, so 1.2340e1 is
   // 12.34 and exact at scale 2.
   const NumericCase cases[] = {
      {"12.345", 18, 2, "22003"},  {"12.3400000000000000000001", 18, 2, "22003"}, {"-0.5", 18, 0, "22003"}, {"12.3400", 18, 2, "1234"},
      {"1.2340e1", 18, 2, "1234"}, {"99999999.99", 10, 2, "9999999999"},           {"1e-2", 18, 2, "1"},    {"0.000", 3, 0, "0"},
   };
   // A loss of places gives the same 22003 as a value beyond the precision, so the state alone
   // does not tell the two apart.
   for (const NumericCase& c : cases)
      EXPECT_EQ(outcomeOf([&] { return NumericRuntime::parseNumericExact(Type(TypeTag::Numeric, false, c.precision, c.scale), viewOf(c.text)); }), c.expected)
         << c.text << " as numeric(" << c.precision << "," << c.scale << ")";
}

// The state is the same for all of these, so only the message tells which part was at fault: no
// digits at all, a wrong character, or the exponent. Unlike integers and doubles, numerics take no
// thousands groups, so 1,234 is a wrong character. An exponent may have six digits, as 1e000005
// reads in the rounding table, but seven are refused even when most are zeros; and 1e19 is a bad
// exponent, while 1e18 is a valid one whose value is out of range.
TEST(NumberTextInputTest, NumericTextThatIsNoNumberIsRefusedWithItsMessage) {
   struct Refusal {
      std::string text;
      std::string message;
   } refusals[] = {
      {"", "invalid number format: input string is empty"},
      {"   ", "invalid number format: input string is empty"},
      {"+", "invalid number format: input string is empty"},
      {"-", "invalid number format: input string is empty"},
      {"()", "invalid number format: input string is empty"},
      {".", "invalid number format: invalid character in numeric string"},
      {"-.", "invalid number format: invalid character in numeric string"},
      {"e5", "invalid number format: invalid character in numeric string"},
      {".e5", "invalid number format: invalid character in numeric string"},
      {"1,234", "invalid number format: invalid character in numeric string"},
      {"NaN", "invalid number format: invalid character in numeric string"},
      {"inf", "invalid number format: invalid character in numeric string"},
      {"0x1", "invalid number format: invalid character in numeric string"},
      {"1.2.3", "invalid number format: invalid character in numeric string"},
      {"1e0000002", "invalid number format: invalid exponent value"},
      {"1e19", "invalid number format: invalid exponent value"},
      {"1e", "invalid number format: invalid exponent value"},
      {"1e-", "invalid number format: invalid exponent value"},
      {"1e(", "invalid number format: invalid exponent value"},
      {"1e(5", "invalid number format: invalid exponent value"},
      {"1e5)", "invalid number format: invalid exponent value"},
      {"1e-(5)", "invalid number format: invalid exponent value"},
      {"1e(-2)", "invalid number format: invalid exponent value"},
      {"1e 2", "invalid number format: invalid exponent value"},
   };
   for (const Refusal& r : refusals) {
      // outcomeOf would drop the message, so the exception is caught here. Without ADD_FAILURE a
      // text that is wrongly read would pass unnoticed, since no check in the catch block would
      // run.
      try {
         NumericRuntime::parseNumeric(Type(TypeTag::Numeric, false, 18, 2), viewOf(r.text));
         ADD_FAILURE() << r.text << " was read";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("22P02")) << r.text;
         EXPECT_EQ(std::string(error.message.original()), r.message) << r.text;
      }
   }
}

// expected is compared with ==, so it must be the very double that the text rounds to. NaN equals
// nothing, itself included, and zeros of either sign are equal, so both are tested apart from the
// table.
struct DoubleCase {
   std::string text;
   double expected;
};

// A percent sign divides by 100 after the exponent is applied, so 1.5e2% is 1.5, and white space
// may stand before it. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the
// even one, ending in 992; a 1 ten places after the point puts it above the middle, and the result
// ends in 994.
TEST(NumberTextInputTest, DoublesByNameDigitsGroupsExponentsAndPercent) {
   const double infinity = std::numeric_limits<double>::infinity();
   const DoubleCase cases[] = {
      {" 1.5 ", 1.5},
      {".5", 0.5},
      {"5.", 5},
      {"0.0", 0.0},
      {"1,234", 1234},
      {"1,234,567.25", 1234567.25},
      {"1,234e2", 123400},
      {",123", 123},
      {"1e5", 1e5},
      {"1E5", 1e5},
      {"1e+5", 1e5},
      {"1.5e+05", 1.5e5},
      {"1e(5)", 1e-5},
      {"1e308", 1e308},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"9007199254740993", 9007199254740992.0},
      // Every digit counts: the twentieth decides against the tie of the first sixteen.
      {"9007199254740993.0000000001", 9007199254740994.0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"0." + std::string(300, '0') + "1", 1e-301},
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"50%", 0.5},
      {"50 %", 0.5},
      {"50\t%", 0.5},
      {" 50% ", 0.5},
      {"(50%)", -0.5},
      {"-50%", -0.5},
      {"1.5e2%", 1.5},
      {"1,000%", 10},
      {"inf", infinity},
      {"INF", infinity},
      {"Infinity", infinity},
      {"-inf", -infinity},
      {"-Infinity", -infinity},
      {"(INFINITY)", -infinity},
   };
   for (const DoubleCase& c : cases) {
      // Starting from NaN makes the value check fail as well when the parse throws, instead of
      // comparing a leftover number.
      double value = std::nan("");
      EXPECT_EQ(test::sqlstateOf([&] { value = NumericRuntime::parseDouble(viewOf(c.text)); }), "") << c.text;
      EXPECT_EQ(value, c.expected) << c.text;
   }
   // The bits are compared because NaN is unequal to itself. A sign or parentheses leave no trace:
   // every spelling gives the same pattern with a clear sign bit.
   for (std::string text : {"nan", "NaN", "NAN", "-nan", "+nan", "(nan)"})
      EXPECT_EQ(std::bit_cast<uint64_t>(NumericRuntime::parseDouble(viewOf(text))), uint64_t{0x7FF8000000000000}) << text;
   // -0.0 == 0.0 holds, so only signbit shows that a double keeps the sign of zero, which an
   // integer or numeric loses.
   for (std::string text : {"-0", "(0)"}) EXPECT_TRUE(std::signbit(NumericRuntime::parseDouble(viewOf(text)))) << text;
}

// A name takes no percent sign, and groups may not follow the point. A result that rounds to zero
// is refused instead of returned: 2e-324 is less than half the smallest double and fails, while
// 4.9e-324 reads as that double.
TEST(NumberTextInputTest, DoubleTextThatIsNoNumberIsRefused) {
   for (std::string text : {"", "infin", "nana", "in", "nan5", "infinity5", "inf%", ".", "-.", "e5", ".e5", "12,34", "1.5,000", "1e", "1e-", "1.5e",
                            "1.5e+", "1e 5", "1e5.5", "1e5e5", "1e(-5)", "1e+(5)", "%", "5%%", "50%x", "1%5", "50% %", "0x10", "1f", "1d", "1_0"})
      EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::parseDouble(viewOf(text)); }), "22P02") << text;
   // Beyond the doubles' range, or so small that only zero is near: out of range, as the exponents beyond 32 bits.
   for (const std::string& text : std::vector<std::string>{"1e2147483648", "1e-2147483649", "0e99999999999", "1e309", "2e308", "-1e400", "1e-400", "2e-324", "1e2147483647",
                            "1e-2147483648", "1" + std::string(400, '0'), "0." + std::string(400, '0') + "1"})
      EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::parseDouble(viewOf(text)); }), "22003") << text;
   // A true zero is no underflow, so it is read despite its exponent, and the point needs no digit
   // after it.
   EXPECT_EQ(NumericRuntime::parseDouble(viewOf("0.e5")), 0.0);
}

// The Mask forms set the flag on failure and leave it alone on success, so one flag can gather the
// failures of many calls. The caller must clear it beforehand.
TEST(NumberTextInputTest, MaskFormsOnlySetTheirFlagAndKnownSafeFormsReadValidText) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type integer(TypeTag::Integer, false), numeric(TypeTag::Numeric, false, 10, 2), dbl(TypeTag::Double, false);
   // Invalid text, a value beyond the type and a fraction that rounds beyond the precision.
   for (std::string bad : {"abc", "99999999999", "99999999.995"}) {
      // Cleared before each call, so that the second check cannot pass on what the first call set.
      // With numeric(10,2), 99999999.995 rounds to the unscaled 10000000000, eleven digits, one
      // too many.
      bool failed = false;
      NumericRuntime::inputIntegerMask(allocator, integer, viewOf(bad), failed);
      EXPECT_TRUE(failed) << bad;
      failed = false;
      NumericRuntime::inputNumericMask(allocator, numeric, viewOf(bad), failed);
      EXPECT_TRUE(failed) << bad;
   }
   // Starting from true catches a form that writes false on success. The values must be right even
   // though the flag already reports a failure.
   bool stays = true;
   EXPECT_EQ(NumericRuntime::inputIntegerMask(allocator, integer, viewOf("12"), stays), 12);
   EXPECT_EQ(NumericRuntime::inputDoubleMask(allocator, dbl, viewOf("2.5"), stays), 2.5);
   EXPECT_EQ(NumericRuntime::inputNumericMask(allocator, numeric, viewOf("-1.235"), stays), -124);
   EXPECT_TRUE(stays);
   bool failed = false;
   NumericRuntime::inputDoubleMask(allocator, dbl, viewOf("x"), failed);
   EXPECT_TRUE(failed);
   // Known safe means valid text, not plain text: blanks, signs, groups and parentheses still have
   // to be understood.
   EXPECT_EQ(NumericRuntime::inputIntegerKnownSafe(allocator, integer, viewOf(" -1,234 ")), -1234);
   EXPECT_EQ(NumericRuntime::inputBigIntKnownSafe(allocator, Type(TypeTag::BigInt, false), viewOf("(77)")), -77);
   EXPECT_EQ(NumericRuntime::inputNumericKnownSafe(allocator, numeric, viewOf("-3.5")), -350);
   EXPECT_EQ(NumericRuntime::inputDoubleKnownSafe(allocator, dbl, viewOf("1e3")), 1000);
   // The two calls share the buffer but not the length. The integer reads all of it, comma
   // included; the numeric gets four bytes, two blanks and 65, which is 6500 at scale 2. Reading
   // on to the comma would make it a refusal.
   const std::string raw = "  65,535 ";
   EXPECT_EQ(NumericRuntime::inputIntegerRaw(allocator, integer, raw.data(), raw.size()), 65535);
   EXPECT_EQ(NumericRuntime::inputNumericRaw(allocator, numeric, raw.data(), 4), 6500);
}

// Guards readers that load several bytes at once: neither the address nor the bytes behind the
// text may influence the result. With the block aligned to 64, the offset is also the position
// within an aligned block, and the 14 characters at the last offset, 31, end at byte 45, still
// inside the array.
TEST(NumberTextInputTest, TheSameTextReadsAlikeAtEveryOffsetWithAnyBytesAfterIt) {
   alignas(64) char block[64];
   const std::string text = "1234567890.125";
   for (size_t offset = 0; offset < 32; ++offset) {
      // Refilled in each round to wipe the previous copy. The filler is a digit on purpose: a
      // reader that runs past the length would take in more 7s and return another number instead
      // of stopping by luck.
      std::fill(std::begin(block), std::end(block), '7');
      std::copy(text.begin(), text.end(), block + offset);
      RuntimeString view = RuntimeString::view(block + offset, static_cast<uint32_t>(text.size()));
      EXPECT_EQ(NumericRuntime::parseNumeric(Type(TypeTag::Numeric, false, 18, 3), view), 1234567890125) << offset;
      EXPECT_EQ(NumericRuntime::parseDouble(view), 1234567890.125) << offset;
      // This view ends right before the point, so the bytes after it are .125. Taking them in
      // would turn the integer into a refusal, because that fraction is not zero.
      RuntimeString integerView = RuntimeString::view(block + offset, 10);
      EXPECT_EQ(NumericRuntime::parseInteger(Type(TypeTag::BigInt, false), integerView), 1234567890) << offset;
   }
}

}
}
