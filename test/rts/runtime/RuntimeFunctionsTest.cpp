// Tests of the input of bool values: parsing, the casts of generated code in their three error modes, the text of bytes
// and their length, and the one-byte binary forms.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "rts/types/Type.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// Pointer and length go in separately, so the texts need no terminator, and a byte such as \x01
// reaches the parser as part of the input.
bool parse(const std::string& text) {
   return RuntimeFunctions::parseBool(text.data(), static_cast<unsigned>(text.size()));
}

TEST(RuntimeFunctions, ParseBoolAcceptsTheWordsInAnyCase) {
   // The last text has blanks and line ends on both sides: they are skipped around the word.
   for (std::string text : {"1", "t", "true", "y", "yes", "on", "TRUE", "Yes", "oN", " \t true\r\n"})
      EXPECT_TRUE(parse(text)) << text;
   for (std::string text : {"0", "f", "false", "n", "no", "off", "FALSE", "No", "OFF", "\v off \f"})
      EXPECT_FALSE(parse(text)) << text;
}

TEST(RuntimeFunctions, ParseBoolRefusesOtherTexts) {
   // The near misses matter most here: "tru" and "of" stop one letter short of a word, "truee"
   // runs one past it, and "on\x01" shows that a control byte after a word is not skipped like a
   // blank.
   for (std::string text : {"", "   ", "tru", "truee", "o", "of", "2", "yes please", "on\x01", "\xff"}) {
      try {
         parse(text);
         // Reached only if parse returned instead of throwing. It records the failure without
         // leaving the loop, so the remaining texts are still tried.
         ADD_FAILURE() << "accepted: " << text;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, makeSqlstate("22P02"));
         EXPECT_STREQ(e.message.original(), "invalid character in input string");
      }
   }
}

// The run-time string of a text in its inline or its pointer form; the text must outlive it.
RuntimeString runtimeString(const std::string& text) {
   // The pointer form is built by hand: the low half of words[0] is the length, the high half the
   // first four bytes, and words[1] the address of the text. A 19-byte text gives 19 | prefix <<
   // 32. The length must fit in 32 bits or it would run into the prefix, and copying four bytes
   // relies on the text being longer than the inline limit.
   if (text.size() <= RuntimeString::maxInlineLength) return RuntimeString(text.data(), static_cast<uint32_t>(text.size()));
   RuntimeString value;
   uint32_t prefix;
   std::memcpy(&prefix, text.data(), 4);
   value.words[0] = text.size() | (uint64_t{prefix} << 32);
   value.words[1] = reinterpret_cast<uint64_t>(text.data());
   return value;
}

// One row serves the raising, mask, raw and known-safe tests below, so a literal added to the
// table is checked in each of those modes.
struct BoolInputCase {
   std::string text;
   // Empty for text that is no bool literal.
   std::optional<bool> value;
};

// Some rows are long because of their padding alone: "yes" with its blanks takes 16 bytes, so the
// length of the whole text says nothing about the length of the word in it.
const BoolInputCase boolInputCases[] = {
   {"t", true},       {"true", true},   {"yes", true},          {"on", true},        {"1", true},      {"y", true},
   {"f", false},      {"false", false}, {"no", false},          {"off", false},      {"0", false},     {"n", false},
   {"TRUE", true},    {"oN", true},     {"OfF", false},         {" \t\n\v\f\rtrue \r", true}, {"   no", false},
   {"      yes      \t", true},         {"", std::nullopt},     {"  \t ", std::nullopt}, {"tru", std::nullopt},
   {"o", std::nullopt},                  {"onn", std::nullopt},  {"2", std::nullopt}, {"t rue", std::nullopt},
   {"yes please, at once", std::nullopt}, {"\xff", std::nullopt}, {"on\x01", std::nullopt}};

class BoolInput : public ::testing::Test {
   protected:
   // The input functions do not allocate; any object stands in for the allocator.
   StringAllocator& allocator = *reinterpret_cast<StringAllocator*>(&storage);
   const Type type{TypeTag::Bool, false};

   private:
   // Gives the allocator reference above an aligned address to bind to. The reference is bound
   // before this member is initialised, which is fine because just the address is taken.
   uint64_t storage = 0;
};

TEST_F(BoolInput, RaisingModeAcceptsLiteralsAndRaisesInvalidInput) {
   for (const BoolInputCase& c : boolInputCases) {
      SCOPED_TRACE(c.text);
      try {
         bool value = RuntimeFunctions::inputBool(allocator, type, runtimeString(c.text));
         // Getting here means the text was accepted. The assertion leaves the test for a row
         // without a value, so the optional is not dereferenced while empty.
         ASSERT_TRUE(c.value.has_value());
         EXPECT_EQ(value, *c.value);
      } catch (const RuntimeException& e) {
         EXPECT_FALSE(c.value.has_value());
         EXPECT_EQ(e.state, makeSqlstate("22P02"));
         EXPECT_STREQ(e.message.original(), "invalid character in input string");
      }
   }
}

TEST_F(BoolInput, MaskModeSetsTheFlagOnlyForInvalidInput) {
   for (const BoolInputCase& c : boolInputCases) {
      SCOPED_TRACE(c.text);
      // The flag starts in both states because a valid literal must leave it alone, not clear it:
      // "t" with the flag already true returns true and keeps the flag, while "tru" returns false
      // and sets it from either state.
      for (bool before : {false, true}) {
         bool failed = before;
         bool value = RuntimeFunctions::inputBoolMask(allocator, type, runtimeString(c.text), failed);
         EXPECT_EQ(value, c.value.value_or(false));
         EXPECT_EQ(failed, c.value ? before : true);
      }
   }
}

// Bytes and their length read as the string of them; the byte after them is not the reader's to see.
TEST_F(BoolInput, RawTextAgreesWithTheStringInput) {
   for (const BoolInputCase& c : boolInputCases) {
      SCOPED_TRACE(c.text);
      // The added letters catch a reader that runs past the length: "1" lies in memory as "1rue"
      // with length 1 and must still be true, though "1rue" as a whole is no literal.
      const std::string followed = c.text + "rue";
      try {
         bool value = RuntimeFunctions::inputBoolRaw(allocator, type, followed.data(), static_cast<uint32_t>(c.text.size()));
         ASSERT_TRUE(c.value.has_value());
         EXPECT_EQ(value, *c.value);
      } catch (const RuntimeException& e) {
         EXPECT_FALSE(c.value.has_value());
         EXPECT_STREQ(e.message.original(), "invalid character in input string");
      }
   }
}

// One byte in every binary form, true unless 0; each form names itself when the length is not one.
TEST_F(BoolInput, BinaryFormsAreOneByte) {
   using Input = bool (*)(StringAllocator&, const Type&, RuntimeString);
   using RawInput = bool (*)(StringAllocator&, const Type&, const char*, uint32_t);
   // Pairs the string and the raw entry point of one binary form with the message both must raise.
   struct Form {
      Input input;
      RawInput raw;
      const char* refusal;
   };
   const Form forms[] = {{&RuntimeFunctions::inputBinaryBool, &RuntimeFunctions::inputBinaryBoolRaw, "invalid binary bool literal"},
                         {&RuntimeFunctions::inputPGBinaryBool, &RuntimeFunctions::inputPGBinaryBoolRaw, "invalid Postgres binary bool literal"},
                         {&RuntimeFunctions::inputHiveBinaryBool, &RuntimeFunctions::inputHiveBinaryBoolRaw, "invalid Hive binary bool literal"}};
   for (const Form& form : forms) {
      SCOPED_TRACE(form.refusal);
      // Lengths are given explicitly where a zero byte occurs, since a plain literal would end at
      // it. The byte \x80 shows that a value other than 1 also counts as true, and the last two
      // entries have lengths 0 and 2, which must be refused.
      for (const std::string& bytes : {std::string(1, '\0'), std::string(1, '\1'), std::string(1, '\x80'), std::string(), std::string("\1\0", 2)}) {
         for (bool raw : {false, true}) {
            try {
               const bool value = raw ? form.raw(allocator, type, bytes.data(), static_cast<uint32_t>(bytes.size())) : form.input(allocator, type, runtimeString(bytes));
               // An accepted input must be exactly one byte long; the handler below checks the
               // reverse, that a refused one is not.
               ASSERT_EQ(bytes.size(), 1u);
               EXPECT_EQ(value, bytes[0] != 0);
            } catch (const RuntimeException& e) {
               EXPECT_NE(bytes.size(), 1u);
               EXPECT_EQ(e.state, makeSqlstate("22P02"));
               EXPECT_STREQ(e.message.original(), form.refusal);
            }
         }
      }
   }
   for (auto output : {&RuntimeFunctions::outputBinaryBool, &RuntimeFunctions::outputHiveBinaryBool}) {
      for (uint64_t value : {uint64_t{0}, uint64_t{1}}) {
         test::OutputWriterRecording recording;
         output(nullptr, &test::OutputWriterRecording::write, &recording, type, value);
         // The writer must have recorded a single reservation of one byte, and the text must be
         // that byte, 0 or 1.
         EXPECT_EQ(recording.reserved, std::vector<uint64_t>{1});
         EXPECT_EQ(recording.text, std::string(1, static_cast<char>(value)));
         // The output of both forms is read back through the plain binary input, so the two must
         // encode false and true alike.
         EXPECT_EQ(RuntimeFunctions::inputBinaryBoolRaw(allocator, type, recording.text.data(), 1), value == 1);
      }
   }
}

TEST_F(BoolInput, KnownSafeModeAgreesOnEveryValidLiteral) {
   for (const BoolInputCase& c : boolInputCases) {
      // Rows without a value are skipped: this mode is called just for texts known to be valid,
      // and nothing is asserted about others.
      if (!c.value) continue;
      EXPECT_EQ(RuntimeFunctions::inputBoolKnownSafe(allocator, type, runtimeString(c.text)), *c.value) << c.text;
   }
}

}
}
