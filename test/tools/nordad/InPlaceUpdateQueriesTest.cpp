// Updates of tables in the column layout over psql on nordad (through the VM and through machine code),
// against PostgreSQL 15 holding the same tables:
// columns outside every index key change in place (short and long strings, NULLs to values and back, columns
// whose NULL bits share a byte, every storage class), key columns by removal and insertion; the rows read alike
// through scans, index lookups and index joins, in the updating transaction, after savepoints and rollbacks,
// and after NOT NULL errors that change nothing.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true", "--experimental-storage-options=true",
                                           "--experimental-layout-columndynamic=true", "--experimental-savepoint=true"};

// Eight nullable columns after the key fill one null byte; n9 starts the next.
const std::string columns =
   "(id integer PRIMARY KEY, s text, b boolean, n numeric(10, 2), f double precision, sm smallint, big bigint, "
   "t text NOT NULL, n9 integer, d date)";
const std::vector<std::string> rows = {
   "INSERT INTO w SELECT g, CASE WHEN g % 5 = 0 THEN NULL ELSE 's' || g END, g % 2 = 0, g / 4.0, g * 0.5, "
   "(g % 100)::smallint, g * 100000000000, 'text of row ' || g, CASE WHEN g % 3 = 0 THEN NULL ELSE g END, "
   "date '2020-01-01' + g FROM generate_series(1, 3000) g",
   "INSERT INTO plain SELECT g % 10, 'p' || g, CASE WHEN g % 4 = 0 THEN NULL ELSE g END FROM generate_series(1, 500) g",
   "ANALYZE w",
   "ANALYZE plain",
};

std::vector<std::string> schemaWith(const std::string& keyed, const std::string& unkeyed) {
   std::vector<std::string> schema = {"CREATE TABLE w " + columns + keyed, "CREATE TABLE plain (g integer, v text, x integer)" + unkeyed};
   schema.insert(schema.end(), rows.begin(), rows.end());
   return schema;
}

PsqlServerPair* makeServersWith(std::vector<std::string> arguments) {
   arguments.insert(arguments.end(), settings.begin(), settings.end());
   return new PsqlServerPair(arguments, {}, schemaWith(" WITH (layout = columndynamic, keyindextype = tree)", " WITH (layout = columndynamic)"),
                             schemaWith("", ""));
}

class InPlaceUpdateQueries : public PsqlServerPairSuite<InPlaceUpdateQueries> {
   public:
   static PsqlServerPair* makeServers() { return makeServersWith({}); }
};

// The same changes through machine code from the first row on.
class InPlaceUpdateQueriesInMachineCode : public PsqlServerPairSuite<InPlaceUpdateQueriesInMachineCode> {
   public:
   static PsqlServerPair* makeServers() { return makeServersWith({"--initial-compilation-mode=o"}); }
};

const std::string readBack = "SELECT id, s, b, n, f, sm, big, t, n9, d FROM w WHERE id IN (1, 2, 5, 10, 15, 30, 2999) ORDER BY id";

// Every storage class changes in place and reads back through the key and through a scan.
const std::vector<std::vector<std::string>> inPlaceChanges = {
   {"BEGIN", "UPDATE w SET s = 'a string longer than twelve bytes ' || id, b = NOT b, n = n * 2, f = -f, sm = sm + 1, big = -big, "
             "t = 'short', n9 = 7, d = d + 1 WHERE id % 5 = 0",
    readBack, "SELECT count(*), count(s), count(n9), sum(n), sum(sm), sum(big) FROM w",
    "SELECT id, s, n9 FROM w WHERE id = 10", "ROLLBACK"},
   {readBack},
   {"BEGIN", "UPDATE w SET s = NULL, n9 = NULL, d = NULL WHERE id <= 10", "UPDATE w SET s = 'back', n9 = -1 WHERE id = 5",
    readBack, "SELECT count(*) FROM w WHERE s IS NULL", "SELECT count(*) FROM w WHERE n9 IS NULL", "SELECT id, s FROM w WHERE id = 2",
    "ROLLBACK"},
   {"BEGIN", "UPDATE w SET s = s WHERE id = 1", "UPDATE w SET t = t || '!' WHERE id BETWEEN 2 AND 4 RETURNING id, t",
    "UPDATE w SET t = t || '!'", "SELECT count(*) FROM w WHERE t LIKE '%!!'",
    "SELECT t FROM w WHERE id = 2999", "ROLLBACK"},
   {"BEGIN", "UPDATE plain SET v = v || ' and more than twelve', x = NULL WHERE g = 3", "UPDATE plain SET x = 0 WHERE x IS NULL AND g <> 3",
    "SELECT g, count(*), count(x), sum(x), min(v), max(v) FROM plain GROUP BY g ORDER BY g", "ROLLBACK"},
   {"SELECT g, count(*), count(x), sum(x), min(v), max(v) FROM plain GROUP BY g ORDER BY g"},
};

// A row changed several times in one transaction, savepoints rolled back between, and the key changed beside other
// columns (removal and insertion).
const std::vector<std::vector<std::string>> repeatedChanges = {
   {"BEGIN", "UPDATE w SET s = 'one' WHERE id = 2", "SAVEPOINT a", "UPDATE w SET s = 'two that is rather long', n9 = NULL WHERE id = 2",
    "SELECT s, n9 FROM w WHERE id = 2", "ROLLBACK TO SAVEPOINT a", "SELECT s, n9 FROM w WHERE id = 2",
    "UPDATE w SET s = 'three', b = NULL WHERE id = 2", "SELECT s, b, n9 FROM w WHERE id = 2", "COMMIT"},
   {"SELECT s, b, n9 FROM w WHERE id = 2"},
   {"BEGIN", "UPDATE w SET id = id + 10000, s = 'moved' WHERE id BETWEEN 20 AND 25", "UPDATE w SET s = 'kept' WHERE id = 10021",
    "SELECT id, s, n9 FROM w WHERE id = 10021 OR id = 21 ORDER BY id", "SELECT count(*) FROM w", "ROLLBACK"},
   {"SELECT id, s, n9 FROM w WHERE id BETWEEN 19 AND 26 ORDER BY id"},
   {"UPDATE w SET t = NULL WHERE id = 3", "SELECT t FROM w WHERE id = 3"},
   {"BEGIN", "UPDATE w SET s = 'joined' WHERE id = 7", "SELECT p.g, w.s FROM plain p JOIN w ON w.id = p.g WHERE p.g = 7 ORDER BY p.v LIMIT 3",
    "ROLLBACK"},
};

TEST_F(InPlaceUpdateQueries, ColumnsOutsideTheKeyChangeInPlace) {
   servers->expectSameAnswers(inPlaceChanges);
}

TEST_F(InPlaceUpdateQueries, RepeatedChangesSavepointsAndKeyChanges) {
   servers->expectSameAnswers(repeatedChanges);
}

TEST_F(InPlaceUpdateQueriesInMachineCode, ColumnsOutsideTheKeyChangeInPlace) {
   servers->expectSameAnswers(inPlaceChanges);
}

TEST_F(InPlaceUpdateQueriesInMachineCode, RepeatedChangesSavepointsAndKeyChanges) {
   servers->expectSameAnswers(repeatedChanges);
}

}
}
