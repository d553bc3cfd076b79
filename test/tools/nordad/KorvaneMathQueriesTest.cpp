// korvane's roots, logarithms, inverse sines and cosines, cotangents, powers and rounding of doubles, on the VM and
// as machine code, over constants (folded) and table columns (generated code): where PostgreSQL's functions raise
// (a negative root, the logarithm of zero, an angle whose cotangent is undefined, zero to a negative power) they
// answer NULL; elsewhere they answer as PostgreSQL's, whose answers the equivalent queries give.
#include "SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> mathSchema = {
   "CREATE TABLE m (k integer, f double precision, p integer)",
   "INSERT INTO m VALUES (1, -1, 0), (2, 0, 1), (3, 0.5, -1), (4, 1, 2), (5, 2, NULL), (6, NULL, 3), (7, 'Infinity', 0), "
   "(8, 'NaN', 1), (9, '-0', 0), (10, '-Infinity', 2), (11, 2.675, 2)",
};

// Each query beside the same answers in PostgreSQL's words.
const std::vector<std::pair<std::string, std::string>> nullWhereRaising = {
   {"SELECT k, korvane.sqrt(f) FROM m ORDER BY k", "SELECT k, CASE WHEN f >= 0 OR f = 'NaN' THEN sqrt(f) END FROM m ORDER BY k"},
   {"SELECT korvane.sqrt(-1::float8), korvane.sqrt(4::float8), korvane.sqrt(NULL::float8)", "SELECT NULL::float8, 2::float8, NULL::float8"},
   // The logarithms of an infinity and of NaN are NULL too.
   {"SELECT k, korvane.ln(f), korvane.log(f) FROM m ORDER BY k",
    "SELECT k, CASE WHEN f > 0 AND f < 'Infinity' THEN ln(f) END, CASE WHEN f > 0 AND f < 'Infinity' THEN log(f) END FROM m ORDER BY k"},
   {"SELECT korvane.ln(0::float8), korvane.ln(-1::float8), korvane.ln(1::float8), korvane.log(100::float8), korvane.log(0::float8)",
    "SELECT NULL::float8, NULL::float8, 0::float8, 2::float8, NULL::float8"},
   {"SELECT k, korvane.acos(f), korvane.asin(f) FROM m ORDER BY k",
    "SELECT k, CASE WHEN f BETWEEN -1 AND 1 OR f = 'NaN' THEN acos(f) END, CASE WHEN f BETWEEN -1 AND 1 OR f = 'NaN' THEN asin(f) END "
    "FROM m ORDER BY k"},
   {"SELECT korvane.acos(2::float8), korvane.asin(-1.5::float8), korvane.acos(1::float8)", "SELECT NULL::float8, NULL::float8, 0::float8"},
   {"SELECT k, korvane.cot(f) FROM m ORDER BY k",
    "SELECT k, CASE WHEN f NOT IN (0, 'Infinity', '-Infinity') OR f = 'NaN' THEN cot(f) END FROM m ORDER BY k"},
   {"SELECT korvane.cot(0::float8), korvane.cot('-0'::float8), korvane.cot('Infinity'::float8), korvane.cot(1::float8)",
    "SELECT NULL::float8, NULL::float8, NULL::float8, cot(1::float8)"},
   {"SELECT k, korvane.power(f, 0.5), korvane.power(f, -1), korvane.power(2, f) FROM m ORDER BY k",
    "SELECT k, CASE WHEN f >= 0 OR f = 'NaN' THEN power(f, 0.5::float8) END, CASE WHEN f <> 0 THEN power(f, -1::float8) END, "
    "power(2::float8, f) FROM m ORDER BY k"},
   {"SELECT korvane.power(0::float8, -1::float8), korvane.power(-8::float8, 0.5::float8), korvane.power(2::float8, 3::float8)",
    "SELECT NULL::float8, NULL::float8, 8::float8"},
};

// korvane.round rounds half away from zero (PostgreSQL's round of a double, half to even) and keeps a numeric's scale;
// places may be negative.
const std::vector<std::pair<std::string, std::string>> roundedHalfAway = {
   {"SELECT korvane.round(2.5::float8), korvane.round(-2.5::float8), korvane.round(0.5::float8), korvane.round(1234.5::float8, -2), "
    "korvane.round(2.5::numeric(2,1)), korvane.round(-2.45::numeric(3,2), 1)",
    "SELECT 3::float8, -3::float8, 1::float8, 1200::float8, 3.0::numeric(2,1), -2.50::numeric(3,2)"},
   {"SELECT k, korvane.round(f) FROM m ORDER BY k",
    "SELECT k, CASE WHEN f IN ('Infinity', '-Infinity', 'NaN') THEN f ELSE trunc(f + sign(f) * 0.5) END FROM m ORDER BY k"},
   {"SELECT k, korvane.round(f, p) FROM m WHERE k IN (1, 3, 4, 5, 6, 8) ORDER BY k",
    "SELECT k, round(f::numeric, p)::float8 FROM m WHERE k IN (1, 3, 4, 5, 6, 8) ORDER BY k"},
};

struct KorvaneMathQueries : SharedDifferentialServers<KorvaneMathQueries> {
   static inline const std::vector<std::string> schema = mathSchema;
   void expectAnswersAs(const std::vector<std::pair<std::string, std::string>>& cases) const {
      for (const auto& [query, equivalent] : cases)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
   }
};

TEST_F(KorvaneMathQueries, NullWhereThePlainFunctionsRaise) { expectAnswersAs(nullWhereRaising); }
TEST_F(KorvaneMathQueries, RoundingIsHalfAwayFromZero) { expectAnswersAs(roundedHalfAway); }

TEST_F(KorvaneMathQueries, MachineCodeAnswersAlike) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   ASSERT_EQ(answerOf(compiled.connectionInfo(), mathSchema), "");
   for (const auto* cases : {&nullWhereRaising, &roundedHalfAway})
      for (const auto& [query, equivalent] : *cases)
         EXPECT_EQ(answerOf(compiled.connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
}

}
}
