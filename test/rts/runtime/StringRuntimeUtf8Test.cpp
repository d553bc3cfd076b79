// Tests of encoding single code points as UTF-8, of validating UTF-8 strings, of bringing them into NFC
// and of repairing them and unpaired UTF-16 surrogates.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Checks the UTF-8 and UTF-16 text functions of StringRuntime against byte sequences written out
// by hand. Encoding comes first, then validation, repair, normalisation and the repair of UTF-16
// units. Functions that may need new memory take the string allocator of query resources, which
// are built on the transaction of a test environment, so the environment is declared before them.
// Refusals are checked by SQLSTATE and often by the exact message, and functions of one family are
// compared on the same input. Where text needs no change, the tests compare pointers or value
// words as well as bytes, so that a needless copy fails.
TEST(StringRuntimeUtf8, WritesEachCodePointInItsShortestForm) {
   struct Case {
      uint32_t codePoint;
      std::string bytes;
   } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xE4, "\xc3\xa4"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0x20AC, "\xe2\x82\xac"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x200000, "\xf8\x88\x80\x80\x80"},
      {0x7FFFFFFF, "\xfd\xbf\xbf\xbf\xbf\xbf"},
   };
   for (const Case& c : cases) {
      // The longest form in the table has six bytes, so eight leave room for every case.
      char buffer[8];
      unsigned length = StringRuntime::charToUtf8(buffer, buffer + sizeof(buffer), c.codePoint);
      EXPECT_EQ(std::string(buffer, length), c.bytes) << c.codePoint;
   }
}

// The result is the number of bytes written, and 0 means that the character did not fit. U+1F600
// needs four bytes: with three it must write none of them, so the buffer keeps its filling. An
// empty range refuses even a one-byte character.
TEST(StringRuntimeUtf8, WritesNothingWithoutRoom) {
   char buffer[3] = {'x', 'x', 'x'};
   EXPECT_EQ(StringRuntime::charToUtf8(buffer, buffer + 3, 0x1F600), 0u);
   EXPECT_EQ(std::string(buffer, 3), "xxx");
   EXPECT_EQ(StringRuntime::charToUtf8(buffer, buffer, 0x41), 0u);
}

// Values at both ends of the range have no form: zero, although it would fit in one byte, and
// 0x80000000, one above the largest value with a six-byte form. These raise an error instead of
// returning 0, which stands for lack of room. The message shows the number itself in hex.
TEST(StringRuntimeUtf8, RefusesCodePointsWithoutForm) {
   struct Case {
      uint32_t codePoint;
      const char* message;
   } cases[] = {
      {0, "invalid UTF-8 sequence (hex '00')"},
      {0x80000000, "invalid UTF-8 sequence (hex '80000000')"},
   };
   for (const Case& c : cases) {
      char buffer[8];
      try {
         StringRuntime::charToUtf8(buffer, buffer + sizeof(buffer), c.codePoint);
         ADD_FAILURE() << "no error for " << c.codePoint;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "22021");
         EXPECT_STREQ(e.message.original(), c.message);
      }
   }
}


// The message holds only the bytes of the bad sequence, not the valid text before it. In 61 C3 A4
// E2 82 the first two characters pass and the cut-off third is named as E282. C0 80 is an overlong
// form of zero and is named with both bytes, while a plain zero byte is refused as 00.
TEST(StringRuntimeUtf8, ValidationNamesTheFirstBadSequence) {
   // These two calls need no expectation: an exception leaving the test body fails the test.
   StringRuntime::validateUtf8String("");
   StringRuntime::validateUtf8String("abc \xc3\xa4 \xf0\x9f\x98\x80");
   struct Case {
      // A std::string keeps its length, so the case with a zero byte inside reaches the check
      // whole; a plain C string would end after the "a".
      std::string text;
      const char* message;
   } cases[] = {
      {"ab\xff", "invalid UTF-8 sequence (hex 'FF')"},
      {"a\xc3\xa4\xe2\x82", "invalid UTF-8 sequence (hex 'E282')"},
      {"\x80x", "invalid UTF-8 sequence (hex '80')"},
      {"\xc0\x80", "invalid UTF-8 sequence (hex 'C080')"},
      {std::string("a\0b", 3), "invalid UTF-8 sequence (hex '00')"},
   };
   for (const Case& c : cases) {
      try {
         StringRuntime::validateUtf8String(c.text);
         ADD_FAILURE() << "accepted: " << c.message;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22021");
         EXPECT_STREQ(error.message.original(), c.message);
      }
   }
}

// The checks of a string and of bytes and their length raise what the check of a text raises.
TEST(StringRuntimeUtf8, StringsAndRawBytesAreValidatedAsTexts) {
   for (const std::string& bytes : {std::string(), std::string("abc \xc3\xa4 \xf0\x9f\x98\x80 and more"), std::string("ab\xff"),
                                    std::string("a\xc3\xa4\xe2\x82"), std::string("a\0b", 3), std::string("\xed\xa0\x80")}) {
      SCOPED_TRACE(bytes);
      // Turns a check into one comparable string: "valid", or state and message such as "22021
      // invalid UTF-8 sequence (hex 'FF')". A difference in either part then shows up as a plain
      // inequality.
      auto outcome = [](auto&& check) -> std::string {
         try {
            check();
            return "valid";
         } catch (const RuntimeException& error) {
            return toString(error.state) + " " + error.message.original();
         }
      };
      // The text check sets the expectation, so this test proves agreement only; which inputs are
      // valid is settled in other tests.
      const std::string expected = outcome([&] { StringRuntime::validateUtf8String(bytes); });
      const auto length = static_cast<uint32_t>(bytes.size());
      EXPECT_EQ(outcome([&] { StringRuntime::validateUtf8(RuntimeString::view(bytes.data(), length)); }), expected);
      EXPECT_EQ(outcome([&] { StringRuntime::validateUtf8Raw(bytes.data(), length); }), expected);
   }
}

// A string's repair: the same string when its bytes are valid, else the repaired bytes in query memory.
TEST(StringRuntimeUtf8, AStringIsCorrectedAsItsBytes) {
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   struct Case {
      std::string bytes;
      std::string corrected;
   };
   // Strings of up to twelve bytes are held inside the value, so longer ones are needed to test
   // values that point to their bytes.
   const std::string longValid = "a text of more than twelve bytes, \xc3\xa4";
   // The literals are split after the escape because a hex escape takes in all hex digits that
   // follow, and "b" is one. The bad byte becomes the three bytes EF BF BD, so 61 FF 62 grows from
   // three bytes to five.
   const Case cases[] = {{"", ""}, {"ok\xC3\xA4", "ok\xC3\xA4"}, {longValid, longValid}, {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                         {"a long text with \xFF inside", "a long text with \xEF\xBF\xBD inside"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes);
      RuntimeString input = RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
      // Marking the input temporary makes the flag visible in the result: valid text must come
      // back with it, repaired text without it. An inline value holds its characters in these
      // words, so setting the bit there would change the text.
      if (!input.isInline()) input.words[1] |= RuntimeString::temporaryBit;
      const RuntimeString result = StringRuntime::correctUtf8RuntimeString(resources.stringAllocator, input, nullptr);
      EXPECT_EQ(std::string(result.data(), result.length()), c.corrected);
      if (c.bytes == c.corrected) {
         EXPECT_EQ(result.words[0], input.words[0]);
         EXPECT_EQ(result.words[1], input.words[1]);
      } else if (!result.isInline()) {
         EXPECT_FALSE(result.words[1] & RuntimeString::temporaryBit);
      }
   }
}

// Here the hex shows the whole field, the valid "a" included: 61FF, where the plain check would
// name only FF.
TEST(StringRuntimeUtf8, AFileFieldIsValidatedWithItsFileAndLine) {
   StringRuntime::validateUtf8RawInFileLine("ab\xC3\xA4", 4, "f.csv", 3);
   test::expectRuntimeError([] { StringRuntime::validateUtf8RawInFileLine("a\xFF", 2, "f.csv", 3); }, "22021",
                            "invalid UTF-8 sequence in file:'f.csv' line:3 (hex '61FF')");
}

// The length is passed by reference and becomes that of the returned text. The flag starts as
// true, stays so while nothing is repaired, and is cleared by the first repair that is logged.
TEST(StringRuntimeUtf8, CorrectionRepairsCopiesAndLogsOncePerFlag) {
   test::LogCapture capture;
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   const std::string valid = "ok\xC3\xA4";
   unsigned length = static_cast<unsigned>(valid.size());
   bool logFlag = true;
   // Both sides are char pointers, so this compares addresses: valid text comes back without being
   // copied.
   EXPECT_EQ(StringRuntime::correctUtf8(resources.stringAllocator, valid.data(), length, &logFlag), valid.data());
   EXPECT_EQ(length, valid.size());
   EXPECT_TRUE(logFlag) << "nothing was repaired";
   for (int i = 0; i < 2; ++i) {
      const std::string invalid = "a\xFF" "b";
      // Must be set again in each pass, since the call before has raised it to the repaired length
      // of 5.
      length = static_cast<unsigned>(invalid.size());
      const char* repaired = StringRuntime::correctUtf8(resources.stringAllocator, invalid.data(), length, &logFlag);
      EXPECT_EQ(std::string(repaired, length), "a\xEF\xBF\xBD" "b");
      EXPECT_FALSE(logFlag);
   }
   auto record = capture.only("correct-invalid-utf8");
   const JSONNode& values = record->findChild("v");
   EXPECT_EQ(values.findChild("in-hex").readString(), "61FF62");
   EXPECT_EQ(values.findChild("out-length").readInt(), 5);
   EXPECT_EQ(values.findChild("out-hex").readString(), "61EFBFBD62");
}

// Byte 1024 of the repaired text is the second byte of a character: the logged text ends before it.
TEST(StringRuntimeUtf8, TheLoggedRepairEndsAtAWholeCharacter) {
   test::LogCapture capture;
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   // The two-byte character lies at offsets 1023 and 1024, so a cut at 1024 would split it. The
   // bad byte at the end is what causes a repair, and with it a log record.
   const std::string invalid = std::string(1023, 'a') + "\xC3\xA4" + std::string(72, 'b') + "\xFF";
   uint32_t length = static_cast<uint32_t>(invalid.size());
   bool logFlag = true;
   StringRuntime::correctUtf8(resources.stringAllocator, invalid.data(), length, &logFlag);
   // 1023 + 2 + 72 + 1 makes 1098 bytes, and the replacement adds two. The returned text is
   // complete; only the logged one is shortened.
   EXPECT_EQ(length, 1100u);
   auto record = capture.only("correct-invalid-utf8");
   EXPECT_EQ(record->findChild("v").findChild("out-string").readString(), std::string(1023, 'a'));
}

// Every flavour of validate-and-normalise gives the same bytes; text that needs no change comes back
// as it was (the same value, the same pointer), and only changed text is written anew.
TEST(StringRuntimeUtf8, NormalisationGivesTheNfcFormAndKeepsTextAlreadyInIt) {
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   struct Case {
      const char* what;
      std::string text;
      std::string nfc;
   };
   // Stays above twelve bytes after composing, so its result is not inline and the temporary bit
   // can be checked.
   const std::string longDecomposed = "a longer text with e\xCC\x81 inside";
   const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "abc", "abc"},
      {"below U+0300", "\xC3\x84", "\xC3\x84"},
      {"precomposed", "\xC3\xA9", "\xC3\xA9"},
      {"e and acute compose", "e\xCC\x81", "\xC3\xA9"},
      {"long text composes", longDecomposed, "a longer text with \xC3\xA9 inside"},
      {"marks reordered by class", "a\xCC\x96\xD6\xB3", "a\xD6\xB3\xCC\x96"},
      {"singleton", "\xE2\x84\xAB", "\xC3\x85"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Compares bytes, not lengths: the reordered marks take five bytes before and after, yet
      // count as changed.
      const bool unchanged = c.text == c.nfc;
      for (bool temporary : {false, true}) {
         const RuntimeString input = RuntimeString::view(c.text.data(), static_cast<uint32_t>(c.text.size()));
         const RuntimeString result = StringRuntime::validateAndNormalizeUtf8(resources.stringAllocator, input, temporary);
         EXPECT_EQ(std::string(result.data(), result.length()), c.nfc);
         if (unchanged) {
            EXPECT_EQ(result.words[0], input.words[0]);
            EXPECT_EQ(result.words[1], input.words[1]);
         } else if (!result.isInline()) {
            // Newly written text carries the temporary bit exactly when the caller asked for it.
            EXPECT_EQ((result.words[1] & RuntimeString::temporaryBit) != 0, temporary);
         }
      }
      for (bool copy : {false, true}) {
         // Declared inside the loop because the call replaces it with the length of the result.
         uint32_t length = static_cast<uint32_t>(c.text.size());
         const char* bytes = StringRuntime::validateAndNormalizeUtf8Raw(resources.stringAllocator, c.text.data(), length, copy, false);
         EXPECT_EQ(std::string(bytes, length), c.nfc);
         // Unchanged text is copied only when asked to be; changed text is always new bytes.
         if (unchanged && !copy) {
            EXPECT_EQ(bytes, c.text.data());
         } else if (!c.text.empty()) {
            EXPECT_NE(bytes, c.text.data());
         }
      }
      EXPECT_EQ(StringRuntime::validateAndNormalizeUtf8(c.text), c.nfc);
   }
}

// All three forms must refuse the same texts. In 65 CC 81 FF the bad byte follows a pair that
// would compose, so text that already needs rewriting is still checked to its end.
TEST(StringRuntimeUtf8, NormalisationRefusesInvalidText) {
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   for (const std::string& bytes : {std::string("a\0b", 3), std::string("\xC0\x80"), std::string("e\xCC\x81\xFF"),
           std::string("\xED\xA0\x80")}) {
      SCOPED_TRACE(testing::PrintToString(bytes));
      const RuntimeString input = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
      EXPECT_THROW(StringRuntime::validateAndNormalizeUtf8(resources.stringAllocator, input, false), RuntimeException);
      uint32_t length = static_cast<uint32_t>(bytes.size());
      try {
         StringRuntime::validateAndNormalizeUtf8Raw(resources.stringAllocator, bytes.data(), length, false, false);
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "22021");
      }
      // A refused call leaves the caller's length alone, even where composing would have shortened
      // the text.
      EXPECT_EQ(length, bytes.size());
      EXPECT_THROW(StringRuntime::validateAndNormalizeUtf8(bytes), RuntimeException);
   }
}

// The repair works in place and keeps the number of units, since U+FFFD takes one unit like the
// surrogate it replaces. In DFFF DBFF DFFF DC00 the first unit has no high surrogate before it and
// is replaced, the middle two form a pair and stay, and the last is alone again.
TEST(StringRuntimeUtf8, UnpairedUtf16SurrogatesBecomeReplacementCharacters) {
   struct Case {
      std::vector<char16_t> units;
      std::vector<char16_t> corrected;
   };
   const Case cases[] = {
      {{}, {}},
      {{0x0041, 0x00E9}, {0x0041, 0x00E9}},
      {{0xFEFF, 0xD800}, {0xFEFF, 0xFFFD}},
      {{0xDC00, 0x0041}, {0xFFFD, 0x0041}},
      {{0xD800, 0xDC00}, {0xD800, 0xDC00}},
      {{0xD800, 0x0041}, {0xFFFD, 0x0041}},
      // A replaced high surrogate leaves the unit after it to be looked at on its own.
      {{0xD800, 0xD800, 0xDC00}, {0xFFFD, 0xD800, 0xDC00}},
      {{0x0041, 0xDBFF}, {0x0041, 0xFFFD}},
      {{0xDFFF, 0xDBFF, 0xDFFF, 0xDC00}, {0xFFFD, 0xDBFF, 0xDFFF, 0xFFFD}},
   };
   for (const Case& c : cases) {
      // Works on a copy, so that the failure message can still print the units as they were.
      std::vector<char16_t> units = c.units;
      StringRuntime::correctUtf16(units.data(), static_cast<uint32_t>(units.size()));
      EXPECT_EQ(units, c.corrected) << testing::PrintToString(c.units);
   }
   // FFFE is the byte order mark with its bytes swapped. The text is refused before any repair, so
   // the unpaired D800 after it must still be there.
   std::vector<char16_t> reversed = {0xFFFE, 0xD800};
   test::expectRuntimeError([&] { StringRuntime::correctUtf16(reversed.data(), 2); }, "22P02", "cannot correct big endian UTF-16 strings");
   EXPECT_EQ(reversed, (std::vector<char16_t>{0xFFFE, 0xD800}));
}

}
}
