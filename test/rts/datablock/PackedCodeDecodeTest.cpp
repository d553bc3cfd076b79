// Tests of the packed codes' decode: every row's value and the largest code, against the codes read one by one, for
// each width and word, in ranges and in lists of every shape the vector paths tell apart.
#include "rts/datablock/PackedCodeDecode.hpp"
#include "rts/datablock/DictionaryCompression.hpp"

#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/datablock/DecodeRowLists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

template <unsigned Bits, class Word>
void expectDecodedAsCodes(const std::vector<Word>& table, const std::string& tableName) {
   test::TestSeed seed(29);
   std::mt19937_64 random(seed.value);
   // Bytes not a multiple of sixteen, so that windows near the end do not fit.
   const uint64_t byteCount = 203;
   std::vector<uint8_t> data(byteCount);
   for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
   const auto rowCount = static_cast<uint32_t>(byteCount * (8 / Bits));
   auto expect = [&](const std::string& name, const uint32_t* rows, uint32_t first, uint32_t n) {
      std::vector<Word> values(n);
      const uint32_t highest = datablock::decodePackedCodes<Bits, Word>(data.data(), byteCount, rows, first, n, table.data(), values.data());
      uint32_t expectedHighest = 0;
      for (uint32_t i = 0; i < n; ++i) {
         const uint32_t code = UintBitPtrImpl<Bits, unsigned char>::read(data.data(), rows ? rows[i] : first + i);
         expectedHighest = std::max(expectedHighest, code);
         ASSERT_EQ(values[i], table[code]) << Bits << " bits, " << tableName << ", " << name << ", value " << i;
      }
      EXPECT_EQ(highest, expectedHighest) << Bits << " bits, " << tableName << ", " << name;
   };
   for (const auto& [name, rows] : test::decodeRowLists(rowCount, random)) {
      // Every length up to 40 from the list's start, so that each path meets each count of rows left.
      for (uint32_t n = 1; n <= std::min<size_t>(40, rows.size()); ++n) expect(name + " of " + std::to_string(n), rows.data(), 0, n);
      expect(name, rows.data(), 0, static_cast<uint32_t>(rows.size()));
   }
   for (uint32_t first : {0u, 1u, 3u, 5u, rowCount - 40})
      for (uint32_t n : {8u, 16u, 17u, 40u}) expect("range from " + std::to_string(first) + " of " + std::to_string(n), nullptr, first, n);
}

// Tables of 32-bit words, of 64-bit words whose values fit 32 bits signed (negative ones included), and of 64-bit
// words that do not.
template <unsigned Bits>
void expectEveryTable() {
   constexpr uint32_t entries = 1u << Bits;
   std::vector<uint32_t> words;
   std::vector<uint64_t> narrow, wide;
   for (uint32_t code = 0; code < entries; ++code) {
      words.push_back(0x9E3779B9u * (code + 1));
      narrow.push_back(static_cast<uint64_t>(int64_t{code % 2 ? -1 : 1} * (int64_t{code} * 1000 + 7)));
      wide.push_back(0x0123456789ABCDEFull * (code + 1));
   }
   expectDecodedAsCodes<Bits, uint32_t>(words, "32-bit words");
   expectDecodedAsCodes<Bits, uint64_t>(narrow, "64-bit words of 32-bit values");
   expectDecodedAsCodes<Bits, uint64_t>(wide, "64-bit words");
}

TEST(PackedCodeDecodeTest, EveryRowOfRangesAndListsHasItsCodesEntry) {
   expectEveryTable<1>();
   expectEveryTable<2>();
   expectEveryTable<4>();
}

}
}
