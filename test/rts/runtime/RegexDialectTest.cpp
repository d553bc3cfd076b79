// Tests of PostgreSQL's regular expressions in the run-time: the rewrite's errors carry PostgreSQL's texts, flag
// letters, the SIMILAR TO rewrite, the per-thread cache of compiled expressions and searches by byte offset.
#include "rts/runtime/regex/CompiledRegex.hpp"
#include "rts/runtime/regex/RegexDialect.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace norda {
namespace {

// The SQL state and message a call raises, "none" when it raises nothing.
template <typename F>
std::string raised(F&& call) {
   // Only RuntimeException is turned into text. An exception of another type leaves this function
   // and fails the test that called it.
   try {
      call();
   } catch (const RuntimeException& e) {
      // The five-character state comes first, then a space, then the message. Tests that care only
      // about the state therefore compare a prefix of five characters, or six with the space.
      return toString(e.state) + " " + e.message.original();
   }
   return "none";
}

TEST(RegexDialect, RejectedPatternsRaiseWithPostgresqlsText) {
   struct Case {
      const char* pattern;
      const char* problem;
   } cases[] = {
      {"(", "parentheses () not balanced"},
      {"a)", "parentheses () not balanced"},
      {"[a", "brackets [] not balanced"},
      {"a**", "quantifier operand invalid"},
      {"a*+", "quantifier operand invalid"},
      {"a{2}{3}", "quantifier operand invalid"},
      {"*a", "quantifier operand invalid"},
      {"(*a)", "quantifier operand invalid"},
      {"a|*", "quantifier operand invalid"},
      {"^*", "quantifier operand invalid"},
      {"a(?i)b", "quantifier operand invalid"},
      {"a{2,1}", "invalid repetition count(s)"},
      {"a{256}", "invalid repetition count(s)"},
      {"a{1", "braces {} not balanced"},
      {"\\q", "invalid escape \\ sequence"},
      {"a\\", "invalid escape \\ sequence"},
      {"\\x", "invalid escape \\ sequence"},
      {"\\u12", "invalid escape \\ sequence"},
      {"[[:foo:]]", "invalid character class"},
      {"[z-a]", "invalid character range"},
      {"[[.ab.]]", "invalid collating element"},
      {"(?z)a", "invalid embedded option"},
      {"(a)\\2", "invalid backreference number"},
   };
   // Each pattern is compiled with default options, and the whole text is compared, state 2201B
   // included. Patterns that look alike can fail for different reasons: "a{2,1}" has its bounds
   // reversed, whereas "a{1" never closes its brace.
   for (const Case& c : cases) {
      EXPECT_EQ(raised([&] { CompiledRegex regex(c.pattern, {}); }), std::string("2201B invalid regular expression: ") + c.problem) << c.pattern;
   }
   // These sit close to the rejected patterns. A brace that no digit follows, as in "a{" or "a{x",
   // is an ordinary character, while "a{1" above starts a repetition. A "]" without an opening
   // bracket is ordinary too, and after "***=" the rest is literal, so "((" needs no closing.
   for (const char* accepted : {"", "a{", "a{x", "a}", "]", "[]a]", "[a-]", "(?:a)", "(?=a)", "(?<!a)b", "(?#c)a", "***=((", "(?i)a", "\\m\\M\\y\\Y"})
      EXPECT_EQ(raised([&] { CompiledRegex regex(accepted, {}); }), "none") << accepted;
}

TEST(RegexDialect, FlagLettersSetTheOptions) {
   // The second argument decides whether "g" is allowed: it is accepted here and refused with
   // false below. The letter "n" sets both newline options at once.
   regexdialect::Options options = regexdialect::readFlags("gin", true);
   EXPECT_TRUE(options.global && options.caseInsensitive && options.newlineStopsDot && options.newlineAnchors);
   // Letters apply from left to right, so "c" takes back the "i" before it. The letter "p" changes
   // how the dot treats newlines but leaves the anchors alone.
   options = regexdialect::readFlags("icpx", false);
   EXPECT_TRUE(!options.caseInsensitive && options.newlineStopsDot && !options.newlineAnchors && options.expanded);
   // The closing "s" clears both newline options, whatever "n" and "w" set before it.
   options = regexdialect::readFlags("nws", false);
   EXPECT_FALSE(options.newlineStopsDot || options.newlineAnchors);
   EXPECT_TRUE(regexdialect::readFlags("q", false).literal);
   // The message names the letter at fault, "z", and not the valid "i" before it.
   EXPECT_EQ(raised([] { regexdialect::readFlags("iz", true); }), "22023 invalid regular expression option: \"z\"");
   EXPECT_EQ(raised([] { regexdialect::readFlags("g", false); }), "22023 invalid regular expression option: \"g\"");
}

TEST(RegexDialect, SimilarToBecomesAnAnchoredExpression) {
   // Without forSubstring the pattern is wrapped in a non-capturing group. With it, group 1 is the
   // wanted part, so other groups must not capture. For %#"o_b#"% the two separators give three
   // parts: a shortest prefix .*?, the captured o.b, and the rest .*. With one separator, as in
   // a#"b+, everything after it is captured, and with none the whole pattern is.
   struct Case {
      const char* pattern;
      const char* escape;
      bool forSubstring;
      const char* expression;
   } cases[] = {
      {"a%b_", "\\", false, "^(?:a.*b.)$"},
      {"a.b^$", "\\", false, "^(?:a\\.b\\^\\$)$"},
      {"(a|b)*", "\\", false, "^(?:(?:a|b)*)$"},
      {"[%_.]x", "\\", false, "^(?:[%_.]x)$"},
      {"#%a\\", "#", false, "^(?:\\%a\\\\)$"},
      {"a%", "", false, "^(?:a.*)$"},
      {"a%", "\\", true, "^(a.*)$"},
      {"%#\"o_b#\"%", "#", true, "^(?:.*?){1,1}?(o.b){1,1}(?:.*)$"},
      {"a#\"b+", "#", true, "^(?:a){1,1}?(b+)$"},
      // An escape character at the end escapes nothing.
      {"ab\\", "\\", false, "^(?:ab)$"},
      {"a%", "%", false, "^(?:a)$"},
      {"a#\"b#", "#", true, "^(?:a){1,1}?(b)$"},
      // An escape of several bytes is one character; what it escapes may take several bytes too.
      {"aé%b", "é", false, "^(?:a\\%b)$"},
      {"%é\"日_é\"%", "é", true, "^(?:.*?){1,1}?(日.){1,1}(?:.*)$"},
      {"a日é", "日", false, "^(?:a\\é)$"},
      {"aéé", "é", false, "^(?:a\\é)$"},
   };
   for (const Case& c : cases) EXPECT_EQ(regexdialect::translateSimilar(c.pattern, c.escape, c.forSubstring), c.expression) << c.pattern;
   // An escape is at most one character, counted in characters and not in bytes: "é" is accepted
   // above although it takes two bytes, while these three strings of two characters each are
   // refused. The empty escape is accepted as well.
   EXPECT_EQ(raised([] { regexdialect::translateSimilar("a", "xy", false); }), "22025 invalid escape string");
   EXPECT_EQ(raised([] { regexdialect::translateSimilar("a", "éx", false); }), "22025 invalid escape string");
   EXPECT_EQ(raised([] { regexdialect::translateSimilar("a", "日本", false); }), "22025 invalid escape string");
   // Three separators are one too many. Six characters are compared, the state and the space after
   // it, so the wording of the message is left open.
   EXPECT_EQ(raised([] { regexdialect::translateSimilar("#\"a#\"b#\"", "#", true); }).substr(0, 6), "2200C ");
}

TEST(RegexDialect, AThreadCompilesAPatternOnceForEachOptions) {
   regexdialect::Options sensitive, insensitive;
   insensitive.caseInsensitive = true;
   // The reference is held across the later calls, so the test relies on the cached object staying
   // at its address while entries for other options are added and a failing pattern is tried.
   CompiledRegex& first = CompiledRegex::forThread("b+", sensitive);
   EXPECT_EQ(&CompiledRegex::forThread("b+", sensitive), &first);
   EXPECT_NE(&CompiledRegex::forThread("b+", insensitive), &first);
   EXPECT_EQ(&CompiledRegex::forThread("b+", sensitive), &first);
   EXPECT_EQ(raised([&] { CompiledRegex::forThread("(", sensitive); }).substr(0, 5), "2201B");
   // Another worker's searches never share this thread's compiled object (an ICU expression is not shared safely);
   // it compiles its own once. Compared while both threads' objects live.
   bool ownOnce = false, sharesFirst = true;
   // The two results start with the values that would fail the checks, so a worker that did not
   // set them could not pass unnoticed.
   std::thread worker([&] {
      CompiledRegex& own = CompiledRegex::forThread("b+", sensitive);
      ownOnce = &CompiledRegex::forThread("b+", sensitive) == &own;
      sharesFirst = &own == &first;
   });
   // Joining first makes the worker's writes visible here, so the plain bools need no atomics.
   worker.join();
   EXPECT_TRUE(ownOnce);
   EXPECT_FALSE(sharesFirst);
   EXPECT_EQ(&CompiledRegex::forThread("b+", sensitive), &first);
}

TEST(RegexDialect, SearchesReportByteOffsetsAndStepOverEmptyMatches) {
   CompiledRegex regex("(l+)|(x)", {});
   std::string text = "héllo wörld";
   CompiledRegex::Search search(regex, text);
   ASSERT_TRUE(search.findFrom(0));
   // The "é" takes bytes 1 and 2, so the first "l" is at byte 3, though it is character 2. The "ö"
   // shifts the last "l" further, to byte 11 instead of character 9.
   EXPECT_EQ(search.start(0), 3);
   EXPECT_EQ(search.end(1), 5);
   // Group 2 took no part in this match, which is reported as -1 and not as an empty range.
   EXPECT_EQ(search.start(2), -1);
   ASSERT_TRUE(search.findNext());
   EXPECT_EQ(search.start(1), 11);
   EXPECT_FALSE(search.findNext());
   CompiledRegex empty("x*", {});
   CompiledRegex::Search all(empty, "ab");
   int matches = 0;
   // The pattern matches the empty string at offsets 0, 1 and 2, the end included, which makes
   // three. The loop ends only because findNext moves on after an empty match.
   for (bool found = all.findFrom(0); found; found = all.findNext()) ++matches;
   EXPECT_EQ(matches, 3);
}

}
}
