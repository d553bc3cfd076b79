// Tests of CRC-32C without inversions, by the instruction and by the table, against known vectors.
#include "rts/database/storage/Crc32c.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda {
namespace {

using Crc = uint32_t (*)(uint32_t, const void*, size_t) noexcept;

struct Vector {
   std::string name;
   std::vector<uint8_t> bytes;
   uint32_t seed;
   uint32_t expected;
};

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> ascending(size_t count) {
   std::vector<uint8_t> bytes(count);
   for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
   return bytes;
}

// The published CRC-32C check values start from all ones and invert at the end; with no
// inversions the register gives their complement from the seed 0xFFFFFFFF.
const std::vector<Vector>& vectors() {
   static const std::vector<Vector> table = {
      {"check string", bytesOf("123456789"), 0xFFFFFFFFu, ~0xE3069283u},
      {"32 zero bytes", std::vector<uint8_t>(32, 0), 0xFFFFFFFFu, ~0x8A9136AAu},
      {"32 bytes 0xFF", std::vector<uint8_t>(32, 0xFF), 0xFFFFFFFFu, ~0x62A8AB43u},
      {"32 ascending bytes", ascending(32), 0xFFFFFFFFu, ~0x46DD794Eu},
      {"zeros from seed 0 stay 0", std::vector<uint8_t>(100, 0), 0u, 0u},
      {"empty input returns the seed", {}, 0x1234u, 0x1234u},
   };
   return table;
}

void checkAll(Crc crc) {
   for (const auto& vector : vectors())
      EXPECT_EQ(crc(vector.seed, vector.bytes.data(), vector.bytes.size()), vector.expected) << vector.name;
}

TEST(Crc32c, TableMatchesKnownVectors) { checkAll(detail::crc32cByTable); }

TEST(Crc32c, InstructionMatchesKnownVectors) {
   if (!detail::hasCrc32cInstruction()) GTEST_SKIP() << "no SSE4.2 on this processor";
   checkAll(detail::crc32cByInstruction);
}

TEST(Crc32c, DispatchMatchesKnownVectors) { checkAll(crc32c); }

TEST(Crc32c, BothWaysAgreeOnEveryLengthAndAlignment) {
   if (!detail::hasCrc32cInstruction()) GTEST_SKIP() << "no SSE4.2 on this processor";
   std::vector<uint8_t> bytes = ascending(100);
   for (size_t start = 0; start < 9; ++start)
      for (size_t length = 0; start + length <= bytes.size(); ++length)
         ASSERT_EQ(detail::crc32cByInstruction(0x1234, bytes.data() + start, length),
            detail::crc32cByTable(0x1234, bytes.data() + start, length))
            << start << " " << length;
}

// Long inputs go through three stretches at once, joined after each group of three: lengths around one and
// several groups, at every alignment, give what the table gives.
TEST(Crc32c, InterleavedStretchesAgreeWithTheTable) {
   if (!detail::hasCrc32cInstruction()) GTEST_SKIP() << "no SSE4.2 on this processor";
   std::vector<uint8_t> bytes(3 * 3 * 4096 + 64);
   uint32_t state = 12345;
   for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
   for (size_t start = 0; start < 9; ++start)
      for (size_t length : {3 * 4096 - 1, 3 * 4096, 3 * 4096 + 1, 3 * 4096 + 7, 6 * 4096 + 13, 9 * 4096 + 55})
         ASSERT_EQ(detail::crc32cByInstruction(0xDEADBEEF, bytes.data() + start, length),
            detail::crc32cByTable(0xDEADBEEF, bytes.data() + start, length))
            << start << " " << length;
}

TEST(Crc32c, ContinuesAcrossPieces) {
   std::vector<uint8_t> bytes = ascending(64);
   uint32_t whole = crc32c(7, bytes.data(), bytes.size());
   uint32_t first = crc32c(7, bytes.data(), 13);
   EXPECT_EQ(crc32c(first, bytes.data() + 13, 51), whole);
}

}
}
