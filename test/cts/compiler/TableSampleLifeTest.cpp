// Tests of a stored table's sample through its life: a commit that inserts rows draws it, it stays in memory or
// goes to the object store by its size, a stored one is read back when the database is reopened, a read-only
// database neither stores nor erases one, a failed store falls back to memory, and ALTER TABLE draws it anew;
// for the tables of both layouts.
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/runtime/sampling/TableSample.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

// The fixture's helpers over tables of the layout it is given.
class TableSampleTest : public test::TableCodeTest {
   protected:
   explicit TableSampleTest(RelationType layout) : TableCodeTest(layout) {}

   // A table of the keys 0 .. count - 1, every second value NULL, committed.
   void fillTable(const std::string& name, int64_t count) {
      createTable(name);
      commit();
      for (int64_t key = 0; key < count; ++key) insert(name, key, key % 2 ? std::nullopt : std::optional<int32_t>(7));
      commit();
   }
   const SampleHeader* sampleOf(const std::string& name) { return table(name).getSample(); }
   // The stored sample object of the table, or null.
   const void* storedSample(const std::string& name, uint64_t& size) {
      return database->getObjectStore().accessUnchecked(tableSampleObjectId(tableId(name)), size);
   }
   // The estimated distinct values of the column as the sample object holds them.
   static uint64_t domainOf(const SampleHeader& sample, uint32_t column) {
      uint64_t value;
      std::memcpy(&value, reinterpret_cast<const std::byte*>(&sample) + sizeof(SampleHeader) + sample.dataBlockLength +
            8 * column, 8);
      return value;
   }
   void recompute(const std::string& name) {
      Sampling::computeStatistics(*database, {&catalog(), tableId(name)}, transaction->getCommitInfoByDatabase(*database),
         FastTimestamp::now(), transaction->latched);
   }
   // Samples are drawn anew at every commit that changes a table.
   test::ScopedSetting<std::chrono::milliseconds> noRefreshPause{sampleMinRefreshTime, std::chrono::milliseconds(0)};
};

class TableSampleLife : public TableSampleTest, public testing::WithParamInterface<RelationType> {
   protected:
   TableSampleLife() : TableSampleTest(GetParam()) {}
};

// Only the column layout migrates its rows to changed columns.
class TableSampleAlter : public TableSampleTest {
   protected:
   TableSampleAlter() : TableSampleTest(RelationType::ColumnDynamic) {}
};

TEST_P(TableSampleLife, ACommitThatInsertsRowsDrawsTheSampleInMemory) {
   onVM([&] {
      create(1);
      fillTable("t", 40);
      const SampleHeader* sample = sampleOf("t");
      ASSERT_NE(sample, nullptr);
      EXPECT_TRUE(table("t").tableSample.isInMemory());
      EXPECT_EQ(sample->estimatedTableSize, 40u);
      EXPECT_EQ(sample->columnCount, 2u);
      EXPECT_EQ(sample->reserved, 0u);
      EXPECT_GT(sample->dataBlockLength, 0u);
      EXPECT_EQ(table("t").tableSample.getSize(), SampleHeader::objectSize(sample->dataBlockLength, 2));
      // The whole table is sampled: 40 distinct keys; 7 and NULL.
      EXPECT_EQ(domainOf(*sample, 0), 40u);
      EXPECT_EQ(domainOf(*sample, 1), 2u);
      // 40 tuples are too few to be worth storing.
      uint64_t size = 0;
      EXPECT_EQ(storedSample("t", size), nullptr);
      // Written by this program, whose samples are sound.
      EXPECT_FALSE(Sampling::isSamplePotentiallyCorrupt(*database));

      // A commit that changes the table by more than a tenth draws it anew.
      for (int64_t key = 40; key < 50; ++key) insert("t", key, 1);
      commit();
      EXPECT_EQ(sampleOf("t")->estimatedTableSize, 50u);
      EXPECT_EQ(domainOf(*sampleOf("t"), 1), 3u);
   });
}

TEST_P(TableSampleLife, AThousandTuplesStayInMemory) {
   onVM([&] {
      create(1);
      fillTable("t", 1000);
      ASSERT_NE(sampleOf("t"), nullptr);
      // All 1000 are sampled and the subset holds them all, far more than 1000 * 0.005.
      EXPECT_TRUE(table("t").tableSample.isInMemory());
      EXPECT_EQ(sampleOf("t")->estimatedTableSize, 1000u);
      EXPECT_EQ(domainOf(*sampleOf("t"), 0), 1000u);
   });
}

TEST_P(TableSampleLife, AWholeTableSampleKeepsEveryStepthTupleOfItsSubset) {
   test::ScopedSetting<unsigned> persisted(sampleMaxTuplesPersisted, 10);
   onVM([&] {
      create(1);
      fillTable("t", 20);
      logging::TimedLog log(logging::Level::info, "sample-compute");
      Sampling::Sample sample = Sampling::retrieveSample(*database, {&catalog(), tableId("t")},
         transaction->getCommitInfoByDatabase(*database), 20, 20, transaction->latched, log);
      log.discard();
      EXPECT_EQ(sample.tuplesReceived, 20u);
      EXPECT_EQ(sample.estimatedTableSize, 20u);
      // Every second of the 20 sampled tuples.
      EXPECT_EQ(sample.packedTupleCount, 10u);
      EXPECT_GT(sample.dataBlockLength, 0u);
      EXPECT_EQ(sample.sampleDistinctCounts, (std::vector<uint32_t>{20, 2}));
      EXPECT_EQ(sample.singletonCounts, (std::vector<uint64_t>{20, 0}));
      EXPECT_EQ(sample.estimatedDomainSizes, (std::vector<uint64_t>{20, 2}));
   });
}

TEST_P(TableSampleLife, ASampleWorthStoringIsStoredAndReadBackAfterReopening) {
   // Scaled down from a large table: the sampled share (half of the rows) covers the stored subset.
   test::ScopedSetting<double> factor(sampleSizeFactor, 0.5);
   test::ScopedSetting<unsigned> persisted(sampleMaxTuplesPersisted, 5);
   onVM([&] {
      create(1);
      fillTable("t", 30);
      ASSERT_NE(sampleOf("t"), nullptr);
      EXPECT_FALSE(table("t").tableSample.isInMemory());
      uint64_t size = 0;
      const void* stored = storedSample("t", size);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(static_cast<const void*>(sampleOf("t")), stored);
      EXPECT_EQ(size, SampleHeader::objectSize(sampleOf("t")->dataBlockLength, 2));
      std::vector<std::byte> before(static_cast<const std::byte*>(stored), static_cast<const std::byte*>(stored) + size);

      database->save();
      reopen();
      const SampleHeader* reread = sampleOf("t");
      ASSERT_NE(reread, nullptr);
      EXPECT_FALSE(table("t").tableSample.isInMemory());
      EXPECT_EQ(reread->estimatedTableSize, 30u);
      std::vector<std::byte> after(reinterpret_cast<const std::byte*>(reread),
         reinterpret_cast<const std::byte*>(reread) + table("t").tableSample.getSize());
      EXPECT_EQ(after, before);
   });
}

TEST_P(TableSampleLife, AlwaysPersistStoresEvenASmallSample) {
   test::ScopedSetting<bool> always(sampleAlwaysPersist, true);
   onVM([&] {
      create(1);
      fillTable("t", 10);
      uint64_t size = 0;
      EXPECT_NE(storedSample("t", size), nullptr);
      EXPECT_FALSE(table("t").tableSample.isInMemory());
      // Without the setting the new sample goes to memory and the stored one is erased.
      {
         test::ScopedSetting<bool> never(sampleAlwaysPersist, false);
         recompute("t");
      }
      EXPECT_TRUE(table("t").tableSample.isInMemory());
      EXPECT_EQ(storedSample("t", size), nullptr);
   });
}

TEST_P(TableSampleLife, DropTableErasesTheStoredSample) {
   test::ScopedSetting<bool> always(sampleAlwaysPersist, true);
   onVM([&] {
      create(1);
      fillTable("t", 10);
      uint32_t id = tableId("t");
      uint64_t size = 0;
      ASSERT_NE(database->getObjectStore().accessUnchecked(tableSampleObjectId(id), size), nullptr);
      execute("DROP TABLE t");
      EXPECT_EQ(database->getObjectStore().accessUnchecked(tableSampleObjectId(id), size), nullptr);
   });
}

TEST_P(TableSampleLife, AReadOnlyDatabaseNeitherStoresNorErasesASample) {
   test::ScopedSetting<bool> always(sampleAlwaysPersist, true);
   onVM([&] {
      create(1);
      fillTable("t", 10);
      database->save();
      reopen(DatabaseAccessMode::ReadOnly);
      uint64_t size = 0;
      const void* stored = storedSample("t", size);
      ASSERT_NE(stored, nullptr);
      recompute("t");
      EXPECT_TRUE(table("t").tableSample.isInMemory());
      EXPECT_EQ(sampleOf("t")->estimatedTableSize, 10u);
      EXPECT_EQ(storedSample("t", size), stored);
   });
}

TEST_P(TableSampleLife, AFailedStoreKeepsTheSampleInMemoryAndSaysWhy) {
   test::ScopedSetting<bool> always(sampleAlwaysPersist, true);
   onVM([&] {
      create(1);
      fillTable("t", 10);
      // Objects of an encryption scheme that does not exist cannot be written.
      catalog().setStorageEncryption(5);
      test::LogCapture capture;
      recompute("t");
      catalog().setStorageEncryption(0);
      EXPECT_TRUE(table("t").tableSample.isInMemory());
      EXPECT_EQ(sampleOf("t")->estimatedTableSize, 10u);
      auto record = capture.only("sample-compute");
      const JSONNode* value = record->tryFindChild("v");
      ASSERT_NE(value, nullptr);
      ASSERT_NE(value->tryFindChild("fallback-to-memory"), nullptr);
      EXPECT_TRUE(value->tryFindChild("fallback-to-memory")->readBool());
      ASSERT_NE(value->tryFindChild("reason"), nullptr);
      EXPECT_EQ(value->tryFindChild("reason")->readString(), "unknown encryption scheme id: 5");
      EXPECT_NE(value->tryFindChild("persist-sample"), nullptr);
      EXPECT_EQ(value->tryFindChild("abort"), nullptr);
   });
}

TEST_F(TableSampleAlter, AlterTableDrawsTheSampleOfTheNewColumns) {
   onVM([&] {
      create(1);
      fillTable("t", 10);
      ASSERT_EQ(sampleOf("t")->columnCount, 2u);
      execute("ALTER TABLE t ADD COLUMN w integer");
      ASSERT_NE(sampleOf("t"), nullptr);
      EXPECT_EQ(sampleOf("t")->columnCount, 3u);
      EXPECT_EQ(sampleOf("t")->estimatedTableSize, 10u);
      // Every row holds the new column's default NULL.
      EXPECT_EQ(domainOf(*sampleOf("t"), 2), 1u);
   });
}

INSTANTIATE_TEST_SUITE_P(Layouts, TableSampleLife, testing::Values(RelationType::ColumnDynamic, RelationType::Block),
                         [](const testing::TestParamInfo<RelationType>& info) {
                            return info.param == RelationType::Block ? "Block" : "ColumnDynamic";
                         });

}
}
