// The run-time functions that table partitions share: chunk memory, the deleted marker, summary
// words over version slots, the deleted set, string cells and the CRC hash of keys.
#include "infra/util/MemoryRegion.hpp"
#include "infra/osdep/Memory.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <immintrin.h>

namespace norda {

namespace {

constexpr uint64_t groupSize = 1024;

uint32_t summaryFirst(uint32_t word) { return word >> 16; }
uint32_t summaryEnd(uint32_t word) { return word & 0xFFFF; }

// Keys are mostly short: both lanes in one loop, the rest of the bytes read as a word by loads within them, and the
// processor's check made once per key rather than once per step.
[[gnu::target("sse4.2")]] uint64_t hashByInstruction(const char* bytes, uint64_t length, uint64_t seed) {
   uint64_t high = seed >> 32, low = static_cast<uint32_t>(seed);
   for (; length >= 8; bytes += 8, length -= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      high = _mm_crc32_u64(high, word);
      low = _mm_crc32_u64(low, word);
   }
   if (length) {
      uint64_t word = RuntimeString::paddedWord(bytes, static_cast<uint32_t>(length));
      high = _mm_crc32_u64(high, word);
      low = _mm_crc32_u64(low, word);
   }
   return (high << 32) | low;
}

}

uint64_t RuntimeFunctions::hash64crc(const void* bytes, uint64_t length, uint64_t seed) {
   // The lanes go over whole 8-byte words, the remaining bytes as one zero-padded word, as the
   // crc32 steps of generated code go over them: both must give the same hash of a key.
   if (detail::hasCrc32cInstruction()) return hashByInstruction(static_cast<const char*>(bytes), length, seed);
   uint32_t high = static_cast<uint32_t>(seed >> 32), low = static_cast<uint32_t>(seed);
   uint64_t whole = length & ~uint64_t{7};
   high = crc32c(high, bytes, whole);
   low = crc32c(low, bytes, whole);
   if (whole < length) {
      uint8_t tail[8] = {};
      std::memcpy(tail, static_cast<const uint8_t*>(bytes) + whole, length - whole);
      high = crc32c(high, tail, sizeof tail);
      low = crc32c(low, tail, sizeof tail);
   }
   return (uint64_t{high} << 32) | low;
}

uint64_t RuntimeFunctions::hash64crcString(RuntimeString value, uint64_t seed) {
   return hash64crc(value.data(), value.length(), seed);
}

uint64_t RuntimeFunctions::hash64aes(const void* bytes, uint64_t length, uint64_t seed) { return hash64crc(bytes, length, seed); }

uint64_t RuntimeFunctions::hash64aesString(RuntimeString value, uint64_t seed) { return hash64crcString(value, seed); }

void* RuntimeFunctions::allocOnNode(uint64_t, uint64_t size) { return size ? allocateMemory(size) : nullptr; }

void RuntimeFunctions::freeOnNode(uint64_t, void* pointer, uint64_t) { freeMemory(pointer); }

VersionRecord* RuntimeFunctions::getStaticDeleted() {
   static VersionRecord deletedMarker{0, 0, nullptr, UndoEntryKind::Delete};
   return &deletedMarker;
}

void RuntimeFunctions::insertInSummary(uint32_t* word, uint64_t tupleId) {
   uint32_t r = static_cast<uint32_t>(tupleId % groupSize);
   uint32_t first = summaryFirst(*word), end = summaryEnd(*word);
   if (first == end) {
      *word = (r << 16) | (r + 1);
      return;
   }
   if (r < first) first = r;
   if (r >= end) end = r + 1;
   *word = (first << 16) | end;
}

void RuntimeFunctions::removeFromSummary(uint32_t* word, uint64_t tupleId) {
   uint32_t r = static_cast<uint32_t>(tupleId % groupSize);
   uint32_t first = summaryFirst(*word), end = summaryEnd(*word);
   if (first == end) return;
   if (r == first)
      *word = ((first + 1) << 16) | end;
   else if (r + 1 == end)
      *word = (first << 16) | (end - 1);
}

uint64_t RuntimeFunctions::findModifiedRange(VersionRecord* const* versions, uint32_t*, uint64_t from, uint64_t to) {
   for (uint64_t p = from; p < to; ++p)
      if (!versions[p]) return p;
   return to;
}

uint64_t RuntimeFunctions::findUnmodifiedRange(VersionRecord* const* versions, uint32_t* summary, uint64_t from,
   uint64_t to) {
   uint64_t p = from;
   while (p < to) {
      uint64_t group = p / groupSize, groupBase = group * groupSize;
      std::atomic_ref<uint32_t> wordRef(summary[group]);
      uint32_t word = wordRef.load(std::memory_order_relaxed);
      uint64_t first = groupBase + summaryFirst(word), end = groupBase + summaryEnd(word);
      if (first < end) {
         uint64_t start = std::max(p, first), stop = std::min(end, to);
         for (uint64_t q = start; q < stop; ++q)
            if (std::atomic_ref<VersionRecord* const>(versions[q]).load(std::memory_order_relaxed)) {
               // Slots before q in the range were empty: when the scan began at the range's first
               // slot, the word can start at q; losing the exchange to a writer is harmless.
               if (start == first && q > first) {
                  uint32_t narrowed = (static_cast<uint32_t>(q - groupBase) << 16) | summaryEnd(word);
                  wordRef.compare_exchange_strong(word, narrowed, std::memory_order_relaxed);
               }
               return q;
            }
         // The whole range was examined and is empty.
         if (start == first && stop == end) wordRef.compare_exchange_strong(word, 0, std::memory_order_relaxed);
      }
      p = groupBase + groupSize;
   }
   return to;
}

uint64_t RuntimeFunctions::getFirstDeleted(const MatchCollector& set) { return set.front(); }

MatchCollector* RuntimeFunctions::createMatchCollector(MemoryRegion& region) {
   void* memory = region.allocateLocked(sizeof(MatchCollector), false, false);
   return new (memory) MatchCollector(region);
}

void RuntimeFunctions::destroyMatchCollector(MemoryRegion& region, MatchCollector* set) {
   if (!set) return;
   set->~MatchCollector();
   region.deallocateLocked(set, sizeof(MatchCollector));
}

void RuntimeFunctions::setDeleted(MemoryRegion& region, MatchCollector*& set, uint32_t* word, VersionRecord** slot,
   uint64_t tupleId) {
   if (!set) set = createMatchCollector(region);
   set->insert(tupleId);
   if (slot) *slot = getStaticDeleted();
   if (word) insertInSummary(word, tupleId);
}

void RuntimeFunctions::setNotDeleted(MemoryRegion& region, MatchCollector*& set, uint32_t* word, uint64_t tupleId) {
   set->erase(tupleId);
   if (set->empty()) {
      destroyMatchCollector(region, set);
      set = nullptr;
   }
   if (word) removeFromSummary(word, tupleId);
}

bool RuntimeFunctions::collectDeleted(MemoryRegion& region, MatchCollector*& set, uint32_t* word, VersionRecord** slot,
   uint64_t tupleId) {
   if (*slot != getStaticDeleted()) return false;
   setNotDeleted(region, set, word, tupleId);
   *slot = nullptr;
   return true;
}

uint64_t RuntimeFunctions::markDeleted(const MatchCollector* set, uint64_t first, uint64_t end, uint32_t* summary,
   VersionRecord** versions) {
   if (!set) return 0;
   uint64_t marked = 0;
   for (auto it = set->lowerBound(first); it != set->end() && *it < end; ++it) {
      uint64_t t = *it;
      versions[t] = getStaticDeleted();
      insertInSummary(&summary[t / groupSize], t);
      ++marked;
   }
   return marked;
}

void RuntimeFunctions::writeDeleted(ObjectStoreWriter& writer, const MatchCollector* set) {
   bool members = set && !set->empty();
   uint8_t flag = members ? 1 : 0;
   writer.write(&flag, 1);
   if (members) set->write(writer);
}

void RuntimeFunctions::readDeleted(ObjectStoreReader& reader, MemoryRegion& region, MatchCollector*& set) {
   set = createMatchCollector(region);
   uint8_t flag;
   reader.read(&flag, 1);
   if (flag) set->read(reader);
}

// The value may lie in the cell's own bytes (x := substr(x, 2)): it is copied before they are freed.
void RuntimeFunctions::assignString(RuntimeString& cell, RuntimeString value, MemoryRegion& region) {
   RuntimeString copied = value.isInline() ? RuntimeString(value.data(), value.length()) : RuntimeString();
   if (!value.isInline()) {
      char* copy = static_cast<char*>(region.allocateLocked(value.length(), false, false));
      std::memcpy(copy, value.data(), value.length());
      copied = RuntimeString::view(copy, value.length());
   }
   resetString(cell, region);
   cell = copied;
}

void RuntimeFunctions::resetString(RuntimeString& cell, MemoryRegion& region) {
   if (!cell.isInline()) region.deallocateLocked(const_cast<char*>(cell.data()), cell.length());
   cell = RuntimeString();
}

}
