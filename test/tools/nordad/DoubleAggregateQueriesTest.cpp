// Aggregates of double precision values, on the VM and as machine code, against PostgreSQL 15: groups that hold
// NaN or an infinity among finite values, only such values, equal values and one value, with and without GROUP
// BY (the finite values are exact in binary, so that the sums of squares here and PostgreSQL's running
// deviations meet in the same last digit). A NaN or an infinity makes every variance and standard deviation
// NaN, as the sum and the mean are NaN or infinite; equal finite values have a variance of 0. The values' text
// follows extra_float_digits: 15 significant digits at 0, fewer below, the shortest exact text above.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> doubleSchema = {
   "CREATE TABLE readings (g integer, d double precision)",
   "INSERT INTO readings VALUES (1, 1.5), (1, 'NaN'), (2, 1.5), (2, 'Infinity'), (3, '-Infinity'), (3, 'Infinity'), (4, 'NaN'), "
   "(5, 2.5), (5, 2.5), (5, NULL), (6, 0.5), (6, 1.5), (6, 2.5), (6, 3.5), (7, NULL)",
};

const std::vector<std::string> doubleAggregates = {
   "SELECT g, var_pop(d), var_samp(d), stddev_pop(d), stddev_samp(d), variance(d), stddev(d) FROM readings GROUP BY g ORDER BY g",
   "SELECT g, count(d), sum(d), avg(d), min(d), max(d) FROM readings GROUP BY g ORDER BY g",
   "SELECT var_pop(d), stddev_samp(d), avg(d) FROM readings",
   "SELECT var_pop(d), var_samp(d), stddev_pop(d), stddev_samp(d) FROM readings WHERE g = 6",
   "SELECT var_pop(d), var_samp(d) FROM readings WHERE g = 1",
   "SELECT var_pop(DISTINCT d), stddev_samp(DISTINCT d) FROM readings WHERE g IN (1, 5)",
};

// Values whose digits run out at different places, in fixed and in exponent form, negative zero among them.
const std::string doubleTexts = "SELECT g, d, d / 3, d * 1e20 / 7, d / 1e7, -d * 0, (d / 3)::text, avg(d) OVER (PARTITION BY g) FROM readings "
                                "WHERE d IS NOT NULL ORDER BY g, d";

void expectDigitsAsSet(const std::string& nordad, const std::string& postgres) {
   for (const char* digits : {"-15", "-14", "-8", "-1", "0", "1", "3"}) {
      const std::vector<std::string> statements = {std::string("SET extra_float_digits = ") + digits, doubleTexts};
      EXPECT_EQ(answerOf(nordad, statements), answerOf(postgres, statements)) << digits;
   }
}

struct DoubleAggregateQueries : SharedDifferentialServers<DoubleAggregateQueries> {
   static inline const std::vector<std::string> schema = doubleSchema;
};

TEST_F(DoubleAggregateQueries, NotANumberAndInfinitiesReachTheVariances) { expectSameAnswers(doubleAggregates); }

TEST_F(DoubleAggregateQueries, ValuesAreWrittenWithTheDigitsTheSessionAsks) {
   expectDigitsAsSet(nordad->connectionInfo(), postgres->connectionInfo());
}

struct MachineCodeDoubleAggregateQueries : SharedDifferentialServers<MachineCodeDoubleAggregateQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = doubleSchema;
};

TEST_F(MachineCodeDoubleAggregateQueries, NotANumberAndInfinitiesReachTheVariances) { expectSameAnswers(doubleAggregates); }

TEST_F(MachineCodeDoubleAggregateQueries, ValuesAreWrittenWithTheDigitsTheSessionAsks) {
   expectDigitsAsSet(nordad->connectionInfo(), postgres->connectionInfo());
}

}
}
