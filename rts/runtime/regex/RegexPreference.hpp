// Which of the matches that start at one position PostgreSQL's regular expressions take: the longest or the
// shortest, by the preference of the expression as a whole, read from its ICU form (the translated pattern).
#pragma once

#include <string_view>

namespace norda::regexdialect {

enum class MatchPreference {
   // Every match of the pattern from a position has one length: no quantifier, no alternative.
   Fixed,
   Longest,
   Shortest
};

// A pattern with alternatives at its top prefers the longest match; else its first piece with a preference decides:
// a quantifier other than {m} prefers the longest match, or the shortest when it is non-greedy (followed by "?"), and
// a group or a piece quantified by {m} has the preference of what it holds. Lookaround constraints have none. A
// pattern whose pieces have none prefers the longest match.
MatchPreference preferenceOf(std::string_view translated);

}
