// Tests of the string template: numbers written at their positions line by line, a position at a line feed
// belonging to the line it ends, the end of the text, lines shared with the text or copied inline, and the null
// marker after the last line.
#include "rts/operator/StringTemplate.hpp"

#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

// Fills string templates with numbers and compares the lines they hand out with expected text. The
// fixture's linesOf runs the order the tests rely on: build the template over the text, insert
// positions with their values, finalize, then fetch lines until the null marker. The text has to
// outlive the template's lines, because a long line without numbers points into it. Two further
// tests drive the template by hand to look at how a line is stored and at setup in raw memory.
class StringTemplateTest : public testing::Test {
   protected:
   // Every line up to the null marker, which must then stay.
   std::vector<std::string> linesOf(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>> pairs) {
      StringTemplate filled(resources.stringAllocator, text.data(), text.size());
      // Inserted in two calls, the second pair first where there are several, so finalize has to order them.
      std::vector<uint64_t> positions, values;
      for (auto [position, value] : pairs) {
         positions.push_back(position);
         values.push_back(value);
      }
      // With three pairs half is 1, so pairs 1 and 2 go in before pair 0. With a single pair half
      // is 0 and the second call inserts nothing.
      const auto half = static_cast<uint32_t>(positions.size() / 2);
      filled.insertIntegers(positions.data() + half, values.data() + half, static_cast<uint32_t>(positions.size()) - half);
      filled.insertIntegers(positions.data(), values.data(), half);
      filled.finalize();
      std::vector<std::string> lines;
      // The null marker ends the loop, not a zero length, so an empty line between two line feeds
      // is still collected as "".
      for (RuntimeString line; !(line = filled.getNextLine()).isNullMarker();) lines.emplace_back(line.data(), line.length());
      EXPECT_TRUE(filled.getNextLine().isNullMarker());
      return lines;
   }

   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
};

TEST_F(StringTemplateTest, NumbersAreWrittenAtTheirPositionsLineByLine) {
   using Lines = std::vector<std::string>;
   const uint64_t largest = std::numeric_limits<uint64_t>::max();
   struct Case {
      const char* name;
      std::string text;
      // Positions are byte offsets into the whole text, not into a line. In the case with two
      // lines, 6 is the comma, 14 the "m" of "ms", and 23 the text's size, behind "count=". The
      // two values at one position are equal, so the result doesn't depend on which is written
      // first.
      std::vector<std::pair<uint64_t, uint64_t>> pairs;
      Lines expected;
   } cases[] = {
      {"no numbers", "first line\nsecond line, longer than twelve bytes", {}, {"first line", "second line, longer than twelve bytes"}},
      {"an empty text", "", {{0, 5}}, {}},
      {"a line feed at the end", "one\ntwo\n", {}, {"one", "two"}},
      {"two line feeds in a row", "one\n\ntwo", {}, {"one", "", "two"}},
      {"numbers in two lines", "rows: , time: ms\ncount=", {{6, 42}, {14, 7}, {23, 0}}, {"rows: 42, time: 7ms", "count=0"}},
      {"a position at the line feed", "a\nb", {{1, 9}}, {"a9", "b"}},
      {"at the very end", "ab", {{2, 3}}, {"ab3"}},
      {"beyond the text", "ab", {{7, 3}}, {"ab"}},
      {"the largest and the smallest value", "x y", {{1, largest}, {3, 0}}, {"x18446744073709551615 y0"}},
      {"two at one position, equal", "[]", {{1, 5}, {1, 5}}, {"[55]"}},
   };
   for (const Case& c : cases) EXPECT_EQ(linesOf(c.text, c.pairs), c.expected) << c.name;
}

TEST_F(StringTemplateTest, LinesWithoutNumbersShareTheTextOrAreInline) {
   const std::string text = "short line\na line of more than twelve bytes\nnumber \n";
   StringTemplate filled(resources.stringAllocator, text.data(), text.size());
   // The last byte is the line feed at offset 51 of 52, so the number lands behind "number " in
   // the third line.
   uint64_t position = text.size() - 1, value = 12345;
   filled.insertIntegers(&position, &value, 1);
   filled.finalize();
   const RuntimeString shortLine = filled.getNextLine();
   EXPECT_TRUE(shortLine.isInline());
   EXPECT_EQ(std::string(shortLine.data(), shortLine.length()), "short line");
   const RuntimeString longLine = filled.getNextLine();
   EXPECT_FALSE(longLine.isInline());
   // Equal addresses show that the line is shared and not copied: "short line" and its line feed
   // take bytes 0 to 10, so the next line starts at 11.
   EXPECT_EQ(longLine.data(), text.data() + 11);
   EXPECT_EQ(longLine.length(), 32u);
   const RuntimeString numbered = filled.getNextLine();
   EXPECT_EQ(std::string(numbered.data(), numbered.length()), "number 12345");
   EXPECT_TRUE(filled.getNextLine().isNullMarker());
}

TEST_F(StringTemplateTest, ATemplateInRawStorageIsSetUpAndTornDown) {
   const std::string text = "v=\n";
   alignas(StringTemplate) unsigned char storage[sizeof(StringTemplate)];
   auto* filled = reinterpret_cast<StringTemplate*>(storage);
   StringTemplate::init(resources.stringAllocator, *filled, text.data(), text.size());
   uint64_t positions[40], values[40];
   // Offset 2 is the line feed behind "v=", so all forty digits join that line and make it 42
   // bytes long.
   for (uint64_t i = 0; i < 40; ++i) positions[i] = 2, values[i] = 1;
   filled->insertIntegers(positions, values, 40);
   filled->finalize();
   const RuntimeString line = filled->getNextLine();
   EXPECT_EQ(std::string(line.data(), line.length()), "v=" + std::string(40, '1'));
   // The storage is a plain byte array, so no destructor runs at the end of the scope and the
   // template has to be torn down explicitly.
   StringTemplate::destroy(*filled);
}

}
}
