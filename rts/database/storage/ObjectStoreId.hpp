// The 16-byte names of the objects in a database file and the object map that finds their byte ranges.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class ObjectStoreReader;
class ObjectStoreWriter;

// Two little-endian words: word 0 holds category (bits 48-63), part1 (24-47) and part2 (0-23),
// word 1 holds part3 (32-63) and part4 (0-31).
struct ObjectStoreId {
   enum Category : uint16_t {
      DatabaseHeader = 1,
      Schema = 2,
      RelationHeader = 3,
      RelationDataBlock = 4,
      RelationMetadata = 5,
      RelationSample = 6,
      Index = 7,
      DatabaseEncryptionKey = 8,
   };

   static constexpr uint32_t categoryShift = 48;
   static constexpr uint32_t geldedPartBits = 24;
   static constexpr uint32_t bitmask24bit = 0x00FFFFFF;
   static constexpr uint8_t noEncryptionSchemeId = 0;
   static constexpr uint8_t databaseEncryptionSchemeId = 1;

   // The names the object store logs, indexed by category - 1.
   static const std::array<std::string_view, 8> categoryMap;

   uint64_t words[2] = {0, 0};

   // part1 and part2 keep their low 24 bits.
   static ObjectStoreId make(uint16_t category, uint32_t part1, uint32_t part2, uint32_t part3, uint32_t part4) noexcept;

   uint16_t category() const noexcept { return static_cast<uint16_t>(words[0] >> categoryShift); }
   uint32_t part1() const noexcept { return static_cast<uint32_t>(words[0] >> geldedPartBits) & bitmask24bit; }
   uint32_t part2() const noexcept { return static_cast<uint32_t>(words[0]) & bitmask24bit; }
   uint32_t part3() const noexcept { return static_cast<uint32_t>(words[1] >> 32); }
   uint32_t part4() const noexcept { return static_cast<uint32_t>(words[1]); }
   // Whether the object belongs to a table (its header, blocks, metadata, sample or an index), whose id part3() holds.
   bool isTableObject() const noexcept { return category() >= RelationHeader && category() <= Index; }

   // "Relation_DataBlock.7.3.0.12"; a category outside 1 to 8 is "Unknown(9)".
   std::string to_string() const;
   uint64_t hash() const noexcept;

   bool operator==(const ObjectStoreId& other) const noexcept = default;
};

// One slot of the object map, as it is stored in the directory (48 bytes).
struct ObjectStoreIdMapEntry {
   enum State : uint8_t { Empty = 0, Used = 1, Erased = 2 };

   ObjectStoreId id;
   // The stored (compressed, encrypted) byte count.
   uint64_t objectSize = 0;
   uint64_t offset = 0;
   // At least objectSize.
   uint64_t allocationSize = 0;
   uint8_t state = Empty;
   uint8_t compression = 0;
   uint8_t encryptionSchemeId = 0;
   uint8_t zero[5] = {};
};
static_assert(sizeof(ObjectStoreIdMapEntry) == 48);

// An open-addressing hash table from identifier to slot, at most half full. Changed only by its
// owner; the per-slot flag bytes may be exchanged by concurrent readers.
class ObjectStoreIdMap {
   public:
   // Capacity 2.
   ObjectStoreIdMap();

   // The slot holding id, else the slot where it would be inserted; none when the map has no
   // slots or is full of other identifiers.
   std::optional<uint64_t> find(const ObjectStoreId& id) const noexcept;
   // The slot of id when it is in use.
   std::optional<uint64_t> findUsed(const ObjectStoreId& id) const noexcept;
   // Grows first when half full; returns the slot.
   uint64_t insert(const ObjectStoreId& id, uint64_t offset, uint64_t allocationSize, uint64_t objectSize,
                   uint8_t compression, uint8_t encryptionSchemeId);
   void erase(uint64_t slot) noexcept;
   // Moves the object of oldId to newId; false when oldId is not in use.
   bool rename(const ObjectStoreId& oldId, const ObjectStoreId& newId);

   std::atomic<uint8_t>& flagOf(uint64_t slot) noexcept { return flags[slot]; }
   void clearFlags() noexcept;
   // Capacity 256, all empty.
   void resetForNewDatabase();
   // No slots at all.
   void clear() noexcept;

   // The directory form: L, then all slots.
   void write(ObjectStoreWriter& writer) const;
   // Reads L and the slots; a damaged map throws norda::RuntimeException XX001 "invalid ID map",
   // a used slot smaller than its object "invalid object size".
   void read(ObjectStoreReader& reader);

   const ObjectStoreIdMapEntry& entry(uint64_t slot) const noexcept { return slots[slot]; }
   uint64_t capacity() const noexcept { return slotCount; }
   uint64_t log2Capacity() const noexcept { return log2Slots; }
   uint64_t usedCount() const noexcept { return used; }

   private:
   void resize(uint64_t newLog2);
   void grow();

   std::vector<ObjectStoreIdMapEntry> slots;
   std::vector<std::atomic<uint8_t>> flags;
   uint64_t log2Slots = 0;
   uint64_t slotCount = 0;
   uint64_t used = 0;
};

}
