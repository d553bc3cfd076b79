// The regular-expression functions that answer with arrays of texts: regexp_match (the groups of the first
// match) and regexp_split_to_array (the pieces between the matches).
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/ArrayRuntime.hpp"
#include "rts/runtime/CompiledRegex.hpp"
#include "rts/runtime/RegexDialect.hpp"
#include "rts/runtime/StringRuntime.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

// The flags of a function that does not take "g" (22023).
regexdialect::Options flagsWithoutGlobal(RuntimeString flags, const char* function) {
   const std::string_view letters(flags.data(), flags.length());
   if (letters.find('g') != std::string_view::npos)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString("rts/runtime/ArrayRuntime", "{0}() does not support the \"global\" option", std::string(function)));
   return regexdialect::readFlags(letters, false);
}

}

RuntimeString ArrayRuntime::regexpMatch(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments) {
   const regexdialect::Options options = flagsWithoutGlobal(arguments->flags, "regexp_match");
   const std::string_view text(value.data(), value.length());
   CompiledRegex& regex = CompiledRegex::forThread(std::string_view(arguments->pattern.data(), arguments->pattern.length()), options);
   CompiledRegex::Search search(regex, text);
   if (!search.findFrom(0)) return RuntimeString::nullMarker();
   // Without groups the whole match is the one element.
   const int32_t groups = regex.groupCount();
   std::vector<std::string_view> parts;
   std::vector<bool> nulls;
   for (int32_t group = groups ? 1 : 0; group <= groups; ++group) {
      const int64_t start = search.start(group);
      nulls.push_back(start < 0);
      parts.push_back(start < 0 ? std::string_view() : text.substr(static_cast<size_t>(start), static_cast<size_t>(search.end(group) - start)));
   }
   return buildTextArray(allocator, parts, nulls);
}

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
         if (start >= length || end <= previousEnd) continue;
         parts.push_back(text.substr(static_cast<size_t>(cut), static_cast<size_t>(start - cut)));
         cut = previousEnd = end;
      } while (search.findNext());
   parts.push_back(text.substr(static_cast<size_t>(cut)));
   return buildTextArray(allocator, parts, std::vector<bool>(parts.size(), false));
}

}
