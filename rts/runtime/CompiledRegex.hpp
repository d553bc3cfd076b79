// A PostgreSQL advanced regular expression compiled by ICU, which the SQL regular-expression functions search
// with; UTF-8 texts are searched in place and positions are byte offsets.
#pragma once

#include "rts/runtime/RegexDialect.hpp"

#include <cstdint>
#include <string_view>

struct URegularExpression;
struct UText;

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

   // The matches in a text, leftmost first; an empty match is followed by a search one character further.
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
      URegularExpression* expression;
      UText* text;
   };

   private:
   URegularExpression* expression = nullptr;
   int32_t groups = 0;
};

}
