// Compiling, caching and running regular expressions with RE2 or ICU, flag strings and SIMILAR TO patterns.
#include "rts/runtime/regex/RuntimeRegEx.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/regex/IcuMatchCancellation.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <re2/re2.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace norda {

// Compiles a pattern with RE2 or ICU and runs matching, replacement and group extraction on the
// result. Compilation leaves at most one of the two expressions set; the running methods try RE2
// first, then ICU, and an object with neither matches nothing. The ICU path turns UTF-8 into
// UTF-16 with Utf16Buffer, lends that buffer to the expression through IcuText, and checks for
// cancellation after a search before it looks at the result. The ICU expression holds the current
// text and match, so even const methods change it and two calls must not overlap on one object.
Setting<bool> forceIcuRegexEvaluation(SettingOptions::Mutable, "force_icu_regex_evaluation",
   "Force evaluating regular expressions with ICU?", true);

namespace {

constexpr const char* modulePath = "rts/runtime/RuntimeRegEx";

std::string_view bytesOf(const RuntimeString& value) { return {value.data(), value.length()}; }

RuntimeString makeString(StringAllocator& allocator, std::string_view bytes, StringLifetime lifetime) {
   // Must come before the cast below, which would cut a larger size down to 32 bits.
   if (bytes.size() > RuntimeString::maxLength)
      throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
   return allocator.createString(bytes.data(), static_cast<uint32_t>(bytes.size()), lifetime);
}

// UTF-16 text for ICU: 512 units inside the frame, longer texts in the query's memory region.
class Utf16Buffer {
   public:
   explicit Utf16Buffer(StringAllocator& allocator) : memory(allocator.getMemory()) {}
   ~Utf16Buffer() {
      if (heap) memory.deallocateLocked(heap, heapUnits * sizeof(UChar));
   }
   Utf16Buffer(const Utf16Buffer&) = delete;
   Utf16Buffer& operator=(const Utf16Buffer&) = delete;

   // Room for units, without keeping earlier contents: 512 units fit the frame, 513 take 1026
   // bytes from the region. The block is freed by heapUnits, so heap and heapUnits have to change
   // together.
   UChar* reserve(int32_t units) {
      if (units <= inlineUnits) return local;
      if (heap) memory.deallocateLocked(heap, heapUnits * sizeof(UChar));
      // Cleared before the allocation, so that the destructor does not free the old block a second
      // time if allocateLocked throws.
      heap = nullptr;
      heap = static_cast<UChar*>(memory.allocateLocked(uint64_t(units) * sizeof(UChar), false, false));
      heapUnits = static_cast<uint32_t>(units);
      return heap;
   }
   // Converts UTF-8 bytes; the unit count, or -1 when the bytes are no UTF-8 ICU accepts.
   int32_t convert(std::string_view text) {
      if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
      UErrorCode status = U_ZERO_ERROR;
      int32_t units = 0;
      // A first pass without a destination yields just the length; the overflow status it reports
      // for a non-empty text is therefore expected.
      u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
      if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return -1;
      // ICU calls do nothing when handed a failed status, so the overflow of the first pass has to
      // be wiped.
      status = U_ZERO_ERROR;
      UChar* out = reserve(units);
      // The destination has exactly the needed size, which leaves no room for a terminator: users
      // of data() must pass the unit count along.
      u_strFromUTF8(out, units, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
      if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return -1;
      converted = out;
      return units;
   }
   const UChar* data() const { return converted; }

   private:
   static constexpr int32_t inlineUnits = 512;
   MemoryRegion& memory;
   UChar local[inlineUnits];
   UChar* heap = nullptr;
   uint32_t heapUnits = 0;
   const UChar* converted = local;
};

// Points the expression at a text while it lives, and at no text afterwards, so that it never keeps a
// released buffer.
class IcuText {
   public:
   // ICU keeps the pointer and does not copy the text, so the buffer must outlive this object;
   // callers declare the buffer first, which destroys it last.
   IcuText(URegularExpression* expression, const UChar* text, int32_t units) : expression(expression) {
      uregex_setText(expression, text, units, &status);
   }
   ~IcuText() {
      // Static because the expression goes on pointing at it after this object is gone.
      static const UChar none[1] = {0};
      UErrorCode ignored = U_ZERO_ERROR;
      uregex_setText(expression, none, 0, &ignored);
   }
   IcuText(const IcuText&) = delete;
   IcuText& operator=(const IcuText&) = delete;

   // Starts with the outcome of uregex_setText; passing it on to the next ICU call turns that call
   // into a no-op if setting the text failed.
   UErrorCode status = U_ZERO_ERROR;

   private:
   URegularExpression* expression;
};

// Whether an accepted pattern turns on the dot-all (s) or multi-line (m) flag anywhere, in "(?flags)"
// or "(?flags:...)"; escapes, quoted runs and character classes are passed over.
bool turnsOnDotAllOrMultiLine(std::string_view pattern) {
   for (size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      if (c == '\\') {
         if (i + 1 < pattern.size() && pattern[i + 1] == 'Q') {
            // An unclosed \Q quotes the rest of the pattern, so no flag can follow. Otherwise i
            // stops on the E and the loop steps past it.
            size_t end = pattern.find("\\E", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 1;
         } else {
            // Skips the escaped character, so that the parenthesis in "\(?s" does not count as the
            // start of a group.
            ++i;
         }
      } else if (c == '[') {
         size_t j = i + 1;
         // A "]" directly after "[" or "[^" is a member of the class and does not close it, as in
         // "[]a]".
         if (j < pattern.size() && pattern[j] == '^') ++j;
         if (j < pattern.size() && pattern[j] == ']') ++j;
         for (; j < pattern.size() && pattern[j] != ']'; ++j) {
            if (pattern[j] == '\\') ++j;
            else if (pattern[j] == '[' && j + 1 < pattern.size() && pattern[j + 1] == ':') j = pattern.find(":]", j + 2) + 1;
         }
         i = j;
      } else if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
         // Reads flags up to the first character that is neither i nor U: "(?is)" returns true at
         // the s, while "(?-s)" stops at the minus and "(?:s)" at the colon.
         for (size_t j = i + 2; j < pattern.size(); ++j) {
            char flag = pattern[j];
            if (flag == 's' || flag == 'm') return true;
            if (flag != 'i' && flag != 'U') break;
         }
      }
   }
   return false;
}

// A plain function whose address serves as the deleter of IcuHandle; the header merely
// forward-declares the ICU type.
void closeIcuExpression(URegularExpression* expression) { uregex_close(expression); }

}

// Keeps a pointer to the allocator for later conversions and results, so the allocator must
// outlive the object.
RuntimeRegEx::RuntimeRegEx(StringAllocator& allocator) : allocator(&allocator) {}

RuntimeRegEx::~RuntimeRegEx() {
   re2Expression.reset();
   cachedPattern.clear();
   icuExpression.reset();
}

void RuntimeRegEx::create(StringAllocator& allocator, RuntimeRegEx* place, RuntimeString pattern, bool caseInsensitive, bool icuAllowed) {
   RuntimeRegEx* regex = new (place) RuntimeRegEx(allocator);
   try {
      regex->compileRegex(pattern, caseInsensitive, icuAllowed);
   } catch (...) {
      // After a failure the place holds no object, so the caller must not call destroy on it.
      regex->~RuntimeRegEx();
      throw;
   }
}

void RuntimeRegEx::createEmpty(StringAllocator& allocator, RuntimeRegEx* place) { new (place) RuntimeRegEx(allocator); }

void RuntimeRegEx::destroy(RuntimeRegEx* regex) { regex->~RuntimeRegEx(); }

// Expects both expressions to be null and never clears an old one. A rejected pattern raises no
// error here; it leaves the object empty.
void RuntimeRegEx::compileRegex(RuntimeString pattern, bool caseInsensitive, bool icuAllowed) {
   std::string_view text = bytesOf(pattern);
   // Yields a null handle when the pattern is not valid UTF-8 or ICU rejects it. ICU keeps its own
   // copy of the pattern, so the buffer may end with this lambda.
   auto makeIcuExpression = [&]() -> IcuHandle {
      Utf16Buffer buffer(*allocator);
      int32_t units = buffer.convert(text);
      if (units < 0) return IcuHandle(nullptr, nullptr);
      UErrorCode status = U_ZERO_ERROR;
      URegularExpression* expression =
         uregex_open(buffer.data(), units, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, nullptr, &status);
      if (U_FAILURE(status) || !expression) {
         if (expression) uregex_close(expression);
         return IcuHandle(nullptr, nullptr);
      }
      allowIcuMatchCancellation(expression);
      return IcuHandle(expression, &closeIcuExpression);
   };
   // With the setting at its default, RE2 is not tried for callers that allow ICU, not even after
   // ICU rejects the pattern. An empty pattern leaves the object empty on this path.
   if (icuAllowed && forceIcuRegexEvaluation.get()) {
      if (!text.empty()) icuExpression = makeIcuExpression();
      return;
   }
   RE2::Options options;
   options.set_encoding(RE2::Options::EncodingUTF8);
   options.set_posix_syntax(false);
   // Takes the first alternative that matches, as Perl does: "a|ab" on "ab" matches "a".
   options.set_longest_match(false);
   // A rejection is an ordinary outcome here, answered by the ICU fallback or an empty object.
   options.set_log_errors(false);
   // 8 MiB (8388608 bytes) for the compiled program and its matching state; a pattern that needs
   // more to compile is rejected like a malformed one.
   options.set_max_mem(int64_t{8} << 20);
   options.set_literal(false);
   options.set_never_nl(false);
   options.set_dot_nl(false);
   options.set_never_capture(false);
   options.set_case_sensitive(!caseInsensitive);
   options.set_perl_classes(false);
   options.set_word_boundary(false);
   options.set_one_line(icuAllowed);
   auto compiled = std::make_unique<RE2>(re2::StringPiece(text.data(), text.size()), options);
   // Without ICU the verdict of RE2 is final. With it, the flag scan runs on accepted patterns
   // alone, which is what it presumes: "(?i)a" stays with RE2, "(?s)a" goes on to ICU.
   if (!icuAllowed || (compiled->ok() && !turnsOnDotAllOrMultiLine(text))) {
      if (compiled->ok()) re2Expression = std::move(compiled);
      return;
   }
   compiled.reset();
   IcuHandle fallback = makeIcuExpression();
   // When ICU rejects the pattern too, the object stays empty and no fallback is logged, even if
   // RE2 had accepted it.
   if (!fallback) return;
   {
      logging::Log log(logging::Level::info, "regex-icu-fallback");
      if (log.active) {
         log.writer().objectEntry("pattern");
         log.writer().stringValue(text);
      }
   }
   icuExpression = std::move(fallback);
}

void RuntimeRegEx::updateIfNecessary(RuntimeString pattern, bool caseInsensitive, bool icuAllowed) {
   // The emptiness test comes first, so a pattern that was rejected is compiled again on the next
   // call, even with an equal key.
   if (!isEmpty() && bytesOf(pattern) == cachedPattern && caseInsensitive == cachedCaseInsensitive && icuAllowed == cachedIcuAllowed)
      return;
   // Read before the destructor ends the life of the member; the new object needs the same
   // allocator.
   StringAllocator& stringAllocator = *allocator;
   this->~RuntimeRegEx();
   new (this) RuntimeRegEx(stringAllocator);
   compileRegex(pattern, caseInsensitive, icuAllowed);
   // Stored after compiling: if compileRegex throws, the object is left empty but alive, and the
   // next call compiles again. The key is a copy, so the caller's pattern need not outlive the
   // call.
   cachedPattern.assign(pattern.data(), pattern.length());
   cachedCaseInsensitive = caseInsensitive;
   cachedIcuAllowed = icuAllowed;
}

bool RuntimeRegEx::match(const char* text, uint64_t length) const {
   // Asking for no submatches tells RE2 that a yes or no is enough, which spares it finding the
   // bounds of the match.
   if (re2Expression)
      return re2Expression->Match(re2::StringPiece(text, length), 0, length, RE2::UNANCHORED, nullptr, 0);
   if (!icuExpression) return false;
   Utf16Buffer buffer(*allocator);
   int32_t units = buffer.convert({text, length});
   // Text that cannot be converted counts as not matching.
   if (units < 0) return false;
   IcuText subject(icuExpression.get(), buffer.data(), units);
   bool found = uregex_find(icuExpression.get(), 0, &subject.status);
   // Has to precede the return, or a cancelled search would look like a text without a match.
   throwIfIcuMatchCancelled(subject.status);
   return U_SUCCESS(subject.status) && found;
}

RuntimeString RuntimeRegEx::replace(const char* text, uint32_t length, const char* replacement, uint32_t replacementLength, bool global,
   bool temporary) const {
   StringLifetime lifetime = temporary ? StringLifetime::Temporary : StringLifetime::Query;
   if (!re2Expression) return replaceIcu(text, length, replacement, replacementLength, global, lifetime);
   // RE2 rewrites a string in place, hence the copy; without a match it stays as it was. The size
   // limit is checked on the final result by makeString.
   std::string result(text, length);
   re2::StringPiece rewrite(replacement, replacementLength);
   if (global) RE2::GlobalReplace(&result, *re2Expression, rewrite);
   else RE2::Replace(&result, *re2Expression, rewrite);
   return makeString(*allocator, result, lifetime);
}

// An empty expression or input that is not valid UTF-8 gives back the text unchanged, while an ICU
// failure gives a default-constructed RuntimeString.
RuntimeString RuntimeRegEx::replaceIcu(const char* text, uint32_t length, const char* replacement, uint32_t replacementLength, bool global,
   StringLifetime lifetime) const {
   std::string_view unchanged(text, length);
   if (!icuExpression) return makeString(*allocator, unchanged, lifetime);
   Utf16Buffer subjectBuffer(*allocator), replacementBuffer(*allocator), resultBuffer(*allocator);
   int32_t subjectUnits = subjectBuffer.convert(unchanged);
   int32_t replacementUnits = replacementBuffer.convert({replacement, replacementLength});
   if (subjectUnits < 0 || replacementUnits < 0) return makeString(*allocator, unchanged, lifetime);
   IcuText subject(icuExpression.get(), subjectBuffer.data(), subjectUnits);
   auto run = [&](UChar* out, int32_t capacity, UErrorCode& status) {
      return global ? uregex_replaceAll(icuExpression.get(), replacementBuffer.data(), replacementUnits, out, capacity, &status)
                    : uregex_replaceFirst(icuExpression.get(), replacementBuffer.data(), replacementUnits, out, capacity, &status);
   };
   UErrorCode status = subject.status;
   // The first run has no room for output and yields the length needed, so the matching work is
   // done twice. Both runs start over from the beginning of the subject.
   int32_t units = run(nullptr, 0, status);
   throwIfIcuMatchCancelled(status);
   if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return RuntimeString();
   status = U_ZERO_ERROR;
   UChar* result = resultBuffer.reserve(units);
   run(result, units, status);
   throwIfIcuMatchCancelled(status);
   if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return RuntimeString();
   int32_t bytes = 0;
   status = U_ZERO_ERROR;
   // Sized in a separate pass, because units and bytes differ: "aé" has 2 units but 3 bytes.
   u_strToUTF8(nullptr, 0, &bytes, result, units, &status);
   std::string utf8(static_cast<size_t>(bytes), '\0');
   status = U_ZERO_ERROR;
   u_strToUTF8(utf8.data(), bytes, nullptr, result, units, &status);
   return makeString(*allocator, utf8, lifetime);
}

RuntimeString RuntimeRegEx::extractNth(RuntimeString subject, int32_t index, StringLifetime lifetime) const {
   if (!re2Expression) return extractNthIcu(subject, index);
   int groups = re2Expression->NumberOfCapturingGroups();
   if (index < 0 || index > groups) return RuntimeString::nullMarker();
   // RE2 fills the submatches from 0 upwards, so group 2 needs three slots: the whole match, group
   // 1 and group 2.
   std::vector<re2::StringPiece> matches(static_cast<size_t>(index) + 1);
   re2::StringPiece text(subject.data(), subject.length());
   if (!re2Expression->Match(text, 0, text.size(), RE2::UNANCHORED, matches.data(), index + 1)) return RuntimeString::nullMarker();
   const re2::StringPiece& group = matches[static_cast<size_t>(index)];
   return makeString(*allocator, {group.data(), group.size()}, lifetime);
}

RuntimeString RuntimeRegEx::extractNthIcu(RuntimeString subject, int32_t index) const {
   if (!icuExpression || index < 0) return RuntimeString::nullMarker();
   UErrorCode status = U_ZERO_ERROR;
   // The count leaves out group 0, so index 0 passes for a pattern without groups.
   if (uregex_groupCount(icuExpression.get(), &status) < index) return RuntimeString::nullMarker();
   Utf16Buffer buffer(*allocator);
   int32_t units = buffer.convert(bytesOf(subject));
   if (units < 0) return RuntimeString::nullMarker();
   IcuText text(icuExpression.get(), buffer.data(), units);
   bool found = uregex_find(icuExpression.get(), 0, &text.status);
   throwIfIcuMatchCancelled(text.status);
   if (!found || U_FAILURE(text.status)) return RuntimeString::nullMarker();
   int32_t start = uregex_start(icuExpression.get(), index, &text.status);
   int32_t end = uregex_end(icuExpression.get(), index, &text.status);
   // A group that took no part in the match has start -1 and gives the NULL marker, unlike a group
   // that matched the empty text.
   if (start < 0 || U_FAILURE(text.status)) return RuntimeString::nullMarker();
   // UTF-16 offsets as byte offsets: the UTF-8 length of the prefix.
   auto byteOffset = [&](int32_t unitOffset) {
      if (!unitOffset) return int32_t{0};
      int32_t bytes = 0;
      UErrorCode ignored = U_ZERO_ERROR;
      u_strToUTF8(nullptr, 0, &bytes, buffer.data(), unitOffset, &ignored);
      return bytes;
   };
   int32_t from = byteOffset(start), to = byteOffset(end);
   uint32_t length = static_cast<uint32_t>(to - from);
   const char* bytes = subject.data() + from;
   return StringRuntime::substr(subject, bytes, length);
}

void RuntimeRegEx::interpretFlags(RuntimeString flags, bool& caseInsensitive, bool& global) {
   // Both results are reset first, so empty flags mean neither; repeated letters are harmless.
   caseInsensitive = false;
   global = false;
   for (char flag : bytesOf(flags)) {
      if (flag == 'i') caseInsensitive = true;
      else if (flag == 'g') global = true;
      else throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "invalid regexp_replace flags"));
   }
}

// For example "a%_.b" becomes "a.*.\.b". No anchors are added, so the caller has to demand a match
// of the whole value.
std::string RuntimeRegEx::translateSimilarTo2RegEx(const char* pattern, uint32_t length, const char* escape, uint32_t escapeLength) {
   if (escapeLength > 1)
      throw RuntimeException(makeSqlstate("22025"), LocalizedString(modulePath, "escape string must be empty or one character"));
   char escapeCharacter = escapeLength ? escape[0] : '\\';
   std::string result;
   // No input byte yields more than two output bytes.
   result.reserve(length * 2);
   bool inBrackets = false;
   for (uint32_t i = 0; i < length; ++i) {
      char c = pattern[i];
      // Tested before the switch, so an escaped wildcard is literal inside and outside brackets:
      // with the escape "#", "#%" becomes "\%". An escape at the very end leaves a lone backslash,
      // which RE2 rejects.
      if (c == escapeCharacter) {
         result.push_back('\\');
         if (i + 1 < length) result.push_back(pattern[++i]);
         continue;
      }
      switch (c) {
         case '[': inBrackets = true; result.push_back(c); break;
         case ']': inBrackets = false; result.push_back(c); break;
         case '%': result.append(inBrackets ? "%" : ".*"); break;
         case '_': result.append(inBrackets ? "_" : "."); break;
         case '.': result.append(inBrackets ? "." : "\\."); break;
         case '^': result.append(inBrackets ? "^" : "\\^"); break;
         case '$': result.append(inBrackets ? "$" : "\\$"); break;
         // Reached when another escape was given; the backslash is then an ordinary character and
         // must be doubled, in brackets too.
         case '\\': result.append("\\\\"); break;
         default: result.push_back(c);
      }
   }
   return result;
}

static_assert(sizeof(RuntimeRegEx) == 72 && alignof(RuntimeRegEx) == 8, "generated code provides 72 bytes for the object");

}
