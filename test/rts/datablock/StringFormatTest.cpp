// Tests of the three internal string formats: inline limits, offsets, null slots and the checks
// on out-of-line bytes.
#include "rts/datablock/InternalStringFormats.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

using Small = TypeInfo<RuntimeString>::SmallFormat;
using Standard = TypeInfo<RuntimeString>::StandardFormat;

// Given a literal, bytes is a temporary that lasts until the end of the full expression, so the
// result is passed straight to encode and not kept.
RuntimeString string(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }

TEST(StringFormatTest, SlotsHoldShortStringsInlineAndLongOnesAsOffsets) {
   uint8_t area[64] = {};
   StringAreaWriter writer{area, area};
   EXPECT_EQ(Small::encode(string(""), writer), 0u);
   EXPECT_EQ(Small::encode(string("abc"), writer), 3u | ('a' << 8) | ('b' << 16) | (uint32_t{'c'} << 24));
   // Four bytes no longer fit beside the length byte, so the upper 24 bits hold the offset, here
   // 0, and the text goes to the area.
   EXPECT_EQ(Small::encode(string("abcd"), writer), 4u);
   EXPECT_EQ(Standard::encode(string(""), writer), 0u);
   EXPECT_EQ(Standard::encode(string("abcd"), writer), 4u | (uint64_t{0x64636261} << 32));
   // The offset is 4 because the small slot's "abcd" took the first four bytes; the standard
   // slot's "abcd" was inline and did not move the writer.
   EXPECT_EQ(Standard::encode(string("vwxyz"), writer), 5u | (uint64_t{4} << 32));
   EXPECT_EQ(std::string(reinterpret_cast<char*>(area), writer.position - area), "abcdvwxyz");
}

TEST(StringFormatTest, SmallSlotOfALongStringFarIntoTheArea) {
   // The area ends exactly where the string does, 70000 + 200, so decoding also shows that a
   // string may reach the last byte. The offset needs more than 16 bits.
   std::vector<uint8_t> area(70200);
   StringAreaWriter writer{area.data(), area.data() + 70000};
   EXPECT_EQ(Small::encode(string(std::string(200, 'k')), writer), 70000u * 256 + 200);
   uint32_t slot = 70000u * 256 + 200;
   EXPECT_EQ(Small::decode(reinterpret_cast<uint8_t*>(&slot), area.data(), area.size()), std::string(200, 'k'));
}

TEST(StringFormatTest, HugeSlotsAndRecordsHoldTwelveBytesInline) {
   uint8_t area[32] = {};
   StringAreaWriter writer{area, area};
   uint8_t slot[16];
   InternalFormatHuge::encode(string("twelve bytes"), slot, writer);
   EXPECT_EQ(writer.position, area);
   EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 4), 12), "twelve bytes");
   // An area size of 0 is accepted because an inline string never needs the area.
   EXPECT_EQ(InternalFormatHuge::decode(slot, area, 0), "twelve bytes");
   InternalFormatHuge::encode(string("thirteen byte"), slot, writer);
   // Length 13, then zeros up to the offset 0 in the last eight bytes. The slot still held "twelve
   // bytes", so encode has to overwrite all 16 bytes.
   const uint8_t expected[16] = {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
   EXPECT_EQ(std::memcmp(slot, expected, 16), 0);
   EXPECT_EQ(InternalFormatHuge::decode(slot, area, 13), "thirteen byte");
   InternalFormatHuge::encode(string(""), slot, writer);
   // Starting at expected + 1 leaves just 15 zero bytes to compare with, hence the separate check
   // of the last byte.
   EXPECT_EQ(std::memcmp(slot, expected + 1, 15), 0);
   EXPECT_EQ(slot[15], 0);
}

TEST(StringFormatTest, NullSlotsHaveTheirBitsSet) {
   uint8_t slot[16] = {};
   Small::writeNull(slot);
   EXPECT_TRUE(Small::isNull(slot));
   // The AND is 0xFF only if all four bytes are. Read as a value, this slot would be a length of
   // 255 at offset 0xFFFFFF, so isNull has to be asked before decode.
   EXPECT_EQ(slot[0] & slot[1] & slot[2] & slot[3], 0xFF);
   Standard::writeNull(slot);
   EXPECT_TRUE(Standard::isNull(slot));
   InternalFormatHuge::writeNull(slot);
   const uint8_t huge[16] = {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255};
   EXPECT_EQ(std::memcmp(slot, huge, 16), 0);
   EXPECT_TRUE(InternalFormatHuge::isNull(slot));
}

TEST(StringFormatTest, OutOfLineBytesPastTheAreaAreCorruption) {
   const std::string variable =
      "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.StringData.VariableSizeInternalFormat` record.";
   const std::string huge =
      "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.StringData.InternalFormatHuge` record.";
   uint8_t area[16] = {};
   // Offset 10 plus length 7 ends at 17, one byte past the 16-byte area; the standard slot below
   // reaches the same end with 5 + 12.
   uint32_t small = 10u * 256 + 7;
   test::expectRuntimeError([&] { Small::decode(reinterpret_cast<uint8_t*>(&small), area, 16); }, "XX001", variable);
   uint64_t standard = 12 | (uint64_t{5} << 32);
   test::expectRuntimeError([&] { Standard::decode(reinterpret_cast<uint8_t*>(&standard), area, 16); }, "XX001", variable);
   // Offset 4 plus 13 bytes ends at 17. The second offset is 2^64 - 6, where adding 13 wraps
   // around to 7, so a bounds check that merely compared the sum with 16 would let it through.
   for (uint64_t offset : {uint64_t{4}, ~uint64_t{0} - 5}) {
      uint8_t slot[16] = {13};
      std::memcpy(slot + 8, &offset, 8);
      test::expectRuntimeError([&] { InternalFormatHuge::decode(slot, area, 16); }, "XX001", huge);
   }
}

}
}
