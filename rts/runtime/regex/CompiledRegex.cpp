// Compiling the rewritten pattern with ICU, the per-thread cache of compiled expressions, and searches over UTF-8
// texts through ICU's UTF-8 text access, whose native indexes are byte offsets.
#include "rts/runtime/regex/CompiledRegex.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/regex/IcuMatchCancellation.hpp"

#include <re2/re2.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/RuntimeRegEx";

// PostgreSQL's text for what ICU reports on a rewritten pattern.
const char* problemOf(UErrorCode status) {
   switch (status) {
      case U_REGEX_MISMATCHED_PAREN: return "parentheses () not balanced";
      case U_REGEX_MISSING_CLOSE_BRACKET: return "brackets [] not balanced";
      case U_REGEX_BAD_INTERVAL:
      case U_REGEX_MAX_LT_MIN: return "invalid repetition count(s)";
      case U_REGEX_INVALID_BACK_REF: return "invalid backreference number";
      case U_REGEX_INVALID_RANGE: return "invalid character range";
      case U_REGEX_BAD_ESCAPE_SEQUENCE: return "invalid escape \\ sequence";
      case U_REGEX_PROPERTY_SYNTAX: return "invalid character class";
      case U_REGEX_LOOK_BEHIND_LIMIT: return "invalid use of a lookbehind constraint";
      case U_REGEX_PATTERN_TOO_BIG:
      case U_REGEX_NUMBER_TOO_BIG: return "regular expression is too complex";
      default: return "quantifier operand invalid";
   }
}

[[noreturn]] void throwMatchFailure() {
   throw RuntimeException(makeSqlstate("54001"), LocalizedString(modulePath, "regular expression is too complex"));
}

struct CacheEntry {
   std::string pattern;
   uint32_t bits;
   std::unique_ptr<CompiledRegex> regex;
};

// Most recently used first.
constexpr size_t cacheSize = 16;
thread_local std::vector<CacheEntry> cache;

// The longest match of a non-greedy pattern in which a shorter one from its start is looked for: each shorter
// length is one match of the whole of it, so that the search grows with the square of the length.
constexpr int64_t shortestSearchBytes = 256;
// How much longer than ICU's match a longer one is looked for where RE2 cannot read the pattern (lookarounds, back
// references, classes by name): each length is one match of the whole of it.
constexpr int64_t longestSearchBytes = 64;

// Whether RE2 means by the translated pattern what ICU does. The translation spells out classes, dots, anchors and
// case forms, but some of its forms read otherwise: ICU's back references (\1, \10) are octal escapes or errors to
// RE2, ICU's word boundaries know every script's letters and RE2's only ASCII ones, and a bracket inside brackets
// is a nested set to ICU and a literal to RE2. Only the forms known to read alike pass: literals, escaped
// punctuation, \x{...}, \A, \z, \n, \t, \r, (?:, ^, flat brackets.
bool readAlike(std::string_view pattern) {
   bool inBrackets = false;
   for (size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      if (c == '\\') {
         if (++i == pattern.size()) return false;
         char escaped = pattern[i];
         const bool letterOrDigit = (escaped >= '0' && escaped <= '9') || (escaped >= 'a' && escaped <= 'z') || (escaped >= 'A' && escaped <= 'Z');
         if (!letterOrDigit || escaped == 'A' || escaped == 'z' || escaped == 'n' || escaped == 't' || escaped == 'r') continue;
         if (escaped != 'x' || i + 1 == pattern.size() || pattern[i + 1] != '{') return false;
         continue;
      }
      if (inBrackets) {
         if (c == '[' || ((c == '&' || c == '-') && i + 1 < pattern.size() && pattern[i + 1] == c)) return false;
         if (c == ']') inBrackets = false;
         continue;
      }
      switch (c) {
         case '[':
            inBrackets = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
            // A closing bracket first is a literal to RE2 and ends an empty set to ICU.
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') return false;
            break;
         case '(':
            if (i + 1 < pattern.size() && pattern[i + 1] == '?' && (i + 2 >= pattern.size() || pattern[i + 2] != ':')) return false;
            break;
         // ICU's $ also matches before a final line end, its dot never matches one; the translation writes neither.
         case '$':
         case '.': return false;
         default: break;
      }
   }
   return !inBrackets;
}

}

CompiledRegex& CompiledRegex::forThread(std::string_view pattern, const regexdialect::Options& options) {
   uint32_t bits = options.bits();
   for (size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].bits != bits || cache[i].pattern != pattern) continue;
      if (i) std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i), cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return *cache.front().regex;
   }
   auto regex = std::make_unique<CompiledRegex>(pattern, options);
   if (cache.size() == cacheSize) cache.pop_back();
   cache.insert(cache.begin(), CacheEntry{std::string(pattern), bits, std::move(regex)});
   return *cache.front().regex;
}

CompiledRegex::CompiledRegex(std::string_view pattern, const regexdialect::Options& given) {
   regexdialect::Options options = given;
   std::string translated = regexdialect::translate(pattern, options);
   if (translated.empty()) translated = "(?:)";
   UErrorCode status = U_ZERO_ERROR;
   UParseError where;
   // The translation spells out the case forms itself; ICU's folding differs from PostgreSQL's.
   expression = uregex_openC(translated.c_str(), 0, &where, &status);
   if (U_FAILURE(status) || !expression) {
      if (expression) uregex_close(expression);
      expression = nullptr;
      regexdialect::throwInvalid(problemOf(status));
   }
   groups = uregex_groupCount(expression, &status);
   allowIcuMatchCancellation(expression);
   // The exact matches of a part of the text see the text around it.
   uregex_useTransparentBounds(expression, true, &status);
   uregex_useAnchoringBounds(expression, false, &status);
   preference = regexdialect::preferenceOf(translated);
   RE2::Options longestMatch;
   longestMatch.set_encoding(RE2::Options::EncodingUTF8);
   longestMatch.set_longest_match(true);
   longestMatch.set_log_errors(false);
   longestMatch.set_never_capture(true);
   longestMatch.set_max_mem(int64_t{8} << 20);
   auto compiled = std::make_unique<RE2>(translated, longestMatch);
   // A pattern RE2 does not read (lookarounds, back references, classes by name) keeps ICU's matches.
   if (!compiled->ok()) return;
   decidesMatches = readAlike(translated);
   longest = std::move(compiled);
}

bool CompiledRegex::matchesIn(std::string_view text) {
   // ICU backtracks: (a+)+$ over a long run of a's that ends otherwise takes time exponential in its length.
   if (longest && decidesMatches) return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *longest);
   Search search(*this, text);
   return search.findFrom(0);
}

CompiledRegex::~CompiledRegex() {
   if (expression) uregex_close(expression);
}

CompiledRegex::Search::Search(CompiledRegex& regex, std::string_view subject)
   : regex(regex), expression(regex.expression), text(nullptr), subject(subject) {
   UErrorCode status = U_ZERO_ERROR;
   static const char none[1] = {0};
   text = utext_openUTF8(nullptr, subject.empty() ? none : subject.data(), static_cast<int64_t>(subject.size()), &status);
   if (U_SUCCESS(status)) uregex_setUText(expression, text, &status);
   if (U_FAILURE(status)) {
      if (text) utext_close(text);
      throwMatchFailure();
   }
}

CompiledRegex::Search::~Search() {
   // The expression must not keep the text once it is closed.
   static const UChar none[1] = {0};
   UErrorCode ignored = U_ZERO_ERROR;
   uregex_setText(expression, none, 0, &ignored);
   utext_close(text);
}

bool CompiledRegex::Search::findFrom(int64_t offset) {
   UErrorCode status = U_ZERO_ERROR;
   found = uregex_find64(expression, offset, &status);
   throwIfIcuMatchCancelled(status);
   if (U_FAILURE(status)) throwMatchFailure();
   if (!found) return false;
   if (regex.preference != regexdialect::MatchPreference::Fixed) prefer(offset);
   lastStart = start(0);
   lastEnd = end(0);
   return true;
}

bool CompiledRegex::Search::findNext() {
   if (!found) return false;
   int64_t from = lastEnd;
   if (lastStart == lastEnd) {
      // After an empty match, one character further.
      if (from >= static_cast<int64_t>(subject.size())) return found = false;
      ++from;
      while (from < static_cast<int64_t>(subject.size()) && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
   }
   return findFrom(from);
}

bool CompiledRegex::Search::matchesExactly(int64_t from, int64_t to) {
   UErrorCode status = U_ZERO_ERROR;
   uregex_setRegion64(expression, from, to, &status);
   bool whole = U_SUCCESS(status) && uregex_matches64(expression, -1, &status);
   throwIfIcuMatchCancelled(status);
   if (U_FAILURE(status)) throwMatchFailure();
   return whole;
}

void CompiledRegex::Search::prefer(int64_t offset) {
   const int64_t from = start(0), to = end(0);
   bool other = false;
   const auto size = static_cast<int64_t>(subject.size());
   auto boundary = [&](int64_t at) { return at == size || (static_cast<unsigned char>(subject[at]) & 0xC0) != 0x80; };
   if (regex.preference == regexdialect::MatchPreference::Longest && regex.longest) {
      re2::StringPiece whole(subject.data(), subject.size());
      re2::StringPiece match;
      if (regex.longest->Match(whole, static_cast<size_t>(from), whole.size(), RE2::ANCHOR_START, &match, 1)) {
         int64_t longestEnd = match.data() - whole.data() + static_cast<int64_t>(match.size());
         if (longestEnd <= to) return;
         other = true;
         if (matchesExactly(from, longestEnd)) return;
      }
   } else if (regex.preference == regexdialect::MatchPreference::Longest) {
      // The ends after ICU's, longest first, at character boundaries, up to a bound.
      for (int64_t end = std::min(size, to + longestSearchBytes); end > to; --end) {
         if (!boundary(end)) continue;
         other = true;
         if (matchesExactly(from, end)) return;
      }
   } else if (to - from <= shortestSearchBytes) {
      // The ends before ICU's, shortest first, at character boundaries.
      for (int64_t end = from; end < to; ++end) {
         if (!boundary(end)) continue;
         other = true;
         if (matchesExactly(from, end)) return;
      }
   }
   if (!other) return;
   // None other: ICU's own match again.
   UErrorCode status = U_ZERO_ERROR;
   found = uregex_find64(expression, offset, &status);
   throwIfIcuMatchCancelled(status);
   if (U_FAILURE(status) || !found) throwMatchFailure();
}

int64_t CompiledRegex::Search::start(int32_t group) const {
   UErrorCode status = U_ZERO_ERROR;
   int64_t offset = uregex_start64(expression, group, &status);
   return U_FAILURE(status) ? -1 : offset;
}

int64_t CompiledRegex::Search::end(int32_t group) const {
   UErrorCode status = U_ZERO_ERROR;
   int64_t offset = uregex_end64(expression, group, &status);
   return U_FAILURE(status) ? -1 : offset;
}

}
