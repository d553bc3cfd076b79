// Encoding single code points as UTF-8 for the string run-time and the SQL lexer's escapes, the
// validation, NFC normalisation and repair of UTF-8 text, and the repair of unpaired UTF-16 surrogates.
#include "rts/runtime/string/StringRuntime.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/string/UnicodeNormalization.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

namespace norda {

unsigned StringRuntime::charToUtf8(char* output, char* outputEnd, uint32_t codePoint) {
   if (codePoint == 0 || codePoint > 0x7FFFFFFF) {
      const char bytes[4] = {static_cast<char>(codePoint >> 24), static_cast<char>(codePoint >> 16),
                             static_cast<char>(codePoint >> 8), static_cast<char>(codePoint)};
      unsigned skip = codePoint ? 0 : 3;
      RuntimeException::throwInvalidUTF8SequenceException(bytes + skip, 4 - skip);
   }
   if (codePoint < 0x80) {
      if (outputEnd - output < 1) return 0;
      *output = static_cast<char>(codePoint);
      return 1;
   }
   unsigned length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : codePoint < 0x200000 ? 4 : codePoint < 0x4000000 ? 5 : 6;
   if (outputEnd - output < static_cast<ptrdiff_t>(length)) return 0;
   for (unsigned i = length - 1; i > 0; --i) {
      output[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
      codePoint >>= 6;
   }
   // The lead byte: length one bits, a zero bit, then the highest payload bits.
   output[0] = static_cast<char>((0xFF00u >> length) | codePoint);
   return length;
}

void StringRuntime::validateUtf8RawInFileLine(const char* bytes, unsigned length, const char* fileName, unsigned long long line) {
   bool high = false;
   if (!utf8::isValid(bytes, length, high)) RuntimeException::throwInvalidUTF8SequenceInFileLineException(bytes, length, fileName, line);
}

void StringRuntime::validateUtf8String(std::string_view text) {
   bool high = false;
   if (utf8::isValid(text.data(), text.size(), high)) return;
   // Find the first sequence that fails, so that the error names it.
   for (size_t at = 0; at < text.size();) {
      unsigned leadOnes = std::countl_one(static_cast<unsigned char>(text[at]));
      size_t length = std::min<size_t>(leadOnes == 0 ? 1 : leadOnes, text.size() - at);
      if (leadOnes == 1 || !utf8::isValid(text.data() + at, length, high) || length < leadOnes)
         RuntimeException::throwInvalidUTF8SequenceException(text.data() + at, static_cast<uint32_t>(length));
      at += length;
   }
   RuntimeException::throwInvalidUTF8SequenceException(text.data(), static_cast<uint32_t>(text.size()));
}

void StringRuntime::validateUtf8(RuntimeString text) { validateUtf8String({text.data(), text.length()}); }

void StringRuntime::validateUtf8Raw(const char* bytes, uint32_t length) { validateUtf8String({bytes, length}); }

namespace {

// The bytes in upper-case hexadecimal digits, at most the first 1024 of them.
std::string hexOf(std::string_view bytes) {
   static const char digits[] = "0123456789ABCDEF";
   std::string text;
   for (unsigned char byte : bytes.substr(0, 1024)) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
   }
   return text;
}

void logRepair(std::string_view in, std::string_view out) {
   logging::Log log(logging::Level::warning, "correct-invalid-utf8");
   if (!log.active) return;
   log.writer().objectEntry("in-length");
   log.writer().uintValue(in.size());
   log.writer().objectEntry("in-hex");
   log.writer().stringValue(hexOf(in));
   log.writer().objectEntry("out-string");
   // Cut before the character that byte 1024 belongs to, so that the record holds whole characters.
   size_t cut = std::min<size_t>(out.size(), 1024);
   if (cut < out.size())
      while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
   log.writer().stringValue(out.substr(0, cut));
   log.writer().objectEntry("out-length");
   log.writer().uintValue(out.size());
   log.writer().objectEntry("out-hex");
   log.writer().stringValue(hexOf(out));
}

}

const char* StringRuntime::correctUtf8(StringAllocator& allocator, const char* data, uint32_t& length, bool* logFlag) {
   bool high = false;
   if (utf8::isValid(data, length, high)) return data;
   std::string repaired;
   for (size_t at = 0; at < length;) {
      unsigned leadOnes = std::countl_one(static_cast<unsigned char>(data[at]));
      size_t claimed = leadOnes == 0 ? 1 : leadOnes;
      if (leadOnes != 1 && claimed <= length - at && utf8::isValid(data + at, claimed, high)) {
         repaired.append(data + at, claimed);
         at += claimed;
      } else {
         // One byte at a time, so that a broken sequence takes no valid character with it.
         repaired += "\xEF\xBF\xBD";
         ++at;
      }
   }
   char* bytes = allocator.allocate(static_cast<uint32_t>(repaired.size()), StringLifetime::Query);
   std::memcpy(bytes, repaired.data(), repaired.size());
   if (logFlag && std::atomic_ref<bool>(*logFlag).exchange(false)) logRepair(std::string_view(data, length), repaired);
   length = static_cast<uint32_t>(repaired.size());
   return bytes;
}

RuntimeString StringRuntime::correctUtf8RuntimeString(StringAllocator& allocator, RuntimeString text, bool* logFlag) {
   uint32_t length = text.length();
   const char* bytes = correctUtf8(allocator, text.data(), length, logFlag);
   return bytes == text.data() ? text : RuntimeString::view(bytes, length);
}

namespace {

constexpr const char* modulePath = "rts/runtime/StringRuntime";

// Whether the valid text [bytes, bytes + length) may differ from its NFC form; raises 22021 when the text
// is not valid UTF-8 without NUL bytes.
bool needsNormalizing(const char* bytes, uint64_t length) {
   bool high = false;
   if (!utf8::isValid(bytes, length, high)) StringRuntime::validateUtf8String({bytes, length});
   // Nothing below U+0300 changes under NFC.
   return high && !isNormalizedNfcQuick(bytes, bytes + length);
}

// The length of the NFC form of valid text, refused when it would not fit a 32-bit length.
uint64_t nfcLength(const char* bytes, uint64_t length) {
   uint64_t normalized = normalizeNfc(bytes, bytes + length, nullptr);
   if (normalized > UINT32_MAX)
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "overlong UTF-8 string after NFC normalization"));
   return normalized;
}

}

RuntimeString StringRuntime::validateAndNormalizeUtf8(StringAllocator& allocator, RuntimeString text, bool temporary) {
   if (!needsNormalizing(text.data(), text.length())) return text;
   RuntimeStringBuilder builder(allocator, nfcLength(text.data(), text.length()), temporary);
   normalizeNfc(text.data(), text.data() + text.length(), builder.data());
   return builder.finish();
}

const char* StringRuntime::validateAndNormalizeUtf8Raw(StringAllocator& allocator, const char* bytes, uint32_t& length, bool copy,
   bool temporary) {
   StringLifetime lifetime = temporary ? StringLifetime::Temporary : StringLifetime::Query;
   if (!needsNormalizing(bytes, length)) {
      if (!copy) return bytes;
      char* copied = allocator.allocate(length, lifetime);
      if (length) std::memcpy(copied, bytes, length);
      return copied;
   }
   auto normalized = static_cast<uint32_t>(nfcLength(bytes, length));
   char* output = allocator.allocate(normalized, lifetime);
   normalizeNfc(bytes, bytes + length, output);
   length = normalized;
   return output;
}

std::string StringRuntime::validateAndNormalizeUtf8(std::string text) {
   if (!needsNormalizing(text.data(), text.size())) return text;
   std::string normalized(nfcLength(text.data(), text.size()), '\0');
   normalizeNfc(text.data(), text.data() + text.size(), normalized.data());
   return normalized;
}

void StringRuntime::correctUtf16(char16_t* units, uint32_t count) {
   if (count == 0) return;
   uint32_t at = 0;
   if (units[0] == 0xFEFF) {
      at = 1;
   } else if (units[0] == 0xFFFE) {
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "cannot correct big endian UTF-16 strings"));
   }
   auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
   auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
   while (at < count) {
      char16_t unit = units[at];
      if (isHigh(unit) && at + 1 < count && isLow(units[at + 1])) {
         at += 2;
         continue;
      }
      // A high surrogate without its low half, or a low one without its high half; the unit after a
      // replaced high surrogate is looked at on its own.
      if (isHigh(unit) || isLow(unit)) units[at] = 0xFFFD;
      ++at;
   }
}

}
