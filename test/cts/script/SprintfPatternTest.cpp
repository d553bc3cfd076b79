// Tests of the sprintf pattern parser: literal pieces, positions (sequential, "%n$" and "%n%"),
// flags, widths, precisions and conversions, dropped directives, and the refused positions.
#include "cts/script/SprintfPattern.hpp"

#include "rts/runtime/script/SprintfFlags.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::script {
namespace {

// For a literal the index points into the pattern's literals. For a value it is the zero-based
// position of the argument, so "%2$s" has index 1.
SprintfDirective literal(uint32_t index) { return {index, 0, 0, SprintfLiteral}; }
// The helper takes the flags second because most cases need nothing else, while the directive
// itself stores them last, after width and precision.
SprintfDirective value(uint32_t index, uint32_t flags = 0, uint32_t width = 0, uint32_t precision = 0) {
   return {index, width, precision, flags};
}

TEST(SprintfPattern, PatternsGiveTheirDirectivesAndLiterals) {
   struct Case {
      std::string pattern;
      uint32_t values;
      std::vector<SprintfDirective> directives;
      std::vector<std::string> literals;
   };
   const uint32_t text = SprintfAsText;
   // An explicit "n$" position moves the sequential counter: in "%3$s %s" the first directive
   // reads index 2 and the second index 3. Flags can cancel each other: in "%-05d" the minus
   // removes the zero padding. For "%08x" the width 8 is stored, but neither the padding flag nor
   // the width flag is set.
   const std::vector<Case> cases = {
      {"a%sb%sc", 2, {literal(0), value(0, text), literal(1), value(1, text), literal(2)}, {"a", "b", "c"}},
      {"%2$s %1$s", 2, {value(1, text), literal(0), value(0, text)}, {" "}},
      // The closing-percent form leaves the sequential counter where it was.
      {"%2% %s", 2, {value(1), literal(0), value(0, text)}, {" "}},
      {"%3$s %s", 4, {value(2, text), literal(0), value(3, text)}, {" "}},
      {"%05d", 1, {value(0, SprintfZeroPad | SprintfHasWidth, 5)}, {}},
      {"%-05d", 1, {value(0, SprintfAlignLeft | SprintfHasWidth, 5)}, {}},
      {"%=8s", 1, {value(0, SprintfAlignCenter | SprintfHasWidth | text, 8)}, {}},
      {"%-=_+ d", 1, {value(0, SprintfShowSpace)}, {}},
      // x, X, o and p keep only their own flags, and the numbers.
      {"%08x", 1, {value(0, SprintfHex, 8)}, {}},
      {"%+10.4X", 1, {value(0, SprintfHex | SprintfUppercase, 10, 4)}, {}},
      {"%o", 1, {value(0, SprintfOctal)}, {}},
      {"%.3f", 1, {value(0, SprintfHasPrecision | SprintfFixed, 0, 3)}, {}},
      {"%E", 1, {value(0, SprintfScientific | SprintfUppercase)}, {}},
      {"%G", 1, {value(0, SprintfUppercase)}, {}},
      {"%c", 1, {value(0, text | SprintfHasPrecision, 0, 1)}, {}},
      // A dropped directive is literal text, yet it moved the counter.
      {"%q%s", 2, {literal(0), value(1, text)}, {"%q"}},
      {"x%", 1, {literal(0)}, {"x%"}},
      {"100%% sure %s", 1, {literal(0), value(0, text)}, {"100% sure "}},
      {"%5%", 5, {value(4)}, {}},
      {"%-5", 1, {literal(0)}, {"%-5"}},
      {"%.x", 1, {literal(0)}, {"%.x"}},
      {"", 0, {}, {}},
      {"plain", 0, {literal(0)}, {"plain"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.pattern);
      SprintfPattern parsed = parseSprintfPattern(c.pattern, c.values);
      // Whole lists are compared, so neighbouring literal text must come out as one piece: "100%%
      // sure " is one literal, not two.
      EXPECT_EQ(parsed.directives, c.directives);
      EXPECT_EQ(parsed.literals, c.literals);
   }
}

TEST(SprintfPattern, PositionsOutsideTheValuesAreRefused) {
   // With one value, only position 1 exists. "%0$s" lies below it, and in "%1$s %s" the explicit
   // position moves the counter on, so the second directive asks for position 2.
   for (const char* pattern : {"%s %s", "%0$s", "%2$s", "%3%", "%1$s %s"}) {
      test::Failure failure = test::failureOf([&] { parseSprintfPattern(pattern, 1); });
      EXPECT_EQ(failure.state, "42601") << pattern;
      EXPECT_EQ(failure.message, "referenced argument does not exist in sprintf") << pattern;
   }
   // The value exists here, so it is the width that is refused. The state is the same as for a bad
   // position; the message is not compared.
   test::Failure wide = test::failureOf([&] { parseSprintfPattern("%70000d", 1); });
   EXPECT_EQ(wide.state, "42601");
}

}
}
