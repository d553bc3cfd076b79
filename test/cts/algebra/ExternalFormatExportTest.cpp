// Tests of the COPY TO operator: the formats it writes, estimates, optimisation and the JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExternalFormatExport.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Builds export operators over small scans and checks what they report to the optimizer and what
// survives writing to JSON and reading back. The round trips write an exporter with planText,
// parse the text with a PlanReader, compare the fields and write again, expecting the same text.
// Plans that must be refused are made by editing such a text, so that one detail differs from a
// plan that reads well. Pointers to columns are taken before the scan is moved away, since the
// plan owns it from then on.
const Type integerType(TypeTag::Integer, false);

class ExternalFormatExportTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(ExternalFormatExportTest, SupportedFormats) {
   // Raw codes are cast to the enum, so that codes the operator refuses, up to 255, can be asked
   // about as well.
   for (unsigned format : {1u, 3u, 5u, 9u}) EXPECT_TRUE(ExternalFormatExport::supportsFormat(static_cast<ExternalFormat>(format))) << format;
   for (unsigned format : {0u, 2u, 4u, 6u, 7u, 8u, 10u, 255u}) EXPECT_FALSE(ExternalFormatExport::supportsFormat(static_cast<ExternalFormat>(format))) << format;
}

TEST_F(ExternalFormatExportTest, EstimatesOneRowAndKeepsTheInputsWork) {
   auto scan = std::make_unique<FixedEstimateScan>(5000, 2);
   const IU* a = scan->column(0);
   ExternalFormatExport exporter(std::move(scan), {a}, ExternalFormatExport::StdoutTarget{}, ExternalFormatOptions{}, {"a"});
   // 5000 rows go in and one is estimated to come out. No IU is handed up, so the produced set
   // below is empty.
   EXPECT_DOUBLE_EQ(exporter.estimateOutputCardinality(), 1);
   double lower = 0, upper = 0;
   exporter.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 1);
   EXPECT_DOUBLE_EQ(upper, 50);
   EXPECT_TRUE(exporter.isSingleton(false));
   EXPECT_FALSE(exporter.isSingleton(true));
   EXPECT_TRUE(exporter.getProducedIUSet().empty());
}

TEST_F(ExternalFormatExportTest, OptimizeInlinesTheOutputAndKeepsWhatItReads) {
   auto scan = std::make_unique<FixedEstimateScan>(8);
   FixedEstimateScan* leaf = scan.get();
   std::vector<Map::Column> columns;
   columns.push_back({std::make_unique<IU>(integerType), Const::createInt(7, integerType)});
   // Taken before the column moves into the map; the IU keeps its address, as the unique_ptr alone
   // changes hands.
   const IU* seven = columns[0].iu.get();
   auto map = std::make_unique<Map>(std::move(scan), std::move(columns));
   std::unique_ptr<Operator> plan = std::make_unique<ExternalFormatExport>(std::move(map), std::vector<const IU*>{seven, leaf->column(0)},
                                                                           ExternalFormatExport::FileTarget{"out.csv"}, ExternalFormatOptions{},
                                                                           std::vector<std::string>{"s", "c"});
   // The plan is also passed as the slot that holds it, which a pass may refill, so the exporter
   // is looked up in it again afterwards.
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   auto& exporter = static_cast<ExternalFormatExport&>(*plan);
   // The map computed this column as the constant 7, so the output now holds that constant itself,
   // while the scan's column stays a reference.
   EXPECT_EQ(exporter.getOutput()[0]->getKind(), ExpressionKind::Const);
   EXPECT_EQ(exporter.getOutput()[1]->getKind(), ExpressionKind::IURef);
   EXPECT_EQ(leaf->optimized, 1u);
}

TEST_F(ExternalFormatExportTest, JsonRoundTripOfBothTargets) {
   ExternalFormatOptions csv;
   csv.format = ExternalFormat::Csv;
   // std::get needs the variant to hold CSVOptions already, which a default ExternalFormatOptions
   // does; otherwise it would throw.
   std::get<CSVOptions>(csv.formatOptions).setCsvDefaults();
   std::get<CSVOptions>(csv.formatOptions).header = true;
   std::get<CSVOptions>(csv.formatOptions).columnOptions.push_back({true, false, true});
   ExternalFormatOptions binary;
   binary.format = ExternalFormat::Binary;
   binary.formatOptions = BinaryOptions{true};
   struct Case {
      ExternalFormatExport::Target target;
      ExternalFormatOptions options;
   };
   std::vector<Case> cases;
   cases.push_back({ExternalFormatExport::FileTarget{"/tmp/out.csv"}, csv});
   cases.push_back({ExternalFormatExport::StdoutTarget{}, binary});
   for (auto& c : cases) {
      auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      const IU* column = scan->column(0);
      ExternalFormatExport exporter(std::move(scan), {column}, ExternalFormatExport::Target(c.target), c.options, {"x"});
      std::string text = planText(exporter);
      EXPECT_NE(text.find("\"operator\": \"ExternalFormatExport\""), std::string::npos) << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      ASSERT_EQ(read->getKind(), OperatorKind::ExternalFormatExport);
      auto& readExport = static_cast<ExternalFormatExport&>(*read);
      // Compares which alternative is held, file or stdout, and not the path.
      EXPECT_EQ(readExport.getTarget().index(), c.target.index());
      EXPECT_EQ(readExport.getOptions().format, c.options.format);
      EXPECT_TRUE(readExport.getOptions().formatOptions == c.options.formatOptions);
      // The exporter was given the name x, but names are not part of the JSON form: they come back
      // empty and the text still matches.
      EXPECT_TRUE(readExport.getColumnNames().empty());
      EXPECT_EQ(readExport.getOutput().size(), 1u);
      EXPECT_EQ(planText(*read), text);
   }
}

// The null marks of outputs that read a nullable column as not nullable survive the JSON form; an output's own
// nullable type gives a mark anyway, and a position beyond the outputs is refused.
TEST_F(ExternalFormatExportTest, NullMarksOfDeclaredNullableColumnsRoundTrip) {
   const Type nullableInteger(TypeTag::Integer, true);
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType, nullableInteger});
   std::vector<const IU*> columns{scan->column(0), scan->column(1), scan->column(2)};
   // The last argument marks output 1. Output 2 needs no mark, since its own type is nullable, and
   // output 0 has neither.
   ExternalFormatExport exporter(std::move(scan), columns, ExternalFormatExport::StdoutTarget{}, ExternalFormatOptions{}, {}, {1});
   const std::string text = planText(exporter);
   EXPECT_NE(text.find("\"nullMarked\""), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::ExternalFormatExport);
   auto& readExport = static_cast<ExternalFormatExport&>(*read);
   for (const ExternalFormatExport* plan : {&exporter, &readExport}) {
      EXPECT_FALSE(plan->isFramedAsNullable(0));
      EXPECT_TRUE(plan->isFramedAsNullable(1));
      EXPECT_TRUE(plan->isFramedAsNullable(2));
   }
   EXPECT_EQ(planText(*read), text);
   std::string beyond = text;
   const auto at = beyond.find("\"nullMarked\"");
   // The search starts at the key, so the first 1 after it is the marked position. Three outputs
   // have the positions 0 to 2, which makes 3 the first one out of range.
   beyond.replace(beyond.find('1', at), 1, "3");
   PlanReader second(nullptr);
   EXPECT_THROW(second.readPlan(beyond), JSONException);
}

TEST_F(ExternalFormatExportTest, UnknownTargetKindAndLowerCaseNameAreRejected) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* column = scan->column(0);
   ExternalFormatExport exporter(std::move(scan), {column}, ExternalFormatExport::StdoutTarget{}, ExternalFormatOptions{}, {});
   std::string text = planText(exporter);
   std::string piped = text;
   auto at = piped.find("\"stdout\"");
   // Without a match, replace would throw std::out_of_range for the position npos. The length 8
   // below counts the two quotes.
   ASSERT_NE(at, std::string::npos);
   piped.replace(at, 8, "\"pipe\"");
   PlanReader reader(nullptr);
   // A try block stands in place of EXPECT_THROW because the message is checked too: it must name
   // the refused kind.
   try {
      reader.readPlan(piped);
      ADD_FAILURE() << "no error";
   } catch (const JSONException& error) {
      EXPECT_NE(std::string(error.what()).find("pipe"), std::string::npos) << error.what();
   }
   std::string lower = text;
   at = lower.find("ExternalFormatExport");
   // 20 is the length of the operator's name, so nothing but its case changes.
   lower.replace(at, 20, "externalformatexport");
   PlanReader second(nullptr);
   EXPECT_ANY_THROW(second.readPlan(lower));
}

TEST_F(ExternalFormatExportTest, WritingWithoutATargetIsAProgrammingError) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   ExternalFormatExport exporter(std::move(scan), {}, ExternalFormatExport::Target{}, ExternalFormatOptions{}, {});
   // Construction with a default Target succeeds; the exception comes when the plan is written and
   // the variant does not hold the alternative asked for.
   EXPECT_THROW(planText(exporter), std::bad_variant_access);
}

}
}
