// Integers compared with numerics over table columns, on the VM and as machine code, against PostgreSQL 15:
// the integer on either side of the comparison and of BETWEEN, and as a hash-join key against a numeric one,
// with values at the ends of bigint that no numeric(10,2) holds, so that a comparison that converted the
// integer into the numeric's type unchecked would overflow; the same for ANY and ALL over ARRAY constructors
// and for IN over subqueries that hold a NULL; IN lists of numerics that no one numeric type holds; bigints beside
// doubles that several bigints convert to.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> exactSchema = {
   "CREATE TABLE amounts (k integer, s smallint, i integer, g bigint, n numeric(10,2))",
   "INSERT INTO amounts VALUES (1, 3, 7, 9223372036854775807, 12.50), (2, -32768, -2147483648, -9223372036854775808, -0.05), "
   "(3, NULL, NULL, NULL, NULL), (4, 0, 0, 0, 0.00), (5, 3, 3, 3, 3.00), (6, 12, 12, 13, 12.99)",
   // Enough rows that the subqueries below probe with them: small keys, keys at the end of bigint, NULLs.
   "CREATE TABLE wide (g bigint)",
   "INSERT INTO wide SELECT CASE WHEN i % 100 = 0 THEN 9223372036854775807 - i WHEN i % 101 = 0 THEN NULL ELSE i % 50 END "
   "FROM generate_series(1, 1000) i",
   // Bigints from 2^53 on, where neighbours convert to one double, beside doubles.
   "CREATE TABLE near (k integer, g bigint, d double precision)",
   "INSERT INTO near VALUES (1, 9007199254740992, 9007199254740992), (2, 9007199254740993, 9007199254740994), "
   "(3, 9007199254740994, 9007199254740992), (4, 9223372036854775807, 9223372036854775807), (5, -9223372036854775808, -1e19), "
   "(6, -9223372036854775807, 1e19), (7, 9223372036854775295, 'NaN'), (8, 1, 1.5), (9, NULL, NULL)",
};

const std::vector<std::string> integersAgainstNumerics = {
   "SELECT k, g = n, g <> n, g < n, g <= n, g > n, g >= n, n = g, n < g FROM amounts ORDER BY k",
   "SELECT k, s = n, s < n, i = n, i > n, i <= n, g IS DISTINCT FROM n, g IS NOT DISTINCT FROM n FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE g = n ORDER BY k",
   "SELECT k FROM amounts WHERE g > n ORDER BY k",
   "SELECT k, g IN (n, 3), i IN (12.5, n) FROM amounts ORDER BY k",
   "SELECT k, g BETWEEN 0.5 AND n, n BETWEEN g AND 100, i NOT BETWEEN n AND g, g BETWEEN SYMMETRIC n AND 0 FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE g BETWEEN 2.5 AND 13.5 ORDER BY k",
   // Decimal literals of 19 or more digits or with an exponent (psycopg2's Decimal values) compared with integers
   // compare as their exact values, at the ends of bigint too.
   "SELECT k, g = 9223372036854775807.0, g < 9223372036854775807.5, g > -9223372036854775808.5, g >= 1e30, g <> 1.5e0, "
   "i = 2147483647.0000000000000000001, s < 1e19, -1E+30 < g FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE g IN (9223372036854775807.0, 1.5e0, 3) ORDER BY k",
   "SELECT k FROM amounts WHERE g NOT IN (-9223372036854775808.0000000000000000000, 1e30) ORDER BY k",
   // Bounds beyond the value's range leave no value between them but NULL, which stays NULL under NOT.
   "SELECT k, s NOT BETWEEN 40000 AND 5, i NOT BETWEEN 3000000000 AND -1, s BETWEEN -40000 AND -32769 FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE s NOT BETWEEN 2147483648 AND -2147483648.5 ORDER BY k",
   "SELECT k FROM amounts WHERE n BETWEEN i AND g ORDER BY k",
   // The elements of an ARRAY constructor are compared with the tested value as an IN list's are, unconverted.
   "SELECT k, g = ANY(ARRAY[n, 3]), g > ALL(ARRAY[n, 3]), i = ANY(ARRAY[12.5, n]), s = ANY(ARRAY[g, 3]) FROM amounts ORDER BY k",
   "SELECT k, n = ANY(ARRAY[g, i]), n < ALL(ARRAY[g]), g <= ANY(ARRAY[0.5]), g <> ALL(ARRAY[i, s, NULL]) FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE g = ANY(ARRAY[n, 3]) ORDER BY k",
   "SELECT 2::bigint = ANY(ARRAY[1, 2]), 2 >= ALL(ARRAY[1.5, 2.0]), 1.5::double precision < ANY(ARRAY[1, 2]), 2::bigint = ALL(ARRAY[]::integer[])",
   // Hash-join keys meet in the numeric type: an integer it cannot hold matches nothing.
   "SELECT a.k, b.k FROM amounts a JOIN amounts b ON a.g = b.n ORDER BY 1, 2",
   "SELECT a.k, b.k FROM amounts a LEFT JOIN amounts b ON b.n = a.g ORDER BY 1, 2",
   "SELECT a.k, b.k FROM amounts a JOIN amounts b ON a.i = b.n AND a.s = b.n ORDER BY 1, 2",
   "SELECT k FROM amounts WHERE g IN (SELECT n FROM amounts) ORDER BY k",
   "SELECT k FROM amounts WHERE g NOT IN (SELECT n FROM amounts WHERE n IS NOT NULL) ORDER BY k",
   "SELECT k FROM amounts a WHERE EXISTS (SELECT 1 FROM amounts b WHERE b.n = a.g) ORDER BY k",
   // An integer that no numeric(10,2) holds equals no value, but a NULL among the subquery's values makes its IN
   // NULL, on the side that is stored and on the side that probes.
   "SELECT k, g IN (SELECT n FROM amounts), g NOT IN (SELECT n FROM amounts), g <> ALL (SELECT n FROM amounts) FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE g NOT IN (SELECT n FROM amounts) ORDER BY k",
   "SELECT k, n IN (SELECT g FROM amounts WHERE k IN (1, 2)), n NOT IN (SELECT g FROM amounts WHERE k IN (1, 3)) FROM amounts ORDER BY k",
   "SELECT g IN (SELECT n FROM amounts), g NOT IN (SELECT n FROM amounts WHERE k <> 3), count(*) FROM wide GROUP BY 1, 2 ORDER BY 1, 2",
   "SELECT count(*) FROM wide WHERE g NOT IN (SELECT n FROM amounts)",
};

// IN lists of numerics whose scales and magnitudes no one numeric holds together: each element is compared exactly.
const std::vector<std::string> numericsOfDistantScales = {
   "SELECT k, n IN (1.5, 12.50, 12345678901234567.1), n NOT IN (-0.05, 12345678901234567.1), n IN (3, NULL, 1234567890123456.7) "
   "FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE n IN (0.000000000000001, 3.00, 123456789012345678) ORDER BY k",
   "SELECT k FROM amounts WHERE n NOT IN (12.5, 0.000000000000000001, 12345678901234567) ORDER BY k",
   "SELECT 2.25 IN (1.5, 2.25, 12345678901234567.1), 2.25 NOT IN (1.5, 12345678901234567.1), 0.1 IN (12345678901234567.1, NULL)",
};

// Decimal literals of more digits than a numeric holds in an IN list tested against a numeric: each is its exact
// value, equal to no stored value unless it is one written with more zeros.
const std::vector<std::string> widerDecimalsInLists = {
   "SELECT k, n IN (12.5000000000000000001, -0.05), n NOT IN (12.5000000000000000001, -0.05), n IN (12.50000000000000000000) FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE n IN (1.00000000000000000000000001, 12.5) ORDER BY k",
   "SELECT k FROM amounts WHERE n NOT IN (-0.0500000000000000000001, 12.5) ORDER BY k",
   "SELECT k, n IN (-0.0500000000000000000001, NULL), n IN (1e30, 12.5) FROM amounts ORDER BY k",
};

// A constant beyond the range or the scale of the value compared with it, or the value itself, decides the
// comparison of a column; a value whose computation fails on a row (i / s at k = 4) is still computed and fails.
const std::vector<std::string> comparisonsSettledBeforehand = {
   "SELECT k, i > 3000000000, s < 100000, i = 2.5, i < i, g >= g, s IS NOT DISTINCT FROM 100000 FROM amounts ORDER BY k",
   "SELECT k FROM amounts WHERE i < 3000000000 AND s <> 2.5 AND i = i ORDER BY k",
   "SELECT k FROM amounts WHERE i / s > 3000000000",
   "SELECT k FROM amounts WHERE i / s > 3000000000 OR k = 1",
   "SELECT k FROM amounts WHERE i / s = 2.5",
   "SELECT k FROM amounts WHERE i % s <= '-Infinity'::float8",
   "SELECT k FROM amounts WHERE i / s IS NOT DISTINCT FROM 3000000000",
   "SELECT k FROM amounts WHERE i / s < i / s",
   "SELECT k FROM amounts WHERE i / s >= i / s",
};

// A bigint compared with a double is compared as the double nearest to it, as PostgreSQL converts it: a double
// constant from 2^53 on stands for every bigint that converts to it, in each comparison and in BETWEEN.
const std::vector<std::string> bigIntsAgainstDoubles = {
   "SELECT k FROM near WHERE g = 9007199254740992::float8 ORDER BY k",
   "SELECT k FROM near WHERE g <> '9007199254740992'::float8 ORDER BY k",
   "SELECT k, g < 9007199254740994::float8, g <= 9007199254740992::float8, g > 9007199254740992::float8, "
   "g >= 9007199254740994::float8, 9007199254740992::float8 = g, 9007199254740994::float8 > g FROM near ORDER BY k",
   "SELECT k FROM near WHERE g >= 9223372036854775807::float8 ORDER BY k",
   "SELECT k FROM near WHERE g < 9223372036854775807::float8 ORDER BY k",
   "SELECT k FROM near WHERE g = 9223372036854774784::float8 OR g = (-9223372036854775807)::float8 ORDER BY k",
   "SELECT k FROM near WHERE g BETWEEN 9007199254740992::float8 AND 9007199254740993::float8 ORDER BY k",
   "SELECT k FROM near WHERE g NOT BETWEEN 1::float8 AND 9007199254740992::float8 ORDER BY k",
   "SELECT k, g = d, g < d, d <= g FROM near ORDER BY k",
   "SELECT k FROM near WHERE g < 1e19::float8 AND g > -1e19::float8 AND g <> 'NaN'::float8 ORDER BY k",
   "SELECT k FROM near WHERE g = 9007199254740993::float8 AND g < 1.5::float8 ORDER BY k",
};

struct ExactNumberComparisonQueries : SharedDifferentialServers<ExactNumberComparisonQueries> {
   static inline const std::vector<std::string> schema = exactSchema;
};

TEST_F(ExactNumberComparisonQueries, IntegersCompareWithNumericsOfAnyRange) { expectSameAnswers(integersAgainstNumerics); }
TEST_F(ExactNumberComparisonQueries, InListsOfDistantScalesCompareEachElement) { expectSameAnswers(numericsOfDistantScales); }
TEST_F(ExactNumberComparisonQueries, WiderDecimalsInListsAreTheirExactValues) { expectSameAnswers(widerDecimalsInLists); }
TEST_F(ExactNumberComparisonQueries, AConstantSettlesAComparisonOnlyOfAValueThatCannotFail) { expectSameAnswers(comparisonsSettledBeforehand); }
TEST_F(ExactNumberComparisonQueries, BigIntsCompareWithDoublesAsTheirNearestDoubles) { expectSameAnswers(bigIntsAgainstDoubles); }

struct MachineCodeExactNumberComparisonQueries : SharedDifferentialServers<MachineCodeExactNumberComparisonQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = exactSchema;
};

TEST_F(MachineCodeExactNumberComparisonQueries, IntegersCompareWithNumericsOfAnyRange) { expectSameAnswers(integersAgainstNumerics); }
TEST_F(MachineCodeExactNumberComparisonQueries, InListsOfDistantScalesCompareEachElement) { expectSameAnswers(numericsOfDistantScales); }
TEST_F(MachineCodeExactNumberComparisonQueries, WiderDecimalsInListsAreTheirExactValues) { expectSameAnswers(widerDecimalsInLists); }
TEST_F(MachineCodeExactNumberComparisonQueries, BigIntsCompareWithDoublesAsTheirNearestDoubles) { expectSameAnswers(bigIntsAgainstDoubles); }

}
}
