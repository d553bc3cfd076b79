// Tests of the block partition in memory: its description, block array growth and memory
// charges, inserts across blocks, strings, versions per reader, updates with their previous
// values, deletes and their undo, and the block string storage.
#include "rts/partition/BlockPartition.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "test/rts/partition/BlockPartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::BlockPartitionHolder;
using test::BlockRow;
using test::blockTestLayout;
using test::UpdateRecord;
using BlockInfo = BlockPartition::BlockInfo;

// The base fixture supplies store(), where written and compressed blocks put their objects, and
// tupleData(), the tracker whose byte count the memory checks compare before and after.
class BlockPartitionTest : public test::BlockPartitionStoreFixture {};

// Delete versions of one transaction; heads of other transactions above its snapshot conflict.
// Its records must outlive the partitions that point to them.
struct DeleteSource final : DeleteVersionSource {
   // With stamp 50 and visible 10, a tuple without versions, one headed by stamp 50 itself or one
   // headed by stamp 10 can be deleted, while a head stamped 70 raises 40001.
   DeleteSource(uint64_t stamp, uint64_t visible) : stamp(stamp), visible(visible) {}
   VersionRecord* createDeleteVersion(uint64_t reference, VersionRecord* head, uint32_t relationId) override {
      EXPECT_EQ(relationId, test::blockRelation);
      // The order of the tests matters: the head may be null, and a head of the same transaction
      // passes even though its stamp lies above the snapshot.
      if (head && head->stamp != stamp && head->stamp > visible)
         throw RuntimeException(makeSqlstate("40001"),
            LocalizedString("rts/transaction/Transaction", "conflict with concurrent transaction"));
      // The new record links to the former head, so older versions stay reachable behind the
      // delete. Records are held by unique_ptr because partitions keep raw pointers to them, and
      // those must stay valid when the vector grows and moves its elements.
      records.push_back(std::make_unique<VersionRecord>(VersionRecord{stamp, reference, head, UndoEntryKind::Delete}));
      return records.back().get();
   }
   uint64_t stamp, visible;
   std::vector<std::unique_ptr<VersionRecord>> records;
};

// Derives a row from its id alone, so that a test can recompute the expected row at any time. Text
// lengths cycle through 0, 12, 13 and 40 bytes; multiples of 7 have a null text and multiples of 5
// a null number. Row 3 is key 9, forty q's and 3; row 14 is key 42, null and 14; row 70 has both
// nulls.
BlockRow rowOf(uint64_t t) {
   static const std::string texts[] = {"", "twelve bytes", "thirteen byte", std::string(40, 'q')};
   BlockRow row{static_cast<int64_t>(t) * 3, texts[t % 4], static_cast<int32_t>(t)};
   if (t % 7 == 0) row.text.reset();
   if (t % 5 == 0) row.number.reset();
   return row;
}

// Columns are placed by falling width, not by position: the 16-byte string at 0, the bigint at 16,
// the integers at 24 and 28, the bool at 32. Column 4 is the one nullable column and gets null bit
// 0, so a single null byte at 33 ends the tuple at 34 bytes.
TEST(BlockPartitionDescriptionTest, ColumnsStartAtZeroWithoutVersionSlot) {
   DataPartition::RelationLayout base{5,
      {Type(TypeTag::Integer, false), Type(TypeTag::BigInt, false), Type(TypeTag::Bool, false), Type(TypeTag::Varchar, false), Type(TypeTag::Integer, true)},
      {DataPartition::oaHashIndex, DataPartition::noIndex, DataPartition::treeIndex}};
   auto bytes = BlockPartition::buildDescription(Compressor::Compression::Lz4, 1, {base, {}}, 3);
   // The description lives inside the returned byte buffer, so the buffer must stay alive and
   // unchanged as long as the reference is used.
   const auto& d = *reinterpret_cast<const BlockPartition::Description*>(bytes.data());
   struct Expected {
      uint32_t attribute;
      uint64_t offset;
      uint32_t nullBit;
   };
   for (Expected e : {Expected{3, 0, BlockPartition::notNullable}, Expected{1, 16, BlockPartition::notNullable},
           Expected{0, 24, BlockPartition::notNullable}, Expected{4, 28, 0}, Expected{2, 32, BlockPartition::notNullable}}) {
      EXPECT_EQ(d.attribute(e.attribute).offset, e.offset) << e.attribute;
      EXPECT_EQ(d.attribute(e.attribute).materializedOffset, e.offset) << e.attribute;
      EXPECT_EQ(d.nullBits[e.attribute], e.nullBit) << e.attribute;
      EXPECT_EQ(d.types[e.attribute], base.columns[e.attribute]) << e.attribute;
      EXPECT_EQ(d.collators[e.attribute], nullptr);
   }
   EXPECT_EQ(d.base.versionWidth, 0u);
   EXPECT_EQ(d.base.nullOffset, 33u);
   EXPECT_EQ(d.base.tupleSize, 34u);
   EXPECT_EQ(d.databaseVersion, 3u);
   // One past the last of the five columns, the attribute entry has kind 0, which ends the list.
   EXPECT_EQ(d.attribute(5).kind, 0);
   // Index structures from 832; an entry without a structure still takes 8 bytes.
   ASSERT_NE(d.base.indexes, nullptr);
   // The offsets follow from the entry sizes: the hash index takes 48 bytes (832 to 880), the
   // entry without a structure 8 (to 888) and the tree index 32 (to 920), where the memory region
   // begins.
   EXPECT_EQ(d.base.indexes[0].offset, 832u);
   EXPECT_EQ(d.base.indexes[1].offset, 880u);
   EXPECT_EQ(d.base.indexes[2].offset, 888u);
   EXPECT_EQ(d.base.regionOffset, 920u);
   EXPECT_EQ(d.base.partitionSize, 920u + 256u);

   auto plain = BlockPartition::buildDescription(Compressor::Compression::Lz4, 0, blockTestLayout(), 1);
   const auto& p = *reinterpret_cast<const BlockPartition::Description*>(plain.data());
   // Without indexes the pointer is null and the region moves up to 832, the place where the index
   // structures would have started.
   EXPECT_EQ(p.base.indexes, nullptr);
   EXPECT_EQ(p.base.regionOffset, 832u);
   EXPECT_EQ(p.base.partitionSize, 832u + 256u);
}

TEST(BlockPartitionStructureTest, BlockArrayGrowthAndStateNames) {
   struct Growth {
      uint64_t capacity, additional, expected;
   };
   // The tracker sees nothing but the two arrays of one case, so its byte count can be compared
   // exactly and must be back at zero before the next case.
   LimitingTracker tracker{"block-array-test", 0, nullptr};
   // Small arrays start at 16 slots and double up to one block of 131072. Larger ones are whole
   // blocks, and growth adds just the blocks needed: 8 blocks plus 1 slot give 9 blocks (1179648),
   // and 16 blocks plus 300000 slots need 3 more, 19 blocks (2490368).
   for (Growth g : {Growth{0, 1, 16}, Growth{16, 1, 32}, Growth{65536, 65536, 131072}, Growth{0, 131073, 262144},
           Growth{131072, 1, 262144}, Growth{1048576, 1, 1179648}, Growth{2097152, 300000, 2490368}}) {
      // Growing an empty array by exactly the capacity gives that capacity for every case here.
      BlockPartition::BlockArray array{nullptr, 0, 0, 2, &tracker};
      if (g.capacity) array.grow(g.capacity);
      ASSERT_EQ(array.capacity, g.capacity);
      // The copy leaves the old array in place, so both are charged at once and each has to be
      // released by itself.
      BlockPartition::BlockArray grown = array.grownCopy(g.additional);
      EXPECT_EQ(grown.capacity, g.expected) << g.capacity << " + " << g.additional;
      EXPECT_EQ(tracker.current.load(), (array.recordCount() + grown.recordCount()) * BlockInfo::recordSize(2));
      grown.releaseArray();
      array.releaseArray();
      EXPECT_EQ(tracker.current.load(), 0u);
   }
   struct Name {
      uint32_t state;
      const char* name;
   };
   // Values outside the three known states, here 3 and 77, get a fixed name instead of reading
   // past a table.
   for (Name n : {Name{0, "empty"}, Name{1, "uncompressed"}, Name{2, "compressed"}, Name{3, "INVALID"}, Name{77, "INVALID"}})
      EXPECT_STREQ(BlockPartition::getNameForBlockState(static_cast<BlockInfo::State>(n.state)), n.name);
}

TEST_F(BlockPartitionTest, InsertsAcrossBlocksKeepRowsAndChargeTheirMemory) {
   // Taken before the partition exists, so that the last check shows the destructor gave back
   // every byte charged in the scope.
   uint64_t before = tupleData().current.load();
   {
      BlockPartitionHolder p(store(), blockTestLayout());
      // Ten rows more than a block holds, so ids 131072 to 131081 go into block 1.
      const uint64_t count = BlockPartition::blockSize + 10;
      for (uint64_t t = 0; t < count; ++t) p.insert(t, rowOf(t));
      EXPECT_EQ(p->size, count);
      EXPECT_EQ(p->blocks.capacity, 2 * BlockPartition::blockSize);
      // The second block holds only ten rows but has all its slots from the start; gradual growth
      // applies to the first block.
      for (uint64_t b : {0, 1}) {
         const BlockInfo& block = p->blocks.record(b);
         EXPECT_EQ(block.state, BlockInfo::Uncompressed);
         EXPECT_EQ(block.slotCount, BlockPartition::blockSize);
         EXPECT_EQ(block.deletedCount, 0u);
      }
      EXPECT_EQ(p->deleted, nullptr);
      // The ids sit around the points where something changes: slot counts of 16 and 1024, the
      // block border at 131072 and the last row, 131081.
      for (uint64_t t : {0, 1, 2, 3, 7, 15, 16, 17, 1023, 1024, 131071, 131072, 131073, 131081})
         EXPECT_EQ(p.read(t, CommitInfo{1, 1}), rowOf(t)) << t;
      EXPECT_EQ(p.read(count, CommitInfo{1, 1}), std::nullopt);
      // Two data areas and version arrays and the array of two records.
      uint64_t blockBytes = BlockPartition::blockSize * p.description().base.tupleSize + BlockInfo::versionBytes(BlockPartition::blockSize);
      EXPECT_EQ(tupleData().current.load() - before, 2 * blockBytes + 2 * BlockInfo::recordSize(3));

      // An append that skips ids marks them deleted, in the set and with the deleted marker.
      p.insert(count + 5, rowOf(count + 5));
      ASSERT_NE(p->deleted, nullptr);
      EXPECT_EQ(p->deleted->size(), 5u);
      EXPECT_EQ(p->blocks.record(1).deletedCount, 5u);
      EXPECT_EQ(p->blocks.record(1).slots()[10], RuntimeFunctions::getStaticDeleted());
      EXPECT_EQ(p.read(count + 2, CommitInfo{1, 1}), std::nullopt);
      EXPECT_EQ(p.read(count + 5, CommitInfo{1, 1}), rowOf(count + 5));
   }
   EXPECT_EQ(tupleData().current.load(), before);
}

TEST_F(BlockPartitionTest, FirstBlockGrowsByDoublingAndAFullBlockAppendsMarkNothing) {
   BlockPartitionHolder p(store(), blockTestLayout());
   struct Step {
      uint64_t tuples, slots;
   };
   uint64_t t = 0;
   // The array and block 0 grow together, from 16 slots by doubling: the 17th row brings 32 slots,
   // and 1000 rows end at 1024.
   for (Step s : {Step{1, 16}, Step{16, 16}, Step{17, 32}, Step{1000, 1024}}) {
      for (; t < s.tuples; ++t) p.insert(t, rowOf(t));
      EXPECT_EQ(p->blocks.record(0).slotCount, s.slots) << s.tuples;
      EXPECT_EQ(p->blocks.capacity, s.slots);
   }
   // Ids 15 and 16 lie on both sides of the first growth, so these reads show that rows are
   // carried over when the block is enlarged.
   for (uint64_t u : {0, 15, 16, 999}) EXPECT_EQ(p.read(u, CommitInfo{1, 1}), rowOf(u)) << u;
   // Ids after a gap in a block of its own: the block is made with the gap marked.
   for (; t < BlockPartition::blockSize; ++t) p.insert(t, rowOf(t));
   // This id equals the current size, so nothing is skipped and the set of deleted ids is never
   // created, although a new block is opened.
   p.insert(BlockPartition::blockSize, rowOf(1));
   EXPECT_EQ(p->deleted, nullptr);
   EXPECT_EQ(p->blocks.record(1).deletedCount, 0u);
}

TEST_F(BlockPartitionTest, VersionsAreVisiblePerReader) {
   // Tuple 0 inserted by transaction 100, tuple 1 committed at 5, tuple 2 updated twice.
   VersionRecord insert100{100, 0, nullptr, UndoEntryKind::Insert};
   VersionRecord insert5{5, 1, nullptr, UndoEntryKind::Insert};
   // An update record holds the values from before its update: the first keeps the twenty a's and
   // 1, the second the null and 2 that the first update wrote. The second links to the first, so
   // the chain runs from newest to oldest.
   UpdateRecord older(10, nullptr, std::string(20, 'a'), 1);
   UpdateRecord newer(20, older.record(), std::nullopt, 2);
   BlockPartitionHolder p(store(), blockTestLayout());
   p.insert(0, rowOf(0), &insert100);
   p.insert(1, rowOf(1), &insert5);
   p.insert(2, {2, std::string(20, 'a'), 1});
   // Column positions to update, ended by the column count: 1 is the text, 2 the number, and 3
   // closes the list.
   std::vector<uint32_t> columns = {1, 2, 3};
   auto middle = test::updateValues(std::nullopt, 2);
   p->updateAttributes(2, columns.data(), middle.data(), older.record());
   auto last = test::updateValues(std::string("five!"), 3);
   p->updateAttributes(2, columns.data(), last.data(), newer.record());
   // Counts tuples with at least one version, not records: four records hang on three tuples.
   EXPECT_EQ(p->blocks.record(0).versionedCount, 3u);

   struct Reader {
      CommitInfo snapshot;
      std::optional<BlockRow> tuple0, tuple1, tuple2;
   };
   // A version counts as seen if its stamp is the reader's own transaction or not above its
   // snapshot. For tuple 2, snapshot 15 sees stamp 10 but not 20, so only the newer record is
   // taken back, giving null and 2. Snapshots 3 and 7 take back both. Transaction 20 sees its own
   // update even with snapshot 0.
   const Reader readers[] = {
      {{100, 3}, rowOf(0), std::nullopt, BlockRow{2, std::string(20, 'a'), 1}},
      {{101, 7}, std::nullopt, rowOf(1), BlockRow{2, std::string(20, 'a'), 1}},
      {{102, 15}, std::nullopt, rowOf(1), BlockRow{2, std::nullopt, 2}},
      {{103, 25}, std::nullopt, rowOf(1), BlockRow{2, std::string("five!"), 3}},
      {{20, 0}, std::nullopt, std::nullopt, BlockRow{2, std::string("five!"), 3}},
   };
   for (const Reader& r : readers) {
      SCOPED_TRACE(r.snapshot.transactionId);
      EXPECT_EQ(p.read(0, r.snapshot), r.tuple0);
      EXPECT_EQ(p.read(1, r.snapshot), r.tuple1);
      EXPECT_EQ(p.read(2, r.snapshot), r.tuple2);
   }
   // A long previous string is addressed inside the version record.
   std::vector<uint8_t> out(p.description().base.materializedSize);
   ASSERT_TRUE(p->retrieveVersion(2, out.data(), CommitInfo{1, 1}));
   RuntimeString s;
   // The text is at offset 0 of the materialized row. What is copied is the 16-byte string header,
   // whose pointer leads into the record, so the result is usable only while that record lives.
   std::memcpy(&s, out.data(), 16);
   EXPECT_GE(s.data(), reinterpret_cast<const char*>(older.bytes.data()));
   EXPECT_LT(s.data(), reinterpret_cast<const char*>(older.bytes.data() + older.bytes.size()));
   // One requested column still gets every column the invisible update lists.
   std::vector<uint8_t> partial(p.description().base.materializedSize, 0xEE);
   // Only the key is asked for. The text and the number come from the two update records that
   // snapshot 1 does not see, which are applied newest first and so end with the oldest values.
   std::vector<uint32_t> keyOnly = {0, 3};
   CommitInfo early{1, 1};
   ASSERT_TRUE(p->retrieveTuple(2, partial.data(), &early, keyOnly.data()));
   EXPECT_EQ(test::materializedRow(partial.data()), (BlockRow{2, std::string(20, 'a'), 1}));

   // Finalizing: a non-head record is unlinked, the head clears the slot.
   p->finalizeVersion(2, older.record());
   EXPECT_EQ(newer.record()->next, nullptr);
   // Tuple 2 still has its newer record as head, so the count of versioned tuples does not move.
   EXPECT_EQ(p->blocks.record(0).versionedCount, 3u);
   p->finalizeVersion(2, newer.record());
   p->finalizeVersion(0, &insert100);
   // Tuples 2 and 0 have lost their last version; tuple 1 keeps its insert record. Tuple 0 is now
   // visible even to snapshot 1, since a row without versions is visible to everybody.
   EXPECT_EQ(p->blocks.record(0).versionedCount, 1u);
   EXPECT_EQ(p.read(0, CommitInfo{1, 1}), rowOf(0));
   EXPECT_EQ(p->blocks.record(0).state, BlockInfo::Uncompressed);
}

TEST_F(BlockPartitionTest, VisibilityChecksAndComparisonKeys) {
   DeleteSource source(9, 9);
   BlockPartitionHolder p(store(), blockTestLayout());
   p.insert(0, {5, std::string("abc"), std::nullopt});
   p.insert(1, {-1, std::nullopt, 5});
   p.insert(2, rowOf(2));
   p->removeVersioned(source, 2, 2, nullptr);
   struct Check {
      uint64_t transaction, visible;
      bool rule, expected;
   };
   // An output of each check: the stamp of the tuple's newest version, reported whether or not the
   // reader sees it, and 0 if there is none.
   uint64_t stamp = 0;
   // A reader whose snapshot is older than the delete sees the row live, as its scan does.
   for (Check c : {Check{1, 10, true, false}, Check{1, 10, false, false}, Check{1, 8, true, true}, Check{1, 8, false, true}}) {
      EXPECT_EQ(p->checkTupleVisibility(2, c.transaction, c.visible, stamp, c.rule), c.expected) << c.visible << c.rule;
      EXPECT_EQ(stamp, 9u);
   }
   // The stamp still holds 9 from the loop, so the next check also shows that a tuple without
   // versions resets it to 0.
   EXPECT_TRUE(p->checkTupleVisibility(0, 1, 1, stamp, false));
   EXPECT_EQ(stamp, 0u);
   // An id beyond the end of the partition is answered with false, not treated as an error.
   EXPECT_FALSE(p->checkTupleVisibility(1u << 20, 1, 1, stamp, true));

   uint64_t keys[3];
   // Each column becomes one unsigned 64-bit key. Integers have 2^63 added, which keeps their
   // order under unsigned comparison: -1 becomes 2^63 - 1 and 5 becomes 2^63 + 5. Strings become
   // their hash, and a null is all ones.
   ASSERT_TRUE(p->retrieveCmpSummary(0, keys, CommitInfo{1, 1}));
   EXPECT_EQ(keys[0], (uint64_t{1} << 63) + 5);
   EXPECT_EQ(keys[1], RuntimeFunctions::hash64crc("abc", 3, 0));
   EXPECT_EQ(keys[2], ~uint64_t{0});
   ASSERT_TRUE(p->retrieveCmpSummary(1, keys, CommitInfo{1, 1}));
   EXPECT_EQ(keys[0], (uint64_t{1} << 63) - 1);
   EXPECT_EQ(keys[2], (uint64_t{1} << 63) + 5);
   // Snapshot 10 sees the delete stamped 9, so the row yields no keys.
   EXPECT_FALSE(p->retrieveCmpSummary(2, keys, CommitInfo{1, 10}));
}

TEST_F(BlockPartitionTest, DeletesTheirUndoAndPhysicalRemoval) {
   // The deleter is transaction 50 with snapshot 10, so the foreign version stamped 70 is neither
   // its own nor visible to it.
   DeleteSource source(50, 10);
   VersionRecord foreign{70, 3, nullptr, UndoEntryKind::Insert};
   BlockPartitionHolder p(store(), blockTestLayout());
   for (uint64_t t = 0; t < 100; ++t) p.insert(t, rowOf(t));

   // A delete version hides the tuple from readers that see it and keeps the null bytes in the image.
   uint8_t image[1] = {0xFF};
   p->removeVersioned(source, 14, 14, image);
   EXPECT_EQ(image[0], 1);  // Its text is null.
   EXPECT_EQ(p.read(14, CommitInfo{50, 1}), std::nullopt);
   // Snapshot 49 lies just below the delete's stamp of 50, so this reader still gets the row.
   EXPECT_EQ(p.read(14, CommitInfo{51, 49}), rowOf(14));
   p->undoRemoveVersioned(14);
   EXPECT_EQ(p.read(14, CommitInfo{50, 1}), rowOf(14));
   EXPECT_EQ(p->blocks.record(0).versionedCount, 0u);
   // An uncompressed block keeps its version array after the last version is gone; a compressed
   // one gives it back.
   EXPECT_NE(p->blocks.record(0).versions, nullptr);

   // A version of a transaction the deleter cannot see is a conflict.
   p.insert(100, rowOf(100), &foreign);
   EXPECT_EQ(test::sqlstateOf([&] { p->removeVersioned(source, 100, 100, nullptr); }), "40001");
   p->finalizeVersion(100, &foreign);

   // A finalized delete removes the tuple physically; the last tuples cut the partition's end,
   // with a deleted run directly below.
   p->removeVersioned(source, 40, 40, nullptr);
   // Finalizing a delete ends in the same physical removal as removeUnversioned: the id joins the
   // deleted set and the version no longer counts.
   p->finalizeVersion(40, source.records.back().get());
   ASSERT_NE(p->deleted, nullptr);
   EXPECT_TRUE(p->deleted->count(40));
   EXPECT_EQ(p->blocks.record(0).deletedCount, 1u);
   EXPECT_EQ(p->blocks.record(0).versionedCount, 0u);
   for (uint64_t t = 90; t < 100; ++t) p->removeUnversioned(t);
   // Ids 90 to 99 are deleted, but the live tuple 100 above them holds the end in place.
   EXPECT_EQ(p->size, 101u);
   p->removeUnversioned(100);
   // Removing 100 joins it to the run 90 to 99, and the whole run is cut off. Ids past the end
   // leave the set and the block's count, so only 40 remains in both.
   EXPECT_EQ(p->size, 90u);
   EXPECT_EQ(p->deleted->size(), 1u);
   EXPECT_EQ(p->blocks.record(0).deletedCount, 1u);
   // Tuple 88 below is live, so the end moves by just one.
   p->removeUnversioned(89);
   EXPECT_EQ(p->size, 89u);
}

TEST_F(BlockPartitionTest, TheLastLiveTupleOfAMiddleBlockFreesTheBlock) {
   BlockPartitionHolder p(store(), blockTestLayout());
   const uint64_t second = BlockPartition::blockSize;
   // Three rows in three blocks: the two jumps mark every id between them deleted, leaving the row
   // in the middle block as its only live one.
   p.insert(0, rowOf(0));
   p.insert(second + 3, rowOf(3));
   p.insert(2 * second, rowOf(4));
   uint64_t charged = tupleData().current.load();
   // Freeing gives back the data and the version array of the block. Its record stays in the block
   // array, because block numbers follow from the tuple ids.
   p->removeUnversioned(second + 3);
   const BlockInfo& middle = p->blocks.record(1);
   EXPECT_EQ(middle.state, BlockInfo::Empty);
   EXPECT_EQ(middle.data, nullptr);
   EXPECT_EQ(middle.versions, nullptr);
   uint64_t blockBytes = second * p.description().base.tupleSize + BlockInfo::versionBytes(second);
   EXPECT_EQ(charged - tupleData().current.load(), blockBytes);
   // The upper bound is exclusive: id 2 * second is a live row.
   EXPECT_TRUE(p->deleted->containsAll(1, 2 * second));
   EXPECT_EQ(p.read(second + 3, CommitInfo{1, 1}), std::nullopt);
   // Inserting into the emptied block again brings it back with the other ids deleted.
   p.insert(second + 7, rowOf(7));
   EXPECT_EQ(p.read(second + 7, CommitInfo{1, 1}), rowOf(7));
   // The block comes back at full size with a single live row, so every other slot counts as
   // deleted.
   EXPECT_EQ(p->blocks.record(1).deletedCount, second - 1);
   EXPECT_FALSE(p->deleted->count(second + 7));

   // Undoing the middle block marks all its ids deleted; the last block lowers the size.
   p->undoBlock(1);
   EXPECT_TRUE(p->deleted->containsAll(second, 2 * second));
   EXPECT_EQ(p->blocks.record(1).state, BlockInfo::Empty);
   // Fills the last block to its end, so that the undo covers a complete block.
   for (uint64_t t = 2 * second + 1; t < 3 * second; ++t) p.insert(t, rowOf(t));
   p->undoBlock(2);
   // With 131072 ids per block, the undo lowers the size from 393216 to 262144. The ids from 1 up
   // to there are all deleted, so the end falls on to 1 and the emptied set is dropped.
   EXPECT_EQ(p->size, 1u);
   EXPECT_EQ(p->deleted, nullptr);
}

TEST_F(BlockPartitionTest, StringsOfABlockAreOwnedAndShared) {
   BlockPartitionHolder p(store(), blockTestLayout());
   using Mode = BlockPartitionStringManager::StringAllocationMode;
   MemoryRegion& region = p->memoryRegion();
   BlockPartitionStringManager strings;
   strings.init();
   auto value = [](const std::string& s) { return RuntimeString::view(s.data(), static_cast<uint32_t>(s.size())); };

   // 13 bytes land in a chunk; with limit 12 they are shared instead.
   std::string thirteen(13, 'x');
   RuntimeString chunked, shared;
   // The last argument is the length above which a string is shared through the map. At 13 bytes
   // and limit 1024 the string is placed in a chunk, packed without padding; with limit 12 the
   // same bytes go into the map and the chunk stays as it was.
   strings.allocateString(chunked, value(thirteen), region, Mode::BumpAllocated, 1024);
   ASSERT_NE(strings.chunkList, nullptr);
   EXPECT_EQ(strings.chunkUsed, 13u);
   EXPECT_EQ(strings.dedupMap, nullptr);
   strings.allocateString(shared, value(thirteen), region, Mode::BumpAllocated, 12);
   EXPECT_EQ(strings.sharedCount(shared), 1u);
   EXPECT_EQ(strings.chunkUsed, 13u);
   // Gives the string storage of its own before the chunks are freed; without this step its
   // pointer would lead into freed memory.
   strings.copyOutOfChunks(chunked, region, 1024);
   EXPECT_EQ(std::string(chunked.data(), chunked.length()), thirteen);
   strings.freeChunks(region);
   EXPECT_EQ(strings.chunkList, nullptr);
   // Each release passes the limit its string was allocated with, since the limit decides whether
   // the string is looked up in the map or freed by itself. Releasing the last shared string frees
   // the map too.
   strings.releaseString(chunked, region, 1024);
   strings.releaseString(shared, region, 12);
   EXPECT_EQ(strings.dedupMap, nullptr);

   // A big string opens a chunk of its own size; the next one a standard chunk.
   std::string big(300000, 'b'), small(20, 's');
   RuntimeString a, b;
   strings.allocateString(a, value(big), region, Mode::BumpAllocated, 400000);
   // The chunk is the string's 300000 bytes plus 16. The list starts with the newest chunk, so the
   // check after the next allocation sees the other one.
   EXPECT_EQ(strings.chunkList->size, 300016u);
   strings.allocateString(b, value(small), region, Mode::BumpAllocated, 400000);
   EXPECT_EQ(strings.chunkList->size, BlockPartitionStringManager::chunkSize);
   // Frees both chunks at once; the strings a and b must not be read after this.
   strings.freeChunks(region);

   // The same long string three times is stored once; an empty assignment releases one.
   std::string repeated(2000, 'r');
   RuntimeString cells[3];
   // At 2000 bytes, above the limit of 1024, each assignment finds the stored string and raises
   // its count, so the three cells point to the same bytes.
   for (RuntimeString& cell : cells) strings.assign(cell, value(repeated), region, Mode::Individual, 1024);
   EXPECT_EQ(cells[0].data(), cells[2].data());
   EXPECT_EQ(strings.sharedCount(cells[0]), 3u);
   // Assigning first gives up what the cell held, so the count falls from 3 to 2 and the other
   // cells keep their string.
   strings.assign(cells[0], RuntimeString(), region, Mode::Individual, 1024);
   EXPECT_EQ(cells[0].length(), 0u);
   EXPECT_EQ(strings.sharedCount(cells[1]), 2u);
   strings.releaseCell(cells[1], region, 1024);
   strings.releaseCell(cells[2], region, 1024);
   EXPECT_EQ(strings.dedupMap, nullptr);

   // Many distinct shared strings grow the map and all go with releaseAll.
   std::vector<RuntimeString> many(40);
   // The forty strings differ in their one repeated character, so none is shared. The temporary
   // string lives until the assignment is finished, so it can be passed as a view.
   for (size_t i = 0; i < many.size(); ++i)
      strings.assign(many[i], value(std::string(30, static_cast<char>('A' + i))), region, Mode::Individual, 12);
   for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(strings.sharedCount(many[i]), 1u) << i;
   // Frees the strings whatever their counts, without visiting the cells, which must not be read
   // or released afterwards.
   strings.releaseAll(region);
   EXPECT_EQ(strings.dedupMap, nullptr);
}

TEST_F(BlockPartitionTest, StringsOfTuplesSurviveUpdatesAndReleases) {
   BlockPartitionHolder p(store(), blockTestLayout());
   std::string longText(3000, 'L');
   for (uint64_t t = 0; t < 3; ++t) p.insert(t, {static_cast<int64_t>(t), longText, 1});
   // A reference into the block array: it holds here because nothing is inserted later that could
   // make the array grow.
   BlockInfo& block = p->blocks.record(0);
   RuntimeString first;
   // The text column has offset 0, so the first 16 bytes of the block are tuple 0's text cell. The
   // copy takes no share of the string; it only serves to look up the count.
   std::memcpy(&first, block.data, 16);
   EXPECT_EQ(block.strings.sharedCount(first), 3u);
   std::vector<uint32_t> columns = {1, 2, 3};
   auto values = test::updateValues(std::string("short"), 2);
   // Without a version record nobody can need the old text any more, so its share is released at
   // once, from 3 to 2.
   p->updateAttributes(1, columns.data(), values.data(), nullptr);
   EXPECT_EQ(block.strings.sharedCount(first), 2u);
   p->removeUnversioned(0);
   EXPECT_EQ(block.strings.sharedCount(first), 1u);
   EXPECT_EQ(p.read(1, CommitInfo{1, 1}), (BlockRow{1, std::string("short"), 2}));
   EXPECT_EQ(p.read(2, CommitInfo{1, 1}), (BlockRow{2, longText, 1}));
}

TEST_F(BlockPartitionTest, IndexCallbacksFollowInsertsRemovalsAndRepopulation) {
   struct Calls {
      std::vector<uint64_t> inserted, removed;
   };
   // The callbacks are stored as plain function pointers, so their lambdas cannot capture anything
   // and reach the lists through static storage. Static data also outlives a run of the test,
   // hence the reset.
   static Calls calls;
   calls = {};
   static LambdaHolder insertHolder, removeHolder;
   insertHolder.entry.store(reinterpret_cast<const void*>(+[](BlockPartition*, uint64_t t, const LambdaHolder*) { calls.inserted.push_back(t); }));
   removeHolder.entry.store(reinterpret_cast<const void*>(+[](BlockPartition*, uint64_t t, const LambdaHolder*) { calls.removed.push_back(t); }));
   BlockPartitionHolder p(store(), blockTestLayout(), 1, BlockPartition::IndexCallback(Lambda(&insertHolder)),
      BlockPartition::IndexCallback(Lambda(&removeHolder)));
   for (uint64_t t = 0; t < 10; ++t) p.insert(t, rowOf(t));
   p->removeUnversioned(3);
   p->removeUnversioned(6);
   EXPECT_EQ(calls.removed, (std::vector<uint64_t>{3, 6}));
   // Clears what the inserts and removals above have recorded, so that the lists show the
   // repopulation alone.
   calls = {};
   p->populateIndex(0);
   EXPECT_EQ(calls.inserted, (std::vector<uint64_t>{0, 1, 2, 4, 5, 7, 8, 9}));
   EXPECT_TRUE(calls.removed.empty());
   calls = {};
   p->populateIndex(1);
   EXPECT_EQ(calls.removed, calls.inserted);
   // Written, the block is compressed; its deleted tuples are still left out.
   p->write();
   ASSERT_EQ(p->blocks.record(0).state, BlockInfo::Compressed);
   calls = {};
   p->populateIndex(0);
   EXPECT_EQ(calls.inserted, (std::vector<uint64_t>{0, 1, 2, 4, 5, 7, 8, 9}));
}

// The index entries of an undone block are found by the rows' keys: a compressed block's rows can still be read
// when they leave the indexes, and its objects are gone afterwards.
TEST_F(BlockPartitionTest, AnUndoneCompressedBlockLeavesTheIndexesBeforeItsObjects) {
   struct Removal {
      BlockPartitionHolder* holder = nullptr;
      std::vector<uint64_t> removed;
      std::vector<uint64_t> unreadable;
   };
   static Removal removal;
   removal = {};
   static LambdaHolder insertHolder, removeHolder;
   insertHolder.entry.store(reinterpret_cast<const void*>(+[](BlockPartition*, uint64_t, const LambdaHolder*) {}));
   // Reads the row back while the partition is undoing the block, which works only if the block's
   // column objects still exist at that moment.
   removeHolder.entry.store(reinterpret_cast<const void*>(+[](BlockPartition*, uint64_t t, const LambdaHolder*) {
      removal.removed.push_back(t);
      // A failed read is recorded here rather than thrown through undoBlock, so the undo runs to
      // its end and the test can tell how many rows were affected.
      try {
         if (removal.holder->read(t, CommitInfo{1, 1}) != rowOf(t)) removal.unreadable.push_back(t);
      } catch (const RuntimeException&) {
         removal.unreadable.push_back(t);
      }
   }));
   BlockPartitionHolder p(store(), blockTestLayout(), 1, BlockPartition::IndexCallback(Lambda(&insertHolder)),
      BlockPartition::IndexCallback(Lambda(&removeHolder)));
   // The callback needs the holder, which exists only now; no tuple may be removed before this
   // line.
   removal.holder = &p;
   // Loads undo whole blocks.
   const uint64_t count = BlockPartition::blockSize;
   for (uint64_t t = 0; t < count; ++t) p.insert(t, rowOf(t));
   BlockInfo& block = p->blocks.record(0);
   // Compressing writes the column objects; the state and the slot count are set by the caller,
   // here by the test.
   p->compressBlock(block, 0, count, 0, BlockPartitionStringManager::StringAllocationMode::Individual);
   block.state = BlockInfo::Compressed;
   block.slotCount = count;
   const ObjectStoreId firstColumn = ObjectStoreId::make(ObjectStoreId::RelationDataBlock, test::blockPartitionNumber, 1, test::blockRelation, 0);
   uint64_t bytes = 0;
   // The object is there before the undo, so the exception at the end shows that the undo erased
   // it.
   ASSERT_NE(store().access(firstColumn, bytes), nullptr);

   p->undoBlock(0);
   EXPECT_EQ(removal.removed.size(), count);
   // The streamed text is evaluated only if the check fails, so front() is not called on an empty
   // list.
   EXPECT_TRUE(removal.unreadable.empty()) << removal.unreadable.size() << " rows could not be read, the first " << removal.unreadable.front();
   EXPECT_EQ(p->size, 0u);
   EXPECT_THROW(store().access(firstColumn, bytes), RuntimeException);
}

TEST_F(BlockPartitionTest, ShrinkCutsADeletedRunAtTheEnd) {
   struct Case {
      const char* what;
      std::vector<uint64_t> deletedBelow;
      uint64_t expectedSize;
      bool setRemains;
   };
   // Tuple 99 goes last in each case. With 90 to 98 deleted the end falls to 90 and the set
   // disappears. With 10 and 95 to 98 it falls to 95 and 10 stays. With 10 and 20 only 99 itself
   // is cut.
   const Case cases[] = {
      {"a run reaching the end", {90, 91, 92, 93, 94, 95, 96, 97, 98}, 90, false},
      {"a run reaching the end above another range", {10, 95, 96, 97, 98}, 95, true},
      {"no run at the end", {10, 20}, 99, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      BlockPartitionHolder p(store(), blockTestLayout());
      for (uint64_t t = 0; t < 100; ++t) p.insert(t, rowOf(t));
      for (uint64_t t : c.deletedBelow) p->removeUnversioned(t);
      // Removing the last tuple counts it deleted, then shrinks by it.
      p->removeUnversioned(99);
      EXPECT_EQ(p->size, c.expectedSize);
      EXPECT_EQ(p->deleted != nullptr, c.setRemains);
      // The block's count must agree with the set after the cut: 0, 1 and 2 for the three cases.
      EXPECT_EQ(p->blocks.record(0).deletedCount, c.setRemains ? p->deleted->size() : 0u);
      // The cut tuples are gone for every reader; an insert at the new end starts afresh.
      p.insert(p->size, rowOf(1));
      EXPECT_EQ(p.read(p->size - 1, CommitInfo{1, 1}), rowOf(1));
   }
}

TEST_F(BlockPartitionTest, SwapExchangesContentsAndDestroyFinalizesPendingVersions) {
   // Both records live outside the scope, because the partitions' destructors write to them and
   // the stamps are read afterwards.
   VersionRecord pending{30, 0, nullptr, UndoEntryKind::Insert};
   DeleteSource source(31, 40);
   {
      BlockPartitionHolder a(store(), blockTestLayout());
      BlockPartitionHolder b(store(), blockTestLayout());
      for (uint64_t t = 0; t < 20; ++t) a.insert(t, rowOf(t), t == 3 ? &pending : nullptr);
      a->removeUnversioned(5);
      b.insert(0, rowOf(99));
      // Made different from the other partition's flag, so that the checks after the swap can tell
      // that the flag stays with its partition while the tuples move.
      a->dirty = false;
      a->swap(&b.partition());
      EXPECT_EQ(a->size, 1u);
      EXPECT_EQ(b->size, 20u);
      EXPECT_EQ(a->deleted, nullptr);
      ASSERT_NE(b->deleted, nullptr);
      EXPECT_TRUE(b->deleted->count(5));
      EXPECT_FALSE(a->dirty);
      EXPECT_TRUE(b->dirty);
      EXPECT_EQ(a->partitionId, b->partitionId);
      EXPECT_EQ(a.read(0, CommitInfo{1, 1}), rowOf(99));
      EXPECT_EQ(b.read(7, CommitInfo{1, 1}), rowOf(7));
      // Strings moved with their region.
      EXPECT_EQ(b.read(3, CommitInfo{30, 1}), rowOf(3));
      b->removeVersioned(source, 8, 8, nullptr);
   }
   // Destruction finalized the versions still attached: the insert and the delete.
   // Packed fields: compared by value.
   const uint64_t insertStamp = pending.stamp, deleteStamp = source.records.back()->stamp;
   EXPECT_EQ(insertStamp, 0u);
   EXPECT_EQ(deleteStamp, 0u);
}

// The live tuples go, in order and without the deleted ones or an emptied middle block, into a partition of
// other columns: kept columns by their old position (long strings copied into the new blocks, NULLs kept),
// the added one from the defaults tuple; the source keeps its tuples.
TEST_F(BlockPartitionTest, AlteredAttributesCarryTheKeptColumnsAndTheDefaults) {
   const uint64_t second = BlockPartition::blockSize;
   // The rows expected to be left, in order, which become tuples 0, 1 and 2 of the new partition.
   // The last has an empty text, which must come back as empty and not as null.
   const uint64_t ids[] = {1, 3, 2 * second};
   BlockPartitionHolder from(store(), blockTestLayout());
   for (uint64_t t : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, second + 3, 2 * second}) from.insert(t, rowOf(t));
   from->removeUnversioned(0);
   from->removeUnversioned(2);
   // The only row of the middle block, so its removal frees the block and the copy has to step
   // over it.
   from->removeUnversioned(second + 3);
   ASSERT_EQ(from->blocks.record(1).state, BlockInfo::Empty);
   {
      // The key is dropped and a not-null integer added after the text and the nullable integer.
      BlockPartitionHolder altered(store(), {{test::blockRelation,
         {Type(TypeTag::Varchar, true), Type(TypeTag::Integer, true), Type(TypeTag::Integer, false)}, {}}, {}});
      // The defaults: the integer 42, then the null bits of the two kept columns.
      std::vector<uint8_t> defaults(5, 0);
      int32_t answer = 42;
      std::memcpy(defaults.data(), &answer, 4);
      // Bits 0 and 1 mark the two kept columns null in the defaults; the copied values replace
      // them. The added column is not nullable and has no bit.
      defaults[4] = 3;
      // One entry for each new column: the position of the old column it is taken from, or -1 for
      // a column filled from the defaults.
      const int64_t sources[] = {1, 2, -1};
      EXPECT_EQ(altered->alterAttributes(from.partition(), sources, defaults.data()), 3u);
      EXPECT_EQ(altered->size, 3u);
      EXPECT_EQ(altered->deleted, nullptr);
      const auto& d = altered.description();
      std::vector<uint8_t> out(d.base.materializedSize);
      auto isNull = [&](uint32_t c) { return (out[d.base.materializedNullOffset + d.attribute(c).nullByte] & d.attribute(c).nullMask) != 0; };
      for (uint64_t t = 0; t < 3; ++t) {
         ASSERT_TRUE(altered->retrieveVersion(t, out.data(), CommitInfo{1, 1})) << t;
         BlockRow expected = rowOf(ids[t]);
         std::optional<std::string> text;
         if (!isNull(0)) {
            RuntimeString s;
            std::memcpy(&s, out.data() + d.attribute(0).materializedOffset, 16);
            text = std::string(s.data(), s.length());
         }
         EXPECT_EQ(text, expected.text) << t;
         std::optional<int32_t> number;
         if (!isNull(1)) {
            int32_t v;
            std::memcpy(&v, out.data() + d.attribute(1).materializedOffset, 4);
            number = v;
         }
         EXPECT_EQ(number, expected.number) << t;
         int32_t added;
         std::memcpy(&added, out.data() + d.attribute(2).materializedOffset, 4);
         EXPECT_EQ(added, 42) << t;
      }
      // The size still counts the deleted ids: the last id is 262144, so it is 262145, while the
      // new partition has only three tuples.
      EXPECT_EQ(from->size, 2 * second + 1);
      EXPECT_EQ(from.read(3, CommitInfo{1, 1}), rowOf(3));
      // The long strings belong to the new blocks: the source's release leaves them readable.
      from->clear();
      ASSERT_TRUE(altered->retrieveVersion(1, out.data(), CommitInfo{1, 1}));
      RuntimeString s;
      std::memcpy(&s, out.data() + d.attribute(0).materializedOffset, 16);
      EXPECT_EQ(std::string(s.data(), s.length()), *rowOf(3).text);
   }
}

TEST_F(BlockPartitionTest, DropOfAPartitionWithoutBlocksErasesOnlyWhatExists) {
   BlockPartitionHolder p(store(), blockTestLayout({DataPartition::noIndex}));
   // Counts the objects in the store that belong to this partition of this relation, leaving those
   // of others aside.
   auto partitionObjects = [&] {
      uint64_t n = 0;
      for (const ObjectStoreId& id : store().getValidIds())
         n += id.part1() == test::blockPartitionNumber && id.part3() == test::blockRelation;
      return n;
   };
   p->write();
   // Even without blocks, writing leaves one object behind, which the drop then has to find and
   // erase.
   EXPECT_EQ(partitionObjects(), 1u);
   p->drop();
   EXPECT_EQ(partitionObjects(), 0u);
}

TEST(BlockPartitionStructureTest, WithColumnsKeepsTheOtherSlotsInOrder) {
   LimitingTracker tracker{"block-array-columns-test", 0, nullptr};
   BlockPartition::BlockArray array{nullptr, 0, 0, 3, &tracker};
   array.grow(2 * BlockPartition::blockSize);
   for (uint64_t b = 0; b < 2; ++b)
      for (uint32_t j = 0; j < 3; ++j) array.record(b).columnObjects[j] = {&array, 10 * b + j + 1};
   array.record(1).state = BlockInfo::Compressed;
   // Drops column 1 and appends two: 3 - 1 + 2 = 4 slots. Block 1 goes from 11, 12, 13 to 11, 13,
   // 0, 0, the new slots being empty.
   BlockPartition::BlockArray narrower = array.withColumns({1}, 2);
   EXPECT_EQ(narrower.columnCount, 4u);
   EXPECT_EQ(narrower.capacity, array.capacity);
   for (uint64_t b = 0; b < 2; ++b) {
      const BlockInfo& record = narrower.record(b);
      std::vector<uint64_t> sizes;
      for (uint32_t j = 0; j < 4; ++j) sizes.push_back(record.columnObjects[j].size);
      EXPECT_EQ(sizes, (std::vector<uint64_t>{10 * b + 1, 10 * b + 3, 0, 0})) << b;
   }
   // The data pointer of a compressed block leads to its own record. It must name the record in
   // the new array, since the old array is released separately.
   EXPECT_EQ(narrower.record(1).data, reinterpret_cast<const uint8_t*>(&narrower.record(1)));
   EXPECT_EQ(tracker.current.load(), 2 * BlockInfo::recordSize(3) + 2 * BlockInfo::recordSize(4));
   narrower.releaseArray();
   array.releaseArray();
}

TEST_F(BlockPartitionTest, ACompressedBlockReadsBackItsRowsDeletesAndVersions) {
   BlockPartitionHolder p(store(), blockTestLayout());
   const uint64_t count = 1000;
   for (uint64_t t = 0; t < count; ++t) p.insert(t, rowOf(t));
   p->removeUnversioned(17);
   BlockInfo& block = p->blocks.record(0);
   // The count is saved and put back after compressing, together with the state and slot count, so
   // that the record still reports tuple 17 as deleted.
   uint32_t deletedCount = block.deletedCount;
   p->compressBlock(block, 0, count, 0, BlockPartitionStringManager::StringAllocationMode::Individual);
   block.state = BlockInfo::Compressed;
   block.slotCount = count;
   block.deletedCount = deletedCount;
   for (uint64_t t : {0, 1, 3, 7, 13, 500, 999}) EXPECT_EQ(p.read(t, CommitInfo{1, 1}), rowOf(t)) << t;
   EXPECT_EQ(p.read(17, CommitInfo{1, 1}), std::nullopt);

   // A versioned delete gives the compressed block a version array; its undo takes it away again.
   DeleteSource source(5, 4);
   p->removeVersioned(source, 0, 40, nullptr);
   ASSERT_NE(block.versions, nullptr);
   EXPECT_EQ(p.read(40, CommitInfo{5, 4}), std::nullopt);
   EXPECT_EQ(p.read(40, CommitInfo{6, 4}), rowOf(40));
   // With a version array present, the physically deleted tuple 17 must still read as deleted.
   EXPECT_EQ(p.read(17, CommitInfo{6, 4}), std::nullopt);
   p->undoRemoveVersioned(40);
   EXPECT_EQ(block.versions, nullptr);

   // The image a versioned delete hands back is the row's null bytes alone, as for an uncompressed block.
   for (uint64_t t : {14, 41, 42, 70}) {
      std::vector<uint8_t> image(16, 0xEE);
      p->removeVersioned(source, 0, t, image.data());
      const BlockRow row = rowOf(t);
      EXPECT_EQ(image[0], (row.text ? 0 : 1) | (row.number ? 0 : 2)) << t;
      // The other 15 bytes keep their fill, which shows that the delete writes a single null byte
      // and no column values.
      EXPECT_EQ(std::count(image.begin() + 1, image.end(), 0xEE), 15) << t;
      p->undoRemoveVersioned(t);
   }
   EXPECT_EQ(block.versions, nullptr);

   // Uncompressed again, block 0 is as large as the block array and keeps its deletes.
   p->uncompressBlock(block, 0);
   EXPECT_EQ(block.state, BlockInfo::Uncompressed);
   // The block was compressed with 1000 slots, but block 0 has to match the capacity reached by
   // doubling, 1024, so that later inserts find their slots.
   EXPECT_EQ(block.slotCount, p->blocks.capacity);
   EXPECT_EQ(block.deletedCount, 1u);
   for (uint64_t t = 0; t < count; ++t) EXPECT_EQ(p.read(t, CommitInfo{1, 1}), t == 17 ? std::nullopt : std::optional(rowOf(t))) << t;
}

TEST_F(BlockPartitionTest, AFailedUncompressionKeepsTheCompressedBlock) {
   BlockPartitionHolder p(store(), blockTestLayout());
   for (uint64_t t = 0; t < 100; ++t) p.insert(t, rowOf(t));
   BlockInfo& block = p->blocks.record(0);
   p->compressBlock(block, 0, 100, 0, BlockPartitionStringManager::StringAllocationMode::Individual);
   block.state = BlockInfo::Compressed;
   block.slotCount = 100;
   // A column object that is gone: the uncompression fails with the store's state and the rows stay.
   ObjectStoreId lost = ObjectStoreId::make(ObjectStoreId::RelationDataBlock, test::blockPartitionNumber, 2, test::blockRelation, 0);
   uint64_t size = 0;
   const void* bytes = store().access(lost, size);
   // The bytes are copied before the object is erased, since the pointer from the store is not to
   // be used after that.
   std::vector<uint8_t> kept(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
   store().erase(lost);
   std::string message;
   try {
      p->uncompressBlock(block, 0);
   } catch (const RuntimeException& e) {
      message = e.message.original();
   }
   EXPECT_NE(message.find("Cannot access compressed block attribute 1"), std::string::npos) << message;
   // State and slot count must change only once every column has been read; otherwise the failure
   // would leave a block marked uncompressed without its rows.
   EXPECT_EQ(block.state, BlockInfo::Compressed);
   EXPECT_EQ(block.slotCount, 100u);
   // Put back under the same id, the object makes the compressed block readable again, and a
   // second attempt to uncompress it succeeds.
   store().insert(lost, kept.data(), kept.size(), Compressor::Compression::Uncompressed, 0);
   for (uint64_t t : {0, 42, 99}) EXPECT_EQ(p.read(t, CommitInfo{1, 1}), rowOf(t)) << t;
   p->uncompressBlock(block, 0);
   for (uint64_t t : {0, 42, 99}) EXPECT_EQ(p.read(t, CommitInfo{1, 1}), rowOf(t)) << t;
}

}
}
