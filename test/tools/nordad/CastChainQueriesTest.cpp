// Casts of casts over table columns, on the VM and as machine code, against PostgreSQL 15: a cast through a type
// that loses nothing may merge with the cast after it, but text shows the decimal places of the type in
// between (3::smallint::numeric(12,3)::text is 3.000), so into a string the two stay apart.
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

struct MachineCodeCastChainQueries : SharedDifferentialServers<MachineCodeCastChainQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = chainSchema;
};

TEST_F(MachineCodeCastChainQueries, TextShowsTheTypeInBetween) { expectSameAnswers(castsThroughWiderTypes); }

}
}
