// psql and the PostgreSQL client library against a live listener: trust and SCRAM-SHA-256, with and without TLS, and a wrong password.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include "test/infra/net/NetTestSupport.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

namespace server::test {
namespace {

// Runs psql with the connection string and arguments, standard input empty; killed at the deadline.
ProgramResult runPsql(const std::string& connection, const std::vector<std::string>& arguments,
   const std::string& password) {
   // psql looks in HOME for files such as .psqlrc and .pgpass, so every run gets a directory of
   // its own. It is a local of this function because the path must stay valid until runClient has
   // returned.
   ScratchDirectory home;
   // -X skips the start-up files and -w forbids a password prompt, so a run without a usable
   // password fails at once and does not wait for input. The first argument that is not an option
   // is the database name, and psql reads it as a connection string because it contains "=". The
   // caller's arguments follow it.
   std::vector<std::string> all{"-X", "-w", connection};
   all.insert(all.end(), arguments.begin(), arguments.end());
   // Only the variables the run needs: no service file, password file or start-up file of the user.
   return runClient(PSQL_PROGRAM, all,
      {"HOME=" + home.path.string(), "PGPASSWORD=" + password, "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"},
      patience);
}

// googletest builds a new fixture object for each test, so each test has its own server.
// Parameters, prepared statements and open connections of one test cannot reach another.
class RealClients : public testing::Test {
   protected:
   // The users must be set before the first client connects. A failed ASSERT in SetUp also keeps
   // the test body from running, so no test tries the port of a server that does not listen.
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.authenticator.setUsers(testUsers());
   }

   // The database has the name of the user. The string holds no password: psql gets it through
   // PGPASSWORD, and the libpq tests append " password=...", where the leading space is needed, as
   // the string ends in an open value and would otherwise read
   // "application_name=real-clientspassword=...". Values are not quoted, so a user name with a
   // space would break the string.
   std::string connection(const std::string& user, const std::string& sslMode) const {
      return "host=127.0.0.1 port=" + std::to_string(server.port) + " user=" + user + " dbname=" + user +
         " sslmode=" + sslMode + " connect_timeout=30 application_name=real-clients";
   }

   // The certificate is self-signed, which sslmode=require accepts as long as the client finds no
   // root certificate file: the mode then asks for encryption and not for a known issuer. A
   // stricter mode such as verify-full would need the certificate handed to the client.
   LiveServer server{norda::test::makeSelfSignedServerContext()};
};

// The name becomes the last part of the test's name, so it must be unique among the cases and hold
// only letters and digits.
struct PsqlCase {
   const char* name;
   const char* user;
   const char* sslMode;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PsqlCase. Without it a failure would print the bytes of the struct, which are only pointers.
void PrintTo(const PsqlCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in testing::Test a second time.
class Psql : public RealClients, public testing::WithParamInterface<PsqlCase> {};

// The password is passed in all four cases, as libpq uses it only if the server asks for one. The
// same body can therefore run for both kinds of user.
TEST_P(Psql, ConnectsAndSeesTheServersErrorForAQuery) {
   const auto& c = GetParam();
   // Standard input at its end: psql connects, reaches ReadyForQuery and leaves.
   auto connected = runPsql(connection(c.user, c.sslMode), {}, scramPassword);
   EXPECT_EQ(connected.exitCode, 0) << connected.err;
   auto query = runPsql(connection(c.user, c.sslMode), {"-c", "select 1 from t"}, scramPassword);
   // The exit code tells two failures apart: psql gives 1 when the statement of -c failed and 2
   // when the connection did. A 1 shows that the login succeeded and the query itself was refused.
   EXPECT_EQ(query.exitCode, 1) << query.err;
   EXPECT_NE(query.err.find("ERROR:"), std::string::npos) << query.err;
   // psql has exited by now, but the server learns of a closed socket in its own time, so the test
   // waits for the connections to be gone and does not look just once.
   EXPECT_TRUE(server.waitForOpen(0));
}

// The four cases cross the two users with TLS off and on. The lambda makes names such as
// RealClients/Psql.ConnectsAndSeesTheServersErrorForAQuery/ScramTls; without it the cases would be
// numbered 0 to 3.
INSTANTIATE_TEST_SUITE_P(RealClients, Psql,
   testing::Values(PsqlCase{"TrustPlain", "trusty", "disable"}, PsqlCase{"TrustTls", "trusty", "require"},
      PsqlCase{"ScramPlain", "scrammy", "disable"}, PsqlCase{"ScramTls", "scrammy", "require"}),
   [](const auto& info) { return std::string(info.param.name); });

// Every statement here is expected to fail, so no table is left behind, and each runs in a psql
// process and session of its own. The cases can be reordered or extended freely.
TEST_F(RealClients, PsqlSeesTheRefusalsOfTableDefinitions) {
   struct Case {
      const char* text;
      const char* error;
   };
   // The texts are compared as psql prints them, with two spaces after "ERROR:". Some messages put
   // names in single quotes and others in double quotes, and a case must keep the form its message
   // uses.
   const Case cases[] = {
      {"CREATE TEMP TABLE t (a int, a int)", "ERROR:  column 'a' specified more than once"},
      {"CREATE TEMP TABLE t (a int PRIMARY KEY)", "ERROR:  Index support is disabled."},
      {"CREATE TABLE t (a int)", "ERROR:  create statement could not resolve the schema"},
      {"DROP TABLE t", "ERROR:  table \"t\" does not exist"},
   };
   for (const Case& c : cases) {
      auto query = runPsql(connection("trusty", "disable"), {"-c", c.text}, scramPassword);
      EXPECT_EQ(query.exitCode, 1) << c.text << ": " << query.err;
      EXPECT_NE(query.err.find(c.error), std::string::npos) << c.text << ": " << query.err;
   }
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(RealClients, PsqlPointsAtTheTokenOfASyntaxError) {
   auto query = runPsql(connection("trusty", "disable"), {"-c", "SELECT 1 FROM FROM"}, scramPassword);
   EXPECT_EQ(query.exitCode, 1) << query.err;
   EXPECT_NE(query.err.find("ERROR:  syntax error: got \"from\""), std::string::npos) << query.err;
   // The caret stands under the second FROM, the 15th character of the statement.
   EXPECT_NE(query.err.find("LINE 1: SELECT 1 FROM FROM\n" + std::string(22, ' ') + "^"), std::string::npos) << query.err;
   EXPECT_TRUE(server.waitForOpen(0));
}

// Exit code 2 is psql's sign of a failed connection, so "select 1" was never sent. The message
// names the user and leaves open what was wrong.
TEST_F(RealClients, PsqlWithAWrongPasswordGetsTheOneAuthenticationError) {
   auto result = runPsql(connection("scrammy", "require"), {"-c", "select 1"}, "wrong");
   EXPECT_EQ(result.exitCode, 2) << result.err;
   EXPECT_NE(result.err.find("unable to connect as 'scrammy'"), std::string::npos) << result.err;
}

// The parameters are those the server reports during startup, so they can be read without a query.
// application_name must come back as the connection string gave it. A parameter that was not
// reported is a null pointer, which EXPECT_STREQ counts as a mismatch without reading it.
TEST_F(RealClients, LibpqConnectsWithScramAndReadsTheReportedParameters) {
   for (const char* sslMode : {"disable", "require"}) {
      PgConnection pg(connection("scrammy", sslMode) + " password=" + scramPassword);
      // The ASSERT ends the test at the first failed connection, before the calls below ask a dead
      // connection for its parameters.
      ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
      EXPECT_EQ(PQsslInUse(pg.connection), std::string(sslMode) == "require" ? 1 : 0);
      EXPECT_STREQ(PQparameterStatus(pg.connection, "server_version"), "9.1.0");
      EXPECT_STREQ(PQparameterStatus(pg.connection, "session_authorization"), "scrammy");
      EXPECT_STREQ(PQparameterStatus(pg.connection, "application_name"), "real-clients");
      EXPECT_STREQ(PQparameterStatus(pg.connection, "client_encoding"), "UTF8");
      EXPECT_STREQ(PQparameterStatus(pg.connection, "is_superuser"), "off");
      EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
      EXPECT_NE(PQbackendPID(pg.connection), -1);
   }
}

TEST_F(RealClients, LibpqConnectsWithAnMd5Password) {
   PgConnection pg(connection("md5user", "disable") + " password=" + md5Password);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   EXPECT_STREQ(PQparameterStatus(pg.connection, "session_authorization"), "md5user");
}

// libpq returns a connection object even when the login fails, and the reason is read from it. It
// therefore has to live until the message has been checked.
TEST_F(RealClients, LibpqWithAWrongPasswordIsRefused) {
   PgConnection pg(connection("scrammy", "disable") + " password=wrong");
   EXPECT_EQ(PQstatus(pg.connection), CONNECTION_BAD);
   EXPECT_NE(std::string(PQerrorMessage(pg.connection)).find("unable to connect as 'scrammy'"), std::string::npos)
      << PQerrorMessage(pg.connection);
}


// The steps share one session and depend on their order. "b" and "c" are prepared while the
// session is idle and executed later, "c" inside a block that has already failed. The transaction
// status after each step is the one the server sent with its last ReadyForQuery.
TEST_F(RealClients, LibpqPreparesAndExecutesThroughTheExtendedProtocol) {
   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   {
      // The missing table is reported when the statement is prepared, before any execution. 42P01
      // is the state for an undefined table.
      PgResult prepared(PQprepare(pg.connection, "q", "select 1 from t", 0, nullptr));
      EXPECT_EQ(prepared.status(), PGRES_FATAL_ERROR);
      EXPECT_EQ(prepared.sqlstate(), "42P01");
   }
   {
      // The value is bound as a constant of the statement.
      const char* values[] = {"41"};
      // No parameter types are declared, so the cast in the text gives $1 its type. Null lengths
      // and formats mean a text value that ends at its zero byte, and the last 0 asks for text
      // results: "41" is read as 41, and 41 + 1 comes back as "42".
      PgResult executed(PQexecParams(pg.connection, "select $1::int + 1 as x", 1, nullptr, values, nullptr, nullptr, 0));
      ASSERT_EQ(executed.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      EXPECT_STREQ(PQgetvalue(executed.result, 0, 0), "42");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
   // Preparing only parses. The block opens when "b" is executed further down.
   PgResult begin(PQprepare(pg.connection, "b", "BEGIN", 0, nullptr));
   ASSERT_EQ(begin.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
   PgResult commit(PQprepare(pg.connection, "c", "COMMIT", 0, nullptr));
   ASSERT_EQ(commit.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
   {
      // A statement that returns no rows is still described successfully, with no parameters and
      // no columns.
      PgResult described(PQdescribePrepared(pg.connection, "b"));
      EXPECT_EQ(described.status(), PGRES_COMMAND_OK);
      EXPECT_EQ(PQnparams(described.result), 0);
      EXPECT_EQ(PQnfields(described.result), 0);
   }
   {
      PgResult executed(PQexecPrepared(pg.connection, "b", 0, nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(executed.status(), PGRES_COMMAND_OK);
      EXPECT_STREQ(PQcmdStatus(executed.result), "BEGIN");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_INTRANS);
   {
      // The failure leaves the block failed: the later COMMIT rolls back.
      PgResult failed(PQexecParams(pg.connection, "select 1 from t", 0, nullptr, nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(failed.sqlstate(), "42P01");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_INERROR);
   {
      // The status alone would not show the rollback, as the COMMIT succeeds as a command. Only
      // the tag tells what was done with the block.
      PgResult executed(PQexecPrepared(pg.connection, "c", 0, nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(executed.status(), PGRES_COMMAND_OK);
      EXPECT_STREQ(PQcmdStatus(executed.result), "ROLLBACK");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
   {
      const char* values[] = {"1"};
      // "c" takes no parameters, so one value is one too many. The refusal comes outside a block
      // and leaves the session idle, as does the unknown name after it.
      PgResult wrongCount(PQexecPrepared(pg.connection, "c", 1, values, nullptr, nullptr, 0));
      EXPECT_EQ(wrongCount.sqlstate(), "42601");
      EXPECT_STREQ(PQresultErrorField(wrongCount.result, PG_DIAG_MESSAGE_PRIMARY), "wrong number of parameters");
   }
   {
      PgResult missing(PQexecPrepared(pg.connection, "none", 0, nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(missing.sqlstate(), "42601");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
}

// psql runs all its -c statements on one connection, which is what lets EXECUTE find the q of the
// earlier PREPARE.
TEST_F(RealClients, PsqlRunsConstantQueriesAndPreparedStatements) {
   std::vector<std::string> arguments{"-A", "-F", "|"};
   for (const char* text : {"SELECT 1, 'a' AS b, NULL, true", "PREPARE q (integer) AS SELECT 7 AS seven", "EXECUTE q(1)",
           "DEALLOCATE q"})
      arguments.insert(arguments.end(), {"-c", text});
   auto query = runPsql(connection("trusty", "disable"), arguments, scramPassword);
   EXPECT_EQ(query.exitCode, 0) << query.err;
   // The whole output is compared. A NULL prints as nothing, hence the two bars in "1|a||t". A
   // column without a name is "?column?", and psql prints a tag for PREPARE and DEALLOCATE but a
   // row count for queries.
   EXPECT_EQ(query.out, "?column?|b|?column?|?column?\n1|a||t\n(1 row)\nPREPARE\nseven\n7\n(1 row)\nDEALLOCATE\n") << query.err;
}

TEST_F(RealClients, PsqlRunsOperatorsComparisonsAndShorthands) {
   auto query = runPsql(connection("trusty", "disable"),
      {"-A", "-F", "|", "-t", "-c",
         "SELECT 1 + 2 * 3, 'a' || 'b', 'n' || 5, 1 < 2 AND 3 >= 2, 2 BETWEEN 1 AND 3, 5 IN (1, 5), COALESCE(NULL, 4), CAST('12' AS int) + 1, NULLIF(1, 1), "
         "1 = '1', 2 NOT BETWEEN 1 AND 3, CASE WHEN 1 < 2 THEN 'y' ELSE 'n' END, GREATEST(1, 3, 2), COALESCE(CAST('x' AS int OR NULL), 6)"},
      scramPassword);
   EXPECT_EQ(query.exitCode, 0) << query.err;
   // With -t only the values remain. The empty field after 13 is NULLIF(1, 1), which is NULL. The
   // final 6 comes from COALESCE, because the cast of 'x' with OR NULL yields NULL where a plain
   // cast would be an error.
   EXPECT_EQ(query.out, "7|ab|n5|t|t|t|4|13||t|f|y|3|6\n") << query.err;

   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   // psql's text does not show types, so some of the expressions run again through libpq. The cast
   // binds tighter than the plus: only the 1 becomes a bigint, and the sum is then made in 64 bits
   // and gives 2147483648, one more than an int can hold.
   PgResult typed(PQexec(pg.connection, "SELECT 2147483647 + 1::bigint, 'a' || 'b', 5 IN (1, 5), COALESCE(NULL, 4), NULLIF(1, 1)"));
   ASSERT_EQ(typed.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
   // The second members are PostgreSQL's type numbers: 20 is bigint, 25 text, 16 boolean and 23
   // integer. NULLIF and COALESCE keep the integer type although one of them is NULL here.
   const std::pair<const char*, Oid> columns[] = {{"2147483648", 20}, {"ab", 25}, {"t", 16}, {"4", 23}, {"", 23}};
   ASSERT_EQ(PQnfields(typed.result), 5);
   for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(PQftype(typed.result, i), columns[i].second) << i;
      EXPECT_STREQ(PQgetvalue(typed.result, 0, i), columns[i].first) << i;
   }
   // PQgetvalue gives an empty string for a NULL as well, so the comparison in the loop cannot
   // tell the two apart.
   EXPECT_EQ(PQgetisnull(typed.result, 0, 4), 1);
}

TEST_F(RealClients, LibpqReadsConstantQueriesInTextAndBinary) {
   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   {
      PgResult text(PQexec(pg.connection, "SELECT 1, 'a' AS b, NULL, true"));
      ASSERT_EQ(text.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      ASSERT_EQ(PQnfields(text.result), 4);
      ASSERT_EQ(PQntuples(text.result), 1);
      // A bare NULL has no type of its own and is reported as text, 25.
      const std::pair<const char*, Oid> fields[] = {{"?column?", 23}, {"b", 25}, {"?column?", 25}, {"?column?", 16}};
      for (int i = 0; i < 4; ++i) {
         EXPECT_STREQ(PQfname(text.result, i), fields[i].first);
         EXPECT_EQ(PQftype(text.result, i), fields[i].second);
      }
      EXPECT_STREQ(PQgetvalue(text.result, 0, 0), "1");
      EXPECT_STREQ(PQgetvalue(text.result, 0, 1), "a");
      EXPECT_EQ(PQgetisnull(text.result, 0, 2), 1);
      EXPECT_STREQ(PQgetvalue(text.result, 0, 3), "t");
      EXPECT_STREQ(PQcmdStatus(text.result), "SELECT 1");
   }
   {
      // The extended protocol with binary results.
      PgResult binary(PQexecParams(pg.connection, "SELECT 258 AS n, 'x' AS t", 0, nullptr, nullptr, nullptr, nullptr, 1));
      ASSERT_EQ(binary.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      ASSERT_EQ(PQntuples(binary.result), 1);
      // The length is asserted first because the next line reads four bytes. An integer travels
      // with its high byte first: 258 is 1 * 256 + 2, so the bytes are 0, 0, 1, 2. The expected
      // string needs its explicit length, as it begins with zero bytes.
      ASSERT_EQ(PQgetlength(binary.result, 0, 0), 4);
      EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 0), 4), std::string("\0\0\1\2", 4));
      EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 1), 1), "x");
   }
   {
      PgResult prepared(PQprepare(pg.connection, "c", "SELECT CAST('2.5' AS numeric(4,2)) AS price", 0, nullptr));
      ASSERT_EQ(prepared.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
      PgResult described(PQdescribePrepared(pg.connection, "c"));
      ASSERT_EQ(PQnfields(described.result), 1);
      EXPECT_STREQ(PQfname(described.result, 0), "price");
      EXPECT_EQ(PQftype(described.result, 0), 1700u);
      // The type modifier of numeric packs the precision into the high 16 bits and the scale into
      // the low ones, then adds 4: (4 * 65536 + 2) + 4 = 262150. The scale of 2 is also why 2.5 is
      // returned as "2.50".
      EXPECT_EQ(PQfmod(described.result, 0), (4 << 16 | 2) + 4);
      PgResult executed(PQexecPrepared(pg.connection, "c", 0, nullptr, nullptr, nullptr, 0));
      ASSERT_EQ(executed.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      EXPECT_STREQ(PQgetvalue(executed.result, 0, 0), "2.50");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
}

// A bytea parameter sent in the binary format comes back as the same bytes in a binary result, and in hex
// in a text result; zero bytes, high bytes and backslashes pass unchanged. Text parameters whose reading
// makes new bytes (byte strings, arrays) are read at Bind as well.
TEST_F(RealClients, LibpqSendsAndReceivesByteaInBothFormats) {
   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   std::string bytes;
   // Every byte value occurs once, from 255 down to 0. The five bytes added next are a zero byte
   // and the text \x41, which would shrink to one byte if the server read it as an escape. That
   // makes 256 + 5 = 261 bytes.
   for (int i = 255; i >= 0; --i) bytes.push_back(static_cast<char>(i));
   bytes += std::string("\0\\x41", 5);
   const Oid types[] = {17};
   const char* values[] = {bytes.data()};
   const int lengths[] = {static_cast<int>(bytes.size())};
   const int formats[] = {1};
   const char* query = "SELECT $1::bytea AS b, length($1::bytea) AS n, '\\x00ff'::bytea AS c";
   {
      // The explicit length is what carries the value past its zero bytes. Both uses of $1 take
      // the one bound value. The length 261 is 1 * 256 + 5, hence the bytes 0, 0, 1, 5 in the
      // second column.
      PgResult binary(PQexecParams(pg.connection, query, 1, types, values, lengths, formats, 1));
      ASSERT_EQ(binary.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      EXPECT_EQ(PQftype(binary.result, 0), 17u);
      ASSERT_EQ(PQgetlength(binary.result, 0, 0), static_cast<int>(bytes.size()));
      EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 0), bytes.size()), bytes);
      EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 1), 4), std::string("\0\0\1\5", 4));
      EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 2), PQgetlength(binary.result, 0, 2)), std::string("\0\xff", 2));
   }
   {
      PgResult text(PQexecParams(pg.connection, query, 1, types, values, lengths, formats, 0));
      ASSERT_EQ(text.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      std::string hex = PQgetvalue(text.result, 0, 0);
      // The text form is "\x" and two digits for each byte, here 2 + 2 * 261 = 524 characters. The
      // value starts with ff, fe, fd, and its last five bytes, 00 5c 78 34 31, are the ones added
      // by hand.
      ASSERT_EQ(hex.size(), 2 + 2 * bytes.size());
      EXPECT_EQ(hex.substr(0, 8), "\\xfffefd");
      EXPECT_EQ(hex.substr(hex.size() - 10), "005c783431");
      EXPECT_STREQ(PQgetvalue(text.result, 0, 1), "261");
      EXPECT_STREQ(PQgetvalue(text.result, 0, 2), "\\x00ff");
   }
   struct TextParameter {
      Oid type;
      const char* query;
      const char* value;
      const char* answer;
   };
   // The second case uses the older escape form. After C++ has read the literal, the server gets
   // a\\b\001, which is an a, one backslash, a b and the byte 1: 61 5c 62 01. 1007 is the type
   // number of an integer array.
   const TextParameter parameters[] = {
      {17, "SELECT $1::bytea", "\\x00ff5c", "\\x00ff5c"},
      {17, "SELECT $1::bytea", "a\\\\b\\001", "\\x615c6201"},
      {1007, "SELECT $1::int[]", "{1,2}", "{1,2}"},
   };
   for (const TextParameter& p : parameters) {
      // libpq wants arrays of types and values. With one parameter, the addresses of the two
      // members serve as arrays of length one.
      PgResult read(PQexecParams(pg.connection, p.query, 1, &p.type, &p.value, nullptr, nullptr, 0));
      ASSERT_EQ(read.status(), PGRES_TUPLES_OK) << p.value << ": " << PQerrorMessage(pg.connection);
      EXPECT_STREQ(PQgetvalue(read.result, 0, 0), p.answer);
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
}

TEST_F(RealClients, ValuesListsReachClientsThroughGeneratedCode) {
   auto query = runPsql(connection("trusty", "disable"), {"-A", "-F", "|", "-c", "VALUES (1, 'a'), (2, NULL)"}, scramPassword);
   EXPECT_EQ(query.exitCode, 0) << query.err;
   // The columns of a VALUES list are named by their position, 1 and 2. The second row ends after
   // the bar because its last value is NULL.
   EXPECT_EQ(query.out, "1|2\n1|a\n2|\n(2 rows)\n") << query.err;

   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   // The extended protocol with binary results.
   PgResult binary(PQexecParams(pg.connection, "VALUES (258, 'x'), (3, NULL)", 0, nullptr, nullptr, nullptr, nullptr, 1));
   ASSERT_EQ(binary.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
   ASSERT_EQ(PQntuples(binary.result), 2);
   EXPECT_STREQ(PQfname(binary.result, 0), "1");
   EXPECT_EQ(PQftype(binary.result, 0), 23u);
   EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 0), 4), std::string("\0\0\1\2", 4));
   EXPECT_EQ(std::string(PQgetvalue(binary.result, 0, 1), 1), "x");
   EXPECT_EQ(std::string(PQgetvalue(binary.result, 1, 0), 4), std::string("\0\0\0\3", 4));
   EXPECT_EQ(PQgetisnull(binary.result, 1, 1), 1);
   EXPECT_STREQ(PQcmdStatus(binary.result), "SELECT 2");
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
}

// The statements must share a session, since SET lasts only as long as the connection does. RESET
// brings back the default, "ISO, MDY".
TEST_F(RealClients, PsqlSetsShowsAndResetsAParameter) {
   // One session, one query per statement.
   std::vector<std::string> arguments{"-A", "-t", "-F", "|"};
   for (const char* text : {"SET DateStyle = 'ISO, DMY'", "SHOW DateStyle", "RESET DateStyle", "SHOW DateStyle", "SHOW ALL"})
      arguments.insert(arguments.end(), {"-c", text});
   auto query = runPsql(connection("trusty", "disable"), arguments, scramPassword);
   EXPECT_EQ(query.exitCode, 0) << query.err;
   // SET and RESET report their tags; each SHOW one row, SHOW ALL a row per listed parameter.
   EXPECT_EQ(query.out.find("SET\nISO, DMY\nRESET\nISO, MDY\n"), 0u) << query.out;
   // The line breaks on both sides pin a whole row of name, setting and description. The listing
   // has the name date_style, although the statements write DateStyle. The search_path check stops
   // before the description, so that text may change.
   EXPECT_NE(query.out.find("\ndate_style|ISO, MDY|Sets the display format for date and time values.\n"), std::string::npos)
      << query.out;
   EXPECT_NE(query.out.find("\nsearch_path|\"$user\", public|"), std::string::npos) << query.out;
   // SHOW ALL must leave this parameter out of its rows.
   EXPECT_EQ(query.out.find("active_protocol_version"), std::string::npos) << query.out;
}

TEST_F(RealClients, PsqlSeesTheStatesOfRefusedParameters) {
   const std::pair<const char*, const char*> cases[] = {
      {"SET no_such_parameter = 1", "ERROR:  42601: unrecognized configuration parameter 'no_such_parameter'"},
      {"SHOW no_such_parameter", "ERROR:  42601: unrecognized configuration parameter 'no_such_parameter'"},
      {"SET extra_float_digits = 'x'", "ERROR:  22023: invalid configuration parameter value for 'extra_float_digits'"},
      {"SET bytea_output = 'x'", "ERROR:  22023: invalid configuration parameter value for 'bytea_output'"},
   };
   for (auto [text, message] : cases) {
      // At verbose level psql prints the SQLSTATE between the severity and the message, which the
      // expected texts rely on. The option stands before -c because psql handles its arguments in
      // order.
      auto query = runPsql(connection("trusty", "disable"), {"-v", "VERBOSITY=verbose", "-c", text}, scramPassword);
      EXPECT_EQ(query.exitCode, 1) << text;
      EXPECT_NE(query.err.find(message), std::string::npos) << query.err;
   }
}

TEST_F(RealClients, LibpqSetsAndShowsThroughTheExtendedProtocol) {
   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   {
      PgResult set(PQexecParams(pg.connection, "SET DateStyle = 'ISO, DMY'", 0, nullptr, nullptr, nullptr, nullptr, 0));
      ASSERT_EQ(set.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
      EXPECT_STREQ(PQcmdStatus(set.result), "SET");
   }
   // The statement is prepared once and executed after the SET and again after the RESET. The two
   // different answers show that the value is read at execution and not kept from the preparation.
   PgResult prepared(PQprepare(pg.connection, "show", "SHOW DateStyle", 0, nullptr));
   ASSERT_EQ(prepared.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
   {
      PgResult described(PQdescribePrepared(pg.connection, "show"));
      ASSERT_EQ(PQnfields(described.result), 1);
      EXPECT_STREQ(PQfname(described.result, 0), "DateStyle");
      EXPECT_EQ(PQftype(described.result, 0), 25u);
   }
   // Only EXPECT can be used here, as a failed ASSERT returns without a value. Without exactly one
   // row the result is an empty string, which then fails the caller's comparison too.
   auto showDateStyle = [&] {
      PgResult shown(PQexecPrepared(pg.connection, "show", 0, nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(shown.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      EXPECT_EQ(PQntuples(shown.result), 1);
      return PQntuples(shown.result) == 1 ? std::string(PQgetvalue(shown.result, 0, 0)) : std::string();
   };
   EXPECT_EQ(showDateStyle(), "ISO, DMY");
   {
      PgResult reset(PQexecParams(pg.connection, "RESET DateStyle", 0, nullptr, nullptr, nullptr, nullptr, 0));
      EXPECT_STREQ(PQcmdStatus(reset.result), "RESET");
   }
   EXPECT_EQ(showDateStyle(), "ISO, MDY");
   {
      PgResult all(PQexecParams(pg.connection, "SHOW ALL", 0, nullptr, nullptr, nullptr, nullptr, 0));
      ASSERT_EQ(all.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      ASSERT_EQ(PQnfields(all.result), 3);
      EXPECT_STREQ(PQfname(all.result, 0), "name");
      EXPECT_STREQ(PQfname(all.result, 1), "setting");
      EXPECT_STREQ(PQfname(all.result, 2), "description");
      // A lower bound and not an exact count, so that new parameters do not break the test.
      EXPECT_GT(PQntuples(all.result), 200);
   }
   // The states separate three refusals: 42601 for an unknown name, 22023 for a known parameter
   // with a bad value, and 55P02 for a parameter that cannot be changed now.
   const std::pair<const char*, const char*> refusals[] = {
      {"SHOW no_such_parameter", "42601"}, {"SET no_such_parameter = 1", "42601"}, {"SET DateStyle = 'ISO, XYZ'", "22023"},
      {"SET workspace = 'w'", "55P02"}};
   for (auto [text, state] : refusals) {
      PgResult refused(PQexecParams(pg.connection, text, 0, nullptr, nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(refused.sqlstate(), state) << text;
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
}


// SHOW and SET contain no placeholders, so the number of parameters comes from the types the
// client declares. The values have no effect on the answer, yet each must be valid for its type.
TEST_F(RealClients, LibpqBindsTypedParametersForShowAndSet) {
   PgConnection pg(connection("scrammy", "disable") + " password=" + scramPassword);
   ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
   const Oid integer[] = {23};
   {
      const char* values[] = {"5"};
      PgResult shown(PQexecParams(pg.connection, "SHOW DateStyle", 1, integer, values, nullptr, nullptr, 0));
      ASSERT_EQ(shown.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      ASSERT_EQ(PQntuples(shown.result), 1);
      EXPECT_STREQ(PQgetvalue(shown.result, 0, 0), "ISO, MDY");
   }
   {
      // A value of the unknown type keeps its text; a NULL is a NULL of its type.
      const Oid unknown[] = {0, 0};
      // Type 0 leaves the type open, but two declared zeros still count as two parameters. With a
      // null type array nothing is declared, and the same two values are refused as too many.
      const char* values[] = {"anything", nullptr};
      PgResult shown(PQexecParams(pg.connection, "SHOW DateStyle", 2, unknown, values, nullptr, nullptr, 0));
      EXPECT_EQ(shown.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      // Without declared types the statement takes no parameters.
      PgResult refused(PQexecParams(pg.connection, "SHOW DateStyle", 2, nullptr, values, nullptr, nullptr, 0));
      EXPECT_EQ(refused.sqlstate(), "42601");
   }
   {
      // The value is read as an integer when it is bound, so "five" fails with 22P02 although SHOW
      // would never use it.
      const char* values[] = {"five"};
      PgResult refused(PQexecParams(pg.connection, "SHOW DateStyle", 1, integer, values, nullptr, nullptr, 0));
      EXPECT_EQ(refused.sqlstate(), "22P02");
   }
   PgResult prepared(PQprepare(pg.connection, "set", "SET DateStyle = 'ISO, DMY'", 1, integer));
   ASSERT_EQ(prepared.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
   {
      // This is the integer 7 with its high byte first. The array does not end as a string does,
      // so its length must be passed.
      const char binary[] = {0, 0, 0, 7};
      const char* values[] = {binary};
      const int lengths[] = {4};
      const int formats[] = {1};
      PgResult set(PQexecPrepared(pg.connection, "set", 1, values, lengths, formats, 0));
      ASSERT_EQ(set.status(), PGRES_COMMAND_OK) << PQerrorMessage(pg.connection);
      EXPECT_STREQ(PQcmdStatus(set.result), "SET");
      // An integer in binary has exactly four bytes, so a length of 3 is refused with 22P03. The
      // refused call does not undo the SET before it, which is why the SHOW below reads "ISO,
      // DMY".
      const int shortLength[] = {3};
      PgResult refused(PQexecPrepared(pg.connection, "set", 1, values, shortLength, formats, 0));
      EXPECT_EQ(refused.sqlstate(), "22P03");
   }
   {
      // Results in PostgreSQL binary: text is its bytes (the description still names format 0).
      PgResult shown(PQexecParams(pg.connection, "SHOW DateStyle", 0, nullptr, nullptr, nullptr, nullptr, 1));
      ASSERT_EQ(shown.status(), PGRES_TUPLES_OK) << PQerrorMessage(pg.connection);
      EXPECT_EQ(std::string(PQgetvalue(shown.result, 0, 0), PQgetlength(shown.result, 0, 0)), "ISO, DMY");
   }
   EXPECT_EQ(PQtransactionStatus(pg.connection), PQTRANS_IDLE);
}

}
}
