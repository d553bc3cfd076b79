// Query shapes over inputs large enough for several workers, on nordad against PostgreSQL 15, on the virtual
// machine and as machine code, with the in-memory operators and with the spooling ones under a small budget (so
// that their groups spill and merge): grouping with DISTINCT aggregates beside plain ones over columns that are
// never NULL.
#include "DifferentialServers.hpp"
#include "GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The code kind's arguments with the spooling operators on and a budget their groups outgrow.
template <class Code>
struct Spooled {
   static std::vector<std::string> arguments() {
      std::vector<std::string> all = Code::arguments();
      all.insert(all.end(), {"--default-use-spooling-operators=true", "--spooling-operator-default-memory=65536"});
      return all;
   }
};

// Every column but n is NOT NULL; k makes 7 groups of about 8600 rows, g 1000 groups of 60.
const std::vector<std::string> schema = {
   "CREATE TABLE facts (id integer NOT NULL, k integer NOT NULL, g integer NOT NULL, ts timestamp NOT NULL, s text NOT NULL, "
   "n numeric(12,3))",
   "INSERT INTO facts SELECT i, i % 7, (i * 7919) % 1000, TIMESTAMP '2021-03-01' + (i % 900) * INTERVAL '1 hour', "
   "CASE i % 5 WHEN 0 THEN 'apple' WHEN 1 THEN 'Äpfel' WHEN 2 THEN '' WHEN 3 THEN 'Zebra' ELSE 'straße' END, "
   "CASE WHEN i % 41 = 0 THEN NULL ELSE ((i * 13) % 2000) / 8.0 END FROM generate_series(1, 60000) i",
};

template <class Kind>
class LargeInputShapeQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Kind::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using Kinds = testing::Types<VMCode, MachineCode, Spooled<VMCode>, Spooled<MachineCode>>;
TYPED_TEST_SUITE(LargeInputShapeQueries, Kinds);

// A group's record of the spooling grouping starts from a tuple (its DISTINCT states empty) or from a distinct
// value (every other state empty); the merge of the two must not take an empty state for a value.
TYPED_TEST(LargeInputShapeQueries, DistinctAggregatesBesideExtremesOfColumnsNeverNull) {
   this->servers->expectSameAnswers({
      "SELECT k, count(DISTINCT g), min(id), max(-id), min(ts), max(ts), min(s), max(s) FROM facts GROUP BY k",
      "SELECT k, min(DISTINCT id), max(DISTINCT -id), min(DISTINCT s), sum(DISTINCT g), min(id) FROM facts GROUP BY k",
      "SELECT g, sum(DISTINCT k), min(id), max(ts), count(*) FROM facts GROUP BY g",
      "SELECT k, s, count(DISTINCT n), min(id), sum(id), max(g) FROM facts GROUP BY k, s",
      "SELECT count(DISTINCT g), min(id), max(ts) FROM facts",
   });
}

}
}
