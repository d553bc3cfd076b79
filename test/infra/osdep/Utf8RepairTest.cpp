/*
 * Checks the repair of arbitrary bytes into valid UTF-8, first on fixed cases with known results
 * and then on random input. The repair works in two steps, counting the length of the result and
 * then writing it into a buffer of that size, and a combined call returns the finished string. The
 * fixed cases hold all three to the same expected text. The random rounds have no expected text,
 * so they check properties instead: the counted length is right, the result is valid, and valid
 * input stays as it was.
 */
#include "infra/osdep/Utf8Repair.hpp"
#include "infra/util/Utf8.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// U+FFFD, the replacement character, in UTF-8. It takes three bytes, so a repaired text can be
// longer than its input.
const std::string R = "\xEF\xBF\xBD";

struct Case {
   const char* name;
   std::string input;
   std::string repaired;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Utf8Repair : public testing::TestWithParam<Case> {};

TEST_P(Utf8Repair, ReplacesEachBadPiece) {
   const Case& c = GetParam();
   EXPECT_EQ(norda::repairedUtf8Length(c.input.data(), c.input.size()), c.repaired.size());
   // The buffer has exactly the expected size, as a caller would allocate it from the counted
   // length. The filler would show up in the comparison if a byte were left unwritten.
   std::string out(c.repaired.size(), '?');
   norda::repairUtf8Into(c.input.data(), c.input.size(), out.data());
   EXPECT_EQ(out, c.repaired);
   EXPECT_EQ(norda::makeValidUtf8(c.input.data(), c.input.size()), c.repaired);
}

// The cases fix how many replacements a bad piece gets. A lead byte with its continuations counts
// as one piece even if overlong, too large or in the five-byte form, while continuations without a
// lead count one each, so 80 BF gives two. A piece cut short ends before the byte that breaks it:
// E2 82 followed by x gives one replacement and keeps the x. A NUL is replaced too.
INSTANTIATE_TEST_SUITE_P(
   Cases, Utf8Repair,
   testing::Values(Case{"Empty", "", ""},
                   Case{"ValidMixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
                   Case{"Nul", std::string("ab\0c", 4), "ab" + R + "c"},
                   Case{"BrokenPair", "\xC3\x28", R + "("},
                   Case{"OverlongSlash", "\xC0\xAF", R},
                   Case{"Surrogate", "\xED\xA0\x80", R},
                   Case{"LeadAtEnd", "ab\xE2", "ab" + R},
                   Case{"CutByEnd", "\xF0\x9F\x98", R},
                   Case{"CutByAscii", "\xE2\x82x", R + "x"},
                   Case{"CutByLead", "\xE2\xC3\xA9", R + "\xC3\xA9"},
                   Case{"StrayContinuations", "\x80\xBF", R + R},
                   Case{"FeFf", "\xFE\xFF", R + R},
                   Case{"FiveBytes", "\xF8\x88\x80\x80\x80z", R + "z"},
                   Case{"SixBytes", "\xFC\x84\x80\x80\x80\x80", R},
                   Case{"AboveMax", "\xF4\x90\x80\x80", R},
                   Case{"MaxCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Whatever the bytes, the repair gives well-formed text of the counted length, and valid text
// comes back unchanged.
TEST(Utf8RepairRandom, AlwaysGivesValidTextOfCountedLength) {
   norda::test::TestSeed seed(7);
   // The generator is fed from the seed alone, so the same seed repeats the same inputs.
   std::mt19937 random(seed.value);
   std::uniform_int_distribution<int> byte(0, 255), size(0, 24);
   for (int round = 0; round < 20000; ++round) {
      std::string input(size(random), '\0');
      // Bias towards high bytes so that sequences of every kind occur.
      for (char& c : input) c = static_cast<char>(byte(random) | (round % 2 ? 0x80 : 0));
      std::string out = norda::makeValidUtf8(input.data(), input.size());
      ASSERT_EQ(out.size(), norda::repairedUtf8Length(input.data(), input.size()));
      bool high;
      ASSERT_TRUE(norda::utf8::isValid(out.data(), out.size(), high)) << round;
      if (norda::utf8::isValid(input.data(), input.size(), high)) {
         ASSERT_EQ(out, input);
      }
      // Repairing a second time must change nothing, since the replacement character is itself
      // valid text.
      ASSERT_EQ(norda::makeValidUtf8(out.data(), out.size()), out);
   }
}

}
