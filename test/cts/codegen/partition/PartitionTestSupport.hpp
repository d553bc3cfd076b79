// Test support for the partition generators of both layouts: the generated functions of one table, compiled
// in the VM, and the run-time partition they work on in its database's slot, with inserts and deletes
// through the generated functions.
#pragma once

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/infra/Relation.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"
#include "ColumnTableTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <shared_mutex>
#include <vector>

namespace norda::codegen::test {

inline constexpr uint32_t partitionTestTableId = 5;

// The parameters of a generated test scan and the values that receive them: (partition, first, end, commit
// info, query resources, state, value, value2, value is NULL).
struct ScanFunctionParameters {
   values::RawValue p, first, end, commit, resources, state, value, value2, valueNull;

   // The partition parameter points at the layout's run-time object type.
   std::array<FunctionArgument, 9> arguments(ir::Type runtimeType) {
      const ir::Type ptr = ir::Type(ir::Type::Int8).pointerTo();
      return {{{runtimeType.pointerTo(), "partition", &p}, {ir::Type::Int64, "first", &first}, {ir::Type::Int64, "end", &end},
               {ptr, "commitInfo", &commit}, {ptr, "queryResources", &resources}, {ptr, "state", &state},
               {ir::Type::Int64, "value", &value}, {ir::Type::Int64, "value2", &value2}, {ir::Type::Int1, "valueNull", &valueNull}}};
   }
};

template <class Generator>
class PartitionFixture : public ::testing::Test {
   protected:
   // Table `partitionTestTableId` of a database whose catalog the maker makes.
   explicit PartitionFixture(DatabaseCatalog::Maker maker) {
      DatabaseCatalog::installMaker(maker);
      database = environment.makeDatabase();
      session.attachDatabase(DatabaseAttachment("d", *database, database->getCatalog()));
      database->initRelationData(partitionTestTableId);
   }
   ~PartitionFixture() override {
      // The partition's rows point at their version records: it finalizes them before the transactions that
      // own the records are cleared. A prune job a commit scheduled may still be finalizing into the
      // partition: a synchronous pass waits for it and prunes what is left before the partition goes.
      if (memory) {
         {
            std::shared_lock latch(database->getTransactionManager().getLatch());
            database->getTransactionManager().pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
         }
         if (initialized) run<uint8_t>(generator->destroyPartition, partition());
         *database->getPartitionSlot(0, partitionTestTableId) = nullptr;
         ::operator delete[](memory, std::align_val_t{16});
      }
      database->getTransactionManager().clearTransactions();
   }

   // Sets the generator up for the columns in the layout and generates the partition functions, then the
   // test's own through `extra`; compiles them and initialises a partition through "initPartition_" in the
   // database's slot.
   void generateAndInitialise(std::vector<Column> columns, RelationType layout, const std::function<void(CodeGen&)>& extra) {
      relation.attributes = std::move(columns);
      relation.type = layout;
      generator = std::make_unique<Generator>(*database, partitionTestTableId);
      CodeGen codegen(container);
      generator->setup(codegen, relation, "t");
      {
         Transaction transaction(session);
         generator->generateFunctions(transaction, relation, codegen);
      }
      if (extra) extra(codegen);
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));

      memory = new (std::align_val_t{16}) uint8_t[generator->getRuntimeSize()];
      run<uint8_t>(generator->initPartition, partition(), uint32_t{0}, static_cast<PartitionObjectStore*>(&database->getObjectStore()),
                   uint64_t{0});
      initialized = true;
      *database->getPartitionSlot(0, partitionTestTableId) = reinterpret_cast<norda::Partition*>(memory);
   }

   void* partition() { return memory; }

   uint64_t insert(Transaction& transaction, const std::vector<uint8_t>& tuple) {
      transaction.prepareUndoLogging(*database, partitionTestTableId);
      transaction.prepareInsert(tuple.size(), *database, partitionTestTableId);
      return run<uint64_t>(generator->insertPartitionVersioned, partition(), tuple.data(), &transaction, uint32_t{0});
   }
   void remove(Transaction& transaction, uint64_t tid) {
      transaction.prepareUndoLogging(*database, partitionTestTableId);
      run<uint8_t>(generator->removePartitionVersioned, partition(), tid, &transaction, static_cast<void*>(nullptr), true,
                   static_cast<void*>(nullptr));
   }

   // With reuse_tids_on_insert on when the functions were generated, an insert takes the first deleted row where
   // there is one (an insert rolled back below the last row leaves one), else the row after the last. The layout
   // gives its row count, whether a row exists for a new transaction and its reader of column v (-1 for NULL).
   void expectInsertsTakeTheFirstDeletedRow(const std::function<uint64_t()>& rowCount, const std::function<bool(uint64_t)>& visible,
                                            const GeneratedFunction& reader) {
      {
         Transaction writer(session);
         EXPECT_EQ(insert(writer, intTuple(1, 10)), 0u);
         writer.commit();
      }
      {
         Transaction undone(session);
         Transaction kept(session);
         EXPECT_EQ(insert(undone, intTuple(2, 20)), 1u);
         EXPECT_EQ(insert(kept, intTuple(3, 30)), 2u);
         kept.commit();
         undone.rollback();
      }
      EXPECT_EQ(rowCount(), 3u);
      EXPECT_FALSE(visible(1));
      Transaction writer(session);
      EXPECT_EQ(insert(writer, intTuple(4, 40)), 1u);
      EXPECT_EQ(insert(writer, intTuple(5, 50)), 3u);
      writer.commit();
      EXPECT_TRUE(visible(1));
      EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{1}), 40);
      EXPECT_EQ(run<int64_t>(reader, partition(), uint64_t{3}), 50);
   }

   template <class R, class... Arguments>
   static R run(const GeneratedFunction& function, Arguments... arguments) {
      return runGenerated<R>(function, arguments...);
   }

   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals{environment};
   std::unique_ptr<Database> database;
   Session session{globals, SessionId{7}};
   Relation relation{partitionTestTableId, 1, 1, "t", 0};
   CodeContainer container;
   std::unique_ptr<Generator> generator;
   uint8_t* memory = nullptr;
   bool initialized = false;
};

}
