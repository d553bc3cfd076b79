// Tests of the run-time extract scan: every row of the table's range reaches the consumer once, in blocks of at
// most 8192 rows, in order on one reader when serial and from several readers in parallel, with the values and
// NULLs the writer stored; a scan of no columns counts the rows; offset and limit; the work of every block is
// recorded; the errors of the file's connection and the time spent opening it; a file truncated while it is
// scanned is an I/O error of that scan and of every later one until the file changes; restrictions pass the rows
// their predicates hold, asking once per heap entry of a text column, and on every row when the query's memory
// cannot hold the entries' outcomes; a predicate's error ends the scan; a scan of one column's distinct values
// reads its dictionary, runs or heap, and the rows when only part of them is scanned.
#include "rts/operator/RVXScan.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/Setting.hpp"
#include "rts/operator/RVXScanData.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/rvx/scan/RVXSchema.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <bit>
#include <functional>
#include <tuple>
#include <utility>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

using rvxwrite::IntegerColumn;
using rvxwrite::TextColumn;

// What the consumers saw: the rows as "id|g|name", the block sizes and the readers.
struct Collector {
   std::mutex mutex;
   size_t columns = 0;
   // The position of the text column among them.
   size_t textColumn = 2;
   std::vector<std::string> rows;
   std::vector<uint64_t> blocks;
   std::set<const void*> readers;
   // Called once after the first block.
   std::function<void()> afterFirstBlock;

   static void initialize(void*, void* threadState, const LambdaHolder*) { static_cast<char*>(threadState)[8] = 1; }

   static bool consume(void* state, void*, RVXScan::ScanData* scanData, const LambdaHolder*) {
      auto& self = *static_cast<Collector*>(state);
      const RVXScan::ScanOutput* block = RVXScan::scanNext(scanData);
      std::vector<std::string> seen;
      for (uint64_t row = 0; row < block->numTuplesInCurBlock; ++row) {
         std::string text;
         for (size_t c = 0; c < self.columns; ++c) {
            const RVXScan::ColumnOutputBuffer& buffer = block->output[c];
            if (c) text += "|";
            if (buffer.nulls[row]) text += "NULL";
            else if (c == self.textColumn) {
               RuntimeString string = std::bit_cast<RuntimeString>(buffer.data[row]);
               text += std::string(string.data(), string.length());
            }
            else text += std::to_string(static_cast<int64_t>(buffer.data[row].low));
         }
         seen.push_back(text);
      }
      std::lock_guard lock(self.mutex);
      self.rows.insert(self.rows.end(), seen.begin(), seen.end());
      self.blocks.push_back(block->numTuplesInCurBlock);
      self.readers.insert(scanData);
      if (self.afterFirstBlock) std::exchange(self.afterFirstBlock, nullptr)();
      return true;
   }
};

// The row of id i as the collector writes it.
// A restriction's predicate over the storage words of its column, counting its calls.
struct TestPredicate : LambdaHolder {
   std::function<bool(bool null, const data128_t& word)> test;
   std::atomic<int> calls{0};

   explicit TestPredicate(std::function<bool(bool, const data128_t&)> test) : test(std::move(test)) {
      entry.store(reinterpret_cast<const void*>(&call));
   }
   static bool call(void*, void*, bool null, const void* value, const LambdaHolder* holder) {
      auto& self = const_cast<TestPredicate&>(static_cast<const TestPredicate&>(*holder));
      ++self.calls;
      return self.test(null, *static_cast<const data128_t*>(value));
   }
};

// A restriction of the scan: the column (0 id, 1 g, 2 name) and its predicate.
struct TestRestriction {
   size_t column;
   TestPredicate* predicate;
};

// The values the writer below stores in row i.
std::optional<int64_t> gOf(int64_t i) { return i % 10 == 0 ? std::nullopt : std::optional<int64_t>(i % 7 - 3); }
std::optional<std::string> nameOf(int64_t i) { return i % 11 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 13)); }
std::string textOf(const data128_t& word) {
   RuntimeString string = std::bit_cast<RuntimeString>(word);
   return std::string(string.data(), string.length());
}

std::string expectedRow(int64_t i) {
   return std::to_string(i) + "|" + (i % 10 == 0 ? "NULL" : std::to_string(i % 7 - 3)) + "|" + (i % 11 == 0 ? "NULL" : "n" + std::to_string(i % 13));
}

class RVXScanTest : public ::testing::Test {
   protected:
   // A table "Extract"."Extract" of rows ids (id int4 affine, g int2 with NULLs, name text with NULLs).
   // The name column coded as textEncoding.
   std::string write(int64_t rows, const std::string& name = "sales.rvx", const std::string& textEncoding = "none") {
      IntegerColumn id{u"id", 4, "affine", {}};
      IntegerColumn g{u"g", 2, "for", {}};
      TextColumn text;
      text.name = u"name";
      text.encoding = textEncoding;
      for (int64_t i = 1; i <= rows; ++i) {
         id.values.push_back(i);
         g.values.push_back(i % 10 == 0 ? std::nullopt : std::optional<int64_t>(i % 7 - 3));
         text.values.push_back(i % 11 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 13)));
      }
      rvxwrite::ExtractWriter writer;
      writer.addTable(u"Extract", u"Extract", {id, g}, {text});
      std::vector<uint8_t> bytes = writer.package().build();
      std::string path = (folder.path / name).string();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return path;
   }

   // Scans the columns (of id, g and name, in that order) of the file.
   // Without thread states, as a pipeline that keeps none.
   // Rows reach the consumer only when every restriction holds.
   void scan(const std::string& path, size_t columns, bool serial, int64_t offset = 0, int64_t limit = -1, bool threadStates = true,
      const std::vector<TestRestriction>& restrictions = {}) {
      collector.columns = columns;
      QueryResources& run = limited ? *limited : resources;
      RVXScan::Options options;
      options.offset = offset;
      options.limit = limit;
      RVXScan::Configuration configuration(path, options, domain, false);
      const std::vector<std::string> names = {"id", "g", "name"};
      const std::vector<Type> types = {Type(TypeTag::Integer, true), Type(TypeTag::SmallInt, true), Type(TypeTag::Varchar, true)};
      for (size_t c = 0; c < columns; ++c) configuration.columns.push_back({names[order[c]], types[order[c]], {}, {}});
      collector.textColumn = std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(columns), 2) - order.begin();
      configuration.outputColumns = static_cast<uint32_t>(columns);
      // A restricted column that is no output column is read for its restriction only.
      std::vector<void*> predicates;
      for (const TestRestriction& restriction : restrictions) {
         uint32_t index = static_cast<uint32_t>(restriction.column);
         if (restriction.column >= columns) {
            index = static_cast<uint32_t>(configuration.columns.size());
            configuration.columns.push_back({names[restriction.column], types[restriction.column], {}, {}});
         }
         configuration.restrictions.push_back({index, {}});
         predicates.push_back(static_cast<LambdaHolder*>(restriction.predicate));
      }
      // The buffer lies in 8-byte aligned storage, as the plan's constants do.
      const std::string encoded = RVXScan::encodeConstants(configuration);
      std::vector<uint64_t> constants((encoded.size() + 7) / 8);
      std::memcpy(constants.data(), encoded.data(), encoded.size());
      LambdaHolder initializer;
      initializer.entry.store(reinterpret_cast<const void*>(&Collector::initialize));
      LambdaHolder consumer;
      consumer.entry.store(reinterpret_cast<const void*>(&Collector::consume));
      ThreadStateContainer* container =
         threadStates ? ThreadStateContainer::create(run, 8, true, ThreadStateContainer::Initializer(Lambda(&initializer))) : nullptr;
      struct Release {
         QueryResources& resources;
         ThreadStateContainer* container;
         ~Release() {
            if (container) ThreadStateContainer::destroy(resources, container);
         }
      } release{run, container};
      RVXScan::enumerate(run, &collector, container, reinterpret_cast<const char*>(constants.data()), predicates.data(), serial,
         RVXScan::Consumer(Lambda(&consumer)));
   }

   // The scanned columns' positions among id, g and name; whether any rows of the same values will do.
   std::vector<size_t> order = {0, 1, 2};
   bool domain = false;
   test::TemporaryDirectory folder;
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   // Resources of the scan in place of resources.
   QueryResources* limited = nullptr;
   Collector collector;
};

TEST_F(RVXScanTest, EveryRowReachesTheConsumerOnceInBlocksOfAtMost8192) {
   const std::string path = write(20000);
   std::vector<std::string> expected;
   for (int64_t i = 1; i <= 20000; ++i) expected.push_back(expectedRow(i));
   for (bool serial : {true, false}) {
      SCOPED_TRACE(serial);
      collector.rows.clear();
      collector.blocks.clear();
      collector.readers.clear();
      scan(path, 3, serial);
      for (uint64_t block : collector.blocks) EXPECT_LE(block, RVXScan::blockSize);
      if (serial) {
         // One reader, the rows in the table's order, morsel by morsel.
         EXPECT_EQ(collector.rows, expected);
         EXPECT_EQ(collector.blocks, (std::vector<uint64_t>{8192, 8192, 3616}));
         EXPECT_EQ(collector.readers.size(), 1u);
      } else {
         std::vector<std::string> sorted = collector.rows;
         std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
         EXPECT_EQ(sorted, expected);
      }
   }
}

TEST_F(RVXScanTest, SmallTablesAreOneBlockAndRangesFollowOffsetAndLimit) {
   const std::string path = write(500);
   struct Case {
      int64_t offset;
      int64_t limit;
      int64_t first;
      int64_t count;
   };
   for (const Case& c : {Case{0, -1, 1, 500}, Case{100, 50, 101, 50}, Case{490, 100, 491, 10}, Case{500, -1, 0, 0}, Case{900, 3, 0, 0},
           Case{0, 0, 0, 0}}) {
      SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.limit));
      collector.rows.clear();
      collector.blocks.clear();
      scan(path, 3, false, c.offset, c.limit);
      std::vector<std::string> expected;
      for (int64_t i = 0; i < c.count; ++i) expected.push_back(expectedRow(c.first + i));
      EXPECT_EQ(collector.rows, expected);
      EXPECT_EQ(collector.blocks.size(), c.count ? 1u : 0u);
   }
}

TEST_F(RVXScanTest, AScanOfNoColumnsCountsTheRows) {
   const std::string path = write(9000);
   for (bool threadStates : {true, false}) {
      for (auto [offset, limit, rows] : {std::tuple<int64_t, int64_t, uint64_t>{0, -1, 9000}, {8000, -1, 1000}, {10, 20, 20}, {9001, -1, 0}}) {
         collector.blocks.clear();
         scan(path, 0, true, offset, limit, threadStates);
         uint64_t total = 0;
         for (uint64_t block : collector.blocks) total += block;
         EXPECT_EQ(total, rows) << offset << " " << limit << " " << threadStates;
      }
   }
}

TEST_F(RVXScanTest, ScansRecordTheirWorkOneUnitPerBlock) {
   struct Case {
      int64_t rows;
      bool serial;
      const char* callSite;
   };
   for (const Case& c : {Case{100, false, "execute-rvxscan-st"}, Case{60000, true, "execute-rvxscan-st"}, Case{60000, false, "execute-rvxscan-mt"}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, serial " << c.serial);
      const std::string path = write(c.rows, "tracked" + std::to_string(c.rows) + ".rvx");
      collector.rows.clear();
      collector.blocks.clear();
      test::LogCapture capture;
      test::ScopedSetting<bool> logging(logLambdaWork, true);
      scan(path, 1, c.serial);
      ASSERT_EQ(collector.rows.size(), static_cast<size_t>(c.rows));
      auto registration = capture.only("lambda-work-registration");
      EXPECT_EQ(registration->findChild("v").findChild("call-site").readString(), c.callSite);
      EXPECT_EQ(registration->findChild("v").findChild("work").readInt(), c.rows);
      EXPECT_EQ(capture.only("lambda-work-completion")->findChild("v").findChild("total-work").readInt(), c.rows);
      EXPECT_EQ(capture.records("lambda-local-work-completion").size(), collector.blocks.size());
   }
}

TEST_F(RVXScanTest, ConnectionsNameTheFileInTheirErrors) {
   const std::string path = write(10);
   const std::string missing = (folder.path / "missing.rvx").string();
   struct Case {
      std::string path;
      std::string schema;
      std::string table;
      std::string error;
   };
   for (const Case& c : {Case{missing, "Extract", "Extract", "58P01 The file \"" + missing + "\" is not readable."},
           Case{folder.path.string(), "Extract", "Extract", "58P01 The file \"" + folder.path.string() + "\" is not readable."},
           Case{path, "Other", "Extract", "3F000 There is no schema named 'Other' in the RVX file " + path + "."},
           Case{path, "Extract", "t", "42P01 There is no table named 't' in the schema Extract of the RVX file " + path + "."}}) {
      EXPECT_EQ(test::stateAndMessageOf([&] { RVXScan::retrieveConnection(c.path, c.schema, c.table); }), c.error);
   }
   // Column formats are chosen at compile time: a type the column cannot be read as, or a column the table lacks.
   RVXScan::Configuration wrongType(path, {}, false, false);
   wrongType.columns.push_back({"name", Type(TypeTag::Integer, true), {}, {}});
   EXPECT_EQ(test::stateAndMessageOf([&] { RVXScan::readColumnFormats(wrongType); }).substr(0, 5), "42804");
   RVXScan::Configuration missingColumn(path, {}, false, false);
   missingColumn.columns.push_back({"nope", Type(TypeTag::Integer, true), {}, {}});
   std::string failure = test::stateAndMessageOf([&] { RVXScan::readColumnFormats(missingColumn); });
   EXPECT_NE(failure.find("An exception occurred while accessing the RVX file " + path + ": "), std::string::npos) << failure;
   EXPECT_NE(failure.substr(0, 5), "XX000") << failure;
}

TEST_F(RVXScanTest, OpeningAFileCountsWithTheTransactionsStorageFigures) {
   const std::string path = write(10);
   environment.transaction.ioStatistics = std::make_unique<IoStatistics>();
   CurrentTransactionScope current(environment.transaction);
   const std::atomic<uint64_t>& spent = environment.transaction.ioStatistics->rvxConnectNanoseconds;
   RVXScan::retrieveConnection(path, "Extract", "Extract");
   const uint64_t opened = spent.load();
   EXPECT_GT(opened, 0u);
   // A file that does not open as asked adds nothing.
   EXPECT_NE(test::stateAndMessageOf([&] { RVXScan::retrieveConnection(path, "Other", "Extract"); }), "no error");
   EXPECT_EQ(spent.load(), opened);
}

TEST_F(RVXScanTest, AFileTruncatedWhileItIsScannedIsAnIOErrorOfThatScan) {
   const std::string path = write(60000);
   collector.afterFirstBlock = [&] { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); };
   std::string failure = test::stateAndMessageOf([&] { scan(path, 3, true); });
   EXPECT_EQ(failure.substr(0, 5), "58030") << failure;
   EXPECT_NE(failure.find(path), std::string::npos) << failure;
   // Until the file changes, every statement gets that error at once, without reading the file again.
   for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(test::stateAndMessageOf([&] { scan(path, 3, true); }), failure);
      EXPECT_EQ(test::stateAndMessageOf([&] { RVXScan::retrieveConnection(path, "Extract", "Extract"); }), failure);
   }
   // A file written anew under the path is read.
   ASSERT_EQ(write(20), path);
   collector.rows.clear();
   scan(path, 3, true);
   std::vector<std::string> expected;
   for (int64_t i = 1; i <= 20; ++i) expected.push_back(expectedRow(i));
   EXPECT_EQ(collector.rows, expected);
}

TEST_F(RVXScanTest, RestrictionsPassTheRowsTheirPredicatesHold) {
   constexpr int64_t rows = 20000;
   const std::string path = write(rows);
   auto small = [](const data128_t& word) { return static_cast<int64_t>(static_cast<int16_t>(word.low)); };
   struct Case {
      const char* name;
      size_t columns;
      // Per restriction: the column and the predicate on its word; the same test on the row's stored values.
      std::vector<std::pair<size_t, std::function<bool(bool, const data128_t&)>>> tests;
      std::function<bool(int64_t)> reference;
   };
   const std::vector<Case> cases = {
      {"text of an output column", 3, {{2, [](bool null, const data128_t& w) { return !null && textOf(w) == "n3"; }}},
         [](int64_t i) { return nameOf(i) == "n3"; }},
      {"NULLs of a column read only for its restriction", 1, {{2, [](bool null, const data128_t&) { return null; }}},
         [](int64_t i) { return !nameOf(i); }},
      {"integers of an output column", 2, {{1, [&](bool null, const data128_t& w) { return !null && small(w) > 1; }}},
         [](int64_t i) { return gOf(i) && *gOf(i) > 1; }},
      {"two restrictions, the second on the first's survivors", 3,
         {{1, [&](bool null, const data128_t& w) { return null || small(w) < 0; }},
            {2, [](bool null, const data128_t& w) { return !null && textOf(w) < "n5"; }}},
         [](int64_t i) { return (!gOf(i) || *gOf(i) < 0) && nameOf(i) && *nameOf(i) < "n5"; }},
      {"no row passes", 3, {{2, [](bool, const data128_t&) { return false; }}, {1, [](bool, const data128_t&) { return true; }}},
         [](int64_t) { return false; }},
   };
   for (const Case& c : cases) {
      for (bool serial : {true, false}) {
         SCOPED_TRACE(testing::Message() << c.name << ", serial " << serial);
         std::vector<std::unique_ptr<TestPredicate>> predicates;
         std::vector<TestRestriction> restrictions;
         for (const auto& [column, test] : c.tests) {
            predicates.push_back(std::make_unique<TestPredicate>(test));
            restrictions.push_back({column, predicates.back().get()});
         }
         collector.rows.clear();
         collector.blocks.clear();
         scan(path, c.columns, serial, 0, -1, true, restrictions);
         std::vector<std::string> expected;
         for (int64_t i = 1; i <= rows; ++i) {
            if (!c.reference(i)) continue;
            // The row's first columns.
            const std::string row = expectedRow(i) + "|";
            size_t end = 0;
            for (size_t column = 0; column < c.columns; ++column) end = row.find('|', end) + 1;
            expected.push_back(row.substr(0, end - 1));
         }
         std::vector<std::string> seen = collector.rows;
         std::sort(seen.begin(), seen.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
         EXPECT_EQ(seen, expected);
         EXPECT_EQ(collector.blocks.size(), 3u) << "every morsel is a block, empty or not";
         // A text column's value stands for its heap entry: its predicate is asked once per entry (and once for the NULLs),
         // again only where two workers meet an entry at once. An integer column's is asked on every row it is handed.
         for (size_t k = 0; k < restrictions.size(); ++k) {
            const int calls = predicates[k]->calls.load();
            if (restrictions[k].column == 2) {
               if (serial) {
                  EXPECT_LE(calls, 14);
               }
               EXPECT_LT(calls, 200);
            } else if (k == 0) {
               EXPECT_EQ(calls, rows);
            } else if (seen.empty()) {
               EXPECT_EQ(calls, 0) << "a restriction after one that passes no row tests none";
            }
         }
      }
   }
}

TEST_F(RVXScanTest, APredicatesErrorEndsTheScanWithItsState) {
   const std::string path = write(20000);
   for (bool serial : {true, false}) {
      TestPredicate failing([](bool null, const data128_t& word) -> bool {
         if (!null && textOf(word) == "n7")
            throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "division by zero"));
         return true;
      });
      EXPECT_EQ(test::stateAndMessageOf([&] { scan(path, 1, serial, 0, -1, true, {{2, &failing}}); }), "22012 division by zero") << serial;
   }
   // Rows without the failing value pass.
   TestPredicate failing([](bool null, const data128_t& word) -> bool {
      if (!null && textOf(word) == "n7") throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "division by zero"));
      return true;
   });
   collector.rows.clear();
   scan(path, 1, true, 0, 6, true, {{2, &failing}});
   EXPECT_EQ(collector.rows, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(RVXScanTest, ADomainScanReadsTheEntriesOrRunsOfItsOneColumn) {
   constexpr int64_t rows = 20000;
   struct Case {
      const char* encoding;
      std::function<std::optional<std::string>(int64_t)> name;
      // At most this many rows in the domain: the dictionary's entries, or the run records of equal values (a record
      // holds at most 256 rows).
      size_t domainRows;
   };
   auto mixed = [](int64_t i) { return i % 11 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 13)); };
   auto runs = [](int64_t i) { return i / 5000 == 2 ? std::nullopt : std::optional<std::string>("r" + std::to_string(i / 1000)); };
   for (const Case& c : {Case{"dict", mixed, 14}, Case{"dict", runs, 17}, Case{"rle", runs, 100}, Case{"none", runs, rows}}) {
      SCOPED_TRACE(c.encoding);
      IntegerColumn id{u"id", 4, "none", {}};
      TextColumn text;
      text.name = u"name";
      text.encoding = c.encoding;
      std::set<std::string> names;
      for (int64_t i = 1; i <= rows; ++i) {
         id.values.push_back(i);
         text.values.push_back(c.name(i));
         names.insert(c.name(i).value_or("NULL"));
      }
      rvxwrite::ExtractWriter writer;
      writer.addTable(u"Extract", u"Extract", {id}, {text});
      const std::vector<uint8_t> bytes = writer.package().build();
      const std::string path = (folder.path / (std::string("domain-") + c.encoding + std::to_string(c.domainRows) + ".rvx")).string();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      order = {2};
      for (bool domainScan : {true, false}) {
         domain = domainScan;
         collector.rows.clear();
         scan(path, 1, true);
         if (domainScan)
            EXPECT_LE(collector.rows.size(), c.domainRows);
         else
            EXPECT_EQ(collector.rows.size(), static_cast<size_t>(rows));
         EXPECT_EQ(std::set<std::string>(collector.rows.begin(), collector.rows.end()), names) << domainScan;
      }
      // With a second column every row is read.
      order = {2, 0};
      domain = true;
      collector.rows.clear();
      scan(path, 2, true);
      EXPECT_EQ(collector.rows.size(), static_cast<size_t>(rows));
   }
}

// The domain of an integer column stored as tokens into a heap of its values is the heap itself: each distinct
// value once, and NULL exactly when some row is NULL, whatever the tokens' width and coding.
TEST_F(RVXScanTest, ADomainScanOfAHeapIntegerColumnReadsEachValueOnce) {
   constexpr int64_t rows = 20000;
   struct Case {
      uint32_t tokenWidth;
      const char* encoding;
      std::function<std::optional<int64_t>(int64_t)> g;
      bool notNull;
   };
   auto withNulls = [](int64_t i) { return i % 10 == 0 ? std::nullopt : std::optional<int64_t>(i % 7 - 3); };
   auto runs = [](int64_t i) { return i / 3000 == 4 ? std::nullopt : std::optional<int64_t>(i / 1000 - 9); };
   auto full = [](int64_t i) { return std::optional<int64_t>(i % 200 * 150 - 15000); };
   auto lastNull = [](int64_t i) { return i == rows ? std::nullopt : std::optional<int64_t>(i % 5); };
   auto allNull = [](int64_t) { return std::optional<int64_t>(); };
   const Case cases[] = {{1, "none", withNulls, false}, {2, "dict", withNulls, false}, {4, "rle", runs, false}, {2, "none", full, false},
      {2, "none", full, true}, {8, "for", lastNull, false}, {1, "none", allNull, false}};
   order = {1};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.tokenWidth) + " " + c.encoding + (c.notNull ? " not null" : ""));
      IntegerColumn id{u"id", 4, "none", {}};
      IntegerColumn g{u"g", 2, c.encoding, {}};
      g.tokenWidth = c.tokenWidth;
      std::set<std::string> distinct;
      for (int64_t i = 1; i <= rows; ++i) {
         id.values.push_back(i);
         g.values.push_back(c.g(i));
         distinct.insert(c.g(i) ? std::to_string(*c.g(i)) : "NULL");
      }
      rvxwrite::ExtractWriter writer;
      rvxwrite::ExtractWriter::ExtraProperties extra;
      if (c.notNull) extra[u"g"] = {{"not-null", "true"}};
      writer.addTable(u"Extract", u"Extract", {id, g}, {}, extra);
      const std::vector<uint8_t> bytes = writer.package().build();
      const std::string path = (folder.path / ("heap-domain-" + std::to_string(&c - cases) + ".rvx")).string();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      domain = true;
      collector.rows.clear();
      scan(path, 1, false);
      std::vector<std::string> seen = collector.rows;
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, std::vector<std::string>(distinct.begin(), distinct.end()));
      // The rows themselves without the rewrite, and with an offset that leaves some rows out.
      domain = false;
      collector.rows.clear();
      scan(path, 1, true);
      EXPECT_EQ(collector.rows.size(), static_cast<size_t>(rows));
      domain = true;
      collector.rows.clear();
      scan(path, 1, true, 19990);
      std::vector<std::string> tail;
      for (int64_t i = 19991; i <= rows; ++i) tail.push_back(c.g(i) ? std::to_string(*c.g(i)) : "NULL");
      EXPECT_EQ(collector.rows, tail);
   }
}

// The runs of a large run-length coded column are split into scratch streams that the workers' readers share
// through a temporary file, which is gone when the scan is.
TEST_F(RVXScanTest, ALargeDomainIsReadInParallelFromItsScratchFile) {
   constexpr int64_t rows = 30000;
   IntegerColumn id{u"id", 4, "none", {}};
   TextColumn text;
   text.name = u"name";
   text.encoding = "rle";
   std::set<std::string> names;
   for (int64_t i = 1; i <= rows; ++i) {
      id.values.push_back(i);
      // Runs of two rows: 15,000 runs, more than one morsel of them.
      text.values.push_back("r" + std::to_string(i / 2));
      names.insert("r" + std::to_string(i / 2));
   }
   rvxwrite::ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id}, {text});
   const std::vector<uint8_t> bytes = writer.package().build();
   const std::string path = (folder.path / "large-domain.rvx").string();
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
   test::TemporaryDirectory scratch;
   test::ScopedSetting<boost::filesystem::path> temp{filesystem::tempDirectoryOverride, scratch.path};
   order = {2};
   domain = true;
   bool spilled = false;
   collector.afterFirstBlock = [&] { spilled = !boost::filesystem::is_empty(scratch.path); };
   scan(path, 1, false);
   EXPECT_TRUE(spilled) << "the readers' forks share the runs through a temporary file";
   EXPECT_EQ(collector.rows.size(), names.size());
   EXPECT_EQ(std::set<std::string>(collector.rows.begin(), collector.rows.end()), names);
   EXPECT_TRUE(boost::filesystem::is_empty(scratch.path)) << "no temporary file outlives the scan";
}

// A scan of part of the rows, by its offset or limit, reads those rows even where a domain would do: the values
// of some rows are not those of all rows.
TEST_F(RVXScanTest, ADomainScanOfPartOfTheRowsReadsThoseRows) {
   const std::string path = write(20000, "ranged.rvx", "dict");
   order = {2};
   domain = true;
   scan(path, 1, true, 100, 30);
   std::vector<std::string> expected;
   for (int64_t i = 101; i <= 130; ++i) expected.push_back(nameOf(i).value_or("NULL"));
   EXPECT_EQ(collector.rows, expected);
}

// A restriction whose heap is too large for its cache in the query's memory asks its predicate on every row
// instead, with the same rows passing.
TEST_F(RVXScanTest, ARestrictionOfAHeapTooLargeForItsCacheAsksEveryRow) {
   constexpr int64_t rows = 1200000;
   // Names short enough to be held in the string value itself, so that only the cache needs the query's memory.
   auto nameAt = [](int64_t i) { return "name-" + std::to_string(100000 + i % 600000); };
   IntegerColumn id{u"id", 4, "none", {}};
   IntegerColumn g{u"g", 2, "none", {}};
   TextColumn text;
   text.name = u"name";
   for (int64_t i = 1; i <= rows; ++i) {
      id.values.push_back(i);
      g.values.push_back(1);
      text.values.push_back(nameAt(i));
   }
   rvxwrite::ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id, g}, {text});
   const std::vector<uint8_t> bytes = writer.package().build();
   const std::string path = (folder.path / "large-heap.rvx").string();
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
   std::vector<std::string> expected;
   for (int64_t i = 1; i <= rows; ++i)
      if (nameAt(i).back() == '7') expected.push_back(std::to_string(i));
   // The heap holds some 7 MB of text, its cache one byte per heap byte; the rest of the scan needs far less.
   struct Case {
      const char* name;
      // The session's memory limit, none for the fixture's resources; bytes the query holds while it scans.
      const char* limit;
      uint64_t held;
      bool cached;
   };
   const Case cases[] = {
      {"with a cache", nullptr, 0, true},
      {"a cache larger than the limit", "4m", 0, false},
      {"a cache larger than the memory left", "12m", 6 << 20, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::optional<test::LargeQueryResources> own;
      if (c.limit) {
         environment.session.setGlobalSettingOverride(sessionMemoryLimit, c.limit);
         own.emplace(environment.transaction);
      }
      limited = own ? &*own : &resources;
      void* held = c.held ? limited->memory.allocateLocked(c.held, false, false) : nullptr;
      TestPredicate endsIn7([](bool null, const data128_t& word) { return !null && textOf(word).back() == '7'; });
      collector.rows.clear();
      EXPECT_EQ(test::stateAndMessageOf([&] { scan(path, 1, true, 0, -1, true, {{2, &endsIn7}}); }), "no error");
      if (held) limited->memory.deallocateLocked(held, c.held);
      EXPECT_EQ(collector.rows, expected);
      EXPECT_EQ(endsIn7.calls.load(), c.cached ? 600000 : rows);
   }
   limited = nullptr;
}

}
}
