// The value kernels of every instruction-set level the CPU runs, against a row-by-row reference of the frame's keys:
// each value class with and without the sentinel test, both output forms, over rows from any position, random
// intervals and intervals at the ends of the keys; and the packed-code kernels of 1, 2 and 4 bits.
#include "rts/datablock/BlockKernelFrame.hpp"

#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace norda::datablock {
namespace {

using Wide = unsigned __int128;

// Compares vectorized row filters with a plain scalar answer computed one row at a time. Random
// values and a random test are generated, the reference lists the rows that pass, and the kernels
// of each level from 0 up to this CPU's own must return exactly those rows in the same order.
// Levels the CPU lacks are left out, as their instructions could not run. Output buffers carry one
// extra marked entry that exposes writes past the permitted room.
std::vector<KernelCpuLevel> levelsOfThisCpu() {
   std::vector<KernelCpuLevel> levels;
   for (uint32_t l = 0; l <= static_cast<uint32_t>(kernelCpuLevel()); ++l) levels.push_back(static_cast<KernelCpuLevel>(l));
   return levels;
}

// The key of the stored bits at an address, by the frame's definitions of the classes.
Wide keyAt(ValueClass c, const uint8_t* at) {
   // Copies the bytes instead of casting the pointer, since the values sit in a byte vector with
   // no promise of alignment; the argument only selects the type.
   auto load = [&]<class T>(T) {
      T v;
      std::memcpy(&v, at, sizeof v);
      return v;
   };
   switch (c) {
      case ValueClass::Bool8: return ValueKey<ValueClass::Bool8>::key(load(uint8_t{}));
      case ValueClass::Unsigned8: return ValueKey<ValueClass::Unsigned8>::key(load(uint8_t{}));
      case ValueClass::Signed16: return ValueKey<ValueClass::Signed16>::key(load(int16_t{}));
      case ValueClass::Unsigned16: return ValueKey<ValueClass::Unsigned16>::key(load(uint16_t{}));
      case ValueClass::Unsigned32: return ValueKey<ValueClass::Unsigned32>::key(load(uint32_t{}));
      case ValueClass::Signed32: return ValueKey<ValueClass::Signed32>::key(load(int32_t{}));
      case ValueClass::Unsigned64: return ValueKey<ValueClass::Unsigned64>::key(load(uint64_t{}));
      case ValueClass::Signed64: return ValueKey<ValueClass::Signed64>::key(load(int64_t{}));
      case ValueClass::Double64: return ValueKey<ValueClass::Double64>::key(load(double{}));
      case ValueClass::Float32: return ValueKey<ValueClass::Float32>::key(load(float{}));
      case ValueClass::Bytes128: return ValueKey<ValueClass::Bytes128>::key(load(data128_t{}));
      // This class has no key and falls through to 0, so a caller must not base a verdict on it;
      // referencePasses branches off before asking.
      case ValueClass::Compare128: break;
   }
   return 0;
}

// The 16-byte case is separate because shifting a 128-bit number by 128 is undefined. A width of 1
// gives 255.
Wide lastKeyOf(ValueClass c) { return storedWidth(c) == 16 ? ~Wide{0} : (Wide{1} << (8 * storedWidth(c))) - 1; }

// Three-way comparison of the first words as signed numbers, for the class without a key.
int compareFirstWords(data128_t value, data128_t bound) {
   const auto a = static_cast<int64_t>(value.low), b = static_cast<int64_t>(bound.low);
   // Gives exactly -1, 0 or 1, which the caller relies on, and avoids the overflow a subtraction
   // could have. The high words are ignored, so values that differ only there compare equal.
   return (a > b) - (a < b);
}

bool referencePasses(ValueClass c, const PlainTest& test, const uint8_t* at) {
   const uint32_t width = storedWidth(c);
   // The sentinel is matched by its stored bytes, not by value: with -0.0 as sentinel, a row
   // holding 0.0 is still tested against the interval.
   if (test.excludeSentinel && std::memcmp(at, test.sentinel, width) == 0) return false;
   if (c == ValueClass::Compare128) {
      data128_t v;
      std::memcpy(&v, at, 16);
      // Adding 1 turns less, equal and greater into 0, 1 and 2, and each side accepts a span of
      // these outcomes. For the lower bound, 1 to 2 means at or above it, 2 to 2 strictly above,
      // and 0 to 2 no bound at all.
      const int lower = test.threeWay.compare(v, test.threeWay.lower) + 1, upper = test.threeWay.compare(v, test.threeWay.upper) + 1;
      return lower >= test.threeWay.lowerFrom && lower <= test.threeWay.lowerTo && upper >= test.threeWay.upperFrom &&
             upper <= test.threeWay.upperTo;
   }
   // One unsigned comparison checks both ends. With one-byte keys, low 10 and span 5, key 12 gives
   // 2 and passes, while key 9 gives -1, masked to 255, and fails. Without the mask, the borrow
   // would fill the upper bits of the 128-bit difference, which would break intervals that wrap.
   return ((keyAt(c, at) - test.low) & lastKeyOf(c)) <= test.span;
}

// Values of a class: mostly from a few, so that intervals and the sentinel hit rows, with the class's special bits.
std::vector<uint8_t> valuesOf(ValueClass c, uint32_t rows, std::mt19937_64& random) {
   const uint32_t width = storedWidth(c);
   std::vector<uint8_t> data(uint64_t{rows} * width);
   const double doubles[] = {std::nan(""), -std::nan(""), -0.0, 0.0, INFINITY, -INFINITY, 1.5, -1.5, 1e300, 5e-324};
   const float floats[] = {std::nanf(""), -0.0f, 0.0f, INFINITY, -INFINITY, 1.5f, -1.5f, 3e38f, 1e-45f};
   for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* at = data.data() + uint64_t{r} * width;
      // Small numbers repeat often, so row-derived bounds and sentinels match many rows. The next
      // two lines mix in arbitrary bits and the extremes: all ones, or in the first word all ones
      // with the top bit clear, the largest signed 64-bit value.
      uint64_t bits[2] = {random() % 8, random() % 3};
      if (random() % 4 == 0) bits[0] = random(), bits[1] = random();
      if (random() % 8 == 0) bits[0] = ~uint64_t{0} >> (random() % 2), bits[1] = ~uint64_t{0};
      std::memcpy(at, bits, width);
      // About half the rows get a value where the order of floating-point numbers and that of
      // their bits need care: NaNs, both zeros, infinities and the smallest subnormal.
      if (c == ValueClass::Double64 && random() % 2) std::memcpy(at, &doubles[random() % std::size(doubles)], 8);
      if (c == ValueClass::Float32 && random() % 2) std::memcpy(at, &floats[random() % std::size(floats)], 4);
   }
   return data;
}

// Bounds are taken from keys of actual rows, so intervals begin and end exactly on stored values,
// where an off-by-one shows. The four cases are a single key, everything up to a key, everything
// from a key, and the stretch between two keys. For the class without keys these bounds are all
// derived from 0 and are not consulted by the reference.
PlainTest randomTest(ValueClass c, const std::vector<uint8_t>& data, uint32_t rows, std::mt19937_64& random) {
   PlainTest test{};
   const uint32_t width = storedWidth(c);
   auto rowKey = [&] { return keyAt(c, data.data() + uint64_t{random() % rows} * width); };
   switch (random() % 4) {
      case 0: test.low = rowKey(), test.span = 0; break;
      case 1: test.low = 0, test.span = rowKey(); break;
      case 2: test.low = rowKey(), test.span = lastKeyOf(c) - test.low; break;
      default: {
         Wide a = rowKey(), b = rowKey();
         // Ordering the two keys keeps the difference from wrapping around.
         if (a > b) std::swap(a, b);
         test.low = a, test.span = b - a;
      }
   }
   test.excludeSentinel = random() % 2;
   // Filled in even when the exclusion is off, so a kernel that applies the sentinel regardless
   // would drop rows the reference keeps.
   std::memcpy(test.sentinel, data.data() + uint64_t{random() % rows} * width, width);
   if (c == ValueClass::Compare128) {
      data128_t lower, upper;
      std::memcpy(&lower, data.data() + uint64_t{random() % rows} * 16, 16);
      std::memcpy(&upper, data.data() + uint64_t{random() % rows} * 16, 16);
      // The lower side accepts a random outcome and upwards, the upper side a random outcome and
      // downwards, so strict, inclusive and missing bounds all occur.
      test.threeWay = {&compareFirstWords, lower, upper, static_cast<uint8_t>(random() % 3), 2, 0, static_cast<uint8_t>(random() % 3)};
   }
   return test;
}

TEST(BlockKernelLevelsTest, EveryLevelKeepsTheRowsOfTheKeyReference) {
   test::TestSeed seed(1052);
   std::mt19937_64 random(seed.value);
   const uint32_t rows = 700;
   for (uint32_t ci = 0; ci < valueClassCount; ++ci) {
      const auto c = static_cast<ValueClass>(ci);
      for (int round = 0; round < 30; ++round) {
         const std::vector<uint8_t> data = valuesOf(c, rows, random);
         const PlainTest test = randomTest(c, data, rows, random);
         const PlainAccess access{data.data(), rows};
         // The start is anywhere in the first 80 rows and the count may be 0 or reach the last
         // row, so batches begin and end at positions unrelated to a vector's width.
         const uint32_t first = static_cast<uint32_t>(random() % 80), n = static_cast<uint32_t>(random() % (rows - first + 1));
         std::vector<uint32_t> expectedRange, selection, expectedRefine;
         for (uint32_t r = first; r < first + n; ++r)
            if (referencePasses(c, test, data.data() + uint64_t{r} * storedWidth(c))) expectedRange.push_back(r);
         for (uint32_t r = 0; r < rows; ++r)
            if (random() % 2) selection.push_back(r);
         // Refining must work on row numbers in arbitrary order and keep that order, which an
         // ascending list would not reveal.
         std::shuffle(selection.begin(), selection.end(), random);
         for (uint32_t r : selection)
            if (referencePasses(c, test, data.data() + uint64_t{r} * storedWidth(c))) expectedRefine.push_back(r);
         for (KernelCpuLevel level : levelsOfThisCpu()) {
            const PlainKernels& kernels = plainKernelTable(level)[ci];
            const std::string where = "class " + std::to_string(ci) + ", level " + std::to_string(static_cast<int>(level)) + ", round " +
                                      std::to_string(round);
            std::vector<uint32_t> out(n + 1, 0xDEADBEEF);
            // The flag picks between the kernel without the sentinel test and the one with it; the
            // returned pointer marks the end of the rows written.
            uint32_t* end = kernels.range[test.excludeSentinel](access, test, {out.data(), first, n});
            EXPECT_EQ(std::vector<uint32_t>(out.data(), end), expectedRange) << where;
            EXPECT_EQ(out[n], 0xDEADBEEFu) << where << ": written past the room";
            // Refining happens in place: the list is both input and output, and the result is the
            // number of rows kept. Each level needs a fresh copy, as the call overwrites it.
            std::vector<uint32_t> refined = selection;
            refined.resize(kernels.refine[test.excludeSentinel](access, test, {refined.data(), static_cast<uint32_t>(refined.size())}));
            EXPECT_EQ(refined, expectedRefine) << where;
         }
      }
   }
}

// The whole interval keeps every row: full steps of 64 rows, batches ending inside a step, and rooms that end exactly
// where the rows do.
TEST(BlockKernelLevelsTest, EveryLevelKeepsEveryRowOfTheWholeInterval) {
   std::mt19937_64 random(1054);
   const uint32_t rows = 700;
   // Counts of 63, 64 and 65 surround one full step; 5 with 640 is ten steps from an odd row, and
   // 636 with 64 ends exactly at row 700.
   const struct {
      uint32_t first, n;
   } batches[] = {{0, 0}, {0, 1}, {0, 63}, {0, 64}, {0, 65}, {1, 127}, {63, 128}, {5, 640}, {0, rows}, {636, 64}};
   for (uint32_t ci = 0; ci < valueClassCount; ++ci) {
      const auto c = static_cast<ValueClass>(ci);
      // Without keys there is no interval of keys that could stand for all values.
      if (c == ValueClass::Compare128) continue;
      const std::vector<uint8_t> data = valuesOf(c, rows, random);
      PlainTest test{};
      test.low = 0;
      test.span = lastKeyOf(c);
      for (const auto& batch : batches)
         for (KernelCpuLevel level : levelsOfThisCpu()) {
            std::vector<uint32_t> out(batch.n + 1, 0xDEADBEEF), expected(batch.n);
            for (uint32_t i = 0; i < batch.n; ++i) expected[i] = batch.first + i;
            uint32_t* end = plainKernelTable(level)[ci].range[0]({data.data(), rows}, test, {out.data(), batch.first, batch.n});
            const std::string where = "class " + std::to_string(ci) + ", level " + std::to_string(static_cast<int>(level)) + ", rows from " +
                                      std::to_string(batch.first) + ", " + std::to_string(batch.n) + " of them";
            EXPECT_EQ(std::vector<uint32_t>(out.data(), end), expected) << where;
            EXPECT_EQ(out[batch.n], 0xDEADBEEFu) << where << ": written past the room";
         }
   }
}

TEST(BlockKernelLevelsTest, PackedCodesOfEveryLevelKeepTheRowsOfTheirCodes) {
   test::TestSeed seed(1053);
   std::mt19937_64 random(seed.value);
   const uint32_t rows = 900;
   for (uint32_t index = 0; index < 3; ++index) {
      // Widths of 1, 2 and 4 bits, with 2, 4 and 16 codes.
      const uint32_t bits = 1u << index, codes = 1u << bits;
      for (int round = 0; round < 40; ++round) {
         // The extra byte covers a partly used last one: 900 one-bit codes need 112.5 bytes, and
         // the division gives 112.
         std::vector<uint8_t> data(rows * bits / 8 + 1);
         for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
         PlainTest test{};
         // Any interval of codes but none and every one, as the drivers hand them on.
         test.low = random() % codes;
         // The span stays at least one short of covering all codes. One-bit codes therefore always
         // get span 0, a single code, and four-bit codes at most 15 of the 16.
         test.span = random() % (codes - 1);
         const uint32_t first = static_cast<uint32_t>(random() % 70), n = static_cast<uint32_t>(random() % (rows - first + 1));
         std::vector<uint32_t> expected;
         for (uint32_t r = first; r < first + n; ++r) {
            const uint32_t perByte = 8 / bits;
            // Codes are packed from the top bits down. For 2 bits, row 5 is the second code of
            // byte 1, so the shift is 8 - 2 - 2 = 4.
            const uint32_t code = (data[r / perByte] >> (8 - bits - bits * (r % perByte))) & (codes - 1);
            // The interval may wrap past the largest code: with 2 bits, low 3 and span 1 keep
            // codes 3 and 0, since 0 - 3 masks to 1.
            if (((code - static_cast<uint32_t>(test.low)) & (codes - 1)) <= test.span) expected.push_back(r);
         }
         for (KernelCpuLevel level : levelsOfThisCpu()) {
            std::vector<uint32_t> out(n + 1, 0xDEADBEEF);
            uint32_t* end = packedCodeKernels(level).range[index]({data.data(), rows}, test, {out.data(), first, n});
            const std::string where = std::to_string(bits) + " bits, level " + std::to_string(static_cast<int>(level));
            EXPECT_EQ(std::vector<uint32_t>(out.data(), end), expected) << where;
            EXPECT_EQ(out[n], 0xDEADBEEFu) << where << ": written past the room";
         }
      }
   }
}

}
}
