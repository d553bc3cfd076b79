// Queries whose hash joins filter their probe side early (below a grouping, in the build side of another join)
// answer as PostgreSQL 15 does, on a server that places early probes (by default, in VM code and in machine code)
// and on one started with no_early_probes: correlated aggregates, joins with grouped derived tables, IN, NOT IN,
// EXISTS and NOT EXISTS over groupings, keys that are NULL, compared null-safely, converted between types or of
// text, a probe in a recursive step, and build sides whose tables stay in the caches (confirmed by the keys) or not.
#include "test/tools/nordad/EarlyProbeCases.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct EarlyProbeQueries : SharedDifferentialServers<EarlyProbeQueries> {
   static inline const std::vector<std::string> schema = probeSchema;
};

// The probes' code run by the virtual machine and as optimized machine code from the first row on.
struct EarlyProbeQueriesInVmCode : SharedDifferentialServers<EarlyProbeQueriesInVmCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=v"};
   static inline const std::vector<std::string> schema = probeSchema;
};

struct EarlyProbeQueriesInMachineCode : SharedDifferentialServers<EarlyProbeQueriesInMachineCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = probeSchema;
};

struct QueriesWithoutEarlyProbes : SharedDifferentialServers<QueriesWithoutEarlyProbes> {
   static inline const std::vector<std::string> serverArguments = {"--no-early-probes=true"};
   static inline const std::vector<std::string> schema = probeSchema;
};

TEST_F(EarlyProbeQueries, AnswerAsPostgres) {
   expectSameAnswers(queryTexts());
   for (const Query& query : queries) {
      if (query.probed) {
         EXPECT_TRUE(plannedWithProbe(*nordad, query.text)) << query.text;
      }
   }
}

TEST_F(EarlyProbeQueriesInVmCode, AnswerAsPostgres) { expectSameAnswers(queryTexts()); }

TEST_F(EarlyProbeQueriesInMachineCode, AnswerAsPostgres) { expectSameAnswers(queryTexts()); }

TEST_F(QueriesWithoutEarlyProbes, AnswerAsPostgres) {
   expectSameAnswers(queryTexts());
   for (const Query& query : queries) EXPECT_FALSE(plannedWithProbe(*nordad, query.text)) << query.text;
}

}
}
