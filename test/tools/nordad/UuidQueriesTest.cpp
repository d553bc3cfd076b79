// uuid values on nordad against PostgreSQL 15: the accepted and refused spellings of the text form, the one
// written form, comparisons, order, grouping, DISTINCT and joins over a column with NULLs and values that differ
// in their first and in their last bytes, and the casts from and into text.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Each query of the tests goes to one DifferentialServers that the whole suite shares, built from
// this schema. The queries only read, so the tests may run in any order. Rows 1 and 5 hold the
// same u and row 3 a NULL; by bytes from the left the order is 1 and 5, 6, 4, 2, then NULL.
// Reading the first four bytes in reverse would put 6 after 4, and reading the first byte as
// signed would put 2 first. Column t casts to uuid in rows 1, 2 and 6, while 4 is malformed and 5
// has spaces around it.
const std::vector<std::string> schema = {
   "CREATE TABLE ids (k integer, u uuid, t text)",
   "INSERT INTO ids VALUES (1, '00000000-0000-0000-0000-000000000001', 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'), "
   "(2, 'ff000000-0000-0000-0000-000000000000', '{a0eebc999c0b4ef8bb6d6bb9bd380a11}'), (3, NULL, NULL), "
   "(4, '01000000-0000-0000-0000-0000000000ff', 'not a uuid'), (5, '00000000-0000-0000-0000-000000000001', ' a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11 '), "
   "(6, '000000ff-0000-0000-0000-000000000000', 'a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11')",
};

class UuidQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   // Ends the servers with the suite instead of leaving them to the destruction of static objects
   // at program exit.
   static void TearDownTestSuite() { servers.reset(); }

   static std::unique_ptr<DifferentialServers> servers;
};

// Null until SetUpTestSuite fills it.
std::unique_ptr<DifferentialServers> UuidQueries::servers;

TEST_F(UuidQueries, TextFormsAreReadAndWrittenAsInPostgres) {
   // An ASSERT leaves the test here, so that a failed set-up isn't reported again by each query.
   ASSERT_EQ(servers->failure(), "");
   // One text that doesn't cast fails its whole statement, hence the filters on k. The malformed
   // constants have 31 and 33 digits, a hyphen after two digits, a brace without its partner, a
   // letter beyond f, and no digits at all.
   servers->expectSameAnswers({
      "SELECT k, u FROM ids",
      "SELECT 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid, '{a0eebc999c0b4ef8bb6d6bb9bd380a11}'::uuid, "
      "'a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11'::uuid, CAST('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11' AS uuid)",
      "SELECT k, t::uuid FROM ids WHERE k IN (1, 2, 6)",
      "SELECT k, u::text, u::text || '!', length(u::text), CAST(u AS varchar(8)) FROM ids",
      "SELECT NULL::uuid, CAST(NULL AS uuid) IS NULL",
      // Malformed texts, as constants and from a column.
      "SELECT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1'::uuid",
      "SELECT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a111'::uuid",
      "SELECT 'a0-eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
      "SELECT '{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
      "SELECT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}'::uuid",
      "SELECT 'g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
      "SELECT ''::uuid",
      "SELECT k, t::uuid FROM ids WHERE k = 4",
   });
   // White space around the text is passed over, where PostgreSQL refuses it.
   servers->expectAnswersAs({{"SELECT k, t::uuid FROM ids WHERE k = 5", "SELECT 5 AS k, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS t"}});
}

TEST_F(UuidQueries, ValuesCompareOrderGroupAndJoinAsInPostgres) {
   ASSERT_EQ(servers->failure(), "");
   // The join gives seven rows: four from pairing 1 and 5, one each for 2, 4 and 6, none for the
   // NULL. IS DISTINCT FROM keeps row 3, which <> would drop.
   servers->expectSameAnswers({
      "SELECT k, u FROM ids ORDER BY u, k",
      "SELECT k, u FROM ids ORDER BY u DESC NULLS LAST, k",
      "SELECT u, count(*) FROM ids GROUP BY u ORDER BY u",
      "SELECT DISTINCT u FROM ids ORDER BY u",
      "SELECT k FROM ids WHERE u > '00000000-0000-0000-0000-000000000001' ORDER BY k",
      "SELECT k FROM ids WHERE u = '00000000-0000-0000-0000-000000000001'::uuid ORDER BY k",
      "SELECT k FROM ids WHERE u <= '01000000-0000-0000-0000-0000000000ff' AND u <> '000000ff-0000-0000-0000-000000000000' ORDER BY k",
      "SELECT k FROM ids WHERE u IS DISTINCT FROM '00000000-0000-0000-0000-000000000001' ORDER BY k",
      "SELECT a.k, b.k FROM ids a JOIN ids b ON a.u = b.u ORDER BY 1, 2",
      "SELECT k, u < '80000000-0000-0000-0000-000000000000', u >= u FROM ids ORDER BY k",
      "SELECT count(DISTINCT u) FROM ids",
      "SELECT k, coalesce(u, '11111111-1111-1111-1111-111111111111'), CASE WHEN k > 2 THEN u END FROM ids ORDER BY k",
      "SELECT u FROM ids WHERE u IN ('00000000-0000-0000-0000-000000000001', 'ff000000-0000-0000-0000-000000000000') ORDER BY u",
      "SELECT u FROM ids UNION SELECT 'abcdefab-cdef-abcd-efab-cdefabcdefab' ORDER BY 1",
   });
}

TEST_F(UuidQueries, ArraysOfUuidsAreReadWrittenAndOrderedAsInPostgres) {
   ASSERT_EQ(servers->failure(), "");
   // Arrays compare element by element, so the one ending in ff is the smaller: its first byte, 00
   // against 01, decides.
   servers->expectSameAnswers({
      "SELECT '{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11, 00000000-0000-0000-0000-000000000000, NULL}'::uuid[]",
      "SELECT k, ARRAY[u, u] FROM ids ORDER BY k",
      "SELECT ARRAY[u] FROM ids ORDER BY 1",
      "SELECT '{00000000-0000-0000-0000-0000000000ff}'::uuid[] < '{01000000-0000-0000-0000-000000000000}'::uuid[]",
      "SELECT '{not-a-uuid}'::uuid[]",
   });
}

}
}
