// Tests of the start-up option-string parser: the grammar, its errors and the masking of keys.
#include "tools/nordad/OptionsParser.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace server {
namespace {

using norda::test::LogCapture;

// The first number is the session: it comes back as "sess" with the text "3" in the log records
// checked below.
const norda::logging::LogContext context{3, 4, ""};

// The pairs are compared in order and with duplicates kept: "a=1 a=2" must give both entries, so a
// container that merges names or sorts them would fail here.
struct ValidCase {
   std::string input;
   OptionPairs pairs;
};

TEST(OptionsParser, ParsesValidStrings) {
   // A quote or backslash is special only in a value that starts with a quote: x='it\'s' gives
   // it's, while a=it's and a=x\y keep every byte. The closing quote ends the value by itself, so
   // x='a'y=2 needs no blank before y. Only the first equals sign splits name from value, which is
   // why a=b=c yields "b=c".
   const ValidCase cases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"a=1 b=2", {{"a", "1"}, {"b", "2"}}},
      {"  a=1 \t\t b=2  ", {{"a", "1"}, {"b", "2"}}},
      {"a=1 a=2", {{"a", "1"}, {"a", "2"}}},
      {"x='hello world'", {{"x", "hello world"}}},
      {"x='it\\'s'", {{"x", "it's"}}},
      {"x='c:\\\\dir'", {{"x", "c:\\dir"}}},
      {"x='a'y=2", {{"x", "a"}, {"y", "2"}}},
      {"x=''", {{"x", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=it's", {{"a", "it's"}}},
      {"a=x\\y", {{"a", "x\\y"}}},
      {"x='tab\there'", {{"x", "tab\there"}}},
      // Bytes other than the six blanks are ordinary, control bytes and non-UTF-8 included.
      {"n\x01=\xff\xfe v=\x80", {{"n\x01", "\xff\xfe"}, {"v", "\x80"}}},
      {"x='\xc3\x28 q'", {{"x", "\xc3\x28 q"}}},
      // PostgreSQL's command-line forms; the long form's dashes stand for underscores.
      {"-c IntervalStyle=postgres", {{"IntervalStyle", "postgres"}}},
      {"-cDateStyle=ISO -c  x='a b'", {{"DateStyle", "ISO"}, {"x", "a b"}}},
      {"--interval-style=postgres a=1", {{"interval_style", "postgres"}, {"a", "1"}}},
   };
   for (const auto& c : cases) EXPECT_EQ(parseOptionString(c.input, context), c.pairs) << "input: " << c.input;
}

TEST(OptionsParser, KeepsZeroBytesOfTheInput) {
   // The explicit lengths matter, because a string built from the bare literal "\0y" would end at
   // the zero byte and be empty. The input has five bytes, and the value must keep three of them:
   // x, zero and y.
   std::string input("a=x", 3);
   input += std::string("\0y", 2);
   auto pairs = parseOptionString(input, context);
   ASSERT_EQ(pairs.size(), 1u);
   EXPECT_EQ(pairs[0].second, std::string("x\0y", 3));
}

TEST(OptionsParser, ParsesVeryLongStrings) {
   std::string input;
   OptionPairs expected;
   // Each value holds a blank and so has to be quoted, and the blank after the closing quote
   // separates it from the next name. The unquoted value of 1,048,576 bytes added afterwards ends
   // with the input itself.
   for (int i = 0; i < 5000; ++i) {
      std::string name = "n" + std::to_string(i);
      input += name + "='v " + std::to_string(i) + "' ";
      expected.emplace_back(name, "v " + std::to_string(i));
   }
   std::string big(1 << 20, 'z');
   input += "big=" + big;
   expected.emplace_back("big", big);
   EXPECT_EQ(parseOptionString(input, context), expected);
}

// The remaining text starts where reading stopped. In "a b=1" the name ends at the blank without
// an equals sign, leaving " b=1"; in x='a\n' the escape is refused at its letter, leaving "n'". It
// is empty when the fault shows only at the end of the input, as with an unclosed quote.
struct InvalidCase {
   std::string input;
   std::string remaining;
};

TEST(OptionsParser, RefusesInvalidStringsNamingTheRemainingText) {
   const InvalidCase cases[] = {
      {"a", ""},
      {"a b=1", " b=1"},
      {"a\tb=1", "\tb=1"},
      {"a=", ""},
      {"a=1 b=", ""},
      {"a= b", " b"},
      {"x='abc", ""},
      {"x='", ""},
      {"x='abc\\", ""},
      {"x='a\\n'", "n'"},
      {"a='x''y'", ""},
      {"a=1 'b'", ""},
      {"-x a=1", "-x a=1"},
      {"- a=1", "- a=1"},
      {"a=1 -c", ""},
      {"-c =1", "=1"},
      {"--=1", "=1"},
      {"--a b=1", " b=1"},
   };
   LogCapture capture;
   for (const auto& c : cases) {
      try {
         parseOptionString(c.input, context);
         ADD_FAILURE() << "accepted: " << c.input;
      } catch (const norda::RuntimeException& e) {
         EXPECT_EQ(e.state, norda::makeSqlstate("42601")) << c.input;
         EXPECT_EQ(std::string(e.message.original()), "invalid option string '" + c.remaining + "' in startup message")
            << c.input;
      }
   }
   auto records = capture.records("connection-startup-error");
   // Each refusal must log exactly one record, in the order of the cases. The loop below pairs
   // record i with case i, so a wrong count has to stop the test before any indexing.
   ASSERT_EQ(records.size(), std::size(cases));
   for (size_t i = 0; i < records.size(); ++i) {
      const auto& record = *records[i];
      EXPECT_EQ(record.findChild("sev").readString(), "error");
      EXPECT_EQ(record.findChild("sess").readString(), "3");
      const auto& value = record.findChild("v");
      EXPECT_EQ(value.findChild("reason").readString(), "invalid option string");
      EXPECT_EQ(value.findChild("remaining-option-string").readString(), cases[i].remaining) << cases[i].input;
   }
}

TEST(OptionsParser, NeverShowsAKeyOfAMalformedString) {
   const std::string secret = "s3cr3t-key";
   // The key stands before, at or after the place where reading stops, and may be cut short by a
   // missing quote or a bad escape. In each position the whole remaining text is replaced by four
   // asterisks, not just the key.
   const std::string inputs[] = {
      "a encryption_key=" + secret,
      "encryption_key= " + secret + " x",
      "encryption_key='" + secret,
      "encryption_key='" + secret + "\\q'",
      "encryption_key=" + secret + " broken",
      "x='\\z' encryption_key=" + secret,
   };
   LogCapture capture;
   for (const auto& input : inputs) {
      try {
         parseOptionString(input, context);
         ADD_FAILURE() << "accepted: " << input;
      } catch (const norda::RuntimeException& e) {
         EXPECT_EQ(std::string(e.message.original()), "invalid option string '****' in startup message");
         EXPECT_EQ(std::string(e.message.localized()).find(secret), std::string::npos);
      }
   }
   auto lines = capture.rawLines();
   // Without this lower bound the loop below would pass on an empty log. More lines than inputs
   // are allowed, and all of them are searched.
   EXPECT_GE(lines.size(), std::size(inputs));
   for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}
}
