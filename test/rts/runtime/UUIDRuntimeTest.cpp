// Tests of uuid values: the text forms accepted and refused, the one written form, the binary forms with their
// length check, the Mask flavour's flag, and the order against the byte-wise order of the text forms.
#include "rts/runtime/uuid/UUIDRuntime.hpp"

#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

const Type uuidType(TypeTag::UUID, false);
const std::string canonical = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";

// The result is meant to refer to the caller's bytes, so the tests pass named strings that outlive
// its use, not temporaries.
RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

data128_t parse(const std::string& text) { return UUIDRuntime::parseUUID(text.data(), static_cast<unsigned>(text.size())); }

// Outputs take a uuid by address inside the 64-bit value argument. The address is that of the
// by-value parameter, which lives until this helper returns, so the output may read it during the
// call. No allocator is passed.
std::string outputOf(void (*output)(StringAllocator*, OutputWriter, void*, Type, uint64_t), data128_t value) {
   test::OutputWriterRecording written;
   output(nullptr, &test::OutputWriterRecording::write, &written, uuidType, reinterpret_cast<uint64_t>(&value));
   // The braces build a vector with one entry, so this checks both that a single reservation was
   // made and that it had the exact size: {36} for the canonical text, {16} for a binary form.
   EXPECT_EQ(written.reserved, std::vector<uint64_t>{written.text.size()});
   return written.text;
}

// Copies the value as it lies in memory, without regard to the host's byte order. Byte 0 is
// therefore expected to come from the first two hex digits of the text and byte 15 from the last
// two.
std::string bytesOf(data128_t value) {
   std::string bytes(16, '\0');
   std::memcpy(bytes.data(), &value, 16);
   return bytes;
}

TEST(UUIDRuntimeTest, EveryAcceptedSpellingGivesTheValueWrittenInLowerCase) {
   // Hyphens may be left out or stand after any group of four digits, braces may enclose the
   // digits, and white space may surround the whole, braces included.
   const char* spellings[] = {
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
      "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
      "a0eebc999c0b4ef8bb6d6bb9bd380a11",
      "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
      "{a0eebc999c0b4ef8bb6d6bb9bd380a11}",
      "a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11",
      " \t\n a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11 \r\v\f",
      " {a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11} ",
   };
   for (const char* spelling : spellings) {
      SCOPED_TRACE(spelling);
      data128_t value = parse(spelling);
      // The two end bytes pin the layout in memory. The text comparison below could not do that
      // alone, since a parse and an output that both reversed the bytes would still agree with
      // each other.
      EXPECT_EQ(static_cast<uint8_t>(bytesOf(value)[0]), 0xA0);
      EXPECT_EQ(static_cast<uint8_t>(bytesOf(value)[15]), 0x11);
      EXPECT_EQ(outputOf(&UUIDRuntime::outputUUID, value), canonical);
   }
}

TEST(UUIDRuntimeTest, MalformedTextsAreRefusedWith22P02) {
   // Near misses of the accepted spellings: a hyphen after two digits, doubled, leading or
   // trailing, 31 and 33 digits, a brace without its partner, and a blank inside the braces or
   // between the groups.
   const char* texts[] = {
      "",
      "   ",
      "a0-eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
      "a0eebc99--9c0b-4ef8-bb6d-6bb9bd380a11",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11-",
      "g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a111",
      "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
      "{ a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
      "a0eebc99 9c0b-4ef8-bb6d-6bb9bd380a11",
      "-a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
   };
   for (const char* text : texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(test::sqlstateOf([&] { parse(text); }), "22P02");
   }
}

TEST(UUIDRuntimeTest, MaskSetsTheFlagOnlyOnFailure) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const std::string good = canonical, bad = "not a uuid";
   bool invalid = false;
   EXPECT_EQ(UUIDRuntime::inputUUIDMask(allocator, uuidType, viewOf(good), invalid), parse(canonical));
   EXPECT_FALSE(invalid);
   // Set beforehand to show that success does not clear the flag, so a caller can run several
   // conversions with one flag and test it once at the end.
   invalid = true;
   UUIDRuntime::inputUUIDMask(allocator, uuidType, viewOf(good), invalid);
   EXPECT_TRUE(invalid);
   invalid = false;
   // A malformed text raises no error here: the result is the zero value and the flag alone tells
   // it from a real uuid of zeros.
   EXPECT_EQ(UUIDRuntime::inputUUIDMask(allocator, uuidType, viewOf(bad), invalid), UUIDRuntime::zero);
   EXPECT_TRUE(invalid);
   RuntimeString text = UUIDRuntime::castUUIDToText(allocator, parse(canonical));
   EXPECT_EQ(std::string(text.data(), text.length()), canonical);
}

TEST(UUIDRuntimeTest, BinaryFormsAreTheBytesInTextOrderAndHoldSixteenBytes) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const data128_t value = parse(canonical);
   const std::string sent = outputOf(&UUIDRuntime::outputPGBinaryUUID, value);
   EXPECT_EQ(sent, std::string("\xa0\xee\xbc\x99\x9c\x0b\x4e\xf8\xbb\x6d\x6b\xb9\xbd\x38\x0a\x11", 16));
   EXPECT_EQ(outputOf(&UUIDRuntime::outputBinaryUUID, value), sent);
   EXPECT_EQ(UUIDRuntime::inputPGBinaryUUID(allocator, uuidType, viewOf(sent)), value);
   EXPECT_EQ(UUIDRuntime::inputPGBinaryUUIDRaw(allocator, uuidType, sent.data(), 16), value);
   EXPECT_EQ(UUIDRuntime::inputBinaryUUID(allocator, uuidType, viewOf(sent)), value);
   EXPECT_EQ(UUIDRuntime::inputBinaryUUIDRaw(allocator, uuidType, sent.data(), 16), value);
   // The list keeps its strings alive for the whole loop, so the views and pointers taken from
   // them stay valid. Lengths 15 and 17 lie on either side of the required 16, and the empty input
   // is refused with the same state.
   for (const std::string& wrong : {std::string(15, 'x'), std::string(17, 'x'), std::string()}) {
      EXPECT_EQ(test::sqlstateOf([&] { UUIDRuntime::inputPGBinaryUUID(allocator, uuidType, viewOf(wrong)); }), "22P03");
      EXPECT_EQ(test::sqlstateOf([&] { UUIDRuntime::inputBinaryUUIDRaw(allocator, uuidType, wrong.data(), static_cast<unsigned>(wrong.size())); }),
         "22P03");
   }
   // The input is a well-formed 16-byte value, so the refusal is of the form itself and not of its
   // length. The output call passes a null writer and context and must raise its error before
   // using them.
   EXPECT_EQ(test::sqlstateOf([&] { UUIDRuntime::inputHiveBinaryUUID(allocator, uuidType, viewOf(sent)); }), "42883");
   EXPECT_EQ(test::sqlstateOf([&] { UUIDRuntime::outputHiveBinaryUUID(allocator, nullptr, nullptr, uuidType, value); }), "42883");
}

// The order of the values is that of their text forms, compared as bytes.
TEST(UUIDRuntimeTest, ValuesOrderAsTheirTextForms) {
   // The values catch comparisons made on whole words in the wrong byte order or with a sign.
   // 000000ff... must sort before 01000000..., although read as little-endian words it would be
   // the larger, and 7fffffff... must sort before 80000000.... The 00ff and ff00 entries sit on
   // either side of the middle, where the first eight bytes must decide.
   const char* texts[] = {
      "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001", "00000000-0000-00ff-0000-000000000000",
      "00000000-0000-0000-ff00-000000000000", "01000000-0000-0000-0000-000000000000", "ff000000-0000-0000-0000-000000000000",
      "000000ff-0000-0000-0000-000000000000", "7fffffff-ffff-ffff-ffff-ffffffffffff", "80000000-0000-0000-0000-000000000000",
      "ffffffff-ffff-ffff-ffff-ffffffffffff", "00000000-0000-0001-0000-000000000000", "00000000-0000-0000-0000-010000000000",
   };
   // The pairs include both orders of two texts and each text with itself, so the sign must flip
   // when the arguments are swapped and equal values must give 0.
   for (const char* left : texts)
      for (const char* right : texts) {
         SCOPED_TRACE(std::string(left) + " " + right);
         int expected = std::string(left).compare(right);
         // std::string::compare promises no more than a sign, while compareUUID is expected to
         // give exactly -1, 0 or 1.
         expected = expected < 0 ? -1 : expected > 0 ? 1 : 0;
         EXPECT_EQ(UUIDRuntime::compareUUID(parse(left), parse(right)), expected);
      }
}

}
}
