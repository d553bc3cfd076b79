// WHERE conditions over outer joins that compare with a list of values, = ANY (ARRAY[...]), IN (...) and <> ALL, on
// the VM and as machine code, against PostgreSQL 15: a condition that can still be TRUE while the null-extended
// side's columns are NULL (x = ANY (ARRAY[x, y]) holds by its first element) keeps the outer join's extended rows;
// one that cannot (ALL, one element, elements of the tested side only) lets the join drop them.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE l (id integer, a integer, s text)",
   "CREATE TABLE m (id integer, a integer, s text)",
   "INSERT INTO l VALUES (1, 3, 'apple'), (2, NULL, 'kiwi'), (3, 5, NULL), (4, 8, 'fig')",
   "INSERT INTO m VALUES (1, 3, 'apple'), (2, 5, 'pear'), (3, 9, NULL), (4, 3, 'kiwi')",
};

template <class Code>
class OuterJoinQuantifiedFilterQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(OuterJoinQuantifiedFilterQueries, CodeKinds);

TYPED_TEST(OuterJoinQuantifiedFilterQueries, ListsWithTheExtendedSideKeepTheExtendedRows) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      // TRUE by an element of the preserved side while the other is NULL.
      "SELECT l.id, m.id FROM l LEFT JOIN m ON l.a = m.a WHERE l.s = ANY (ARRAY[l.s, m.s]) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l LEFT JOIN m ON l.a = m.a WHERE l.id IN (l.id, m.id) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l RIGHT JOIN m ON l.a = m.a WHERE m.id = ANY (ARRAY[m.id, l.a, m.a]) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l FULL JOIN m ON l.a = m.a WHERE 3 IN (l.a, m.a) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l FULL JOIN m ON l.a = m.a AND m.id > 1 WHERE upper(l.s) = ANY (ARRAY[upper(m.s), 'APPLE', 'FIG']) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l LEFT JOIN m ON l.s = m.s WHERE NOT (l.id <> ALL (ARRAY[l.id, m.id])) ORDER BY 1, 2",
      // Never TRUE with the extended side NULL: the extended rows go.
      "SELECT l.id, m.id FROM l LEFT JOIN m ON l.a = m.a WHERE l.id <> ALL (ARRAY[m.id, 7]) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l LEFT JOIN m ON l.a = m.a WHERE m.s = ANY (ARRAY[l.s, 'pear']) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l LEFT JOIN m ON l.a = m.a WHERE l.id = ANY (ARRAY[m.id]) ORDER BY 1, 2",
      "SELECT l.id, m.id FROM l RIGHT JOIN m ON l.a = m.a WHERE m.a IN (m.id, m.id + 1, 3) ORDER BY 1, 2",
   });
}

}
}
