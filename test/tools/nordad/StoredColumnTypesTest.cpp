// Rows of every stored column type go in by INSERT (one row, several rows, INSERT ... SELECT of many rows) and by
// COPY FROM STDIN and read back as on PostgreSQL 15, whether the statements run as VM code or as machine code: the
// table's own machine code stores them either way. After ALTER TABLE ADD and DROP COLUMN the table's new code
// stores rows of its new shape, next to the rows it migrated.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const char* const createEvery =
   "CREATE TABLE every (id integer NOT NULL, s smallint, i integer, b bigint, n numeric(10, 2), w numeric(18, 8), "
   "r real, d double precision, f boolean, c1 char(1), v varchar(8), t text, y bytea, dt date, tm time, ts timestamp, "
   "tz timestamptz, iv interval, u uuid, j json)";

// Every column read back in text; the instants of the time zone's and of the intervals, whose texts follow
// settings of their own.
const char* const readEvery =
   "SELECT id, s, i, b, n, w, r::float8, d, f, c1, v, t, y, dt, tm, ts, extract(epoch FROM tz), extract(epoch FROM iv), u, "
   "j::text FROM every "
   "ORDER BY id";

// Rows 1000 .. 4999 computed from their number, NULLs among them; loaded in one statement, as a bulk insert.
const char* const insertMany =
   "INSERT INTO every SELECT g, (g % 30000)::smallint, g * 7, g::bigint * 1000003, g * 0.25, g + g * 0.00000001, g * 0.5, "
   "g::float8 / 8, g % 2 = 0, CASE WHEN g % 5 = 0 THEN NULL ELSE chr(65 + g % 26) END, 'v' || g % 1000, "
   "CASE WHEN g % 7 = 0 THEN NULL ELSE repeat('t', g % 20) || g END, CASE WHEN g % 3 = 0 THEN NULL ELSE ('x' || g)::bytea END, "
   "date '2000-01-01' + g, time '00:00' + g * interval '1 second', timestamp '2000-01-01' + g * interval '1 minute', "
   "timestamptz '2000-01-01 00:00:00+00' + g * interval '1 hour', g * interval '1 minute', "
   "CASE WHEN g % 4 = 0 THEN NULL ELSE ('a0eebc99-9c0b-4ef8-bb6d-6bb9bd38' || (1000 + g))::uuid END, "
   "('{\"g\": ' || g || '}')::json FROM generate_series(1000, 4999) AS r(g)";

// Text rows: values at their types' edges, strings just short of and beyond twelve bytes, escapes and NULLs.
const std::string copiedRows =
   "20\t-32768\t-2147483648\t-9223372036854775808\t-99999999.99\t-9999999999.99999999\t-0.375\t1e+300\tf\tz\tabcdefgh\t"
   "twelve bytes\t\\\\x00ff5c\t0001-01-01\t00:00:00\t1900-02-28 23:59:59.999999\t1970-01-01 00:00:00+00\t-1 days -00:00:01\t"
   "00000000-0000-0000-0000-000000000000\t[]\n"
   "21\t32767\t2147483647\t9223372036854775807\t99999999.99\t9999999999.99999999\t1048576.5\t-2.5e-300\tt\t \t\t"
   "thirteen byte\t\\\\x\t9999-12-31\t23:59:59.999999\t2200-12-31 00:00:00\t2038-01-19 03:14:07+00\t9999 years 11 mons 30 days 23:59:59.999999\t"
   "ffffffff-ffff-ffff-ffff-ffffffffffff\t{\"a\": [1, \"x\\\\ty\"]}\n"
   "22\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n"
   "23\t0\t0\t0\t0\t0\t0\t0\tt\té\tä-\\\\-\\t\ttab\\there\\nnew line\t\\\\x0a\t2024-02-29\t12:00\t2024-02-29 12:00\t"
   "2024-02-29 12:00:00+05:30\t1 mon 2 days 03:04:05.5\tA0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11\t\"text\"\n";

template <class Code>
class StoredColumnTypes : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(std::vector<std::string>{}, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   void SetUp() override { servers->runOnBoth("DROP TABLE IF EXISTS every"); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(StoredColumnTypes, CodeKinds);

TYPED_TEST(StoredColumnTypes, InsertedAndCopiedRowsReadBackExactly) {
   auto& servers = *this->servers;
   servers.runOnBoth(createEvery);
   servers.expectSameChanges({
      "INSERT INTO every VALUES (1, 12, 123456, 1234567890123, 12345.67, 0.00000001, 1.25, 2.5e-10, true, 'q', 'varchar8', "
      "'a text longer than twelve bytes', '\\x0102', '1999-12-31', '13:14:15.5', '2001-02-03 04:05:06.789', "
      "'2001-02-03 04:05:06+02', '1 year 2 mons 3 days 04:05:06.5', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', "
      "'{\"a\": [1, \"x\"]}')",
      "INSERT INTO every (id) VALUES (2)",
      "INSERT INTO every (id, t, y, j) VALUES (3, 'twelve bytes', '', '{}'), (4, '', '\\x', 'null'), "
      "(5, 'thirteen byte', 'abc', '[1, 2]')",
   });
   servers.expectSameChanges({insertMany});
   servers.copyIntoBoth("COPY every FROM STDIN", copiedRows);
   servers.expectSameAnswers({
      readEvery,
      "SELECT count(*), count(c1), count(t), count(y), count(u), sum(s), sum(i), sum(b % 1000000)::text, sum(n), sum(w) FROM every",
      "SELECT id, length(t), octet_length(y), length(v) FROM every WHERE t IS NULL OR y IS NULL OR id < 100 ORDER BY id",
      // Columns of every width in another order than the table's, and a residual test of columns not returned.
      "SELECT f, c1, dt, s, u, t, extract(epoch FROM iv), b, id FROM every WHERE i % 3 = 1 OR d > 400 OR r IS NULL ORDER BY id",
   });
   // An update reads its rows' tuple ids beside the columns.
   servers.expectSameChanges({"UPDATE every SET b = b + i, f = NOT f WHERE f AND s % 7 = 1"});
   servers.expectSameAnswers({"SELECT id, b, f, s FROM every ORDER BY id"});
}

// The table's code made for its new columns stores rows of the new shape by INSERT and COPY; the migrated rows
// keep their values and get the added columns' defaults.
TYPED_TEST(StoredColumnTypes, RowsGoIntoTheCodeOfTheChangedTable) {
   auto& servers = *this->servers;
   servers.runOnBoth(createEvery);
   servers.expectSameChanges({insertMany});
   servers.copyIntoBoth("COPY every FROM STDIN", copiedRows);
   servers.runOnBoth("ALTER TABLE every ADD COLUMN extra integer DEFAULT 5, ADD COLUMN note text");
   servers.expectSameChanges({
      "INSERT INTO every (id, s, t, extra, note) VALUES (30, 1, 'after the add', 6, 'a note longer than twelve')",
      "INSERT INTO every (id, note) SELECT g, 'n' || g FROM generate_series(5000, 6999) AS r(g)",
   });
   servers.copyIntoBoth("COPY every (id, extra, note, dt) FROM STDIN", "31\t\\N\tcopied\t2020-01-01\n32\t-1\t\\N\t\\N\n");
   servers.expectSameAnswers({
      "SELECT id, s, t, dt, extra, note FROM every ORDER BY id",
      "SELECT count(*), count(extra), sum(extra), count(note), sum(i), sum(n), sum(b % 1000000)::text FROM every",
   });
   servers.runOnBoth("ALTER TABLE every DROP COLUMN s, DROP COLUMN j, DROP COLUMN extra");
   servers.expectSameChanges({
      "INSERT INTO every (id, i, t, note, u) VALUES (40, 4, 'after the drop', 'kept', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12')",
      "INSERT INTO every (id, b, note) SELECT g, g, 'm' || g FROM generate_series(7000, 8999) AS r(g)",
   });
   servers.copyIntoBoth("COPY every (id, note, y, tm) FROM STDIN", "41\tcopied again\t\\\\x00\t01:02:03\n");
   servers.expectSameAnswers({
      "SELECT id, i, b, n, r::float8, d, f, c1, v, t, y, dt, tm, ts, extract(epoch FROM tz), extract(epoch FROM iv), u, note "
      "FROM every ORDER BY id",
      "SELECT count(*), count(note), sum(i), sum(b % 1000000)::text, sum(n), count(u) FROM every",
   });
}

}
}
