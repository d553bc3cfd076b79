// The functions whose result is a piece of their input (views, never copies of long bytes):
// position, substring, left and right, trimming and split_part (byte-wise or under a collator); with overlay,
// which splices.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace norda {

namespace {

// Works on UTF-8 text in characters while the strings are measured in bytes: skipCharacters turns
// a character count into a byte offset, and characterLength turns a byte range back into a count.
// Searches run byte-wise through findSubstring, or over collation elements when comparesBytes
// turns the collator down. Negative occurrences and field numbers are first converted into counts
// from the front by counting the matches, so they scan the text twice. Sequence lengths come from
// the lead byte alone, and a sequence that would run past the end is clamped there.
constexpr const char* modulePath = "rts/runtime/StringRuntime";
// The top bit of each of eight bytes. A word with none of them set is eight ASCII characters,
// whatever the byte order of the machine.
constexpr uint64_t highBits = 0x8080808080808080u;

// Counts the leading one bits of the lead byte by moving it to the top of the word, inverting it
// and counting zeros: 0xE2 is 1110 0010 and gives 3. A continuation byte gives 1, so a scan still
// moves forward on one. The inverted word has its low 24 bits set, so __builtin_clz is not given
// zero.
unsigned sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : std::max(1, __builtin_clz(~(static_cast<unsigned>(lead) << 24))); }

RuntimeString pieceOf(RuntimeString value, const char* begin, const char* end) {
   return StringRuntime::substr(value, begin, static_cast<uint32_t>(end - begin));
}

// The code point at p, or a space for a sequence cut off by the end; p moves past it.
uint32_t readCharacter(const char*& p, const char* end) {
   auto lead = static_cast<unsigned char>(*p);
   unsigned length = sequenceLength(lead);
   // The caller guarantees p < end, since the lead byte is already read. Moving p to the end here
   // keeps the decoder from reading past it and ends the caller's loop.
   if (static_cast<size_t>(end - p) < length) {
      p = end;
      return ' ';
   }
   uint32_t codePoint = length == 1 ? lead : utf8::decodeSequence(reinterpret_cast<const unsigned char*>(p), lead, length);
   p += length;
   return codePoint;
}

// The n-th occurrence (1-based) of the needle in [begin, end), without overlaps, or null.
const char* findOccurrence(const char* begin, const char* end, const char* needle, uint32_t needleLength, int64_t n) {
   // The step passes the whole match, so "aa" occurs in "aaaa" twice and not three times. n must
   // be at least 1, as it is decremented before the test for zero.
   for (const char* p = begin;; p += needleLength) {
      const char* found = StringRuntime::findSubstring(p, static_cast<uint32_t>(end - p), needle, needleLength);
      if (!found || --n == 0) return found;
      p = found;
   }
}

// Counts without overlaps like findOccurrence; the two must agree, because a negative occurrence
// is converted with this count. p advances by the needle's length, so the needle must not be
// empty, which both callers rule out beforehand.
int64_t countOccurrences(const char* begin, const char* end, const char* needle, uint32_t needleLength) {
   int64_t count = 0;
   for (const char* p = begin; (p = StringRuntime::findSubstring(p, static_cast<uint32_t>(end - p), needle, needleLength)); p += needleLength)
      ++count;
   return count;
}

// The search of the position functions over [begin, end): its 1-based character position
// counted from begin, or 0; also for a count in bytes.
uint32_t searchOccurrence(const char* begin, const char* end, const char* needle, uint32_t needleLength, int32_t occurrence, bool bytes) {
   if (needleLength > static_cast<size_t>(end - begin)) return 0;
   int64_t n = occurrence;
   // A negative occurrence counts from the last match: of 3 matches, -1 becomes 3 and -3 becomes
   // 1, while -4 finds nothing. In 64 bits even the smallest 32-bit occurrence can be negated.
   if (n < 0) {
      int64_t count = countOccurrences(begin, end, needle, needleLength);
      if (count < -n) return 0;
      n = count + n + 1;
   }
   const char* found = findOccurrence(begin, end, needle, needleLength, n);
   if (!found) return 0;
   if (bytes) return static_cast<uint32_t>(found - begin) + 1;
   // The position is one more than the number of characters before the match. If one two-byte
   // character precedes it, the match lies at byte offset 2 and the result is 2, where the count
   // in bytes gives 3.
   return static_cast<uint32_t>(StringRuntime::characterLength(StringRuntime::borrowBytes(begin, static_cast<uint32_t>(found - begin)))) + 1;
}

[[noreturn]] void throwNegativeStart() {
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "negative string start position not allowed"));
}

// The position functions' handling of the start character and the occurrence around a search: search(begin,
// end) gives the 1-based character position of the occurrence in [begin, end), or 0.
template <typename Search>
uint32_t positionFrom(RuntimeString value, int32_t start, int32_t occurrence, bool emptyNeedle, Search search) {
   // Tested before the start, so occurrence 0 gives 1 even with a start that would otherwise raise
   // an error.
   if (occurrence == 0) return 1;
   if (start < 1) throwNegativeStart();
   const char* begin = value.data();
   const char* end = begin + value.length();
   // The default start of 1 avoids counting the characters of the value. A start beyond the last
   // character gives 0, and this comes before the test for an empty needle, which is therefore not
   // found there either.
   if (start != 1) {
      int32_t characters = StringRuntime::characterLength(value);
      if (start > characters) return 0;
      begin += StringRuntime::skipCharacters(begin, value.length(), static_cast<uint32_t>(start - 1));
   }
   if (emptyNeedle) return static_cast<uint32_t>(start);
   uint32_t found = search(begin, end);
   // The search counts from begin, so the skipped characters are added back: a match at 2 in the
   // rest with start 3 is position 4. Zero must stay zero, as it means not found.
   return found ? found + static_cast<uint32_t>(start) - 1 : 0;
}

uint32_t positionIn(RuntimeString value, const char* needle, uint32_t needleLength, int32_t start, int32_t occurrence, bool bytes) {
   return positionFrom(value, start, occurrence, needleLength == 0,
                       [&](const char* begin, const char* end) { return searchOccurrence(begin, end, needle, needleLength, occurrence, bytes); });
}

// Reads the collator's mask, so the collator must not be null. The callers come here only after
// comparesBytes has returned false.
CollationIterator streamOf(const char* begin, const char* end, const Collator* collator) { return CollationIterator(begin, end, collator, collator->mask); }

CollationIterator streamOf(const RuntimeString& text, const Collator* collator) { return streamOf(text.data(), text.data() + text.length(), collator); }

// Whether the code point c is one of the characters of the set.
bool inSet(uint32_t c, const char* set, const char* setEnd) {
   // Decodes the set again for each character asked about, so trimming costs the length of the set
   // times the number of characters examined.
   for (const char* p = set; p < setEnd;)
      if (readCharacter(p, setEnd) == c) return true;
   return false;
}

RuntimeString trim(RuntimeString value, RuntimeString characters, bool leading, bool trailing) {
   const char* begin = value.data();
   const char* end = begin + value.length();
   const char* set = characters.data();
   const char* setEnd = set + characters.length();
   if (begin == end || set == setEnd) return value;
   // Bytes can be compared directly when the set is all ASCII, because an ASCII byte does not
   // occur inside a multi-byte sequence and no character can be split. A set of one byte is
   // compared as that byte, whatever its value.
   bool byteMode = characters.length() == 1;
   if (!byteMode) {
      byteMode = true;
      for (const char* p = set; p < setEnd; ++p) byteMode &= static_cast<unsigned char>(*p) < 0x80;
   }
   if (byteMode) {
      auto member = [&](char byte) { return std::memchr(set, byte, characters.length()) != nullptr; };
      if (leading)
         while (begin < end && member(*begin)) ++begin;
      // Runs after the leading side and stops at the new begin, so a value made up only of set
      // characters ends as an empty piece and the ends do not cross.
      if (trailing)
         while (end > begin && member(end[-1])) --end;
   } else {
      if (leading) {
         while (begin < end) {
            // A separate cursor, so that begin stays in front of a character that turns out not to
            // be in the set.
            const char* next = begin;
            if (!inSet(readCharacter(next, end), set, setEnd)) break;
            begin = next;
         }
      }
      if (trailing) {
         while (end > begin) {
            // Walks back over continuation bytes to the lead byte of the last character, but not
            // beyond begin.
            const char* start = end - 1;
            while (start > begin && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) --start;
            // readCharacter moves its argument forward, while start is still needed as the new
            // end.
            const char* p = start;
            if (!inSet(readCharacter(p, end), set, setEnd)) break;
            end = start;
         }
      }
   }
   return pieceOf(value, begin, end);
}

// The n-th field (n >= 1) of the value split at the delimiter, byte-wise.
RuntimeString field(RuntimeString value, RuntimeString delimiter, int64_t n) {
   const char* p = value.data();
   const char* end = p + value.length();
   // An empty delimiter does not split: field 1 is the whole value and the others are empty.
   if (delimiter.length() == 0) return n == 1 ? value : RuntimeString();
   while (true) {
      const char* found = StringRuntime::findSubstring(p, static_cast<uint32_t>(end - p), delimiter.data(), delimiter.length());
      // The last field has no delimiter behind it: for "a,b", field 2 is the rest "b" and field 3
      // is empty.
      if (!found) return n == 1 ? pieceOf(value, p, end) : RuntimeString();
      if (n == 1) return pieceOf(value, p, found);
      p = found + delimiter.length();
      --n;
   }
}

// The n-th field (n >= 1) of the value split where the delimiter's collation elements occur. A field after a
// delimiter starts with the next element's character.
RuntimeString collatedField(RuntimeString value, RuntimeString delimiter, int64_t n, const Collator* collator) {
   // Kept unchanged as the starting point; each search works on a copy of it.
   const CollationIterator delimiterStream = streamOf(delimiter, collator);
   // A delimiter of ignorable characters alone yields no collation element and is treated like an
   // empty one.
   if (delimiter.length() == 0 || !CollationIterator(delimiterStream).peek()) return n == 1 ? value : RuntimeString();
   CollationIterator stream = streamOf(value, collator);
   CollationIterator searched = delimiterStream;
   // Finding delimiter n - 1 leaves the stream behind it, where field n begins. The cap keeps the
   // conversion to 32 bits from wrapping to a small number.
   if (n > 1 && !StringRuntime::findWithCollation(stream, searched, static_cast<uint32_t>(std::min<int64_t>(n - 1, UINT32_MAX))))
      return RuntimeString();
   const char* begin = stream.nextSource();
   // The search for the closing delimiter must start from the delimiter's first element again, and
   // it continues on the same stream, behind the one already passed.
   searched = delimiterStream;
   const char* end = StringRuntime::findWithCollation(stream, searched, 1);
   return pieceOf(value, begin, end ? end : value.data() + value.length());
}

// The number of delimiters in the value: byte-wise, or by collation elements.
int64_t delimiterCount(RuntimeString value, RuntimeString delimiter, const Collator* collator) {
   // Must use the same notion of an empty delimiter as the field functions, since kvSplitPart
   // derives the number of fields from this count: no delimiters means one field.
   if (delimiter.length() == 0) return 0;
   const char* begin = value.data();
   if (comparesBytes(collator)) return countOccurrences(begin, begin + value.length(), delimiter.data(), delimiter.length());
   CollationIterator delimiterStream = streamOf(delimiter, collator);
   if (!delimiterStream.peek()) return 0;
   CollationIterator stream = streamOf(value, collator);
   return StringRuntime::countWithCollation(stream, delimiterStream);
}

RuntimeString fieldOf(RuntimeString value, RuntimeString delimiter, int64_t n, const Collator* collator) {
   return comparesBytes(collator) ? field(value, delimiter, n) : collatedField(value, delimiter, n, collator);
}

}

// Returns the byte offset behind the first count characters, or the length if the text has fewer,
// so callers need not check the result against the end.
uint32_t StringRuntime::skipCharacters(const char* data, uint32_t length, uint32_t count) {
   uint32_t offset = 0;
   while (count > 0 && offset < length) {
      uint64_t word;
      // Eight ASCII bytes are eight characters, of which the count takes as many as it still needs.
      if (length - offset >= 8 && (std::memcpy(&word, data + offset, 8), (word & highBits) == 0)) {
         // With 3 characters still wanted and eight ASCII bytes ahead, the step is 3, not 8.
         const uint32_t step = count < 8 ? count : 8;
         offset += step;
         count -= step;
         continue;
      }
      unsigned step = sequenceLength(static_cast<unsigned char>(data[offset]));
      // Compares with the bytes left instead of adding first, so a sequence cut off by the end
      // stops at the length and the sum cannot overflow.
      offset = length - offset < step ? length : offset + step;
      --count;
   }
   return offset;
}

int32_t StringRuntime::characterLength(RuntimeString value) {
   const char* p = value.data();
   const char* end = p + value.length();
   uint64_t count = 0;
   while (p < end) {
      uint64_t word;
      // The length test must come first, as it keeps the load inside the text; memcpy allows p to
      // be unaligned.
      if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & highBits) == 0)) {
         count += 8;
         p += 8;
         continue;
      }
      unsigned step = sequenceLength(static_cast<unsigned char>(*p));
      ++count;
      // A character cut off by the end has been counted as one, and nothing follows it.
      if (static_cast<size_t>(end - p) < step) break;
      p += step;
   }
   // A string's length is an unsigned 32-bit number, so long ASCII text can hold more characters
   // than the signed result can express.
   if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      throw RuntimeException(makeSqlstate("22003"), LocalizedString(modulePath, "integer out of range"));
   return static_cast<int32_t>(count);
}

uint32_t StringRuntime::position(RuntimeString value, RuntimeString needle, int32_t start, int32_t occurrence) {
   return positionIn(value, needle.data(), needle.length(), start, occurrence, false);
}

uint32_t StringRuntime::positionBytes(RuntimeString value, RuntimeString needle, int32_t start, int32_t occurrence) {
   return positionIn(value, needle.data(), needle.length(), start, occurrence, true);
}

uint32_t StringRuntime::positionWithCollation(RuntimeString value, RuntimeString needle, int32_t start, int32_t occurrence,
                                              const Collator* collator) {
   if (comparesBytes(collator)) return position(value, needle, start, occurrence);
   return positionFrom(value, start, occurrence, needle.length() == 0, [&](const char* begin, const char* end) -> uint32_t {
      // Both the counting pass and the search below take copies of this, as each needs the needle
      // from its first element.
      const CollationIterator needleStream = streamOf(needle, collator);
      // Only ignorable characters: found at once, as an empty needle is.
      if (!CollationIterator(needleStream).peek()) return 1;
      int64_t n = occurrence;
      if (n < 0) {
         CollationIterator stream = streamOf(begin, end, collator);
         CollationIterator searched = needleStream;
         const int64_t count = countWithCollation(stream, searched);
         if (count < -n) return 0;
         // Same conversion as in searchOccurrence, but the matches are counted by collation
         // elements, so that the count and the search agree on what a match is.
         n = count + n + 1;
      }
      CollationIterator stream = streamOf(begin, end, collator);
      CollationIterator searched = needleStream;
      const char* found = findWithCollation(stream, searched, static_cast<uint32_t>(n));
      if (!found) return 0;
      return static_cast<uint32_t>(characterLength(borrowBytes(begin, static_cast<uint32_t>(found - begin)))) + 1;
   });
}

uint32_t StringRuntime::positionChar(RuntimeString value, uint32_t codePoint, int32_t start, int32_t occurrence) {
   if (occurrence == 0) return 1;
   if (start < 1) throwNegativeStart();
   char bytes[6];
   // charToUtf8 would raise an error for these code points. Length 0 makes them an empty needle
   // instead, which is found at the start position. Six bytes is the longest encoding it writes.
   unsigned length = codePoint == 0 || codePoint >= 0x80000000 ? 0 : charToUtf8(bytes, bytes + 6, codePoint);
   return positionIn(value, bytes, length, start, occurrence, false);
}

RuntimeString StringRuntime::substringUtf8(RuntimeString value, int32_t start, int32_t length) {
   if (length < 0) throw RuntimeException(makeSqlstate("22011"), LocalizedString(modulePath, "negative substring length not allowed"));
   // Positions before the first character use up part of the length: start -1 and length 4 leave 2
   // characters, so "abcdef" gives "ab". The 64-bit arithmetic keeps the smallest start from
   // overflowing.
   int64_t remaining = int64_t{length} + std::min<int64_t>(int64_t{start} - 1, 0);
   if (remaining <= 0) return RuntimeString();
   int64_t skip = std::max<int64_t>(int64_t{start} - 1, 0);
   // A value with fewer bytes than characters to skip certainly has too few characters, so it need
   // not be scanned.
   if (value.length() < skip) return RuntimeString();
   const char* begin = value.data();
   uint32_t from = skip ? skipCharacters(begin, value.length(), static_cast<uint32_t>(skip)) : 0;
   uint32_t rest = value.length() - from;
   // When fewer bytes are left than characters wanted, the whole rest is taken without a scan.
   uint32_t taken = rest < remaining ? rest : skipCharacters(begin + from, rest, static_cast<uint32_t>(remaining));
   return pieceOf(value, begin + from, begin + from + taken);
}

// Splits the value into e bytes kept in front, f bytes replaced and the remaining tail. Overlaying
// "abcdef" with "XY" at start 3 for length 1 gives e = 2, f = 1 and "abXYdef". A start below 1
// keeps nothing in front, and a negative length replaces nothing, so the replacement is only
// inserted.
RuntimeString StringRuntime::overlay(StringAllocator& allocator, RuntimeString value, RuntimeString replacement, int32_t start, int32_t length,
                                     bool temporary) {
   const char* bytes = value.data();
   uint32_t c = value.length();
   int64_t kept = std::max<int64_t>(int64_t{start} - 1, 0);
   uint32_t e = c < kept ? c : skipCharacters(bytes, c, static_cast<uint32_t>(kept));
   int64_t replaced = std::max<int32_t>(length, 0);
   uint32_t f = c - e < replaced ? c - e : skipCharacters(bytes + e, c - e, static_cast<uint32_t>(replaced));
   // Added up in 64 bits, since two strings with 32-bit lengths can together exceed that range.
   RuntimeStringBuilder builder(allocator, uint64_t{e} + replacement.length() + (c - e - f), temporary);
   char* out = builder.data();
   std::memcpy(out, bytes, e);
   std::memcpy(out + e, replacement.data(), replacement.length());
   std::memcpy(out + e + replacement.length(), bytes + e + f, c - e - f);
   return builder.finish();
}

uint32_t StringRuntime::octetLengthChar(uint32_t codePoint) {
   if (codePoint == 0) RuntimeException::throwInvalidUTF8SequenceException("", 1);
   // Answers 0 here, before charToUtf8 would raise its error for such a value. Other code points
   // are encoded into a scratch buffer just for the length; 0x20AC gives 3.
   if (codePoint >= 0x80000000) return 0;
   char bytes[6];
   return charToUtf8(bytes, bytes + 6, codePoint);
}

RuntimeString StringRuntime::left(RuntimeString value, int32_t count) {
   if (count == 0) return RuntimeString();
   int64_t characters = characterLength(value);
   // A negative count drops characters from the end: -2 on "abcde" keeps 3. Dropping as many as
   // there are, or more, leaves nothing.
   int64_t kept = count < 0 ? characters + count : std::min<int64_t>(count, characters);
   if (kept <= 0) return RuntimeString();
   if (kept == characters) return value;
   return pieceOf(value, value.data(), value.data() + skipCharacters(value.data(), value.length(), static_cast<uint32_t>(kept)));
}

RuntimeString StringRuntime::right(RuntimeString value, int32_t count) {
   if (count == 0) return RuntimeString();
   // PostgreSQL negates the count in 32 bits, where the smallest count stays negative and so skips nothing.
   if (count == std::numeric_limits<int32_t>::min()) return value;
   int64_t characters = characterLength(value);
   if (count < 0 && -int64_t{count} >= characters) return RuntimeString();
   // Both signs come down to a number of characters to skip in front: on "abcde", count 2 skips 3
   // and gives "de", while count -2 skips 2 and gives "cde". A count above the length skips none.
   int64_t skipped = count < 0 ? -int64_t{count} : characters - std::min<int64_t>(count, characters);
   const char* from = value.data() + skipCharacters(value.data(), value.length(), static_cast<uint32_t>(skipped));
   return pieceOf(value, from, value.data() + value.length());
}

RuntimeString StringRuntime::trimBoth(RuntimeString value, RuntimeString characters) { return trim(value, characters, true, true); }

RuntimeString StringRuntime::trimLeading(RuntimeString value, RuntimeString characters) { return trim(value, characters, true, false); }

RuntimeString StringRuntime::trimTrailing(RuntimeString value, RuntimeString characters) { return trim(value, characters, false, true); }

// Returns the length without a final character that was cut in the middle; the bytes themselves
// stay as they are. An ASCII last byte is complete, so the common case needs one look.
uint32_t StringRuntime::fixTruncatedString(RuntimeString value) {
   const char* bytes = value.data();
   uint32_t length = value.length();
   if (length == 0 || static_cast<unsigned char>(bytes[length - 1]) < 0x80) return length;
   uint32_t start = length - 1;
   while (start > 0 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) --start;
   auto lead = static_cast<unsigned char>(bytes[start]);
   // The last character is whole if its lead byte's length fits. With "a" followed by a lone 0xC3,
   // start is 1 and 1 + 2 exceeds the length 2, so 1 is returned.
   if (lead >= 0xC0 && start + sequenceLength(lead) <= length) return length;
   return start;
}

// The cut character must go first, because it can hide spaces in front of it: "ab", two spaces and
// a lone 0xC3 go from 5 bytes to 4 and then to 2.
uint32_t StringRuntime::trimTruncatedString(RuntimeString value) {
   uint32_t length = fixTruncatedString(value);
   const char* bytes = value.data();
   while (length > 0 && bytes[length - 1] == ' ') --length;
   return length;
}

RuntimeString StringRuntime::splitPart(RuntimeString value, RuntimeString delimiter, int32_t n, const Collator* collation) {
   if (n <= 0) throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "field position must be greater than zero"));
   return fieldOf(value, delimiter, n, collation);
}

// Unlike splitPart it accepts zero and negative numbers, giving the null marker for zero and for a
// field before the first. A positive number past the last field gives an empty string, not null.
RuntimeString StringRuntime::kvSplitPart(RuntimeString value, RuntimeString delimiter, int32_t n, const Collator* collation) {
   if (n == 0) return RuntimeString::nullMarker();
   int64_t wanted = n;
   if (wanted < 0) {
      // There is one more field than delimiters, and -1 means the last one, hence the 2: "a,b,c"
      // has 2 delimiters, so -1 becomes 3, -3 becomes 1 and -4 becomes 0, which gives null.
      wanted += delimiterCount(value, delimiter, collation) + 2;
      if (wanted <= 0) return RuntimeString::nullMarker();
   }
   return fieldOf(value, delimiter, wanted, collation);
}

}
