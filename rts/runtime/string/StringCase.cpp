// Case mapping and the character functions: upper, lower and initcap (simple and full mappings),
// reverse, ascii, chr and the hexadecimal text of an integer.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include <cstring>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/StringRuntime";
// The top bit of each of eight bytes. A word that has none of them set holds eight ASCII
// characters, which is the test for the eight-byte steps of mapSimple.
constexpr uint64_t highBits = 0x8080808080808080u;

// The code point at p and the position after it; a sequence cut off by the end reads as a space.
uint32_t readCharacter(const char*& p, const char* end) {
   // Moves p past the character, by at least one byte, so the loops that call this end. The caller
   // makes sure that p is before end, since the lead byte is read without a check.
   auto lead = static_cast<unsigned char>(*p);
   if (lead < 0x80) {
      ++p;
      return lead;
   }
   // The count of leading one bits of the lead byte is the sequence length: 0xE2 is 11100010, so
   // 3. The complement turns the 24 low bits into ones, so __builtin_clz does not get 0, for which
   // it is undefined.
   unsigned length = std::max(1, __builtin_clz(~(static_cast<unsigned>(lead) << 24)));
   if (static_cast<size_t>(end - p) < length) {
      p = end;
      return ' ';
   }
   // A continuation byte without a lead (0x80 to 0xBF) has one leading one bit and stands for its
   // own value. Written back as a code point it takes two bytes, so an output can be longer than
   // its input even where the mapping changes nothing.
   uint32_t codePoint = length == 1 ? lead : utf8::decodeSequence(reinterpret_cast<const unsigned char*>(p), lead, length);
   p += length;
   return codePoint;
}

// The measuring passes add up these lengths and the writing passes use charToUtf8, so the two must
// agree for every code point, including the five- and six-byte forms above 0x1FFFFF.
unsigned utf8Length(uint32_t codePoint) {
   return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : codePoint < 0x200000 ? 4 : codePoint < 0x4000000 ? 5 : 6;
}

char* writeCharacter(char* out, uint32_t codePoint) {
   // Mapped code points are never 0; the room was measured.
   return out + StringRuntime::charToUtf8(out, out + 6, codePoint);
}

// Eight ASCII bytes with 'a'-'z' (upper) or 'A'-'Z' (lower) switched, by word arithmetic.
uint64_t convertAsciiWord(uint64_t word, bool upper) {
   // Every byte must be below 0x80. With its top bit set, a byte stays at 0x80 or more after the
   // subtraction exactly when it was at or above the bound, and no borrow reaches its neighbour.
   // For upper, 'b' (0x62) gives 0xE2 - 0x61 = 0x81 and 0xE2 - 0x7B = 0x67, so it is in range;
   // 0x80 >> 2 is 0x20, and 0x62 ^ 0x20 is 'B'. For '{' (0x7B) the second difference is 0x80,
   // which excludes it.
   uint64_t first = upper ? 'a' : 'A';
   uint64_t ones = 0x0101010101010101u;
   uint64_t aboveStart = (word | highBits) - ones * first;
   uint64_t aboveEnd = (word | highBits) - ones * (first + 26);
   uint64_t inRange = (aboveStart & ~aboveEnd) & highBits;
   return word ^ (inRange >> 2);
}

// Measures first and writes second, because a mapped code point can need a different number of
// bytes than the original. Both loops must take the same branches and apply the same map, or the
// bytes written would not match the size the builder was given.
RuntimeString mapSimple(StringAllocator& allocator, RuntimeString value, bool temporary, bool upper) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   auto map = upper ? mapUpper : mapLower;
   uint64_t size = 0;
   for (const char* p = begin; p < end;) {
      uint64_t word;
      // The distance is tested before the load, so that memcpy stays inside the text; it also
      // allows p to be unaligned. ASCII letters map to ASCII here, so the eight bytes count as
      // eight without being converted.
      if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & highBits) == 0)) {
         size += 8;
         p += 8;
      } else if (static_cast<unsigned char>(*p) < 0x80) {
         ++size;
         ++p;
      } else {
         // The length is that of the mapped code point, not the distance p moved. A cut-off
         // sequence of three bytes, for example, is measured as the mapping of a single space.
         size += utf8Length(map(readCharacter(p, end)));
      }
   }
   RuntimeStringBuilder builder(allocator, size, temporary);
   char* out = builder.data();
   for (const char* p = begin; p < end;) {
      uint64_t word;
      if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & highBits) == 0)) {
         word = convertAsciiWord(word, upper);
         std::memcpy(out, &word, 8);
         out += 8;
         p += 8;
      } else if (auto byte = static_cast<unsigned char>(*p); byte < 0x80) {
         bool switches = upper ? (byte >= 'a' && byte <= 'z') : (byte >= 'A' && byte <= 'Z');
         *out++ = static_cast<char>(switches ? byte ^ 0x20 : byte);
         ++p;
      } else {
         out = writeCharacter(out, map(readCharacter(p, end)));
      }
   }
   return builder.finish(out);
}

// One character may become several here, as a sharp s becomes "SS", so the map functions write
// bytes to scratch and return their count. They get the bounds of the whole text besides p, which
// lets a mapping depend on the neighbouring characters.
RuntimeString mapFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation, bool upper) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   auto map = upper ? mapUpperFull : mapLowerFull;
   char scratch[fullCaseMappingCapacity];
   uint64_t size = 0;
   for (const char* p = begin; p < end;) {
      const char* next = p;
      // Decoded only to find where the next character starts; the map function reads the character
      // itself from p.
      readCharacter(next, end);
      // The measuring pass needs only the count, and the bytes left in scratch are overwritten by
      // the next character.
      size += map(collation, begin, end, p, scratch);
      p = next;
   }
   RuntimeStringBuilder builder(allocator, size, temporary);
   char* out = builder.data();
   for (const char* p = begin; p < end;) {
      const char* next = p;
      readCharacter(next, end);
      uint32_t written = map(collation, begin, end, p, scratch);
      std::memcpy(out, scratch, written);
      out += written;
      p = next;
   }
   return builder.finish(out);
}

// Whether a word starts after the character: anything but an ASCII digit or an Alphabetic one.
bool startsWord(uint32_t codePoint) { return !(codePoint >= '0' && codePoint <= '9') && !isAlphabetic(codePoint); }

}

// Walks the text twice with the same lambda, once to add up the bytes and once to copy them, so
// the size and the output come from the same decisions. The word state starts afresh in each walk.
RuntimeString StringRuntime::initCapFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   char scratch[fullCaseMappingCapacity];
   // Both passes map each character exactly alike; a word starts after a character (before its mapping) that
   // is neither an ASCII digit nor Alphabetic.
   auto walk = [&](auto&& emit) {
      bool wordStart = true;
      for (const char* p = begin; p < end;) {
         const char* next = p;
         uint32_t c = readCharacter(next, end);
         emit(scratch, (wordStart ? mapUpperFull : mapLowerFull)(collation, begin, end, p, scratch));
         wordStart = startsWord(c);
         p = next;
      }
   };
   uint64_t size = 0;
   walk([&](const char*, uint32_t written) { size += written; });
   RuntimeStringBuilder builder(allocator, size, temporary);
   char* out = builder.data();
   walk([&](const char* mapped, uint32_t written) {
      std::memcpy(out, mapped, written);
      out += written;
   });
   return builder.finish(out);
}

RuntimeString StringRuntime::toUpper(StringAllocator& allocator, RuntimeString value, bool temporary) {
   return mapSimple(allocator, value, temporary, true);
}

RuntimeString StringRuntime::toLower(StringAllocator& allocator, RuntimeString value, bool temporary) {
   return mapSimple(allocator, value, temporary, false);
}

RuntimeString StringRuntime::toUpperFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation) {
   return mapFull(allocator, value, temporary, collation, true);
}

RuntimeString StringRuntime::toLowerFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation) {
   return mapFull(allocator, value, temporary, collation, false);
}

uint32_t StringRuntime::toUpperChar(uint32_t codePoint) { return mapUpper(codePoint); }

uint32_t StringRuntime::toLowerChar(uint32_t codePoint) { return mapLower(codePoint); }

// Upper-cases the first character of each word and lower-cases the rest: "ab-c1D" becomes
// "Ab-C1d", as the hyphen starts a word and the digit does not.
RuntimeString StringRuntime::initCap(StringAllocator& allocator, RuntimeString value, bool temporary) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   auto walk = [&](auto&& emit) {
      bool wordStart = true;
      for (const char* p = begin; p < end;) {
         uint32_t c = readCharacter(p, end);
         uint32_t mapped = wordStart ? mapUpper(c) : mapLower(c);
         // Decided by the mapped code point, where initCapFull looks at the character before its
         // mapping.
         wordStart = startsWord(mapped);
         emit(mapped);
      }
   };
   uint64_t size = 0;
   walk([&](uint32_t c) { size += utf8Length(c); });
   RuntimeStringBuilder builder(allocator, size, temporary);
   char* out = builder.data();
   walk([&](uint32_t c) { out = writeCharacter(out, c); });
   return builder.finish(out);
}

// Fills the buffer from its end, keeping the bytes of each character in order: for a one-byte
// character followed by a two-byte one, the first goes to offset 2 and the second to offsets 0 and
// 1. It works by code point, so a combining mark ends up before its base character.
RuntimeString StringRuntime::reverse(StringAllocator& allocator, RuntimeString value, bool temporary) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   RuntimeStringBuilder builder(allocator, value.length(), true, temporary ? StringLifetime::Temporary : StringLifetime::Query);
   char* out = builder.data() + value.length();
   for (const char* p = begin; p < end;) {
      const char* start = p;
      // Only the new position matters. A sequence cut off by the end is therefore copied with its
      // own bytes and not as a space, which keeps the length equal to the input's.
      readCharacter(p, end);
      out -= p - start;
      std::memcpy(out, start, static_cast<size_t>(p - start));
   }
   return builder.finish();
}

// Returns the whole code point of the first character, which may lie beyond ASCII, and 0 for an
// empty text.
uint32_t StringRuntime::ascii(RuntimeString value) {
   const char* p = value.data();
   const char* end = p + value.length();
   if (p == end) return 0;
   auto lead = static_cast<unsigned char>(*p);
   // Tested before the call because readCharacter would report a cut-off sequence as a space,
   // which could not be told from a real one.
   if (lead >= 0x80 && static_cast<size_t>(end - p) < static_cast<unsigned>(std::max(1, __builtin_clz(~(static_cast<unsigned>(lead) << 24)))))
      return 0;
   return readCharacter(p, end);
}

// The character at a zero-based position of a text seen as padded with blanks to paddedLength
// characters. For "ab" padded to 5, position 1 gives 'b', 3 gives a space, and 5 or -1 gives 0.
uint32_t StringRuntime::accessStringUtf8(RuntimeString value, int32_t position, uint32_t paddedLength) {
   if (position < 0) return 0;
   const auto index = static_cast<uint32_t>(position);
   const uint32_t length = value.length();
   const char* p = value.data();
   // A text has no more characters than bytes, so an index above the byte length is past the end
   // without a scan.
   const uint32_t offset = index == 0 ? 0 : length >= index ? skipCharacters(p, length, index) : length;
   if (offset < length) {
      p += offset;
      return readCharacter(p, value.data() + length);
   }
   return index < paddedLength ? ' ' : 0;
}

RuntimeString StringRuntime::chr(int32_t codePoint) {
   // As unsigned, a negative argument is above 0x10FFFF, so the one upper bound rejects it too.
   auto c = static_cast<uint32_t>(codePoint);
   // 54000 as PostgreSQL's: a text holds no NUL character.
   if (c == 0)
      throw RuntimeException(makeSqlstate("54000"),
                             LocalizedString(modulePath, "The null (0) character is not permitted as an argument to `chr()`."));
   if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      throw RuntimeException(makeSqlstate("22021"), LocalizedString(modulePath, "The argument is not a valid UTF-8 code point."));
   return castCharString(c);
}

// Accepts the same code points as chr but reports the others through isNull instead of throwing.
// The range test here and the two in chr must stay in step.
RuntimeString StringRuntime::chrMask(int32_t codePoint, bool& isNull) {
   isNull = false;
   auto c = static_cast<uint32_t>(codePoint);
   if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      isNull = true;
      return RuntimeString();
   }
   return castCharString(c);
}

// Takes no allocator, since the encoding fits the inline form. Surrogates and values above
// 0x10FFFF are encoded as they come; chr and chrMask exclude them before they call this.
RuntimeString StringRuntime::castCharString(uint32_t codePoint) {
   if (codePoint == 0 || codePoint >= 0x80000000) return RuntimeString();
   // Room for the loads that form the inline string, though an encoding takes at most six bytes.
   char bytes[RuntimeString::maxInlineLength];
   unsigned length = charToUtf8(bytes, bytes + 6, codePoint);
   return RuntimeString(bytes, length);
}

RuntimeString StringRuntime::hex(StringAllocator& allocator, uint64_t value, bool temporary) {
   // Four bits make a digit, so the leading zero bits divided by 4 are the digits left out: 255
   // has 56 of them, which gives 16 - 14 = 2. Zero is handled apart because __builtin_clzll is
   // undefined for it.
   unsigned digits = value == 0 ? 1 : 16 - static_cast<unsigned>(__builtin_clzll(value)) / 4;
   RuntimeStringBuilder builder(allocator, digits, true, temporary ? StringLifetime::Temporary : StringLifetime::Query);
   char* out = builder.data();
   // The lowest four bits are the last digit, so the text is filled from its end.
   for (unsigned i = digits; i > 0; --i, value >>= 4) out[i - 1] = "0123456789abcdef"[value & 0xF];
   return builder.finish();
}

}
