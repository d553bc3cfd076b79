// What the block partition tests share: the object store of a real temporary database, a
// partition destroyed on every exit, insert tuples, update records and materialized values of
// the test relation (a not-null BigInt key, a nullable text and a nullable Integer).
#pragma once

#include "infra/util/Compressor.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"
#include "test/rts/runtime/PartitionStoreTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {

constexpr uint32_t blockPartitionNumber = 2;
constexpr uint32_t blockRelation = 41;

// Columns: 0 BigInt, 1 Varchar (nullable), 2 Integer (nullable); materialized at 16, 0 and 24,
// null bytes at 28.
inline BlockPartition::RelationLayout blockTestLayout(std::vector<uint32_t> indexTypes = {}) {
   return {{blockRelation, {Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, true), Type(TypeTag::Integer, true)},
              std::move(indexTypes)},
      {}};
}

struct BlockRow {
   int64_t key = 0;
   std::optional<std::string> text;
   std::optional<int32_t> number;
   bool operator==(const BlockRow&) const = default;
};

// The insert tuple of a row.
inline std::vector<uint8_t> insertTuple(const BlockRow& row) {
   std::vector<uint8_t> bytes(9);
   std::memcpy(bytes.data(), &row.key, 8);
   bytes[8] = static_cast<uint8_t>((row.text ? 0 : 1) | (row.number ? 0 : 2));
   auto append = [&](const void* p, size_t n) {
      bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
   };
   uint32_t length = row.text ? static_cast<uint32_t>(row.text->size()) : 0;
   if (row.text) append(&length, 4);
   if (row.number) append(&*row.number, 4);
   if (row.text) append(row.text->data(), length);
   return bytes;
}

// Update values for the column list {1, 2}.
inline std::vector<uint8_t> updateValues(const std::optional<std::string>& text, std::optional<int32_t> number) {
   std::vector<uint8_t> bytes;
   auto append = [&](const void* p, size_t n) {
      bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
   };
   bytes.push_back(text ? 0 : 1);
   if (text) {
      uint32_t length = static_cast<uint32_t>(text->size());
      append(&length, 4);
      append(text->data(), length);
   }
   bytes.push_back(number ? 0 : 1);
   if (number) append(&*number, 4);
   return bytes;
}

// The row of a materialized tuple.
inline BlockRow materializedRow(const uint8_t* tuple) {
   BlockRow row;
   std::memcpy(&row.key, tuple + 16, 8);
   if (!(tuple[28] & 1)) {
      RuntimeString s;
      std::memcpy(&s, tuple, 16);
      row.text = std::string(s.data(), s.length());
   }
   if (!(tuple[28] & 2)) {
      int32_t v;
      std::memcpy(&v, tuple + 24, 4);
      row.number = v;
   }
   return row;
}

// An update version record of the columns {1, 2} with their previous values; the attribute
// list lies before the trailer the record points to.
struct UpdateRecord {
   UpdateRecord(uint64_t stamp, VersionRecord* next, const std::optional<std::string>& text, std::optional<int32_t> number) {
      std::vector<uint8_t> before = updateValues(text, number);
      bytes.assign(sizeof(VersionRecord) + 8 + before.size(), 0);
      VersionRecord head{stamp, 0, next, UndoEntryKind::Update};
      std::memcpy(bytes.data(), &head, sizeof(head));
      const uint8_t* trailerAddress = reinterpret_cast<const uint8_t*>(&list[3]);
      uint32_t back = 3 * 4;
      std::memcpy(&list[4], &back, 4);
      std::memcpy(bytes.data() + sizeof(VersionRecord), &trailerAddress, 8);
      std::memcpy(bytes.data() + sizeof(VersionRecord) + 8, before.data(), before.size());
   }
   UpdateRecord(const UpdateRecord&) = delete;
   VersionRecord* record() { return reinterpret_cast<VersionRecord*>(bytes.data()); }

   // The list {1, 2, 3}, then the trailer's two words.
   uint32_t list[5] = {1, 2, 3, 0, 0};
   std::vector<uint8_t> bytes;
};

// The temporary database whose object store the block partitions persist to.
class BlockPartitionStoreFixture : public PartitionStoreFixture {
   protected:
   LimitingTracker& tupleData() { return infrastructure.getTupleDataTracker(); }
};

// A partition over its own description, destroyed on every exit.
class BlockPartitionHolder {
   public:
   BlockPartitionHolder(PartitionObjectStore& store, const BlockPartition::RelationLayout& layout, uint16_t databaseVersion = 1,
      BlockPartition::IndexCallback insertIntoIndexes = {}, BlockPartition::IndexCallback removeFromIndexes = {})
      : descriptionBytes(BlockPartition::buildDescription(Compressor::Compression::Lz4, 0, layout, databaseVersion)),
        memory(new (std::align_val_t{16}) uint8_t[description().base.partitionSize]) {
      partition().init(blockPartitionNumber, store, 0, description(), nullptr, insertIntoIndexes, removeFromIndexes);
   }
   ~BlockPartitionHolder() {
      partition().destroy();
      ::operator delete[](memory, std::align_val_t{16});
   }
   BlockPartitionHolder(const BlockPartitionHolder&) = delete;
   BlockPartitionHolder& operator=(const BlockPartitionHolder&) = delete;

   const BlockPartition::Description& description() const {
      return *reinterpret_cast<const BlockPartition::Description*>(descriptionBytes.data());
   }
   BlockPartition& partition() { return *reinterpret_cast<BlockPartition*>(memory); }
   BlockPartition* operator->() { return &partition(); }

   void insert(uint64_t t, const BlockRow& row, VersionRecord* version = nullptr) {
      partition().prepareInsert(t);
      auto tuple = insertTuple(row);
      partition().insertUnversioned(t, tuple.data(), version);
   }
   // The row as the snapshot sees it, or nothing.
   std::optional<BlockRow> read(uint64_t t, const CommitInfo& snapshot) {
      std::vector<uint8_t> out(description().base.materializedSize);
      if (!partition().retrieveVersion(t, out.data(), snapshot)) return std::nullopt;
      return materializedRow(out.data());
   }

   std::vector<uint8_t> descriptionBytes;
   uint8_t* memory;
};

}
