// Built-in functions and aggregates at the edges of their inputs, answering as PostgreSQL 15 answers them over
// constants (folded) and over table columns (generated code), on the VM and as machine code: the signs of zeros
// that a cotangent and a mean carry through.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> edgeSchema = {
   "CREATE TABLE zeros (k integer, f double precision)",
   "INSERT INTO zeros VALUES (1, '-0'), (2, 0), (3, NULL), (4, '-0'), (5, 'NaN'), (6, '-Infinity')",
   "CREATE TABLE angles (k integer, f double precision)",
   "INSERT INTO angles VALUES (1, '-0'), (2, 0), (3, NULL), (4, 'NaN'), (5, 1)",
};

// The cotangent of a zero is the infinity of the zero's sign; an infinite angle is out of range (22003), also in a
// column.
const std::vector<std::string> cotangents = {
   "SELECT cot('-0'::float8), cot(0::float8), cot(-0.0::float8)",
   "SELECT cot('Infinity'::float8)",
   "SELECT cot('NaN'::float8)",
   "SELECT k, cot(f) FROM angles ORDER BY k",
   "SELECT k, cot(f) FROM zeros ORDER BY k",
};

// A mean is a total begun at +0: zeros of either sign average to 0, alone, in groups and over window frames, while
// sum keeps the sign of a lone -0.
const std::vector<std::string> meansOfZeros = {
   "SELECT avg(f), sum(f) FROM zeros WHERE k = 1",
   "SELECT avg(f), sum(f) FROM zeros WHERE k IN (1, 3, 4)",
   "SELECT avg(x), sum(x) FROM (VALUES ('-0'::float8), ('-0'::float8)) v(x)",
   "SELECT k > 2 AS later, avg(f), sum(f) FROM zeros WHERE k <> 5 GROUP BY k > 2 ORDER BY 1",
   "SELECT k, avg(f) OVER (ORDER BY k ROWS 1 PRECEDING), avg(f) OVER (ORDER BY k ROWS BETWEEN CURRENT ROW AND CURRENT ROW) "
   "FROM zeros ORDER BY k",
   "SELECT avg(f) FROM zeros WHERE k IN (1, 6)",
};

struct EdgeInputAgreementQueries : SharedDifferentialServers<EdgeInputAgreementQueries> {
   static inline const std::vector<std::string> schema = edgeSchema;
};

struct MachineCodeEdgeInputAgreementQueries : SharedDifferentialServers<MachineCodeEdgeInputAgreementQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = edgeSchema;
};

TEST_F(EdgeInputAgreementQueries, CotangentsKeepTheSignOfZeroAndRefuseInfinities) { expectSameAnswers(cotangents); }
TEST_F(EdgeInputAgreementQueries, MeansOfZerosArePositive) { expectSameAnswers(meansOfZeros); }

TEST_F(MachineCodeEdgeInputAgreementQueries, CotangentsKeepTheSignOfZeroAndRefuseInfinities) { expectSameAnswers(cotangents); }
TEST_F(MachineCodeEdgeInputAgreementQueries, MeansOfZerosArePositive) { expectSameAnswers(meansOfZeros); }

}
}
