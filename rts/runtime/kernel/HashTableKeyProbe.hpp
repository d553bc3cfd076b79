// The test whether a key, or a NULL key, can occur in a built hash table of generated code (a join's), by which
// scan kernels drop rows early: a read-only view of the table's tagged directory that hashes a single key as the
// table's builder did and compares it with the keys stored in the slot's chain.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <type_traits>

namespace norda {

class HashTable;
class MemoryRegion;
class QueryResources;
struct Collator;

// The non-NULL keys of a table of integer keys (HashTableKeyProbe::keepsByBatch) as one bit per value of their range
// [low, low + span): bit v - low of the words is set when the value v (the bits of the key's width, unsigned) is a key.
// A row's test is then one bit's instead of a hash, a directory slot and a chain.
struct HashTableKeyBits {
   const uint64_t* words = nullptr;
   uint64_t low = 0, span = 0;
   // Rounded up without adding to the span, which may come within 63 of every 64-bit value.
   static uint64_t wordCount(uint64_t span) { return span / 64 + (span % 64 != 0); }
};

class HashTableKeyProbe {
   public:
   // Where the table keeps its directory pointer and its shift; the table checks them against its members.
   static constexpr uint64_t resourcesOffset = 0, directoryOffset = 8, shiftOffset = 24;

   // The key place of a table of one key: its entries hold it first, behind its NULL flag when the type is nullable.
   static constexpr uint32_t onlyKey = ~uint32_t{0};

   // The table, complete and unchanged while the view is used; the key column's type (the table's key type);
   // the collation of string keys, null for binary strings and keys that are not strings. Of a table of several
   // keys, keyPlace is the offset of one key behind an entry's header, and keyNullFlag the byte of its NULL flag
   // shifted by 8 over the flag's mask (0 for a key that is never NULL): the walks read that key, and since no hash
   // stands for it alone, such a view is only asked with the key bits made of it (onlyBits, which may hold no
   // words: then every value may be a key).
   HashTableKeyProbe(const HashTable& table, const Type* keyType, const Collator* collator, uint32_t keyPlace = onlyKey,
                     const HashTableKeyBits* onlyBits = nullptr, uint32_t keyNullFlag = 0) noexcept;

   // Whether an entry with a non-NULL key equal to the key occurs: the key in the representation of the key
   // type's storage class (bool as int8_t, integers of its width, double, data128_t, RuntimeString).
   template <class K>
   bool contains(const K& key) const {
      if constexpr (std::is_same_v<K, double>)
         return containsDouble(key);
      else if constexpr (std::is_same_v<K, data128_t>)
         return containsBits(key.low, key.high);
      else if constexpr (std::is_same_v<K, RuntimeString>)
         return containsString(key);
      else {
         static_assert(std::is_integral_v<K> && sizeof(K) <= 8, "no key representation");
         // Zero-extended: the table's builder hashes and stores the key's bits.
         return containsBits(static_cast<uint64_t>(static_cast<std::make_unsigned_t<K>>(key)), 0);
      }
   }
   // Whether the key type is nullable and an entry with the NULL key occurs; false at once otherwise.
   bool containsNull() const;
   // The keys containStrings takes at most in one call.
   static constexpr uint32_t stringGroup = 16;
   // contains for each of n (at most stringGroup) non-NULL string keys, into found[i]: the group's hashes are made
   // before any directory slot is read, and the slots and the first entries of their chains are fetched ahead, so
   // that the cache misses of the group overlap instead of following one another.
   void containStrings(const RuntimeString* keys, uint32_t n, bool* found) const;
   // Whether keepContained serves the key type: an integer storage class of at most 8 bytes.
   bool keepsByBatch() const;
   // The bits of the table's non-NULL keys over their range, from the region, when walking the table twice and setting
   // the range's bits take at most budget steps (a directory slot, an entry or a word of bits each) and the bits take at
   // most maxWords words and wordsPerEntry more for each entry walked; words null for an empty table, a key type
   // keepContained does not serve, or a walk beyond either. The table is walked once, keeping its keys, whose pass to
   // set the bits stands for the second walk: in order, instead of waiting on the entries again.
   HashTableKeyBits makeKeyBits(uint64_t budget, uint64_t maxWords, MemoryRegion& region, uint64_t wordsPerEntry = 0) const;
   // The bits that all workers of a scan of rows rows test the table's keys by: made once before the workers start,
   // from the query's memory, when walking the table and setting them take no more steps than the scan has rows;
   // words null otherwise. The workers only read them; releaseScanBits gives them back when the scan has ended. For a
   // table that outgrows a core's caches (outgrowsCaches) the bits are made only when its keys fill at most half of
   // their range (judged by sampleAllowsLargeBits), the bits take no more words than its directory has slots and its
   // entries have words of headers (two each) and the steps take at most half the scan's rows, so that testing them
   // drops rows, reads less memory than the join's own probe and keeps the serial walks short beside the scan. The
   // walks of a directory of many times the slots a core's caches keep are split among the workers of the table's
   // query, whose cores would otherwise wait for the scan.
   static void prepareScanBits(HashTableKeyBits& bits, const HashTable& table, const Type* keyType, const Collator* collator,
                               uint64_t rows, bool outgrowsCaches, MemoryRegion& region);
   // The same for the key at keyPlace (with its NULL flag at keyNullFlag, as the view has them) of a table of several
   // keys (of a key type that keepContained serves), under the rules of a table that outgrows the caches: its bits
   // must drop rows to be worth their walks; they may take more words than the directory and entries' headers have
   // while they stay in a core's caches.
   static void prepareScanBitsOfKey(HashTableKeyBits& bits, const HashTable& table, const Type* keyType, uint64_t rows, uint64_t keyPlace,
                                    uint64_t keyNullFlag, MemoryRegion& region);
   static void releaseScanBits(HashTableKeyBits& bits, MemoryRegion& region);
   // Keeps, in order, the rows of [begin, end) whose value (at column + row * width, of the key type's storage class)
   // is a key, or that are NULL (a set bit of nullMask in the row's byte at nulls + row * nullStride; nulls may be
   // null) when nullsPass; writes them from output on, which may be begin, and returns the end. With the table's key
   // bits (bits may be null), a value is tested by its bit; otherwise the hashes of a group of rows are made before
   // their directory slots are read, so that the slots' cache misses overlap.
   uint32_t* keepContained(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column, uint64_t width,
                           const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask, bool nullsPass,
                           const HashTableKeyBits* bits = nullptr) const;
   // The hash the table's builder gave the non-NULL string key.
   uint64_t hashKey(const RuntimeString& key) const;
   // The hash the builder gives a non-NULL fixed-size key of the key type (its bits, low and high word, a double's
   // with both zeros as 0.0 and every NaN as all ones), and the NULL key of a nullable key type.
   uint64_t hashKeyBits(uint64_t low, uint64_t high) const { return hashFixed(low, high, false); }
   uint64_t hashNullKey() const;

   private:
   // The hash of a fixed-size key of the key type: its bits (low and high word), or the NULL key.
   uint64_t hashFixed(uint64_t low, uint64_t high, bool isNull) const;
   uint64_t hashString(const RuntimeString& key, bool isNull) const;
   bool containsBits(uint64_t low, uint64_t high) const;
   bool containsDouble(double key) const;
   bool containsString(const RuntimeString& key) const;
   // Whether the chain from entry holds a non-NULL key of the hash equal to the string key.
   bool chainHoldsString(const uint8_t* entry, const RuntimeString& key, uint64_t hash) const;
   // keepContained over values of the unsigned type T, hashed by the CRC-32C instruction or by hashFixed; the first
   // runs only where the processor has the instruction, and only it is compiled for that processor generation.
   template <class T, bool byInstruction>
   uint32_t* keepOf(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column, uint64_t width,
                    const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask, bool nullsPass) const;
   template <class T>
   [[gnu::target("sse4.2")]] uint32_t* keepByInstruction(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column, uint64_t width,
                               const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask, bool nullsPass) const;
   // Calls visit(value) for the unsigned value of every non-NULL key of the directory slots [slotBegin, slotEnd), the
   // key's width being T's, and returns the slots and entries walked; stops once they pass limit, and walks nothing
   // when the slots alone do.
   template <class T, class Visit>
   uint64_t walkKeys(uint64_t limit, Visit&& visit, uint64_t slotEnd = ~uint64_t{0}, uint64_t slotBegin = 0) const;
   // makeKeyBits for a directory of many slots, whose pieces of slots the workers of the query walk side by side,
   // each keeping its keys for its bits.
   HashTableKeyBits makeBitsByPieces(uint64_t budget, uint64_t maxWords, uint64_t wordsPerEntry, QueryResources& queryResources,
                                     MemoryRegion& region) const;
   // Whether the keys of a sixteenth of the directory's slots leave room for the bits of a large table: scaled to the
   // whole table they fill at most half of the range they span, that range takes no more than maxWords words and
   // wordsPerEntry for each entry, and the two walks with the words would take no more than budget steps (true for a
   // sample without keys); for the key types keepsByBatch serves.
   bool sampleAllowsLargeBits(uint64_t budget, uint64_t maxWords, uint64_t wordsPerEntry) const;
   // The directory's slots (of a table with a directory).
   uint64_t slotCount() const { return uint64_t{1} << ((64 - shift) & 63); }
   // The first entry of the hash's slot when the slot's tag bits may hold the hash, else null.
   const uint8_t* chainOf(uint64_t hash) const;
   // The key bytes of an entry whose key is not NULL, null for an entry of the NULL key.
   const uint8_t* keyOf(const uint8_t* entry) const;

   // Whether a value v of the key's width, unsigned, is one of onlyBits' keys (true where they have no words).
   bool inOnlyBits(uint64_t value) const;
   // prepareScanBits with the view of the table's key.
   static void makeScanBits(HashTableKeyBits& bits, const HashTableKeyProbe& probe, uint64_t rows, bool outgrowsCaches, uint64_t leastWords,
                            MemoryRegion& region);

   QueryResources* resources;
   const uint64_t* directory;
   uint32_t shift;
   const Collator* collator;
   const Type* keyType;
   // The key's bytes behind an entry's header, and the byte and mask of its NULL flag there (mask 0: never NULL).
   uint32_t keyPlace;
   uint32_t nullByte;
   uint8_t nullMask;
   const HashTableKeyBits* onlyBits;
};

}
