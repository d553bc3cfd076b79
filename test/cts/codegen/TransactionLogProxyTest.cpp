// Tests of the transaction's predicate-log and null-count proxies: their signatures, and generated code (VM and
// machine code) that reserves predicate entries and changes null counts of a real transaction.
#include "cts/codegen/proxy/TransactionLogProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "ProxyTestSupport.hpp"

#include "rts/log/PredicateLog.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::TransactionLogs;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;
constexpr uint32_t countedTable = 3;

TEST(TransactionLogProxyTest, MemberSignaturesFollowTheRunTimeFunctions) {
   const std::string transaction = "norda::Transaction*", database = "norda::Database*";
   const test::ProxyRow rows[] = {
      {P::ClogPredicate::object(), P::ClogPredicate::binding(), "int8*", {transaction, database, "int32", "int32"},
       {{PTR, 0}, {PTR, 0}, {I32, 0}, {I32, 0}}, 1},
      // The delta alone is signed: a negative one reaches the run-time function as such.
      {P::CadjustVisibleNullCountRaw::object(), P::CadjustVisibleNullCountRaw::binding(), "void",
       {transaction, database, "int32", "int32", "int64"}, {{PTR, 0}, {PTR, 0}, {I32, 0}, {I32, 0}, {I64, 1}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// The versioned-rows catalog whose table 3 has committed null counts for two columns.
class CountingCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   const RelationCode* findRelationCode(uint32_t) const override { return &norda::test::VersionedRows::code(); }
   int32_t findRoleId(std::string_view) const override { return 1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   std::optional<uint64_t> findCommittedNullCount(uint32_t tableId, uint32_t column, uint64_t) const override {
      if (tableId != countedTable || column >= 2) return std::nullopt;
      return column == 0 ? 10 : 20;
   }
};

std::unique_ptr<DatabaseCatalog> makeCountingCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<CountingCatalog>();
}

// What the generated functions read: the transaction, the database, the table, a column and a count or delta.
struct Input {
   Transaction* transaction;
   Database* database;
   uint64_t table;
   uint64_t column;
   int64_t amount;
};

TEST(TransactionLogProxyTest, GeneratedCodeLogsPredicatesAndChangesNullCounts) {
   test::GeneratedCalls calls;
   using V = values::RawValue;
   auto word32 = [&](int64_t offset) { return calls.value(calls.ir.trunc(calls.load(offset, ir::Type::Int64).value, I32)); };
   const ir::IRFunction logged = calls.define([&] {
      const V room = P::ClogPredicate::call(calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), word32(16), word32(32));
      return calls.ir.ptr2int(room.value);
   });
   const ir::IRFunction adjust = calls.define([&] {
      P::CadjustVisibleNullCountRaw::call(calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), word32(16), word32(24),
                                          calls.load(32, ir::Type::Int64));
      return ir::IRValue::None;
   });

   norda::test::TransactionEnvironment environment;
   const DatabaseCatalog::Maker previous = DatabaseCatalog::installMaker(&makeCountingCatalog);
   norda::test::TestGlobals globals{environment};
   std::unique_ptr<Database> database = environment.makeDatabase();
   DatabaseCatalog::installMaker(previous);
   norda::test::TestTable table{*database, countedTable};
   Session session{globals, SessionId{11}};
   session.attachDatabase(DatabaseAttachment("a", *database, database->getCatalog()));

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      Transaction transaction(session);
      auto run = [&](ir::IRFunction function, Input block) { return call(function, &block); };
      // Every entry is the table id and the count, then the room for the count conditions that the call returns;
      // entries follow one another.
      std::vector<std::pair<uint32_t, uint32_t>> entries{{countedTable, 2}, {7, 0}, {countedTable, 1}};
      std::byte* expected = nullptr;
      for (const auto& [tableId, count] : entries) {
         auto* room = reinterpret_cast<std::byte*>(run(logged, {&transaction, database.get(), tableId, 0, count}));
         ASSERT_NE(room, nullptr);
         if (expected) {
            EXPECT_EQ(room, expected) << tableId;
         }
         uint32_t header[2];
         std::memcpy(header, room - PredicateLog::headerSize, sizeof header);
         EXPECT_EQ(header[0], tableId);
         EXPECT_EQ(header[1], count);
         expected = room + PredicateLog::conditionSize * count + PredicateLog::headerSize;
      }

      // Deltas of either sign against the committed counts plus their sum; a column without counts keeps showing one.
      std::map<uint32_t, int64_t> naive{{0, 10}, {1, 20}};
      const std::vector<std::pair<uint32_t, int64_t>> deltas{{0, 4}, {1, -3}, {0, -6}, {1, 1}, {0, 0}};
      for (const auto& [column, delta] : deltas) {
         run(adjust, {&transaction, database.get(), countedTable, column, delta});
         naive[column] += delta;
         for (const auto& [c, count] : naive) {
            EXPECT_EQ(transaction.getVisibleNullCount({&database->getCatalog(), countedTable}, c), static_cast<uint64_t>(count)) << c;
         }
      }
      run(adjust, {&transaction, database.get(), countedTable, 5, 3});
      EXPECT_EQ(transaction.getVisibleNullCount({&database->getCatalog(), countedTable}, 5), 1u);
      transaction.rollback();
   });
   database->getTransactionManager().clearTransactions();
}

}
}
