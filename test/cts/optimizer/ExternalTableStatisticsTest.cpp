// Tests of the JSON form of an external table's statistics: the written keys and their order, reading back,
// missing and unknown keys, and counts that cannot describe a table.
#include "cts/optimizer/ExternalTableStatistics.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

using json::IO;
using json::ValueIO;

ExternalTableStatistics read(std::string_view text, ExternalTableStatistics statistics = {}) {
   auto root = JSONReader::parse(text);
   JSONNode* cursor = root.get();
   IO io(&cursor, nullptr, false);
   ValueIO<ExternalTableStatistics>::input(io, statistics);
   return statistics;
}

std::string write(const ExternalTableStatistics& statistics) {
   LeanStringStream<64> out;
   JSONDocWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   IO io(writer, nullptr, 0);
   ValueIO<ExternalTableStatistics>::output(io, statistics);
   return std::string(out.view());
}

TEST(ExternalTableStatisticsTest, WritesItsKeysInOrderAndReadsThemBack) {
   ExternalTableStatistics statistics;
   statistics.valid = true;
   statistics.timestamp = -17;
   statistics.cardinality = 5000;
   statistics.columns = {{true, 5000}, {false, 12}};
   std::string text = write(statistics);
   EXPECT_EQ(text, R"({"valid":true,"timestamp":-17,"cardinality":5000,"columns":[{"unique":true,"distinctValues":5000},{"unique":false,"distinctValues":12}]})");
   ExternalTableStatistics back = read(text);
   EXPECT_TRUE(back.valid);
   EXPECT_EQ(back.timestamp, -17);
   EXPECT_EQ(back.cardinality, 5000u);
   ASSERT_EQ(back.columns.size(), 2u);
   EXPECT_TRUE(back.columns[0].unique);
   EXPECT_EQ(back.columns[1].distinctValues, 12u);
   // No columns.
   statistics.columns.clear();
   EXPECT_NE(write(statistics).find(R"("columns":[])"), std::string::npos);
   EXPECT_TRUE(read(write(statistics)).columns.empty());
}

TEST(ExternalTableStatisticsTest, ColumnsAreAppendedToThoseTheRecordHolds) {
   ExternalTableStatistics held;
   held.columns = {{true, 1}};
   ExternalTableStatistics back = read(R"({"valid": true, "timestamp": 0, "cardinality": 3, "columns": [{"unique": false, "distinctValues": 2}]})", held);
   ASSERT_EQ(back.columns.size(), 2u);
   EXPECT_EQ(back.columns[0].distinctValues, 1u);
   EXPECT_EQ(back.columns[1].distinctValues, 2u);
}

TEST(ExternalTableStatisticsTest, MissingKeysAndWrongTypesAreRefused) {
   try {
      read(R"({"valid": true, "timestamp": 0, "cardinality": 3, "columns": [{"unique": false}]})");
      FAIL() << "no error";
   } catch (const JSONException& e) {
      EXPECT_NE(std::string(e.what()).find("The required key 'distinctValues' is missing"), std::string::npos) << e.what();
   }
   for (const char* text : {R"({"valid": true, "timestamp": 0, "columns": []})", R"([])", R"({"valid": 1, "timestamp": 0, "cardinality": 3, "columns": []})",
                            R"({"valid": true, "timestamp": 0, "cardinality": 3, "columns": {}})",
                            R"({"valid": true, "timestamp": 0, "cardinality": 3, "columns": [], "rows": 3})",
                            R"({"valid": true, "timestamp": 0, "cardinality": 3, "columns": [{"unique": true, "distinctValues": 3, "nulls": 0}]})"})
      EXPECT_THROW(read(text), JSONException) << text;
}

TEST(ExternalTableStatisticsTest, NegativeCountsMakeTheFiguresInvalid) {
   for (const char* text : {R"({"valid": true, "timestamp": 0, "cardinality": -3, "columns": []})",
                            R"({"valid": true, "timestamp": 0, "cardinality": 3, "columns": [{"unique": false, "distinctValues": -1}]})"}) {
      ExternalTableStatistics back = read(text);
      EXPECT_FALSE(back.valid) << text;
      for (const auto& column : back.columns) EXPECT_EQ(column.distinctValues, 0u) << text;
   }
}

}
}
