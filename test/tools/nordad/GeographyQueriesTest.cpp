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
   // Enough points for a parallel scan, whose workers' collections merge.
   "CREATE TABLE many AS SELECT i AS k, geo_make_point((i % 89)::float8, (i % 179)::float8) AS g FROM generate_series(1, 200000) i",
};

// The great-circle distance on a sphere of the earth's mean radius: the ellipsoid's geodesic differs from it by
// less than 0.6 percent (a degree of latitude at the equator is 110574 m on the ellipsoid, 111195 m on the sphere).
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

// A geography's text against the text it should be: the same words and punctuation, each number within the
// stored precision (below a millionth of a degree) of the expected one.
void expectSameShape(const std::string& actual, const std::string& expected) {
   auto split = [](const std::string& text) {
      std::vector<std::string> tokens;
      std::string current;
      bool number = false;
      for (char c : text) {
         const bool digit = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == '+';
         if (!current.empty() && digit != number) tokens.push_back(std::exchange(current, {}));
         number = digit;
         current += c;
      }
      if (!current.empty()) tokens.push_back(current);
      return tokens;
   };
   const auto got = split(actual), want = split(expected);
   ASSERT_EQ(got.size(), want.size()) << actual << " against " << expected;
   for (size_t i = 0; i < got.size(); ++i) {
      const bool number = !want[i].empty() && (std::isdigit(static_cast<unsigned char>(want[i][0])) || want[i][0] == '-');
      if (number)
         EXPECT_NEAR(std::stod(got[i]), std::stod(want[i]), 1e-6) << actual << " against " << expected;
      else
         EXPECT_EQ(got[i], want[i]) << actual << " against " << expected;
   }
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

// Well-known text is read in any case and written in lower case, longitude first; the coordinates come back
// within the stored precision of the input's.
TYPED_TEST(GeographyQueries, WellKnownTextIsReadAndWritten) {
   const std::vector<std::pair<std::string, std::string>> texts = {
      {"POINT(0 0)", "point(0.0 0.0)"},
      {"point(1 2)", "point(1.0 2.0)"},
      {"POINT(2.35 48.86)", "point(2.35 48.86)"},
      {"POINT(-74 40.7)", "point(-74.0 40.7)"},
      {"LINESTRING(0 0,1 1)", "linestring(0.0 0.0,1.0 1.0)"},
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", "polygon((0.0 0.0,1.0 0.0,1.0 1.0,0.0 1.0,0.0 0.0))"},
      {"MULTIPOINT((0 0),(1 2))", "multipoint((0.0 0.0),(1.0 2.0))"},
   };
   for (const auto& [wkt, written] : texts) {
      SCOPED_TRACE(wkt);
      // Through a cast of a column's text, a cast of a literal and a cast of the result into text.
      const std::string fromColumn = this->answer("SELECT (t || '')::geography, ('" + wkt + "'::geography)::text FROM (VALUES ('" + wkt + "')) v(t)");
      const auto fields = fieldsOf(fromColumn);
      ASSERT_EQ(fields.size(), 1u) << fromColumn;
      ASSERT_EQ(fields[0].size(), 2u) << fromColumn;
      for (const std::string& field : fields[0]) expectSameShape(field, written);
   }
   this->expectAnswers({
      {"SELECT k, g IS NULL, g = wkt::geography FROM places JOIN shapes USING (k) ORDER BY k", "1|f|t\n2|f|t\n3|f|t\n4|f|t\n5|f|t\n6|t|\n"},
      {"SELECT NULL::geography IS NULL, CAST(NULL AS text)::geography IS NULL, g::text IS NULL FROM shapes WHERE k = 6", "t|t|t\n"},
      // A constant result is written without a query's memory.
      {"SELECT 'POINT(0 0)'::geography, NULL::geography, 'MULTIPOINT((0 0),(0 0))'::geography", "point(0.0 0.0)||multipoint((0.0 0.0),(0.0 0.0))\n"},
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
      EXPECT_NEAR(inMeters, reference, reference * 0.006 + 1e-6) << rows;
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

// geo_make_point takes the latitude first, as the text takes the longitude first.
TYPED_TEST(GeographyQueries, PointsAndLinesAreBuiltFromTheirParts) {
   this->expectAnswers({
      {"SELECT k, geo_make_point(lat, lon) = g, geo_make_point(lat, lon) IS NULL FROM places JOIN shapes USING (k) ORDER BY k",
       "1|t|f\n2|t|f\n3|t|f\n4|t|f\n5|t|f\n6||t\n"},
      {"SELECT geo_make_point(0, 0)::text, korvane.make_point(0, 0)::text, geo_make_point(2, 1) = 'POINT(1 2)'::geography", "point(0.0 0.0)|point(0.0 0.0)|t\n"},
      // A latitude beyond the poles or a NULL part makes no point.
      {"SELECT geo_make_point(1, NULL) IS NULL, geo_make_point(lat + 91, lon) IS NULL, geo_make_point(lat + 90, lon) IS NULL FROM places WHERE k = 1",
       "t|t|f\n"},
      {"SELECT b.k, geo_make_line(a.g, b.g)::text FROM shapes a, shapes b WHERE a.k = 1 AND b.k IN (1, 6) ORDER BY b.k", "1|linestring(0.0 0.0,0.0 0.0)\n6|\n"},
      {"SELECT geo_make_line(a.g, b.g) = 'LINESTRING(0 0,1 0)'::geography FROM shapes a, shapes b WHERE a.k = 1 AND b.k = 2", "t\n"},
      {"SELECT korvane.make_line(geo_make_point(0, 0), 'POINT(0 0)'::geography)::text", "linestring(0.0 0.0,0.0 0.0)\n"},
      {"SELECT geo_make_line(g, 1) FROM shapes", "ERROR 42601"},
      {"SELECT korvane.make_line(g) FROM shapes", "ERROR 42601"},
   });
}

TYPED_TEST(GeographyQueries, BuffersSurroundAPointInTheGivenUnit) {
   this->expectAnswers({
      // A constant unit and the unit of the row give the same polygon.
      {"SELECT k, geo_buffer(g, 1000, 'meter') = geo_buffer(g, 1, unit), left(geo_buffer(g, 10, 'm')::text, 9) FROM places JOIN shapes USING (k) "
       "WHERE k = 2",
       "2|t|polygon((\n"},
      {"SELECT geo_buffer(g, 1, 'mile') = geo_buffer(g, 1609.344, 'meter'), geo_buffer(g, 1, 'feet') = geo_buffer(g, 0.3048, 'm') FROM shapes WHERE k = 4",
       "t|t\n"},
      {"SELECT geo_buffer(g, 1, 'meter') IS NULL, geo_buffer(g, NULL, 'meter') IS NULL FROM shapes WHERE k = 6", "t|t\n"},
      // Only a point has a buffer; the radius must be a length.
      {"SELECT geo_buffer(g, 1, 'meter') FROM shapes WHERE k = 7", "ERROR 22P02"},
      {"SELECT geo_buffer(g, -1, 'meter') FROM shapes WHERE k = 1", "ERROR 22P02"},
      {"SELECT geo_buffer(g, 'NaN'::float8, 'meter') FROM shapes WHERE k = 1", "ERROR 22P02"},
      {"SELECT geo_buffer(g, 1, 1) FROM shapes WHERE k = 1", "ERROR 42601"},
      {"SELECT geo_buffer(g, 1) FROM shapes WHERE k = 1", "ERROR 42601"},
   });
   // The buffer's vertices lie at the radius from the point, its first one also as the row's unit reads it.
   const std::string vertex = this->answer(
      "SELECT k, geo_distance(g, geo_make_point(split_part(split_part(b, ' ', 2), ',', 1)::float8, split_part(b, ' ', 1)::float8), 'meter') "
      "FROM (SELECT k, g, substr(geo_buffer(g, 250, 'meter')::text, 10) AS b FROM shapes WHERE k IN (1, 4, 5)) v ORDER BY k");
   const auto rows = fieldsOf(vertex);
   ASSERT_EQ(rows.size(), 3u) << vertex;
   for (const auto& row : rows) EXPECT_NEAR(std::stod(row.at(1)), 250, 2.5) << vertex;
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
      // Units are read in any case.
      {"SELECT geo_distance(g, g, 'KM') = 0, geo_distance(g, g, upper(unit)) = 0 FROM places JOIN shapes USING (k) WHERE k = 2", "t|t\n"},
   });
}

TYPED_TEST(GeographyQueries, WindingOrderIsCorrectedOrInverted) {
   const auto inverted = fieldsOf(this->answer("SELECT geo_invert_vertex_order(g) FROM shapes WHERE k = 8"));
   ASSERT_EQ(inverted.size(), 1u);
   expectSameShape(inverted[0].at(0), "polygon((0.0 0.0,0.0 1.0,1.0 1.0,1.0 0.0,0.0 0.0))");
   this->expectAnswers({
      // A counter-clockwise outer ring stays; its inversion is corrected back.
      {"SELECT geo_auto_vertex_order(g) = g, geo_auto_vertex_order(geo_invert_vertex_order(g)) = g, "
       "geo_invert_vertex_order(geo_invert_vertex_order(g)) = g FROM shapes WHERE k = 8",
       "t|t|t\n"},
      {"SELECT geo_auto_vertex_order(g) IS NULL, geo_invert_vertex_order(g) IS NULL FROM shapes WHERE k = 6", "t|t\n"},
      {"SELECT geo_auto_vertex_order(1)", "ERROR 42601"},
      {"SELECT geo_invert_vertex_order(g, g) FROM shapes", "ERROR 42601"},
   });
}

// A constant's winding order is computed when the statement is compiled, in a select list and in a condition over a
// table, as the code computes it for a column's value.
TYPED_TEST(GeographyQueries, WindingOrderOfConstantsAgreesWithComputed) {
   this->expectAnswers({
      {"SELECT geo_invert_vertex_order('POLYGON((0 0,1 0,1 1,0 1,0 0))'::geography) = geo_invert_vertex_order(g) FROM shapes WHERE k = 8", "t\n"},
      {"SELECT geo_auto_vertex_order('POLYGON((0 0,0 1,1 1,1 0,0 0))'::geography) = geo_auto_vertex_order(geo_invert_vertex_order(g)) "
       "FROM shapes WHERE k = 8",
       "t\n"},
      {"SELECT k FROM shapes WHERE geo_auto_vertex_order('POLYGON((0 0,0 1,1 1,1 0,0 0))'::geography) = g", "8\n"},
      {"SELECT k FROM shapes WHERE geo_invert_vertex_order(geo_invert_vertex_order('POLYGON((0 0,1 0,1 1,0 1,0 0))'::geography)) = g", "8\n"},
      {"SELECT k FROM shapes WHERE geo_invert_vertex_order('POLYGON((0 0,1 0,1 1,0 1,0 0))'::geography) = g", ""},
      {"SELECT geo_auto_vertex_order(NULL::geography) IS NULL, geo_invert_vertex_order(NULL::geography) IS NULL", "t|t\n"},
   });
}

TYPED_TEST(GeographyQueries, ConcatenationAndCollectJoinValues) {
   this->expectAnswers({
      {"SELECT concat(g) = g, concat(g, g)::text FROM shapes WHERE k = 1", "t|multipoint((0.0 0.0),(0.0 0.0))\n"},
      // Equal geographies are equal in their serialized bytes, which a concatenation writes otherwise than text is read: the texts compare.
      {"SELECT a.k, concat(a.g, b.g, a.g)::text = 'MULTIPOINT((0 0),(1 0),(0 0))'::geography::text, concat(a.g, b.g, a.g) IS NULL FROM shapes a, shapes b "
       "WHERE a.k IN (1, 6) AND b.k = 2 ORDER BY a.k",
       "1|t|f\n6||t\n"},
      {"SELECT concat(g, NULL, g) IS NULL, concat(NULL, g) IS NULL FROM shapes WHERE k = 1", "t|t\n"},
      {"SELECT concat(g, 'POINT(0 0)')::text FROM shapes WHERE k = 1", "multipoint((0.0 0.0),(0.0 0.0))\n"},
      {"SELECT concat(g, 1) FROM shapes WHERE k = 1", "ERROR 42601"},
      // Constants join as columns do, also where analysis computes the result.
      {"SELECT concat('POINT(0 0)'::geography)::text, concat('POINT(0 0)'::geography, 'POINT(0 0)')::text, concat('POINT(0 0)'::geography, NULL) IS NULL",
       "point(0.0 0.0)|multipoint((0.0 0.0),(0.0 0.0))|t\n"},
      {"SELECT concat('POINT(0 0)'::geography, 'LINESTRING(0 0,1 1)'::geography)::text = concat(a.g, b.g)::text FROM shapes a, shapes b "
       "WHERE a.k = 1 AND b.k = 7",
       "t\n"},
      // collect over the values of each group, leaving NULLs out; a group of NULLs and no rows collect nothing.
      {"SELECT k % 2, collect(g)::text = CASE k % 2 WHEN 0 THEN 'POINT(1 0)'::geography ELSE 'MULTIPOINT((0 0),(0 1))'::geography END::text FROM shapes "
       "WHERE k IN (1, 2, 3, 6) GROUP BY k % 2 ORDER BY 1",
       "0|t\n1|t\n"},
      {"SELECT collect(g) IS NULL FROM shapes WHERE k = 6", "t\n"},
      {"SELECT geo_collect(g) IS NULL FROM shapes WHERE k > 100", "t\n"},
      {"SELECT collect(g)::text FROM shapes WHERE k IN (1, 10)", "multipoint((0.0 0.0),(0.0 0.0))\n"},
      {"SELECT left(collect(g)::text, 19) FROM shapes", "geometrycollection(\n"},
      {"SELECT collect(k) FROM shapes", "ERROR 42601"},
   });
   // Collections over frames: each frame's own values, the points of a mixed collection before its lines.
   const std::string frames = this->answer(
      "SELECT k, collect(g) OVER (ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), collect(g) OVER (ORDER BY k) FROM shapes "
      "WHERE k IN (1, 10, 7) ORDER BY k");
   const std::vector<std::vector<std::string>> expectedFrames = {
      {"1", "point(0.0 0.0)", "point(0.0 0.0)"},
      {"7", "geometrycollection(point(0.0 0.0),linestring(0.0 0.0,1.0 1.0))", "geometrycollection(point(0.0 0.0),linestring(0.0 0.0,1.0 1.0))"},
      {"10", "geometrycollection(point(0.0 0.0),linestring(0.0 0.0,1.0 1.0))",
       "geometrycollection(point(0.0 0.0),point(0.0 0.0),linestring(0.0 0.0,1.0 1.0))"}};
   const auto frameRows = fieldsOf(frames);
   ASSERT_EQ(frameRows.size(), expectedFrames.size()) << frames;
   for (size_t i = 0; i < frameRows.size(); ++i) {
      ASSERT_EQ(frameRows[i].size(), 3u) << frames;
      EXPECT_EQ(frameRows[i][0], expectedFrames[i][0]);
      expectSameShape(frameRows[i][1], expectedFrames[i][1]);
      expectSameShape(frameRows[i][2], expectedFrames[i][2]);
   }
   // A multipoint of a group's points, in whatever order the partial collections merge: its text is as long as
   // the points' texts without their keyword, with a comma between two and the keyword and parentheses around all.
   for (const char* spooling : {"off", "on"}) {
      SCOPED_TRACE(spooling);
      EXPECT_EQ(answerOf(this->nordad->connectionInfo(),
                   {std::string("SET use_spooling_operators = ") + spooling,
                    "SELECT k % 3, length(collect(g)::text) = length('multipoint(') + sum(length(g::text) - length('point')) + count(*) - 1 + 1, "
                    "left(collect(g)::text, 11) FROM many GROUP BY k % 3 ORDER BY 1"}),
                "0|t|multipoint(\n1|t|multipoint(\n2|t|multipoint(\n");
   }
   // Per group against the concatenation of the group's values in order of k, over many groups at once.
   EXPECT_EQ(this->answer("SELECT count(*) FROM (SELECT k % 3 AS m, collect(g) AS c FROM shapes WHERE k IN (1, 2, 3, 9, 10, 11) GROUP BY k % 3) a "
                          "JOIN (SELECT 0 AS m, concat(x.g, y.g) AS c FROM shapes x, shapes y WHERE x.k = 3 AND y.k = 9 UNION ALL "
                          "SELECT 1, concat(x.g, y.g) FROM shapes x, shapes y WHERE x.k = 1 AND y.k = 10 UNION ALL "
                          "SELECT 2, concat(x.g, y.g) FROM shapes x, shapes y WHERE x.k = 2 AND y.k = 11) b ON a.m = b.m AND a.c::text = b.c::text"),
             "3\n");
}

// Equal geographies group, join and are distinct as their texts do; they order by their serialized bytes.
TYPED_TEST(GeographyQueries, GeographiesGroupJoinAndOrder) {
   this->expectAnswers({
      {"SELECT g IS NULL, g = 'POINT(0 0)'::geography, count(*) FROM shapes WHERE k IN (1, 2, 9, 10, 11, 6) GROUP BY g ORDER BY 3",
       "t||1\nf|t|2\nf|f|3\n"},
      {"SELECT count(DISTINCT g), count(*), count(DISTINCT g::text) FROM shapes", "7|11|7\n"},
      {"SELECT a.k, b.k FROM shapes a JOIN shapes b ON a.g = b.g WHERE a.k < b.k ORDER BY a.k, b.k", "1|10\n2|9\n2|11\n9|11\n"},
      {"SELECT count(*) FROM (SELECT DISTINCT g FROM shapes WHERE k IN (2, 9, 11)) d", "1\n"},
      {"SELECT k FROM shapes WHERE g = 'POINT(1 0)'::geography ORDER BY k", "2\n9\n11\n"},
      {"SELECT k FROM shapes WHERE g <> 'POINT(1 0)'::geography AND k < 6 ORDER BY k", "1\n3\n4\n5\n"},
      {"SELECT count(*) FROM (SELECT g FROM shapes UNION SELECT g FROM shapes) u", "8\n"},
   });
   // The order is total and agrees with the comparison operators.
   const std::string ordered = this->answer("SELECT k FROM shapes WHERE g IS NOT NULL ORDER BY g, k");
   auto descending = fieldsOf(this->answer("SELECT k FROM shapes WHERE g IS NOT NULL ORDER BY g DESC, k DESC"));
   std::string back;
   for (auto row = descending.rbegin(); row != descending.rend(); ++row) back += (*row)[0] + "\n";
   EXPECT_EQ(back, ordered);
   EXPECT_EQ(this->answer("SELECT count(*) FROM shapes a, shapes b WHERE a.g < b.g AND b.g < a.g"), "0\n");
   EXPECT_EQ(this->answer("SELECT count(*) FROM shapes a, shapes b WHERE (a.g < b.g) = (b.g > a.g) AND (a.g <= b.g) = NOT (a.g > b.g) "
                          "AND (a.g = b.g) = (a.g <= b.g AND b.g <= a.g)"),
             "100\n");
   // Each value ranks after exactly the values that are less than it.
   EXPECT_EQ(this->answer("SELECT count(*) FROM (SELECT k, g, rank() OVER (ORDER BY g) AS r FROM shapes WHERE g IS NOT NULL) a "
                          "WHERE r - 1 <> (SELECT count(*) FROM shapes b WHERE b.g < a.g)"),
             "0\n");
}

// The table written by COPY in the text forms and in the engine's binary form and read back into a new one has
// the same values; PostgreSQL's binary form has no geography.
TYPED_TEST(GeographyQueries, CopyWritesAndReadsValues) {
   ScratchDirectory directory;
   int round = 0;
   for (const std::string options : {"", " WITH (FORMAT csv)", " WITH (FORMAT nordabinary)"}) {
      SCOPED_TRACE(options);
      const std::string file = (directory.path / ("copy" + std::to_string(round))).string();
      const std::string table = "back" + std::to_string(round++);
      const std::string answer = answerOf(this->nordad->connectionInfo(),
         {"\\copy shapes TO '" + file + "'" + options, "CREATE TABLE " + table + " (k integer, g geography)",
          "\\copy " + table + " FROM '" + file + "'" + options,
          "SELECT count(*), count(s.k) FROM " + table + " b LEFT JOIN shapes s ON b.k = s.k AND (b.g = s.g OR (b.g IS NULL AND s.g IS NULL))",
          "DROP TABLE " + table});
      EXPECT_EQ(answer, "11|11\n");
   }
   const std::string file = (directory.path / "pg").string();
   EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {"\\copy shapes TO '" + file + "' WITH (FORMAT binary)"}), "ERROR 42883");
}

// The engine's binary result format carries the serialized value, the same from a column as from a constant;
// PostgreSQL's binary format has none.
TYPED_TEST(GeographyQueries, BinaryResultsCarryTheSerializedValue) {
   std::string column, constant, refused;
   ASSERT_TRUE(binaryRows(this->nordad->connectionInfo(), {}, "SELECT g FROM shapes WHERE k IN (2, 6, 8) ORDER BY k", column, 2)) << column;
   ASSERT_TRUE(binaryRows(this->nordad->connectionInfo(), {},
                          "SELECT 'POINT(1 0)'::geography UNION ALL SELECT NULL UNION ALL SELECT 'POLYGON((0 0,1 0,1 1,0 1,0 0))'::geography", constant, 2))
      << constant;
   EXPECT_EQ(column, constant);
   EXPECT_EQ(fieldsOf(column).at(1).at(0), "-");
   EXPECT_FALSE(binaryRows(this->nordad->connectionInfo(), {}, "SELECT g FROM shapes WHERE k = 2", refused, 1));
   EXPECT_NE(refused.find("no pg binary output function available for type geography"), std::string::npos) << refused;
}

}
}
