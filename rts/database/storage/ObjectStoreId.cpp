// Object identifiers: text form and hash; the object map: probing, growth and its directory form.
#include "rts/database/storage/ObjectStoreId.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <cstring>
#include <utility>

namespace norda {

namespace {

// Packs object names into two words and finds them in an open-addressing table whose slots are
// stored in the directory just as they lie in memory. find starts at the top bits of the hash and
// probes linearly; insert, rename and grow all choose slots through it. A change to the hash or
// the probing would therefore make stored maps unsearchable. Erased slots stay as markers until an
// insert reuses them or growth drops them. The flag bytes run parallel to the slots but are not
// stored.
constexpr const char* modulePath = "rts/database/ObjectStoreId";

// Indexed by category - 1 like categoryMap, but spelt differently: category 8 is
// Database_EncryptionKey here and EncryptionInfo there.
constexpr std::string_view textNames[8] = {"Database_Header", "Schema", "Relation_Header",
   "Relation_DataBlock", "Relation_Metadata", "Relation_Sample", "Index", "Database_EncryptionKey"};

[[noreturn]] void corrupt(const char* message) {
   throw RuntimeException(makeSqlstate("XX001"), LocalizedString(modulePath, message));
}

}

const std::array<std::string_view, 8> ObjectStoreId::categoryMap = {"DatabaseHeader", "Schema", "RelationHeader",
   "RelationDataBlock", "RelationMetadata", "RelationSample", "Index", "EncryptionInfo"};

ObjectStoreId ObjectStoreId::make(uint16_t category, uint32_t part1, uint32_t part2, uint32_t part3,
   uint32_t part4) noexcept {
   ObjectStoreId id;
   // The masks keep an oversized part from spilling into its neighbour. make(4, 7, 3, 0, 12) gives
   // the words 0x0004000007000003 and 0x000000000000000C.
   id.words[0] = (uint64_t{category} << categoryShift) | (uint64_t{part1 & bitmask24bit} << geldedPartBits) |
      (part2 & bitmask24bit);
   id.words[1] = (uint64_t{part3} << 32) | part4;
   return id;
}

std::string ObjectStoreId::to_string() const {
   uint16_t value = category();
   std::string text = (value >= 1 && value <= 8) ? std::string(textNames[value - 1])
                                                 : "Unknown(" + std::to_string(value) + ")";
   for (uint32_t part : {part1(), part2(), part3(), part4()}) text += "." + std::to_string(part);
   return text;
}

uint64_t ObjectStoreId::hash() const noexcept {
   constexpr uint64_t k = 0x9DDFEA08EB382D69ull;
   uint64_t a = (words[0] ^ words[1]) * k;
   a = (words[0] ^ a ^ (a >> 47)) * k;
   // Ends with a multiplication, which carries the low bits upwards, because find takes its start
   // slot from the top bits.
   return (a ^ (a >> 47)) * k;
}

ObjectStoreIdMap::ObjectStoreIdMap() { resize(1); }

void ObjectStoreIdMap::resize(uint64_t newLog2) {
   log2Slots = newLog2;
   slotCount = uint64_t{1} << newLog2;
   slots.assign(slotCount, ObjectStoreIdMapEntry{});
   // Atomics can be neither copied nor moved, so a fresh vector of zero flags replaces the old
   // one. All entries are lost too; grow saves both vectors first.
   flags = std::vector<std::atomic<uint8_t>>(slotCount);
   used = 0;
}

std::optional<uint64_t> ObjectStoreIdMap::find(const ObjectStoreId& id) const noexcept {
   // Also keeps the shift below from being by 64, which is undefined.
   if (log2Slots == 0) return std::nullopt;
   // With 256 slots the shift is by 56, and the top 8 bits give a start from 0 to 255. The mask
   // below wraps the probe, so slot 255 is followed by slot 0.
   uint64_t start = id.hash() >> (64 - log2Slots);
   std::optional<uint64_t> erased;
   for (uint64_t step = 0; step < slotCount; ++step) {
      uint64_t slot = (start + step) & (slotCount - 1);
      const ObjectStoreIdMapEntry& entry = slots[slot];
      if (entry.state == ObjectStoreIdMapEntry::Used) {
         if (entry.id == id) return slot;
      } else if (entry.state == ObjectStoreIdMapEntry::Erased) {
         // The first erased slot is remembered for reuse, but the search goes on, since id may
         // still lie behind it. Only an empty slot proves that it does not.
         if (!erased) erased = slot;
      } else if (entry.state == ObjectStoreIdMapEntry::Empty) {
         return erased ? erased : slot;
      }
   }
   return erased;
}

std::optional<uint64_t> ObjectStoreIdMap::findUsed(const ObjectStoreId& id) const noexcept {
   auto slot = find(id);
   if (slot && slots[*slot].state == ObjectStoreIdMapEntry::Used) return slot;
   return std::nullopt;
}

uint64_t ObjectStoreIdMap::insert(const ObjectStoreId& id, uint64_t offset, uint64_t allocationSize,
   uint64_t objectSize, uint8_t compression, uint8_t encryptionSchemeId) {
   // With 2 slots the second insert already grows the map to 4. After clear() the test is 0 >= 0,
   // so the first insert creates slots again.
   if (used >= slotCount / 2) grow();
   // At most half full, so a slot is always found.
   uint64_t slot = *find(id);
   ObjectStoreIdMapEntry& entry = slots[slot];
   bool wasUsed = entry.state == ObjectStoreIdMapEntry::Used;
   // Clears the padding bytes too, since write() stores the slot as raw memory.
   entry = ObjectStoreIdMapEntry{};
   entry.id = id;
   entry.objectSize = objectSize;
   entry.offset = offset;
   entry.allocationSize = allocationSize;
   entry.state = ObjectStoreIdMapEntry::Used;
   entry.compression = compression;
   entry.encryptionSchemeId = encryptionSchemeId;
   if (!wasUsed) ++used;
   return slot;
}

void ObjectStoreIdMap::erase(uint64_t slot) noexcept {
   if (slots[slot].state == ObjectStoreIdMapEntry::Used) --used;
   // Not set to Empty, which would end the probe for identifiers stored further along.
   slots[slot].state = ObjectStoreIdMapEntry::Erased;
   flags[slot].exchange(0);
}

bool ObjectStoreIdMap::rename(const ObjectStoreId& oldId, const ObjectStoreId& newId) {
   auto slot = findUsed(oldId);
   if (!slot) return false;
   // A copy, since insert may overwrite this slot or reallocate the table. The flag of the old
   // slot is not carried over.
   ObjectStoreIdMapEntry moved = slots[*slot];
   erase(*slot);
   insert(newId, moved.offset, moved.allocationSize, moved.objectSize, moved.compression, moved.encryptionSchemeId);
   return true;
}

void ObjectStoreIdMap::grow() {
   std::vector<ObjectStoreIdMapEntry> oldSlots = std::move(slots);
   std::vector<std::atomic<uint8_t>> oldFlags = std::move(flags);
   // resize sets used to 0, so the count is put back after the move.
   uint64_t keptUsed = used;
   resize(log2Slots + 1);
   for (uint64_t i = 0; i < oldSlots.size(); ++i) {
      if (oldSlots[i].state != ObjectStoreIdMapEntry::Used) continue;
      // Each entry needs a new slot because the start now takes one more hash bit: top bits 101
      // start at slot 2 of 4 but at slot 5 of 8.
      uint64_t slot = *find(oldSlots[i].id);
      slots[slot] = oldSlots[i];
      flags[slot].store(oldFlags[i].load() & 1);
   }
   used = keptUsed;
}

void ObjectStoreIdMap::clearFlags() noexcept {
   for (auto& flag : flags) flag.exchange(0);
}

void ObjectStoreIdMap::resetForNewDatabase() { resize(8); }

void ObjectStoreIdMap::clear() noexcept {
   slots.clear();
   flags.clear();
   log2Slots = slotCount = used = 0;
}

void ObjectStoreIdMap::write(ObjectStoreWriter& writer) const {
   writer.write64(log2Slots);
   // Empty and erased slots are written as well, so a map of 256 slots takes 8 + 256 * 48 = 12296
   // bytes.
   writer.write(slots.data(), slots.size() * sizeof(ObjectStoreIdMapEntry));
}

void ObjectStoreIdMap::read(ObjectStoreReader& reader) {
   // Checked here so that a short directory is reported as a damaged map and not as a chunk
   // overrun of the reader.
   if (reader.remaining() < 8) corrupt("invalid ID map");
   uint64_t newLog2;
   reader.read64(newLog2);
   // The slots must lie inside the directory: a damaged L never reaches the allocator.
   if (newLog2 >= 64 || reader.remaining() / sizeof(ObjectStoreIdMapEntry) < (uint64_t{1} << newLog2))
      corrupt("invalid ID map");
   resize(newLog2);
   reader.read(slots.data(), slotCount * sizeof(ObjectStoreIdMapEntry));
   // The number of used slots is not stored, so it is counted again here.
   for (const auto& entry : slots) {
      if (entry.state != ObjectStoreIdMapEntry::Used) continue;
      if (entry.allocationSize < entry.objectSize) corrupt("invalid object size");
      ++used;
   }
}

}
