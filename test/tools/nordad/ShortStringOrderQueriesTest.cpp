// The order of strings that the generated comparison decides from their words and, for two long strings, from their
// next eight bytes, interpreted and as machine code, against PostgreSQL 15 (byte order): strings that share their
// first four bytes and differ after them, in a multi-byte character, only in their length or by a prefix, short and
// long, beside NULLs, in sorts large enough that the workers' sorted runs are merged, in comparisons, minimum and
// maximum, character(n) and bytea with zero bytes; and the equality of such strings as join, grouping and distinct keys.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE words (k integer, w text, c char(10), b bytea)",
   // Every word with and without a number behind it, so that lengths up to and past twelve bytes meet.
   "INSERT INTO words SELECT n, CASE WHEN n % 53 = 0 THEN NULL ELSE w || CASE WHEN n % 7 = 0 THEN (n % 13)::text ELSE '' END END, "
   "left(w, 10), w::bytea || CASE WHEN n % 5 = 0 THEN '\\x00'::bytea ELSE '\\x'::bytea END "
   "FROM generate_series(1, 24000) n, LATERAL (SELECT (ARRAY['', 'a', 'ab', 'abc', 'abcd', 'abcd ', 'abcde', 'abcdf', 'abcdé', 'abcdè', "
   "'abcdefghijk', 'abcdefghijkl', 'abcdefghijkm', 'abcdefghijklm', 'abcdefghijkz', 'abcdefgh', 'abcdefgi', 'Brand#1', 'Brand#12', "
   "'Brand#13', 'Brand#123', 'zzzz~', 'ÿ', 'STANDARD POLISHED TIN', 'STANDARD BRUSHED TIN', 'STANDARD POLISHED BRASS', "
   "'STANDARDé POLISHED'])[1 + (n * 7) % 27] AS w) x",
};

const std::vector<std::string> orders = {
   "SELECT w, count(*) FROM words GROUP BY w ORDER BY w",
   "SELECT w, count(*) FROM words GROUP BY w ORDER BY w DESC NULLS LAST",
   // The whole table, sorted by the workers and merged.
   "SELECT w, k FROM words ORDER BY w, k",
   "SELECT w, k FROM words ORDER BY w DESC, k DESC",
   "SELECT count(*) AS n, w FROM words GROUP BY w ORDER BY n DESC, w",
   "SELECT c, count(*) FROM words GROUP BY c ORDER BY c",
   "SELECT c, k FROM words WHERE k % 3 = 0 ORDER BY c DESC, k",
   "SELECT b, count(*) FROM words GROUP BY b ORDER BY b",
   "SELECT b FROM (VALUES ('\\x'::bytea), ('\\x00'), ('\\x0000'), ('\\x0001'), ('\\x00000000'), ('\\x0000000000'), ('\\x000000000000000000000000'), "
   "('\\x00000000000000000000000000'), ('\\x000000000000000000000001'), ('\\x01'), ('\\xff00')) v(b) ORDER BY b",
   // Comparisons and the extremes of groups.
   "SELECT sum(CASE WHEN a.w < b.w THEN 1 ELSE 0 END) AS lt, sum(CASE WHEN a.w > b.w THEN 1 ELSE 0 END) AS gt, "
   "sum(CASE WHEN a.w <= b.w THEN 1 ELSE 0 END) AS le, sum(CASE WHEN a.c < b.c THEN 1 ELSE 0 END) AS clt, "
   "sum(CASE WHEN a.b > b.b THEN 1 ELSE 0 END) AS bgt FROM words a JOIN words b ON a.k = b.k + 1",
   "SELECT k % 10 AS g, min(w), max(w), min(c), max(c) FROM words GROUP BY g ORDER BY g",
   // Equality of keys from their words: joins, groupings and distinct counts.
   "SELECT d.w, count(*) FROM (SELECT DISTINCT w FROM words) d JOIN words x ON x.w = d.w GROUP BY d.w ORDER BY d.w",
   "SELECT d.c, count(*) FROM (SELECT DISTINCT c FROM words) d JOIN words x ON x.c = d.c GROUP BY d.c ORDER BY d.c",
   "SELECT count(DISTINCT w) AS w, count(DISTINCT c) AS c, count(DISTINCT b) AS b, count(DISTINCT w || (k % 3)::text) AS wk FROM words",
   // Every pair of the words, each comparison made on the two values themselves.
   "SELECT a.w, b.w, a.w = b.w AS eq, a.w <> b.w AS ne, a.w < b.w AS lt, a.w >= b.w AS ge, a.b = b.b AS beq, a.b < b.b AS blt "
   "FROM (SELECT DISTINCT w, b FROM words WHERE k % 35 = 1) a, (SELECT DISTINCT w, b FROM words WHERE k % 35 = 1) b ORDER BY 1, 2, 7, 8",
   "SELECT sum(CASE WHEN a.w = b.w THEN 1 ELSE 0 END) AS eq, sum(CASE WHEN a.w <> b.w THEN 1 ELSE 0 END) AS ne, "
   "sum(CASE WHEN a.b = b.b THEN 1 ELSE 0 END) AS beq FROM words a JOIN words b ON a.k = b.k + 24",
};

template <bool machineCode>
class ShortStringOrderSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? std::vector<std::string>{"--initial-compilation-mode=o"} : std::vector<std::string>{});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using ShortStringOrderQueries = ShortStringOrderSuite<false>;
using MachineCodeShortStringOrderQueries = ShortStringOrderSuite<true>;

TEST_F(ShortStringOrderQueries, StringsOrderAsTheirBytes) { servers->expectSameAnswers(orders); }
TEST_F(MachineCodeShortStringOrderQueries, StringsOrderAsTheirBytes) { servers->expectSameAnswers(orders); }

}
}
