// Subscripts and slices written right after a scalar subquery, interpreted and as machine code, against
// PostgreSQL 15: they apply to the subquery's array value, correlated or not, NULL where it has no row, and are
// refused for a value that is neither an array nor a string and for a second row as any subquery is.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE o (k integer, w text)",
   "INSERT INTO o VALUES (1, 'a'), (2, 'b'), (3, NULL), (NULL, 'c')",
   "CREATE TABLE v (k integer, x integer)",
   "INSERT INTO v VALUES (1, 10), (1, 11), (1, 12), (2, 20), (NULL, 30)",
};

const std::vector<std::string> elements = {
   "SELECT (SELECT ARRAY[4, 5, 6])[2] AS e",
   "SELECT ((SELECT ARRAY[4, 5, 6]))[2:3] AS e",
   "SELECT (SELECT array_agg(x ORDER BY x) FROM v)[3] AS e, (SELECT array_agg(x ORDER BY x) FROM v)[2:4] AS f",
   "SELECT k, (SELECT array_agg(x ORDER BY x DESC) FROM v WHERE v.k = o.k)[1] AS e FROM o ORDER BY k",
   "SELECT k, (SELECT array_agg(x ORDER BY x) FROM v WHERE v.k = o.k)[2:3] AS e FROM o ORDER BY k",
   // The index may read the enclosing row too.
   "SELECT k, (SELECT ARRAY['p', 'q', 'r'])[k] AS e FROM o ORDER BY k",
   "SELECT (SELECT ARRAY[4, 5] WHERE false)[1] AS e, (SELECT ARRAY[4, 5])[NULL] AS f, (SELECT ARRAY[4, 5])[7] AS g",
   "SELECT 1 + (SELECT ARRAY[10, 20])[2] * 2 AS e",
   "SELECT k FROM o WHERE (SELECT array_agg(k ORDER BY k) FROM v)[1] = k",
   "SELECT (SELECT ARRAY['x', 'y'])[1] || 'z' AS e",
};

const std::vector<std::pair<std::string, std::string>> refused = {
   {"SELECT (SELECT 5)[1]", "42804"},
   {"SELECT (SELECT k = 1 FROM o WHERE k = 1)[1]", "42804"},
   {"SELECT (SELECT ARRAY[k] FROM v)[1]", "21000"},
   {"SELECT (SELECT ARRAY[1], 2)[1]", "42601"},
};

template <bool machineCode>
class SubqueryElementSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? std::vector<std::string>{"--initial-compilation-mode=o"} : std::vector<std::string>{});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using SubqueryElementQueries = SubqueryElementSuite<false>;
using MachineCodeSubqueryElementQueries = SubqueryElementSuite<true>;

TEST_F(SubqueryElementQueries, SubscriptsApplyToTheSubquerysArray) { servers->expectSameAnswers(elements); }
TEST_F(MachineCodeSubqueryElementQueries, SubscriptsApplyToTheSubquerysArray) { servers->expectSameAnswers(elements); }
TEST_F(SubqueryElementQueries, SubscriptsOfNoArrayOrOfSeveralRowsAreRefused) { servers->expectRefusals(refused); }
TEST_F(MachineCodeSubqueryElementQueries, SubscriptsOfNoArrayOrOfSeveralRowsAreRefused) { servers->expectRefusals(refused); }

}
}
