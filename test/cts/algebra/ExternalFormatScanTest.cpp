// Tests of the external-format scan base through a format of the test's own: estimates from
// statistics, keys and stream hints, the setting that lets predicates count, signatures, the
// JSON part every format shares, and the memory-access cost classes.
#include "ExpressionFixtures.hpp"
#include "ScopedOperatorFactory.hpp"

#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/cost/MemoryAccessCost.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

namespace norda::algebra {
namespace {

using Kind = ValueDistribution::Kind;
// Tests the part that external scans of different formats share, through a subclass that adds no
// format data of its own. Statistics, primary key and source go in by the constructor; an estimate
// then derives the row count and gives the columns their distributions, which the tests read after
// it. Residual predicates and restrictions lower the estimate. Plans in JSON take another way in:
// the fixture's factory creates a bare scan, which reading then fills. The last test, outside the
// fixture, checks access costs by region size.
const Type integerType(TypeTag::Integer, true);

// A format without options, under the kind code it is given.
class TestFormatScan final : public ExternalFormatScan {
   public:
   TestFormatScan(OperatorKind kind, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                  std::unique_ptr<ExternalFormatSource> source)
      : ExternalFormatScan("external", std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr), kind(kind) {}
   // Used by the factory for plans read from JSON. The reader is not touched here, so the members
   // are filled in after construction.
   explicit TestFormatScan(PlanReader&) : kind(OperatorKind::CSVScan) {}

   void addRestriction(Restriction restriction) { restrictions.push_back(std::move(restriction)); }
   // Shows the stored row count without running an estimate, so a test can look at the state right
   // after reading.
   double getBaseCardinality() const { return baseCardinality; }

   OperatorKind getKind() const override { return kind; }

   private:
   // Without options two scans cannot differ in format data, and the empty ioFormatKeys below
   // leaves just the shared members in the JSON.
   bool sameFormatData(const ExternalFormatScan&) const override { return true; }
   void ioFormatKeys(json::IO&) override {}

   OperatorKind kind;
};

std::vector<ValueColumn> columns(size_t count) {
   std::vector<ValueColumn> result;
   // The IU is left null; the tests that later read column.iu rely on the scan to have supplied
   // it.
   for (size_t i = 0; i < count; ++i) result.push_back(ValueColumn{nullptr, "c" + std::to_string(i), integerType});
   return result;
}

ExternalTableStatistics statisticsOf(uint64_t rows, std::vector<uint64_t> distinct) {
   ExternalTableStatistics statistics;
   statistics.valid = true;
   statistics.timestamp = 1700000000;
   statistics.cardinality = rows;
   // A column counts as unique when its distinct count equals the row count: 5000 rows with the
   // counts 5000, 40 and 0 mark just the first.
   for (uint64_t count : distinct) statistics.columns.push_back({count == rows, count});
   return statistics;
}

std::unique_ptr<TestFormatScan> fileScan(ExternalTableStatistics statistics = {}, std::vector<uint32_t> key = {}, std::string path = "/data/t.csv",
                                         OperatorKind kind = OperatorKind::CSVScan) {
   // Read before the statistics are moved from. Without valid statistics the scan gets two
   // columns.
   size_t count = statistics.valid ? statistics.columns.size() : 2;
   return std::make_unique<TestFormatScan>(kind, columns(count), std::move(statistics), std::move(key), std::make_unique<FileSource>(path, false, 0));
}

// A residual TRUE with the given probability.
std::unique_ptr<Expression> predicate(double selectivity, std::vector<std::unique_ptr<IU>>& holder) {
   // IURef is given a plain pointer, so the holder must outlive the expression. It owns the IUs
   // through unique_ptr, so growing the vector leaves them at their addresses.
   holder.push_back(std::make_unique<IU>(Type(TypeTag::Bool, false)));
   holder.back()->setDistribution(std::make_shared<ValueDistribution::Selectivity>(selectivity));
   return std::make_unique<IURef>(holder.back().get());
}

class ExternalFormatScanTest : public testing::Test {
   protected:
   // While the fixture lives, a CSV scan in a plan is read as a TestFormatScan, which the casts
   // after read depend on.
   norda::test::ScopedOperatorFactory testFormat{OperatorKind::CSVScan,
                                          [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<TestFormatScan>(reader); }};
   std::string text(const Operator& op) {
      LeanStringStream<256> out;
      writePlan(out, op, nullptr, PlanWriter::Verbosity::Verbose);
      return out.str();
   }
   std::unique_ptr<Operator> read(const std::string& plan) {
      PlanReader reader(nullptr);
      return reader.readPlan(plan);
   }
};

TEST_F(ExternalFormatScanTest, WithoutStatisticsAFileHasAHundredThousandRowsAndAStreamItsHint) {
   auto file = fileScan();
   EXPECT_EQ(file->estimateOutputCardinality(), 100000);
   for (auto& column : file->getValues()) EXPECT_EQ(column.iu->getDistribution()->getKind(), Kind::Unknown);
   auto stdinScan = std::make_unique<TestFormatScan>(OperatorKind::CSVScan, columns(1), ExternalTableStatistics(), std::vector<uint32_t>{},
                                                     std::make_unique<StdinSource>(1));
   EXPECT_EQ(stdinScan->estimateOutputCardinality(), 100000);
   auto stream = std::make_unique<TestFormatScan>(OperatorKind::CSVScan, columns(1), ExternalTableStatistics(), std::vector<uint32_t>{},
                                                  std::make_unique<StreamSource>("events", StreamSource::StreamId{nullptr, 4}, 2500));
   EXPECT_EQ(stream->estimateOutputCardinality(), 2500);
   double lower = 0, upper = 0;
   stream->estimateCostBounds(lower, upper);
   // With no predicate both bounds equal the estimated rows, here the hint of the stream.
   EXPECT_EQ(lower, 2500);
   EXPECT_EQ(upper, 2500);
}

TEST_F(ExternalFormatScanTest, StatisticsGiveTheKeyAndTheDistinctCounts) {
   auto single = fileScan(statisticsOf(5000, {5000, 40, 0}), {0});
   EXPECT_EQ(single->estimateOutputCardinality(), 5000);
   auto& values = single->getValues();
   // A key of one column gets Key with the row count as its distinct count; 40 gives
   // DistinctCount, and a count of 0 is treated as unknown.
   EXPECT_EQ(values[0].iu->getDistribution()->getKind(), Kind::Key);
   EXPECT_EQ(values[0].iu->getDistribution()->getDistinctCount(), 5000);
   EXPECT_EQ(values[1].iu->getDistribution()->getKind(), Kind::DistinctCount);
   EXPECT_EQ(values[1].iu->getDistribution()->getDistinctCount(), 40);
   EXPECT_EQ(values[2].iu->getDistribution()->getKind(), Kind::Unknown);

   // The first key column is not read: only the second gets a fragment, of a key of two.
   auto pair = std::make_unique<TestFormatScan>(OperatorKind::CSVScan, columns(3), statisticsOf(5000, {100, 50, 7}), std::vector<uint32_t>{0, 1},
                                                std::make_unique<FileSource>("/data/p.csv", false, 0));
   std::vector<std::unique_ptr<IU>*> slots;
   pair->getProducedIUs(slots);
   // Destroying the IU marks the column as not read. It happens before the estimate, so that the
   // distributions are worked out for the two columns that remain.
   slots[0]->reset();
   pair->estimateOutputCardinality();
   auto fragment = pair->getValues()[1].iu->getDistribution();
   ASSERT_EQ(fragment->getKind(), Kind::KeyFragment);
   EXPECT_EQ(fragment->getDistinctCount(), 50);
   EXPECT_EQ(static_cast<const ValueDistribution::KeyFragment&>(*fragment).getKeyColumnCount(), 2u);
   EXPECT_EQ(static_cast<const ValueDistribution::KeyFragment&>(*fragment).getTableSize(), 5000);
   EXPECT_EQ(pair->getValues()[2].iu->getDistribution()->getKind(), Kind::DistinctCount);
   slots.clear();
   pair->getProducedIUs(slots);
   EXPECT_EQ(slots.size(), 2u) << "only the values still read";
}

TEST_F(ExternalFormatScanTest, PredicatesCountOnlyWhileTheSettingIsOn) {
   std::vector<std::unique_ptr<IU>> holder;
   auto scan = fileScan(statisticsOf(10000, {10, 10}));
   scan->addResidual(predicate(0.5, holder));
   // The smaller selectivity counts in full although it is added second: 10000 × 0.25 × 0.75 =
   // 1875, where the plain product of both would give 1250.
   scan->addResidual(predicate(0.25, holder));
   // 0.25 × (1 - 0.5 / 2)
   EXPECT_DOUBLE_EQ(scan->estimateOutputCardinality(), 1875);
   double lower = 0, upper = 0;
   scan->estimateCostBounds(lower, upper);
   // The lower bound follows the predicates, the upper one stays at the full row count.
   EXPECT_DOUBLE_EQ(lower, 1875);
   EXPECT_EQ(upper, 10000);
   {
      // No reset precedes the next call, so the setting takes effect even after an estimate has
      // been made.
      test::ScopedSetting<bool> off(externalScanSelectivitiesForCardinalityEstimation, false);
      EXPECT_EQ(scan->estimateOutputCardinality(), 10000);
   }

   auto empty = fileScan(statisticsOf(0, {0, 0}));
   EXPECT_EQ(empty->estimateOutputCardinality(), 0) << "no predicate";
   empty->resetEstimates();
   empty->addResidual(predicate(0.5, holder));
   // With a predicate counted the estimate does not fall below one row, so the empty table goes
   // from 0 to 1. With the setting off it is 0 again.
   EXPECT_EQ(empty->estimateOutputCardinality(), 1);
   test::ScopedSetting<bool> off(externalScanSelectivitiesForCardinalityEstimation, false);
   EXPECT_EQ(empty->estimateOutputCardinality(), 0);
}

TEST_F(ExternalFormatScanTest, ARestrictionNoRowPassesLeavesOneRow) {
   auto scan = fileScan(statisticsOf(10000, {10, 10}));
   // A restriction with just its attribute set lets no row pass, yet the estimate stops at 1 and
   // does not reach 0.
   Restriction never;
   never.attribute = 0;
   scan->addRestriction(std::move(never));
   EXPECT_EQ(scan->estimateOutputCardinality(), 1);
}

TEST_F(ExternalFormatScanTest, OnlyScansOfOneFileInOneFormatShareASignature) {
   // The two scans are separate objects, so the equal signatures come from path and format and not
   // from identity. Two stdin scans differ even when built from the same arguments.
   EXPECT_EQ(fileScan()->getSignature({}), fileScan()->getSignature({}));
   EXPECT_NE(fileScan()->getSignature({}), fileScan({}, {}, "/data/u.csv")->getSignature({}));
   EXPECT_NE(fileScan()->getSignature({}), fileScan({}, {}, "/data/t.csv", OperatorKind::BinaryScan)->getSignature({}));
   auto first = std::make_unique<TestFormatScan>(OperatorKind::CSVScan, columns(1), ExternalTableStatistics(), std::vector<uint32_t>{}, std::make_unique<StdinSource>(1));
   auto second = std::make_unique<TestFormatScan>(OperatorKind::CSVScan, columns(1), ExternalTableStatistics(), std::vector<uint32_t>{}, std::make_unique<StdinSource>(1));
   EXPECT_NE(first->getSignature({}), second->getSignature({}));
}

TEST_F(ExternalFormatScanTest, TheSharedJSONPartKeepsEveryMember) {
   auto scan = fileScan(statisticsOf(300, {300, 12}), {0}, "/data/t.csv");
   std::string written = text(*scan);
   auto back = read(written);
   auto& copy = static_cast<TestFormatScan&>(*back);
   EXPECT_EQ(text(copy), written);
   EXPECT_EQ(copy.getExternalTableName(), "external");
   ASSERT_EQ(copy.getSource()->getKind(), ExternalFormatSource::Kind::File);
   EXPECT_EQ(copy.getSource()->getFrom(), "/data/t.csv");
   EXPECT_TRUE(copy.getStatistics().valid);
   ASSERT_EQ(copy.getStatistics().columns.size(), 2u);
   EXPECT_EQ(copy.getStatistics().columns[1].distinctValues, 12u);
   EXPECT_TRUE(copy.getStatistics().columns[0].unique);
   EXPECT_EQ(copy.getPrimaryKey(), std::vector<uint32_t>{0});
   // Checked before the estimate below, so the 300 can come from nothing but reading the plan.
   EXPECT_EQ(copy.getBaseCardinality(), 300) << "valid statistics give the rows read at once";
   EXPECT_EQ(copy.getValues()[0].iu->getDistribution(), nullptr) << "the first estimate then keeps the distributions";
   EXPECT_EQ(copy.estimateOutputCardinality(), 300);
   // A freshly built scan gets distributions with its first estimate; one read from a plan keeps
   // what reading left, here none.
   EXPECT_EQ(copy.getValues()[0].iu->getDistribution(), nullptr);
}

TEST_F(ExternalFormatScanTest, SourcesReadByKind) {
   auto plan = [](const std::string& source) {
      return R"({"operator": "csvscan", "values": [], "externalTableName": "", "source": )" + source + "}";
   };
   // The given "from" is ignored: a stdin source names itself stdin, and that is what is written
   // back.
   auto stdinScan = read(plan(R"({"kind": "stdin", "from": "elsewhere", "columnCount": 3})"));
   auto& fromStdin = static_cast<TestFormatScan&>(*stdinScan);
   EXPECT_EQ(fromStdin.getSource()->getFrom(), "stdin");
   EXPECT_EQ(static_cast<const StdinSource&>(*fromStdin.getSource()).columnCount, 3);
   EXPECT_FALSE(fromStdin.getStatistics().valid);
   // Default statistics carry 10000 rows but are not valid; the number is separate from the 100000
   // rows estimated for a file without statistics.
   EXPECT_EQ(fromStdin.getStatistics().cardinality, 10000u);
   EXPECT_NE(text(fromStdin).find(R"("source": {"kind": "stdin", "from": "stdin", "columnCount": 3})"), std::string::npos) << text(fromStdin);

   auto file = read(plan(R"({"kind": "file", "from": "/x", "openShareWrite": true, "offset": 12})"));
   auto& fileSource = static_cast<const FileSource&>(*static_cast<TestFormatScan&>(*file).getSource());
   EXPECT_TRUE(fileSource.openShareWrite);
   EXPECT_EQ(fileSource.offset, 12);

   // The reader is given no schema, yet the stream read back points to this same object, so it
   // must still be alive while the text is read.
   Schema schema("external_stream_database");
   auto streamScan = std::make_unique<TestFormatScan>(OperatorKind::CSVScan, columns(1), ExternalTableStatistics(), std::vector<uint32_t>{},
                                                      std::make_unique<StreamSource>("events", StreamSource::StreamId{&schema, 4}, 2500));
   std::string written = text(*streamScan);
   auto stream = read(written);
   auto& streamSource = static_cast<const StreamSource&>(*static_cast<TestFormatScan&>(*stream).getSource());
   EXPECT_EQ(streamSource.getFrom(), "events");
   EXPECT_EQ(streamSource.streamId.catalog, &schema);
   EXPECT_EQ(streamSource.streamId.id, 4u);
   EXPECT_EQ(streamSource.cardinalityHint, 2500);
   EXPECT_EQ(text(*stream), written);

   // Refused in turn: an unknown kind, an offset without the openShareWrite given above, a column
   // count of 70000 and a plan with no source.
   EXPECT_THROW(read(plan(R"({"kind": "pipe", "from": "/x"})")), JSONException);
   EXPECT_THROW(read(plan(R"({"kind": "file", "from": "/x", "offset": 12})")), JSONException);
   EXPECT_THROW(read(plan(R"({"kind": "stdin", "from": "stdin", "columnCount": 70000})")), JSONException);
   EXPECT_THROW(read(R"({"operator": "csvscan", "values": [], "externalTableName": ""})"), JSONException);
}

TEST(MemoryAccessCost, TheSizeClassHoldsTheRegion) {
   struct Case {
      uint64_t bytes;
      double randomAccessCost;
   };
   // A bound belongs to the class below it: 32768 bytes cost 4 and 32769 cost 8; likewise 67108864
   // cost 215 and one byte more costs 243.
   const Case cases[] = {{0, 4}, {32768, 4}, {32769, 8}, {524288, 28}, {67108864, 215}, {67108865, 243}, {~uint64_t{0}, 243}};
   for (const Case& c : cases) EXPECT_EQ(lookupAccessCost(c.bytes).randomAccessCost, c.randomAccessCost) << c.bytes;
   EXPECT_DOUBLE_EQ(lookupAccessCost(600000).perByteCost, 1.0 / 36);
}

}
}
