// A column default that names a parameter, against PostgreSQL 15: the table is refused with 42P02, as no
// statement that later stores the default has a value for it; nothing of it is left, and the same table with
// a default of its own is made and filled; a column added with such a default is refused alike.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

class ParameterDefaultQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(std::vector<std::string>{}); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

TEST_F(ParameterDefaultQueries, AParameterInAColumnDefaultIsRefused) {
   ASSERT_EQ(servers->failure(), "");
   servers->expectRefusals({
      {"CREATE TABLE pd (k integer, a integer DEFAULT $1)", "42P02"},
      {"CREATE TABLE pd (k integer, a text DEFAULT 'x' || $2)", "42P02"},
      {"CREATE TABLE pd (k integer, a integer DEFAULT coalesce($1, 0) + 1)", "42P02"},
      {"CREATE TABLE pd (k integer, a integer DEFAULT $1::integer)", "42P02"},
      {"INSERT INTO pd (k) VALUES (1)", "42P01"},
   });
   servers->expectSameChanges({
      "CREATE TABLE pd (k integer, a integer DEFAULT 7)",
      "INSERT INTO pd (k) VALUES (1)",
      "INSERT INTO pd VALUES (2, 3)",
      "SELECT k, a FROM pd ORDER BY k",
   });
   servers->expectRefusals({{"ALTER TABLE pd ADD COLUMN b integer DEFAULT $1", "42P02"}});
   servers->expectSameChanges({"SELECT k, a FROM pd ORDER BY k"});
}

}
}
