// psql's client-side commands (\copy with files and the script's own lines, \gset, \gexec, \crosstabview,
// expanded and csv or html output, interpolated variables, \if) against PostgreSQL 15 over a table of every
// common type, with NULLs and text beyond ASCII: each script answers through psql on nordad as on PostgreSQL.
// pg_isready tells a serving nordad from a port nobody serves; a plain dump PostgreSQL's pg_dump wrote restores
// into a fresh nordad through psql with the same rows, its btree index included, and an archive through
// pg_restore with the same rows.
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (id integer PRIMARY KEY, s text, n numeric(10, 2), d date, ts timestamp, b boolean, "
   "f double precision, big bigint, by bytea)",
   "INSERT INTO t VALUES (1, 'héllo wörld', 1.50, '2020-01-02', '2020-01-02 03:04:05', true, 1.5, 10000000000, '\\x0102'), "
   "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(3, E'tab\\tand,comma\"q', -3.25, '1999-12-31', '1999-12-31 23:59:59', false, -0.5, -1, '\\x')",
   "CREATE TABLE u (a integer UNIQUE, c text NOT NULL)",
   "INSERT INTO u VALUES (1, 'x'), (2, 'ÿ')",
   "CREATE INDEX t_d ON t (d)",
};

const std::vector<std::string> indexCreation = {"--allow-experimental", "--experimental-index-creation=true"};

class PsqlClientCommands : public PsqlServerPairSuite<PsqlClientCommands> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(indexCreation, schema); }
};

TEST_F(PsqlClientCommands, ScriptsAnswerAsOnPostgres) {
   ScratchDirectory folder;
   const std::string file = (folder.path / "t.csv").string();
   const std::string copy = "CREATE TEMPORARY TABLE copied (id integer, s text, n numeric(10, 2), d date, ts timestamp, "
                            "b boolean, f double precision, big bigint, by bytea);\n";
   const char* const scripts[] = {
      // A file written by the client and read back, in csv with a header and in text.
      "\\copy t TO 'FILE' WITH (FORMAT csv, HEADER)\n" "COPYTABLE" "\\copy copied FROM 'FILE' WITH (FORMAT csv, HEADER)\n"
      "SELECT * FROM copied ORDER BY id;\n",
      "\\copy (SELECT * FROM t WHERE id > 1 ORDER BY id) TO 'FILE'\n" "COPYTABLE" "\\copy copied FROM 'FILE'\n"
      "SELECT * FROM copied ORDER BY id;\n",
      "\\copy (SELECT id, s, by FROM t ORDER BY id) TO STDOUT WITH (FORMAT csv, NULL 'nil', QUOTE '''', DELIMITER ';', HEADER)\n",
      // The rows of \copy FROM STDIN are the script's own lines.
      "\\copy u (a, c) FROM STDIN WITH (FORMAT csv)\n3,zwölf\n4,\"a,b\"\n\\.\nSELECT * FROM u ORDER BY a;\n",
      // A row NOT NULL refuses: no row of the load stays, and the server's COPY gives the state.
      "\\copy u FROM STDIN\n5\tfive\n6\t\\N\n\\.\nSELECT count(*) FROM u;\n"
      "COPY u FROM STDIN;\n7\tseven\n8\t\\N\n\\.\n\\echo :SQLSTATE\nSELECT count(*) FROM u;\n",
      "SELECT 1 AS one, 'x y' AS two, NULL AS three \\gset\n\\echo :one :two :three\n"
      "SELECT s AS first_s FROM t WHERE id = 1 \\gset\n\\echo :first_s\n",
      "SELECT 'SELECT ' || g || ' AS g, ' || quote_literal(s) FROM t, generate_series(1, 2) g WHERE id = 1 ORDER BY g \\gexec\n",
      "\\pset tuples_only off\nSELECT id, b, s FROM t ORDER BY 1 \\crosstabview id b s\n"
      "SELECT b, id, n FROM t WHERE b IS NOT NULL ORDER BY 1 \\crosstabview id b n\n",
      "\\pset tuples_only off\n\\x on\nSELECT * FROM t ORDER BY id;\n\\x auto\nSELECT id FROM t WHERE id = 1;\n",
      "\\pset tuples_only off\n\\pset format csv\nSELECT * FROM t ORDER BY id;\n\\pset format html\nSELECT id, s, d FROM t ORDER BY id;\n"
      "\\pset format aligned\nSELECT id, s FROM t ORDER BY id;\n",
      "\\set v 'it''s'\nSELECT :'v' AS q, length(:'v');\n\\set col id\nSELECT :\"col\" FROM t ORDER BY :\"col\";\n"
      "SELECT count(*) > 2 AS many FROM t \\gset\n\\if :many\n\\echo many\n\\else\n\\echo few\n\\endif\n",
      "\\encoding\n\\echo :ENCODING\n",
   };
   for (std::string script : scripts) {
      SCOPED_TRACE(script);
      for (std::string::size_type at; (at = script.find("COPYTABLE")) != std::string::npos;) script.replace(at, 9, copy);
      for (std::string::size_type at; (at = script.find("FILE")) != std::string::npos;) script.replace(at, 4, file);
      servers->expectSameScriptAnswer("\\set ON_ERROR_STOP off\n" + script);
   }
}

TEST_F(PsqlClientCommands, PgIsreadyTellsAServingServerFromAClosedPort) {
   // A port bound without listening refuses every connection while the test holds it.
   int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   ASSERT_GE(bound, 0);
   sockaddr_in address{};
   address.sin_family = AF_INET;
   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t length = sizeof(address);
   const bool boundPort = ::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) == 0;
   const std::string closedPort = std::to_string(ntohs(address.sin_port));
   struct Case {
      std::string connection;
      int exitCode;
      std::string answer;
   };
   const std::string served = std::to_string(servers->nordadServer().listeningPort());
   const Case cases[] = {
      {servers->nordadServer().connectionInfo(), 0, "127.0.0.1:" + served + " - accepting connections\n"},
      {"host=127.0.0.1 port=" + closedPort + " connect_timeout=30", 2, "127.0.0.1:" + closedPort + " - no response\n"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.connection);
      if (!boundPort) break;
      ProgramResult result = runClient(PG_ISREADY_PROGRAM, {"-d", c.connection}, {"PATH=/usr/bin:/bin"}, std::chrono::seconds(60));
      EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
      EXPECT_EQ(result.out, c.answer);
   }
   ::close(bound);
   EXPECT_TRUE(boundPort);
}

TEST_F(PsqlClientCommands, APostgresPlainDumpRestoresIntoAFreshServer) {
   const std::string postgres = servers->postgresServer().connectionInfo();
   ProgramResult dumped = runClient(PG_DUMP_PROGRAM, {"--no-owner", "-d", postgres}, {"PATH=/usr/bin:/bin"}, std::chrono::seconds(120));
   ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
   ServedNordad fresh(indexCreation);
   ASSERT_TRUE(fresh.ready()) << fresh.failure();
   // The dump's settings of PostgreSQL alone and its named key constraints are refused one by one; the tables,
   // their rows and the btree index come through.
   answerOfScript(fresh.connectionInfo(), "\\set ON_ERROR_STOP off\n" + dumped.out);
   const std::vector<std::string> checks = {"SELECT * FROM t ORDER BY id", "SELECT * FROM u ORDER BY a",
      "SELECT id, s FROM t WHERE d = '1999-12-31'"};
   for (const std::string& check : checks) EXPECT_EQ(answerOf(fresh.connectionInfo(), {check}), answerOf(postgres, {check})) << check;
   EXPECT_EQ(answerOf(fresh.connectionInfo(), {"SELECT relname FROM pg_class WHERE relkind = 'i'"}), "t_d\n");
}

// pg_restore sends each table's rows with pg_dump's end of data, the end line and two empty lines, before
// CopyDone: the rows load and nothing of the end does.
TEST_F(PsqlClientCommands, APostgresArchiveRestoresItsRowsThroughPgRestore) {
   const std::string postgres = servers->postgresServer().connectionInfo();
   ScratchDirectory folder;
   const std::string archive = (folder.path / "dump.custom").string();
   ProgramResult dumped = runClient(PG_DUMP_PROGRAM, {"--no-owner", "--format=custom", "--file=" + archive, "-d", postgres},
      {"PATH=/usr/bin:/bin"}, std::chrono::seconds(120));
   ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
   ServedNordad fresh(indexCreation);
   ASSERT_TRUE(fresh.ready()) << fresh.failure();
   // As with the plain dump, pg_restore goes on past the settings and key constraints the server refuses.
   const std::string restore = (boost::filesystem::path(PG_DUMP_PROGRAM).parent_path() / "pg_restore").string();
   ProgramResult restored = runClient(restore, {"--no-owner", "-d", fresh.connectionInfo(), archive}, {"PATH=/usr/bin:/bin"},
      std::chrono::seconds(120));
   EXPECT_EQ(restored.err.find("COPY failed"), std::string::npos) << restored.err;
   const std::vector<std::string> checks = {"SELECT * FROM t ORDER BY id", "SELECT * FROM u ORDER BY a"};
   for (const std::string& check : checks) EXPECT_EQ(answerOf(fresh.connectionInfo(), {check}), answerOf(postgres, {check})) << check;
}

}
}
