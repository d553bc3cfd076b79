// Compiling the rewritten pattern with ICU, the per-thread cache of compiled expressions, and searches over UTF-8
// texts through ICU's UTF-8 text access, whose native indexes are byte offsets.
#include "rts/runtime/CompiledRegex.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/IcuMatchCancellation.hpp"

#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace norda {

namespace {

// Turns PostgreSQL patterns into ICU expressions and runs them over UTF-8 text. forThread looks a
// pattern up in the thread's cache and on a miss has the constructor translate and compile it. A
// Search then attaches one text to the expression, moves from match to match and detaches the text
// when it ends. Text and match state live in the shared expression, so only one Search at a time
// may use a CompiledRegex.
constexpr const char* modulePath = "rts/runtime/RuntimeRegEx";

// PostgreSQL's text for what ICU reports on a rewritten pattern.
const char* problemOf(UErrorCode status) {
   switch (status) {
      case U_REGEX_MISMATCHED_PAREN: return "parentheses () not balanced";
      case U_REGEX_MISSING_CLOSE_BRACKET: return "brackets [] not balanced";
      // Statuses with the same meaning for the user share a text: {3,2} raises U_REGEX_MAX_LT_MIN
      // and reads as an invalid repetition count.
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

// Pattern and option bits together form the key. The regex is held by pointer, so references to it
// survive entries moving within the vector.
struct CacheEntry {
   std::string pattern;
   uint32_t bits;
   std::unique_ptr<CompiledRegex> regex;
};

// Most recently used first.
constexpr size_t cacheSize = 16;
thread_local std::vector<CacheEntry> cache;

}

CompiledRegex& CompiledRegex::forThread(std::string_view pattern, const regexdialect::Options& options) {
   uint32_t bits = options.bits();
   for (size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].bits != bits || cache[i].pattern != pattern) continue;
      // Moves the hit to the front and shifts the ones before it back by one: with A, B, C and a
      // hit at 2 the order becomes C, A, B.
      if (i) std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i), cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return *cache.front().regex;
   }
   // Compiled before anything is evicted, so a rejected pattern throws and leaves the cache as it
   // was.
   auto regex = std::make_unique<CompiledRegex>(pattern, options);
   if (cache.size() == cacheSize) cache.pop_back();
   cache.insert(cache.begin(), CacheEntry{std::string(pattern), bits, std::move(regex)});
   return *cache.front().regex;
}

CompiledRegex::CompiledRegex(std::string_view pattern, const regexdialect::Options& given) {
   regexdialect::Options options = given;
   std::string translated = regexdialect::translate(pattern, options);
   // ICU refuses a pattern of length zero; the empty non-capturing group matches the empty string
   // and leaves the group count at 0.
   if (translated.empty()) translated = "(?:)";
   UErrorCode status = U_ZERO_ERROR;
   UParseError where;
   // The translation spells out the case forms itself; ICU's folding differs from PostgreSQL's.
   expression = uregex_openC(translated.c_str(), 0, &where, &status);
   if (U_FAILURE(status) || !expression) {
      // The destructor does not run when a constructor throws, so the handle is released here.
      if (expression) uregex_close(expression);
      expression = nullptr;
      regexdialect::throwInvalid(problemOf(status));
   }
   groups = uregex_groupCount(expression, &status);
   allowIcuMatchCancellation(expression);
}

CompiledRegex::~CompiledRegex() {
   if (expression) uregex_close(expression);
}

CompiledRegex::Search::Search(CompiledRegex& regex, std::string_view subject) : expression(regex.expression), text(nullptr) {
   UErrorCode status = U_ZERO_ERROR;
   // An empty view may have a null data pointer; ICU gets a valid address instead. The subject is
   // not copied and must outlive the Search.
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
   bool found = uregex_find64(expression, offset, &status);
   // Checked before the general failure, which would otherwise report a cancelled match as a too
   // complex expression.
   throwIfIcuMatchCancelled(status);
   if (U_FAILURE(status)) throwMatchFailure();
   return found;
}

bool CompiledRegex::Search::findNext() {
   UErrorCode status = U_ZERO_ERROR;
   bool found = uregex_findNext(expression, &status);
   throwIfIcuMatchCancelled(status);
   if (U_FAILURE(status)) throwMatchFailure();
   return found;
}

int64_t CompiledRegex::Search::start(int32_t group) const {
   UErrorCode status = U_ZERO_ERROR;
   int64_t offset = uregex_start64(expression, group, &status);
   // An ICU error, such as a group number out of range, gives the same -1 as a group that took no
   // part.
   return U_FAILURE(status) ? -1 : offset;
}

int64_t CompiledRegex::Search::end(int32_t group) const {
   UErrorCode status = U_ZERO_ERROR;
   int64_t offset = uregex_end64(expression, group, &status);
   return U_FAILURE(status) ? -1 : offset;
}

}
