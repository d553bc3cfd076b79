// Tests of object identifiers and of the object map's probing, growth, renaming and directory form.
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norda {
namespace {

// Checks how object identifiers are packed, printed and hashed, and how the map keyed by them
// behaves while it grows, erases, renames and is stored. The map tests build identifiers with
// idOf, insert ranges and look them up again by identifier, since growth can move an entry to
// another slot. The storage tests pass the map through ObjectStoreWriter and ObjectStoreReader, or
// hand damaged bytes to expectCorrupt, which requires read to throw.
TEST(ObjectStoreId, PacksPartsIntoTwoWords) {
   auto id = ObjectStoreId::make(ObjectStoreId::RelationDataBlock, 7, 3, 0, 12);
   EXPECT_EQ(id.words[0], (uint64_t{4} << 48) | (uint64_t{7} << 24) | 3);
   EXPECT_EQ(id.words[1], 12u);
   // Part 1 keeps 24 bits. Unmasked, bit 24 of 0x1ABCDEF would land on bit 48 after the shift by
   // 24 and turn category 2 into 3.
   auto wide = ObjectStoreId::make(2, 0x1ABCDEF, 0xFFFFFF, 0xDEADBEEF, 0x01020304);
   EXPECT_EQ(wide.part1(), 0xABCDEFu);
   EXPECT_EQ(wide.part2(), 0xFFFFFFu);
   EXPECT_EQ(wide.part3(), 0xDEADBEEFu);
   EXPECT_EQ(wide.part4(), 0x01020304u);
   EXPECT_EQ(wide.category(), 2);
}

TEST(ObjectStoreId, TextForm) {
   struct Case {
      uint16_t category;
      const char* text;
   };
   const Case cases[] = {{1, "Database_Header.1.2.3.4"}, {2, "Schema.1.2.3.4"}, {3, "Relation_Header.1.2.3.4"},
      {4, "Relation_DataBlock.1.2.3.4"}, {5, "Relation_Metadata.1.2.3.4"}, {6, "Relation_Sample.1.2.3.4"},
      {7, "Index.1.2.3.4"}, {8, "Database_EncryptionKey.1.2.3.4"}, {9, "Unknown(9).1.2.3.4"},
      {0, "Unknown(0).1.2.3.4"}};
   for (const auto& c : cases) EXPECT_EQ(ObjectStoreId::make(c.category, 1, 2, 3, 4).to_string(), c.text);
   EXPECT_EQ(ObjectStoreId::make(4, 7, 3, 0, 12).to_string(), "Relation_DataBlock.7.3.0.12");
   // The map's names differ from the text form: entry 7 is EncryptionInfo, while category 7 prints
   // as Index.
   EXPECT_EQ(ObjectStoreId::categoryMap[7], "EncryptionInfo");
}

TEST(ObjectStoreId, HashFollowsTheMixingSteps) {
   ObjectStoreId id;
   id.words[0] = 1;
   id.words[1] = 2;
   constexpr uint64_t k = 0x9DDFEA08EB382D69ull;
   uint64_t a = (uint64_t{1} ^ 2) * k;
   // The leading 1 is words[0], mixed in a second time. Because the two words differ, swapping
   // them in this step would change the result.
   a = (1 ^ a ^ (a >> 47)) * k;
   EXPECT_EQ(id.hash(), (a ^ (a >> 47)) * k);
}

ObjectStoreId idOf(uint32_t n) { return ObjectStoreId::make(ObjectStoreId::RelationDataBlock, 1, 2, 3, n); }

TEST(ObjectStoreIdMap, NewMapGrowsBeforeTheSecondInsert) {
   ObjectStoreIdMap map;
   EXPECT_EQ(map.capacity(), 2u);
   map.insert(idOf(1), 8192, 64, 50, 0, 0);
   EXPECT_EQ(map.capacity(), 2u);
   // A second entry would fill both slots, so the capacity doubles from 2 to 4 first.
   map.insert(idOf(2), 8256, 64, 60, 1, 1);
   EXPECT_EQ(map.capacity(), 4u);
   EXPECT_EQ(map.usedCount(), 2u);
   auto slot = map.findUsed(idOf(2));
   ASSERT_TRUE(slot);
   EXPECT_EQ(map.entry(*slot).offset, 8256u);
   EXPECT_EQ(map.entry(*slot).objectSize, 60u);
   EXPECT_EQ(map.entry(*slot).compression, 1);
   EXPECT_EQ(map.entry(*slot).encryptionSchemeId, 1);
}

TEST(ObjectStoreIdMap, ErasedSlotsDoNotEndAProbe) {
   ObjectStoreIdMap map;
   // The reset map has 256 slots, so the two inserts below cause no growth that could clear away
   // the erased slot.
   map.resetForNewDatabase();
   // Find two identifiers that probe from the same home slot.
   auto home = [&](const ObjectStoreId& id) { return id.hash() >> (64 - map.log2Capacity()); };
   uint32_t first = 1, second = 2;
   while (home(idOf(second)) != home(idOf(first))) ++second;
   map.insert(idOf(first), 100, 10, 10, 0, 0);
   map.insert(idOf(second), 200, 10, 10, 0, 0);
   // The second identifier was inserted past this slot. A lookup that stopped at the erased slot
   // would miss it.
   map.erase(*map.findUsed(idOf(first)));
   auto found = map.findUsed(idOf(second));
   ASSERT_TRUE(found);
   EXPECT_EQ(map.entry(*found).offset, 200u);
   // The erased slot is reused for a new identifier.
   auto reuse = map.find(idOf(first));
   ASSERT_TRUE(reuse);
   // Unlike findUsed, find can return a slot that holds no live entry, so callers must look at the
   // state first.
   EXPECT_EQ(map.entry(*reuse).state, ObjectStoreIdMapEntry::Erased);
}

TEST(ObjectStoreIdMap, GrowthKeepsEntriesAndTheLowFlagBit) {
   ObjectStoreIdMap map;
   for (uint32_t i = 0; i < 40; ++i) {
      uint64_t slot = map.insert(idOf(i), i * 64, 64, i, 0, 0);
      // The flag is set at once because a later insert may grow the map and make this slot number
      // stale.
      map.flagOf(slot).store(i % 2 ? 3 : 0);
   }
   EXPECT_EQ(map.usedCount(), 40u);
   // Forty entries in at least 80 slots means the map stays at most half full.
   EXPECT_GE(map.capacity(), 80u);
   for (uint32_t i = 0; i < 40; ++i) {
      auto slot = map.findUsed(idOf(i));
      ASSERT_TRUE(slot) << i;
      EXPECT_EQ(map.entry(*slot).offset, i * 64u);
      // The last growth copied only the lowest bit; later inserts set whole values.
      EXPECT_EQ(map.flagOf(*slot).load() & 1, i % 2) << i;
   }
}

TEST(ObjectStoreIdMap, RenameMovesTheRange) {
   ObjectStoreIdMap map;
   map.insert(idOf(1), 4096, 128, 100, 2, 0);
   EXPECT_TRUE(map.rename(idOf(1), idOf(9)));
   EXPECT_FALSE(map.findUsed(idOf(1)));
   auto slot = map.findUsed(idOf(9));
   ASSERT_TRUE(slot);
   EXPECT_EQ(map.entry(*slot).offset, 4096u);
   EXPECT_EQ(map.entry(*slot).allocationSize, 128u);
   EXPECT_EQ(map.entry(*slot).compression, 2);
   // The old identifier must stop counting, or the rename would leave two used entries for one
   // range.
   EXPECT_EQ(map.usedCount(), 1u);
   EXPECT_FALSE(map.rename(idOf(1), idOf(10)));
}

TEST(ObjectStoreIdMap, DirectoryFormRoundTrips) {
   ObjectStoreIdMap map;
   map.resetForNewDatabase();
   map.insert(idOf(5), 8192, 64, 33, 1, 0);
   // An 8-byte log2 of the capacity, 256 slots of 48 bytes, and four spare bytes kept out of the
   // sizes given to writer and reader.
   std::vector<uint8_t> bytes(8 + 48 * 256 + 4);
   {
      ObjectStoreWriter writer(bytes.data(), bytes.size() - 4, 0, ChecksumMode::None, nullptr);
      map.write(writer);
      EXPECT_EQ(writer.getPosition(), bytes.size() - 4);
   }
   uint64_t log2;
   std::memcpy(&log2, bytes.data(), 8);
   EXPECT_EQ(log2, 8u);

   ObjectStoreIdMap read;
   ObjectStoreReader reader(bytes.data(), bytes.size() - 4);
   read.read(reader);
   EXPECT_EQ(read.capacity(), 256u);
   // The 12296 stored bytes are taken up by the log2 and the slots, so the count has to be
   // regained from the slots.
   EXPECT_EQ(read.usedCount(), 1u);
   auto slot = read.findUsed(idOf(5));
   ASSERT_TRUE(slot);
   EXPECT_EQ(read.entry(*slot).objectSize, 33u);
}

void expectCorrupt(const std::vector<uint8_t>& bytes, const char* message) {
   ObjectStoreIdMap map;
   ObjectStoreReader reader(bytes.data(), bytes.size());
   try {
      map.read(reader);
      ADD_FAILURE() << "no error for " << message;
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("XX001"));
      EXPECT_STREQ(e.message.original(), message);
   }
}

TEST(ObjectStoreIdMap, DamagedMapsAreCorruption) {
   std::vector<uint8_t> bytes(8 + 48 * 2, 0);
   // A capacity of 2^64 does not fit into 64 bits, so this log2 must be refused before it is used
   // as a shift.
   bytes[0] = 64;
   expectCorrupt(bytes, "invalid ID map");
   // L = 2 needs four slots, the bytes hold two.
   bytes[0] = 2;
   expectCorrupt(bytes, "invalid ID map");
   // Three bytes cannot hold the log2. The map reports this as its own corruption error, not as
   // the reader's chunk overrun.
   expectCorrupt({1, 2, 3}, "invalid ID map");
   // A used slot whose range is smaller than its object.
   bytes[0] = 1;
   ObjectStoreIdMapEntry entry;
   entry.state = ObjectStoreIdMapEntry::Used;
   entry.objectSize = 100;
   entry.allocationSize = 64;
   std::memcpy(bytes.data() + 8, &entry, sizeof(entry));
   expectCorrupt(bytes, "invalid object size");
}

}
}
