// Tests of a data partition's persistence over the object store of a real temporary database:
// the objects it writes, reading them back, dropping them, and damaged objects.
#include "rts/partition/DataPartition.hpp"

#include "infra/util/Compressor.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"
#include "test/rts/runtime/PartitionStoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace norda {
namespace {

// The temporary database's catalog: no tables, no roles.
using IdKey = std::tuple<uint16_t, uint32_t, uint32_t, uint32_t>;

// Packs an id into an ordered tuple so ids can sit in a std::set and be compared with expected
// ones. The partition number is taken from bits 24 to 47 of the first word; the second word holds
// the relation in its upper half and the object's number in its lower half. The first word's bits
// below 24 are left out of the key.
IdKey keyOf(const ObjectStoreId& id) {
   return {id.category(), static_cast<uint32_t>((id.words[0] >> 24) & 0xFFFFFF), static_cast<uint32_t>(id.words[1] >> 32),
      static_cast<uint32_t>(id.words[1])};
}

constexpr uint32_t partitionNumber = 2;
constexpr uint32_t relation = 41;

ObjectStoreId objectOf(ObjectStoreId::Category kind, uint32_t number) {
   return ObjectStoreId::make(kind, partitionNumber, 0, relation, number);
}

// A not-null BigInt key and a nullable text, as insert tuples lay them out.
std::vector<uint8_t> row(int64_t key, const std::optional<std::string>& text) {
   // The fixed part is the key in bytes 0 to 7 and the null byte at 8. A text adds its four-byte
   // length at 9 and its characters from 13, so "twelve bytes" gives 25 bytes while a NULL text
   // ends the tuple after 9.
   std::vector<uint8_t> bytes(8 + 1);
   std::memcpy(bytes.data(), &key, 8);
   bytes[8] = text ? 0 : 1;
   if (text) {
      uint32_t length = static_cast<uint32_t>(text->size());
      bytes.resize(13 + text->size());
      std::memcpy(bytes.data() + 9, &length, 4);
      if (!text->empty()) std::memcpy(bytes.data() + 13, text->data(), text->size());
   }
   return bytes;
}

std::optional<std::string> textOf(uint64_t t) {
   // The lengths 0, 12, 13 and 30 lie on both sides of what a 16-byte string cell can hold inline
   // beside its four-byte length. Multiples of 11 are NULL before the table is consulted, so tuple
   // 0 is NULL and tuple 4 is the first empty text.
   static const std::string texts[] = {"", "twelve bytes", "thirteen byte", std::string(30, 'q')};
   if (t % 11 == 0) return std::nullopt;
   return texts[t % 4];
}

class DataPartitionStoreTest : public test::PartitionStoreFixture {
   protected:
   // The partition's objects in the store.
   std::set<IdKey> storedObjects() {
      std::set<IdKey> ids;
      for (const ObjectStoreId& id : store().getValidIds()) {
         IdKey key = keyOf(id);
         // Other ids in the store are skipped, so an empty result means that no object of this
         // partition and relation is left, not that the store is empty.
         if (std::get<1>(key) == partitionNumber && std::get<2>(key) == relation) ids.insert(key);
      }
      return ids;
   }

   // A partition over the test's description, destroyed on every exit.
   struct Holder {
      // The size of a partition is known only from its description, so it lives in raw aligned
      // memory and is set up by init instead of a constructor. For the same reason the destructor
      // calls destroy explicitly before it frees the memory, with the alignment used to allocate
      // it.
      Holder(ObjectStore& store, const std::vector<uint8_t>& description)
         : memory(new (std::align_val_t{16}) uint8_t[descriptionOf(description).partitionSize]) {
         partition().init(partitionNumber, store, 0, descriptionOf(description), nullptr, {}, {});
      }
      ~Holder() {
         partition().destroy();
         ::operator delete[](memory, std::align_val_t{16});
      }
      // A copy would destroy the same partition and free the same memory a second time.
      Holder(const Holder&) = delete;
      Holder& operator=(const Holder&) = delete;
      static const DataPartition::Description& descriptionOf(const std::vector<uint8_t>& bytes) {
         return *reinterpret_cast<const DataPartition::Description*>(bytes.data());
      }
      DataPartition& partition() { return *reinterpret_cast<DataPartition*>(memory); }
      DataPartition* operator->() { return &partition(); }
      uint8_t* memory;
   };

   // A partition of count rows of the relation, written to the store; tuples in deleted removed.
   void writeRows(uint64_t count, const std::vector<uint64_t>& deleted) {
      Holder p(store(), description);
      for (uint64_t t = 0; t < count; ++t) {
         // prepareInsert has to come first: it makes room for the id and extends the partition
         // over it, and insertUnversioned then fills the tuple.
         p->prepareInsert(t);
         auto tuple = row(static_cast<int64_t>(t) * 7, textOf(t));
         p->insertUnversioned(t, tuple.data(), nullptr);
      }
      // Callers pass only ids before the last tuple. Removing the last one would shorten the
      // partition instead of leaving an entry in the deleted set, and the stored count would no
      // longer be count.
      for (uint64_t t : deleted) p->removeUnversioned(t);
      p->write();
      EXPECT_FALSE(p->dirty);
   }

   const DataPartition::Description& d() const { return Holder::descriptionOf(description); }

   // Tuple t read back equals what writeRows stored.
   void expectRow(DataPartition& p, uint64_t t) {
      std::vector<uint8_t> out(d().materializedSize);
      // The rows carry no version records, so the snapshot's numbers do not matter here. A failed
      // ASSERT leaves only this helper; the calling test goes on with its next tuple.
      ASSERT_TRUE(p.retrieveVersion(t, out.data(), CommitInfo{1, 1})) << t;
      int64_t key;
      std::memcpy(&key, out.data() + d().attribute(0).materializedOffset, 8);
      EXPECT_EQ(key, static_cast<int64_t>(t) * 7) << t;
      bool isNull = out[d().materializedNullOffset] & d().attribute(1).nullMask;
      std::optional<std::string> expected = textOf(t);
      ASSERT_EQ(isNull, !expected) << t;
      if (expected) {
         RuntimeString s;
         std::memcpy(&s, out.data() + d().attribute(1).materializedOffset, 16);
         EXPECT_EQ(std::string(s.data(), s.length()), *expected) << t;
      }
   }

   // Writers and readers in a test share this one description, so what is read back is interpreted
   // with the layout it was written with.
   std::vector<uint8_t> description = DataPartition::buildDescription(Compressor::Compression::Lz4, 0,
      DataPartition::RelationLayout{relation, {Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, true)}, {}});
};

TEST_F(DataPartitionStoreTest, WrittenPartitionReadsBackAndDropLeavesNoObject) {
   // Chunks hold 65536 tuples, so 70000 rows fill chunk 0 and reach into chunk 1. The deleted ids
   // cover an early tuple, the first tuple of chunk 1 and one further inside it.
   writeRows(70000, {5, 65536, 69000});
   const std::set<IdKey> written = {{ObjectStoreId::RelationHeader, partitionNumber, relation, 0},
      {ObjectStoreId::RelationDataBlock, partitionNumber, relation, 0},
      {ObjectStoreId::RelationDataBlock, partitionNumber, relation, 1},
      {ObjectStoreId::RelationMetadata, partitionNumber, relation, 0}};
   EXPECT_EQ(storedObjects(), written);

   Holder back(store(), description);
   back->read();
   EXPECT_FALSE(back->dirty);
   EXPECT_EQ(back->size, 70000u);
   EXPECT_EQ(back->capacity, 131072u);
   ASSERT_NE(back->deleted, nullptr);
   EXPECT_EQ(back->deleted->size(), 3u);
   // The low ids cover NULL (0 and 11) and each of the four texts, for example 4 for the empty one
   // and 3 for the long one. 65535 and 65537 lie on both sides of the chunk boundary, next to the
   // deleted 65536.
   for (uint64_t t : {0, 1, 2, 3, 4, 6, 11, 12, 13, 65535, 65537, 68999, 69999}) expectRow(back.partition(), t);
   std::vector<uint8_t> out(d().materializedSize);
   for (uint64_t t : {5, 65536, 69000}) EXPECT_FALSE(back->retrieveVersion(t, out.data(), CommitInfo{1, 1})) << t;

   // Dropped, the objects are gone; unchanged since its read, the partition writes nothing.
   back->drop();
   EXPECT_TRUE(storedObjects().empty());
   back->write();
   EXPECT_TRUE(storedObjects().empty());
   // A change makes the next write store everything again.
   back->prepareInsert(70000);
   auto tuple = row(70000 * 7, textOf(70000));
   // Tuple 70000 still falls into chunk 1, so the rewritten partition has the same four objects as
   // before.
   back->insertUnversioned(70000, tuple.data(), nullptr);
   back->write();
   EXPECT_EQ(storedObjects(), written);
}

TEST_F(DataPartitionStoreTest, EmptyPartitionStoresItsHeaderAndReadsBackEmpty) {
   {
      Holder empty(store(), description);
      empty->write();
      // Writing an empty partition stores its header but leaves it dirty, unlike writing one with
      // rows, which clears the flag in writeRows.
      EXPECT_TRUE(empty->dirty);
   }
   EXPECT_EQ(storedObjects(), (std::set<IdKey>{{ObjectStoreId::RelationHeader, partitionNumber, relation, 0}}));
   uint64_t size = 0;
   const void* header = store().access(objectOf(ObjectStoreId::RelationHeader, 0), size);
   ASSERT_EQ(size, 8u);
   uint64_t count;
   std::memcpy(&count, header, 8);
   EXPECT_EQ(count, 0u);
   Holder back(store(), description);
   back->read();
   EXPECT_EQ(back->size, 0u);
   EXPECT_EQ(back->capacity, 0u);
}

// A stored object replaced by other bytes, and the SQL state reading then raises.
struct Damage {
   const char* what;
   ObjectStoreId::Category kind;
   // Gets a copy of the stored bytes. Some cases alter that copy, others ignore it and build a new
   // object.
   std::function<std::vector<uint8_t>(std::vector<uint8_t>)> change;
   const char* sqlstate;
};

std::vector<uint8_t> words(std::initializer_list<uint64_t> values) {
   std::vector<uint8_t> bytes(values.size() * 8);
   std::memcpy(bytes.data(), std::data(values), bytes.size());
   return bytes;
}

// The deleted-set object: the flag byte, then the range count and each range.
std::vector<uint8_t> deletedSet(std::initializer_list<uint64_t> rangeWords) {
   // The words {1, 299, 300} become 25 bytes: the flag, a count of one range, and its first and
   // last tuple. Both ends belong to the range, so with 300 rows, numbered 0 to 299, tuple 300 is
   // one too many.
   std::vector<uint8_t> bytes = {1};
   auto rest = words(rangeWords);
   bytes.insert(bytes.end(), rest.begin(), rest.end());
   return bytes;
}

TEST_F(DataPartitionStoreTest, DamagedObjectsFailTheReadWithTheirStates) {
   // The header and chunk cases in which the reader runs out of bytes expect 58030. A tuple count
   // out of range and each bad deleted set expect XX001, including the set that announces 1000
   // ranges but holds one.
   const Damage damages[] = {
      {"a tuple count beyond the chunks", ObjectStoreId::RelationHeader,
         [](std::vector<uint8_t>) { return words({(uint64_t{1} << 47) + 1}); }, "XX001"},
      {"a short header", ObjectStoreId::RelationHeader, [](std::vector<uint8_t>) { return std::vector<uint8_t>(4); },
         "58030"},
      {"a count above the rows stored", ObjectStoreId::RelationHeader, [](std::vector<uint8_t>) { return words({1000}); },
         "58030"},
      {"a truncated chunk", ObjectStoreId::RelationDataBlock,
         [](std::vector<uint8_t> bytes) {
            if (!bytes.empty()) bytes.pop_back();
            return bytes;
         },
         "58030"},
      {"a string length past the chunk's end", ObjectStoreId::RelationDataBlock,
         [](std::vector<uint8_t> bytes) {
            // The text column follows the 300 keys; its first length word is its first string's.
            uint32_t huge = 1u << 30;
            std::memcpy(bytes.data() + 300 * 8, &huge, 4);
            return bytes;
         },
         "58030"},
      {"ranges that do not ascend", ObjectStoreId::RelationMetadata,
         [](std::vector<uint8_t>) { return deletedSet({2, 10, 12, 3, 4}); }, "XX001"},
      {"a range count beyond the object", ObjectStoreId::RelationMetadata,
         [](std::vector<uint8_t>) { return deletedSet({1000, 3, 4}); }, "XX001"},
      {"a deleted tuple beyond the count", ObjectStoreId::RelationMetadata,
         [](std::vector<uint8_t>) { return deletedSet({1, 299, 300}); }, "XX001"},
   };
   for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.what);
      // Each round writes the partition afresh, so one damage does not carry over to the next.
      // Tuple 10 is deleted so that a deleted-set object exists for the metadata cases to replace.
      writeRows(300, {10});
      uint64_t size = 0;
      const auto* stored = static_cast<const uint8_t*>(store().access(objectOf(damage.kind, 0), size));
      // The bytes are copied out first, because the insert below replaces the very object that
      // stored points into.
      std::vector<uint8_t> bytes = damage.change(std::vector<uint8_t>(stored, stored + size));
      store().insert(objectOf(damage.kind, 0), bytes.data(), bytes.size(), Compressor::Compression::Uncompressed, 0);
      // The partition that failed is destroyed whatever it had read.
      Holder damaged(store(), description);
      EXPECT_EQ(test::sqlstateOf([&] { damaged->read(); }), damage.sqlstate);
   }
   // A missing chunk object is the store's not-found error.
   writeRows(300, {});
   // The header stays in place, so the read learns of 300 tuples and only then asks for the chunk
   // that is gone.
   store().erase(objectOf(ObjectStoreId::RelationDataBlock, 0));
   Holder missing(store(), description);
   EXPECT_EQ(test::sqlstateOf([&] { missing->read(); }), "XX001");
}

}
}
