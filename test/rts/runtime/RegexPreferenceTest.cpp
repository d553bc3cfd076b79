// Tests of the match length PostgreSQL's regular expressions prefer, read from the translated pattern: alternatives,
// the first piece with a preference, groups, fixed repetitions, lookarounds, bracket sets and escapes.
#include "rts/runtime/regex/RegexDialect.hpp"
#include "rts/runtime/regex/RegexPreference.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using regexdialect::MatchPreference;

// A piece that can match only one length passes the decision on: in "a{2}b*?" the b*? decides,
// whereas the range in "a{2,3}b*?" already prefers the longest. An alternation at the top level
// prefers the longest even when a branch is lazy, as in "a*?|b". What stands inside a lookaround
// does not count, so in "(?=a*)b*?" the lazy part wins.
TEST(RegexPreference, TheFirstPieceWithAPreferenceDecides) {
   struct Case {
      const char* pattern;
      MatchPreference preference;
   } cases[] = {
      {"abc", MatchPreference::Fixed},
      {"a{3}", MatchPreference::Fixed},
      {"[a-z]\\d", MatchPreference::Fixed},
      {"a|ab", MatchPreference::Longest},
      {"a*?|b", MatchPreference::Longest},
      {"a*", MatchPreference::Longest},
      {"a+?b*", MatchPreference::Shortest},
      {"x*?a(b|bc)c*", MatchPreference::Shortest},
      {"(a|ab)c*?", MatchPreference::Longest},
      {"a(?:b|bc)c*?", MatchPreference::Longest},
      {"a(bc*?)c*", MatchPreference::Shortest},
      {"(a*?){2}(a*)", MatchPreference::Shortest},
      {"a{2}b*?", MatchPreference::Shortest},
      {"a{2,}?", MatchPreference::Shortest},
      {"a{2,3}b*?", MatchPreference::Longest},
      {"(a+?){1}b*", MatchPreference::Shortest},
      {"(?=a*)b*?", MatchPreference::Shortest},
      {"(?<=x+)y+?", MatchPreference::Shortest},
      {"[*?]b*?", MatchPreference::Shortest},
      {"[[:alpha:]*]+?", MatchPreference::Shortest},
      {"\\*?b+", MatchPreference::Longest},
      {"\\*??b+", MatchPreference::Shortest},
      {"(?i)a|b", MatchPreference::Longest},
      {"(?i)ab*?", MatchPreference::Shortest},
   };
   for (const Case& c : cases) {
      // Options are created anew for each pattern, so every case starts from the defaults.
      regexdialect::Options options;
      std::string translated = regexdialect::translate(c.pattern, options);
      // The preference is read from the translated text and not from the PostgreSQL pattern, so a
      // failure prints both to show which step went wrong.
      EXPECT_EQ(regexdialect::preferenceOf(translated), c.preference) << c.pattern << " as " << translated;
   }
}

}
}
