// A PostgreSQL advanced regular expression compiled by ICU, which the SQL regular-expression functions search
// with; UTF-8 texts are searched in place and positions are byte offsets.
#pragma once

#include "rts/runtime/regex/RegexDialect.hpp"
#include "rts/runtime/regex/RegexPreference.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

struct URegularExpression;
struct UText;
namespace re2 {
class RE2;
}

namespace norda {

class CompiledRegex {
   public:
   // The calling thread's expression of the pattern under the options, compiled on first use and kept for the
   // thread's next calls (a column of equal patterns compiles once). 2201B for a pattern PostgreSQL rejects.
   // Valid until the thread's next call of forThread.
   static CompiledRegex& forThread(std::string_view pattern, const regexdialect::Options& options);

   CompiledRegex(std::string_view pattern, const regexdialect::Options& options);
   ~CompiledRegex();
   CompiledRegex(const CompiledRegex&) = delete;
   CompiledRegex& operator=(const CompiledRegex&) = delete;

   int32_t groupCount() const { return groups; }
   // Whether the text holds a match: in time linear in the text where RE2 reads the pattern as ICU does, else by
   // ICU's search, which a cancellation of the calling thread's transaction ends (57014).
   bool matchesIn(std::string_view text);

   // The matches in a text, leftmost first; of those that start at one position the one the pattern prefers, the
   // longest or the shortest; an empty match is followed by a search one character further.
   class Search {
      public:
      Search(CompiledRegex& regex, std::string_view text);
      ~Search();
      Search(const Search&) = delete;
      Search& operator=(const Search&) = delete;

      // The first match at or after the byte offset, then (from) the next ones.
      bool findFrom(int64_t offset);
      bool findNext();
      // Byte offsets of a group of the current match (0: the whole match); -1 when the group took no part.
      int64_t start(int32_t group) const;
      int64_t end(int32_t group) const;

      private:
      // Turns ICU's match, the first its order of trying finds, into the one of the preferred length that starts
      // there, with the groups ICU finds in it; keeps ICU's where there is none other. The search was from offset.
      void prefer(int64_t offset);
      // Whether ICU matches the bytes [from, to) as a whole, seeing the text around for anchors and lookarounds.
      bool matchesExactly(int64_t from, int64_t to);

      const CompiledRegex& regex;
      URegularExpression* expression;
      UText* text;
      std::string_view subject;
      // The last match, for the search after it.
      bool found = false;
      int64_t lastStart = 0, lastEnd = 0;
   };

   private:
   URegularExpression* expression = nullptr;
   int32_t groups = 0;
   regexdialect::MatchPreference preference = regexdialect::MatchPreference::Fixed;
   // The pattern under leftmost-longest rules, where RE2 reads it: the end of the longest match from a start.
   std::unique_ptr<re2::RE2> longest;
   // Whether RE2 also means by the pattern what ICU does, so that it decides whether a text matches at all.
   bool decidesMatches = false;
};

}
