// Case mapping over ICU's character data, with the conditional and language-specific entries of
// special casing applied in their order, and the collator records.
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include "rts/runtime/locale/CollationVersion.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>


namespace norda {

namespace {

enum class Condition : uint8_t { None, FinalSigma, AfterSoftDotted, MoreAbove, AfterI, NotBeforeDot };

// One conditional or language-specific entry of special casing.
struct SpecialEntry {
   uint32_t codePoint;
   CasingLanguage language;
   Condition condition;
   uint8_t length;
   uint32_t sequence[3];
};

using L = CasingLanguage;
using C = Condition;

// In the order of SpecialCasing.txt. Every other mapping, the unconditional entries included
// (which come first there, so U+0130 lower-cases to U+0069 U+0307 for Turkish too), is ICU's
// root mapping of the code point alone.
constexpr SpecialEntry upperEntries[] = {
   {0x0307, L::Lithuanian, C::AfterSoftDotted, 0, {}},
   {0x0069, L::Turkish, C::None, 1, {0x0130}},
   {0x0069, L::Azeri, C::None, 1, {0x0130}},
};

constexpr SpecialEntry lowerEntries[] = {
   {0x03A3, L::Any, C::FinalSigma, 1, {0x03C2}},
   {0x0049, L::Lithuanian, C::MoreAbove, 2, {0x0069, 0x0307}},
   {0x004A, L::Lithuanian, C::MoreAbove, 2, {0x006A, 0x0307}},
   {0x012E, L::Lithuanian, C::MoreAbove, 2, {0x012F, 0x0307}},
   {0x00CC, L::Lithuanian, C::None, 3, {0x0069, 0x0307, 0x0300}},
   {0x00CD, L::Lithuanian, C::None, 3, {0x0069, 0x0307, 0x0301}},
   {0x0128, L::Lithuanian, C::None, 3, {0x0069, 0x0307, 0x0303}},
   {0x0307, L::Turkish, C::AfterI, 0, {}},
   {0x0307, L::Azeri, C::AfterI, 0, {}},
   {0x0049, L::Turkish, C::NotBeforeDot, 1, {0x0131}},
   {0x0049, L::Azeri, C::NotBeforeDot, 1, {0x0131}},
};

constexpr uint32_t space = 0x20;
constexpr uint32_t replacement = 0xFFFD;

// The code point starting at position; next receives the position after it. A sequence cut off by
// the end reads as U+0020, any other ill-formed one as U+FFFD.
uint32_t decodeAt(const char* position, const char* end, const char** next) {
   const auto* bytes = reinterpret_cast<const uint8_t*>(position);
   int32_t length = static_cast<int32_t>(end - position);
   int32_t index = 0;
   UChar32 codePoint;
   U8_NEXT(bytes, index, length, codePoint);
   *next = position + index;
   if (codePoint >= 0) return static_cast<uint32_t>(codePoint);
   uint8_t lead = bytes[0];
   bool cutOff = U8_IS_LEAD(lead) && 1 + U8_COUNT_TRAIL_BYTES(lead) > length && position + index == end;
   return cutOff ? space : replacement;
}

// The start of the code point before position, never before begin.
const char* previousStart(const char* begin, const char* position) {
   do --position;
   while (position > begin && (static_cast<uint8_t>(*position) & 0xC0) == 0x80);
   return position;
}

uint32_t decodeBefore(const char* begin, const char*& position, const char* end) {
   position = previousStart(begin, position);
   const char* ignored;
   return decodeAt(position, end, &ignored);
}

bool isCased(uint32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }
bool isCaseIgnorable(uint32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE); }
uint8_t combiningClass(uint32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); }
// Marks other than those of class 0 and class 230 (Above).
bool isOtherMark(uint32_t c) {
   uint8_t cc = combiningClass(c);
   return cc != 0 && cc != 230;
}

// The first code point before the one at position that skip does not pass over; false at the beginning.
template <class Skip>
bool firstBefore(const char* begin, const char* position, const char* end, Skip&& skip, uint32_t& found) {
   while (position > begin) {
      uint32_t c = decodeBefore(begin, position, end);
      if (!skip(c)) {
         found = c;
         return true;
      }
   }
   return false;
}

// The first code point after the one at position that skip does not pass over; false at the end.
template <class Skip>
bool firstAfter(const char* position, const char* end, Skip&& skip, uint32_t& found) {
   decodeAt(position, end, &position);
   while (position < end) {
      uint32_t c = decodeAt(position, end, &position);
      if (!skip(c)) {
         found = c;
         return true;
      }
   }
   return false;
}

bool holds(Condition condition, const char* begin, const char* end, const char* position) {
   uint32_t other = 0;
   switch (condition) {
      case Condition::None: return true;
      case Condition::FinalSigma:
         return firstBefore(begin, position, end, isCaseIgnorable, other) && isCased(other) &&
            !(firstAfter(position, end, isCaseIgnorable, other) && isCased(other));
      case Condition::AfterSoftDotted:
         return firstBefore(begin, position, end, isOtherMark, other) &&
            u_hasBinaryProperty(static_cast<UChar32>(other), UCHAR_SOFT_DOTTED);
      case Condition::MoreAbove: return firstAfter(position, end, isOtherMark, other) && combiningClass(other) == 230;
      case Condition::AfterI: return firstBefore(begin, position, end, isOtherMark, other) && other == 0x0049;
      case Condition::NotBeforeDot: return !(firstAfter(position, end, isOtherMark, other) && other == 0x0307);
   }
   return false;
}

uint32_t writeUtf8(const uint32_t* codePoints, uint32_t count, char* output) {
   auto* bytes = reinterpret_cast<uint8_t*>(output);
   uint32_t written = 0;
   for (uint32_t i = 0; i < count; ++i) U8_APPEND_UNSAFE(bytes, written, codePoints[i]);
   return written;
}

using IcuCaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU's root mapping of the code point on its own: the unconditional full mapping, else the simple one.
uint32_t writeRootMapping(IcuCaseMapping map, uint32_t codePoint, char* output) {
   UChar source[2];
   int32_t sourceLength = 0;
   U16_APPEND_UNSAFE(source, sourceLength, codePoint);
   UChar mapped[fullCaseMappingCapacity / 2];
   UErrorCode status = U_ZERO_ERROR;
   int32_t mappedLength = map(mapped, static_cast<int32_t>(std::size(mapped)), source, sourceLength, "", &status);
   uint32_t codePoints[fullCaseMappingCapacity / 4];
   uint32_t count = 0;
   if (U_FAILURE(status)) {
      codePoints[count++] = codePoint;
   } else {
      // Full mappings are at most three code points, so they fit.
      for (int32_t i = 0; i < mappedLength && count < std::size(codePoints);) {
         UChar32 c;
         U16_NEXT(mapped, i, mappedLength, c);
         codePoints[count++] = static_cast<uint32_t>(c);
      }
   }
   return writeUtf8(codePoints, count, output);
}

template <size_t n>
uint32_t mapFull(const SpecialEntry (&entries)[n], IcuCaseMapping map, const Collator* collator, const char* begin,
   const char* end, const char* position, char* output) {
   const char* next;
   uint32_t codePoint = decodeAt(position, end, &next);
   CasingLanguage language = collator ? casingLanguageOf(collator->name) : CasingLanguage::Any;
   for (const SpecialEntry& entry : entries) {
      if (entry.codePoint != codePoint) continue;
      if (entry.language != CasingLanguage::Any && entry.language != language) continue;
      if (holds(entry.condition, begin, end, position)) return writeUtf8(entry.sequence, entry.length, output);
   }
   return writeRootMapping(map, codePoint, output);
}

}

uint32_t mapUpper(uint32_t codePoint) { return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(codePoint))); }

uint32_t mapLower(uint32_t codePoint) { return static_cast<uint32_t>(u_tolower(static_cast<UChar32>(codePoint))); }

uint32_t mapUpperFull(const Collator* collator, const char* begin, const char* end, const char* position, char* output) {
   return mapFull(upperEntries, u_strToUpper, collator, begin, end, position, output);
}

uint32_t mapLowerFull(const Collator* collator, const char* begin, const char* end, const char* position, char* output) {
   return mapFull(lowerEntries, u_strToLower, collator, begin, end, position, output);
}

bool isAlphabetic(uint32_t codePoint) { return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC); }

const Collator* findCollator(std::string_view name) { return icu72Collations.findLocale(name); }

CasingLanguage casingLanguageOf(std::string_view collatorName) {
   std::string_view language = collatorName.substr(0, collatorName.find('_'));
   if (language == "lt") return CasingLanguage::Lithuanian;
   if (language == "tr") return CasingLanguage::Turkish;
   if (language == "az") return CasingLanguage::Azeri;
   return CasingLanguage::Any;
}

}
