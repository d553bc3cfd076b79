/*
 * Makes strings in the query's memory from the bytes of heap entries, with UTF-8 copied and UTF-16
 * converted. The lateMaterialize functions look up a reference in the heap and pass its bytes to
 * copyUTF8 or convertUTF16, which both end in preserved, where the length is checked and trailing
 * spaces are dropped. The lateCache functions put throughCache in front of the same work, so a
 * reference seen before skips the heap lookup. A reference without an entry gives the null marker,
 * which is cached like a string.
 */
#include "rts/rvx/scan/LateStrings.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/Unicode.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace norda::rvx {

namespace {

constexpr const char* modulePath = "rts/rvx/scan/ScanLogic";

uint32_t withoutTrailingSpaces(const char* bytes, uint64_t length) {
   while (length && bytes[length - 1] == ' ') --length;
   return static_cast<uint32_t>(length);
}

void checkLength(uint64_t length) {
   if (length > RuntimeString::maxLength) {
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString(modulePath, "An RVX string of {0} bytes is longer than a string value can be.", length));
   }
}

// The limit applies to the length before trimming, so a text that is too long only by its trailing
// spaces is refused too. The check has to come before the casts to 32 bits, which would cut a
// larger length short.
RuntimeString preserved(StringAllocator& allocator, const char* bytes, uint64_t length, bool trim) {
   checkLength(length);
   uint32_t kept = trim ? withoutTrailingSpaces(bytes, length) : static_cast<uint32_t>(length);
   return StringRuntime::preserveString(&allocator, RuntimeString::view(bytes, kept), false);
}

// UTF-8 of the units, or nothing when they are not well formed or hold U+0000, which no string value holds.
// Text of ASCII alone, the usual case, is narrowed unit by unit in one pass that the compiler vectorizes; other
// text is converted by ICU.
std::optional<std::string> utf8Of(const char16_t* units, uint64_t count) {
   // ICU takes its lengths as int32_t, so a larger count must leave before the casts below.
   if (count > INT32_MAX) return std::nullopt;
   char16_t bits = 0;
   bool zero = false;
   for (uint64_t i = 0; i < count; ++i) {
      bits |= units[i];
      zero |= units[i] == 0;
   }
   if (zero) return std::nullopt;
   // One unit of 0x80 or more is enough to lift bits past the test: 0x41 | 0xE9 is 0xE9, which
   // goes on to ICU. Empty input leaves bits at 0 and gives an empty string.
   if (bits < 0x80) {
      std::string text(count, '\0');
      for (uint64_t i = 0; i < count; ++i) text[i] = static_cast<char>(units[i]);
      return text;
   }
   UErrorCode error = U_ZERO_ERROR;
   int32_t length = 0;
   const UChar* source = reinterpret_cast<const UChar*>(units);
   // Without a buffer this call only measures: it sets length and reports a buffer overflow, which
   // is the expected outcome here and no failure.
   unicode::toUTF8(nullptr, 0, &length, source, static_cast<int32_t>(count), &error);
   if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return std::nullopt;
   std::string text(length, '\0');
   // The overflow code must be cleared, since ICU functions do nothing when they are handed a
   // failure code.
   error = U_ZERO_ERROR;
   unicode::toUTF8(text.data(), length, &length, source, static_cast<int32_t>(count), &error);
   if (U_FAILURE(error)) return std::nullopt;
   return text;
}

template <class Make>
bool throughCache(StringCache& cache, uint64_t reference, RuntimeString& out, Make make) {
   // The key is the reference alone, so one cache must serve a single heap, encoding, trim and
   // handling; otherwise a hit would return a string made under other settings.
   auto found = cache.strings.find(reference);
   if (found != cache.strings.end()) {
      out = found->second;
      return out.isNullMarker();
   }
   // make must fill out before it returns, because out is what gets stored. If it throws, nothing
   // is cached.
   bool null = make();
   cache.strings.emplace(reference, out);
   return null;
}

}

RuntimeString LateStrings::copyUTF8(StringAllocator& allocator, const uint8_t* bytes, uint64_t length, bool trim) {
   return preserved(allocator, reinterpret_cast<const char*>(bytes), length, trim);
}

RuntimeString LateStrings::convertUTF16(StringAllocator& allocator, const uint8_t* bytes, uint64_t length, bool trim,
   InvalidStringHandling handling) {
   // Every unit but U+0000, which is refused, gives at least one byte of UTF-8.
   checkLength(length / 2);
   // The bytes are copied into units of their own because an entry need not be aligned for
   // char16_t. An entry of 7 bytes gives 3 units.
   std::u16string units(length / 2, u'\0');
   std::memcpy(units.data(), bytes, units.size() * 2);
   std::optional<std::string> text = utf8Of(units.data(), units.size());
   // Found before the correction below overwrites the zero units; it later decides which error is
   // thrown, so text with both U+0000 and a lone surrogate is reported as 22021.
   const bool zero = !text && std::find(units.begin(), units.end(), u'\0') != units.end();
   if (!text && handling == InvalidStringHandling::Correct && units.size() <= UINT32_MAX) {
      // Corrected as unpaired surrogates are, U+0000 becomes the replacement character.
      std::replace(units.begin(), units.end(), u'\0', u'\uFFFD');
      StringRuntime::correctUtf16(units.data(), static_cast<uint32_t>(units.size()));
      text = utf8Of(units.data(), units.size());
   }
   if (!text && zero)
      throw RuntimeException(makeSqlstate("22021"), LocalizedString(modulePath, "invalid UTF-16 sequence: the character U+0000 is not allowed in a string"));
   if (!text) throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid UTF-16 sequence"));
   // A unit can become up to three bytes of UTF-8, so text whose unit count passed the first check
   // can still be refused here.
   return preserved(allocator, text->data(), text->size(), trim);
}

bool LateStrings::lateMaterializeStringUTF8(StringAllocator& allocator, const ValueHeap& heap, uint64_t reference,
   RuntimeString& out, bool trim) {
   std::optional<std::vector<uint8_t>> entry = heap.GetValue(reference);
   if (!entry) {
      out = RuntimeString::nullMarker();
      return true;
   }
   out = copyUTF8(allocator, entry->data(), entry->size(), trim);
   return false;
}

bool LateStrings::lateMaterializeStringUTF16(StringAllocator& allocator, const ValueHeap& heap, uint64_t reference,
   RuntimeString& out, bool trim, InvalidStringHandling handling) {
   std::optional<std::vector<uint8_t>> entry = heap.GetValue(reference);
   if (!entry) {
      out = RuntimeString::nullMarker();
      return true;
   }
   out = convertUTF16(allocator, entry->data(), entry->size(), trim, handling);
   return false;
}

bool LateStrings::lateCacheStringUTF8(StringAllocator& allocator, const ValueHeap& heap, StringCache& cache, uint64_t reference,
   RuntimeString& out, bool trim) {
   return throughCache(cache, reference, out, [&] { return lateMaterializeStringUTF8(allocator, heap, reference, out, trim); });
}

bool LateStrings::lateCacheStringUTF16(StringAllocator& allocator, const ValueHeap& heap, StringCache& cache, uint64_t reference,
   RuntimeString& out, bool trim, InvalidStringHandling handling) {
   return throughCache(
      cache, reference, out, [&] { return lateMaterializeStringUTF16(allocator, heap, reference, out, trim, handling); });
}

std::unique_ptr<OutputCache> LateStrings::initializeCache(const ColumnFormat& format, QueryResources& resources) {
   if (format.heapCached != 1) return nullptr;
   return std::make_unique<StringCache>(resources.memory);
}

}
