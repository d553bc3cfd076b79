// The rows of a run of one bit per row whose bit is set or clear, against a bit-by-bit reading of the same bytes:
// every byte value, runs at every bit offset and byte alignment, ranges that start and end inside bytes and vectors.
#include "rts/datablock/DataBlockScan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace norda {
namespace {

// The rows of [from, to) whose bit differs from invert, reading each bit on its own.
std::vector<uint32_t> naiveRows(const uint8_t* data, unsigned bitOffset, bool invert, uint32_t from, uint32_t to) {
   std::vector<uint32_t> rows;
   for (uint64_t r = from; r < to; ++r) {
      const uint64_t bit = r + bitOffset;
      const bool set = (data[bit / 8] >> (7 - bit % 8)) & 1;
      if (set != invert) rows.push_back(static_cast<uint32_t>(r));
   }
   return rows;
}

constexpr uint32_t sentinel = 0xDEADBEEF;

// Runs the conversion into a buffer of exactly to - from entries followed by sentinels, checks that nothing past the
// buffer was written and returns the rows it reported.
std::vector<uint32_t> convert(const uint8_t* data, unsigned bitOffset, bool invert, uint32_t from, uint32_t to) {
   const uint32_t room = to > from ? to - from : 0;
   std::vector<uint32_t> output(room + 16, sentinel);
   const uint32_t n = DataBlockScan::bitsToRowIds({data, static_cast<uint8_t>(bitOffset)}, invert, output.data(), from, to);
   for (uint32_t i = room; i < output.size(); ++i) EXPECT_EQ(output[i], sentinel) << "written past the room at " << i;
   EXPECT_LE(n, room);
   output.resize(std::min(n, room));
   return output;
}

// 16-byte aligned bytes: first every byte value in order, then random bytes, then runs of all ones and all zeros.
struct Bits {
   alignas(16) uint8_t bytes[2048 + 64];
   Bits() {
      std::mt19937 random(7);
      for (uint32_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
      for (uint32_t i = 256; i < 1536; ++i) bytes[i] = static_cast<uint8_t>(random());
      for (uint32_t i = 1536; i < 1792; ++i) bytes[i] = 0xFF;
      for (uint32_t i = 1792; i < sizeof bytes; ++i) bytes[i] = 0;
   }
};

TEST(BitRunRowsTest, MatchesBitByBitReading) {
   static const Bits bits;
   // Row ranges inside the 2048 bytes that remain after the largest shift: empty, within a byte, exactly one vector,
   // one short of it, across vectors and into the runs of equal bytes, starting and ending at odd rows.
   struct Range {
      uint32_t from, to;
   };
   const Range ranges[] = {{0, 0},    {9, 9},      {0, 1},     {0, 7},     {3, 5},      {0, 127},    {0, 128},     {0, 129},
                           {1, 129},  {7, 263},    {128, 256}, {127, 384}, {5, 2048},   {0, 8 * 1536}, {100, 12300}, {12280, 14350},
                           {1, 14335}, {13000, 16001}};
   for (uint32_t shift = 0; shift < 16; ++shift)
      for (unsigned bitOffset = 0; bitOffset < 8; ++bitOffset)
         for (bool invert : {false, true})
            for (const Range& range : ranges) {
               const uint8_t* data = bits.bytes + shift;
               SCOPED_TRACE(testing::Message() << "shift " << shift << " offset " << bitOffset << " invert " << invert << " rows ["
                                               << range.from << ", " << range.to << ")");
               ASSERT_EQ(convert(data, bitOffset, invert, range.from, range.to), naiveRows(data, bitOffset, invert, range.from, range.to));
            }
}

// Each byte value alone, at the start of an aligned vector and after a lead-in, set and clear bits.
TEST(BitRunRowsTest, EveryByteValue) {
   alignas(16) uint8_t block[64] = {};
   for (uint32_t v = 0; v < 256; ++v)
      for (uint32_t at : {0u, 5u, 16u, 47u}) {
         std::fill(block, block + sizeof block, uint8_t{0x5A});
         block[at] = static_cast<uint8_t>(v);
         for (bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << "byte " << v << " at " << at << " invert " << invert);
            ASSERT_EQ(convert(block, 0, invert, 0, 512), naiveRows(block, 0, invert, 0, 512));
            ASSERT_EQ(convert(block, 0, invert, 8 * at, 8 * at + 8), naiveRows(block, 0, invert, 8 * at, 8 * at + 8));
         }
      }
}

TEST(BitRunRowsTest, BitOrderAndOffset) {
   alignas(16) uint8_t bytes[16] = {0x80, 0x01};
   EXPECT_EQ(convert(bytes, 0, false, 0, 16), (std::vector<uint32_t>{0, 15}));
   EXPECT_EQ(convert(bytes, 0, true, 0, 16), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
   // With offset 3 row 0 is the fourth bit from the top of the first byte and row 5 the top bit of the second.
   alignas(16) uint8_t shifted[16] = {0x10, 0x80};
   EXPECT_EQ(convert(shifted, 3, false, 0, 13), (std::vector<uint32_t>{0, 5}));
   // Nothing is written for an empty or inverted range.
   uint32_t untouched[2] = {sentinel, sentinel};
   EXPECT_EQ(DataBlockScan::bitsToRowIds({bytes, 0}, false, untouched, 4, 4), 0u);
   EXPECT_EQ(DataBlockScan::bitsToRowIds({bytes, 0}, false, untouched, 9, 2), 0u);
   EXPECT_EQ(untouched[0], sentinel);
}

}
}
