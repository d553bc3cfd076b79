// Tests of the Arrow scan: every batch reaches exactly one worker with its rows in order, serially in
// footer order; a consumer that stops ends only its worker; columns not requested are not read; a
// NULL keeps the previous value; the worker states are set up once per slot; the file's columns must
// fit the query's; load_path applies; cancellation ends a long batch.
#include "rts/operator/ApacheArrowScan.hpp"

#include "rts/external/ExternalFormatSource.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/arrow/ArrowTestWriter.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

namespace ta = test::arrow;

// What the consumers saw: per batch (told by the first integer column's values) the rows, and per
// worker state how often it was set up.
struct Collector {
   QueryResources* resources;
   std::vector<uint8_t> columnTypes;
   std::mutex mutex;
   // By the worker's output record.
   std::map<const void*, std::vector<std::string>> rowsByWorker;
   std::vector<std::string> rows;
   std::atomic<int> initializations{0};
   // A worker stops after this many rows of its own.
   std::optional<size_t> stopAfter;
   bool cancelAfterFirst = false;

   // As the generated initialiser does, a state is set up once: the flag behind it tells.
   static void initialize(void* caller, void* threadState, const LambdaHolder*) {
      char& allocated = static_cast<char*>(threadState)[sizeof(ApacheArrowScan::Output)];
      if (allocated) return;
      auto& self = *static_cast<Collector*>(caller);
      ++self.initializations;
      ApacheArrowScan::Output::initialize(*static_cast<ApacheArrowScan::Output*>(threadState), *self.resources,
                                          static_cast<unsigned>(self.columnTypes.size()), self.columnTypes.data());
      allocated = 1;
   }

   static bool consume(void* state, void* threadState, ApacheArrowScan::Output* output, const LambdaHolder*) {
      auto& self = *static_cast<Collector*>(state);
      EXPECT_EQ(static_cast<void*>(output), threadState);
      std::string row;
      for (size_t i = 0; i < self.columnTypes.size(); ++i) {
         const ApacheArrowScan::Column& column = output->columns[i];
         if (i) row += "|";
         if (self.columnTypes[i] == ApacheArrowScan::anyType) {
            row += "-";
         } else if (column.isNull && self.columnTypes[i] == ApacheArrowScan::utf8Type) {
            // The text of the previous row.
            row += "null(" + std::string(reinterpret_cast<const char*>(column.value), column.length) + ")";
         } else if (column.isNull) {
            // The value and length of the previous row, or the batch's index before its first.
            int64_t kept = 0;
            std::memcpy(&kept, column.value, 8);
            row += "null(" + std::to_string(kept) + "," + std::to_string(column.length) + ")";
         } else if (self.columnTypes[i] == ApacheArrowScan::utf8Type) {
            row += std::string(reinterpret_cast<const char*>(column.value), column.length);
         } else {
            int64_t value = 0;
            std::memcpy(&value, column.value, 8);
            row += std::to_string(value);
         }
      }
      std::lock_guard lock(self.mutex);
      self.rows.push_back(row);
      std::vector<std::string>& own = self.rowsByWorker[output];
      own.push_back(row);
      if (self.cancelAfterFirst && self.rows.size() == 1) self.resources->cancel();
      return !self.stopAfter || own.size() < *self.stopAfter;
   }
};

class ApacheArrowScanTest : public ::testing::Test {
   protected:
   std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "f.arrow") {
      std::string path = (folder.path / name).string();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return path;
   }

   std::vector<std::string> scan(const std::string& path, std::vector<uint8_t> columnTypes, bool forceSerial) {
      collector.resources = &resources;
      collector.columnTypes = std::move(columnTypes);
      LambdaHolder initializer;
      initializer.entry.store(reinterpret_cast<const void*>(&Collector::initialize));
      LambdaHolder consumer;
      consumer.entry.store(reinterpret_cast<const void*>(&Collector::consume));
      ThreadStateContainer* container = ThreadStateContainer::create(resources, sizeof(ApacheArrowScan::Output), true,
                                                                     ThreadStateContainer::Initializer(Lambda(&initializer)));
      // The columns and the container go back to the region however the scan ends.
      struct Release {
         QueryResources& resources;
         ThreadStateContainer* container;
         ~Release() {
            for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot)
               if (ThreadStateContainer::isThreadStateInitialized(container, slot))
                  ApacheArrowScan::Output::destroy(*static_cast<ApacheArrowScan::Output*>(ThreadStateContainer::accessThreadState(container, slot)));
            ThreadStateContainer::destroy(resources, container);
         }
      } release{resources, container};
      slots = container->getSlotCount();
      ApacheArrowScan::executeScan(resources, &collector, container, path.c_str(), 0, forceSerial, ApacheArrowScan::RowConsumer(Lambda(&consumer)));
      return collector.rows;
   }

   // Batches of one integer column: batch b holds rowsPerBatch rows b * 1000 + r.
   std::string batchesFile(int batchCount, int rowsPerBatch) {
      ta::Column field = ta::Column::integers({});
      std::vector<ta::Batch> batches;
      for (int b = 0; b < batchCount; ++b) {
         std::vector<std::optional<int64_t>> values;
         for (int r = 0; r < rowsPerBatch; ++r) values.push_back(b * 1000 + r);
         batches.push_back({ta::Column::integers(values)});
      }
      return write(ta::writeFile({field}, batches));
   }

   test::TemporaryDirectory folder;
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   Collector collector;
   uint64_t slots = 0;
};

constexpr uint8_t intType = ApacheArrowScan::intType;
constexpr uint8_t utf8Type = ApacheArrowScan::utf8Type;
constexpr uint8_t anyType = ApacheArrowScan::anyType;

TEST_F(ApacheArrowScanTest, EveryBatchReachesOneWorkerWithItsRowsInOrder) {
   std::vector<std::string> rows = scan(batchesFile(40, 50), {intType}, false);
   ASSERT_EQ(rows.size(), 2000u);
   std::vector<std::string> expected;
   for (int b = 0; b < 40; ++b)
      for (int r = 0; r < 50; ++r) expected.push_back(std::to_string(b * 1000 + r));
   std::vector<std::string> sorted = rows;
   std::sort(sorted.begin(), sorted.end());
   std::vector<std::string> expectedSorted = expected;
   std::sort(expectedSorted.begin(), expectedSorted.end());
   EXPECT_EQ(sorted, expectedSorted);
   // Within a worker, the rows of each batch come together and in order.
   for (const auto& [worker, workerRows] : collector.rowsByWorker) {
      for (size_t i = 0; i < workerRows.size(); i += 50) {
         const int64_t first = std::stoll(workerRows[i]);
         ASSERT_EQ(first % 1000, 0);
         for (size_t r = 0; r < 50; ++r) EXPECT_EQ(std::stoll(workerRows[i + r]), first + static_cast<int64_t>(r));
      }
   }
   EXPECT_LE(collector.initializations.load(), static_cast<int>(slots));
}

TEST_F(ApacheArrowScanTest, SerialScansGoInFooterOrderOnOneStateSetUpOnce) {
   std::vector<std::string> rows = scan(batchesFile(5, 3), {intType}, true);
   EXPECT_EQ(rows, (std::vector<std::string>{"0", "1", "2", "1000", "1001", "1002", "2000", "2001", "2002", "3000", "3001", "3002", "4000",
                                             "4001", "4002"}));
   EXPECT_EQ(collector.initializations.load(), 1);
}

TEST_F(ApacheArrowScanTest, AWorkerWhoseConsumerStopsLeavesTheOtherBatchesToTheOthers) {
   collector.stopAfter = 1;
   std::vector<std::string> serial = scan(batchesFile(4, 3), {intType}, true);
   EXPECT_EQ(serial, (std::vector<std::string>{"0"}));
   // In parallel each worker stops at the first row of the batch it claimed first.
   collector.rows.clear();
   collector.rowsByWorker.clear();
   std::vector<std::string> parallel = scan(batchesFile(40, 3), {intType}, false);
   EXPECT_GE(parallel.size(), 1u);
   EXPECT_LE(parallel.size(), slots);
   EXPECT_EQ(parallel.size(), collector.rowsByWorker.size());
   for (const std::string& row : parallel) EXPECT_EQ(std::stoll(row) % 1000, 0) << row;
}

TEST_F(ApacheArrowScanTest, NoFileBatchesNoRowsAndColumnsNotReadStillGiveRows) {
   EXPECT_TRUE(scan(batchesFile(0, 0), {intType}, false).empty());
   collector.rows.clear();
   EXPECT_TRUE(scan(batchesFile(3, 0), {intType}, true).empty());
   collector.rows.clear();
   EXPECT_EQ(scan(batchesFile(2, 2), {anyType}, true), (std::vector<std::string>{"-", "-", "-", "-"}));
   collector.rows.clear();
   EXPECT_EQ(scan(batchesFile(1, 2), {}, true).size(), 2u);
}

// A NULL keeps what the column held: the batch's index before its first value, else the previous row's value.
TEST_F(ApacheArrowScanTest, ANullKeepsThePreviousValue) {
   ta::Column ints = ta::Column::integers({std::nullopt, 5, std::nullopt});
   ta::Column texts = ta::Column::texts({"ab", std::nullopt, "c"});
   std::vector<ta::Batch> batches{{ints, texts}, {ints, texts}};
   std::vector<std::string> rows = scan(write(ta::writeFile({ints, texts}, batches)), {intType, utf8Type}, true);
   EXPECT_EQ(rows, (std::vector<std::string>{"null(0,0)|ab", "5|null(ab)", "null(5,8)|c", "null(1,8)|ab", "5|null(ab)", "null(5,8)|c"}));
}

TEST_F(ApacheArrowScanTest, TheFilesColumnsMustFitTheQuerys) {
   ta::Column ints = ta::Column::integers({1});
   ta::Column texts = ta::Column::texts({"x"});
   std::string path = write(ta::writeFile({ints, texts}, {{ints, texts}}));
   test::expectRuntimeError([&] { scan(path, {intType, intType}, true); }, "22P04",
                            "Column 2 of the file " + path + " holds Utf8 values, but the query reads it as Int.");
   test::expectRuntimeError([&] { scan(path, {intType, utf8Type, intType}, true); }, "22P04",
                            "The query reads 3 columns, but the file " + path + " has only 2.");
   collector.rows.clear();
   EXPECT_EQ(scan(path, {intType, anyType}, true), (std::vector<std::string>{"1|-"}));
}

TEST_F(ApacheArrowScanTest, LoadPathGoesInFrontAndBoundsTheFile) {
   std::string inside = batchesFile(1, 1);
   test::ScopedSetting<std::string> prefix(loadPath, folder.path.string() + "/");
   EXPECT_EQ(scan("f.arrow", {intType}, true), (std::vector<std::string>{"0"}));
   test::expectRuntimeError([&] { scan("../outside.arrow", {intType}, true); }, "42501",
                            "The file " + folder.path.string() + "/../outside.arrow does not lie within the load_path.");
   EXPECT_EQ(inside, (folder.path / "f.arrow").string());
}

TEST_F(ApacheArrowScanTest, CancellationEndsALongBatch) {
   collector.cancelAfterFirst = true;
   test::expectRuntimeError([&] { scan(batchesFile(1, 70000), {intType}, true); }, "57014", "canceled");
   EXPECT_EQ(collector.rows.size(), 65536u);
}

}
}
