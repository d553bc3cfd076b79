// Equality, order and hashing of strings under a collator, over the element streams of the compiled
// collation tables: the levels are compared one after another (primary, secondary, tertiary), the bytes
// decide last at the byte-wise strength, and the hash codes the same elements equality compares, folding
// characters through the collator's folding tables as far as they go. Equality
// compares ASCII text 8 bytes at a time where the locale's ASCII characters allow it, and both equality and
// order settle the ASCII start of two texts through the locale's ASCII weight table, making elements only from
// where it cannot decide.
#include "infra/util/Utf8.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/common/StoredString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace norda {

namespace {

constexpr uint32_t primaryMask = 0xFFFF0000;
constexpr uint32_t secondaryMask = 0xFF00;

bool compares(const Collator* collator) { return collator && collator->strength != Collator::byteWiseStrength; }

int sign(int64_t difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

int compareBytes(RuntimeString left, RuntimeString right) {
   return sign(std::string_view(left.data(), left.length()).compare(std::string_view(right.data(), right.length())));
}

// The order of two texts equal at every level: their bytes at the byte-wise strength, the JIS order with it.
int tieBreak(RuntimeString left, RuntimeString right, const Collator& collator) {
   if (collator.strength == Collator::byteWiseStrength) return compareBytes(left, right);
   if (collator.jis) return StringRuntime::compareJisTail(collator, left.data(), left.data() + left.length(), right.data(), right.data() + right.length());
   return 0;
}

// Hiragana letters and iteration marks; the sound marks between them take the class of the character before.
bool isHiragana(uint32_t codePoint) { return (codePoint >= 0x3040 && codePoint <= 0x3094) || codePoint == 0x309D || codePoint == 0x309E; }
bool isSoundMark(uint32_t codePoint) { return codePoint >= 0x3099 && codePoint <= 0x309C; }

// The code point at a character start; 0 past the end.
uint32_t codePointAt(const char* p, const char* end) {
   if (p >= end) return 0;
   const auto lead = static_cast<uint8_t>(*p);
   if (lead < 0x80) return lead;
   const int length = std::countl_one(lead);
   if (length < 2 || length > 4 || end - p < length) return 0;
   uint32_t codePoint = lead & (0x7F >> length);
   for (int i = 1; i < length; ++i) codePoint = codePoint << 6 | (static_cast<uint8_t>(p[i]) & 0x3F);
   return codePoint;
}

// The tertiary byte as it orders: upper case first flips the case bits.
uint32_t tertiaryOrder(uint32_t element, const Collator& collator) {
   const uint32_t tertiary = element & 0xFF;
   return collator.upperFirst && tertiary >= 2 ? tertiary ^ 0xC0 : tertiary;
}

struct Range {
   const char* begin;
   const char* end;
};

Range rangeOf(const RuntimeString& text) { return {text.data(), text.data() + text.length()}; }

// The first difference of the two streams under a mask, -1, 0 or 1; an ended stream sorts first.
int compareLevel(const Collator& collator, Range a, Range b, uint32_t mask, bool tertiary) {
   CollationIterator left(a.begin, a.end, &collator, mask), right(b.begin, b.end, &collator, mask);
   for (;;) {
      uint32_t x = left.next(), y = right.next();
      if (tertiary) {
         x = tertiaryOrder(x, collator);
         y = tertiaryOrder(y, collator);
      }
      if (x != y) return x < y ? -1 : 1;
      if (!x) return 0;
   }
}

// The case bits of the primary elements under the accent-insensitive mask, in step: lower case is no
// absent element there.
int compareCase(const Collator& collator, Range a, Range b) {
   CollationIterator left(a.begin, a.end, &collator, collator.mask), right(b.begin, b.end, &collator, collator.mask);
   for (;;) {
      const uint32_t x = left.next(), y = right.next();
      if (!x || !y) return x ? 1 : y ? -1 : 0;
      const uint32_t cx = tertiaryOrder(x | 1, collator) & 0xC0, cy = tertiaryOrder(y | 1, collator) & 0xC0;
      if (cx != cy) return cx < cy ? -1 : 1;
   }
}

uint32_t countSecondaries(const Collator& collator, Range range) {
   CollationIterator iterator(range.begin, range.end, &collator, secondaryMask);
   uint32_t count = 0;
   while (iterator.next()) ++count;
   return count;
}

// Secondary weights compared from the end: the streams aligned at their ends, the last difference decides.
int compareSecondariesBackwards(const Collator& collator, Range a, Range b) {
   const uint32_t countA = countSecondaries(collator, a), countB = countSecondaries(collator, b);
   CollationIterator left(a.begin, a.end, &collator, secondaryMask), right(b.begin, b.end, &collator, secondaryMask);
   for (uint32_t i = countB; i < countA; ++i) left.next();
   for (uint32_t i = countA; i < countB; ++i) right.next();
   int verdict = 0;
   for (;;) {
      const uint32_t x = left.next(), y = right.next();
      if (!x || !y) break;
      if (x != y) verdict = x < y ? -1 : 1;
   }
   if (verdict) return verdict;
   return countA == countB ? 0 : countA < countB ? -1 : 1;
}

// The order of two texts under the collator; the element comparison starts at offset in both, where their
// same bytes before it give the same elements. Secondaries compared backwards need the whole texts, since the
// streams are aligned at their ends.
int compareCollated(RuntimeString leftText, RuntimeString rightText, const Collator& collator, size_t offset) {
   const Range wholeA = rangeOf(leftText), wholeB = rangeOf(rightText);
   const Range a{wholeA.begin + offset, wholeA.end}, b{wholeB.begin + offset, wholeB.end};
   CollationIterator left(a.begin, a.end, &collator, collator.mask), right(b.begin, b.end, &collator, collator.mask);
   // The levels restart where both streams last began a character together after equal elements.
   const char* restartA = a.begin;
   const char* restartB = b.begin;
   const char* previousA = nullptr;
   const char* previousB = nullptr;
   uint32_t x, y;
   for (;;) {
      const char* sourceA = left.nextSource();
      const char* sourceB = right.nextSource();
      x = left.next();
      y = right.next();
      if (x != y) break;
      if (!x) return tieBreak(leftText, rightText, collator);
      if (sourceA != previousA && sourceB != previousB) {
         restartA = sourceA;
         restartB = sourceB;
      }
      previousA = sourceA;
      previousB = sourceB;
   }
   if (x > 0xFFFF && y > 0xFFFF && (x >> 16) != (y >> 16)) return (x >> 16) < (y >> 16) ? -1 : 1;
   int secondaryVerdict = 0, tertiaryVerdict = 0;
   if ((x & secondaryMask) && (y & secondaryMask) && (x & secondaryMask) != (y & secondaryMask))
      secondaryVerdict = (x & secondaryMask) < (y & secondaryMask) ? -1 : 1;
   const uint32_t tx = tertiaryOrder(x, collator), ty = tertiaryOrder(y, collator);
   if (tx && ty && tx != ty) tertiaryVerdict = tx < ty ? -1 : 1;
   if (!x) return -1;
   if (!y) return 1;
   const Range restartedA{restartA, a.end}, restartedB{restartB, b.end};
   if (int order = compareLevel(collator, restartedA, restartedB, primaryMask, false)) return order;
   if (collator.mask & secondaryMask) {
      int order = 0;
      if (collator.frenchSecondary) order = compareSecondariesBackwards(collator, wholeA, wholeB);
      else order = secondaryVerdict ? secondaryVerdict : compareLevel(collator, restartedA, restartedB, secondaryMask, false);
      if (order) return order;
   }
   if (collator.mask & 0xFF) {
      int order = 0;
      if (!(collator.mask & secondaryMask)) order = compareCase(collator, restartedA, restartedB);
      else order = tertiaryVerdict ? tertiaryVerdict : compareLevel(collator, restartedA, restartedB, collator.mask & 0xFF, true);
      if (order) return order;
   }
   return tieBreak(leftText, rightText, collator);
}

// The UTF-8 form of a character(1) value as a string; 0, the empty value, and values of 31 bits and more have
// no bytes.
constexpr uint64_t byteOnes = 0x0101010101010101;
constexpr uint64_t highBits = 0x8080808080808080;

// Up to 8 bytes as a little-endian word, zero-extended.
uint64_t wordAt(const char* p, size_t length) {
   uint64_t word = 0;
   std::memcpy(&word, p, length);
   return word;
}

// The word with 'A' to 'Z' made lower case; its bytes are ASCII.
uint64_t foldAsciiCase(uint64_t word) {
   const uint64_t atLeastA = word + byteOnes * (0x80 - 'A');
   const uint64_t aboveZ = word + byteOnes * (0x80 - 'Z' - 1);
   return word | ((atLeastA & ~aboveZ & highBits) >> 2);
}

// Whether some byte of the word is a control character (0x01 to 0x1F, or 0x7F), whose elements the word's
// bytes do not tell.
bool hasControl(uint64_t word) {
   for (; word; word >>= 8) {
      const uint64_t byte = word & 0xFF;
      if ((byte && byte < 0x20) || byte == 0x7F) return true;
   }
   return false;
}

// Equality decided 8 bytes at a time while both texts are ASCII, for collators whose printable ASCII
// characters are distinct single elements (asciiContext not 0): equal words, or ignoring case words equal
// without it, go on, and other printable words make the texts different. Otherwise (a non-ASCII byte, a
// control character) both ranges are moved to where the element comparison starts and false is returned:
// the start of the word, or asciiContext bytes before its first non-ASCII byte, so that a character a
// combining mark belongs to is decoded with it.
bool equalByAsciiWords(const Collator& collator, Range& a, Range& b, bool& equal) {
   const bool ignoreCase = collator.strength < 2;
   const char* const start = a.begin;
   for (;;) {
      const size_t leftBytes = std::min<size_t>(a.end - a.begin, 8), rightBytes = std::min<size_t>(b.end - b.begin, 8);
      const uint64_t x = wordAt(a.begin, leftBytes), y = wordAt(b.begin, rightBytes);
      if ((x | y) & highBits) {
         const size_t first = static_cast<size_t>(std::countr_zero((x | y) & highBits)) / 8;
         if (first < collator.asciiContext) {
            const size_t back = std::min<size_t>(collator.asciiContext - first, a.begin - start);
            a.begin -= back;
            b.begin -= back;
         }
         return false;
      }
      if (x == y || (ignoreCase && foldAsciiCase(x) == foldAsciiCase(y))) {
         // Equal words of different lengths cannot be: no text holds a byte 0.
         if (leftBytes < 8 || rightBytes < 8 || (a.end - a.begin == 8 && b.end - b.begin == 8)) {
            equal = true;
            return true;
         }
         a.begin += 8;
         b.begin += 8;
         continue;
      }
      if (hasControl(x) || hasControl(y)) return false;
      equal = false;
      return true;
   }
}

// Whether the word holds 8 printable ASCII bytes (0x20 to 0x7E).
bool isPrintableAscii(uint64_t word) {
   const uint64_t belowSpace = (word - byteOnes * 0x20) & ~word;
   const uint64_t isDelete = word ^ (byteOnes * 0x7F);
   const uint64_t deletes = (isDelete - byteOnes) & ~isDelete;
   return !((word | belowSpace | deletes) & highBits);
}

// How far the ASCII starts of two texts settle their order through the collator's ASCII weight table: the
// same bytes of known weight go on; at the first pair of different bytes, different weights (primaries)
// decide at every strength. Otherwise the offset where the element comparison starts: the first byte that is
// not ASCII, has no weight (or one that holds only before ASCII, and a non-ASCII character follows), or
// differs from the other in the case or accent of one primary only.
struct AsciiStart {
   int order;
   size_t offset;
};

AsciiStart compareAsciiStart(const Collator& collator, RuntimeString left, RuntimeString right) {
   const auto* a = reinterpret_cast<const unsigned char*>(left.data());
   const auto* b = reinterpret_cast<const unsigned char*>(right.data());
   const size_t shorter = std::min(left.length(), right.length());
   size_t i = 0;
   // The weights are ranks of primaries: of no use under a mask without them.
   if (!(collator.mask & primaryMask)) return {0, 0};
   // Printable ASCII characters all have weights where ASCII words compare as bytes.
   if (collator.asciiContext)
      for (uint64_t x; i + 8 <= shorter && (x = wordAt(left.data() + i, 8)) == wordAt(right.data() + i, 8) && isPrintableAscii(x);) i += 8;
   const uint8_t* weights = asciiWeightsOf(collator);
   auto asciiFollows = [](const unsigned char* text, size_t length, size_t at) { return at + 1 == length || text[at + 1] < 0x80; };
   for (; i < shorter; ++i) {
      const unsigned char x = a[i], y = b[i];
      if ((x | y) >= 0x80 || !weights[x] || !weights[y]) break;
      if (((weights[x] | weights[y]) & 0x80) && !(asciiFollows(a, left.length(), i) && asciiFollows(b, right.length(), i))) break;
      if (x == y) continue;
      const uint8_t wx = weights[x] & 0x7F, wy = weights[y] & 0x7F;
      if (wx != wy) return {wx < wy ? -1 : 1, i};
      break;
   }
   return {0, i};
}

RuntimeString char1Text(uint32_t codePoint, char (&bytes)[6]) {
   uint32_t length = 0;
   if (codePoint == 0) {
   } else if (codePoint < 0x80) {
      bytes[length++] = static_cast<char>(codePoint);
   } else if (codePoint < (1u << 31)) {
      int extra = codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : codePoint < 0x200000 ? 3 : codePoint < 0x4000000 ? 4 : 5;
      const uint8_t leads[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
      bytes[length++] = static_cast<char>(leads[extra] | (codePoint >> (6 * extra)));
      for (int i = extra - 1; i >= 0; --i) bytes[length++] = static_cast<char>(0x80 | ((codePoint >> (6 * i)) & 0x3F));
   }
   return RuntimeString(bytes, length);
}


// The folded byte stream of a collated hash, fed in 8-byte little-endian words to two CRC-32C lanes started
// from the halves of the seed.
class FoldedStream {
   public:
   explicit FoldedStream(uint64_t seed) : high(static_cast<uint32_t>(seed >> 32)), low(static_cast<uint32_t>(seed)) {}

   void add(uint8_t byte) {
      buffer |= uint64_t{byte} << (8 * filled);
      if (++filled == 8) {
         feed(buffer);
         buffer = 0;
         filled = 0;
      }
   }
   // Appends length (1 to 8) bytes held in a word.
   void addBytes(uint64_t word, size_t length) {
      if (length < 8) {
         for (size_t i = 0; i < length; ++i) add(static_cast<uint8_t>(word >> (8 * i)));
      } else if (!filled) {
         feed(word);
      } else {
         feed(buffer | word << (8 * filled));
         buffer = word >> (64 - 8 * filled);
      }
   }
   // The code of an element: the byte of an ASCII character's element, otherwise appendElementCode's.
   void addElement(uint32_t element, const uint32_t* asciiCodes) {
      const uint32_t count = asciiCodes[0];
      const uint32_t* elements = asciiCodes + 1;
      const uint32_t* found = std::lower_bound(elements, elements + count, element);
      if (found != elements + count && *found == element) {
         add(static_cast<uint8_t>(elements[count + (found - elements)]));
         return;
      }
      appendElementCode(element, [this](uint8_t byte) { add(byte); });
   }
   uint64_t finish() {
      if (filled) feed(buffer);
      return uint64_t{high} << 32 | low;
   }

   private:
   void feed(uint64_t word) {
      high = crc32c(high, &word, sizeof word);
      low = crc32c(low, &word, sizeof word);
   }

   uint32_t high, low;
   uint64_t buffer = 0;
   size_t filled = 0;
};

// The folding block of a code point at one strength, the last block kept for the characters after it.
class FoldBlocks {
   public:
   FoldBlocks(const Collator& tables, uint32_t strength) : version(*tables.version), ranges(tables.foldRanges[strength]) {}

   const uint8_t* of(uint32_t codePoint) {
      const uint32_t block = codePoint >> 7;
      if (block != lastBlock) {
         lastBlock = block;
         uint32_t offset = 0;
         for (const CollationBlockRange& range : ranges)
            if (block - range.firstBlock < range.blockCount) {
               offset = version.foldIndex[range.offset + (block - range.firstBlock)];
               break;
            }
         lastEntries = version.foldData + offset;
      }
      return lastEntries;
   }

   private:
   const CollationVersion& version;
   const CollationBlockRange (&ranges)[2];
   uint32_t lastBlock = ~0u;
   const uint8_t* lastEntries = nullptr;
};

// The collated hash of a text: the code of its element stream under the collator's mask, before script
// reordering where that moves no two primaries onto one. Printable ASCII goes 8 bytes at a time where the locale
// folds it to itself, other characters through the folding tables, and from the first one these cannot fold
// (a contraction may start there) the elements are coded one by one.
template <bool ignoreCase>
uint64_t hashFolded(RuntimeString text, uint64_t seed, const Collator& collator) {
   const Collator& tables = collator.version ? collator : icu72Collations.root();
   const uint32_t strength = collator.strength;
   const bool rawAscii = tables.rawAscii >> strength & 1;
   FoldedStream stream(seed);
   FoldBlocks blocks(tables, strength);
   const char* position = text.data();
   const char* const end = position + text.length();
   const uint32_t* asciiCodes = tables.version->foldAscii + tables.foldAscii[strength];
   if (tables.hashesReordered) {
      // Nothing is folded: the elements go in pairs, one word each.
      CollationIterator elements(position, end, &tables, collator.mask);
      for (;;) {
         const uint64_t first = elements.next();
         if (!first) break;
         const uint64_t second = elements.next();
         stream.addBytes(first << 32 | second, 8);
         if (!second) break;
      }
      return stream.finish();
   }
   while (position < end) {
      if (rawAscii) {
         const size_t length = std::min<size_t>(end - position, 8);
         uint64_t word = wordAt(position, length);
         // Bytes past the end read as spaces, which are printable.
         const uint64_t padded = length == 8 ? word : word | (byteOnes * ' ') << (8 * length);
         size_t plain = length;
         if (!isPrintableAscii(padded)) {
            plain = 0;
            while (plain < length && static_cast<uint8_t>(word >> (8 * plain)) >= 0x20 && static_cast<uint8_t>(word >> (8 * plain)) < 0x7F) ++plain;
         }
         if (plain) {
            if (ignoreCase) word = foldAsciiCase(word);
            stream.addBytes(word, plain);
            position += plain;
            continue;
         }
      }
      const char* start = position;
      const uint32_t codePoint = decodeCollationCharacter(position, end);
      const uint8_t* block = blocks.of(codePoint);
      const uint8_t fold = block[codePoint & 0x7F];
      if (fold == 0) {
         Collator unreordered = tables;
         unreordered.reordering = nullptr;
         CollationIterator elements(start, end, &unreordered, collator.mask);
         for (uint32_t element; (element = elements.next());) stream.addElement(element, asciiCodes);
         break;
      }
      if (fold == 1) continue;
      if (fold < 0x80) {
         stream.add(fold);
         continue;
      }
      uint16_t offset;
      std::memcpy(&offset, block + 128 + 2 * (fold - 0x80), sizeof offset);
      for (const uint8_t* byte = block + offset; *byte; ++byte) stream.add(*byte);
   }
   return stream.finish();
}

}

bool StringRuntime::eqStringWithCollationSlowPath(RuntimeString left, RuntimeString right, const Collator* collator) {
   if (left.length() == right.length() && std::memcmp(left.data(), right.data(), left.length()) == 0) return true;
   Range l = rangeOf(left), r = rangeOf(right);
   if (collator->asciiContext) {
      bool equal = false;
      if (equalByAsciiWords(*collator, l, r, equal)) return equal;
   } else {
      const AsciiStart start = compareAsciiStart(*collator, left, right);
      if (start.order) return false;
      if (start.offset == left.length() && start.offset == right.length()) return true;
      l.begin += start.offset;
      r.begin += start.offset;
   }
   CollationIterator a(l.begin, l.end, collator, collator->mask);
   CollationIterator b(r.begin, r.end, collator, collator->mask);
   for (;;) {
      const uint32_t x = a.next();
      if (x != b.next()) return false;
      if (!x) return !collator->jis || compareJisTail(*collator, l.begin, l.end, r.begin, r.end) == 0;
   }
}

int StringRuntime::compareJisTail(const Collator& collator, const char* leftBegin, const char* leftEnd, const char* rightBegin, const char* rightEnd) {
   // The same bytes have the same classes: skip them 8 at a time, then back to where their character starts.
   size_t same = 0;
   const size_t shorter = std::min<size_t>(leftEnd - leftBegin, rightEnd - rightBegin);
   while (same + 8 <= shorter && wordAt(leftBegin + same, 8) == wordAt(rightBegin + same, 8)) same += 8;
   if (leftEnd - leftBegin == rightEnd - rightBegin && std::memcmp(leftBegin + same, rightBegin + same, shorter - same) == 0) return 0;
   while (same > 0 && (static_cast<uint8_t>(leftBegin[same]) & 0xC0) == 0x80) --same;
   CollationIterator left(leftBegin + same, leftEnd, &collator, primaryMask), right(rightBegin + same, rightEnd, &collator, primaryMask);
   bool leftHiragana = false, rightHiragana = false;
   for (;;) {
      const char* leftSource = left.nextSource();
      const char* rightSource = right.nextSource();
      if (!left.next() || !right.next()) return 0;
      const uint32_t leftCode = codePointAt(leftSource, leftEnd), rightCode = codePointAt(rightSource, rightEnd);
      if (!isSoundMark(leftCode)) leftHiragana = isHiragana(leftCode);
      if (!isSoundMark(rightCode)) rightHiragana = isHiragana(rightCode);
      if (leftHiragana != rightHiragana) return leftHiragana ? -1 : 1;
   }
}

bool StringRuntime::eqStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator) {
   if (left.words[0] == right.words[0] && left.words[1] == right.words[1]) return true;
   if (!compares(collator)) return left.length() == right.length() && std::memcmp(left.data(), right.data(), left.length()) == 0;
   return eqStringWithCollationSlowPath(left, right, collator);
}

int StringRuntime::cmpStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator) {
   if (left.words[0] == right.words[0] && left.words[1] == right.words[1]) return 0;
   if (!collator) return compareBytes(left, right);
   const AsciiStart start = compareAsciiStart(*collator, left, right);
   if (start.order) return start.order;
   return compareCollated(left, right, *collator, start.offset);
}

int StringRuntime::cmpStoredStrings(RuntimeString left, RuntimeString right, const StoredStringOrder* order) {
   return cmpStringWithCollation(resolveStoredString(left, order->leftTuple), resolveStoredString(right, order->rightTuple), order->collator);
}

int StringRuntime::cmpString(RuntimeString left, RuntimeString right) { return compareBytes(left, right); }

bool StringRuntime::eqString(RuntimeString left, RuntimeString right) {
   // The first words hold the length and the first bytes in either form; inline strings are their words.
   if (left.words[0] != right.words[0]) return false;
   if (left.words[1] == right.words[1]) return true;
   return !left.isInline() && std::memcmp(left.data(), right.data(), left.length()) == 0;
}

int StringRuntime::cmpStringChar1(RuntimeString left, uint32_t right) {
   if (left.length() == 0) return right == 0 ? 0 : -1;
   const auto* bytes = reinterpret_cast<const unsigned char*>(left.data());
   const unsigned char lead = bytes[0];
   const unsigned length = lead < 0x80 ? 1 : std::max(1, __builtin_clz(~(static_cast<unsigned>(lead) << 24)));
   // A sequence cut off by the end reads as a blank.
   const uint32_t first = length > left.length() ? ' ' : length == 1 ? lead : utf8::decodeSequence(bytes, lead, length);
   if (first != right) return first < right ? -1 : 1;
   return length < left.length() ? 1 : 0;
}

int StringRuntime::cmpStringChar1WithCollation(RuntimeString left, uint32_t right, const Collator* collator) {
   // Trailing blanks never decide between a character(1) value and a string, as with character(n): the string
   // is compared without them, and the blank is the empty text.
   char bytes[6];
   return cmpStringWithCollation(trimString(left), char1Text(right == ' ' ? 0 : right, bytes), collator);
}

int StringRuntime::cmpChar1WithCollation(uint32_t left, uint32_t right, const Collator* collator) {
   if (left == right) return 0;
   char leftBytes[6], rightBytes[6];
   return cmpStringWithCollation(char1Text(left, leftBytes), char1Text(right, rightBytes), collator);
}

uint64_t StringRuntime::hashStringWithCollation(RuntimeString text, uint64_t seed, const Collator* collator) {
   if (!compares(collator)) return RuntimeFunctions::hash64crcString(text, seed);
   return collator->strength < 2 ? hashStringWithCaseInsensitiveCollation(text, seed, collator) : hashStringWithCaseSensitiveCollation(text, seed, collator);
}

uint64_t StringRuntime::hashStringWithCaseInsensitiveCollation(RuntimeString text, uint64_t seed, const Collator* collator) {
   return hashFolded<true>(text, seed, *collator);
}

uint64_t StringRuntime::hashStringWithCaseSensitiveCollation(RuntimeString text, uint64_t seed, const Collator* collator) {
   return hashFolded<false>(text, seed, *collator);
}

}
