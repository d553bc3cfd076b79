// Tests of encoding single code points as UTF-8, of validating UTF-8 strings and of repairing them.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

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
      char buffer[8];
      unsigned length = StringRuntime::charToUtf8(buffer, buffer + sizeof(buffer), c.codePoint);
      EXPECT_EQ(std::string(buffer, length), c.bytes) << c.codePoint;
   }
}

TEST(StringRuntimeUtf8, WritesNothingWithoutRoom) {
   char buffer[3] = {'x', 'x', 'x'};
   EXPECT_EQ(StringRuntime::charToUtf8(buffer, buffer + 3, 0x1F600), 0u);
   EXPECT_EQ(std::string(buffer, 3), "xxx");
   EXPECT_EQ(StringRuntime::charToUtf8(buffer, buffer, 0x41), 0u);
}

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


TEST(StringRuntimeUtf8, ValidationNamesTheFirstBadSequence) {
   StringRuntime::validateUtf8String("");
   StringRuntime::validateUtf8String("abc \xc3\xa4 \xf0\x9f\x98\x80");
   struct Case {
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
      auto outcome = [](auto&& check) -> std::string {
         try {
            check();
            return "valid";
         } catch (const RuntimeException& error) {
            return toString(error.state) + " " + error.message.original();
         }
      };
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
   const std::string longValid = "a text of more than twelve bytes, \xc3\xa4";
   const Case cases[] = {{"", ""}, {"ok\xC3\xA4", "ok\xC3\xA4"}, {longValid, longValid}, {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                         {"a long text with \xFF inside", "a long text with \xEF\xBF\xBD inside"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes);
      RuntimeString input = RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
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

TEST(StringRuntimeUtf8, AFileFieldIsValidatedWithItsFileAndLine) {
   StringRuntime::validateUtf8RawInFileLine("ab\xC3\xA4", 4, "f.csv", 3);
   test::expectRuntimeError([] { StringRuntime::validateUtf8RawInFileLine("a\xFF", 2, "f.csv", 3); }, "22021",
                            "invalid UTF-8 sequence in file:'f.csv' line:3 (hex '61FF')");
}

TEST(StringRuntimeUtf8, CorrectionRepairsCopiesAndLogsOncePerFlag) {
   test::LogCapture capture;
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   const std::string valid = "ok\xC3\xA4";
   unsigned length = static_cast<unsigned>(valid.size());
   bool logFlag = true;
   EXPECT_EQ(StringRuntime::correctUtf8(resources.stringAllocator, valid.data(), length, &logFlag), valid.data());
   EXPECT_EQ(length, valid.size());
   EXPECT_TRUE(logFlag) << "nothing was repaired";
   for (int i = 0; i < 2; ++i) {
      const std::string invalid = "a\xFF" "b";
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

}
}
