// Tests of the output writers that build a string in a slot from what the output functions write (in one write
// or several, short and long, for the query or until the bump allocator's reset), of finishing the slot as it is,
// without trailing blanks and cut, of the writer of a character(1) code point and of the unknown type.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace norda {
namespace {

using F = RuntimeFunctions;

std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }
bool isTemporary(RuntimeString value) { return !value.isInline() && (value.words[1] & RuntimeString::temporaryBit); }

class StringOutputTest : public testing::Test {
   protected:
   // The text that outputString writes of the value for the type, built in a slot through the writer.
   RuntimeString build(OutputWriter writer, Type type, const std::string& value) {
      const RuntimeString text = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
      alignas(16) unsigned char slot[16];
      std::memset(slot, 0xEE, sizeof slot);
      StringRuntime::outputString(&resources.stringAllocator, writer, slot, type, reinterpret_cast<uint64_t>(&text));
      return F::stringOutputFinish(slot);
   }

   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
};

TEST_F(StringOutputTest, TheSlotHoldsWhatWasWritten) {
   const Type text(TypeTag::Varchar, false), padded(TypeTag::Char, false, 20);
   for (const std::string& value : {std::string(), std::string("abc"), std::string(12, 'x'), std::string(13, 'y'), std::string("Grüße aus Köln  ")}) {
      SCOPED_TRACE(value);
      for (bool transient : {false, true}) {
         const RuntimeString built = build(F::getStringOutput(transient), text, value);
         EXPECT_EQ(bytesOf(built), value);
         EXPECT_EQ(built.isInline(), value.size() <= 12);
         EXPECT_EQ(isTemporary(built), transient && value.size() > 12);
         // A character(20) value is written in pieces: its bytes, then blanks up to 20 characters.
         const RuntimeString blanks = build(F::getStringOutput(transient), padded, value);
         const std::string expected = value + std::string(20 - static_cast<size_t>(StringRuntime::characterLength(RuntimeString::view(value.data(), static_cast<uint32_t>(value.size())))), ' ');
         EXPECT_EQ(bytesOf(blanks), expected);
      }
   }
   EXPECT_EQ(F::getStringOutput(false), &F::stringOutput);
   EXPECT_EQ(F::getStringOutput(true), &F::stringOutputTransient);
   unsigned char slot[16];
   test::expectRuntimeError([&] { F::stringOutput(&resources.stringAllocator, slot, nullptr, nullptr, RuntimeString::maxLength + 1); }, "54S01",
                            "string value too large");
}

TEST_F(StringOutputTest, TheSlotIsFinishedWithoutBlanksOrCut) {
   struct Case {
      std::string value;
      uint32_t limit;
      bool trimBlanks;
   };
   const Case cases[] = {{"ab  ", 0, false}, {"ab  ", 3, true}, {"a longer text with blanks   ", 0, true}, {"a longer text with blanks   ", 5, false},
                         {"Grüße aus Köln", 4, false}, {"   ", 2, true}, {"", 3, true}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      const RuntimeString text = RuntimeString::view(c.value.data(), static_cast<uint32_t>(c.value.size()));
      for (bool transient : {false, true}) {
         alignas(16) unsigned char slot[16];
         StringRuntime::outputString(&resources.stringAllocator, F::getStringOutput(transient), slot, Type(TypeTag::Varchar, false), reinterpret_cast<uint64_t>(&text));
         EXPECT_EQ(bytesOf(F::stringOutputFinishPadded(slot)), bytesOf(StringRuntime::trimString(text)));
         EXPECT_EQ(bytesOf(F::stringOutputFinishAndTruncate(slot, c.limit, c.trimBlanks)), bytesOf(StringRuntime::limitString(text, c.limit, c.trimBlanks)));
      }
   }
}

TEST_F(StringOutputTest, TheCharacterWriterKeepsTheFirstCodePoint) {
   const Type char1(TypeTag::Char1, false);
   for (uint32_t codePoint : {uint32_t{'a'}, 0xE9u, 0x20ACu, 0x1F600u}) {
      uint32_t word = 0xFFFFFFFF;
      StringRuntime::outputChar1(nullptr, &F::char1Output, &word, char1, codePoint);
      EXPECT_EQ(word, codePoint);
   }
   // The empty value is written as a blank.
   uint32_t word = 7;
   StringRuntime::outputChar1(nullptr, &F::char1Output, &word, char1, 0);
   EXPECT_EQ(word, uint32_t{' '});
   // The reservation clears the word; a sequence cut off is no character; a write elsewhere leaves the word.
   char* at = F::char1Output(nullptr, &word, nullptr, nullptr, 3);
   EXPECT_EQ(word, 0u);
   EXPECT_EQ(F::char1Output(nullptr, &word, at, "\xE2\x82", 2), at + 1);
   EXPECT_EQ(word, 0u);
   EXPECT_EQ(F::char1Output(nullptr, &word, at, "Az", 2), at + 1);
   EXPECT_EQ(word, uint32_t{'A'});
   char elsewhere[4];
   EXPECT_EQ(F::char1Output(nullptr, &word, elsewhere, "z", 1), elsewhere);
   EXPECT_EQ(word, uint32_t{'A'});
}

TEST_F(StringOutputTest, NothingIsWrittenThroughTheIgnoringWriterAndTheUnknownTypeIsAQuestionMark) {
   const std::string value = "a text longer than twelve bytes";
   const RuntimeString text = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
   StringRuntime::outputString(&resources.stringAllocator, &F::ignoreOutput, nullptr, Type(TypeTag::Varchar, false), reinterpret_cast<uint64_t>(&text));
   char cursor[1];
   EXPECT_EQ(F::ignoreOutput(nullptr, nullptr, cursor, "x", 1), cursor);
   EXPECT_EQ(F::inputUnknown(resources.stringAllocator, Type(TypeTag::Unknown, false), text), 0);
   alignas(16) unsigned char slot[16];
   F::outputUnknown(&resources.stringAllocator, &F::stringOutput, slot, Type(TypeTag::Unknown, false), 0);
   EXPECT_EQ(bytesOf(F::stringOutputFinish(slot)), "?");
}

}
}
