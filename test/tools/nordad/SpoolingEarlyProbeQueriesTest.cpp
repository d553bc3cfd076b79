// The early-probe queries on a server whose sessions join with the spooling operators, against PostgreSQL 15: a
// spooling join keeps no hash table to test against, so its early probes pass every row on, and the probe in a
// recursive step runs again with each step's build side.
#include "test/tools/nordad/EarlyProbeCases.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct SpoolingEarlyProbeQueries : SharedDifferentialServers<SpoolingEarlyProbeQueries> {
   static inline const std::vector<std::string> serverArguments = {"--default-use-spooling-operators=true",
      "--spooling-operator-default-memory=65536", "--allow-experimental"};
   static inline const std::vector<std::string> schema = probeSchema;
};

TEST_F(SpoolingEarlyProbeQueries, AnswerAsPostgres) {
   expectSameAnswers(queryTexts());
   for (const Query& query : queries) {
      if (query.probed) {
         EXPECT_TRUE(plannedWithProbe(*nordad, query.text)) << query.text;
      }
   }
}

}
}
