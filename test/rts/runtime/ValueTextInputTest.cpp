// Tests of values read from their text forms as COPY FROM and the fields of composite values read them: a
// character(1) text becomes the code point its values hold, which its output writes back.
#include "rts/runtime/value/ValueTextInput.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

TEST(ValueTextInputTest, CharacterOneHoldsTheCodePointOfItsText) {
   const Type char1(TypeTag::Char1, true);
   struct Case {
      std::string text;
      uint64_t codePoint;
      std::string written;
   };
   const Case cases[] = {
      {"\xC3\xA9", 0xE9, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80  ", 0x1F600, "\xF0\x9F\x98\x80"},
      {"a", 'a', "a"},
      // A blank and the empty text are no character, written as a blank.
      {" ", 0, " "},
      {"", 0, " "},
   };
   for (const Case& c : cases) {
      const data128_t value = valuetextinput::read(nullptr, char1, c.text.data(), static_cast<uint32_t>(c.text.size()), true);
      EXPECT_EQ(value, (data128_t{c.codePoint, 0})) << c.text;
      test::OutputWriterRecording recording;
      StringRuntime::outputChar1(nullptr, &test::OutputWriterRecording::write, &recording, char1, value.low);
      EXPECT_EQ(recording.text, c.written) << c.text;
   }
   const std::pair<std::string, const char*> refused[] = {{"ab", "22001"}, {"\xC3\x28", "22021"}};
   for (const auto& [text, state] : refused) {
      try {
         valuetextinput::read(nullptr, char1, text.data(), static_cast<uint32_t>(text.size()), true);
         ADD_FAILURE() << text;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), state) << text;
      }
   }
}

// A field of one ASCII byte is read without the general checks: the same code point as the byte with a blank
// after it, which takes them.
TEST(ValueTextInputTest, CharacterOneOfOneAsciiByte) {
   const Type char1(TypeTag::Char1, true);
   for (int byte = 1; byte < 0x80; ++byte) {
      const std::string text(1, static_cast<char>(byte));
      const std::string padded = text + " ";
      const data128_t value = valuetextinput::read(nullptr, char1, text.data(), 1, true);
      EXPECT_EQ(value, valuetextinput::read(nullptr, char1, padded.data(), 2, true)) << byte;
      EXPECT_EQ(value, (data128_t{byte == ' ' ? 0u : static_cast<uint64_t>(byte), 0})) << byte;
   }
}

}
}
