// Tests of the data partition: its description, chunked storage, tuple versions, scans and persistence.
#include "rts/partition/DataPartition.hpp"

#include "rts/types/CompactLayout.hpp"
#include "rts/operator/HashTable.hpp"
#include "infra/util/Data128.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"
#include "test/rts/partition/HashProbeTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace norda {
namespace {

// An object store in memory, enough for a partition's objects.
class MemoryObjectStore final : public PartitionObjectStore {
   public:
   // The store keeps a reference, so the infrastructure must outlive it; the fixture declares
   // globals before store for this.
   explicit MemoryObjectStore(GlobalInfrastructure& globals) : globals(globals) {}
   GlobalInfrastructure& getGlobals() const override { return globals; }
   // The old object goes at once and the new one appears only when the writer hands its bytes to
   // the callback. The callback captures the id by value, since the reference parameter may be
   // gone by then, and it assigns instead of appending, so it expects the whole object in one
   // call.
   ObjectStoreWriter insertBounded(const ObjectStoreId& id, uint64_t size, Compressor::Compression, uint8_t) override {
      objects.erase(key(id));
      return ObjectStoreWriter(size, 0, ChecksumMode::None, [this, id](const void* data, uint64_t n) {
         objects[key(id)] = std::string(static_cast<const char*>(data), n);
      });
   }
   ObjectStoreReader read(const ObjectStoreId& id) override {
      auto it = objects.find(key(id));
      if (it == objects.end())
         throw RuntimeException(makeSqlstate("XX001"), LocalizedString("norda/test", "no such object"));
      // The reader works directly on the string in the map, without a copy. It is usable only
      // until the object is replaced or erased.
      return ObjectStoreReader(it->second.data(), it->second.size());
   }
   void insert(ObjectStoreId id, const void* data, uint64_t size, Compressor::Compression, uint8_t) override {
      objects[key(id)] = std::string(static_cast<const char*>(data), size);
   }
   const void* access(const ObjectStoreId& id, uint64_t& size) override {
      // read raises the store's error for a missing object.
      static_cast<void>(read(id));
      // The read above has thrown if the id is missing, so the subscript finds an existing entry
      // here and does not create an empty one. The pointer returned is good until that object is
      // changed or erased.
      const std::string& bytes = objects[key(id)];
      size = bytes.size();
      return bytes.data();
   }
   void erase(ObjectStoreId id) override { objects.erase(key(id)); }
   bool isBound() const override { return true; }

   // Both words take part in full, so ids that differ in any bit are different objects. A pair
   // also gives the order std::map needs.
   static std::pair<uint64_t, uint64_t> key(const ObjectStoreId& id) { return {id.words[0], id.words[1]}; }

   GlobalInfrastructure& globals;
   std::map<std::pair<uint64_t, uint64_t>, std::string> objects;
};

Type column(TypeTag tag, bool nullable = false) { return Type(tag, nullable); }

// A partition over its own description, destroyed on every exit.
class PartitionHolder {
   public:
   // The description is built first because the partition's size is read from it; the memory is
   // then allocated to that size, and init turns it into an empty partition numbered 3. No
   // constructor runs on it.
   PartitionHolder(PartitionObjectStore& store, DataPartition::RelationLayout layout)
      : descriptionBytes(DataPartition::buildDescription(Compressor::Compression::Uncompressed, 0, layout)),
        memory(new (std::align_val_t{16}) uint8_t[description().partitionSize]) {
      partition().init(3, store, 0, description(), nullptr, {}, {});
   }
   ~PartitionHolder() {
      // destroy releases what the partition holds and finalizes version records still attached to
      // its tuples. Records must therefore outlive the holder, which is why tests declare them
      // before it or detach them first.
      partition().destroy();
      ::operator delete[](memory, std::align_val_t{16});
   }
   const DataPartition::Description& description() const {
      return *reinterpret_cast<const DataPartition::Description*>(descriptionBytes.data());
   }
   DataPartition& partition() { return *reinterpret_cast<DataPartition*>(memory); }
   DataPartition* operator->() { return &partition(); }

   // Must stay declared before memory: members are initialized in declaration order, and the size
   // of the allocation is read from these bytes.
   std::vector<uint8_t> descriptionBytes;
   uint8_t* memory;
};

class DataPartitionTest : public ::testing::Test {
   protected:
   // Declared before store, which holds a reference to it.
   test::FakeGlobalInfrastructure globals{2, 2};
   MemoryObjectStore store{globals};
};

// An insert tuple of a not-null BigInt and a nullable Integer.
std::vector<uint8_t> intTuple(int64_t key, std::optional<int32_t> value) {
   // The key takes bytes 0 to 7 and the null byte is at 8. A value follows at 9, giving 13 bytes,
   // while a NULL leaves the tuple at 9 bytes with no room kept for the value.
   std::vector<uint8_t> bytes(8 + 1);
   std::memcpy(bytes.data(), &key, 8);
   bytes[8] = value ? 0 : 1;
   if (value) {
      bytes.resize(13);
      std::memcpy(bytes.data() + 9, &*value, 4);
   }
   return bytes;
}

DataPartition::RelationLayout intLayout() { return {7, {column(TypeTag::BigInt), column(TypeTag::Integer, true)}, {}}; }

TEST_F(DataPartitionTest, DescriptionFollowsLayoutInsertAndMaterializeOrders) {
   DataPartition::RelationLayout layout{5, {column(TypeTag::Integer), column(TypeTag::BigInt), column(TypeTag::Bool), column(TypeTag::Varchar)}, {}};
   auto bytes = DataPartition::buildDescription(Compressor::Compression::Lz4, 1, layout);
   const auto& d = *reinterpret_cast<const DataPartition::Description*>(bytes.data());
   struct Expected {
      uint32_t attribute;
      uint64_t offset;
      uint32_t materialized;
      uint8_t kind;
   };
   // Listed in storage order, widest value first: the 16-byte string cell, then 8, 4 and 1 bytes.
   // Each stored offset is 8 above the materialized one, for example 24 against 16 for the BigInt,
   // because a materialized tuple has no counterpart to the stored tuple's first 8 bytes.
   for (Expected e : {Expected{3, 8, 0, 9}, Expected{1, 24, 16, 7}, Expected{0, 32, 24, 5}, Expected{2, 36, 28, 2}}) {
      EXPECT_EQ(d.attribute(e.attribute).offset, e.offset) << e.attribute;
      EXPECT_EQ(d.attribute(e.attribute).materializedOffset, e.materialized) << e.attribute;
      EXPECT_EQ(d.attribute(e.attribute).kind, e.kind) << e.attribute;
   }
   EXPECT_EQ(d.tupleSize, 37u);
   // A string counts only with its four-byte length in the fixed part: 8 for the BigInt, 4 for the
   // Integer, 4 for the length and 1 for the Bool make 17. With no nullable column there are no
   // null bytes to add.
   EXPECT_EQ(d.insertFixedSize, 17u);
   EXPECT_EQ(d.materializedSize, 29u);
   EXPECT_EQ(d.nullBytes, 0u);
   EXPECT_EQ(d.indexes, nullptr);
   EXPECT_EQ(d.regionOffset, 336u);
   EXPECT_EQ(d.partitionSize, 336u + 256u);
   EXPECT_EQ(d.hasStrings, 1);
   EXPECT_EQ(d.compression, 1);
   // Insert order differs from storage order. The string contributes just a length here, so it
   // comes after the Integer instead of first. The fifth entry, 4, is the end marker one past the
   // last column, whose kind is 0 below.
   std::vector<uint32_t> insertOrder(d.insertOrder, d.insertOrder + 5);
   EXPECT_EQ(insertOrder, (std::vector<uint32_t>{1, 0, 3, 2, 4}));
   EXPECT_EQ(d.attribute(4).kind, 0);

   // Indexes lie between the fixed part and the region. The first starts at 336, where the region
   // was without indexes, the second 48 bytes later, and the region moves on to 416.
   DataPartition::RelationLayout indexed{5, {column(TypeTag::Integer)}, {3, 1}};
   auto withIndexes = DataPartition::buildDescription(Compressor::Compression::Uncompressed, 0, indexed);
   const auto& di = *reinterpret_cast<const DataPartition::Description*>(withIndexes.data());
   ASSERT_EQ(di.indexCount, 2u);
   EXPECT_EQ(di.indexes[0].offset, 336u);
   EXPECT_EQ(di.indexes[1].offset, 384u);
   EXPECT_EQ(di.regionOffset, 416u);

   // Nine nullable columns need nine null bits and so two bytes. Column 8 is the first in the
   // second byte, hence byte 1 with mask 1.
   std::vector<Type> nine(9, column(TypeTag::Integer, true));
   auto nullable = DataPartition::buildDescription(Compressor::Compression::Uncompressed, 0, {1, nine, {}});
   const auto& dn = *reinterpret_cast<const DataPartition::Description*>(nullable.data());
   EXPECT_EQ(dn.nullBytes, 2u);
   EXPECT_EQ(dn.attribute(8).nullMask, 1);
   EXPECT_EQ(dn.attribute(8).nullByte, 1u);
}

TEST_F(DataPartitionTest, InsertsAcrossChunkBoundariesKeepTheirValues) {
   PartitionHolder p(store, intLayout());
   EXPECT_EQ(p->capacity, 0u);
   // An empty partition has no capacity. The first insert allocates a small first chunk of 2^4 =
   // 16 tuples, which then grows up to the full 65536 before a second chunk is used.
   p->prepareInsert(0);
   EXPECT_EQ(p->firstChunkCapacityInBits, 4u);
   CommitInfo snapshot{1, 1};
   // One more than two full chunks, so that the last tuple, 131072, is the first of chunk 2.
   const uint64_t count = 131073;
   for (uint64_t t = 0; t < count; ++t) {
      p->prepareInsert(t);
      auto tuple = intTuple(static_cast<int64_t>(t) * 3, t % 5 ? std::optional<int32_t>(static_cast<int32_t>(t)) : std::nullopt);
      p->insertUnversioned(t, tuple.data(), nullptr);
      // Tuple 65535 is the last one chunk 0 can hold. Chunk 1 must not exist yet and must appear
      // with the next tuple.
      if (t == 65535) {
         EXPECT_EQ(p->capacity, 65536u);
         EXPECT_EQ(p->chunks[1], nullptr);
      }
      if (t == 65536) {
         EXPECT_NE(p->chunks[1], nullptr);
      }
   }
   // The capacity grows in powers of two: two chunks make 131072, one tuple short, so it doubles
   // to 262144.
   EXPECT_EQ(p->capacity, uint64_t{1} << 18);
   const auto& d = p.description();
   std::vector<uint8_t> out(d.materializedSize);
   // The ids lie on both sides of each step in the storage: 15 and 16 at the first chunk's initial
   // size, 65535 and 65536 between chunks, and 131072 in the third. They show that growing the
   // first chunk kept the tuples already in it.
   for (uint64_t t : {uint64_t{0}, uint64_t{15}, uint64_t{16}, uint64_t{65535}, uint64_t{65536}, uint64_t{131072}}) {
      ASSERT_TRUE(p->retrieveVersion(t, out.data(), snapshot)) << t;
      int64_t key;
      std::memcpy(&key, out.data() + d.attribute(0).materializedOffset, 8);
      EXPECT_EQ(key, static_cast<int64_t>(t) * 3) << t;
      bool isNull = out[d.materializedNullOffset] & d.attribute(1).nullMask;
      EXPECT_EQ(isNull, t % 5 == 0) << t;
   }
   EXPECT_EQ(DataPartition::chunkOf(131072), 2u);
}

TEST_F(DataPartitionTest, GrowShrinkAndGapsFollowTheChunkRules) {
   PartitionHolder p(store, intLayout());
   // The request is rounded up to the next power of two, 131072. As that is more than one chunk,
   // the first chunk goes straight to its full 2^16 tuples.
   p->grow(100000);
   EXPECT_EQ(p->capacity, 131072u);
   EXPECT_EQ(p->firstChunkCapacityInBits, 16u);
   EXPECT_NE(p->chunks[1], nullptr);

   PartitionHolder gap(store, intLayout());
   // Preparing id 10 in an empty partition extends it to 11 tuples, none of which has a value yet,
   // so ids 0 to 10 all start out deleted. The insert below takes only id 10 out of the set, and
   // the ids skipped stay invisible.
   gap->prepareInsert(10);
   EXPECT_EQ(gap->size, 11u);
   ASSERT_NE(gap->deleted, nullptr);
   EXPECT_TRUE(gap->deleted->containsAll(0, 11));
   auto tuple = intTuple(1, 2);
   gap->insertUnversioned(10, tuple.data(), nullptr);
   EXPECT_FALSE(gap->deleted->count(10));
   std::vector<uint8_t> out(gap.description().materializedSize);
   EXPECT_FALSE(gap->retrieveVersion(3, out.data(), CommitInfo{1, 1}));
   EXPECT_TRUE(gap->retrieveVersion(10, out.data(), CommitInfo{1, 1}));

   PartitionHolder big(store, intLayout());
   // Tuple 69999 lies in chunk 1. After growing to eight chunks, shrink keeps chunk 2 beyond the
   // one in use and frees chunk 3, while the capacity comes down to 2^18.
   big->prepareInsert(69999);
   big->grow(uint64_t{1} << 19);
   big->shrink();
   EXPECT_EQ(big->capacity, uint64_t{1} << 18);
   EXPECT_EQ(big->chunks[3], nullptr);
   EXPECT_NE(big->chunks[2], nullptr);
}

// Appends through resize and memcpy: the optimiser warns falsely about inserting string bytes.
void appendBytes(std::vector<uint8_t>& bytes, const std::string& text) {
   const size_t at = bytes.size();
   bytes.resize(at + text.size());
   if (!text.empty()) std::memcpy(bytes.data() + at, text.data(), text.size());
}

// A string relation: a not-null text and a nullable text.
std::vector<uint8_t> stringTuple(const std::string& a, std::optional<std::string> b) {
   // The fixed part comes first: the length of a, the null byte at 4 and, if b is present, its
   // length at 5. The characters of both follow at the end. ("kept", NULL) takes 4 + 1 + 4 = 9
   // bytes.
   std::vector<uint8_t> bytes(4 + 1);
   uint32_t la = static_cast<uint32_t>(a.size());
   std::memcpy(bytes.data(), &la, 4);
   bytes[4] = b ? 0 : 1;
   if (b) {
      uint32_t lb = static_cast<uint32_t>(b->size());
      bytes.resize(9);
      std::memcpy(bytes.data() + 5, &lb, 4);
   }
   appendBytes(bytes, a);
   if (b) appendBytes(bytes, *b);
   return bytes;
}

std::string stringAt(const uint8_t* out, const DataPartition::AttributeEntry& a) {
   // The cell is copied out as 16 bytes. Long strings are not inside it, so whatever holds their
   // characters, the partition's region or an update record, must still exist when this is called.
   RuntimeString s;
   std::memcpy(&s, out + a.materializedOffset, 16);
   return std::string(s.data(), s.length());
}

TEST_F(DataPartitionTest, StringsLiveInTheRegionAndSurviveUpdatesAndRemoval) {
   PartitionHolder p(store, {9, {column(TypeTag::Varchar), column(TypeTag::Varchar, true)}, {}});
   const auto& d = p.description();
   std::string longText(40, 'x');
   // The lengths are chosen around the inline limit: empty, exactly 12, 13 and 40 characters, with
   // a NULL beside a long string.
   std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"", std::string("twelve bytes")}, {longText, std::nullopt}, {"thirteen byte", std::string(longText)}};
   for (uint64_t t = 0; t < rows.size(); ++t) {
      p->prepareInsert(t);
      auto tuple = stringTuple(rows[t].first, rows[t].second);
      p->insertUnversioned(t, tuple.data(), nullptr);
   }
   std::vector<uint8_t> out(d.materializedSize);
   for (uint64_t t = 0; t < rows.size(); ++t) {
      ASSERT_TRUE(p->retrieveVersion(t, out.data(), CommitInfo{1, 1}));
      EXPECT_EQ(stringAt(out.data(), d.attribute(0)), rows[t].first);
      bool isNull = out[d.materializedNullOffset] & d.attribute(1).nullMask;
      EXPECT_EQ(isNull, !rows[t].second);
      if (rows[t].second) {
         EXPECT_EQ(stringAt(out.data(), d.attribute(1)), *rows[t].second);
      }
   }
   uint64_t used = p->memoryRegion().currentUsage();
   // Overwrite attribute 0 of tuple 1 with a short string: the long one goes back.
   uint32_t attributes[] = {0, 2};
   std::vector<uint8_t> values = {2, 0, 0, 0, 'o', 'k'};
   // Without a version record no older snapshot can need the previous text, so its memory can be
   // given back at once.
   p->updateAttributes(1, attributes, values.data(), nullptr);
   ASSERT_TRUE(p->retrieveVersion(1, out.data(), CommitInfo{1, 1}));
   EXPECT_EQ(stringAt(out.data(), d.attribute(0)), "ok");
   EXPECT_LE(p->memoryRegion().currentUsage(), used);

   // The middle tuple becomes deleted, the last one shortens the partition past it.
   p->removeUnversioned(1);
   EXPECT_EQ(p->size, 3u);
   EXPECT_FALSE(p->retrieveVersion(1, out.data(), CommitInfo{1, 1}));
   // Removing the last tuple also drops the deleted tuples directly before it. The size falls from
   // 3 past both 2 and 1 to 1, and since the deleted set would then be empty, the partition no
   // longer has one.
   p->removeUnversioned(2);
   EXPECT_EQ(p->size, 1u);
   EXPECT_EQ(p->deleted, nullptr);
}

// An update record with its attribute list and before-image, as transactions lay it out.
struct UpdateRecord {
   explicit UpdateRecord(uint64_t stamp, std::vector<uint32_t> attributes, std::vector<uint8_t> beforeImage)
      : list(std::move(attributes)) {
      // Two words are added behind the attributes and the trailer pointer is set to the first of
      // them. The second holds the distance in bytes back to the start of the list: for {1, 2} the
      // trailer lies at word 2 and the distance is 8.
      list.push_back(0);  // room for the trailer's back offset word
      list.push_back(0);
      trailer = reinterpret_cast<uint8_t*>(&list[list.size() - 2]);
      uint32_t back = static_cast<uint32_t>((list.size() - 2) * 4);
      std::memcpy(trailer + 4, &back, 4);
      // The packed record header takes 25 bytes, the trailer's address the 8 after it, and the
      // before-image starts at 33. The address points into list, so list must not grow or be
      // replaced once the record is built.
      bytes.resize(33 + beforeImage.size());
      VersionRecord header{stamp, 0, nullptr, UndoEntryKind::Update};
      std::memcpy(bytes.data(), &header, sizeof(header));
      std::memcpy(bytes.data() + 25, &trailer, 8);
      std::memcpy(bytes.data() + 33, beforeImage.data(), beforeImage.size());
   }
   VersionRecord* record() { return reinterpret_cast<VersionRecord*>(bytes.data()); }

   std::vector<uint32_t> list;
   uint8_t* trailer;
   std::vector<uint8_t> bytes;
};

// Reads the Integer of an intLayout tuple. It does not look at the null bit, so tests check that
// separately where the value may be NULL.
int32_t valueOf(const uint8_t* out, const DataPartition::Description& d) {
   int32_t v;
   std::memcpy(&v, out + d.attribute(1).materializedOffset, 4);
   return v;
}

TEST_F(DataPartitionTest, VersionsAreVisibleByTheirStamps) {
   // Outlives the partition, whose destruction finalizes it.
   VersionRecord insert{100, 0, nullptr, UndoEntryKind::Insert};
   PartitionHolder p(store, intLayout());
   const auto& d = p.description();
   for (uint64_t t = 0; t < 3; ++t) {
      p->prepareInsert(t);
      auto tuple = intTuple(10 + static_cast<int64_t>(t), 5);
      p->insertUnversioned(t, tuple.data(), t == 0 ? &insert : nullptr);
   }
   std::vector<uint8_t> out(d.materializedSize);
   struct Case {
      CommitInfo snapshot;
      bool visible;
   };
   // A version is visible to the transaction whose id equals its stamp and to snapshots whose
   // commit number has reached it. Stamp 100 is hidden at 50, seen at 50 by transaction 100
   // itself, and seen by others from exactly 100 on.
   for (Case c : {Case{{7, 50}, false}, Case{{100, 50}, true}, Case{{7, 100}, true}})
      EXPECT_EQ(p->retrieveVersion(0, out.data(), c.snapshot), c.visible) << c.snapshot.transactionId;

   // Tuple 1 updated by transaction 200 from 5 to 9: older snapshots see the before-image.
   UpdateRecord update(200, {1, 2}, {0, 5, 0, 0, 0});
   uint32_t attributes[] = {1, 2};
   std::vector<uint8_t> values = {0, 9, 0, 0, 0};
   p->updateAttributes(1, attributes, values.data(), update.record());
   // For transaction 7 at commit 150 the stamp 200 is out of reach, so the before-image is laid
   // over the current tuple and gives 5. Transaction 200 sees its own update and gets the 9 in
   // storage.
   ASSERT_TRUE(p->retrieveVersion(1, out.data(), CommitInfo{7, 150}));
   EXPECT_EQ(valueOf(out.data(), d), 5);
   ASSERT_TRUE(p->retrieveVersion(1, out.data(), CommitInfo{200, 150}));
   EXPECT_EQ(valueOf(out.data(), d), 9);
   // An invisible update that set NULL restores the value and clears the null bit.
   std::vector<uint8_t> toNull = {1};
   UpdateRecord nulling(300, {1, 2}, {0, 9, 0, 0, 0});
   // The older record is linked behind the new one before the update makes the new one the tuple's
   // newest version. Readers walk this chain: at 250 only stamp 300 is undone, giving 9, and at
   // 150 both are, giving 5.
   nulling.record()->next = update.record();
   p->updateAttributes(1, attributes, toNull.data(), nulling.record());
   ASSERT_TRUE(p->retrieveVersion(1, out.data(), CommitInfo{7, 250}));
   EXPECT_EQ(out[d.materializedNullOffset] & d.attribute(1).nullMask, 0);
   EXPECT_EQ(valueOf(out.data(), d), 9);
   ASSERT_TRUE(p->retrieveVersion(1, out.data(), CommitInfo{7, 150}));
   EXPECT_EQ(valueOf(out.data(), d), 5);

   // finalizeVersion of the older record unlinks it; of the newest one clears the slot.
   p->finalizeVersion(1, update.record());
   EXPECT_EQ(nulling.record()->next, nullptr);
   p->finalizeVersion(1, nulling.record());
   ASSERT_TRUE(p->retrieveVersion(1, out.data(), CommitInfo{7, 0}));
   EXPECT_NE(out[d.materializedNullOffset] & d.attribute(1).nullMask, 0);

   // A committed delete of the last tuple, once finalized, removes it.
   VersionRecord remove{20, 2, nullptr, UndoEntryKind::Delete};
   // Passing attributes + 1 makes the list start at its end entry, so no attribute changes and no
   // values are needed. The record alone marks the delete, which a snapshot at 30 sees and one at
   // 10 does not.
   p->updateAttributes(2, attributes + 1, nullptr, &remove);
   EXPECT_FALSE(p->retrieveVersion(2, out.data(), CommitInfo{7, 30}));
   EXPECT_TRUE(p->retrieveVersion(2, out.data(), CommitInfo{7, 10}));
   p->finalizeVersion(2, &remove);
   // Tuple 2 was the last one, so removing it shortens the partition from 3 tuples to 2.
   EXPECT_EQ(p->size, 2u);
}

// A reader sees a tuple whose newest version it can see and that is not a delete. A unique-key
// check instead takes every tuple it cannot rule out: one whose version it does not see conflicts
// whatever the version is, since that transaction may yet commit or roll back.
TEST_F(DataPartitionTest, VisibilityChecksOfReadersAndOfUniqueKeyChecks) {
   // Transaction 500 reads at commit 100; the records outlive the partition, whose destruction finalizes them.
   constexpr uint64_t self = 500, snapshot = 100;
   struct Case {
      const char* name;
      std::optional<VersionRecord> version;
      bool visible, conflict;
   };
   const Case cases[] = {
      {"unversioned", std::nullopt, true, true},
      {"own insert", VersionRecord{self, 0, nullptr, UndoEntryKind::Insert}, true, true},
      {"committed insert", VersionRecord{90, 0, nullptr, UndoEntryKind::Insert}, true, true},
      {"insert committed later", VersionRecord{120, 0, nullptr, UndoEntryKind::Insert}, false, true},
      {"uncommitted insert", VersionRecord{700, 0, nullptr, UndoEntryKind::Insert}, false, true},
      {"own delete", VersionRecord{self, 0, nullptr, UndoEntryKind::Delete}, false, false},
      {"committed delete", VersionRecord{90, 0, nullptr, UndoEntryKind::Delete}, false, false},
      // A delete the snapshot does not see leaves the row live for the reader, as its scan finds it.
      {"delete committed later", VersionRecord{120, 0, nullptr, UndoEntryKind::Delete}, true, true},
      {"uncommitted delete", VersionRecord{700, 0, nullptr, UndoEntryKind::Delete}, true, true},
      // An update in place leaves the row live, whoever made it; an unseen one over a row of before.
      {"own update", VersionRecord{self, 0, nullptr, UndoEntryKind::Update}, true, true},
      {"committed update", VersionRecord{90, 0, nullptr, UndoEntryKind::Update}, true, true},
      {"uncommitted update", VersionRecord{700, 0, nullptr, UndoEntryKind::Update}, true, true},
   };
   std::vector<VersionRecord> records;
   // The partition keeps pointers to these records, so the vector must not reallocate while it is
   // filled.
   records.reserve(std::size(cases));
   PartitionHolder p(store, intLayout());
   // A delete changes no attribute: the list holds only its end, the attribute past the two columns.
   uint32_t noAttributes[] = {2};
   for (uint64_t t = 0; t < std::size(cases); ++t) {
      p->prepareInsert(t);
      auto tuple = intTuple(static_cast<int64_t>(t), 5);
      const std::optional<VersionRecord>& version = cases[t].version;
      // A delete needs a row to act on, so the tuple goes in without a version and the delete is
      // attached afterwards. Insert and update records are attached by the insert itself. The
      // update records are bare headers without an attribute list or before-image, so these tuples
      // are only checked for visibility, not retrieved.
      bool removal = version && version->kind == UndoEntryKind::Delete;
      VersionRecord* record = version ? &records.emplace_back(*version) : nullptr;
      p->insertUnversioned(t, tuple.data(), removal ? nullptr : record);
      if (removal) p->updateAttributes(t, noAttributes, nullptr, record);
   }
   for (uint64_t t = 0; t < std::size(cases); ++t) {
      const Case& c = cases[t];
      // Starts at 1 so that the 0 expected for an unversioned tuple shows the call wrote it. With
      // a version present, the stamp reported is that of the newest record, whether or not the
      // reader can see it.
      uint64_t stamp = 1;
      EXPECT_EQ(p->checkTupleVisibility(t, self, snapshot, stamp, false), c.visible) << c.name;
      EXPECT_EQ(stamp, c.version ? c.version->stamp : 0) << c.name;
      EXPECT_EQ(p->checkTupleVisibility(t, self, snapshot, stamp, true), c.conflict) << c.name << ", as a key check";
   }
   // Below an unseen update, the newest version the reader sees decides: an unseen insert, a seen delete.
   VersionRecord laterInsert{120, 0, nullptr, UndoEntryKind::Insert}, seenDelete{90, 0, nullptr, UndoEntryKind::Delete};
   // Both tuples have an update by 700 on top, which the reader cannot see. Below it, the insert
   // at 120 means the row did not exist at commit 100, and the delete at 90 means it was already
   // gone. The reader gets false for both, while the key check stops at the unseen update and
   // reports a conflict.
   VersionRecord overInsert{700, 0, &laterInsert, UndoEntryKind::Update}, overDelete{700, 0, &seenDelete, UndoEntryKind::Update};
   for (VersionRecord* newest : {&overInsert, &overDelete}) {
      p->prepareInsert(std::size(cases));
      auto tuple = intTuple(1, 5);
      p->insertUnversioned(std::size(cases), tuple.data(), newest);
      uint64_t stamp = 1;
      EXPECT_FALSE(p->checkTupleVisibility(std::size(cases), self, snapshot, stamp, false));
      EXPECT_TRUE(p->checkTupleVisibility(std::size(cases), self, snapshot, stamp, true));
      // The two records are declared after the partition and so are destroyed before it. Each
      // round therefore replaces the version with none and removes the tuple, which also frees the
      // same id for the next round.
      p->updateAttributes(std::size(cases), noAttributes, nullptr, nullptr);
      p->removeUnversioned(std::size(cases));
   }
   // An id beyond the size is not an error. Neither reader nor key check finds a tuple there, and
   // the stamp is set to 0.
   uint64_t stamp = 1;
   EXPECT_FALSE(p->checkTupleVisibility(std::size(cases), self, snapshot, stamp, true)) << "past the end";
   EXPECT_EQ(stamp, 0u);
}

TEST_F(DataPartitionTest, CmpSummaryKeysOrderValues) {
   PartitionHolder p(store, {1, {column(TypeTag::SmallInt), column(TypeTag::Integer), column(TypeTag::Integer, true)}, {}});
   p->prepareInsert(0);
   // Insert order: Integer (4), SmallInt (2), then the nullable Integer (NULL).
   std::vector<uint8_t> tuple = {5, 0, 0, 0, 0xFF, 0xFF, 1};
   p->insertUnversioned(0, tuple.data(), nullptr);
   uint64_t keys[3];
   ASSERT_TRUE(p->retrieveCmpSummary(0, keys, CommitInfo{1, 1}));
   // Keys are in column order, not insert order. Adding 2^63 makes signed values comparable as
   // unsigned ones: -1 becomes 2^63 - 1 and sorts below 5, which becomes 2^63 + 5. NULL has all
   // bits set and so sorts after these values.
   EXPECT_EQ(keys[0], (uint64_t{1} << 63) - 1);
   EXPECT_EQ(keys[1], (uint64_t{1} << 63) + 5);
   EXPECT_EQ(keys[2], ~uint64_t{0});
}

// Scan data with room for the restrictions behind it; the attribute list ends with the
// description's end entry, as generated code lays it out.
struct ScanSetup {
   ScanSetup(const DataPartition::Description& d, std::vector<uint32_t> produce, std::vector<ScanRestriction> restrictions = {})
      : attributes(std::move(produce)) {
      // The restrictions must follow the scan data directly in one block. Using 64-bit words keeps
      // the block aligned, and adding 7 before the division rounds the byte size up to whole
      // words.
      storage.resize((sizeof(Partition::ScanData) + restrictions.size() * sizeof(ScanRestriction) + 7) / 8);
      auto& data = *reinterpret_cast<Partition::ScanData*>(storage.data());
      data = {};
      // Counted before the end entry is appended, so the count covers only the columns the scan is
      // to produce.
      data.attributeCount = static_cast<uint32_t>(attributes.size());
      attributes.push_back(d.attributeCount);
      data.restrictionCount = static_cast<uint32_t>(restrictions.size());
      data.produceTupleIds = true;
      if (!restrictions.empty())
         std::memcpy(reinterpret_cast<uint8_t*>(storage.data()) + sizeof(Partition::ScanData), restrictions.data(),
            restrictions.size() * sizeof(ScanRestriction));
   }
   const Partition::ScanData& data() {
      auto& d = *reinterpret_cast<Partition::ScanData*>(storage.data());
      // Set anew at each call, so the pointer matches the place where the attribute vector
      // currently keeps its elements.
      d.attributes = attributes.data();
      return d;
   }
   std::vector<uint32_t> attributes;
   std::vector<uint64_t> storage;
};

ScanRestriction restriction(uint32_t attribute, uint8_t kind, int64_t value) {
   ScanRestriction r{};
   // Everything not set here stays zero, including the second value and the NULL flags. The value
   // is always stored as 8 bytes, also for the four-byte Integer column.
   r.attribute = attribute;
   r.kind = kind;
   std::memcpy(r.value1, &value, 8);
   return r;
}

// Every tuple id a morsel's batches give, with the batch counts.
std::vector<uint64_t> scanAll(DataPartition& p, ScanSetup& setup, uint64_t from, uint64_t to, uint32_t capacity,
   CommitInfo snapshot, std::vector<uint32_t>* counts = nullptr) {
   Partition::ScanState state;
   p.prepareScan(setup.data(), state, from, to);
   std::vector<uint8_t> tuples(capacity * 64 + 64);
   // The scan fills one pointer for each produced attribute, then one for the null bytes, then one
   // for the tuple ids, which is why the ids are read at attributeCount + 1. Eight pointers allow
   // for up to six attributes.
   uint8_t* columns[8];
   std::vector<uint64_t> ids;
   // A result of 0 ends the morsel. The bound on the calls turns a scan that would never end into
   // a failed test. With a capacity of 0 the first call would already look like the end.
   for (int calls = 0; calls < 100000; ++calls) {
      uint32_t n = p.scan(setup.data(), state, tuples.data(), columns, snapshot, capacity);
      if (n == 0) return ids;
      if (counts) counts->push_back(n);
      auto* batchIds = reinterpret_cast<uint64_t*>(columns[setup.data().attributeCount + 1]);
      ids.insert(ids.end(), batchIds, batchIds + n);
   }
   ADD_FAILURE() << "the scan did not end";
   return ids;
}

TEST_F(DataPartitionTest, ScansReturnQualifyingTuplesInOrderAcrossChunks) {
   PartitionHolder p(store, intLayout());
   for (uint64_t t = 0; t < 70000; ++t) {
      p->prepareInsert(t);
      auto tuple = intTuple(static_cast<int64_t>(t), t % 3 ? std::optional<int32_t>(static_cast<int32_t>(t % 100)) : std::nullopt);
      p->insertUnversioned(t, tuple.data(), nullptr);
   }
   ScanSetup all(p.description(), {0});
   // The range crosses the chunk boundary at 65536, so the ids must continue without a gap or
   // repetition from one chunk to the next.
   auto ids = scanAll(p.partition(), all, 60000, 70000, 1024, CommitInfo{1, 1});
   ASSERT_EQ(ids.size(), 10000u);
   for (uint64_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], 60000 + i);
   EXPECT_TRUE(scanAll(p.partition(), all, 5, 5, 1024, CommitInfo{1, 1}).empty());

   // value < 10 on the nullable column: non-null values only.
   ScanSetup less(p.description(), {0, 1}, {restriction(1, ScanRestriction::Less, 10)});
   auto small = scanAll(p.partition(), less, 0, 70000, 1024, CommitInfo{1, 1});
   uint64_t expected = 0;
   for (uint64_t t = 0; t < 70000; ++t) expected += (t % 3 && t % 100 < 10);
   EXPECT_EQ(small.size(), expected);
   for (uint64_t t : small) ASSERT_TRUE(t % 3 && t % 100 < 10) << t;

   // IS NULL through kind 2 on a nullable attribute: exactly the null tuples.
   ScanRestriction isNull = restriction(1, ScanRestriction::EqualOrIsNull, 0);
   // With this flag the restriction asks for NULL and its value is not compared. Of the first 3000
   // tuples every third is NULL, hence 1000.
   isNull.value1IsNull = true;
   ScanSetup nulls(p.description(), {0}, {isNull});
   auto nullIds = scanAll(p.partition(), nulls, 0, 3000, 256, CommitInfo{1, 1});
   EXPECT_EQ(nullIds.size(), 1000u);
   // The same NULL constant on the non-nullable key empties the scan; so does kind 1.
   ScanRestriction keyNull = isNull;
   keyNull.attribute = 0;
   ScanSetup none(p.description(), {0}, {keyNull});
   EXPECT_TRUE(scanAll(p.partition(), none, 0, 3000, 256, CommitInfo{1, 1}).empty());
}

TEST_F(DataPartitionTest, VersionedRunsFillBatchesAtLeastHalf) {
   // The records outlive the partition, whose destruction finalizes what is left of them.
   std::vector<VersionRecord> records(5000);
   PartitionHolder p(store, intLayout());
   for (uint64_t t = 0; t < 5000; ++t) {
      // Even tuples have stamp 1, visible at commit 500; odd ones have 1000, which is not. Visible
      // tuples therefore never stand next to each other, the worst case for a scan that has to
      // assemble batches from single rows.
      records[t] = {t % 2 ? uint64_t{1000} : uint64_t{1}, t, nullptr, UndoEntryKind::Insert};
      p->prepareInsert(t);
      auto tuple = intTuple(static_cast<int64_t>(t), 1);
      p->insertUnversioned(t, tuple.data(), &records[t]);
   }
   ScanSetup all(p.description(), {0});
   for (uint32_t capacity : {1u, 2u, 100u, 1024u}) {
      std::vector<uint32_t> counts;
      auto ids = scanAll(p.partition(), all, 0, 5000, capacity, CommitInfo{7, 500}, &counts);
      ASSERT_EQ(ids.size(), 2500u) << capacity;
      for (uint64_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], 2 * i) << capacity;
      // The scan must keep collecting across invisible tuples instead of handing out a batch for
      // each short run. With capacity 1024 each batch but the last holds at least 512 rows. The
      // last one takes whatever is left and is not checked.
      for (size_t i = 0; i + 1 < counts.size(); ++i) ASSERT_GE(counts[i], capacity / 2) << capacity;
   }
   Partition::ScanState state;
   p->prepareScan(all.data(), state, 0, 5000);
   uint8_t* columns[4];
   // With no room the scan returns 0 without touching the null tuple buffer, and it leaves its
   // position at 0, so no tuple is skipped.
   EXPECT_EQ(p->scan(all.data(), state, nullptr, columns, CommitInfo{7, 500}, 0), 0u);
   EXPECT_EQ(state.begin, 0u);
   // Resets the stamp of each record still attached, including the odd ones whose inserts no
   // snapshot here could see.
   p->finalizeAllVersions();
   const uint64_t stamp = records[1].stamp;  // a packed field: compared by value
   EXPECT_EQ(stamp, 0u);
}

TEST_F(DataPartitionTest, WriteAndReadRestoreTuplesStringsAndDeletions) {
   DataPartition::RelationLayout layout{9, {column(TypeTag::Varchar), column(TypeTag::Varchar, true)}, {}};
   std::vector<std::string> texts = {"", "twelve bytes", "thirteen byte", std::string(30, 'q')};
   {
      PartitionHolder empty(store, layout);
      empty->write();
      // The single object is the header. The partition stays dirty, and the next block writes its
      // own header under the same id.
      EXPECT_EQ(store.objects.size(), 1u);
      EXPECT_TRUE(empty->dirty);
   }
   {
      PartitionHolder p(store, layout);
      for (uint64_t t = 0; t < 100000; ++t) {
         p->prepareInsert(t);
         const std::string& text = texts[t % texts.size()];
         // The two columns have different cycles, 4 for the text and 7 for NULL, so each text
         // occurs both with a NULL beside it and with its own copy.
         auto tuple = stringTuple(text, t % 7 ? std::optional<std::string>(text) : std::nullopt);
         p->insertUnversioned(t, tuple.data(), nullptr);
      }
      // The tuple is not the last one, so the partition keeps its size of 100000 and the deletion
      // has to travel through the stored deleted set.
      p->removeUnversioned(77);
      p->write();
      EXPECT_FALSE(p->dirty);
   }
   // The partition that wrote the objects is already destroyed, so the strings checked below can
   // only come from the store.
   PartitionHolder back(store, layout);
   back->read();
   EXPECT_EQ(back->size, 100000u);
   EXPECT_EQ(back->capacity, 131072u);
   const auto& d = back.description();
   std::vector<uint8_t> out(d.materializedSize);
   // The ids cover each of the four texts, a NULL at 0 and 7, a tuple of the second chunk and the
   // last tuple.
   for (uint64_t t : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{7}, uint64_t{65537}, uint64_t{99999}}) {
      ASSERT_TRUE(back->retrieveVersion(t, out.data(), CommitInfo{1, 1})) << t;
      EXPECT_EQ(stringAt(out.data(), d.attribute(0)), texts[t % texts.size()]) << t;
      bool isNull = out[d.materializedNullOffset] & d.attribute(1).nullMask;
      EXPECT_EQ(isNull, t % 7 == 0) << t;
   }
   EXPECT_FALSE(back->retrieveVersion(77, out.data(), CommitInfo{1, 1}));
   back->drop();
   EXPECT_TRUE(store.objects.empty());

   // A truncated chunk object reports the reader's overrun.
   PartitionHolder p(store, layout);
   p->prepareInsert(0);
   auto tuple = stringTuple("abc", std::string("d"));
   p->insertUnversioned(0, tuple.data(), nullptr);
   p->write();
   // Only objects whose first id word has 4 in its top 16 bits, the chunks, lose their last byte.
   // The header stays whole, so the read gets as far as the chunk before it runs out of bytes.
   for (auto& [id, bytes] : store.objects)
      if ((id.first >> 48) == 4 && !bytes.empty()) bytes.pop_back();
   PartitionHolder damaged(store, layout);
   EXPECT_EQ(test::sqlstateOf([&] { damaged->read(); }), "58030");
}

// An interval of (months, days, microseconds) and a uuid of two words, as 16-byte values.
data128_t interval(int32_t months, int32_t days, int64_t micros) {
   // Microseconds fill the low word; months and days share the high one. The casts to unsigned
   // keep a negative day count from spreading its sign over the months: for 1 month and -2 days
   // the high word is 0x00000001FFFFFFFE.
   return {static_cast<uint64_t>(micros), (uint64_t{static_cast<uint32_t>(months)} << 32) | static_cast<uint32_t>(days)};
}

// Both bounds are copied in full. The second one matters only for range kinds and is zero
// otherwise.
ScanRestriction restriction128(uint32_t attribute, uint8_t kind, data128_t value1, data128_t value2 = {}) {
   ScanRestriction r{};
   r.attribute = attribute;
   r.kind = kind;
   std::memcpy(r.value1, &value1, 16);
   std::memcpy(r.value2, &value2, 16);
   return r;
}

TEST_F(DataPartitionTest, IntervalsAndUuidsCompareByTheirParts) {
   // Every third tuple carries a visible version, so both evaluators see every kind of value; the
   // records outlive the partition, whose destruction finalizes them.
   std::vector<VersionRecord> records(300);
   PartitionHolder p(store, {3, {column(TypeTag::Interval), column(TypeTag::UUID)}, {}});
   std::vector<std::pair<data128_t, data128_t>> values;
   for (uint64_t t = 0; t < 300; ++t) {
      // Months run from -1 to 1, days from -2 to 2 and microseconds from -3 to 3, so each part
      // takes negative values and a comparison that treated one as unsigned would give a different
      // result.
      int32_t months = static_cast<int32_t>(t % 3) - 1, days = static_cast<int32_t>(t / 3 % 5) - 2;
      data128_t i = interval(months, days, static_cast<int64_t>(t % 7) - 3);
      // Every fourth uuid starts with a word of all ones, which must sort highest; compared as a
      // signed number it would be -1 and sort lowest. The second word falls from 300 to 1, which
      // makes every uuid unique.
      data128_t u{t % 4 == 0 ? ~uint64_t{0} : t % 4, 300 - t};
      values.emplace_back(i, u);
      std::vector<uint8_t> tuple(32);
      std::memcpy(tuple.data(), &i, 16);
      std::memcpy(tuple.data() + 16, &u, 16);
      records[t] = {1, t, nullptr, UndoEntryKind::Insert};
      p->prepareInsert(t);
      p->insertUnversioned(t, tuple.data(), t % 3 == 0 ? &records[t] : nullptr);
   }
   // The orders the values must follow: parts compared signed for intervals, the bytes in order for uuids.
   auto intervalKey = [](data128_t v) {
      return std::make_tuple(static_cast<int32_t>(v.high >> 32), static_cast<int32_t>(v.high), static_cast<int64_t>(v.low));
   };
   // Swapping the bytes lets an integer comparison follow the bytes in memory on a little-endian
   // machine. The order is not that of the words: 300 is stored as 2C 01 and 150 as 96 00, so 150
   // sorts above 300.
   auto uuidKey = [](data128_t v) { return std::make_pair(__builtin_bswap64(v.low), __builtin_bswap64(v.high)); };
   data128_t zeroInterval = interval(0, 0, 0);
   data128_t someUuid{2, 150};
   struct Case {
      const char* what;
      ScanRestriction restriction;
      std::function<bool(const std::pair<data128_t, data128_t>&)> expected;
   };
   // Expected results come from the key functions above, independent of the scan's own comparison.
   // The equality cases hit few tuples: uuid (2, 298) only tuple 2, and the interval tuples 62,
   // 167 and 272.
   const Case cases[] = {
      {"interval < 0", restriction128(0, ScanRestriction::Less, zeroInterval),
         [&](const auto& v) { return intervalKey(v.first) < intervalKey(zeroInterval); }},
      {"interval = (1 month, -2 days, 3 us)", restriction128(0, ScanRestriction::Equal, interval(1, -2, 3)),
         [&](const auto& v) { return intervalKey(v.first) == intervalKey(interval(1, -2, 3)); }},
      {"interval in (-1 day, 1 month 1 day]",
         restriction128(0, ScanRestriction::BetweenLeftOpen, interval(0, -1, 0), interval(1, 1, 0)),
         [&](const auto& v) {
            // The lower bound is excluded and the upper one included, as the kind's name says.
            return intervalKey(interval(0, -1, 0)) < intervalKey(v.first) && intervalKey(v.first) <= intervalKey(interval(1, 1, 0));
         }},
      {"uuid >= (2, 150)", restriction128(1, ScanRestriction::GreaterEqual, someUuid),
         [&](const auto& v) { return uuidKey(v.second) >= uuidKey(someUuid); }},
      {"uuid = (2, 298)", restriction128(1, ScanRestriction::Equal, data128_t{2, 298}),
         [&](const auto& v) { return uuidKey(v.second) == uuidKey(data128_t{2, 298}); }},
   };
   for (const Case& c : cases) {
      ScanSetup setup(p.description(), {0}, {c.restriction});
      std::vector<uint64_t> expected;
      for (uint64_t t = 0; t < values.size(); ++t)
         if (c.expected(values[t])) expected.push_back(t);
      // A case that matched nothing would pass even if the scan returned nothing for any
      // restriction.
      ASSERT_FALSE(expected.empty()) << c.what;
      // A capacity of 64 splits the 300 tuples over several calls, so the evaluation also has to
      // resume correctly in the middle of the chunk.
      EXPECT_EQ(scanAll(p.partition(), setup, 0, values.size(), 64, CommitInfo{7, 5}), expected) << c.what;
   }
}

TEST_F(DataPartitionTest, HashProbeRestrictionsKeepTheTuplesWhoseKeyTheTableHolds) {
   // Tuples 0 and 3 carry visible versions; tuples 0 and 2 hold NULL in the nullable column.
   VersionRecord inserts[2] = {{1, 0, nullptr, UndoEntryKind::Insert}, {1, 3, nullptr, UndoEntryKind::Insert}};
   PartitionHolder p(store, intLayout());
   for (uint64_t t = 0; t < 4; ++t) {
      p->prepareInsert(t);
      auto tuple = intTuple(static_cast<int64_t>(t), t % 2 ? std::optional<int32_t>(4) : std::nullopt);
      // Tuples 0 and 3 get inserts[0] and inserts[1]. Since even tuples are NULL and odd ones hold
      // 4, both NULL and a value occur once with a version and once without.
      p->insertUnversioned(t, tuple.data(), t % 3 ? nullptr : &inserts[t / 3]);
   }
   test::FakeSession session{globals};
   TransactionBase transaction{&session};
   test::SmallQueryResources resources{transaction};
   struct Case {
      const char* what;
      uint32_t attribute;
      std::vector<std::optional<int64_t>> keys;
      std::vector<uint64_t> passing;
   };
   const Case cases[] = {
      {"keys, one through its version", 0, {1, 3, 9}, {1, 3}},
      {"no key", 0, {7}, {}},
      {"values, one through its version", 1, {4}, {1, 3}},
      // NULLs pass when the table holds the NULL key, with a version or in a run without one alike.
      {"the NULL key", 1, {std::nullopt}, {0, 2}},
      {"values and the NULL key", 1, {std::nullopt, 4, 5}, {0, 1, 2, 3}},
      {"other values", 1, {0, 5}, {}},
   };
   for (const Case& c : cases) {
      const Type type = p.description().attribute(c.attribute).type;
      // Each case builds its own table. The keys are stored after reset, and buildLazy must follow
      // the last key and precede the scan that probes the table.
      HashTable table(resources, 0);
      table.reset();
      for (const std::optional<int64_t>& key : c.keys) test::storeKey(table, type, key);
      table.buildLazy();
      ScanRestriction r = restriction(c.attribute, ScanRestriction::HashProbe, 0);
      // For this kind the two value fields hold addresses instead of values: the first that of the
      // hash table, the second that of the key's type. Both objects must exist until the scan has
      // finished, so they are locals of the same round.
      const HashTable* probed = &table;
      const Type* keyType = &type;
      std::memcpy(r.value1, &probed, sizeof probed);
      std::memcpy(r.value2, &keyType, sizeof keyType);
      ScanSetup setup(p.description(), {0}, {r});
      EXPECT_EQ(scanAll(p.partition(), setup, 0, 4, 16, CommitInfo{7, 5}), c.passing) << c.what;
   }
}

// A lambda restriction's predicate decides NULLs as it decides values, in runs without versions and in tuples
// read through their versions alike: here it keeps NULL and values below 3.
TEST_F(DataPartitionTest, ALambdaRestrictionIsAskedAboutNullsWithAndWithoutVersions) {
   std::vector<VersionRecord> inserts(12);
   PartitionHolder p(store, intLayout());
   for (uint64_t t = 0; t < 12; ++t) {
      inserts[t] = {1, t, nullptr, UndoEntryKind::Insert};
      p->prepareInsert(t);
      // Multiples of 3 are NULL, the others hold t % 5. Both kinds occur below tuple 6 and from
      // there on.
      auto tuple = intTuple(static_cast<int64_t>(t), t % 3 ? std::optional<int32_t>(static_cast<int32_t>(t % 5)) : std::nullopt);
      // Tuples 6 and above carry a visible version record.
      p->insertUnversioned(t, tuple.data(), t < 6 ? nullptr : &inserts[t]);
   }
   static LambdaHolder holder;
   // The unary plus turns the captureless lambda into a plain function pointer, which can then be
   // stored as an address. The function copies the value before it looks at isNull, so the value
   // pointer has to be readable for NULLs too.
   holder.entry.store(reinterpret_cast<const void*>(+[](void*, void*, bool isNull, const void* value, const void*) {
      int32_t v;
      std::memcpy(&v, value, 4);
      return isNull || v < 3;
   }));
   ScanRestriction lambda{};
   lambda.attribute = 1;
   lambda.kind = ScanRestriction::Lambda;
   lambda.predicate = &holder;
   ScanSetup setup(p.description(), {0, 1}, {lambda});
   // Only tuples 4 and 8 fail, with values 4 and 3. One has no version and the other has one, so
   // both ways of evaluating must reject as well as accept.
   std::vector<uint64_t> expected;
   for (uint64_t t = 0; t < 12; ++t)
      if (t % 3 == 0 || t % 5 < 3) expected.push_back(t);
   EXPECT_EQ(scanAll(p.partition(), setup, 0, 12, 16, CommitInfo{7, 5}), expected);
}

TEST_F(DataPartitionTest, AnInvisibleUpdateRestoresAStringFromItsBeforeImage) {
   PartitionHolder p(store, {4, {column(TypeTag::Varchar)}, {}});
   const auto& d = p.description();
   p->prepareInsert(0);
   std::string current(25, 'c');
   auto tuple = stringTuple(current, std::nullopt);
   tuple.erase(tuple.begin() + 4);  // the relation has no nullable column, so no null byte
   p->insertUnversioned(0, tuple.data(), nullptr);
   uint32_t attributes[] = {0, 1};
   // The first text fits into the cell, the second does not; the two take different forms when
   // they are restored. The stored value stays the same 25 characters in both rounds.
   for (const std::string& previous : {std::string("hello"), std::string("twenty bytes of text")}) {
      SCOPED_TRACE(previous);
      std::vector<uint8_t> beforeImage(4);
      uint32_t length = static_cast<uint32_t>(previous.size());
      std::memcpy(beforeImage.data(), &length, 4);
      appendBytes(beforeImage, previous);
      UpdateRecord update(200, {0, 1}, beforeImage);
      std::vector<uint8_t> values(4);
      // The byte 0x19 is 25, the length of current, so the update writes the value the tuple
      // already has and only the before-image differs.
      std::memcpy(values.data(), "\x19\0\0\0", 4);
      appendBytes(values, current);
      p->updateAttributes(0, attributes, values.data(), update.record());

      std::vector<uint8_t> out(d.materializedSize);
      ASSERT_TRUE(p->retrieveVersion(0, out.data(), CommitInfo{7, 100}));
      RuntimeString cell;
      std::memcpy(&cell, out.data() + d.attribute(0).materializedOffset, 16);
      // The characters of the before-image start after the 33 bytes of header and trailer address
      // and the four-byte length.
      const uint8_t* inRecord = update.bytes.data() + 33 + 4;
      // A short text is rebuilt inside the cell, with the unused bytes zero, so all 16 bytes can
      // be compared. A long one is not copied: the cell holds length and first four characters in
      // one word and a pointer into the record in the other. The materialized tuple is then usable
      // only as long as the record exists.
      if (previous.size() <= RuntimeString::maxInlineLength) {
         uint8_t expected[16] = {};
         std::memcpy(expected, &length, 4);
         std::memcpy(expected + 4, previous.data(), previous.size());
         EXPECT_EQ(std::memcmp(&cell, expected, 16), 0);
      } else {
         uint32_t prefix;
         std::memcpy(&prefix, previous.data(), 4);
         EXPECT_EQ(cell.words[0], length | (uint64_t{prefix} << 32));
         EXPECT_EQ(cell.words[1], reinterpret_cast<uint64_t>(inRecord));
      }
      uint64_t key;
      ASSERT_TRUE(p->retrieveCmpSummary(0, &key, CommitInfo{7, 100}));
      // For strings the summary key is a hash of the characters, so it depends only on the text
      // and not on where it lies. It has to follow the same version as the tuple: the old text for
      // transaction 7, the current one for transaction 200.
      EXPECT_EQ(key, RuntimeFunctions::hash64crc(previous.data(), previous.size(), 0));
      // The writer itself sees the current value.
      ASSERT_TRUE(p->retrieveCmpSummary(0, &key, CommitInfo{200, 100}));
      EXPECT_EQ(key, RuntimeFunctions::hash64crc(current.data(), current.size(), 0));
      // The record ends with this round, so it has to be taken off the tuple before the next
      // update and before the partition is destroyed.
      p->finalizeVersion(0, update.record());
   }
}

TEST_F(DataPartitionTest, CopyBatchPointsIntoStorageOnlyForAWholeBatchFromEmpty) {
   PartitionHolder p(store, intLayout());
   const auto& d = p.description();
   for (uint64_t t = 0; t < 6000; ++t) {
      p->prepareInsert(t);
      auto tuple = intTuple(static_cast<int64_t>(t), t % 2 ? std::optional<int32_t>(1) : std::nullopt);
      p->insertUnversioned(t, tuple.data(), nullptr);
   }
   ScanSetup setup(p.description(), {0, 1});
   // The cast is only needed because data() returns a const reference; the storage behind it is
   // not const. The setting stays in that storage for all cases.
   auto& data = const_cast<Partition::ScanData&>(setup.data());
   data.copyNullBytes = true;
   DataPartition::ChunkView view = p->viewOf(0);
   struct Case {
      uint32_t alreadyInBatch;
      uint64_t available;
      bool inPlace;
      uint32_t added;
   };
   const uint32_t capacity = 1024;
   const uint64_t first = 300;
   // Pointing into storage needs an empty batch and at least capacity tuples. One tuple fewer,
   // 1023, already means copying, and so does a batch that holds rows. With 1000 rows in the
   // batch, 24 of the 5000 available are added to reach 1024.
   for (Case c : {Case{0, 5000, true, capacity}, Case{0, capacity, true, capacity}, Case{0, capacity - 1, false, capacity - 1},
           Case{0, 100, false, 100}, Case{1000, 5000, false, 24}, Case{capacity - 1, 1, false, 1}}) {
      SCOPED_TRACE(testing::Message() << c.alreadyInBatch << " in the batch, " << c.available << " available");
      std::vector<uint64_t> keys(capacity), ids(capacity);
      std::vector<int32_t> ints(capacity);
      std::vector<uint8_t> nulls(capacity * d.nullBytes);
      // Built anew for each case, because the call may overwrite these pointers with addresses
      // inside the chunk. The order is the two columns, the null bytes, then the ids.
      uint8_t* columns[] = {reinterpret_cast<uint8_t*>(keys.data()), reinterpret_cast<uint8_t*>(ints.data()), nulls.data(),
         reinterpret_cast<uint8_t*>(ids.data())};
      uint32_t count = c.alreadyInBatch;
      // The result is the next tuple still to be read, so a caller continues from there. From 300
      // with 24 added it is 324.
      EXPECT_EQ(p->copyBatch(view, data, first, first + c.available, columns, &count, capacity), first + c.added);
      EXPECT_EQ(count, c.alreadyInBatch + c.added);
      EXPECT_EQ(columns[0] != reinterpret_cast<uint8_t*>(keys.data()), c.inPlace);
      EXPECT_EQ(columns[2] != nulls.data(), c.inPlace);
      // Either way the batch holds the tuples from its count on, with their ids and null bytes.
      auto* batchKeys = reinterpret_cast<const int64_t*>(columns[0]);
      for (uint32_t r = 0; r < c.added; ++r) {
         // New rows go behind those already counted, also in the ids, which are written to the
         // test's own buffer in both modes.
         uint32_t row = c.alreadyInBatch + r;
         ASSERT_EQ(batchKeys[row], static_cast<int64_t>(first + r)) << r;
         ASSERT_EQ(ids[row], first + r) << r;
         ASSERT_EQ((columns[2][row * d.nullBytes] & d.attribute(1).nullMask) != 0, (first + r) % 2 == 0) << r;
      }
   }
}

// The live tuples of a partition go, in order and without the deleted one, into a partition of other columns:
// a kept column by its old position, an added one from the defaults tuple; long strings are copied into the
// new partition's region and outlive the old partition.
TEST_F(DataPartitionTest, AlteredTuplesCarryTheKeptColumnsAndTheDefaults) {
   std::string longText(40, 'x');
   std::vector<uint8_t> out;
   // Declared outside the block so that the new partition outlives the old one; the strings read
   // at the end must not depend on the old region.
   std::optional<PartitionHolder> to;
   {
      PartitionHolder from(store, {9, {column(TypeTag::Varchar), column(TypeTag::Varchar, true)}, {}});
      const std::pair<std::string, std::optional<std::string>> rows[] = {
         {longText, std::nullopt}, {"gone", std::string("gone")}, {"kept", std::string(longText)}};
      for (uint64_t t = 0; t < 3; ++t) {
         from->prepareInsert(t);
         auto tuple = stringTuple(rows[t].first, rows[t].second);
         from->insertUnversioned(t, tuple.data(), nullptr);
      }
      from->removeUnversioned(1);
      // The second column is dropped, a nullable integer and a big integer are added.
      to.emplace(store, DataPartition::RelationLayout{9, {column(TypeTag::Varchar), column(TypeTag::Integer, true),
                                                         column(TypeTag::BigInt)}, {}});
      // One entry for each new column: the position of the old column it comes from, or -1 if it
      // takes its value from the defaults.
      const int64_t sources[] = {0, -1, -1};
      // The defaults: the big integer 42 and the string's length first, then the null bit of the integer.
      std::vector<uint8_t> defaults(13, 0);
      int64_t answer = 42;
      std::memcpy(defaults.data(), &answer, 8);
      // Bytes 0 to 7 hold the 42 and 8 to 11 the string's length, left at zero because that column
      // is taken from the old tuples. The null byte follows at 12. A NULL integer has no bytes of
      // its own, so 13 are enough.
      defaults[12] = to->description().attribute(1).nullMask;
      // Returns how many tuples were copied, 2 of the 3. The ids close up over the deleted one, so
      // old tuple 2 becomes tuple 1, which the check for "kept" below relies on.
      EXPECT_EQ((*to)->copyAlteredTuples(from.partition(), sources, defaults.data()), 2u);
   }
   const auto& d = to->description();
   out.resize(d.materializedSize);
   EXPECT_EQ((*to)->size, 2u);
   const char* expected[] = {longText.c_str(), "kept"};
   for (uint64_t t = 0; t < 2; ++t) {
      ASSERT_TRUE((*to)->retrieveVersion(t, out.data(), CommitInfo{1, 1}));
      EXPECT_EQ(stringAt(out.data(), d.attribute(0)), expected[t]);
      EXPECT_TRUE(out[d.materializedNullOffset + d.attribute(1).nullByte] & d.attribute(1).nullMask);
      int64_t big;
      std::memcpy(&big, out.data() + d.attribute(2).materializedOffset, 8);
      EXPECT_EQ(big, 42);
   }
}

// Exchanged storage moves the tuples, the deleted set and the long strings' region to the other partition.
TEST_F(DataPartitionTest, ExchangedStorageMovesTuplesDeletionsAndStrings) {
   std::string longText(40, 'y');
   DataPartition::RelationLayout layout{9, {column(TypeTag::Varchar), column(TypeTag::Varchar, true)}, {}};
   std::optional<PartitionHolder> to;
   {
      PartitionHolder from(store, layout);
      for (uint64_t t = 0; t < 3; ++t) {
         from->prepareInsert(t);
         auto tuple = stringTuple(longText, std::nullopt);
         from->insertUnversioned(t, tuple.data(), nullptr);
      }
      // An interior tuple, so that there is a deleted set to move; removing the last one would
      // merely shorten the partition.
      from->removeUnversioned(1);
      to.emplace(store, layout);
      // Both partitions have the same layout, so each can take over the other's chunks as they
      // are. The old one ends up with the empty storage of the new one, and its destruction at the
      // end of the block must not take the moved strings with it.
      from->exchangeStorage(to->partition());
      EXPECT_EQ(from->size, 0u);
      EXPECT_EQ(from->deleted, nullptr);
   }
   std::vector<uint8_t> out(to->description().materializedSize);
   EXPECT_EQ((*to)->size, 3u);
   EXPECT_NE((*to)->deleted, nullptr);
   EXPECT_FALSE((*to)->retrieveVersion(1, out.data(), CommitInfo{1, 1}));
   for (uint64_t t : {0u, 2u}) {
      ASSERT_TRUE((*to)->retrieveVersion(t, out.data(), CommitInfo{1, 1}));
      EXPECT_EQ(stringAt(out.data(), to->description().attribute(0)), longText);
   }
   // The new contents are not in the store yet, so the partition has to count as changed for the
   // next write to save them.
   EXPECT_TRUE((*to)->dirty);
}

}
}
