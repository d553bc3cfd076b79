// A NOT NULL column whose default is NULL, against PostgreSQL 15: the table is made, in either order of the two
// clauses, and has no default; storing its default fails with 23502, and an insert that leaves the column out
// is refused at analysis with 42601, like every NOT NULL column without a default.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

class NullDefaultQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(std::vector<std::string>{}); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

TEST_F(NullDefaultQueries, ANotNullColumnWithANullDefaultHasNoDefault) {
   ASSERT_EQ(servers->failure(), "");
   servers->expectSameChanges({
      "CREATE TABLE nd (a integer NOT NULL DEFAULT NULL, b integer)",
      "CREATE TABLE dn (a text DEFAULT NULL NOT NULL, b integer DEFAULT NULL)",
      "INSERT INTO nd VALUES (1, 1)",
      "INSERT INTO nd VALUES (DEFAULT, 2)",
      "INSERT INTO dn VALUES (DEFAULT, 2)",
      "INSERT INTO dn (a) VALUES ('x')",
      "UPDATE nd SET a = DEFAULT WHERE b = 1",
      "SELECT a, b FROM nd",
      "SELECT a, b FROM dn",
      "SELECT attrelid::regclass::text, attnum, attname::text, atthasdef, attnotnull FROM pg_attribute WHERE attrelid IN ('nd'::regclass, 'dn'::regclass) "
      "AND attnum > 0 ORDER BY 1, 2",
   });
   servers->expectRefusals({
      {"INSERT INTO nd (b) VALUES (3)", "42601"},
      {"INSERT INTO dn DEFAULT VALUES", "42601"},
   });
}

}
}
