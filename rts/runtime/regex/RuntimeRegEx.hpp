// A compiled regular expression in the memory of generated code: RE2 over the UTF-8 bytes, or ICU over
// UTF-16 for the patterns RE2 rejects, for multi-line and dot-all patterns, and whenever the setting asks.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct URegularExpression;
namespace re2 {
class RE2;
}

namespace norda {

class StringAllocator;
enum class StringLifetime : uint32_t;

extern Setting<bool> forceIcuRegexEvaluation; // force_icu_regex_evaluation

// Empty (holding neither expression) when no pattern was given or the chosen engine rejected it; an
// empty expression matches nothing. Used by one thread at a time.
class [[gnu::visibility("default")]] RuntimeRegEx {
   public:
   explicit RuntimeRegEx(StringAllocator& allocator);
   ~RuntimeRegEx();
   RuntimeRegEx(const RuntimeRegEx&) = delete;
   RuntimeRegEx& operator=(const RuntimeRegEx&) = delete;

   // Build the object at place, which generated code provides (72 bytes, 8-byte aligned), and
   // release what it holds; the place stays the caller's.
   static void create(StringAllocator& allocator, RuntimeRegEx* place, RuntimeString pattern, bool caseInsensitive, bool icuAllowed);
   static void createEmpty(StringAllocator& allocator, RuntimeRegEx* place);
   static void destroy(RuntimeRegEx* regex);

   // Compiles into the fresh object. Without icuAllowed only RE2 is used; with it ICU takes the
   // pattern when force_icu_regex_evaluation is on, when RE2 rejects it, or when it turns on the
   // s or m flag (logged as "regex-icu-fallback").
   void compileRegex(RuntimeString pattern, bool caseInsensitive, bool icuAllowed);
   // Recompiles unless the object holds an expression of the same pattern and flags.
   void updateIfNecessary(RuntimeString pattern, bool caseInsensitive, bool icuAllowed);

   bool isEmpty() const { return !re2Expression && !icuExpression; }
   // Null unless RE2 compiled the pattern (always so for callers that do not allow ICU).
   const re2::RE2* getRe2() const { return re2Expression.get(); }

   // Whether the expression matches anywhere in the text.
   bool match(const char* text, uint64_t length) const;
   // The text with the first or every match replaced in the engine's own rewrite syntax (RE2: \1,
   // ICU: $1); temporary chooses the result's lifetime.
   RuntimeString replace(const char* text, uint32_t length, const char* replacement, uint32_t replacementLength, bool global,
      bool temporary) const;
   // Group index of the first match (0 the whole match), or the NULL marker when there is no match
   // or no such group.
   RuntimeString extractNth(RuntimeString subject, int32_t index, StringLifetime lifetime) const;

   // "i" sets caseInsensitive, "g" global; 22023 for another letter.
   static void interpretFlags(RuntimeString flags, bool& caseInsensitive, bool& global);
   // A SIMILAR TO pattern as a regular expression (unanchored); the escape is empty (a backslash)
   // or one byte, else 22025.
   static std::string translateSimilarTo2RegEx(const char* pattern, uint32_t length, const char* escape, uint32_t escapeLength);

   private:
   using IcuHandle = std::unique_ptr<URegularExpression, void (*)(URegularExpression*)>;

   RuntimeString replaceIcu(const char* text, uint32_t length, const char* replacement, uint32_t replacementLength, bool global,
      StringLifetime lifetime) const;
   RuntimeString extractNthIcu(RuntimeString subject, int32_t index) const;

   IcuHandle icuExpression{nullptr, nullptr};
   std::string cachedPattern;
   bool cachedCaseInsensitive = false;
   bool cachedIcuAllowed = false;
   StringAllocator* allocator;
   std::unique_ptr<re2::RE2> re2Expression;
};

}
