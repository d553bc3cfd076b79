// DECLARE, FETCH, MOVE and CLOSE on nordad against PostgreSQL 15: the rows of every fetch form in the order
// the cursor passes them, the counts of FETCH and MOVE in their command tags, cursors that end with their
// transaction or outlive it WITH HOLD, walks over many chunks on the VM and as machine code, and the SQL states
// of the errors. The statements of each test run in order in one session of each server. And the trace lines of
// the chunk walk.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, s text)",
   "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, NULL), (4, 'four'), (5, 'five')",
   "CREATE TABLE e (a integer)",
   // More rows than one chunk of a cursor's row index holds (10000), with NULLs, long text and other kinds.
   "CREATE TABLE big (i integer, s text, n numeric(12, 2), d date, f double precision, b boolean)",
   "INSERT INTO big SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE repeat('x', i % 50) || i END, i * 1.25, "
   "DATE '2020-01-01' + i % 1000, CASE WHEN i % 5 = 0 THEN NULL ELSE i / 8.0 END, i % 3 = 0 FROM generate_series(1, 25000) AS g(i)",
};

class CursorQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameChanges(const std::vector<std::string>& statements) { servers->expectSameChanges(statements); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> CursorQueries::servers;

TEST_F(CursorQueries, FetchAndMoveFormsPassTheRowsInTheirOrder) {
   expectSameChanges({
      "BEGIN",
      "DECLARE c CURSOR FOR SELECT * FROM t ORDER BY a",
      "FETCH 2 FROM c",
      "FETCH NEXT c",
      "FETCH BACKWARD 2 FROM c",
      "FETCH ALL c",
      "FETCH NEXT FROM c",
      "FETCH PRIOR FROM c",
      "FETCH BACKWARD ALL FROM c",
      "FETCH FIRST FROM c",
      "FETCH LAST FROM c",
      "FETCH ABSOLUTE 2 FROM c",
      "FETCH ABSOLUTE -1 FROM c",
      "FETCH ABSOLUTE 0 FROM c",
      "FETCH ABSOLUTE 9 FROM c",
      "FETCH ABSOLUTE -9 FROM c",
      "FETCH RELATIVE 3 FROM c",
      "FETCH RELATIVE 0 FROM c",
      "FETCH RELATIVE -2 FROM c",
      "FETCH FORWARD -2 FROM c",
      "FETCH -1 FROM c",
      "FETCH FORWARD 0 FROM c",
      "FETCH BACKWARD -2 IN c",
      "FETCH FORWARD ALL FROM c",
      "FETCH BACKWARD FROM c",
      "FETCH FORWARD FROM c",
      "FETCH c",
      "MOVE ABSOLUTE 1 IN c",
      "MOVE 2 FROM c",
      "FETCH NEXT FROM c",
      "MOVE BACKWARD ALL FROM c",
      "MOVE ALL FROM c",
      "MOVE FORWARD 3 FROM c",
      "MOVE LAST FROM c",
      "MOVE c",
      "FETCH PRIOR FROM c",
      "CLOSE c",
      "COMMIT",
   });
}

TEST_F(CursorQueries, EmptyResultsAndComputedColumns) {
   expectSameChanges({
      "BEGIN",
      "DECLARE empty CURSOR FOR SELECT a FROM e",
      "FETCH NEXT FROM empty",
      "FETCH PRIOR FROM empty",
      "FETCH ALL FROM empty",
      "MOVE LAST FROM empty",
      "FETCH BACKWARD ALL FROM empty",
      "DECLARE expr SCROLL CURSOR FOR SELECT a * 10 AS ten, upper(s) AS big, a > 2 AS late FROM t WHERE a <> 3 ORDER BY a DESC",
      "FETCH 3 FROM expr",
      "FETCH BACKWARD 1 FROM expr",
      "DECLARE v NO SCROLL CURSOR FOR SELECT a, s FROM t WHERE a < 3 ORDER BY a",
      "FETCH FORWARD 5 FROM v",
      "CLOSE ALL",
      "COMMIT",
   });
}

TEST_F(CursorQueries, CursorsEndWithTheirTransactionUnlessHeld) {
   expectSameChanges({
      "BEGIN",
      "DECLARE gone CURSOR FOR SELECT a FROM t ORDER BY a",
      "DECLARE kept CURSOR WITH HOLD FOR SELECT a FROM t ORDER BY a",
      "FETCH 1 FROM kept",
      "COMMIT",
      "FETCH 1 FROM gone",
      "FETCH 2 FROM kept",
      // Its rows were read when it was declared.
      "INSERT INTO t VALUES (6, 'six')",
      "FETCH ALL FROM kept",
      "DELETE FROM t WHERE a = 6",
      "CLOSE kept",
      "FETCH 1 FROM kept",
      "BEGIN",
      "DECLARE dropped CURSOR WITH HOLD FOR SELECT a FROM t",
      "ROLLBACK",
      "FETCH 1 FROM dropped",
      "DECLARE outside CURSOR WITH HOLD FOR SELECT a FROM t ORDER BY a",
      "FETCH 2 FROM outside",
      "CLOSE outside",
   });
}

// The rows are kept as they were computed and come back the same on every pass, across the ends of chunks.
TEST_F(CursorQueries, RowsOfManyChunksComeBackAsTheyWereStored) {
   expectSameChanges({
      "BEGIN",
      "DECLARE c SCROLL CURSOR FOR SELECT i, s, n, d, f, b, s || '!' AS t FROM big ORDER BY i DESC",
      "FETCH ABSOLUTE 9999 FROM c",
      "FETCH 3 FROM c",
      "FETCH BACKWARD 4 FROM c",
      "FETCH ABSOLUTE 20001 FROM c",
      "FETCH RELATIVE -10000 FROM c",
      "FETCH LAST FROM c",
      "FETCH PRIOR FROM c",
      "MOVE ABSOLUTE 10003 IN c",
      "FETCH BACKWARD 6 FROM c",
      "MOVE BACKWARD ALL IN c",
      "FETCH FORWARD 2 FROM c",
      "DECLARE g CURSOR FOR SELECT b, count(*), sum(n), min(s), max(d) FROM big GROUP BY b ORDER BY b",
      "FETCH ALL FROM g",
      "DECLARE k CURSOR FOR SELECT 1 AS one, 'two' AS two, NULL::integer AS three",
      "FETCH ALL FROM k",
      "DECLARE j CURSOR FOR SELECT t.a, big.s FROM t JOIN big ON big.i = t.a * 1000 ORDER BY t.a",
      "FETCH 2 FROM j",
      "FETCH ALL FROM j",
      "COMMIT",
   });
}

// The walks over a cursor's chunks, on the VM and as machine code.
template <class Code>
class CursorWalks : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(CursorWalks, CodeKinds);

// Every fetch form over a cursor of two and a half chunks: ranges that start, end or turn at the ends of chunks,
// forwards and backwards, counts that run past either end, and the positions they leave.
TYPED_TEST(CursorWalks, FetchFormsCrossChunksInBothDirections) {
   this->servers->expectSameChanges({
      "BEGIN",
      "DECLARE c SCROLL CURSOR FOR SELECT i, s FROM big ORDER BY i",
      "MOVE 9998 IN c",
      "FETCH 3 FROM c",
      "FETCH BACKWARD 3 FROM c",
      "FETCH FORWARD 10002 FROM c",
      "FETCH BACKWARD 10001 FROM c",
      "FETCH ABSOLUTE 10000 FROM c",
      "FETCH ABSOLUTE 10001 FROM c",
      "FETCH ABSOLUTE -5001 FROM c",
      "FETCH RELATIVE -10000 FROM c",
      "FETCH RELATIVE 20000 FROM c",
      "FETCH -3 FROM c",
      "FETCH FORWARD -10003 FROM c",
      "MOVE ABSOLUTE 20003 IN c",
      "FETCH BACKWARD -2 FROM c",
      "FETCH 30000 FROM c",
      "FETCH NEXT FROM c",
      "FETCH BACKWARD 2 FROM c",
      "MOVE ALL IN c",
      "FETCH BACKWARD 15001 FROM c",
      "FETCH RELATIVE 0 FROM c",
      "FETCH BACKWARD ALL FROM c",
      "FETCH PRIOR FROM c",
      "FETCH ABSOLUTE 30000 FROM c",
      "FETCH BACKWARD 40000 FROM c",
      "FETCH ALL FROM c",
      "MOVE BACKWARD 5000 IN c",
      "FETCH ALL FROM c",
      "CLOSE c",
      // The rows of an unordered query are stored as its workers make them: all of them, in some order.
      "DECLARE u SCROLL CURSOR FOR SELECT i FROM big WHERE i % 3 <> 0",
      "MOVE ALL IN u",
      "MOVE BACKWARD ALL IN u",
      "MOVE FORWARD 20000 IN u",
      // A sequence's rows come from the workers of its own pipeline.
      "DECLARE s SCROLL CURSOR FOR SELECT g, g * 2 AS h FROM generate_series(1, 15000) g",
      "FETCH ABSOLUTE 10001 FROM s",
      "FETCH BACKWARD 3 FROM s",
      "DECLARE l CURSOR FOR SELECT g FROM generate_series(1, 250000) g",
      "MOVE ALL IN l",
      "COMMIT",
   });
}

// PostgreSQL reads no count beyond 32 bits; here counts keep their 64 bits, so a large count goes as far as the
// rows go instead of being cut to its low 32 bits (4294967297 would read as 1, 4294967298 as 2, -4294967295 as 1).
TEST_F(CursorQueries, CountsBeyondThirtyTwoBitsAreNotCutShort) {
   servers->expectAnswersAs({
      {"BEGIN", "BEGIN"},
      {"DECLARE wide SCROLL CURSOR FOR SELECT a FROM t ORDER BY a", "DECLARE wide SCROLL CURSOR FOR SELECT a FROM t ORDER BY a"},
      {"FETCH 4294967297 FROM wide", "FETCH ALL FROM wide"},
      {"FETCH BACKWARD 4294967298 FROM wide", "FETCH BACKWARD ALL FROM wide"},
      {"FETCH ABSOLUTE 4294967298 FROM wide", "FETCH ABSOLUTE 2147483647 FROM wide"},
      {"FETCH PRIOR FROM wide", "FETCH PRIOR FROM wide"},
      {"FETCH ABSOLUTE -4294967295 FROM wide", "FETCH ABSOLUTE -2147483647 FROM wide"},
      {"FETCH NEXT FROM wide", "FETCH NEXT FROM wide"},
      {"FETCH RELATIVE 9223372036854775807 FROM wide", "FETCH RELATIVE 2147483647 FROM wide"},
      {"FETCH RELATIVE -9223372036854775808 FROM wide", "FETCH RELATIVE -2147483647 FROM wide"},
      {"FETCH FORWARD 9223372036854775807 FROM wide", "FETCH FORWARD ALL FROM wide"},
      {"MOVE BACKWARD 4294967297 IN wide", "MOVE BACKWARD ALL IN wide"},
      {"FETCH NEXT FROM wide", "FETCH NEXT FROM wide"},
      {"ROLLBACK", "ROLLBACK"},
   });
}

TEST_F(CursorQueries, ErrorsAnswerTheirSqlStates) {
   expectSameChanges({
      "DECLARE nohold CURSOR FOR SELECT a FROM t",
      "FETCH 1 FROM nowhere",
      "MOVE 1 FROM nowhere",
      "CLOSE nowhere",
      "BEGIN",
      "DECLARE twice CURSOR FOR SELECT a FROM t",
      "DECLARE twice CURSOR FOR SELECT a FROM t",
      "ROLLBACK",
      "BEGIN",
      "DECLARE both SCROLL NO SCROLL CURSOR FOR SELECT a FROM t",
      "ROLLBACK",
      "BEGIN",
      "DECLARE forward NO SCROLL CURSOR FOR SELECT a FROM t ORDER BY a",
      "FETCH 2 FROM forward",
      "FETCH PRIOR FROM forward",
      "ROLLBACK",
      "BEGIN",
      "DECLARE once CURSOR FOR SELECT a FROM t ORDER BY a",
      "CLOSE once",
      "FETCH NEXT FROM once",
      "ROLLBACK",
      "FETCH 1 FROM once",
   });
}

// At trace level 4 a fetch's walk prints its range ("scanCursor": first and end chunk, first and end entry), each
// chunk ("scanCursorChunk": chunk, first and end entry) and each row ("scanCursorTuple": chunk, entry); a fetch
// that passes no row prints nothing.
TEST(CursorScanTrace, LinesNameTheChunksAndEntriesAFetchWalks) {
   ServedNordad nordad({"--codegen-trace-level=4"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"BEGIN", "DECLARE c SCROLL CURSOR FOR SELECT g FROM generate_series(1, 20005) g ORDER BY g",
                                                "MOVE 9998 IN c", "FETCH 3 FROM c", "FETCH BACKWARD 2 FROM c", "MOVE ALL IN c", "FETCH 2 FROM c",
                                                "COMMIT"}),
             "9999\n10000\n10001\n10000\n9999\n");
   std::istringstream output(nordad.output());
   std::vector<std::string> lines;
   for (std::string line; std::getline(output, line);)
      if (line.starts_with("scanCursor")) lines.push_back(line);
   const std::vector<std::string> expected = {
      "scanCursor 0 2 9998 1", "scanCursorChunk 0 9998 10000", "scanCursorTuple 0 9998", "scanCursorTuple 0 9999",
      "scanCursorChunk 1 0 1", "scanCursorTuple 1 0",
      // Backwards: the end lies one entry before the last row.
      "scanCursor 0 -1 9999 9997", "scanCursorChunk 0 9999 9997", "scanCursorTuple 0 9999", "scanCursorTuple 0 9998",
   };
   EXPECT_EQ(lines, expected);
}

}
}
