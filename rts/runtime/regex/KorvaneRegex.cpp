// The regular-expression functions of the korvane namespace: regexp_match, regexp_extract(_nth) and regexp_replace in
// the RE2 dialect, with ICU for the patterns RE2 rejects. A pattern no engine accepts raises nothing: it matches
// nothing, extracts NULL and replaces nothing. Each thread keeps its last expressions, so that a column of equal
// patterns compiles once.
#include "rts/runtime/string/StringRuntime.hpp"

#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/regex/RuntimeRegEx.hpp"

#include <array>
#include <memory>

namespace norda {

namespace {

// The expressions the thread compiled last, for one string allocator: an expression holds the allocator it was
// built with and makes its results there, so another allocator starts afresh.
class ThreadExpressions {
   public:
   RuntimeRegEx& get(StringAllocator& allocator, RuntimeString pattern, bool caseInsensitive) {
      if (owner != &allocator) {
         for (auto& slot : slots) slot.regex.reset();
         owner = &allocator;
      }
      std::string_view text(pattern.data(), pattern.length());
      for (auto& slot : slots)
         if (slot.regex && slot.pattern == text && slot.caseInsensitive == caseInsensitive) return *slot.regex;
      Slot& slot = slots[next];
      next = (next + 1) % slots.size();
      slot.regex = std::make_unique<RuntimeRegEx>(allocator);
      slot.regex->compileRegex(pattern, caseInsensitive, true);
      slot.pattern.assign(text);
      slot.caseInsensitive = caseInsensitive;
      return *slot.regex;
   }

   private:
   struct Slot {
      std::unique_ptr<RuntimeRegEx> regex;
      std::string pattern;
      bool caseInsensitive = false;
   };
   std::array<Slot, 4> slots;
   size_t next = 0;
   const StringAllocator* owner = nullptr;
};

RuntimeRegEx& expressionOf(StringAllocator& allocator, RuntimeString pattern, bool caseInsensitive) {
   thread_local ThreadExpressions expressions;
   return expressions.get(allocator, pattern, caseInsensitive);
}

}

bool StringRuntime::kvRegexpMatch(RuntimeString value, RuntimeString pattern, StringAllocator& allocator) {
   // An empty pattern matches nothing in this dialect.
   if (pattern.length() == 0) return false;
   return expressionOf(allocator, pattern, false).match(value.data(), value.length());
}

RuntimeString StringRuntime::kvRegexpExtractNth(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments) {
   int32_t group = arguments->n;
   if (group < 0 || arguments->pattern.length() == 0 || value.length() == 0) return RuntimeString::nullMarker();
   RuntimeRegEx& regex = expressionOf(allocator, arguments->pattern, false);
   if (regex.isEmpty()) return RuntimeString::nullMarker();
   return regex.extractNth(value, group, StringLifetime::Query);
}

RuntimeString StringRuntime::kvRegexpReplace(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments) {
   if (arguments->pattern.length() == 0 || value.length() == 0) return value;
   bool caseInsensitive = false, global = false;
   RuntimeRegEx::interpretFlags(arguments->flags, caseInsensitive, global);
   RuntimeRegEx& regex = expressionOf(allocator, arguments->pattern, caseInsensitive);
   if (regex.isEmpty() || !regex.match(value.data(), value.length())) return value;
   return regex.replace(value.data(), value.length(), arguments->replacement.data(), arguments->replacement.length(), global, false);
}

}
