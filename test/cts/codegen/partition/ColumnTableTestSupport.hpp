// Test support for column-layout tables: a catalog whose tables keep their rows in data partitions, which the
// undo log reaches through the partition slots, and the insert form of a bigint and a nullable integer; the
// catalog serves tables of other layouts with their code.
#pragma once

#include "rts/log/RelationCode.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen::test {

// The partition slot of a column table holds its data partition; the undo log reaches it through this code.
inline DataPartition& dataPartitionOf(norda::Partition& slot) {
   return reinterpret_cast<DataPartition&>(slot);
}

// The compiled "undoRemoveVersioned_" of the table under test, which the undo of a delete calls.
inline TypedLambda<void(void*, uint64_t)>& undoRemoveEntry() {
   static TypedLambda<void(void*, uint64_t)> entry;
   return entry;
}

inline const RelationCode& columnTableCode() {
   static const RelationCode code = [] {
      RelationCode c;
      c.finalizeVersion = [](norda::Partition& p, uint64_t row, VersionRecord* record) { dataPartitionOf(p).finalizeVersion(row, record); };
      c.removeUnversioned = [](norda::Partition& p, uint64_t row) { dataPartitionOf(p).removeUnversioned(row); };
      c.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) { undoRemoveEntry()(&p, row); };
      return c;
   }();
   return code;
}

// A catalog whose every table the undo log reaches through the given code.
class TableCodeCatalog final : public DatabaseCatalog {
   public:
   explicit TableCodeCatalog(const RelationCode& code) : code(code) {}

   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   const RelationCode* findRelationCode(uint32_t) const override { return &code; }
   int32_t findRoleId(std::string_view) const override { return 1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }

   private:
   const RelationCode& code;
};

inline std::unique_ptr<DatabaseCatalog> makeColumnTableCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<TableCodeCatalog>(columnTableCode());
}

// The insert form of a not-null bigint and a nullable integer.
inline std::vector<uint8_t> intTuple(int64_t key, std::optional<int32_t> value) {
   std::vector<uint8_t> bytes(9);
   std::memcpy(bytes.data(), &key, 8);
   bytes[8] = value ? 0 : 1;
   if (value) {
      bytes.resize(13);
      std::memcpy(bytes.data() + 9, &*value, 4);
   }
   return bytes;
}

}
