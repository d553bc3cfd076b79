// Tests of the parsers and interpreters of date orders, float digits, two-digit-year thresholds,
// result format codes and password encryptions.
#include "rts/runtime/session/SessionSettingInterpreters.hpp"

#include "infra/util/LocalizedString.hpp"

#include <gtest/gtest.h>

#include <locale>
#include <string>

namespace norda {
namespace {

using DateOrder = std::time_base::dateorder;

// The message of a refused text, or "accepted".
template <class T>
std::string messageOf(const SettingInterpretationResult<T>& result) {
   // The message is read only on failure. Since every success gives the same word, two results can
   // be compared as text without looking at their values.
   return result.isSuccess() ? "accepted" : result.message->original();
}

TEST(DateOrder, ParsesNamesAndDigitsWithoutRegardToCase) {
   // The digits follow a fixed numbering: 1 is dmy, 2 mdy, 3 ymd and 4 ydm.
   const std::pair<const char*, DateOrder> accepted[] = {
      {"dmy", std::time_base::dmy}, {"MDY", std::time_base::mdy}, {"YMD", std::time_base::ymd},
      {"ymd", std::time_base::ymd}, {"3", std::time_base::ymd}, {"yDm", std::time_base::ydm},
      {"1", std::time_base::dmy}, {"2", std::time_base::mdy}, {"4", std::time_base::ydm},
   };
   for (auto [text, expected] : accepted) {
      // Starts at a value that no row expects, so a parser that returns true without writing the
      // order is noticed.
      DateOrder order = std::time_base::no_order;
      EXPECT_TRUE(parseDateOrder(text, order)) << text;
      EXPECT_EQ(order, expected) << text;
   }
   // The whole text has to match: there is no trimming, no prefix match, and 13 is not read as its
   // first digit. ISO is refused because it names no order; SET DateStyle accepts it by other
   // means. The last text begins with a two-byte UTF-8 letter, which must not be taken for a y.
   for (const char* text : {"iso", "ISO", "0", "5", "", "dm", "dmyx", " dmy", "13", "\xC3\xBDmd"}) {
      DateOrder order = std::time_base::ydm;
      EXPECT_FALSE(parseDateOrder(text, order)) << text;
      // A refusal must leave the output untouched, so callers can pass in the value they want to
      // keep.
      EXPECT_EQ(order, std::time_base::ydm) << text;
   }
}

// The four real orders display in upper case, and parseDateOrder reads these names back because it
// ignores case.
TEST(DateOrder, DisplaysNoOrderForEveryOtherValue) {
   EXPECT_STREQ(dateOrderName(std::time_base::dmy), "DMY");
   EXPECT_STREQ(dateOrderName(std::time_base::mdy), "MDY");
   EXPECT_STREQ(dateOrderName(std::time_base::ymd), "YMD");
   EXPECT_STREQ(dateOrderName(std::time_base::ydm), "YDM");
   EXPECT_STREQ(dateOrderName(std::time_base::no_order), "NO_ORDER");
   EXPECT_STREQ(dateOrderName(static_cast<DateOrder>(9)), "NO_ORDER");
}

TEST(PasswordEncryption, ParsesNamesAndOnWithoutRegardToCase) {
   // "on" is an accepted word for MD5 and not a boolean, so off and true are refused below.
   const std::pair<const char*, PasswordEncryption> accepted[] = {
      {"ON", PasswordEncryption::MD5}, {"on", PasswordEncryption::MD5}, {"MD5", PasswordEncryption::MD5},
      {"SCRAM-SHA-256", PasswordEncryption::ScramSha256}, {"scram-sha-256", PasswordEncryption::ScramSha256},
   };
   for (auto [text, expected] : accepted) {
      // Starts from the opposite method, so success without a write cannot pass by chance.
      PasswordEncryption method = expected == PasswordEncryption::MD5 ? PasswordEncryption::ScramSha256
                                                                      : PasswordEncryption::MD5;
      EXPECT_TRUE(parsePasswordEncryption(text, method)) << text;
      EXPECT_EQ(method, expected) << text;
   }
   // Neither short forms nor surrounding blanks are accepted: "scram" and "md5 " with its trailing
   // blank both fail and leave the method as it was.
   for (const char* text : {"sha256", "off", "", "scram", "md5 ", "true"}) {
      PasswordEncryption method = PasswordEncryption::ScramSha256;
      EXPECT_FALSE(parsePasswordEncryption(text, method)) << text;
      EXPECT_EQ(method, PasswordEncryption::ScramSha256) << text;
   }
   EXPECT_STREQ(passwordEncryptionName(PasswordEncryption::MD5), "md5");
   EXPECT_STREQ(passwordEncryptionName(PasswordEncryption::ScramSha256), "scram-sha-256");
}

TEST(FormatCode, ParsesLowerCasedNamesAndDisplaysProtocolNames) {
   const std::pair<const char*, FormatCode::Tag> accepted[] = {
      {"text", FormatCode::Text}, {"TEXT", FormatCode::Text}, {"PGBINARY", FormatCode::PGBinary},
      {"NordaBinary", FormatCode::NordaBinary},
   };
   for (auto [text, expected] : accepted) {
      FormatCode::Tag code = FormatCode::NordaBinary;
      EXPECT_TRUE(FormatCode::parse(text, code)) << text;
      EXPECT_EQ(code, expected) << text;
   }
   // The names are matched without regard to case but otherwise exactly, so variants with an
   // underscore fail, as do a bare "binary" and the digit 0.
   for (const char* text : {"binary", "", "0", "pg_binary", "norda_binary"}) {
      FormatCode::Tag code = FormatCode::PGBinary;
      EXPECT_FALSE(FormatCode::parse(text, code)) << text;
      EXPECT_EQ(code, FormatCode::PGBinary) << text;
   }
   // The display names keep their mixed case. They can be parsed again, since parse ignores case.
   EXPECT_STREQ(FormatCode::toString(FormatCode::Text), "Text");
   EXPECT_STREQ(FormatCode::toString(FormatCode::PGBinary), "PGBinary");
   EXPECT_STREQ(FormatCode::toString(FormatCode::NordaBinary), "NordaBinary");
}

TEST(ExtraFloatDigitSettingInterpreter, AcceptsTheIntervalFromMinus15To3) {
   ExtraFloatDigitSettingInterpreter interpreter;
   // Both ends of the interval belong to it. The bracket notation is understood here as well, so
   // "(2)" gives -2.
   for (auto [text, value] : {std::pair{"-15", -15}, std::pair{"3", 3}, std::pair{"0", 0}, std::pair{"(2)", -2}}) {
      auto result = interpreter.interpret(text);
      // The value is read only after this assertion, since a refused text leaves nothing
      // meaningful to compare.
      ASSERT_TRUE(result.isSuccess()) << text;
      EXPECT_EQ(result.value, value) << text;
   }
   // These texts are valid integers, 2147483647 being the largest of 32 bits, so they must reach
   // the range check and get its message.
   for (const char* text : {"4", "-16", "2147483647"})
      EXPECT_EQ(messageOf(interpreter.interpret(text)), "extra digits must fall into the interval [-15,3]") << text;
   // A text that is no integer keeps the message of the plain int interpreter, so the range check
   // must come after parsing and must not replace that error.
   for (const char* text : {"abc", "", "1.5"})
      EXPECT_EQ(messageOf(interpreter.interpret(text)), messageOf(SettingInterpreter<int>().interpret(text))) << text;
   // The comparison above would also hold if both interpreters accepted the text. This line rules
   // that out.
   EXPECT_NE(messageOf(interpreter.interpret("abc")), "accepted");
   EXPECT_EQ(interpreter.toString(-3), "-3");
}

TEST(TwoDigitYearThresholdSettingInterpreter, AcceptsUpTo99) {
   TwoDigitYearThresholdSettingInterpreter interpreter;
   // A leading zero does not mean octal: "070" is 70, not 56.
   for (auto [text, value] : {std::pair{"0", 0u}, std::pair{"99", 99u}, std::pair{"070", 70u}}) {
      auto result = interpreter.interpret(text);
      ASSERT_TRUE(result.isSuccess()) << text;
      EXPECT_EQ(result.value, value) << text;
   }
   // The number is checked at full unsigned width, so 256 gets the range message here, while SET
   // two_digit_year_threshold reports the same number as invalid. Narrowing to eight bits before
   // the check would turn 256 into 0 and accept it.
   for (const char* text : {"100", "256", "4294967295"})
      EXPECT_EQ(messageOf(interpreter.interpret(text)), "threshold exceeds maximum two digit year threshold of 99")
         << text;
   // -1 must fail in the unsigned parser and not wrap round to a large number, which would give
   // the range message instead.
   for (const char* text : {"-1", "x", ""})
      EXPECT_EQ(messageOf(interpreter.interpret(text)), messageOf(SettingInterpreter<unsigned>().interpret(text)))
         << text;
   // Guards the comparison above against both interpreters accepting the text.
   EXPECT_NE(messageOf(interpreter.interpret("-1")), "accepted");
}

TEST(FormatCodeSettingInterpreter, InterpretsDisplaysAndWritesJSON) {
   FormatCodeSettingInterpreter interpreter;
   auto result = interpreter.interpret("PGBINARY");
   ASSERT_TRUE(result.isSuccess());
   EXPECT_EQ(result.value, FormatCode::PGBinary);
   EXPECT_EQ(interpreter.toString(result.value), "PGBinary");
   // JSON output is the display name in quotes, so it keeps the mixed case, while the message for
   // a refused text lists the names in lower case.
   EXPECT_EQ(interpreter.toJSON(result.value), "\"PGBinary\"");
   EXPECT_EQ(messageOf(interpreter.interpret("binary")), "supported format codes are 'text', 'pgbinary', 'nordabinary'");
}

TEST(DateStyleSettingInterpreter, InterpretsDisplaysAndWritesJSON) {
   DateStyleSettingInterpreter interpreter;
   // The interpreter takes the same spellings as parseDateOrder, the digit included, so 3 is ymd
   // here too.
   for (const char* text : {"YMD", "ymd", "3"}) {
      auto result = interpreter.interpret(text);
      ASSERT_TRUE(result.isSuccess()) << text;
      EXPECT_EQ(result.value, std::time_base::ymd) << text;
   }
   // A value of this setting is an order alone, so ISO, which SET DateStyle accepts, is refused
   // here.
   EXPECT_EQ(messageOf(interpreter.interpret("ISO")), "supported date styles are 'dmy', 'mdy', 'ymd', 'ydm'");
   EXPECT_EQ(interpreter.toString(std::time_base::mdy), "MDY");
   EXPECT_EQ(interpreter.toString(std::time_base::no_order), "NO_ORDER");
   EXPECT_EQ(interpreter.toJSON(std::time_base::dmy), "\"DMY\"");
}

TEST(PasswordEncryptionSettingInterpreter, InterpretsDisplaysAndWritesJSON) {
   PasswordEncryptionSettingInterpreter interpreter;
   // ON gives the MD5 method and is displayed as md5 from then on, since only the method is kept
   // and not the word that chose it.
   for (auto [text, value] : {std::pair{"ON", PasswordEncryption::MD5}, std::pair{"MD5", PasswordEncryption::MD5},
           std::pair{"SCRAM-SHA-256", PasswordEncryption::ScramSha256}}) {
      auto result = interpreter.interpret(text);
      ASSERT_TRUE(result.isSuccess()) << text;
      EXPECT_EQ(result.value, value) << text;
   }
   EXPECT_EQ(messageOf(interpreter.interpret("sha256")), "supported password encryptions are 'md5' and 'scram-sha-256'");
   EXPECT_EQ(interpreter.toString(PasswordEncryption::ScramSha256), "scram-sha-256");
   EXPECT_EQ(interpreter.toJSON(PasswordEncryption::MD5), "\"md5\"");
}

}
}
