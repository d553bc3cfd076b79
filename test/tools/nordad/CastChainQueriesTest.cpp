// Casts of casts over table columns, on the VM and as machine code, against PostgreSQL 15: a cast through a type
// that loses nothing may merge with the cast after it, but text shows the decimal places of the type in
// between (3::smallint::numeric(12,3)::text is 3.000), so into a string the two stay apart. "char" and an integer
// cast by the byte's value.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> chainSchema = {
   "CREATE TABLE numbers (k integer, s smallint, i integer, g bigint, n numeric(10,2))",
   "INSERT INTO numbers VALUES (1, 3, 7, 9000000000, 12.50), (2, -32768, -2147483648, -1, -0.05), (3, NULL, NULL, NULL, NULL), "
   "(4, 0, 0, 0, 0.00)",
};

const std::vector<std::string> castsThroughWiderTypes = {
   "SELECT k, s::numeric(12,3)::text, i::numeric(14,4)::varchar(20), n::numeric(12,3)::text, n::numeric(14,2)::text FROM numbers ORDER BY k",
   "SELECT k, s::numeric(12,3) || '|', n::numeric(16,5) || '|', length(n::numeric(12,3)::text), upper(s::numeric(9,1)::text) FROM numbers ORDER BY k",
   "SELECT k, s::numeric(12,3)::char(12) || '|', n::numeric(12,4)::varchar(6) FROM numbers ORDER BY k",
   // Where the text is the same either way the casts may merge.
   "SELECT k, s::integer::text, i::bigint::text, i::numeric(12,0)::text, s::numeric(8,0)::varchar(3), n::numeric(12,2)::text FROM numbers ORDER BY k",
   "SELECT k, s::numeric(12,3)::integer, n::numeric(12,3)::double precision, i::numeric(18,3)::bigint FROM numbers ORDER BY k",
};

struct CastChainQueries : SharedDifferentialServers<CastChainQueries> {
   static inline const std::vector<std::string> schema = chainSchema;
};

TEST_F(CastChainQueries, TextShowsTheTypeInBetween) { expectSameAnswers(castsThroughWiderTypes); }

// "char" and an integer cast by the byte's value, where the keyword CHAR's character(1) reads and writes the digits'
// text; the other casts of "char" are those of character(1).
TEST_F(CastChainQueries, ByteCharCastsWithIntegersTakeTheBytesValue) {
   expectSameAnswers({
      "SELECT '5'::\"char\"::int AS a, 'A'::\"char\"::integer AS b, ''::\"char\"::int AS c, 'ab'::\"char\"::int AS d, "
      "CAST(CAST('z' AS \"char\") AS int) AS e, 'é'::\"char\"::int AS f",
      "SELECT 53::\"char\" AS a, 65::\"char\"::text AS b, 0::\"char\" = ''::\"char\" AS c, 127::\"char\"::int AS d, 7::\"char\"::int AS e",
      "SELECT NULL::int::\"char\" AS a, NULL::\"char\"::int AS b, 300::\"char\" AS c",
      "SELECT (-129)::\"char\" AS a",
      // The keyword's character(1) and the other casts of "char".
      "SELECT '5'::char::int AS a, '5'::char(1)::int AS b, 5::char AS c, 'a'::\"char\"::text AS d, 'a'::\"char\"::char(3) || '|' AS e, "
      "'x'::char(3)::\"char\" AS f, 'xy'::text::\"char\" AS g",
   });
   // A byte above 127 is no character of UTF-8 on its own, and a value computed by the query is not read here.
   expectAnswers({
      {"SELECT (-1)::\"char\"", "ERROR 0A000"},
      {"SELECT k::\"char\" FROM numbers", "ERROR 0A000"},
      {"SELECT (k::text)::\"char\"::int FROM numbers", "ERROR 0A000"},
   });
}

struct MachineCodeCastChainQueries : SharedDifferentialServers<MachineCodeCastChainQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = chainSchema;
};

TEST_F(MachineCodeCastChainQueries, TextShowsTheTypeInBetween) { expectSameAnswers(castsThroughWiderTypes); }

}
}
