// The SQL functions of PostgreSQL's regular expressions over strings: the ~ operators and regexp_like, SIMILAR TO,
// SUBSTRING by a pattern, regexp_replace, regexp_count, regexp_instr and regexp_substr. Positions are counted in
// characters; the pieces of a value they return are views of its bytes.
#include "rts/runtime/string/StringRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/regex/CompiledRegex.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/regex/RegexDialect.hpp"

#include <string>

namespace norda {

namespace {

// Each matching function gets an expression for its pattern and flags from
// CompiledRegex::forThread and runs a Search over the bytes of the value. The functions that take
// a start position turn it into a byte offset, begin there with findFrom and move on with
// findNext. The group bounds read from the search are byte offsets of its current match, so they
// must be read before the next findNext. A result is then cut from the value, counted back into
// characters or assembled as a new string.
constexpr const char* modulePath = "rts/runtime/StringRuntime";

std::string_view bytesOf(const RuntimeString& value) { return {value.data(), value.length()}; }

[[noreturn]] void throwParameter(const char* name, int32_t value) {
   throw RuntimeException(makeSqlstate("22023"),
      LocalizedString(modulePath, "invalid value for parameter \"{0}\": {1}", std::string(name), static_cast<int64_t>(value)));
}

// The flags of a function that does not take "g".
regexdialect::Options flagsWithoutGlobal(RuntimeString flags, const char* function) {
   std::string_view letters = bytesOf(flags);
   // Caught here and not left to readFlags, so that the message can name the SQL function.
   if (letters.find('g') != std::string_view::npos)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "{0}() does not support the \"global\" option", std::string(function)));
   return regexdialect::readFlags(letters, false);
}

// The byte offset of the 1-based character position start (22023 below 1), the length when the text is shorter.
int64_t startOffset(std::string_view text, int32_t start) {
   // Must precede the cast below, where a start of 0 would become a huge unsigned count. For "éa",
   // start 1 gives offset 0 and start 2 gives offset 2.
   if (start < 1) throwParameter("start", start);
   return StringRuntime::skipCharacters(text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(start - 1));
}

// The characters in the first bytes of a text.
int32_t charactersBefore(std::string_view text, int64_t offset) {
   int32_t count = 0;
   for (int64_t i = 0; i < offset; ++i)
      if ((static_cast<unsigned char>(text[static_cast<size_t>(i)]) & 0xC0) != 0x80) ++count;
   return count;
}

RuntimeString pieceOf(RuntimeString value, int64_t start, int64_t end) {
   // A negative start marks a group that took no part and gives NULL; a match of the empty text
   // has start equal to end and gives an empty string.
   if (start < 0) return RuntimeString::nullMarker();
   return StringRuntime::substr(value, value.data() + start, static_cast<uint32_t>(end - start));
}

// The group a subexpression number names, -1 for none: a pattern without groups counts its whole match as its one
// group, as PostgreSQL counts it.
int32_t groupOfSubexpression(int32_t subexpression, int32_t groups) {
   // Without groups, 0 and 1 both name the whole match and 2 gives -1; with three groups, 3 is
   // valid and 4 gives -1. Callers reject negative numbers beforehand, since these would pass
   // through.
   if (groups == 0) return subexpression <= 1 ? 0 : -1;
   return subexpression <= groups ? subexpression : -1;
}

// The n-th match (1-based) at or after the byte offset.
bool findNth(CompiledRegex::Search& search, int64_t offset, int32_t n) {
   if (!search.findFrom(offset)) return false;
   for (int32_t i = 1; i < n; ++i)
      if (!search.findNext()) return false;
   return true;
}

// The replacement text for one match: \1 to \9 its groups (empty when the group took no part or does not
// exist), \& the whole match, \\ a backslash; any other character as it is.
void appendReplacement(std::string& out, std::string_view replacement, std::string_view text, const CompiledRegex::Search& search,
   int32_t groups) {
   for (size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      // A backslash at the very end has nothing to escape and is kept.
      if (c != '\\' || i + 1 == replacement.size()) {
         out += c;
         continue;
      }
      char next = replacement[i + 1];
      int32_t group = next >= '1' && next <= '9' ? next - '0' : next == '&' ? 0 : -1;
      if (group < 0) {
         // A doubled backslash gives one and uses up both characters. For an unknown escape such
         // as "\x" the backslash is written here and the x in the next round.
         out += next == '\\' ? '\\' : c;
         if (next == '\\') ++i;
         continue;
      }
      ++i;
      if (group > groups) continue;
      int64_t start = search.start(group), end = search.end(group);
      if (start >= 0) out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
   }
   // Checked after each replaced match, so that a replacement of all matches stops soon after
   // passing the limit and does not build the whole text first.
   if (out.size() > RuntimeString::maxLength) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
}

}

bool StringRuntime::regexpLike(RuntimeString value, RuntimeString pattern, RuntimeString flags) {
   return CompiledRegex::forThread(bytesOf(pattern), flagsWithoutGlobal(flags, "regexp_like")).matchesIn(bytesOf(value));
}

RuntimeString StringRuntime::similarToRegexp(StringAllocator& allocator, RuntimeString pattern, RuntimeString escape, bool forSubstring,
   bool temporary) {
   std::string translated = regexdialect::translateSimilar(bytesOf(pattern), bytesOf(escape), forSubstring);
   if (translated.size() > RuntimeString::maxLength) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
   return allocator.createString(translated.data(), static_cast<uint32_t>(translated.size()),
      temporary ? StringLifetime::Temporary : StringLifetime::Query);
}

RuntimeString StringRuntime::substringRegexp(RuntimeString value, RuntimeString pattern) {
   CompiledRegex& regex = CompiledRegex::forThread(bytesOf(pattern), {});
   CompiledRegex::Search search(regex, bytesOf(value));
   if (!search.findFrom(0)) return RuntimeString::nullMarker();
   // The first parenthesised part when there is one, else the whole match.
   int32_t group = regex.groupCount() > 0 ? 1 : 0;
   return pieceOf(value, search.start(group), search.end(group));
}

RuntimeString StringRuntime::regexpReplace(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments) {
   RuntimeString pattern = arguments->pattern, replacement = arguments->replacement;
   int32_t start = arguments->start, n = arguments->n;
   regexdialect::Options options = regexdialect::readFlags(bytesOf(arguments->flags), true);
   // Without an explicit n the flag g decides: 0 stands for all matches, 1 for the first. An
   // explicit n takes precedence over g.
   if (!arguments->countGiven) n = options.global ? 0 : 1;
   if (n < 0) throwParameter("n", n);
   std::string_view text = bytesOf(value);
   int64_t from = startOffset(text, start);
   CompiledRegex& regex = CompiledRegex::forThread(bytesOf(pattern), options);
   CompiledRegex::Search search(regex, text);
   std::string out;
   // The byte offset up to which the value is already in out. It starts at 0 and not at from, so
   // the text before the start position is kept. Replacing "b" by "X" in "abcb": "a" and "X" are
   // appended and copied becomes 2, then "c" and "X" and copied becomes 4, which gives "aXcX".
   int64_t copied = 0;
   int32_t index = 0;
   bool replaced = false;
   for (bool found = search.findFrom(from); found; found = search.findNext()) {
      ++index;
      // Matches before the n-th need no copying; the append below picks up their text along with
      // the rest since copied.
      if (n != 0 && index != n) continue;
      int64_t matchStart = search.start(0), matchEnd = search.end(0);
      out.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(matchStart - copied)));
      appendReplacement(out, bytesOf(replacement), text, search, regex.groupCount());
      copied = matchEnd;
      replaced = true;
      if (n != 0) break;
   }
   // Nothing replaced: the value itself is returned and no string is allocated.
   if (!replaced) return value;
   out.append(text.substr(static_cast<size_t>(copied)));
   // The remainder appended above can pass the limit even though the check after the last match
   // succeeded.
   if (out.size() > RuntimeString::maxLength) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
   return allocator.createString(out.data(), static_cast<uint32_t>(out.size()), StringLifetime::Query);
}

int32_t StringRuntime::regexpCount(RuntimeString value, const RegexArguments* arguments) {
   std::string_view text = bytesOf(value);
   int64_t from = startOffset(text, arguments->start);
   CompiledRegex::Search search(CompiledRegex::forThread(bytesOf(arguments->pattern), flagsWithoutGlobal(arguments->flags, "regexp_count")), text);
   int32_t count = 0;
   // Matches that begin before the start position are not counted.
   for (bool found = search.findFrom(from); found; found = search.findNext()) ++count;
   return count;
}

int32_t StringRuntime::regexpInstr(RuntimeString value, const RegexArguments* arguments) {
   RuntimeString pattern = arguments->pattern, flags = arguments->flags;
   int32_t start = arguments->start, n = arguments->n, endOption = arguments->endOption, subexpression = arguments->subexpression;
   std::string_view text = bytesOf(value);
   int64_t from = startOffset(text, start);
   // The order of the checks decides which error is raised when several arguments are invalid.
   if (n < 1) throwParameter("n", n);
   if (endOption != 0 && endOption != 1) throwParameter("endoption", endOption);
   regexdialect::Options options = flagsWithoutGlobal(flags, "regexp_instr");
   if (subexpression < 0) throwParameter("subexpr", subexpression);
   CompiledRegex& regex = CompiledRegex::forThread(bytesOf(pattern), options);
   CompiledRegex::Search search(regex, text);
   const int32_t group = groupOfSubexpression(subexpression, regex.groupCount());
   // A group the pattern does not have is settled without searching.
   if (group < 0 || !findNth(search, from, n)) return 0;
   int64_t offset = endOption ? search.end(group) : search.start(group);
   // The start is tested even when the end was asked for, since it tells whether the group took
   // part.
   if (search.start(group) < 0) return 0;
   // For "b" in "éab" the match covers bytes 3 to 4: the start gives 2 characters and position 3,
   // the end gives position 4, just past the match.
   return charactersBefore(text, offset) + 1;
}

RuntimeString StringRuntime::regexpSubstr(RuntimeString value, const RegexArguments* arguments) {
   RuntimeString pattern = arguments->pattern, flags = arguments->flags;
   int32_t start = arguments->start, n = arguments->n, subexpression = arguments->subexpression;
   std::string_view text = bytesOf(value);
   int64_t from = startOffset(text, start);
   if (n < 1) throwParameter("n", n);
   regexdialect::Options options = flagsWithoutGlobal(flags, "regexp_substr");
   if (subexpression < 0) throwParameter("subexpr", subexpression);
   CompiledRegex& regex = CompiledRegex::forThread(bytesOf(pattern), options);
   CompiledRegex::Search search(regex, text);
   const int32_t group = groupOfSubexpression(subexpression, regex.groupCount());
   // The same choice of match and group as in regexpInstr, with NULL in place of 0.
   if (group < 0 || !findNth(search, from, n)) return RuntimeString::nullMarker();
   return pieceOf(value, search.start(group), search.end(group));
}

}
