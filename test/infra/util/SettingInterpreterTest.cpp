// Tests of the setting value interpreters: accepted texts, rejected texts and their messages, display and JSON text.
#include "infra/util/SettingInterpreter.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/LocalizedString.hpp"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

using namespace norda;
using namespace std::chrono_literals;

namespace {

// A readable test name from arbitrary text: letters and digits kept, everything else spelled out.
std::string caseName(const std::string& text) {
   // The test framework takes only letters, digits and underscores in a parameter's name, so every
   // other byte becomes a word or its code: "(42)" gives "_x40_42_x41_".
   std::string name;
   // Bytes are read as unsigned char because isalnum is undefined for negative values, and because
   // the code written in the last branch then stays within 0 to 255 for bytes such as 0xff.
   for (unsigned char c : text) {
      if (std::isalnum(c))
         name += static_cast<char>(c);
      else if (c == ' ')
         name += "_sp_";
      else if (c == '-')
         name += "minus";
      else if (c == '+')
         name += "plus";
      else if (c == '.')
         name += "dot";
      else if (c == '%')
         name += "pct";
      else if (c == '\'')
         name += "q";
      else
         name += "_x" + std::to_string(c) + "_";
   }
   // An empty text would add nothing after the index, so it gets a word of its own.
   return name.empty() ? "empty" : name;
}

// One text and what it should give: a value, or the source text of the message.
template <class T>
struct Case {
   // Handed over as a C string, so a zero byte inside the text would end it early.
   std::string text;
   // Left empty when the text must be refused; this alone decides which branch of
   // expectInterpretation runs.
   std::optional<T> value;
   // Compared only for refused texts, which is why accepted cases leave it "".
   std::string message;
};

// Shown by the test runner instead of the bytes of the case.
template <class T>
void PrintTo(const Case<T>& c, std::ostream* out) {
   *out << "text " << testing::PrintToString(c.text) << (c.value ? " accepted" : " refused");
}

// Checks one case from both sides: an accepted text must give exactly the value, a refused one
// must give the message, stay non-critical and leave a default value behind. The ASSERT macros
// return from this function only, so callers should have nothing after it that relies on success.
template <class T>
void expectInterpretation(const SettingInterpreter<T>& interpreter, const Case<T>& c) {
   auto result = interpreter.interpret(c.text.c_str());
   if (c.value) {
      // The message is read only when the assertion fails, since the streamed part is not
      // evaluated otherwise.
      ASSERT_TRUE(result.isSuccess()) << c.text << ": " << result.message->original();
      // Equality is exact for doubles too, so expected values must be what the interpreter
      // computes to the last bit. NaN never equals itself and cannot be a case here; it has tests
      // of its own.
      EXPECT_EQ(result.value, *c.value) << c.text;
   } else {
      // Has to stop here on failure, because an accepted result need not have a message to read
      // below.
      ASSERT_FALSE(result.isSuccess()) << c.text;
      EXPECT_EQ(std::string(result.message->original()), c.message) << c.text;
      EXPECT_FALSE(result.critical);
      // A refused result still carries a value, and it must be T(), such as 0 or a zero duration,
      // rather than a half-read number.
      EXPECT_EQ(result.value, T()) << c.text;
   }
}

// Builds the name of a case from its position and its text. Different texts can give the same
// words ("-" and "minus" do), so the index in front is what keeps names unique within a suite, as
// the framework demands.
template <class T>
struct NamedCase {
   template <class P>
   std::string operator()(const testing::TestParamInfo<P>& info) const {
      return std::to_string(info.index) + "_" + caseName(info.param.text);
   }
};

// --- bool

class BoolInterpretation : public testing::TestWithParam<Case<bool>> {};

TEST_P(BoolInterpretation, Interprets) { expectInterpretation(SettingInterpreter<bool>(), GetParam()); }

// One constant per kind of refusal, so that a changed message is corrected in one place for every
// case that expects it.
constexpr const char* notBool = "not a valid boolean";

// Surrounding white space of every usual kind is dropped and case is ignored. The refused texts
// probe near misses: "o" could begin both "on" and "off", "10" and "yess" begin with an accepted
// word, and "o n" has its space inside, where it is not dropped.
INSTANTIATE_TEST_SUITE_P(Texts, BoolInterpretation,
   testing::Values(Case<bool>{" yes ", true, ""}, Case<bool>{"ON", true, ""}, Case<bool>{"1", true, ""},
      Case<bool>{"t", true, ""}, Case<bool>{"TRUE", true, ""}, Case<bool>{"Y", true, ""},
      Case<bool>{"\t\n on\r\v\f", true, ""}, Case<bool>{"0", false, ""}, Case<bool>{"f", false, ""},
      Case<bool>{"False", false, ""}, Case<bool>{"n", false, ""}, Case<bool>{"nO", false, ""},
      Case<bool>{"off", false, ""}, Case<bool>{"", std::nullopt, notBool}, Case<bool>{"   ", std::nullopt, notBool},
      Case<bool>{"o", std::nullopt, notBool}, Case<bool>{"10", std::nullopt, notBool},
      Case<bool>{"yess", std::nullopt, notBool}, Case<bool>{"o n", std::nullopt, notBool}),
   NamedCase<bool>());

// The two forms differ on purpose: display uses 1 and 0, JSON uses its own literals. Both display
// texts are accepted again by interpret.
TEST(BoolInterpreter, DisplayAndJSON) {
   SettingInterpreter<bool> interpreter;
   EXPECT_EQ(interpreter.toString(true), "1");
   EXPECT_EQ(interpreter.toString(false), "0");
   EXPECT_EQ(interpreter.toJSON(true), "true");
   EXPECT_EQ(interpreter.toJSON(false), "false");
}

// --- integers

constexpr const char* notInteger = "not a valid integer";

class IntInterpretation : public testing::TestWithParam<Case<int>> {};
TEST_P(IntInterpretation, Interprets) { expectInterpretation(SettingInterpreter<int>(), GetParam()); }

// Parentheses negate, as in bookkeeping, so "(42)" is -42, but they cannot be combined with a sign
// or left open. The range depends on the sign: 2147483648 is refused while -2147483648 is the
// smallest int, so a reader must not check the magnitude against the maximum before it knows the
// sign. Leading zeros do not count towards the length, and white space is refused here, unlike for
// bool.
INSTANTIATE_TEST_SUITE_P(Texts, IntInterpretation,
   testing::Values(Case<int>{"42", 42, ""}, Case<int>{"(42)", -42, ""}, Case<int>{"+7", 7, ""},
      Case<int>{"-7", -7, ""}, Case<int>{"-2147483648", std::numeric_limits<int>::min(), ""},
      Case<int>{"2147483647", std::numeric_limits<int>::max(), ""}, Case<int>{"0", 0, ""}, Case<int>{"000", 0, ""},
      Case<int>{"-0", 0, ""}, Case<int>{"0000000000000000000000000000012", 12, ""},
      Case<int>{"2147483648", std::nullopt, notInteger}, Case<int>{"-2147483649", std::nullopt, notInteger},
      Case<int>{"(42", std::nullopt, notInteger}, Case<int>{" 42", std::nullopt, notInteger},
      Case<int>{"42 ", std::nullopt, notInteger}, Case<int>{"", std::nullopt, notInteger},
      Case<int>{"-", std::nullopt, notInteger}, Case<int>{"+", std::nullopt, notInteger},
      Case<int>{"()", std::nullopt, notInteger}, Case<int>{"(-5)", std::nullopt, notInteger},
      Case<int>{"--5", std::nullopt, notInteger}, Case<int>{"4a2", std::nullopt, notInteger},
      Case<int>{"99999999999999999999", std::nullopt, notInteger}),
   NamedCase<int>());

class UnsignedShortInterpretation : public testing::TestWithParam<Case<unsigned short>> {};
TEST_P(UnsignedShortInterpretation, Interprets) {
   expectInterpretation(SettingInterpreter<unsigned short>(), GetParam());
}

// Unsigned types take digits only: even "+1" and "(1)" are refused, though int accepts both forms.
// 65536 must be refused rather than cut to 16 bits, which would give 0.
INSTANTIATE_TEST_SUITE_P(Texts, UnsignedShortInterpretation,
   testing::Values(Case<unsigned short>{"65535", 65535, ""},
      Case<unsigned short>{"0000000000000000000000065535", 65535, ""},
      Case<unsigned short>{"65536", std::nullopt, notInteger}, Case<unsigned short>{"+1", std::nullopt, notInteger},
      Case<unsigned short>{"-1", std::nullopt, notInteger}, Case<unsigned short>{"(1)", std::nullopt, notInteger}),
   NamedCase<unsigned short>());

class UnsignedCharInterpretation : public testing::TestWithParam<Case<unsigned char>> {};
TEST_P(UnsignedCharInterpretation, Interprets) {
   expectInterpretation(SettingInterpreter<unsigned char>(), GetParam());
}

// The text "7" must give the number 7, not the character code 55, which is the usual trap when
// unsigned char is read through streams. 256 would become 0 if it were narrowed without a check.
INSTANTIATE_TEST_SUITE_P(Texts, UnsignedCharInterpretation,
   testing::Values(Case<unsigned char>{"255", 255, ""}, Case<unsigned char>{"7", 7, ""},
      Case<unsigned char>{"256", std::nullopt, notInteger}),
   NamedCase<unsigned char>());

class UnsignedInterpretation : public testing::TestWithParam<Case<unsigned>> {};
TEST_P(UnsignedInterpretation, Interprets) { expectInterpretation(SettingInterpreter<unsigned>(), GetParam()); }

// 4294967296 is 2 to the power of 32, the first value that no longer fits. In "12345a" only the
// last byte is wrong, so five good digits before it must not be enough.
INSTANTIATE_TEST_SUITE_P(Texts, UnsignedInterpretation,
   testing::Values(Case<unsigned>{"4294967295", 4294967295u, ""}, Case<unsigned>{"123456", 123456u, ""},
      Case<unsigned>{"4294967296", std::nullopt, notInteger}, Case<unsigned>{"12345a", std::nullopt, notInteger}),
   NamedCase<unsigned>());

// Up to 19 significant digits are accepted, so the largest value read is 9999999999999999999.
// Every 20-digit number is refused, even 18446744073709551615, which would fit into 64 bits;
// leading zeros are not counted. The bad bytes '/' and ':' are the neighbours of '0' and '9' in
// ASCII, so a range check that is off by one at either end fails here.
class UnsignedLongLongInterpretation : public testing::TestWithParam<Case<unsigned long long>> {};
TEST_P(UnsignedLongLongInterpretation, Interprets) {
   expectInterpretation(SettingInterpreter<unsigned long long>(), GetParam());
}

// Lengths around the block of 16 digits are covered on purpose, with a bad byte in each part.
INSTANTIATE_TEST_SUITE_P(Texts, UnsignedLongLongInterpretation,
   testing::Values(Case<unsigned long long>{"9999999999999999999", 9999999999999999999ull, ""},
      Case<unsigned long long>{"1234567890123456789", 1234567890123456789ull, ""},
      Case<unsigned long long>{"123456789012345678", 123456789012345678ull, ""},
      Case<unsigned long long>{"12345678901234567", 12345678901234567ull, ""},
      Case<unsigned long long>{"1234567890123456", 1234567890123456ull, ""},
      Case<unsigned long long>{"123456789012345", 123456789012345ull, ""},
      Case<unsigned long long>{"987654", 987654ull, ""}, Case<unsigned long long>{"98765", 98765ull, ""},
      Case<unsigned long long>{"00000000000000000000000000001000000", 1000000ull, ""},
      Case<unsigned long long>{"10000000000000000000", std::nullopt, notInteger},
      Case<unsigned long long>{"18446744073709551615", std::nullopt, notInteger},
      Case<unsigned long long>{"12a4567890123456789", std::nullopt, notInteger},
      Case<unsigned long long>{"123456789012345678/", std::nullopt, notInteger},
      Case<unsigned long long>{"1234567:90123456", std::nullopt, notInteger},
      Case<unsigned long long>{"123 56", std::nullopt, notInteger}),
   NamedCase<unsigned long long>());

TEST(IntegerInterpreter, DisplayAndJSON) {
   EXPECT_EQ(SettingInterpreter<int>().toString(-42), "-42");
   EXPECT_EQ(SettingInterpreter<int>().toJSON(-42), "-42");
   // Must come out as digits; written to a stream as it is, an unsigned char would appear as a
   // single raw byte.
   EXPECT_EQ(SettingInterpreter<unsigned char>().toString(200), "200");
   EXPECT_EQ(SettingInterpreter<unsigned char>().toJSON(200), "200");
   // Formatting covers the whole 64-bit range, which is wider than the 19 digits that interpret
   // takes.
   EXPECT_EQ(SettingInterpreter<unsigned long long>().toString(18446744073709551615ull), "18446744073709551615");
   EXPECT_EQ(SettingInterpreter<unsigned long long>().toJSON(18446744073709551615ull), "18446744073709551615");
}

// --- double

class DoubleInterpretation : public testing::TestWithParam<Case<double>> {};
TEST_P(DoubleInterpretation, Interprets) { expectInterpretation(SettingInterpreter<double>(), GetParam()); }

// White space may stand on either side, but other trailing text is refused. That check comes
// before the range: "1e999x" is reported as an invalid argument, and only the complete number
// "1e999" as out of range. Hexadecimal and "inf" are accepted, as the standard number parser does.
INSTANTIATE_TEST_SUITE_P(Texts, DoubleInterpretation,
   testing::Values(Case<double>{"1.5", 1.5, ""}, Case<double>{"  -2e3", -2000.0, ""}, Case<double>{"2.5 ", 2.5, ""},
      Case<double>{"1.5abc", std::nullopt, "Could not interpret \"1.5abc\" as double: invalid stod argument"},
      Case<double>{"1e999x", std::nullopt, "Could not interpret \"1e999x\" as double: invalid stod argument"},
      Case<double>{"0x10", 16.0, ""}, Case<double>{"inf", std::numeric_limits<double>::infinity(), ""},
      Case<double>{"abc", std::nullopt, "Could not interpret \"abc\" as double: invalid stod argument"},
      Case<double>{"", std::nullopt, "Could not interpret \"\" as double: invalid stod argument"},
      Case<double>{"1e999", std::nullopt, "Could not interpret \"1e999\" as double: stod argument out of range"}),
   NamedCase<double>());

// Kept apart from the table because NaN compares unequal to itself, so the equality check there
// could never pass.
TEST(DoubleInterpreter, NaNIsAcceptedAndHasNullJSON) {
   SettingInterpreter<double> interpreter;
   auto result = interpreter.interpret("nan");
   ASSERT_TRUE(result.isSuccess());
   EXPECT_TRUE(std::isnan(result.value));
   // JSON has no notation for NaN or infinity, so both are written as null.
   EXPECT_EQ(interpreter.toJSON(result.value), "null");
   EXPECT_EQ(interpreter.toJSON(std::numeric_limits<double>::infinity()), "null");
   // 0.25 is exact in binary, so the expected text does not depend on how digits are rounded.
   EXPECT_EQ(interpreter.toString(0.25), "0.25");
   EXPECT_EQ(interpreter.toJSON(0.25), "0.25");
}

// --- string and path

TEST(StringInterpreter, TakesTextUnchangedAndQuotesJSON) {
   // Unlike the number and bool interpreters, this one drops no white space and removes no quotes:
   // any change to the text would alter the setting.
   SettingInterpreter<std::string> interpreter;
   auto result = interpreter.interpret("  a \"b\"\n");
   ASSERT_TRUE(result.isSuccess());
   EXPECT_EQ(result.value, "  a \"b\"\n");
   EXPECT_EQ(interpreter.toString(result.value), "  a \"b\"\n");
   // Only the JSON form escapes: the inner quotes get a backslash and the line break becomes \n.
   EXPECT_EQ(interpreter.toJSON(result.value), "\"  a \\\"b\\\"\\n\"");
}

TEST(PathInterpreter, QuotesDisplayTextAndJSON) {
   SettingInterpreter<boost::filesystem::path> interpreter;
   auto result = interpreter.interpret("/var/log/a\"b&c");
   ASSERT_TRUE(result.isSuccess());
   EXPECT_EQ(result.value.string(), "/var/log/a\"b&c");
   // The display form is the one Boost writes to streams: quoted, with & as the escape character.
   // The quote therefore becomes &" and the & itself becomes &&.
   EXPECT_EQ(interpreter.toString(result.value), "\"/var/log/a&\"b&&c\"");
   // JSON is built from the display text, not from the raw path, so Boost's quotes are inside the
   // JSON string and are escaped once more.
   EXPECT_EQ(interpreter.toJSON(result.value), "\"\\\"/var/log/a&\\\"b&&c\\\"\"");
}

// A refused value is a setting error, not an exception that ends the start-up in terminate.
TEST(PathInterpreter, InvalidUTF8IsRefused) {
   SettingInterpreter<boost::filesystem::path> interpreter;
   // The byte 0xff cannot occur anywhere in valid UTF-8.
   auto result = interpreter.interpret("/tmp/\xff");
   ASSERT_FALSE(result.isSuccess());
   // The part after the colon is the C library's text for an illegal byte sequence, in glibc's
   // wording, so another C library can need a different text here.
   EXPECT_EQ(std::string(result.message->original()), std::string("path is not valid UTF-8: Invalid or incomplete multibyte or wide character"));
}

// --- size

class SizeInterpretation : public testing::TestWithParam<Case<unsigned long long>> {};
TEST_P(SizeInterpretation, Interprets) { expectInterpretation(SizeSettingInterpreter(), GetParam()); }

constexpr const char* notNumber = "not a valid number";

// Units are powers of 1024 in either case, and the number may have a fraction or exponent: "1.5g"
// is 1.5 * 1073741824 = 1610612736 and "3e2k" is 300 * 1024 = 307200. A fraction without a unit is
// refused, as is anything longer than one letter, such as "KB". One pair of quotes is removed
// first, so "''" counts as empty. The last two cases are products beyond 64 bits, which must be
// refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(Texts, SizeInterpretation,
   testing::Values(Case<unsigned long long>{"10k", 10240ull, ""}, Case<unsigned long long>{"'10K'", 10240ull, ""},
      Case<unsigned long long>{"\"2m\"", 2097152ull, ""}, Case<unsigned long long>{"1.5g", 1610612736ull, ""},
      Case<unsigned long long>{"3T", 3298534883328ull, ""}, Case<unsigned long long>{"4096", 4096ull, ""},
      Case<unsigned long long>{" 2k", 2048ull, ""}, Case<unsigned long long>{"3e2k", 307200ull, ""},
      Case<unsigned long long>{"1.5", std::nullopt, notNumber}, Case<unsigned long long>{"10KB", std::nullopt, notNumber},
      Case<unsigned long long>{"''", std::nullopt, "value must not be empty"},
      Case<unsigned long long>{"", std::nullopt, "value must not be empty"},
      Case<unsigned long long>{"k", std::nullopt, notNumber}, Case<unsigned long long>{"1.5xk", std::nullopt, notNumber}, Case<unsigned long long>{"-1k", std::nullopt, notNumber},
      Case<unsigned long long>{"infk", std::nullopt, notNumber},
      Case<unsigned long long>{"9999999999999999999t", std::nullopt, notNumber},
      Case<unsigned long long>{"99999999999999.5t", std::nullopt, notNumber}),
   NamedCase<unsigned long long>());

// A larger unit is used only from 10 of it upwards, so 1048576 is shown as "1024k" and not "1m",
// while 10485760 becomes "10m". The remainder is dropped: 10241 shows as "10k", which would read
// back as 10240, so the display text is not a way to store a size.
TEST(SizeInterpreter, DisplayRoundsDownToUnits) {
   SizeSettingInterpreter interpreter;
   struct Shown {
      unsigned long long value;
      const char* text;
   };
   for (auto [value, text] : {Shown{0, "0"}, Shown{10239, "10239"}, Shown{10240, "10k"}, Shown{10241, "10k"},
           Shown{1048576, "1024k"}, Shown{10485759, "10239k"}, Shown{10485760, "10m"}, Shown{10737418239ull, "10239m"},
           Shown{10737418240ull, "10g"}, Shown{10995116277760ull, "10t"}})
      EXPECT_EQ(interpreter.toString(value), text) << value;
   // JSON keeps the exact number of bytes without a unit, so nothing is lost there.
   EXPECT_EQ(interpreter.toJSON(10485760), "10485760");
}

// --- percentage

class PercentageInterpretation : public testing::TestWithParam<Case<double>> {};
TEST_P(PercentageInterpretation, Interprets) { expectInterpretation(PercentageSettingInterpreter(), GetParam()); }

// The stored value is the fraction, so "12.5%" gives 0.125, and both ends of the range are
// allowed. The number is checked without its final percent sign, which is why "12%%" is reported
// as "12%" and "%" as an empty text. Messages are compared letter by letter, so the spelling here
// has to follow the interpreter's.
INSTANTIATE_TEST_SUITE_P(Texts, PercentageInterpretation,
   testing::Values(Case<double>{"50%", 0.5, ""}, Case<double>{"0%", 0.0, ""}, Case<double>{"100%", 1.0, ""},
      Case<double>{"12.5%", 0.125, ""}, Case<double>{"50", std::nullopt, "Relative value must be in percent"},
      Case<double>{"", std::nullopt, "Relavite value must not be empty"},
      Case<double>{"150%", std::nullopt, "Relative value must be between 0% and 100%, got 150"},
      Case<double>{"-1%", std::nullopt, "Relative value must be between 0% and 100%, got -1"},
      Case<double>{"%", std::nullopt, "Could not interpret \"\" as a number"},
      Case<double>{"x%", std::nullopt, "Could not interpret \"x\" as a number"},
      Case<double>{"12%%", std::nullopt, "Could not interpret \"12%\" as a number"},
      Case<double>{"50x%", std::nullopt, "Could not interpret \"50x\" as a number"},
      Case<double>{"1e999%", std::nullopt, "Could not interpret \"1e999\" as a number"}),
   NamedCase<double>());

// NaN is neither below 0 nor above 100, so a range check written as two rejecting comparisons
// would let it through.
TEST(PercentageInterpreter, NaNIsRefused) {
   auto result = PercentageSettingInterpreter().interpret("nan%");
   ASSERT_FALSE(result.isSuccess());
   // Only the start is compared, because the text printed for NaN can vary, for example in its
   // sign.
   EXPECT_EQ(std::string(result.message->original()).rfind("Relative value must be between 0% and 100%, got ", 0), 0u);
}

// Display goes back to percent, so 0.125 shows as "12.5%" and can be read again, while JSON holds
// the stored fraction.
TEST(PercentageInterpreter, DisplayIsPercentAndJSONIsFraction) {
   PercentageSettingInterpreter interpreter;
   EXPECT_EQ(interpreter.toString(0.5), "50%");
   EXPECT_EQ(interpreter.toString(0.125), "12.5%");
   EXPECT_EQ(interpreter.toJSON(0.5), "0.5");
}

// --- durations

class MillisecondsInterpretation : public testing::TestWithParam<Case<std::chrono::milliseconds>> {};
TEST_P(MillisecondsInterpretation, Interprets) {
   expectInterpretation(SettingInterpreter<std::chrono::milliseconds>(), GetParam());
}

using Ms = Case<std::chrono::milliseconds>;

// Timers add a duration in nanoseconds to the clock: longer ones would wrap around.
constexpr const char* tooLongInMilliseconds = "duration is longer than the longest supported, 4611686018427ms";
// Both limits are 2 to the power of 62 nanoseconds, 4611686018427387904, cut to whole units. That
// is half the range of a signed 64-bit count, which leaves room to add the current time.
constexpr const char* tooLongInSeconds = "duration is longer than the longest supported, 4611686018s";

// A number without a unit means seconds, even though the type counts milliseconds: "500" is
// 500000ms. Units are case-sensitive and minutes are "min", so "5S" and "5m" are refused. Two
// kinds of overflow are told apart: a count too large to be read is not a valid integer, while a
// readable one beyond the limit gets the message about the longest duration. 106751991 days is
// such a case, at about 9.2e15ms.
INSTANTIATE_TEST_SUITE_P(Texts, MillisecondsInterpretation,
   testing::Values(Ms{"500", 500000ms, ""}, Ms{"500ms", 500ms, ""}, Ms{"5s", 5000ms, ""}, Ms{"2min", 120000ms, ""},
      Ms{"3h", 10800000ms, ""}, Ms{"1d", 86400000ms, ""}, Ms{"'30s'", 30000ms, ""}, Ms{"0", 0ms, ""},
      Ms{"5S", std::nullopt, notInteger}, Ms{"1.5s", std::nullopt, notInteger}, Ms{"ms", std::nullopt, notInteger},
      Ms{"5m", std::nullopt, notInteger}, Ms{"", std::nullopt, "value must not be empty"},
      Ms{"\"\"", std::nullopt, "value must not be empty"}, Ms{"2147483648h", std::nullopt, notInteger},
      Ms{"9999999999999999999d", std::nullopt, notInteger}, Ms{"4611686018427ms", 4611686018427ms, ""},
      Ms{"4611686018428ms", std::nullopt, tooLongInMilliseconds},
      Ms{"9223372036854775807ms", std::nullopt, tooLongInMilliseconds},
      Ms{"106751991d", std::nullopt, tooLongInMilliseconds}),
   NamedCase<std::chrono::milliseconds>());

class SecondsInterpretation : public testing::TestWithParam<Case<std::chrono::seconds>> {};
TEST_P(SecondsInterpretation, Interprets) {
   expectInterpretation(SettingInterpreter<std::chrono::seconds>(), GetParam());
}

using Sec = Case<std::chrono::seconds>;

// "5ms" is refused rather than rounded to 0, since this type cannot hold parts of a second.
// 4611686018s and 4611686019s stand on either side of the limit.
INSTANTIATE_TEST_SUITE_P(Texts, SecondsInterpretation,
   testing::Values(Sec{"5", 5s, ""}, Sec{"5s", 5s, ""}, Sec{"2h", 7200s, ""}, Sec{"2min", 120s, ""},
      Sec{"1d", 86400s, ""}, Sec{"'30s'", 30s, ""}, Sec{"5ms", std::nullopt, notInteger},
      Sec{"1.5s", std::nullopt, notInteger}, Sec{"", std::nullopt, "value must not be empty"},
      Sec{"4611686018s", 4611686018s, ""}, Sec{"4611686019s", std::nullopt, tooLongInSeconds},
      Sec{"9223372036854775s", std::nullopt, tooLongInSeconds}),
   NamedCase<std::chrono::seconds>());

// The unit is always written, as a bare number would be read back as seconds. Minutes are the
// largest unit shown, although hours and days are accepted as input: a day appears as "1440min".
// 90000ms is not a whole number of minutes and falls back to "90s", and zero is shown in seconds.
TEST(DurationInterpreter, DisplayUsesTheLargestExactUnit) {
   SettingInterpreter<std::chrono::milliseconds> milliseconds;
   EXPECT_EQ(milliseconds.toString(1500ms), "1500ms");
   EXPECT_EQ(milliseconds.toString(60000ms), "1min");
   EXPECT_EQ(milliseconds.toString(0ms), "0s");
   EXPECT_EQ(milliseconds.toString(90000ms), "90s");
   EXPECT_EQ(milliseconds.toString(86400000ms), "1440min");
   EXPECT_EQ(milliseconds.toJSON(1500ms), "\"1500ms\"");
   SettingInterpreter<std::chrono::seconds> seconds;
   EXPECT_EQ(seconds.toString(120s), "2min");
   EXPECT_EQ(seconds.toString(0s), "0s");
   EXPECT_EQ(seconds.toString(61s), "61s");
   EXPECT_EQ(seconds.toJSON(120s), "\"2min\"");
}

// --- enumerations

enum class Compression : uint8_t { Uncompressed = 0, LZ4 = 1, Zstd = 2 };
// Value 2 has two names, and their order matters: both are accepted, but the first is the one
// displayed.
constexpr EnumMapper::Entry compressionNames[] = {{"uncompressed", 0}, {"lz4", 1}, {"zstd", 2}, {"zstandard", 2}};
constexpr EnumMapper compressionMapper(compressionNames);

TEST(EnumInterpreter, AcceptsExactNamesOnly) {
   EnumMapperSettingInterpreter<Compression> interpreter(compressionMapper);
   auto lz4 = interpreter.interpret("lz4");
   ASSERT_TRUE(lz4.isSuccess());
   EXPECT_EQ(lz4.value, Compression::LZ4);
   auto alias = interpreter.interpret("zstandard");
   ASSERT_TRUE(alias.isSuccess());
   EXPECT_EQ(alias.value, Compression::Zstd);

   auto wrongCase = interpreter.interpret("LZ4");
   ASSERT_FALSE(wrongCase.isSuccess());
   EXPECT_FALSE(wrongCase.critical);
   // Lists each name in table order, the alias included, so adding an entry to the table changes
   // this text.
   EXPECT_STREQ(wrongCase.message->original(), "supported values are 'uncompressed', 'lz4', 'zstd', 'zstandard'");
}

// A value read from the alias "zstandard" is thus shown as "zstd", which reads back to the same
// value.
TEST(EnumInterpreter, ShowsTheFirstNameOfAValue) {
   EnumMapperSettingInterpreter<Compression> interpreter(compressionMapper);
   EXPECT_EQ(interpreter.toString(Compression::Zstd), "zstd");
   EXPECT_EQ(interpreter.toJSON(Compression::Zstd), "\"zstd\"");
}

// --- results

TEST(AnySettingInterpretationResult, CarriesValueOrMessage) {
   AnySettingInterpretationResult success(SettingInterpretationResult<int>(7));
   ASSERT_TRUE(success.isSuccess());
   // The any holds exactly the type of the typed result; a cast to long, say, would throw.
   EXPECT_EQ(std::any_cast<int>(success.value), 7);

   AnySettingInterpretationResult failure(
      SettingInterpretationResult<int>(LocalizedString("norda/infra/util/Setting", "bad"), true));
   ASSERT_FALSE(failure.isSuccess());
   EXPECT_TRUE(failure.critical);
   EXPECT_STREQ(failure.message->original(), "bad");
   // The typed failure holds T(), but the untyped one holds nothing at all, so callers must check
   // isSuccess before they cast.
   EXPECT_FALSE(failure.value.has_value());
}

}
