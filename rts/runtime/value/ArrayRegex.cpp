// The regular-expression functions that answer with arrays of texts: regexp_match (the groups of the first
// match), regexp_matches (those of every match) and regexp_split_to_array (the pieces between the matches).
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/regex/CompiledRegex.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/regex/RegexDialect.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

// The flags of a function that does not take "g" (22023).
regexdialect::Options flagsWithoutGlobal(RuntimeString flags, const char* function) {
   const std::string_view letters(flags.data(), flags.length());
   // Checked ahead of readFlags so that the error can name the SQL function that was called.
   if (letters.find('g') != std::string_view::npos)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString("rts/runtime/ArrayRuntime", "{0}() does not support the \"global\" option", std::string(function)));
   return regexdialect::readFlags(letters, false);
}

// The groups of the current match as a text array; without groups the whole match is the one element.
RuntimeString groupsOf(StringAllocator& allocator, const CompiledRegex& regex, const CompiledRegex::Search& search, std::string_view text) {
   const int32_t groups = regex.groupCount();
   std::vector<std::string_view> parts;
   std::vector<bool> nulls;
   // Group 0 is the whole match. A pattern with two groups yields groups 1 and 2 as elements, one
   // without groups yields group 0 alone.
   for (int32_t group = groups ? 1 : 0; group <= groups; ++group) {
      const int64_t start = search.start(group);
      // A negative start marks a group that took no part in the match, which becomes a NULL
      // element and not an empty text. Both vectors grow together, so their indexes stay aligned.
      nulls.push_back(start < 0);
      parts.push_back(start < 0 ? std::string_view() : text.substr(static_cast<size_t>(start), static_cast<size_t>(search.end(group) - start)));
   }
   return ArrayRuntime::buildTextArray(allocator, parts, nulls);
}

}

RuntimeString ArrayRuntime::regexpMatch(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments) {
   const regexdialect::Options options = flagsWithoutGlobal(arguments->flags, "regexp_match");
   const std::string_view text(value.data(), value.length());
   CompiledRegex& regex = CompiledRegex::forThread(std::string_view(arguments->pattern.data(), arguments->pattern.length()), options);
   CompiledRegex::Search search(regex, text);
   // No match gives SQL NULL through the marker, not an empty array.
   if (!search.findFrom(0)) return RuntimeString::nullMarker();
   return groupsOf(allocator, regex, search, text);
}

// Returns the number of matches and points matches at one text array per match. Without the global
// flag the loop ends after the first match, so the count is 0 or 1.
uint32_t StringRuntime::regexpMatches(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments, const RuntimeString** matches) {
   const regexdialect::Options options = regexdialect::readFlags(std::string_view(arguments->flags.data(), arguments->flags.length()), true);
   const std::string_view text(value.data(), value.length());
   CompiledRegex& regex = CompiledRegex::forThread(std::string_view(arguments->pattern.data(), arguments->pattern.length()), options);
   CompiledRegex::Search search(regex, text);
   std::vector<RuntimeString> found;
   if (search.findFrom(0)) do found.push_back(groupsOf(allocator, regex, search, text));
      while (options.global && search.findNext());
   *matches = nullptr;
   if (found.empty()) return 0;
   constexpr uint32_t wordAlignment = 16;
   // The minus one leaves room for the alignment bytes added below. With 16-byte values the limit
   // is 268435454, which needs 4294967280 bytes and still fits 32 bits.
   if (found.size() > UINT32_MAX / sizeof(RuntimeString) - 1)
      throw RuntimeException(makeSqlstate("54000"), LocalizedString("rts/runtime/StringRuntime", "too many regular expression matches"));
   // Generated code reads the values as 16-byte words: the array starts at a multiple of 16.
   const auto bytes = static_cast<uint32_t>(found.size() * sizeof(RuntimeString) + wordAlignment);
   char* memory = allocator.allocate(bytes, StringLifetime::Query);
   const auto address = reinterpret_cast<uintptr_t>(memory);
   // Rounds up to the next multiple of 16: an address with remainder 8 skips 8 bytes, an aligned
   // one skips none. At most 15 bytes are skipped, which the extra 16 cover.
   auto* values = reinterpret_cast<RuntimeString*>(memory + (wordAlignment - address % wordAlignment) % wordAlignment);
   // Only the string objects are copied out of the vector, which goes away on return; the array
   // bytes they refer to are not duplicated.
   std::memcpy(static_cast<void*>(values), found.data(), found.size() * sizeof(RuntimeString));
   *matches = values;
   return static_cast<uint32_t>(found.size());
}

// Collects the text before each splitting match and then the rest. The pieces are views into
// value, so they have to be turned into the array before this function returns.
RuntimeString ArrayRuntime::regexpSplitToArray(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments) {
   const regexdialect::Options options = flagsWithoutGlobal(arguments->flags, "regexp_split_to_array");
   const std::string_view text(value.data(), value.length());
   CompiledRegex& regex = CompiledRegex::forThread(std::string_view(arguments->pattern.data(), arguments->pattern.length()), options);
   CompiledRegex::Search search(regex, text);
   std::vector<std::string_view> parts;
   // Empty matches at the start or the end of the text, or right after the previous match, split nothing.
   int64_t cut = 0, previousEnd = 0;
   const auto length = static_cast<int64_t>(text.size());
   if (search.findFrom(0)) do {
         const int64_t start = search.start(0), end = search.end(0);
         // In a do-while loop, continue still evaluates findNext, so a skipped match does not
         // stall the search. For 'abc' with empty matches at 0, 1, 2 and 3, the first and last are
         // skipped and the pieces are a, b and c.
         if (start >= length || end <= previousEnd) continue;
         // A non-empty match at the very start does split and gives an empty first piece: ',a' cut
         // at the comma yields an empty text and a.
         parts.push_back(text.substr(static_cast<size_t>(cut), static_cast<size_t>(start - cut)));
         cut = previousEnd = end;
      } while (search.findNext());
   // The rest is added without a condition, so there is at least one piece: the whole text when
   // nothing matched, or an empty one when the text ends in a separator.
   parts.push_back(text.substr(static_cast<size_t>(cut)));
   return buildTextArray(allocator, parts, std::vector<bool>(parts.size(), false));
}

}
