// The vector loops that keep dictionary rows by their codes' verdicts, at every level of this CPU from AVX2 on and
// every code width, driven as the string kernels drive them (a step a loop stops at taken row by row) against a
// row-by-row reference: ranges from any position and of any length, selections with rows at the codes' start,
// codes past the entries and codes without a verdict, which only the row-by-row test may decide. The codes and the
// map are held in buffers of exactly their size, so that a read past them shows under the address sanitizer.
#include "rts/datablock/CodeVerdictLoops.hpp"

#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace norda::datablock {
namespace {

struct Column {
   unsigned bits;
   std::vector<uint8_t> codes;
   std::vector<uint8_t> verdicts;
   uint32_t entries;

   uint32_t code(uint32_t row) const {
      uint32_t c = 0;
      std::memcpy(&c, codes.data() + uint64_t{row} * (bits / 8), bits / 8);
      return c;
   }
   // The row-by-row test: a code with a verdict by it; one past the entries or without a verdict passes, which a
   // vector loop deciding it would get wrong.
   bool passes(uint32_t row) const {
      const uint32_t c = code(row);
      return c >= entries || verdicts[c] != 1;
   }
};

struct Case {
   const char* name;
   uint32_t entries;
   uint32_t rows;
   uint32_t unknownEvery;  // every so many entries without a verdict, 0 for none
   uint32_t pastEvery;     // every so many rows a code past the entries, 0 for none
};

Column columnOf(unsigned bits, const Case& c, std::mt19937_64& random) {
   Column column{bits, std::vector<uint8_t>(uint64_t{c.rows} * (bits / 8)), std::vector<uint8_t>(c.entries + entryByteMapSlack), c.entries};
   for (uint32_t e = 0; e < c.entries; ++e) column.verdicts[e] = c.unknownEvery && e % c.unknownEvery == 1 ? 0 : 1 + random() % 2;
   for (uint32_t row = 0; row < c.rows; ++row) {
      uint32_t code = static_cast<uint32_t>(random() % c.entries);
      if (c.pastEvery && row % c.pastEvery == c.pastEvery - 1) code = c.entries + static_cast<uint32_t>(random() % 3);
      if (bits == 32 && c.pastEvery && row % (3 * c.pastEvery) == 0) code = 0x80000000u + static_cast<uint32_t>(random() % 5);
      std::memcpy(column.codes.data() + uint64_t{row} * (bits / 8), &code, bits / 8);
   }
   return column;
}

std::vector<uint32_t> rangeByLoop(const CodeVerdictLoops& loops, const Column& column, uint32_t first, uint32_t n) {
   std::vector<uint32_t> out(n);
   const VerdictCodes codes{column.codes.data(), column.verdicts.data(), column.entries};
   uint32_t* at = out.data();
   for (uint32_t done = 0; done < n;) {
      const uint32_t decided = loops.range(codes, first + done, n - done, at);
      EXPECT_EQ(decided % loops.step, 0u);
      done += decided;
      for (const uint32_t end = std::min(n, done + loops.step); done < end; ++done) {
         *at = first + done;
         at += column.passes(first + done);
      }
   }
   out.resize(static_cast<size_t>(at - out.data()));
   return out;
}

std::vector<uint32_t> listedByLoop(const CodeVerdictLoops& loops, const Column& column, std::vector<uint32_t> rows) {
   const VerdictCodes codes{column.codes.data(), column.verdicts.data(), column.entries};
   const auto n = static_cast<uint32_t>(rows.size());
   uint32_t kept = 0;
   for (uint32_t i = 0; i < n;) {
      i = loops.listed(codes, rows.data(), i, n, kept);
      for (const uint32_t end = std::min(n, i + 16); i < end; ++i) {
         const uint32_t row = rows[i];
         rows[kept] = row;
         kept += column.passes(row);
      }
   }
   rows.resize(kept);
   return rows;
}

TEST(CodeVerdictLoopsTest, LoopsKeepTheRowsOfTheRowByRowTest) {
   const Case cases[] = {
      {"one entry", 1, 300, 0, 0},
      {"a few entries", 5, 1000, 0, 0},
      {"every 8-bit entry", 256, 2000, 0, 0},
      {"codes without verdicts", 200, 2000, 37, 0},
      {"codes past the entries", 200, 2000, 0, 101},
      {"many entries, a little of both", 3000, 3000, 501, 257},
   };
   test::TestSeed seed(105);
   std::mt19937_64 random(seed.value);
   std::vector<KernelCpuLevel> levels;
   for (uint32_t l = static_cast<uint32_t>(KernelCpuLevel::Avx2); l <= static_cast<uint32_t>(kernelCpuLevel()); ++l) levels.push_back(static_cast<KernelCpuLevel>(l));
   if (levels.empty()) GTEST_SKIP() << "the CPU has no vector loops";
   for (KernelCpuLevel level : levels)
      for (unsigned bits : {8u, 16u, 32u})
         for (const Case& c : cases) {
            if (bits == 8 && c.entries > 256) continue;
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(static_cast<int>(level)) + ", " + std::to_string(bits) + "-bit codes");
            const CodeVerdictLoops* loops = codeVerdictLoops(level, bits);
            ASSERT_NE(loops, nullptr);
            const Column column = columnOf(bits, c, random);
            for (const auto& [first, n] : {std::pair{0u, c.rows}, std::pair{3u, c.rows - 3}, std::pair{77u, std::min(c.rows - 77, 700u)},
                                           std::pair{c.rows - 7, 7u}, std::pair{5u, 0u}}) {
               std::vector<uint32_t> expected;
               for (uint32_t row = first; row < first + n; ++row)
                  if (column.passes(row)) expected.push_back(row);
               EXPECT_EQ(rangeByLoop(*loops, column, first, n), expected) << "range from " << first << ", " << n << " rows";
            }
            // Selections of every row, of one row in three from row 0, 1 or 2 (the rows a narrower code's word
            // must not be read for), and at random.
            std::vector<std::vector<uint32_t>> selections(5);
            for (uint32_t row = 0; row < c.rows; ++row) {
               selections[0].push_back(row);
               selections[1 + row % 3].push_back(row);
               if (random() % 4 == 0) selections[4].push_back(row);
            }
            for (const std::vector<uint32_t>& selection : selections) {
               std::vector<uint32_t> expected;
               for (uint32_t row : selection)
                  if (column.passes(row)) expected.push_back(row);
               EXPECT_EQ(listedByLoop(*loops, column, selection), expected) << "selection of " << selection.size() << " rows from " << selection[0];
            }
         }
}

TEST(CodeVerdictLoopsTest, NoLoopsBelowAvx2) {
   for (unsigned bits : {8u, 16u, 32u}) EXPECT_EQ(codeVerdictLoops(KernelCpuLevel::Sse2, bits), nullptr);
}

}
}
