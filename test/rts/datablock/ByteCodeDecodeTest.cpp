// Tests of whole 8-bit codes decoded through a table of 64 entries: every row's value and the largest code, against
// the codes read one by one, for 32- and 64-bit words, entries within and beyond 16 bits, through the machine's best
// path and the 256-bit one, in ranges and in lists of every shape the vector paths tell apart, and codes beyond the
// table's entries.
#include "rts/datablock/ByteCodeDecode.hpp"

#include "infra/osdep/CpuInfo.hpp"

#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/datablock/DecodeRowLists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

// The decoders under test: the machine's best path, and the 256-bit path alone, which machines with the 512-bit byte
// permutes would not otherwise take.
using Decoder = uint32_t (*)(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);

template <class Word>
struct DecoderUnderTest {
   std::string name;
   Decoder decode;
   bool available;
};

template <class Word>
std::vector<DecoderUnderTest<Word>> decodersOf() {
   return {{"best path", &datablock::decodeByteCodes<Word>, datablock::byteCodeTablesAvailable()},
           {"256-bit path", &datablock::decodeByteCodesIn256Bits<Word>, CpuInfo::hasAvx2()}};
}

// The tables' entries: the 256-bit path looks up two bytes of entries that all fit 16 bits and four of the others.
struct EntryKind {
   std::string name;
   int32_t (*entry)(int32_t code);
};

const EntryKind entryKinds[] = {
   {"entries beyond 16 bits", [](int32_t code) { return (code % 3 ? -1 : 1) * (code * 100003 + 11); }},
   {"entries of 16 bits", [](int32_t code) { return (code % 3 ? -1 : 1) * (code * 499 + 11); }},
   {"entries at the 16-bit limits", [](int32_t code) { return code == 5 ? -32768 : code == 40 ? 32767 : code - 20; }},
   {"one entry just beyond 16 bits", [](int32_t code) { return code == 63 ? 32768 : -code; }},
   {"one entry just below 16 bits", [](int32_t code) { return code == 0 ? -32769 : code; }},
};

template <class Word>
void expectDecodedAsCodes(uint32_t codeLimit) {
   test::TestSeed seed(31);
   std::mt19937_64 random(seed.value);
   // Rows not a multiple of 64, so that windows near the end do not fit.
   const uint32_t rowCount = 1003;
   std::vector<uint8_t> data(rowCount);
   for (uint8_t& code : data) code = static_cast<uint8_t>(random() % codeLimit);
   const auto lists = test::decodeRowLists(rowCount, random);
   for (const EntryKind& kind : entryKinds) {
      int32_t table[64];
      for (int32_t code = 0; code < 64; ++code) table[code] = kind.entry(code);
      for (const DecoderUnderTest<Word>& decoder : decodersOf<Word>()) {
         auto expect = [&](const std::string& shape, const uint32_t* rows, uint32_t first, uint32_t n) {
            const std::string name = decoder.name + ", " + kind.name + ", " + shape;
            std::vector<Word> values(n);
            uint32_t next = 0;
            const uint32_t highest = decoder.decode(data.data(), rowCount, rows, first, n, table, values.data(), next);
            // Every whole group of sixteen where the machine has the registers, none elsewhere.
            ASSERT_EQ(next, decoder.available ? n - n % 16 : 0) << name;
            uint32_t expectedHighest = 0;
            for (uint32_t i = 0; i < next; ++i) {
               const uint32_t code = data[rows ? rows[i] : first + i];
               expectedHighest = std::max(expectedHighest, code);
               ASSERT_EQ(values[i], static_cast<Word>(static_cast<int64_t>(table[code % 64]))) << name << ", value " << i;
            }
            EXPECT_EQ(highest, expectedHighest) << name;
         };
         for (const auto& [shape, rows] : lists) {
            for (uint32_t n = 1; n <= std::min<size_t>(40, rows.size()); ++n) expect(shape + " of " + std::to_string(n), rows.data(), 0, n);
            expect(shape, rows.data(), 0, static_cast<uint32_t>(rows.size()));
         }
         for (uint32_t first : {0u, 1u, 7u, rowCount - 48})
            for (uint32_t n : {16u, 17u, 48u}) expect("range from " + std::to_string(first) + " of " + std::to_string(n), nullptr, first, n);
      }
   }
}

TEST(ByteCodeDecodeTest, EveryRowOfRangesAndListsHasItsCodesEntry) {
   expectDecodedAsCodes<uint32_t>(64);
   expectDecodedAsCodes<uint64_t>(64);
}

// A code of 64 or more is reported as the largest, so that the caller refuses it; its value is the entry of its low
// six bits.
TEST(ByteCodeDecodeTest, CodesBeyondTheTableAreReportedAsTheLargest) {
   expectDecodedAsCodes<uint32_t>(256);
   expectDecodedAsCodes<uint64_t>(256);
}

}
}
