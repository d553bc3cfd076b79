// Geography values as stored and as text on nordad, on the VM and as machine code: the text of a value reads
// back to an equal value (the empty point and polygons too), refused coordinates, DISTINCT over many equal
// values, and COPY of many values out and back in. The distance check is against the published geodesic of
// the ellipsoid (343.923 km from Paris to London); PostgreSQL 15 has no geography type to compare with.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// 100,000 points of which 1,000 differ (every thousandth row repeats), and an empty point among them.
const std::vector<std::string> schema = {
   "CREATE TABLE spots AS SELECT i AS k, geo_make_point(((i % 1000) / 20)::float8 - 25, ((i % 1000) % 20)::float8 * 0.5) AS g "
   "FROM generate_series(1, 100000) i",
   "INSERT INTO spots VALUES (100001, 'POINT(nan nan)'), (100002, 'POLYGON((0 0, 1 0, 1 1, 0 0), (0.2 0.1, 0.3 0.1, 0.3 0.2, 0.2 0.1), "
   "(0.5 0.1, 0.6 0.1, 0.6 0.2, 0.5 0.1))'), (100003, 'POINT(180 90)'), (100004, 'POINT(-180 -90)')",
};

template <class Code>
class GeographyStoredForms : public testing::Test {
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

   static inline std::unique_ptr<ServedNordad> nordad;
   static inline std::string schemaAnswer;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(GeographyStoredForms, CodeKinds);

TYPED_TEST(GeographyStoredForms, DistanceIsTheEllipsoidsGeodesic) {
   EXPECT_EQ(this->answer("SELECT geo_distance(geo_make_point(48.8566, 2.3522), geo_make_point(51.5074, -0.1278), 'kilometer') "
                          "BETWEEN 343.9 AND 344.0"),
             "t\n");
}

TYPED_TEST(GeographyStoredForms, TextReadsBackToAnEqualValue) {
   for (const std::string wkt : {"POINT(2.5 48.5)", "POINT(nan nan)", "POLYGON((0 0, 1 0, 1 1, 0 0))", "POINT(-179.999 89.999)",
                                 "POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1), (5 5, 6 5, 6 6, 5 5))",
                                 "MULTIPOINT((1 2), (3 4))", "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"}) {
      EXPECT_EQ(this->answer("SELECT ('" + wkt + "'::geography::text)::geography = '" + wkt + "'::geography"), "t\n") << wkt;
   }
   EXPECT_EQ(this->answer("SELECT 'POLYGON((0 0, 1 0, 1 1, 0 0))'::geography = 'POLYGON((0 0, 1 0, 1 1, 0 0))'::geography"), "t\n");
   // Every stored value, from a column, reads back from its text.
   EXPECT_EQ(this->answer("SELECT count(*) FROM spots WHERE (g::text)::geography <> g"), "0\n");
   EXPECT_EQ(this->answer("SELECT 'POINT(nan nan)'::geography IS NULL"), "f\n");
   // The stored empty point is written as it was given.
   EXPECT_EQ(this->answer("SELECT g::text FROM spots WHERE k = 100001"), "point(nan nan)\n");
}

TYPED_TEST(GeographyStoredForms, CoordinatesWithoutAStoredFormAreRefused) {
   for (const std::string wkt : {"POINT(0 91)", "POINT(0 -90.5)", "POINT(inf 0)", "POINT(0 -infinity)", "POINT(nan 0)",
                                 "LINESTRING(0 0, nan nan)", "MULTIPOINT((nan nan))"}) {
      EXPECT_EQ(this->answer("SELECT '" + wkt + "'::geography"), "ERROR 22P02") << wkt;
      EXPECT_EQ(this->answer("SELECT t::geography FROM (VALUES ('" + wkt + "')) v(t)"), "ERROR 22P02") << wkt;
   }
   std::string deep;
   for (int i = 0; i < 5000; ++i) deep += "GEOMETRYCOLLECTION(";
   EXPECT_EQ(this->answer("SELECT t::geography FROM (VALUES ('" + deep + "')) v(t)"), "ERROR 54001");
}

// Equal values hash alike, so DISTINCT and GROUP BY by hashing find every repeat.
TYPED_TEST(GeographyStoredForms, DistinctCountsEqualValuesOnce) {
   EXPECT_EQ(this->answer("SELECT count(DISTINCT g) FROM spots WHERE k <= 100000"), "1000\n");
   EXPECT_EQ(this->answer("SELECT count(*) FROM (SELECT g FROM spots WHERE k <= 100000 GROUP BY g) d"), "1000\n");
   EXPECT_EQ(this->answer("SELECT count(*) FROM spots a JOIN spots b ON a.g = b.g WHERE a.k = 7"), "100\n");
}

TYPED_TEST(GeographyStoredForms, CopyOutAndBackInKeepsEveryValue) {
   ScratchDirectory directory;
   int round = 0;
   for (const std::string options : {"", " WITH (FORMAT csv)", " WITH (FORMAT nordabinary)"}) {
      SCOPED_TRACE(options);
      const std::string file = (directory.path / ("spots" + std::to_string(round))).string();
      const std::string table = "back" + std::to_string(round++);
      const std::string answer = answerOf(this->nordad->connectionInfo(),
         {"\\copy spots TO '" + file + "'" + options, "CREATE TABLE " + table + " (k integer, g geography)",
          "\\copy " + table + " FROM '" + file + "'" + options,
          "SELECT count(*), count(s.k) FROM " + table + " b LEFT JOIN spots s ON b.k = s.k AND b.g = s.g", "DROP TABLE " + table});
      EXPECT_EQ(answer, "100004|100004\n");
   }
}

}
}
