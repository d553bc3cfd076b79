// Extended-protocol messages up to a Sync form one implicit transaction, as libpq's pipeline mode (and a JDBC
// batch) sends them, on nordad and PostgreSQL 15: a statement that fails before the Sync takes the changes of
// the statements before it back, and those that follow it are skipped; without a failure the changes commit at
// the Sync, and the statements of the pipeline see the changes before them. A catalog change, which commits as
// it runs and so can share no transaction with data changes, runs where none are held; after one it is refused,
// and the changes before it go back with the rest. A simple query among the messages (drivers send their
// savepoints so) joins the implicit transaction and ends it: its success commits the changes before it, its failure
// takes them back; after a failure it is skipped with the rest up to the Sync. The messages share one transaction
// time from the first Parse on, and a COMMIT or ROLLBACK among them ends their transaction.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/RawSession.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct PipelineTransactionQueries : SharedDifferentialServers<PipelineTransactionQueries> {
   static inline const std::vector<std::string> schema = {"CREATE TABLE batch (k integer, v varchar(3))", "CREATE TABLE stamps (t timestamptz)"};
};

// Per statement of the pipeline its outcome (the rows, the SQL state of its error, or that it was skipped),
// then the rows the table holds after the Sync.
std::vector<std::string> pipelineAnswers(const std::string& connectionInfo, const std::vector<std::string>& statements) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   PgResult emptied(PQexec(pg.connection, "DELETE FROM batch"));
   if (emptied.status() != PGRES_COMMAND_OK) return {"delete: error " + emptied.sqlstate()};
   if (PQenterPipelineMode(pg.connection) != 1) return {"no pipeline mode"};
   for (const std::string& statement : statements)
      if (PQsendQueryParams(pg.connection, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) return {"cannot send " + statement};
   if (PQpipelineSync(pg.connection) != 1) return {"cannot sync"};
   std::vector<std::string> answers;
   for (size_t i = 0; i < statements.size(); ++i) {
      std::string answer;
      // Each statement's results end with a null result.
      while (PGresult* raw = PQgetResult(pg.connection)) {
         PgResult result(raw);
         if (result.status() == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result.result); ++r) answer += (r ? ";" : "") + std::string(PQgetvalue(result.result, r, 0));
         } else if (result.status() == PGRES_PIPELINE_ABORTED) {
            answer += "skipped";
         } else if (result.status() != PGRES_COMMAND_OK) {
            answer += "error " + result.sqlstate();
         } else {
            answer += PQcmdStatus(result.result);
         }
      }
      answers.push_back(answer);
   }
   PgResult sync(PQgetResult(pg.connection));
   answers.push_back(sync.status() == PGRES_PIPELINE_SYNC ? "sync" : "no sync");
   if (PQexitPipelineMode(pg.connection) != 1) return {"cannot leave pipeline mode"};
   answers.push_back(std::string("status ") + (PQtransactionStatus(pg.connection) == PQTRANS_IDLE ? "idle" : "in a transaction"));
   PgResult rows(PQexec(pg.connection, "SELECT k FROM batch ORDER BY k"));
   std::string kept = "kept";
   for (int r = 0; r < PQntuples(rows.result); ++r) kept += " " + std::string(PQgetvalue(rows.result, r, 0));
   answers.push_back(kept);
   return answers;
}

TEST_F(PipelineTransactionQueries, AFailureBeforeTheSyncTakesTheChangesBeforeItBack) {
   const std::vector<std::vector<std::string>> pipelines = {
      {"INSERT INTO batch VALUES (1, 'a')", "INSERT INTO batch VALUES (2, 'b')", "INSERT INTO batch VALUES (3, 'toolong')",
         "INSERT INTO batch VALUES (4, 'd')"},
      {"INSERT INTO batch VALUES (1, 'a')", "UPDATE batch SET v = 'z' WHERE k = 1", "SELECT 1 / 0"},
      {"INSERT INTO batch VALUES (1, 'a'), (2, 'b')", "DELETE FROM batch WHERE k = 1", "SELECT count(*) FROM batch"},
      {"SELECT count(*) FROM batch", "INSERT INTO batch VALUES (5, 'e')", "SELECT k FROM batch"},
      // A catalog change before any data change or after reads, and a BEGIN that makes the implicit transaction a block.
      {"CREATE TEMPORARY TABLE scratch (j integer)", "INSERT INTO batch VALUES (1, 'a')", "INSERT INTO scratch VALUES (1)"},
      {"SELECT count(*) FROM batch", "CREATE TEMPORARY TABLE scratch (j integer)", "INSERT INTO batch VALUES (1, 'a')", "SELECT 1 / 0"},
      {"INSERT INTO batch VALUES (1, 'a')", "BEGIN", "INSERT INTO batch VALUES (2, 'b')", "COMMIT"},
      {"INSERT INTO batch VALUES (1, 'a')", "BEGIN", "INSERT INTO batch VALUES (2, 'b')"},
      // Catalog changes one after another, and data changes after them.
      {"DROP TABLE IF EXISTS nosuch", "CREATE TEMPORARY TABLE scratch (j integer)", "CREATE TEMPORARY TABLE copied AS SELECT 5 AS j",
         "DROP TABLE scratch", "INSERT INTO batch VALUES (5, 'e')", "SELECT count(*) FROM copied"},
      // A COMMIT or ROLLBACK among the messages ends their transaction with what it did; the next one begins anew.
      {"INSERT INTO batch VALUES (1, 'a')", "COMMIT", "INSERT INTO batch VALUES (2, 'toolong')"},
      {"INSERT INTO batch VALUES (1, 'a')", "ROLLBACK", "INSERT INTO batch VALUES (2, 'b')"},
      {"INSERT INTO batch VALUES (1, 'a')", "ROLLBACK", "INSERT INTO batch VALUES (2, 'b')", "SELECT 1 / 0"},
      {"SELECT count(*) FROM batch", "COMMIT", "INSERT INTO batch VALUES (3, 'c')", "ROLLBACK", "SELECT count(*) FROM batch"},
      // SET TRANSACTION holds for the implicit transaction, which is no block.
      {"INSERT INTO batch VALUES (1, 'a')", "SET TRANSACTION READ ONLY", "INSERT INTO batch VALUES (2, 'b')"},
   };
   for (const auto& statements : pipelines) {
      std::vector<std::string> expected = pipelineAnswers(postgres->connectionInfo(), statements);
      // Every statement, the Sync, the status and the rows kept.
      ASSERT_EQ(expected.size(), statements.size() + 3) << expected.front();
      EXPECT_EQ(pipelineAnswers(nordad->connectionInfo(), statements), expected) << statements[0];
   }
}

// 'now' is read as the first Parse reads it, in the transaction that the Executes up to the Sync share.
TEST_F(PipelineTransactionQueries, TheMessagesUpToTheSyncShareOneTransactionTime) {
   const std::vector<std::vector<std::string>> pipelines = {
      {"SELECT 'now'::timestamptz = now()"},
      {"SELECT 'now'::timestamptz = now() AND now() = current_timestamp"},
      {"DELETE FROM stamps", "INSERT INTO stamps VALUES (now())", "INSERT INTO stamps VALUES ('now')", "INSERT INTO stamps SELECT current_timestamp",
         "SELECT count(DISTINCT t) FROM stamps", "SELECT count(*) FROM stamps WHERE t = now()", "SELECT 'now'::timestamptz = now()"},
      {"SELECT count(*) FROM batch", "BEGIN", "SELECT 'now'::timestamptz = now()", "COMMIT"},
   };
   for (const auto& statements : pipelines) {
      std::vector<std::string> expected = pipelineAnswers(postgres->connectionInfo(), statements);
      ASSERT_EQ(expected.size(), statements.size() + 3) << expected.front();
      EXPECT_EQ(pipelineAnswers(nordad->connectionInfo(), statements), expected) << statements[0];
   }
   // Outside pipeline mode each statement's messages end with their own Sync, as libpq sends them.
   for (const std::string& info : {postgres->connectionInfo(), nordad->connectionInfo()}) {
      PgConnection pg(info + " connect_timeout=30");
      ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
      PgResult same(PQexecParams(pg.connection, "SELECT 'now'::timestamptz = now(), $1::timestamptz = now()", 1, nullptr,
         std::vector<const char*>{"now"}.data(), nullptr, nullptr, 0));
      ASSERT_EQ(same.status(), PGRES_TUPLES_OK) << info;
      EXPECT_EQ(std::string(PQgetvalue(same.result, 0, 0)) + PQgetvalue(same.result, 0, 1), "tt") << info;
   }
}

// PostgreSQL runs the catalog change in the implicit transaction and takes it back with the rest when a statement
// fails; here the change could not be taken back, so it is refused, and the Sync takes back the data changes before
// it, which committing them first would have kept whether the change failed or a later statement did.
TEST_F(PipelineTransactionQueries, ACatalogChangeAfterDataChangesIsRefused) {
   const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"INSERT INTO batch VALUES (1, 'a')", "CREATE TEMPORARY TABLE scratch (j integer)", "INSERT INTO batch VALUES (2, 'b')"},
         {"INSERT 0 1", "error 25001", "skipped", "sync", "status idle", "kept"}},
      // The change would have failed (the table exists): the insert before it goes back all the same.
      {{"INSERT INTO batch VALUES (1, 'a')", "CREATE TABLE batch (k integer)"},
         {"INSERT 0 1", "error 25001", "sync", "status idle", "kept"}},
      {{"UPDATE batch SET v = 'z'", "DELETE FROM batch", "INSERT INTO batch VALUES (3, 'c')", "CREATE TABLE copied AS SELECT * FROM batch"},
         {"UPDATE 0", "DELETE 0", "INSERT 0 1", "error 25001", "sync", "status idle", "kept"}},
      {{"INSERT INTO batch VALUES (1, 'a')", "DROP TABLE IF EXISTS nosuch", "SELECT 1"},
         {"INSERT 0 1", "error 25001", "skipped", "sync", "status idle", "kept"}},
      // With the catalog change first, both run.
      {{"CREATE TEMPORARY TABLE scratch (j integer)", "INSERT INTO batch VALUES (4, 'd')"},
         {"CREATE TABLE", "INSERT 0 1", "sync", "status idle", "kept 4"}},
      // A catalog change holds nothing for the Sync, so the ones after it run; having committed as it ran, it stays when a
      // later statement fails.
      {{"CREATE TEMPORARY TABLE scratch (j integer)", "CREATE TEMPORARY TABLE scratch2 (j integer)", "SELECT 1 / 0",
          "INSERT INTO batch VALUES (5, 'e')"},
         {"CREATE TABLE", "CREATE TABLE", "error 22012", "skipped", "sync", "status idle", "kept"}},
   };
   for (const auto& [statements, expected] : cases)
      EXPECT_EQ(pipelineAnswers(nordad->connectionInfo(), statements), expected) << statements[1];
}

std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
std::string unnamedStatement(const std::string& text) {
   const std::string noCodes(2, '\0');
   return frontend('P', cstring("") + cstring(text) + noCodes) + frontend('B', cstring("") + cstring("") + noCodes + noCodes + noCodes) +
      frontend('E', cstring("") + int32Bytes(0));
}
std::string query(const std::string& text) { return frontend('Q', cstring(text)); }
const std::string sync = frontend('S', "");

TEST_F(PipelineTransactionQueries, ASimpleQueryAmongTheMessagesEndsTheirTransaction) {
   // Each exchange ends with one ReadyForQuery: that of its simple query or of its Sync. The failing statement
   // fails as it runs on both servers.
   const std::string failing = unnamedStatement("SELECT 1 / (count(*) - count(*)) FROM batch");
   const std::vector<std::vector<std::string>> cases = {
      {unnamedStatement("INSERT INTO batch VALUES (1, 'a')") + query("SELECT count(*) FROM batch"),
         failing + sync},
      {unnamedStatement("INSERT INTO batch VALUES (1, 'a')") + query("INSERT INTO batch VALUES (2, 'toolong')"),
         unnamedStatement("SELECT count(*) FROM batch") + sync},
      {failing + query("INSERT INTO batch VALUES (2, 'b')") +
         unnamedStatement("INSERT INTO batch VALUES (3, 'c')") + sync},
      {unnamedStatement("SELECT count(*) FROM batch") + query("") + sync},
      // A simple query's own writes, with the earlier ones.
      {unnamedStatement("INSERT INTO batch VALUES (1, 'a')") + query("UPDATE batch SET v = 'u'"), sync},
      // In a block the simple query is one statement of it; the block goes on after the Sync.
      {query("BEGIN"), unnamedStatement("INSERT INTO batch VALUES (1, 'a')") + query("INSERT INTO batch VALUES (2, 'b')"),
         failing + sync, query("ROLLBACK")},
      {unnamedStatement("SELECT 1") + query("BEGIN"), unnamedStatement("INSERT INTO batch VALUES (1, 'a')") + sync, query("COMMIT")},
   };
   for (const auto& exchanges : cases) {
      RawSession reference(postgres->port(), "postgres", "postgres");
      RawSession tried(nordad->listeningPort(), "harness", nordad->databasePath());
      ASSERT_TRUE(reference.ready);
      ASSERT_TRUE(tried.ready);
      for (RawSession* session : {&reference, &tried}) ASSERT_EQ(shortAnswer(session->send(query("DELETE FROM batch"))).back(), 'I');
      for (size_t i = 0; i < exchanges.size(); ++i)
         EXPECT_EQ(shortAnswer(tried.send(exchanges[i])), shortAnswer(reference.send(exchanges[i]))) << exchanges[0] << " exchange " << i;
      const std::string kept = query("SELECT k, v FROM batch ORDER BY k");
      EXPECT_EQ(shortAnswer(tried.send(kept)), shortAnswer(reference.send(kept))) << exchanges[0];
   }
}

// As after the data changes of an Execute, a catalog change in the simple query is refused and the changes before
// it go back.
TEST_F(PipelineTransactionQueries, ACatalogChangeInASimpleQueryAfterDataChangesIsRefused) {
   RawSession tried(nordad->listeningPort(), "harness", nordad->databasePath());
   ASSERT_TRUE(tried.ready);
   EXPECT_EQ(shortAnswer(tried.send(query("DELETE FROM batch"))).back(), 'I');
   EXPECT_EQ(shortAnswer(tried.send(unnamedStatement("INSERT INTO batch VALUES (1, 'a')") + query("CREATE TEMPORARY TABLE scratch (j integer)"))),
      "1 2 C:INSERT 0 1 E:25001 Z:I");
   EXPECT_EQ(shortAnswer(tried.send(sync)), "Z:I");
   EXPECT_EQ(shortAnswer(tried.send(query("SELECT count(*) FROM batch"))), "T D:0 C:SELECT 1 Z:I");
}

}
}
