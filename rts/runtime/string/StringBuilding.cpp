// The functions that build a new string from pieces of others: repeat, concat and concat_ws,
// lpad and rpad, space, quote_literal, quote_ident and replace (byte-wise or under a collator). Each allocates once, the exact
// length computed in 64 bits first, so that a result longer than a string may be is refused before any
// byte is taken.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/StringRuntime";
constexpr uint64_t repeatLimit = 16777216;

// Visits each occurrence of the needle in the value, left to right and without overlaps, by its bytes [begin,
// end): the needle's bytes without collator or at the byte-wise strength; else its collation elements, an
// occurrence reaching to the character of the next element (to the end when none follows).
template <typename Visit>
void forEachOccurrence(const RuntimeString& value, const RuntimeString& needle, const Collator* collator, Visit visit) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   if (comparesBytes(collator)) {
      // Advancing by the needle's length excludes overlaps: aa occurs in aaaa at 0 and 2. An empty
      // needle would not advance at all, so callers have to exclude it.
      for (const char* p = begin; (p = StringRuntime::findSubstring(p, static_cast<uint32_t>(end - p), needle.data(), needle.length()));
           p += needle.length())
         visit(p, p + needle.length());
      return;
   }
   // A search reads its needle stream forward, so each round works on a fresh copy. The value's
   // stream is not copied: it goes on behind the previous occurrence.
   const CollationIterator needleStream(needle.data(), needle.data() + needle.length(), collator, collator->mask);
   // A needle of only ignorable characters occurs nowhere.
   if (!CollationIterator(needleStream).peek()) return;
   CollationIterator stream(begin, end, collator, collator->mask);
   for (;;) {
      CollationIterator searched = needleStream;
      const char* found = StringRuntime::findWithCollation(stream, searched, 1);
      if (!found) return;
      // Ignorable characters behind a match yield no element and thus belong to its range, so
      // replace removes them along with it.
      visit(found, stream.nextSource());
   }
}

// Lengths count characters while allocation and copying count bytes. For value ab, length 7 and
// fill xyz, 5 are missing, whole is 1, partial 2 and padding 5, giving xyzxyab when padding on the
// left and abxyzxy on the right.
RuntimeString pad(StringAllocator& allocator, RuntimeString value, int32_t length, RuntimeString fill, bool temporary, bool onLeft) {
   if (length <= 0) return RuntimeString();
   int64_t characters = StringRuntime::characterLength(value);
   // A longer value is cut to the length, also with an empty fill.
   if (characters >= length) return StringRuntime::left(value, length);
   // Also keeps the division below from dividing by zero.
   if (fill.length() == 0) return value;
   uint64_t missing = static_cast<uint64_t>(length - characters);
   uint64_t fillCharacters = static_cast<uint64_t>(StringRuntime::characterLength(fill));
   uint64_t whole = missing / fillCharacters;
   uint32_t partial = StringRuntime::skipCharacters(fill.data(), fill.length(), static_cast<uint32_t>(missing % fillCharacters));
   uint64_t padding = whole * fill.length() + partial;
   RuntimeStringBuilder builder(allocator, padding + value.length(), temporary);
   char* out = builder.data();
   char* padAt = onLeft ? out : out + value.length();
   std::memcpy(onLeft ? out + padding : out, value.data(), value.length());
   // One byte is one character, so partial is 0 here and whole alone makes up the padding.
   if (fill.length() == 1) {
      std::memset(padAt, fill.data()[0], padding);
   } else {
      for (uint64_t i = 0; i < whole; ++i, padAt += fill.length()) std::memcpy(padAt, fill.data(), fill.length());
      std::memcpy(padAt, fill.data(), partial);
   }
   return builder.finish();
}

}

// Nonpositive counts leave before the cast to unsigned, which would turn -1 into a huge number.
// The product of a 32-bit length and a positive int32_t fits into 64 bits.
RuntimeString StringRuntime::repeat(StringAllocator& allocator, RuntimeString value, int32_t count, bool temporary) {
   if (count <= 0 || value.length() == 0) return RuntimeString();
   uint64_t total = uint64_t{value.length()} * static_cast<uint64_t>(count);
   if (total > repeatLimit) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "The repeat limit of 16 MB was exceeded."));
   RuntimeStringBuilder builder(allocator, total, temporary);
   char* out = builder.data();
   if (value.length() == 1) {
      std::memset(out, value.data()[0], total);
   } else {
      for (int32_t i = 0; i < count; ++i, out += value.length()) std::memcpy(out, value.data(), value.length());
   }
   return builder.finish();
}

// With one value, or two of which one is empty, the argument itself is returned and nothing is
// allocated.
RuntimeString StringRuntime::concat(StringAllocator& allocator, uint32_t count, const RuntimeString* values, bool temporary) {
   if (count == 0) return RuntimeString();
   if (count == 1) return values[0];
   if (count == 2 && values[1].length() == 0) return values[0];
   if (count == 2 && values[0].length() == 0) return values[1];
   uint64_t total = 0;
   for (uint32_t i = 0; i < count; ++i) total += values[i].length();
   RuntimeStringBuilder builder(allocator, total, temporary);
   char* out = builder.data();
   for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(out, values[i].data(), values[i].length());
      out += values[i].length();
   }
   return builder.finish();
}

RuntimeString StringRuntime::concatWS(StringAllocator& allocator, RuntimeString separator, uint32_t count, const RuntimeString* values,
                                      bool temporary) {
   if (count == 0) return RuntimeString();
   if (count == 1) return values[0];
   // The returns above keep count - 1 from wrapping at 0. Empty values still get their separators:
   // a, an empty value and b joined with - need 2 + 2 bytes and give a--b.
   uint64_t total = uint64_t{separator.length()} * (count - 1);
   for (uint32_t i = 0; i < count; ++i) total += values[i].length();
   RuntimeStringBuilder builder(allocator, total, temporary);
   char* out = builder.data();
   for (uint32_t i = 0; i < count; ++i) {
      if (i) {
         std::memcpy(out, separator.data(), separator.length());
         out += separator.length();
      }
      std::memcpy(out, values[i].data(), values[i].length());
      out += values[i].length();
   }
   return builder.finish();
}

RuntimeString StringRuntime::lPad(StringAllocator& allocator, RuntimeString value, int32_t length, RuntimeString fill, bool temporary) {
   return pad(allocator, value, length, fill, temporary, true);
}

RuntimeString StringRuntime::rPad(StringAllocator& allocator, RuntimeString value, int32_t length, RuntimeString fill, bool temporary) {
   return pad(allocator, value, length, fill, temporary, false);
}

RuntimeString StringRuntime::space(StringAllocator& allocator, int32_t count, bool temporary) {
   // A negative count gives null here, where repeat gives the empty string; 0 gives an empty
   // string.
   if (count < 0) return RuntimeString::nullMarker();
   RuntimeStringBuilder builder(allocator, static_cast<uint64_t>(count), temporary);
   std::memset(builder.data(), ' ', builder.size());
   return builder.finish();
}

// Quotes and backslashes are doubled, and a backslash also puts E in front. it's needs 4 + 2 + 1 =
// 7 bytes; a\b needs 3 + 2 + 1 + 1 = 7 and becomes E'a\\b'.
RuntimeString StringRuntime::quoteLiteral(StringAllocator& allocator, RuntimeString value, bool temporary) {
   const char* bytes = value.data();
   uint64_t quotes = 0;
   bool backslash = false;
   for (uint32_t i = 0; i < value.length(); ++i) {
      quotes += bytes[i] == '\'' || bytes[i] == '\\';
      backslash |= bytes[i] == '\\';
   }
   RuntimeStringBuilder builder(allocator, uint64_t{value.length()} + 2 + quotes + backslash, temporary);
   char* out = builder.data();
   if (backslash) *out++ = 'E';
   *out++ = '\'';
   for (uint32_t i = 0; i < value.length(); ++i) {
      // Comparing single bytes suffices in UTF-8, where the bytes of a multi-byte character are
      // all 0x80 or above.
      if (bytes[i] == '\'' || bytes[i] == '\\') *out++ = bytes[i];
      *out++ = bytes[i];
   }
   *out++ = '\'';
   return builder.finish(out);
}

RuntimeString StringRuntime::quoteIdent(StringAllocator& allocator, RuntimeString value, bool temporary) {
   std::string quoted = quoteIdentifierIfNeeded({value.data(), value.length()});
   // An equal length is taken as unchanged, so the argument is returned without a copy.
   if (quoted.size() == value.length()) return value;
   RuntimeStringBuilder builder(allocator, quoted.size(), temporary);
   std::memcpy(builder.data(), quoted.data(), quoted.size());
   return builder.finish();
}

RuntimeString StringRuntime::replace(StringAllocator& allocator, RuntimeString value, RuntimeString from, RuntimeString to, bool temporary,
                                     const Collator* collation) {
   if (from.length() == 0 || value.length() == 0) return value;
   // Counted first, so that the result's length is known before anything is allocated; the
   // second pass finds the same occurrences again instead of keeping a list of them.
   uint64_t count = 0, matched = 0;
   forEachOccurrence(value, from, collation, [&](const char* begin, const char* end) {
      ++count;
      // Measured rather than computed as count times from's length, because an occurrence under a
      // collator may be longer or shorter than from.
      matched += static_cast<uint64_t>(end - begin);
   });
   if (count == 0) return value;
   // Replacing - by == in a-b-c takes 5 - 2 + 2 * 2 = 7 bytes. Occurrences do not overlap, so
   // matched cannot exceed the value's length.
   uint64_t total = value.length() - matched + uint64_t{to.length()} * count;
   RuntimeStringBuilder builder(allocator, total, temporary);
   char* out = builder.data();
   const char* p = value.data();
   // Copies the untouched bytes since the previous occurrence, then the replacement. It has to
   // search with the same arguments as the first pass, because the buffer was sized from those
   // occurrences.
   forEachOccurrence(value, from, collation, [&](const char* begin, const char* end) {
      std::memcpy(out, p, static_cast<size_t>(begin - p));
      out += begin - p;
      std::memcpy(out, to.data(), to.length());
      out += to.length();
      p = end;
   });
   const char* end = value.data() + value.length();
   // The bytes after the last occurrence, which no visit copies.
   std::memcpy(out, p, static_cast<size_t>(end - p));
   return builder.finish(out + (end - p));
}

}
