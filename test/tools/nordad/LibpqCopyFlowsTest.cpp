// COPY as libpq clients drive it, on nordad and PostgreSQL 15: data handed over in pieces that cut rows, quoted
// fields and characters apart; a bad row, bad UTF-8 or the client's own failure in the middle of the stream, which
// keep nothing and leave an enclosing transaction block failed; and COPY through the extended protocol (a
// PQexecParams), in and out. The bytes of COPY TO STDOUT are compared as one stream: how they are cut into
// messages is the server's choice. A COPY of more columns than libpq's copy responses hold is refused.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct LibpqCopyFlows : SharedDifferentialServers<LibpqCopyFlows> {
   // A COPY may share its query string with the statements after it.
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-multipart-queries=true"};
   static inline const std::vector<std::string> schema = {"CREATE TABLE loaded (a integer, b text)"};
};

struct CopyIn {
   std::string statement;
   std::vector<std::string> pieces;
   // The client's failure message, sent instead of the end of the data; empty for none.
   std::string failure;
   bool inBlock = false;
   bool extended = false;
};

std::string outcome(const PgResult& result) {
   if (result.status() == PGRES_COMMAND_OK || result.status() == PGRES_TUPLES_OK) return PQcmdStatus(result.result);
   return "error " + result.sqlstate();
}

std::string rowsOf(PGconn* connection, const char* query) {
   PgResult rows(PQexec(connection, query));
   if (rows.status() != PGRES_TUPLES_OK) return "error " + rows.sqlstate();
   std::string text;
   for (int r = 0; r < PQntuples(rows.result); ++r)
      for (int c = 0; c < PQnfields(rows.result); ++c)
         text += std::string(c ? "|" : r ? ";" : "") + (PQgetisnull(rows.result, r, c) ? "NULL" : PQgetvalue(rows.result, r, c));
   return text;
}

// What the COPY's end answers, what a statement after it in the block answers, and the rows the table keeps.
std::string copyInAnswer(const std::string& connectionInfo, const CopyIn& copy) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   PgResult emptied(PQexec(pg.connection, "DELETE FROM loaded"));
   if (emptied.status() != PGRES_COMMAND_OK) return "delete: " + outcome(emptied);
   if (copy.inBlock) PgResult(PQexec(pg.connection, "BEGIN"));
   PgResult started(copy.extended ? PQexecParams(pg.connection, copy.statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                                  : PQexec(pg.connection, copy.statement.c_str()));
   if (started.status() != PGRES_COPY_IN) return "no copy: " + outcome(started);
   for (const std::string& piece : copy.pieces)
      if (PQputCopyData(pg.connection, piece.data(), static_cast<int>(piece.size())) != 1) return "cannot send";
   if (PQputCopyEnd(pg.connection, copy.failure.empty() ? nullptr : copy.failure.c_str()) != 1) return "cannot end";
   std::string answer;
   while (PGresult* raw = PQgetResult(pg.connection)) answer += outcome(PgResult(raw));
   if (copy.inBlock) {
      answer += ", then " + outcome(PgResult(PQexec(pg.connection, "SELECT 1")));
      PgResult(PQexec(pg.connection, "ROLLBACK"));
   }
   return answer + ", kept " + rowsOf(pg.connection, "SELECT a, b FROM loaded ORDER BY a");
}

// Every byte of a COPY TO STDOUT, then its end.
std::string copyOutAnswer(const std::string& connectionInfo, const std::string& statement, bool extended) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   PgResult started(extended ? PQexecParams(pg.connection, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                             : PQexec(pg.connection, statement.c_str()));
   if (started.status() != PGRES_COPY_OUT) return "no copy: " + outcome(started);
   std::string data;
   char* buffer = nullptr;
   int length;
   while ((length = PQgetCopyData(pg.connection, &buffer, 0)) > 0) {
      data.append(buffer, static_cast<size_t>(length));
      PQfreemem(buffer);
   }
   if (length != -1) return "copy failed: " + std::string(PQerrorMessage(pg.connection));
   while (PGresult* raw = PQgetResult(pg.connection)) data += outcome(PgResult(raw));
   return data;
}

// One byte per message, so that rows, a quoted CSV field and a two- or three-byte character are cut apart.
std::vector<std::string> bytewise(const std::string& text) {
   std::vector<std::string> pieces;
   for (char byte : text) pieces.emplace_back(1, byte);
   return pieces;
}

TEST_F(LibpqCopyFlows, DataInPiecesLoadsAndFailuresMidStreamKeepNothing) {
   const std::vector<CopyIn> cases = {
      {"COPY loaded FROM STDIN", bytewise("1\th\xc3\xa9llo\n2\t\xe2\x82\xac uro\n3\t\\N\n"), ""},
      {"COPY loaded FROM STDIN (FORMAT csv)", bytewise("4,\"a\nb\"\n5,\"\"\"q\"\"\"\n6,\n"), ""},
      {"COPY loaded FROM STDIN (FORMAT csv)", {"7,\"one ", "piece\"\n8,", "x\n"}, ""},
      // A row that does not convert, in the middle and at the end.
      {"COPY loaded FROM STDIN", {"1\tone\n", "bad\trow\n", "2\ttwo\n"}, ""},
      {"COPY loaded FROM STDIN", {"1\tone\n2\ttwo\nthree\tthree\n"}, ""},
      {"COPY loaded FROM STDIN", {"1\tbad\xff\n"}, ""},
      // The client gives up after sending rows.
      {"COPY loaded FROM STDIN", {"1\tone\n"}, "the client gave up", false},
      {"COPY loaded FROM STDIN", {}, "nothing sent", false},
      // In a block: a failed COPY fails the block.
      {"COPY loaded FROM STDIN", {"1\tone\nx\ty\n"}, "", true, false},
      {"COPY loaded FROM STDIN", {"1\tone\n"}, "given up in a block", true, false},
      {"COPY loaded FROM STDIN", {"1\tone\n2\ttwo\n"}, "", true, false},
      // Through the extended protocol.
      {"COPY loaded FROM STDIN", {"1\tone\n", "2\ttwo\n"}, "", false, true},
      {"COPY loaded (b, a) FROM STDIN (FORMAT csv)", {"x,1\n", "y,z\n"}, "", false, true},
      // libpq's Sync is already queued behind the Execute when the client gives up or a row fails.
      {"COPY loaded FROM STDIN", {"1\tone\n"}, "given up over the extended protocol", false, true},
      {"COPY loaded FROM STDIN", {"1\tone\n"}, "given up in a block over the extended protocol", true, true},
      {"COPY loaded FROM STDIN", {"1\tone\nx\ty\n"}, "", true, true},
      // Statements after the COPY in the same query string run once the data ends, and none of them after a failure.
      {"COPY loaded FROM STDIN; INSERT INTO loaded VALUES (9, 'after')", {"1\tone\n"}, ""},
      {"COPY loaded FROM STDIN; INSERT INTO loaded VALUES (9, 'after')", {"1\tone\nx\ty\n"}, ""},
      {"COPY loaded FROM STDIN; INSERT INTO loaded VALUES (9, 'after')", {"1\tone\n"}, "given up before the insert"},
   };
   for (const CopyIn& copy : cases) {
      const std::string expected = copyInAnswer(postgres->connectionInfo(), copy);
      ASSERT_EQ(expected.find("no copy"), std::string::npos) << expected;
      EXPECT_EQ(copyInAnswer(nordad->connectionInfo(), copy), expected) << copy.statement << " " << copy.pieces.size() << " pieces";
   }
}

TEST_F(LibpqCopyFlows, CopyToStdoutSendsTheSameBytesOverBothProtocols) {
   const std::vector<std::string> statements = {
      "COPY (SELECT g, 'r' || g FROM generate_series(1, 3) g) TO STDOUT",
      "COPY (SELECT g, NULL AS n, E'tab\\there' AS t FROM generate_series(1, 2) g) TO STDOUT (FORMAT csv, HEADER true)",
      "COPY (SELECT 1 WHERE false) TO STDOUT",
   };
   for (const std::string& statement : statements)
      for (bool extended : {false, true})
         EXPECT_EQ(copyOutAnswer(nordad->connectionInfo(), statement, extended), copyOutAnswer(postgres->connectionInfo(), statement, extended))
            << statement << (extended ? " (extended)" : "");
}

// The columns 0, 1, ... count - 1 of one row as a select list, or as a table's column definitions.
std::string columnList(unsigned count, bool definitions) {
   std::string list;
   for (unsigned i = 0; i < count; ++i) list += (i ? ", " : "") + (definitions ? "c" + std::to_string(i) + " integer" : std::to_string(i % 10));
   return list;
}

TEST_F(LibpqCopyFlows, ACopyOfMoreColumnsThanLibpqTakesIsRefusedAndTheConnectionLivesOn) {
   // libpq gives up the connection on a CopyInResponse or CopyOutResponse of more than 30000 bytes, 14997 columns and
   // more; PostgreSQL has no such tables or select lists, so nordad answers alone.
   PgConnection pg(nordad->connectionInfo() + " connect_timeout=30");
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   PgResult created(PQexec(pg.connection, ("CREATE TABLE wide (" + columnList(14997, true) + ")").c_str()));
   ASSERT_EQ(created.status(), PGRES_COMMAND_OK) << created.sqlstate();
   std::string row;
   for (unsigned i = 0; i < 14996; ++i) row += (i ? "\t" : "") + std::to_string(i % 10);
   EXPECT_EQ(copyOutAnswer(nordad->connectionInfo(), "COPY (SELECT " + columnList(14996, false) + ") TO STDOUT", false), row + "\nCOPY 1");
   for (const std::string& statement : {"COPY (SELECT " + columnList(14997, false) + ") TO STDOUT", std::string("COPY wide TO STDOUT"),
           std::string("COPY wide FROM STDIN")}) {
      PgResult refused(PQexec(pg.connection, statement.c_str()));
      EXPECT_EQ(outcome(refused), "error 54011") << statement.substr(0, 40);
      EXPECT_EQ(rowsOf(pg.connection, "SELECT count(*) FROM wide"), "0") << statement.substr(0, 40);
   }
}

}
}
