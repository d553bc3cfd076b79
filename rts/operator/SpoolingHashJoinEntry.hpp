// The bytes of one spooling hash join entry in operator memory, shared by the join's storage, its kinds and the
// spooling hash group-by: the chain link, the 64-bit hash, then the extra-list byte and the tuple; and what both
// operators share of spilling: the spilled record of an entry, the reading of a chunk header and the split of a
// partition's hash range. An entry need not be 8-byte aligned, so its words are copied.
#pragma once

#include "rts/operator/SpoolingHashJoin.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace norda {

struct SpoolingHashJoin::Entry {
   static constexpr uint32_t hashOffset = 8;
   static constexpr uint32_t headerBytes = 16;
};

namespace spoolinghashjoin {

using Entry = SpoolingHashJoin::Entry;

inline uint8_t* bytesOf(Entry* entry) noexcept { return reinterpret_cast<uint8_t*>(entry); }
inline const uint8_t* bytesOf(const Entry* entry) noexcept { return reinterpret_cast<const uint8_t*>(entry); }

inline uint64_t loadWord(const uint8_t* at) noexcept {
   uint64_t word;
   std::memcpy(&word, at, sizeof(word));
   return word;
}

inline void storeWord(uint8_t* at, uint64_t word) noexcept { std::memcpy(at, &word, sizeof(word)); }

inline Entry* nextOf(const Entry* entry) noexcept { return reinterpret_cast<Entry*>(loadWord(bytesOf(entry))); }
inline uint64_t linkOf(const Entry* entry) noexcept { return loadWord(bytesOf(entry)); }
inline void setLink(Entry* entry, uint64_t link) noexcept { storeWord(bytesOf(entry), link); }
inline void setNext(Entry* entry, Entry* next) noexcept { setLink(entry, reinterpret_cast<uint64_t>(next)); }
inline uint64_t hashOf(const Entry* entry) noexcept { return loadWord(bytesOf(entry) + Entry::hashOffset); }
inline void setHash(Entry* entry, uint64_t hash) noexcept { storeWord(bytesOf(entry) + Entry::hashOffset, hash); }

constexpr uint32_t allocationHeader = 4;

inline uint32_t headerWordOf(const Entry* entry) noexcept {
   uint32_t word;
   std::memcpy(&word, bytesOf(entry) - allocationHeader, sizeof(word));
   return word;
}

// The payload bytes of the entry's allocation, link included.
inline uint32_t allocationSizeOf(const Entry* entry) noexcept { return headerWordOf(entry) & MemoryAllocatingOperator::sizeMask; }

// A spilled record is the entry from its hash on.
inline uint32_t recordLengthOf(const Entry* entry) noexcept { return (allocationSizeOf(entry) - Entry::hashOffset) & ~uint32_t{3}; }

// The header of the chunk at the scanner's position.
SpoolingHashJoin::ChunkHeader readChunkHeader(TempSegment::Scanner& scanner);

// An inclusive range of hashes routed to one partition.
struct HashRange {
   uint64_t min;
   uint64_t max;
};

// A partition's actual hash range split 16 ways, or into its single hashes when it spans at most 16.
std::vector<HashRange> splitHashRange(uint64_t minHash, uint64_t maxHash);

}

}
