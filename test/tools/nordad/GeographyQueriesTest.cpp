// Geography values on nordad, on the VM and as machine code: well-known text read by casts and written as
// results, the geo_ functions over a table's columns (so nothing folds) and over constants, their NULL rules and
// their unit errors at run time, concat and collect, grouping, DISTINCT, order and joins on geographies, COPY in
// both forms and the binary result format. PostgreSQL 15 has no geography type, so the references are texts
// worked out by hand and, for distances, the haversine formula on a sphere computed here.
#include "test/tools/nordad/BinaryResultRows.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// places: points by their coordinates, their text and a length unit (one the run time does not know, and a row
// of NULLs); shapes: a line, a polygon and repeated points; pairs: the points of places as geographies.
const std::vector<std::string> schema = {
   "CREATE TABLE places (k integer, lon double precision, lat double precision, wkt text, unit text)",
   "INSERT INTO places VALUES (1, 0, 0, 'POINT(0 0)', 'meter'), (2, 1, 0, 'POINT(1 0)', 'kilometer'), (3, 0, 1, 'POINT(0 1)', 'mile'), "
   "(4, 2.35, 48.86, 'POINT(2.35 48.86)', 'feet'), (5, -74, 40.7, 'POINT(-74 40.7)', 'parsec'), (6, NULL, NULL, NULL, NULL)",
   "CREATE TABLE shapes (k integer, g geography)",
   "INSERT INTO shapes SELECT k, wkt::geography FROM places",
   "INSERT INTO shapes VALUES (7, 'LINESTRING(0 0,1 1)'), (8, 'POLYGON((0 0,1 0,1 1,0 1,0 0))'), (9, 'POINT(1 0)'), (10, 'POINT(0 0)'), "
   "(11, 'POINT(1 0)')",
};

// The great-circle distance on a sphere of the earth's mean radius: the ellipsoid's geodesic differs from it by
// less than half a percent.
double haversineMeters(double lon1, double lat1, double lon2, double lat2) {
   const double radians = std::numbers::pi / 180, radius = 6371008.8;
   const double dLat = (lat2 - lat1) * radians, dLon = (lon2 - lon1) * radians;
   const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(lat1 * radians) * std::cos(lat2 * radians) * std::sin(dLon / 2) * std::sin(dLon / 2);
   return 2 * radius * std::asin(std::sqrt(a));
}

std::vector<std::vector<std::string>> fieldsOf(const std::string& answer) {
   std::vector<std::vector<std::string>> rows;
   std::istringstream lines(answer);
   for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
      if (!line.empty() && line.back() == '|') fields.emplace_back();
      rows.push_back(fields);
   }
   return rows;
}

template <class Code>
class GeographyQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      nordad = std::make_unique<ServedNordad>(Code::arguments());
      if (nordad->ready()) schemaAnswer = answerOf(nordad->connectionInfo(), schema);
   }
   static void TearDownTestSuite() { nordad.reset(); }
   void SetUp() override {
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
      ASSERT_EQ(schemaAnswer, "");
   }
   static std::string answer(const std::string& statement) { return answerOf(nordad->connectionInfo(), {statement}); }
   static void expectAnswers(const std::vector<std::pair<std::string, std::string>>& cases) {
      for (const auto& [statement, expected] : cases) EXPECT_EQ(answer(statement), expected) << statement;
   }

   static inline std::unique_ptr<ServedNordad> nordad;
   static inline std::string schemaAnswer;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(GeographyQueries, CodeKinds);

TYPED_TEST(GeographyQueries, WellKnownTextIsReadAndWritten) {
   this->expectAnswers({
      {"SELECT 'POINT(1 2)'::geography, CAST('LINESTRING(0 0,1 1)' AS geography), 'POINT(1 2)'::geography::text", "POINT(1 2)|LINESTRING(0 0,1 1)|POINT(1 2)\n"},
      {"SELECT k, wkt::geography, wkt::geography::text = wkt FROM places ORDER BY k",
       "1|POINT(0 0)|t\n2|POINT(1 0)|t\n3|POINT(0 1)|t\n4|POINT(2.35 48.86)|t\n5|POINT(-74 40.7)|t\n6||\n"},
      {"SELECT k, g FROM shapes WHERE k IN (7, 8) ORDER BY k", "7|LINESTRING(0 0,1 1)\n8|POLYGON((0 0,1 0,1 1,0 1,0 0))\n"},
      {"SELECT NULL::geography IS NULL, CAST(NULL AS text)::geography IS NULL", "t|t\n"},
      // Text that is no geography is refused, from a constant and from a column.
      {"SELECT 'POINT(1'::geography", "ERROR 22P02"},
      {"SELECT 'nonsense'::geography", "ERROR 22P02"},
      {"SELECT (wkt || ')')::geography FROM places WHERE k = 1", "ERROR 22P02"},
   });
}

// Every pair of points of the table, in meters by a constant unit and in the second point's unit read from its
// row, against the haversine distance.
TYPED_TEST(GeographyQueries, DistancesAreGeodesicInTheGivenUnit) {
   const std::string rows = this->answer(
      "SELECT a.lon, a.lat, b.lon, b.lat, geo_distance(a.g, b.g, 'meter'), geo_distance(a.g, b.g, 'kilometer'), b.unit, "
      "geo_distance(a.g, b.g, b.unit) FROM (SELECT p.*, s.g FROM places p JOIN shapes s ON p.k = s.k) a, "
      "(SELECT p.*, s.g FROM places p JOIN shapes s ON p.k = s.k) b WHERE a.k <= 4 AND b.k <= 4 ORDER BY a.k, b.k");
   const auto fields = fieldsOf(rows);
   ASSERT_EQ(fields.size(), 16u) << rows;
   const std::vector<std::pair<std::string, double>> meters = {{"meter", 1}, {"kilometer", 1000}, {"mile", 1609.344}, {"feet", 0.3048}};
   for (const auto& row : fields) {
      ASSERT_EQ(row.size(), 8u) << rows;
      const double reference = haversineMeters(std::stod(row[0]), std::stod(row[1]), std::stod(row[2]), std::stod(row[3]));
      const double inMeters = std::stod(row[4]);
      EXPECT_NEAR(inMeters, reference, reference * 0.005 + 1e-6) << rows;
      EXPECT_NEAR(std::stod(row[5]) * 1000, inMeters, inMeters * 1e-12 + 1e-9) << rows;
      double factor = 0;
      for (const auto& [unit, value] : meters)
         if (unit == row[6]) factor = value;
      ASSERT_NE(factor, 0) << row[6];
      EXPECT_NEAR(std::stod(row[7]) * factor, inMeters, inMeters * 1e-12 + 1e-9) << rows;
   }
   // Constants give what columns give.
   const auto constant = fieldsOf(this->answer("SELECT geo_distance('POINT(0 0)'::geography, 'POINT(1 0)'::geography, 'km')"));
   ASSERT_EQ(constant.size(), 1u);
   EXPECT_NEAR(std::stod(constant[0][0]), haversineMeters(0, 0, 1, 0) / 1000, haversineMeters(0, 0, 1, 0) * 0.000005);
}

TYPED_TEST(GeographyQueries, PointsAndLinesAreBuiltFromTheirParts) {
   this->expectAnswers({
      {"SELECT k, geo_make_point(lon, lat) = g, geo_make_point(lon, lat) FROM places JOIN shapes USING (k) ORDER BY k",
       "1|t|POINT(0 0)\n2|t|POINT(1 0)\n3|t|POINT(0 1)\n4|t|POINT(2.35 48.86)\n5|t|POINT(-74 40.7)\n6||\n"},
      {"SELECT geo_make_point(1, 2), korvane.make_point(1.5, -2), geo_make_point(1, NULL) IS NULL", "POINT(1 2)|POINT(1.5 -2)|t\n"},
      {"SELECT a.k, b.k, geo_make_line(a.g, b.g) FROM shapes a, shapes b WHERE a.k = 1 AND b.k IN (2, 6) ORDER BY b.k",
       "1|2|LINESTRING(0 0,1 0)\n1|6|\n"},
      {"SELECT korvane.make_line(geo_make_point(0, 0), 'POINT(2 3)'::geography)", "LINESTRING(0 0,2 3)\n"},
   });
}

TYPED_TEST(GeographyQueries, BuffersSurroundAPointInTheGivenUnit) {
   this->expectAnswers({
      // A constant unit and the unit of the row give the same polygon.
      {"SELECT k, geo_buffer(g, 1000, 'meter') = geo_buffer(g, 1, unit), left(geo_buffer(g, 10, 'm')::text, 9) FROM places JOIN shapes USING (k) "
       "WHERE k = 2",
       "2|t|POLYGON((\n"},
      {"SELECT geo_buffer(g, 1, 'mile') = geo_buffer(g, 1609.344, 'meter') FROM shapes WHERE k = 4", "t\n"},
      {"SELECT geo_buffer(g, 1, 'meter') IS NULL, geo_buffer(g, NULL, 'meter') IS NULL FROM shapes WHERE k = 6", "t|t\n"},
      // Only a point has a buffer; the radius must be a length.
      {"SELECT geo_buffer(g, 1, 'meter') FROM shapes WHERE k = 7", "ERROR 22P02"},
      {"SELECT geo_buffer(g, -1, 'meter') FROM shapes WHERE k = 1", "ERROR 22P02"},
      {"SELECT geo_buffer(g, 1, 1) FROM shapes WHERE k = 1", "ERROR 42601"},
   });
}

// An unknown unit raises for each row that reaches the call, whether it is a constant or read from the row; a
// NULL unit makes the result NULL.
TYPED_TEST(GeographyQueries, UnknownUnitsRaiseAtRunTime) {
   this->expectAnswers({
      {"SELECT geo_distance(g, g, 'parsec') FROM shapes WHERE k = 1", "ERROR 22P02"},
      {"SELECT geo_buffer(g, 1, 'parsec') FROM shapes WHERE k = 1", "ERROR 22P02"},
      {"SELECT geo_distance(g, g, unit) FROM places JOIN shapes USING (k) WHERE k = 5", "ERROR 22P02"},
      {"SELECT geo_buffer(g, 1, unit) FROM places JOIN shapes USING (k) WHERE k = 5", "ERROR 22P02"},
      // No row reaches the call.
      {"SELECT count(geo_distance(g, g, 'parsec')) FROM shapes WHERE k > 100", "0\n"},
      {"SELECT geo_distance(g, g, NULL) IS NULL, geo_buffer(g, 1, NULL) IS NULL FROM shapes WHERE k = 1", "t|t\n"},
      {"SELECT geo_distance(g, g, unit) IS NULL FROM places JOIN shapes USING (k) WHERE k = 6", "t\n"},
   });
}

TYPED_TEST(GeographyQueries, WindingOrderIsCorrectedOrInverted) {
   this->expectAnswers({
      {"SELECT geo_invert_vertex_order(g) FROM shapes WHERE k = 8", "POLYGON((0 0,0 1,1 1,1 0,0 0))\n"},
      // A counter-clockwise outer ring stays; its inversion comes back.
      {"SELECT geo_auto_vertex_order(g) = g, geo_auto_vertex_order(geo_invert_vertex_order(g)) = g, "
       "geo_invert_vertex_order(geo_invert_vertex_order(g)) = g FROM shapes WHERE k = 8",
       "t|t|t\n"},
      {"SELECT geo_auto_vertex_order(g) IS NULL, geo_invert_vertex_order(g) IS NULL FROM shapes WHERE k = 6", "t|t\n"},
      {"SELECT geo_auto_vertex_order('POINT(1 2)')", "ERROR 42601"},
   });
}

TYPED_TEST(GeographyQueries, ConcatenationAndCollectJoinValues) {
   this->expectAnswers({
      {"SELECT concat(g) = g, concat(g, g) FROM shapes WHERE k = 1", "t|MULTIPOINT((0 0),(0 0))\n"},
      {"SELECT a.k, concat(a.g, b.g, a.g) FROM shapes a, shapes b WHERE a.k IN (1, 6) AND b.k = 2 ORDER BY a.k", "1|MULTIPOINT((0 0),(1 0),(0 0))\n6|\n"},
      {"SELECT concat(g, NULL::geography, g) IS NULL FROM shapes WHERE k = 1", "t\n"},
      // collect over the points of each group; NULLs are left out, a group of NULLs collects nothing.
      {"SELECT k % 2, collect(g) FROM shapes WHERE k IN (1, 2, 3, 6) GROUP BY k % 2 ORDER BY 1", "0|MULTIPOINT((1 0))\n1|MULTIPOINT((0 0),(0 1))\n"},
      {"SELECT collect(g) IS NULL FROM shapes WHERE k = 6", "t\n"},
      {"SELECT geo_collect(g) FROM shapes WHERE k > 100", "\n"},
   });
}

// Equal geographies group, join and are distinct as their texts do; they order by their serialized bytes.
TYPED_TEST(GeographyQueries, GeographiesGroupJoinAndOrder) {
   this->expectAnswers({
      {"SELECT g, count(*) FROM shapes WHERE k IN (1, 2, 9, 10, 11, 6) GROUP BY g ORDER BY g::text NULLS FIRST", "|1\nPOINT(0 0)|2\nPOINT(1 0)|3\n"},
      {"SELECT count(DISTINCT g), count(*) FROM shapes", "8|10\n"},
      {"SELECT a.k, b.k FROM shapes a JOIN shapes b ON a.g = b.g WHERE a.k < b.k ORDER BY a.k, b.k", "1|10\n2|9\n2|11\n9|11\n"},
      {"SELECT DISTINCT g::text FROM shapes WHERE k IN (2, 9, 11)", "POINT(1 0)\n"},
      {"SELECT k FROM shapes WHERE g = 'POINT(1 0)'::geography ORDER BY k", "2\n9\n11\n"},
   });
   // The order is total and agrees with the comparison operators.
   const std::string ordered = this->answer("SELECT k FROM shapes WHERE g IS NOT NULL ORDER BY g, k");
   const std::string descending = this->answer("SELECT k FROM shapes WHERE g IS NOT NULL ORDER BY g DESC, k DESC");
   auto reversed = fieldsOf(descending);
   std::string back;
   for (auto row = reversed.rbegin(); row != reversed.rend(); ++row) back += (*row)[0] + "\n";
   EXPECT_EQ(back, ordered);
   EXPECT_EQ(this->answer("SELECT count(*) FROM shapes a, shapes b WHERE a.g < b.g AND b.g < a.g"), "0\n");
   EXPECT_EQ(this->answer("SELECT count(*) FROM shapes a, shapes b WHERE (a.g < b.g) = (b.g > a.g) AND (a.g <= b.g) = NOT (a.g > b.g)"), "100\n");
}

// The table written by COPY in text and in binary and read back into a new one has the same values.
TYPED_TEST(GeographyQueries, CopyWritesAndReadsValues) {
   ScratchDirectory directory;
   const std::string expected = this->answer("SELECT k, g FROM shapes ORDER BY k");
   ASSERT_NE(expected.find("POLYGON"), std::string::npos) << expected;
   int round = 0;
   for (const std::string options : {"", " WITH (FORMAT binary)", " WITH (FORMAT csv)"}) {
      SCOPED_TRACE(options);
      const std::string file = (directory.path / ("copy" + std::to_string(round))).string();
      const std::string table = "back" + std::to_string(round++);
      const std::string answer = answerOf(this->nordad->connectionInfo(),
         {"\\copy shapes TO '" + file + "'" + options, "CREATE TABLE " + table + " (k integer, g geography)",
          "\\copy " + table + " FROM '" + file + "'" + options, "SELECT k, g FROM " + table + " ORDER BY k", "DROP TABLE " + table});
      EXPECT_EQ(answer, expected);
   }
}

// PostgreSQL's binary result format carries a value that reads back as the same geography.
TYPED_TEST(GeographyQueries, BinaryResultsReadBackAsTheValue) {
   std::string rows;
   ASSERT_TRUE(binaryRows(this->nordad->connectionInfo(), {}, "SELECT g FROM shapes WHERE k IN (4, 6, 8) ORDER BY k", rows)) << rows;
   const auto fields = fieldsOf(rows);
   ASSERT_EQ(fields.size(), 3u) << rows;
   EXPECT_EQ(fields[1][0], "-");
   for (size_t i : {0, 2}) {
      std::string bytes;
      for (size_t at = 0; at + 1 < fields[i][0].size(); at += 2) bytes += static_cast<char>(std::stoi(fields[i][0].substr(at, 2), nullptr, 16));
      std::string text;
      ASSERT_TRUE(binaryRows(this->nordad->connectionInfo(), {}, "SELECT $1::geography::text", text, 0, {{5003, bytes}})) << text;
      EXPECT_EQ(text, hexBytes(i == 0 ? "POINT(2.35 48.86)" : "POLYGON((0 0,1 0,1 1,0 1,0 0))", i == 0 ? 17 : 30) + "\n");
   }
}

}
}
