// LIKE (plain, with an escape byte, case-insensitive), the prefix, suffix and containment tests that
// simple patterns compile to, and the first-occurrence byte search the string functions share.
#include "infra/osdep/CpuInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/StringRuntime";
// Room of the stack buffers a rewritten segment goes to.
constexpr unsigned segmentCapacity = 1024;

[[noreturn]] void throwTooComplex() {
   throw RuntimeException(makeSqlstate("54001"), LocalizedString(modulePath, "The LIKE predicate is too complex."));
}

}

int StringRuntime::likeEscapeByte(RuntimeString escape) {
   if (escape.length() > 1)
      throw RuntimeException(makeSqlstate("22025"), LocalizedString(modulePath, "escape string must be empty or one character"));
   if (escape.length() == 0) return -1;
   return static_cast<unsigned char>(escape.data()[0]);
}

namespace {

// The length of the character whose lead byte is at p: its count of leading one bits, at least 1,
// never past end.
inline const char* nextCharacter(const char* p, const char* end) {
   unsigned lead = static_cast<unsigned char>(*p);
   unsigned length = lead < 0x80 ? 1 : std::max(1, __builtin_clz(~(lead << 24)));
   return static_cast<size_t>(end - p) < length ? end : p + length;
}

// One character back from p, never before begin.
inline const char* previousCharacter(const char* begin, const char* p) {
   --p;
   while (p > begin && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
   return p;
}

}

void StringRuntime::toByteEscape(RuntimeString& pattern, RuntimeString& escape, std::string& storage, bool endingEscapeIsLiteral) {
   if (escape.length() <= 1) return;
   const char* mark = escape.data();
   const char* markEnd = mark + escape.length();
   if (nextCharacter(mark, markEnd) != markEnd)
      throw RuntimeException(makeSqlstate("22025"), LocalizedString(modulePath, "escape string must be empty or one character"));
   const std::string_view markText(mark, escape.length());
   const char* p = pattern.data();
   const char* end = p + pattern.length();
   storage.clear();
   storage.reserve(2 * pattern.length());
   // A lead byte never occurs inside another character, so the escape is found at character starts only.
   bool afterPercent = false;
   while (p < end) {
      const char* next = nextCharacter(p, end);
      if (std::string_view(p, next - p) == markText) {
         storage += '\\';
         if (next < end) {
            const char* escaped = nextCharacter(next, end);
            storage.append(next, escaped);
            next = escaped;
         } else if (afterPercent && endingEscapeIsLiteral) {
            // An escape that ends the pattern after a "%" stands for itself where an escape byte there does.
            storage.append(markText);
         }
      } else {
         if (*p == '\\') storage += '\\';
         afterPercent |= *p == '%';
         storage.append(p, next);
      }
      p = next;
   }
   pattern = RuntimeString::view(storage.data(), static_cast<uint32_t>(storage.size()));
   escape = RuntimeString("\\", 1);
}

namespace {

// Whether the rest of a pattern matches the empty text: only "%" signs, none of them an escape.
bool allPercent(const char* p, const char* end, int escape) {
   for (; p < end; ++p)
      if (*p != '%' || static_cast<unsigned char>(*p) == escape) return false;
   return true;
}

// Whether count bytes at a equal those at b, for a candidate's confirmation: a call to memcmp cost more than the few
// bytes most needles leave, so up to 16 are compared as two words that overlap, one from each end of the range;
// nothing outside the two ranges is read.
template <class Word>
inline bool sameEnds(const char* a, const char* b, size_t count) {
   Word first[2], last[2];
   std::memcpy(&first[0], a, sizeof(Word));
   std::memcpy(&first[1], b, sizeof(Word));
   std::memcpy(&last[0], a + count - sizeof(Word), sizeof(Word));
   std::memcpy(&last[1], b + count - sizeof(Word), sizeof(Word));
   return ((first[0] ^ first[1]) | (last[0] ^ last[1])) == 0;
}

inline bool sameBytes(const char* a, const char* b, size_t count) {
   if (count > 16) return std::memcmp(a, b, count) == 0;
   if (count >= 8) return sameEnds<uint64_t>(a, b, count);
   if (count >= 4) return sameEnds<uint32_t>(a, b, count);
   if (count >= 2) return sameEnds<uint16_t>(a, b, count);
   return count == 0 || *a == *b;
}

// The first of the starts at + i of the mask's bits i whose middle bytes are the needle's (first and last matched).
inline const char* confirmCandidates(const char* at, uint32_t mask, const char* needle, ptrdiff_t span) {
   for (; mask; mask &= mask - 1) {
      const char* candidate = at + __builtin_ctz(mask);
      if (sameBytes(candidate + 1, needle + 1, static_cast<size_t>(span - 1))) return candidate;
   }
   return nullptr;
}

// The search for needles of two bytes or more from p on in [begin, end): the starts whose first and
// last bytes both match are found 16 at a time, each confirmed by its middle bytes; the last starts
// by one block that ends at the text's end, or one by one in a text shorter than a block. Loads never
// reach outside the text.
const char* narrowSearch(const char* begin, const char* p, const char* end, const char* needle, uint32_t needleLength) {
   const ptrdiff_t span = needleLength - 1;
   const __m128i first = _mm_set1_epi8(needle[0]);
   const __m128i last = _mm_set1_epi8(needle[span]);
   auto candidates = [&](const char* at) {
      __m128i a = _mm_cmpeq_epi8(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
      __m128i b = _mm_cmpeq_epi8(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + span)));
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(a, b)));
   };
   for (; end - p >= 16 + span; p += 16)
      if (const char* found = confirmCandidates(p, candidates(p), needle, span)) return found;
   if (end - p <= span) return nullptr;
   if (end - begin >= 16 + span) {
      // The starts from p on are the last ones of the block at the end.
      const char* at = end - 16 - span;
      return confirmCandidates(at, candidates(at) & (~0u << (p - at)), needle, span);
   }
   for (; end - p > span; ++p)
      if (*p == needle[0] && p[span] == needle[span] && sameBytes(p + 1, needle + 1, static_cast<size_t>(span - 1))) return p;
   return nullptr;
}

// Bit i set where the start at + i has the needle's first and last bytes, for 32 starts.
[[gnu::target("avx2")]] inline uint32_t wideCandidates(const char* at, ptrdiff_t span, __m256i first, __m256i last) {
   __m256i a = _mm256_cmpeq_epi8(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
   __m256i b = _mm256_cmpeq_epi8(last, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + span)));
   return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(a, b)));
}

// The same, 32 starts at a time, for texts of a block and more: the last starts by one block that ends at the
// text's end. Aligned to a cache line, so that where its loop falls does not move with unrelated code.
[[gnu::target("avx2"), gnu::aligned(64)]] const char* wideSearch(const char* data, uint32_t length, const char* needle, uint32_t needleLength) {
   const char* p = data;
   const char* end = data + length;
   const ptrdiff_t span = needleLength - 1;
   const __m256i first = _mm256_set1_epi8(needle[0]);
   const __m256i last = _mm256_set1_epi8(needle[span]);
   for (; end - p >= 32 + span; p += 32)
      if (const char* found = confirmCandidates(p, wideCandidates(p, span, first, last), needle, span)) return found;
   if (end - p <= span) return nullptr;
   const char* at = end - 32 - span;
   return confirmCandidates(at, wideCandidates(at, span, first, last) & (~0u << (p - at)), needle, span);
}

// The position after matching the rest of a segment from text (the wildcard steps over one
// character), null on a literal mismatch, or end + 1 when the text ran out first.
const char* matchRest(const char* text, const char* end, const char* segment, const char* segmentEnd, char wildcard) {
   for (; segment < segmentEnd; ++segment) {
      if (text >= end) return end + 1;
      if (*segment == wildcard) {
         text = nextCharacter(text, end);
      } else {
         if (*segment != *text) return nullptr;
         ++text;
      }
   }
   return text;
}

const char* findSegment(const char* position, const char* end, const char* segment, const char* segmentEnd, const char* firstWildcard,
                        char wildcard) {
   auto segmentLength = static_cast<uint32_t>(segmentEnd - segment);
   if (!firstWildcard) {
      const char* found = StringRuntime::findSubstring(position, static_cast<uint32_t>(end - position), segment, segmentLength);
      return found ? found + segmentLength : nullptr;
   }
   auto literal = static_cast<uint32_t>(firstWildcard - segment);
   for (const char* start = position;;) {
      const char* candidate = StringRuntime::findSubstring(start, static_cast<uint32_t>(end - start), segment, literal);
      if (!candidate) return nullptr;
      const char* after = matchRest(candidate + literal, end, firstWildcard, segmentEnd, wildcard);
      if (after == end + 1) return nullptr;
      if (after) return after;
      start = candidate + 1;
   }
}

// The final segment [segment, segmentEnd) anchored at the end of the text [text, end).
bool matchFinal(const char* text, const char* end, const char* segment, const char* segmentEnd, char wildcard) {
   if (static_cast<size_t>(end - text) < static_cast<size_t>(segmentEnd - segment)) return false;
   while (segmentEnd > segment) {
      --segmentEnd;
      if (end <= text) return false;
      if (*segmentEnd == wildcard) {
         end = previousCharacter(text, end);
      } else {
         if (*segmentEnd != end[-1]) return false;
         --end;
      }
   }
   return true;
}

// The shared walk of both byte matchers. escape is -1 without an escape byte.
bool likeBytes(RuntimeString value, RuntimeString pattern, int escape) {
   const char* v = value.data();
   const char* vEnd = v + value.length();
   const char* p = pattern.data();
   const char* pEnd = p + pattern.length();
   if (p == pEnd) return v == vEnd;
   // The prefix.
   while (true) {
      if (v == vEnd) return allPercent(p, pEnd, escape);
      char c = *p;
      // The escape byte comes first: an escape of "_" or "%" makes that byte literal.
      if (static_cast<unsigned char>(c) == escape && escape >= 0) {
         if (p + 1 == pEnd) return false;
         ++p;
         if (*p != *v) return false;
         ++v;
      } else if (c == '%') {
         break;
      } else if (c == '_') {
         v = nextCharacter(v, vEnd);
      } else {
         if (c != *v) return false;
         ++v;
      }
      ++p;
      if (p == pEnd) return v == vEnd;
   }
   char buffer[segmentCapacity];
   while (true) {
      // At a "%": the run of "%" and "_" after it.
      for (; p < pEnd && (*p == '%' || *p == '_') && static_cast<unsigned char>(*p) != escape; ++p) {
         if (*p == '_') {
            if (v == vEnd) return false;
            v = nextCharacter(v, vEnd);
         }
      }
      if (p == pEnd) return true;
      // The segment up to the next unescaped "%".
      const char* segment = p;
      const char* firstWildcard = nullptr;
      bool escaped = false;
      for (; p < pEnd && (*p != '%' || static_cast<unsigned char>(*p) == escape); ++p) {
         if (escape >= 0 && static_cast<unsigned char>(*p) == escape) {
            escaped = true;
            if (p + 1 < pEnd) ++p;
         } else if (*p == '_' && !firstWildcard) {
            firstWildcard = p;
         }
      }
      bool final = p == pEnd;
      // Without an escape byte nothing needs rewriting, so LIKE without escape never runs into the buffer.
      if (final && escape < 0) return matchFinal(v, vEnd, segment, p, '_');
      if (!final && !escaped) {
         const char* after = findSegment(v, vEnd, segment, p, firstWildcard, '_');
         if (!after) return false;
         v = after;
         continue;
      }
      // Rewritten: escapes resolved, "_" as the byte 0.
      unsigned length = 0;
      const char* rewrittenWildcard = nullptr;
      for (const char* q = segment; q < p; ++q) {
         if (length == segmentCapacity) throwTooComplex();
         if (escape >= 0 && static_cast<unsigned char>(*q) == escape) {
            // An escape at the very end stands for itself.
            buffer[length++] = q + 1 < p ? *++q : *q;
         } else if (*q == '_') {
            if (!rewrittenWildcard) rewrittenWildcard = buffer + length;
            buffer[length++] = 0;
         } else {
            buffer[length++] = *q;
         }
      }
      if (final) return matchFinal(v, vEnd, buffer, buffer + length, 0);
      const char* after = findSegment(v, vEnd, buffer, buffer + length, rewrittenWildcard, 0);
      if (!after) return false;
      v = after;
   }
}

// Case-insensitive matching works on lower-cased code points.
struct CharacterReader {
   const char* p;
   const char* end;
   bool atEnd() const { return p >= end; }
   // The lower-case code point of the next character; a sequence cut off by the end reads as a space.
   uint32_t next() {
      auto lead = static_cast<unsigned char>(*p);
      if (lead < 0x80) {
         ++p;
         return lead >= 'A' && lead <= 'Z' ? lead + 32u : lead;
      }
      unsigned length = std::max(1, __builtin_clz(~(static_cast<unsigned>(lead) << 24)));
      if (static_cast<size_t>(end - p) < length) {
         p = end;
         return ' ';
      }
      uint32_t codePoint = length == 1 ? lead : utf8::decodeSequence(reinterpret_cast<const unsigned char*>(p), lead, length);
      p += length;
      return mapLower(codePoint);
   }
   // The lower-case code point of the character before end, which moves back over it.
   uint32_t previous(const char* begin) {
      const char* start = previousCharacter(begin, end);
      CharacterReader reader{start, end};
      uint32_t codePoint = reader.next();
      end = start;
      return codePoint;
   }
};

// A segment as lower-cased code points, 0 for "_"; an escape at the end stands for itself.
unsigned decodeSegment(const char* segment, const char* segmentEnd, int escape, uint32_t* out) {
   unsigned count = 0;
   CharacterReader reader{segment, segmentEnd};
   while (!reader.atEnd()) {
      if (count == segmentCapacity) throwTooComplex();
      auto byte = static_cast<unsigned char>(*reader.p);
      if (escape >= 0 && byte == escape) {
         // An escape at the very end stands for itself.
         if (reader.p + 1 < segmentEnd) ++reader.p;
         out[count++] = reader.next();
      } else if (byte == '_') {
         ++reader.p;
         out[count++] = 0;
      } else {
         out[count++] = reader.next();
      }
   }
   return count;
}

// The leftmost occurrence of the decoded segment in the value from the reader's position: the
// code points before the first wildcard through Knuth-Morris-Pratt, the rest verified after.
bool findInsensitive(CharacterReader& value, const uint32_t* segment, unsigned count) {
   unsigned literal = 0;
   while (literal < count && segment[literal] != 0) ++literal;
   if (literal == 0) {
      // A segment begins with a literal, so only wildcards: one character each.
      for (unsigned i = 0; i < count; ++i) {
         if (value.atEnd()) return false;
         value.next();
      }
      return true;
   }
   int table[segmentCapacity + 1];
   table[0] = -1;
   if (literal > 0) table[1] = 0;
   for (unsigned i = 2; i <= literal; ++i) {
      int k = table[i - 1];
      while (k >= 0 && segment[k] != segment[i - 1]) k = table[k];
      table[i] = k + 1;
   }
   int matched = 0;
   while (!value.atEnd()) {
      uint32_t c = value.next();
      while (matched >= 0 && segment[matched] != c) matched = table[matched];
      ++matched;
      if (static_cast<unsigned>(matched) < literal) continue;
      if (literal == count) return true;
      // Verify the rest on a copy of the reader; on failure continue the scan.
      CharacterReader probe = value;
      bool ok = true;
      for (unsigned i = literal; i < count && ok; ++i) {
         if (probe.atEnd()) return false;
         uint32_t d = probe.next();
         ok = segment[i] == 0 || segment[i] == d;
      }
      if (ok) {
         value = probe;
         return true;
      }
      matched = table[matched];
   }
   return false;
}

}

const char* StringRuntime::findSubstring(const char* data, uint32_t length, const char* needle, uint32_t needleLength) {
   if (needleLength == 0) return data;
   if (needleLength > length) return nullptr;
   if (needleLength == 1) return static_cast<const char*>(std::memchr(data, needle[0], length));
   if (length >= 32 + needleLength - 1 && CpuInfo::hasAvx2()) return wideSearch(data, length, needle, needleLength);
   return narrowSearch(data, data, data + length, needle, needleLength);
}

const char* StringRuntime::findLikeSegment(const char* position, const char* end, const char* segment, const char* segmentEnd,
                                           const char* firstWildcard) {
   return findSegment(position, end, segment, segmentEnd, firstWildcard, '_');
}

bool StringRuntime::like(RuntimeString value, RuntimeString pattern) { return likeBytes(value, pattern, -1); }

bool StringRuntime::likeWithEscape(RuntimeString value, RuntimeString pattern, RuntimeString escape) {
   std::string rewritten;
   toByteEscape(pattern, escape, rewritten, true);
   return likeBytes(value, pattern, likeEscapeByte(escape));
}

bool StringRuntime::likeInsensitive(RuntimeString value, RuntimeString pattern, RuntimeString escapeString) {
   std::string rewritten;
   toByteEscape(pattern, escapeString, rewritten, true);
   int escape = likeEscapeByte(escapeString);
   CharacterReader v{value.data(), value.data() + value.length()};
   const char* p = pattern.data();
   const char* pEnd = p + pattern.length();
   if (p == pEnd) return v.atEnd();
   while (true) {
      if (v.atEnd()) return allPercent(p, pEnd, escape);
      auto c = static_cast<unsigned char>(*p);
      const bool escaped = escape >= 0 && c == escape;
      if (c == '%' && !escaped) break;
      if (c == '_' && !escaped) {
         v.p = nextCharacter(v.p, v.end);
         ++p;
      } else {
         if (escaped) {
            if (p + 1 == pEnd) return false;
            ++p;
         }
         CharacterReader literal{p, pEnd};
         if (literal.next() != v.next()) return false;
         p = literal.p;
      }
      if (p == pEnd) return v.atEnd();
   }
   uint32_t segment[segmentCapacity];
   while (true) {
      for (; p < pEnd && (*p == '%' || *p == '_') && static_cast<unsigned char>(*p) != escape; ++p) {
         if (*p == '_') {
            if (v.atEnd()) return false;
            v.p = nextCharacter(v.p, v.end);
         }
      }
      if (p == pEnd) return true;
      const char* start = p;
      for (; p < pEnd && (*p != '%' || static_cast<unsigned char>(*p) == escape); ++p)
         if (escape >= 0 && static_cast<unsigned char>(*p) == escape && p + 1 < pEnd) ++p;
      unsigned count = decodeSegment(start, p, escape, segment);
      if (p == pEnd) {
         const char* begin = v.p;
         CharacterReader tail{begin, v.end};
         for (unsigned i = count; i > 0; --i) {
            if (tail.end <= begin) return false;
            uint32_t d = tail.previous(begin);
            if (segment[i - 1] != 0 && segment[i - 1] != d) return false;
         }
         return true;
      }
      if (!findInsensitive(v, segment, count)) return false;
   }
}

bool StringRuntime::beginsWith(RuntimeString value, RuntimeString prefix) {
   uint32_t length = prefix.length();
   if (value.length() < length) return false;
   return std::memcmp(value.data(), prefix.data(), length) == 0;
}

bool StringRuntime::endsWith(RuntimeString value, RuntimeString suffix) {
   uint32_t length = suffix.length();
   if (value.length() < length) return false;
   return std::memcmp(value.data() + value.length() - length, suffix.data(), length) == 0;
}

bool StringRuntime::containsSubstring(RuntimeString value, RuntimeString needle) {
   return findSubstring(value.data(), value.length(), needle.data(), needle.length()) != nullptr;
}

bool StringRuntime::containsSubstrings(RuntimeString value, RuntimeString needles, const uint32_t* list) {
   uint32_t count = list[0] & 0x7FFFFFFF;
   const char* position = value.data();
   const char* end = position + value.length();
   for (uint32_t i = 0; i < count; ++i) {
      const char* needle = needles.data() + list[1 + 2 * i];
      uint32_t length = list[2 + 2 * i];
      const char* found = findSubstring(position, static_cast<uint32_t>(end - position), needle, length);
      if (!found) return false;
      position = found + length;
   }
   return true;
}

}
