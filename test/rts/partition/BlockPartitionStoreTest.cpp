// Tests of a block partition's persistence over the object store of a real temporary database:
// the objects it writes, reading them back, dropping them, and damaged objects.
#include "rts/partition/BlockPartition.hpp"

#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/partition/BlockPartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace norda {
namespace {

using test::blockPartitionNumber;
using test::BlockPartitionHolder;
using test::blockRelation;
using test::BlockRow;
using BlockInfo = BlockPartition::BlockInfo;

// Kind, attribute object number, number.
using IdKey = std::tuple<uint16_t, uint32_t, uint32_t>;

ObjectStoreId objectOf(ObjectStoreId::Category kind, uint32_t attribute, uint32_t number) {
   return ObjectStoreId::make(kind, blockPartitionNumber, attribute, blockRelation, number);
}

BlockRow rowOf(uint64_t t) {
   static const std::string texts[] = {"", "twelve bytes", "thirteen byte", std::string(2000, 'z')};
   BlockRow row{static_cast<int64_t>(t) * 7, texts[t % 4], static_cast<int32_t>(t % 1000)};
   if (t % 11 == 0) row.text.reset();
   if (t % 13 == 0) row.number.reset();
   return row;
}

class BlockPartitionStoreTest : public test::BlockPartitionStoreFixture {
   protected:
   // The partition's objects in the store.
   std::set<IdKey> storedObjects() {
      std::set<IdKey> ids;
      for (const ObjectStoreId& id : store().getValidIds())
         if (id.part1() == blockPartitionNumber && id.part3() == blockRelation) ids.insert({id.category(), id.part2(), id.part4()});
      return ids;
   }

   std::vector<uint8_t> bytesOf(const ObjectStoreId& id) {
      uint64_t size = 0;
      const auto* stored = static_cast<const uint8_t*>(store().access(id, size));
      return std::vector<uint8_t>(stored, stored + size);
   }

   // A partition of count rows, the listed ones removed, written to the store.
   void writeRows(uint64_t count, const std::vector<uint64_t>& removed, uint16_t databaseVersion = 1) {
      BlockPartitionHolder p(store(), layout, databaseVersion);
      for (uint64_t t = 0; t < count; ++t) p.insert(t, rowOf(t));
      for (uint64_t t : removed) p->removeUnversioned(t);
      p->write();
      EXPECT_FALSE(p->dirty);
   }

   BlockPartition::RelationLayout layout = test::blockTestLayout({DataPartition::hashIndex, DataPartition::noIndex});
};

TEST_F(BlockPartitionStoreTest, WrittenPartitionReadsBackAndDropLeavesNoObject) {
   const uint64_t count = BlockPartition::blockSize + 1000;
   writeRows(count, {5, 131075, 70000});
   // The last block is compressed with its deleted tuple: a block object and one object per attribute.
   const std::set<IdKey> written = {{ObjectStoreId::RelationHeader, 0, 0}, {ObjectStoreId::RelationDataBlock, 0, 0},
      {ObjectStoreId::RelationDataBlock, 0, 1}, {ObjectStoreId::RelationDataBlock, 1, 1}, {ObjectStoreId::RelationDataBlock, 2, 1},
      {ObjectStoreId::RelationDataBlock, 3, 1}, {ObjectStoreId::RelationMetadata, 0, 0}, {ObjectStoreId::Index, 0, 0},
      {ObjectStoreId::Index, 0, 1}};
   EXPECT_EQ(storedObjects(), written);
   // The size, then the first block stored uncompressed and the last one compressed.
   std::vector<uint8_t> header = bytesOf(objectOf(ObjectStoreId::RelationHeader, 0, 0));
   ASSERT_EQ(header.size(), 16u);
   uint64_t size;
   uint32_t states[2];
   std::memcpy(&size, header.data(), 8);
   std::memcpy(states, header.data() + 8, 8);
   EXPECT_EQ(size, count);
   EXPECT_EQ(states[0], 1u);
   EXPECT_EQ(states[1], 2u);
   EXPECT_EQ(bytesOf(objectOf(ObjectStoreId::Index, 0, 0)).size(), 8u);
   EXPECT_TRUE(bytesOf(objectOf(ObjectStoreId::Index, 0, 1)).empty());

   BlockPartitionHolder back(store(), layout);
   back->read();
   EXPECT_FALSE(back->dirty);
   EXPECT_EQ(back->size, count);
   ASSERT_NE(back->deleted, nullptr);
   EXPECT_EQ(back->deleted->size(), 3u);
   EXPECT_EQ(back->blocks.record(0).deletedCount, 2u);
   EXPECT_EQ(back->blocks.record(1).deletedCount, 1u);
   for (uint64_t t : {0, 1, 2, 3, 4, 6, 11, 13, 131071, 131072, 131074, 131076, 132071})
      EXPECT_EQ(back.read(t, CommitInfo{1, 1}), rowOf(t)) << t;
   for (uint64_t t : {5, 131075, 70000}) EXPECT_EQ(back.read(t, CommitInfo{1, 1}), std::nullopt) << t;
   // Long strings read back are shared within their block.
   RuntimeString cell;
   const BlockInfo& first = back->blocks.record(0);
   std::memcpy(&cell, first.data + first.slotCount * back.description().attribute(1).offset + 3 * 16, 16);
   EXPECT_GT(first.strings.sharedCount(cell), 1u);

   // A row appended to the compressed block uncompresses it; the next write packs it again.
   back.insert(count, rowOf(count));
   EXPECT_EQ(back->blocks.record(1).state, BlockInfo::Uncompressed);
   EXPECT_EQ(back.read(131076, CommitInfo{1, 1}), rowOf(131076));
   back->write();
   EXPECT_EQ(storedObjects(), written);
   EXPECT_EQ(back.read(count, CommitInfo{1, 1}), rowOf(count));

   // Unchanged since its write, the partition writes nothing; dropped, its objects are gone.
   back->drop();
   EXPECT_TRUE(storedObjects().empty());
   back->write();
   EXPECT_TRUE(storedObjects().empty());
}

TEST_F(BlockPartitionStoreTest, EmptyPartitionStoresItsHeaderAndReadsBackEmpty) {
   {
      BlockPartitionHolder empty(store(), layout);
      empty->write();
      EXPECT_TRUE(empty->dirty);
   }
   EXPECT_EQ(storedObjects(), (std::set<IdKey>{{ObjectStoreId::RelationHeader, 0, 0}}));
   EXPECT_EQ(bytesOf(objectOf(ObjectStoreId::RelationHeader, 0, 0)), std::vector<uint8_t>(8, 0));
   BlockPartitionHolder back(store(), layout);
   back->read();
   EXPECT_EQ(back->size, 0u);
   EXPECT_EQ(back->blocks.capacity, 0u);
   EXPECT_TRUE(back->dirty);
}

TEST_F(BlockPartitionStoreTest, AStoredBlockWhoseTuplesAreAllDeletedIsNotRead) {
   const uint64_t count = BlockPartition::blockSize + 10;
   writeRows(count, {});
   // The last block is stored compressed and read on first use.
   store().erase(objectOf(ObjectStoreId::RelationDataBlock, 0, 0));
   // A deleted set over the whole first block, and no object for that block.
   test::UnlimitedMemoryRegion region;
   MatchCollector set(region);
   for (uint64_t t = 0; t < BlockPartition::blockSize; ++t) set.insert(t);
   {
      ObjectStoreWriter writer = store().insertBounded(objectOf(ObjectStoreId::RelationMetadata, 0, 0), 1 + set.writtenSize(),
         Compressor::Compression::Uncompressed, 0);
      uint8_t flag = 1;
      writer.write(&flag, 1);
      RuntimeFunctions::writeDeleted(writer, &set);
   }
   BlockPartitionHolder back(store(), layout);
   back->read();
   EXPECT_EQ(back->blocks.record(0).state, BlockInfo::Empty);
   EXPECT_EQ(back->blocks.record(0).slotCount, BlockPartition::blockSize);
   EXPECT_EQ(back->blocks.record(1).state, BlockInfo::Compressed);
   EXPECT_EQ(back.read(3, CommitInfo{1, 1}), std::nullopt);
   EXPECT_EQ(back.read(count - 1, CommitInfo{1, 1}), rowOf(count - 1));
}

// A stored object replaced by other bytes (or removed), and the SQL state reading then raises.
struct Damage {
   const char* what;
   ObjectStoreId::Category kind;
   uint32_t number;
   std::function<std::vector<uint8_t>(std::vector<uint8_t>)> change;
   const char* sqlstate;
};

std::vector<uint8_t> words(std::initializer_list<uint64_t> values) {
   std::vector<uint8_t> bytes(values.size() * 8);
   std::memcpy(bytes.data(), std::data(values), bytes.size());
   return bytes;
}

// The deleted-set object: its flag, the set's own flag, the range count and each range.
std::vector<uint8_t> deletedSet(std::initializer_list<uint64_t> rangeWords) {
   std::vector<uint8_t> bytes = {1, 1};
   auto rest = words(rangeWords);
   bytes.insert(bytes.end(), rest.begin(), rest.end());
   return bytes;
}

TEST_F(BlockPartitionStoreTest, DamagedObjectsFailTheReadWithTheirStates) {
   const Damage damages[] = {
      {"a tuple count beyond the block numbers", ObjectStoreId::RelationHeader, 0,
         [](std::vector<uint8_t>) { return words({(uint64_t{1} << 49) + 1}); }, "XX001"},
      {"a short header", ObjectStoreId::RelationHeader, 0, [](std::vector<uint8_t>) { return std::vector<uint8_t>(4); },
         "58030"},
      {"a header without its block states", ObjectStoreId::RelationHeader, 0,
         [](std::vector<uint8_t>) { return words({300}); }, "58030"},
      {"an unknown block state", ObjectStoreId::RelationHeader, 0,
         [](std::vector<uint8_t> bytes) {
            bytes[8] = 3;
            return bytes;
         },
         "XX001"},
      {"a truncated block", ObjectStoreId::RelationDataBlock, 0,
         [](std::vector<uint8_t> bytes) {
            if (!bytes.empty()) bytes.pop_back();
            return bytes;
         },
         "58030"},
      {"a string length past the block's end", ObjectStoreId::RelationDataBlock, 0,
         [](std::vector<uint8_t> bytes) {
            // The text column follows the 300 keys; its first length word is its first string's.
            uint32_t huge = 1u << 30;
            std::memcpy(bytes.data() + 300 * 8, &huge, 4);
            return bytes;
         },
         "58030"},
      {"ranges that do not ascend", ObjectStoreId::RelationMetadata, 0,
         [](std::vector<uint8_t>) { return deletedSet({2, 10, 12, 3, 4}); }, "XX001"},
      {"a deleted tuple beyond the count", ObjectStoreId::RelationMetadata, 0,
         [](std::vector<uint8_t>) { return deletedSet({1, 299, 300}); }, "XX001"},
      {"a truncated hash index", ObjectStoreId::Index, 0, [](std::vector<uint8_t>) { return std::vector<uint8_t>(3); },
         "58030"},
   };
   // Database version 0 keeps a block with deleted tuples uncompressed, so its object is read.
   for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.what);
      writeRows(300, {10}, 0);
      std::vector<uint8_t> bytes = damage.change(bytesOf(objectOf(damage.kind, 0, damage.number)));
      store().insert(objectOf(damage.kind, 0, damage.number), bytes.data(), bytes.size(), Compressor::Compression::Uncompressed, 0);
      // The partition that failed is destroyed whatever it had read.
      BlockPartitionHolder damaged(store(), layout, 0);
      EXPECT_EQ(test::sqlstateOf([&] { damaged->read(); }), damage.sqlstate);
   }
   // Missing objects are the store's not-found error, the empty object of an index without a
   // structure included.
   for (IdKey missing : {IdKey{ObjectStoreId::RelationDataBlock, 0, 0}, IdKey{ObjectStoreId::Index, 0, 1},
           IdKey{ObjectStoreId::RelationMetadata, 0, 0}}) {
      writeRows(300, {10}, 0);
      store().erase(objectOf(static_cast<ObjectStoreId::Category>(std::get<0>(missing)), std::get<1>(missing), std::get<2>(missing)));
      BlockPartitionHolder damaged(store(), layout, 0);
      EXPECT_EQ(test::sqlstateOf([&] { damaged->read(); }), "XX001");
   }
}

TEST_F(BlockPartitionStoreTest, LoggedEventsDescribeWritesReadsScansAndShrinks) {
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logBlockPartition, true);
   {
      BlockPartitionHolder p(store(), layout);
      for (uint64_t t = 0; t < BlockPartition::blockSize + 2; ++t) p.insert(t, rowOf(t));
      p->removeUnversioned(4);
      p->write();
      p->write();
      // Removing the last two tuples leaves one block.
      p->removeUnversioned(BlockPartition::blockSize + 1);
      p->removeUnversioned(BlockPartition::blockSize);
      // One scan call that fills its batch and one that finds nothing more.
      struct alignas(16) {
         Partition::ScanData scan;
      } data{};
      uint32_t attributes[] = {0, 3};
      data.scan.attributeCount = 1;
      data.scan.attributes = attributes;
      BlockPartition::ScanState state;
      MemoryRegion& region = p->memoryRegion();
      p->prepareScan(data.scan, state, 0, 3, region);
      std::vector<uint8_t> batch(64 * 8 + 4096);
      std::vector<uint8_t*> columns(2);
      EXPECT_EQ(p->scan(data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 1}, 64), 3u);
      EXPECT_EQ(p->scan(data.scan, state, region, batch.data(), columns.data(), CommitInfo{1, 1}, 64), 0u);
      p->teardownScan(data.scan, state, region);
      // The emptied block's object went with its last tuple; the next write stores one block.
      p->write();
   }
   {
      BlockPartitionHolder back(store(), layout);
      back->read();
   }
   auto writes = capture.records("blockpart-write");
   ASSERT_EQ(writes.size(), 3u);
   const JSONNode& first = writes[0]->findChild("v");
   EXPECT_TRUE(first.findChild("dirty").readBool());
   EXPECT_EQ(first.findChild("block-count").readInt(), 2);
   const JSONNode& compression = first.findChild("block-compression");
   EXPECT_EQ(compression.findChild("header").findChild("blocks").size(), 2u);
   // The last block is packed; the first one is stored uncompressed.
   EXPECT_EQ(compression.findChild("id").readInt(), 1);
   EXPECT_EQ(compression.findChild("size").readInt(), 2);
   EXPECT_EQ(compression.findChild("uncompressed-blocks").size(), 1u);
   EXPECT_TRUE(compression.findChild("deleted").findChild("exists").readBool());
   EXPECT_EQ(compression.findChild("indexes").size(), 2u);
   EXPECT_FALSE(writes[1]->findChild("v").findChild("dirty").readBool());
   EXPECT_EQ(writes[1]->findChild("v").tryFindChild("block-count"), nullptr);

   auto shrinkRecord = capture.only("blockpart-shrink");
   const JSONNode& shrink = shrinkRecord->findChild("v");
   EXPECT_EQ(shrink.findChild("from").readInt(), 1);
   EXPECT_EQ(shrink.findChild("to").readInt(), 2);
   auto scans = capture.records("blockpart-scan");
   ASSERT_EQ(scans.size(), 2u);
   EXPECT_EQ(scans[0]->findChild("v").findChild("to").readInt(), 3);
   EXPECT_EQ(scans[0]->findChild("v").findChild("blocks").size(), 1u);
   auto readRecord = capture.only("blockpart-read");
   const JSONNode& read = readRecord->findChild("v");
   EXPECT_EQ(read.findChild("header").findChild("size").readInt(), static_cast<int64_t>(BlockPartition::blockSize));
   EXPECT_EQ(read.findChild("header").findChild("blocks").size(), 1u);
   EXPECT_EQ(read.findChild("has-deleted").readInt(), 1);
   EXPECT_EQ(read.findChild("description").findChild("attribute-count").readInt(), 3);
   EXPECT_EQ(read.findChild("deleted-count").size(), 1u);
}

}
}
