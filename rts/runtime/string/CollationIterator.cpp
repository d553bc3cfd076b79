// Decoding UTF-8 into collation elements through the compiled tables: blocks of 128 code points, expansions
// and contractions, primaries moved by the locale's script order; restarting a stream and appending elements to
// its buffer.
#include "rts/runtime/string/CollationIterator.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"

#include <algorithm>
#include <bit>

namespace norda {

namespace {

// True for a mask such as 0xFFFF00C0, under which case bits of an element without a primary
// survive, so emit has to drop it. Under 0xFFFF0000 such an element becomes 0 anyway.
bool keepsOnlyPrimaryAndCase(uint32_t mask) { return (mask & 0xFFFF0000) && !(mask & 0xFF00) && (mask & 0xFF); }

// The element with its primary's lead byte moved by the script order.
uint32_t reordered(const CollationReordering& reordering, uint32_t element) {
   uint32_t lead = reordering.leads[element >> 24];
   if (!lead) {
      const uint32_t* ranges = reordering.ranges;
      const uint32_t prefix = element >> 16;
      // The ranges ascend by their start in the upper 24 bits; the low 8 hold the new lead. The
      // range before the first one starting above the prefix covers it, and a prefix below them
      // all keeps its lead.
      const uint32_t* after = std::upper_bound(ranges, ranges + reordering.rangeCount, prefix, [](uint32_t key, uint32_t range) { return key < range >> 8; });
      lead = after == ranges ? element >> 24 : after[-1] & 0xFF;
   }
   return (element & 0x00FFFFFF) | lead << 24;
}

}

uint32_t decodeCollationCharacter(const char*& position, const char* end) noexcept {
   const uint8_t lead = static_cast<uint8_t>(*position);
   if (lead < 0x80) {
      ++position;
      return lead;
   }
   // The leading ones give the length in bytes: C3 A9 starts with two, keeps 3 of its lead, and 3
   // << 6 | 0x29 yields 0xE9.
   const int length = std::countl_one(lead);
   if (length == 1 || length > 6) {
      ++position;
      return 0;
   }
   if (end - position < length) {
      position = end;
      return 0x20;
   }
   uint32_t codePoint = lead & (0x7F >> length);
   for (int i = 1; i < length; ++i) codePoint = codePoint << 6 | (static_cast<uint8_t>(position[i]) & 0x3F);
   position += length;
   return codePoint;
}

CollationIterator::CollationIterator(const char* begin, const char* end, const Collator* collator, uint32_t mask) noexcept
   : position(begin), end(end), collator(collator && collator->version ? collator : &icu72Collations.root()), mask(mask), dropNonPrimary(keepsOnlyPrimaryAndCase(mask)) {}

// The cached block stays valid because the collator stays. With previousBatch 0 the next fill
// starts with one element again, and a null lastSource keeps the first new element from counting
// as a continuation.
void CollationIterator::restart(const char* begin, uint32_t newMask) noexcept {
   position = begin;
   mask = newMask;
   dropNonPrimary = keepsOnlyPrimaryAndCase(newMask);
   count = 0;
   readIndex = 0;
   pendingCount = 0;
   pendingPosition = 0;
   pendingSource = nullptr;
   previousBatch = 0;
   continuations = 0;
   lastSource = nullptr;
}

bool CollationIterator::emit(uint32_t element, const char* source, uint32_t target) noexcept {
   // The second half of a long weight carries the 0xC0 marker (no case bits are both set) and no lead byte.
   if ((element & 0xC0) == 0xC0) element &= ~uint32_t{0xC0};
   else if (collator->reordering && element > 0xFFFF) element = reordered(*collator->reordering, element);
   // An element that masks to 0 is not stored, as 0 marks the end of the stream to readers.
   const uint32_t masked = element & mask;
   if (masked && !(dropNonPrimary && element <= 0xFFFF)) {
      elements[count] = masked;
      sources[count] = reinterpret_cast<uint64_t>(source);
      // lastSource outlives a batch, so the second element of an expansion split over two fills
      // still gets its bit, then bit 0.
      if (source == lastSource) continuations |= uint32_t{1} << count;
      lastSource = source;
      ++count;
   }
   return count < target;
}

// With two elements and a target of 1, the first fills the batch and the second stays pending, at
// start + 1 with a count of 1.
void CollationIterator::emitList(uint32_t start, uint32_t length, const char* source, uint32_t target) noexcept {
   const uint32_t* data = collator->version->ceData;
   for (uint32_t i = 0; i < length; ++i) {
      if (!emit(data[start + i], source, target) && i + 1 < length) {
         pendingPosition = start + i + 1;
         pendingCount = length - i - 1;
         pendingSource = source;
         return;
      }
   }
}

// The last block is remembered even when it has no entries. The initial ~0u matches no block, as a
// shifted code point has at most 25 bits.
uint32_t CollationIterator::entryOf(uint32_t codePoint) noexcept {
   const uint32_t block = codePoint >> 7;
   if (block != lastBlock) {
      lastBlock = block;
      lastBlockEntries = nullptr;
      const uint32_t* data = collator->version->ceData;
      for (const CollationBlockRange& range : collator->ceRanges) {
         // Unsigned subtraction tests both bounds at once: a block below firstBlock wraps to a
         // huge number and fails too.
         if (block - range.firstBlock >= range.blockCount) continue;
         const uint32_t start = data[range.offset + (block - range.firstBlock)];
         if (start != CollationVersion::noBlock) lastBlockEntries = data + start;
         break;
      }
   }
   return lastBlockEntries ? lastBlockEntries[codePoint & 0x7F] : 0;
}

// An entry is an element itself or, with the reference mark in its low byte, the index of a record
// in its upper 24 bits. A record starts with the number of pairs in the high half and of default
// elements in the low half, followed by the pairs of code point and entry, then the defaults.
void CollationIterator::decodeOne(uint32_t target) noexcept {
   const uint32_t* data = collator->version->ceData;
   const char* source = position;
   uint32_t entry = entryOf(decodeCollationCharacter(position, end));
   if ((entry & 0xFF) != CollationVersion::referenceMark) {
      emit(entry, source, target);
      return;
   }
   uint32_t record = entry >> 8;
   if (!(data[record] >> 16)) {
      emitList(record + 1, data[record], source, target);
      return;
   }
   // A contraction: the deepest node reached that has defaults, and where its characters end.
   uint32_t bestStart = 0, bestLength = 0;
   const char* bestEnd = position;
   for (;;) {
      const uint32_t pairs = data[record] >> 16, defaults = data[record] & 0xFFFF;
      if (defaults) {
         bestStart = record + 1 + 2 * pairs;
         bestLength = defaults;
         bestEnd = position;
      }
      if (position == end) break;
      const char* after = position;
      const uint32_t codePoint = decodeCollationCharacter(after, end);
      const uint32_t* first = data + record + 1;
      const uint32_t* found = nullptr;
      // The binary search needs the pairs ascending by code point.
      if (pairs >= 8) {
         uint32_t low = 0, high = pairs;
         while (low < high) {
            const uint32_t middle = (low + high) / 2;
            if (first[2 * middle] < codePoint) low = middle + 1;
            else high = middle;
         }
         if (low < pairs && first[2 * low] == codePoint) found = first + 2 * low;
      } else {
         for (uint32_t i = 0; i < pairs && !found; ++i)
            if (first[2 * i] == codePoint) found = first + 2 * i;
      }
      if (!found) break;
      position = after;
      const uint32_t matched = found[1];
      if ((matched & 0xFF) != CollationVersion::referenceMark) {
         emit(matched, source, target);
         return;
      }
      record = matched >> 8;
      if (!(data[record] >> 16)) {
         emitList(record + 1, data[record], source, target);
         return;
      }
   }
   // The longest match with defaults wins: if a, b leads to a node without defaults and the next
   // character does not match, decoding resumes after a with a's own defaults.
   position = bestEnd;
   emitList(bestStart, bestLength, source, target);
}

void CollationIterator::fill() noexcept {
   const uint32_t target = std::min(bufferCapacity, previousBatch ? 2 * previousBatch : 1);
   count = 0;
   readIndex = 0;
   continuations = 0;
   if (pendingCount) {
      const uint32_t start = pendingPosition, length = pendingCount;
      pendingCount = 0;
      emitList(start, length, pendingSource, target);
   }
   while (count < target && !pendingCount && position < end) decodeOne(target);
   // A batch that ended exactly full leaves the 0 to the next fill. Either way fill delivers at
   // least one element, which next and peek rely on.
   if (count < target && !pendingCount && position >= end) {
      elements[count] = 0;
      sources[count] = reinterpret_cast<uint64_t>(end);
      ++count;
   }
   // The next batch doubles what this one delivered.
   previousBatch = std::max<uint32_t>(count, 1);
}

// Compares with the remaining room instead of adding, which could wrap for a large count. With 30
// elements held, 2 more fit and 3 throw before anything is written.
void appendCollationWeights(CollationIterator& iterator, uint32_t count, uint32_t element) {
   // The buffer is a fixed array: more elements would be written past it.
   if (count > CollationIterator::bufferCapacity - iterator.count)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/runtime/CollationIterator", "{0} collation elements do not fit into the buffer holding {1}", count,
            iterator.count));
   for (uint32_t i = 0; i < count; ++i) {
      iterator.elements[iterator.count] = element;
      iterator.sources[iterator.count] = 0;
      iterator.continuations &= ~(uint32_t{1} << iterator.count);
      ++iterator.count;
   }
}

}
