// Transactions keep what they promise a client of the served database: a ROLLBACK leaves no statement of its
// block applied (catalog changes of committed tables inside a block are refused before they run), READ ONLY refuses every write in
// each of its forms, a cancel that arrives while nothing runs throws no idle block's work away, and a conflict
// names the other transaction by its id.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using norda::tpch::Outcome;
using norda::tpch::QueryResult;
using norda::tpch::SqlConnection;

constexpr auto statementDeadline = 60s;

class TransactionPromises : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.ready()) << server.failure();
      connection = std::make_unique<SqlConnection>(server.connectionInfo());
      ASSERT_TRUE(ok("CREATE TABLE dd (a integer, b text)"));
      ASSERT_TRUE(ok("INSERT INTO dd VALUES (1, 'one'), (2, 'two')"));
   }

   std::optional<QueryResult> ok(const std::string& statement, SqlConnection* on = nullptr) {
      Outcome outcome = (on ? *on : *connection).run(statement, statementDeadline);
      if (!outcome.ok()) {
         ADD_FAILURE() << statement << ": " << outcome.error->describe();
         return std::nullopt;
      }
      return outcome.result;
   }
   // The error a statement must fail with: "STATE: message", or "succeeded".
   std::string failure(const std::string& statement) {
      Outcome outcome = connection->run(statement, statementDeadline);
      return outcome.ok() ? "succeeded" : outcome.error->describe();
   }
   std::string tagOf(const std::string& statement) {
      auto result = ok(statement);
      return result ? result->commandTag : "failed";
   }
   // The table as another session sees it: its column names, then its rows "a:b" in order of a.
   std::vector<std::string> seenByOthers(const std::string& table = "dd") {
      SqlConnection other(server.connectionInfo());
      std::vector<std::string> seen;
      auto result = ok("SELECT * FROM " + table + " ORDER BY a", &other);
      if (!result) return {"failed"};
      std::string names;
      for (auto& name : result->columnNames) names += (names.empty() ? "" : ",") + name;
      seen.push_back(names);
      for (auto& row : result->rows) {
         std::string text;
         for (auto& value : row) text += (text.empty() ? "" : ":") + value.value_or("NULL");
         seen.push_back(text);
      }
      return seen;
   }
   const std::vector<std::string> original{"a,b", "1:one", "2:two"};

   // Index creation on, so that the index statements meet an open block's rows too.
   ServedNordad server{{"--allow-experimental", "--experimental-index-creation=true"}};
   std::unique_ptr<SqlConnection> connection;
};

TEST_F(TransactionPromises, CatalogChangesOfCommittedTablesInsideABlockRunOrAreRefusedAndARollbackLeavesNothingBehind) {
   struct Case {
      const char* statement;
      // What the change answers in a block, before and after the block's rows.
      const char* inBlock;
   };
   // A table the block creates is the block's (see BlockCatalogChangesTest); these change a committed one. An
   // added index or column is taken back by a rollback, a drop waits for the commit; dropping a column would
   // need the rows it took away.
   const Case cases[] = {
      {"DROP TABLE dd", "succeeded"},
      {"CREATE INDEX dd_a ON dd (a)", "succeeded"},
      {"ALTER TABLE dd ADD COLUMN c integer", "succeeded"},
      {"ALTER TABLE dd DROP COLUMN b", "25001: ALTER TABLE cannot run inside a transaction block"},
   };
   for (const Case& c : cases) {
      for (bool afterInsert : {false, true}) {
         SCOPED_TRACE(std::string(c.statement) + (afterInsert ? " after an INSERT" : ""));
         ASSERT_TRUE(ok("BEGIN"));
         if (afterInsert) {
            ASSERT_TRUE(ok("INSERT INTO dd VALUES (3, 'three')"));
         }
         std::string expected = c.inBlock;
         if (afterInsert && expected == "succeeded") expected = "0A000: mixing DDL and DML is currently not supported";
         EXPECT_EQ(failure(c.statement), expected);
         EXPECT_EQ(tagOf("ROLLBACK"), "ROLLBACK");
         EXPECT_EQ(seenByOthers(), original);
         Outcome created = connection->run("SELECT a FROM d2", statementDeadline);
         EXPECT_EQ(created.ok() ? "" : created.error->state, "42P01");
      }
   }
   // Outside a block each of them runs and commits as it ends (the drop last).
   for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) EXPECT_TRUE(ok(c->statement)) << c->statement;
}

TEST_F(TransactionPromises, ReadOnlyTransactionsRefuseEveryWriteInEachForm) {
   ASSERT_TRUE(ok("PREPARE add_row AS INSERT INTO dd VALUES (8, 'eight')"));
   const std::vector<std::vector<std::string>> openings = {
      {"BEGIN READ ONLY"},
      {"START TRANSACTION READ ONLY"},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE, READ ONLY"},
      {"BEGIN", "SET TRANSACTION READ ONLY"},
      {"BEGIN", "SET transaction_read_only = on"},
   };
   const char* writes[] = {"INSERT INTO dd VALUES (9, 'nine')", "EXECUTE add_row", "CREATE TABLE ro (a integer)",
      "DROP TABLE dd", "ALTER TABLE dd ADD COLUMN c integer", "UPDATE dd SET b = 'x'", "DELETE FROM dd WHERE a = 1", "TRUNCATE dd"};
   for (const auto& opening : openings) {
      for (const char* write : writes) {
         SCOPED_TRACE(opening.back() + " then " + write);
         for (const std::string& statement : opening) ASSERT_TRUE(ok(statement));
         auto shown = ok("SHOW transaction_read_only");
         ASSERT_TRUE(shown);
         EXPECT_EQ(shown->rows.at(0).at(0), "on");
         EXPECT_TRUE(ok("SELECT count(*) FROM dd")) << "a read-only block reads";
         EXPECT_EQ(failure(write), "25006: cannot execute this statement in a read-only connection");
         EXPECT_EQ(tagOf("COMMIT"), "ROLLBACK");
         EXPECT_EQ(seenByOthers(), original);
      }
   }
   // A block that says nothing is read-write; SET TRANSACTION outside a block changes nothing.
   ASSERT_TRUE(ok("BEGIN"));
   EXPECT_EQ(ok("SHOW transaction_read_only")->rows.at(0).at(0), "off");
   EXPECT_EQ(tagOf("ROLLBACK"), "ROLLBACK");
   ASSERT_TRUE(ok("SET TRANSACTION READ ONLY"));
   ASSERT_TRUE(ok("INSERT INTO dd VALUES (3, 'three')"));
}

TEST_F(TransactionPromises, TheSessionsDefaultAccessModeReachesEveryNewTransaction) {
   for (const char* makeReadOnly :
      {"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", "SET default_transaction_read_only = on"}) {
      SCOPED_TRACE(makeReadOnly);
      ASSERT_TRUE(ok(makeReadOnly));
      EXPECT_EQ(ok("SHOW default_transaction_read_only")->rows.at(0).at(0), "on");
      EXPECT_EQ(ok("SHOW transaction_read_only")->rows.at(0).at(0), "on");
      EXPECT_EQ(failure("INSERT INTO dd VALUES (9, 'nine')"), "25006: cannot execute this statement in a read-only connection");
      EXPECT_EQ(failure("CREATE TABLE ro (a integer)"), "25006: cannot execute this statement in a read-only connection");
      EXPECT_EQ(seenByOthers(), original);
      // A block may still ask to write.
      ASSERT_TRUE(ok("BEGIN READ WRITE"));
      ASSERT_TRUE(ok("INSERT INTO dd VALUES (3, 'three')"));
      EXPECT_EQ(tagOf("ROLLBACK"), "ROLLBACK");
      ASSERT_TRUE(ok("SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE"));
      EXPECT_EQ(ok("SHOW default_transaction_read_only")->rows.at(0).at(0), "off");
   }
   ASSERT_TRUE(ok("INSERT INTO dd VALUES (3, 'three')"));
}

TEST_F(TransactionPromises, ACancelWhileNothingRunsDoesNothing) {
   // A block left idle: the late cancel of a timer must not throw its rows away unseen.
   ASSERT_TRUE(ok("BEGIN"));
   ASSERT_TRUE(ok("INSERT INTO dd VALUES (3, 'three')"));
   ASSERT_TRUE(connection->requestCancel());
   ASSERT_TRUE(ok("INSERT INTO dd VALUES (4, 'four')"));
   EXPECT_EQ(tagOf("COMMIT"), "COMMIT");
   EXPECT_EQ(seenByOthers(), (std::vector<std::string>{"a,b", "1:one", "2:two", "3:three", "4:four"}));
   // And between statements outside a block.
   ASSERT_TRUE(connection->requestCancel());
   EXPECT_TRUE(ok("SELECT count(*) FROM dd"));
}

TEST_F(TransactionPromises, OtherSessionsSeeTheUpdatesAndDeletesOfABlockOnceItCommits) {
   for (const char* end : {"ROLLBACK", "COMMIT"}) {
      SCOPED_TRACE(end);
      ASSERT_TRUE(ok("BEGIN"));
      EXPECT_EQ(tagOf("UPDATE dd SET b = b || '!' WHERE a = 1"), "UPDATE 1");
      EXPECT_EQ(tagOf("DELETE FROM dd WHERE a = 2"), "DELETE 1");
      EXPECT_EQ(tagOf("UPDATE dd SET a = a + 10"), "UPDATE 1");
      auto own = ok("SELECT a, b FROM dd");
      ASSERT_TRUE(own);
      ASSERT_EQ(own->rows.size(), 1u);
      EXPECT_EQ(own->rows[0][0], "11");
      EXPECT_EQ(own->rows[0][1], "one!");
      EXPECT_EQ(seenByOthers(), original);
      EXPECT_EQ(tagOf(end), end);
   }
   EXPECT_EQ(seenByOthers(), (std::vector<std::string>{"a,b", "11:one!"}));
}

TEST_F(TransactionPromises, ARowChangedByAnotherOpenOrLaterTransactionIsAConflict) {
   SqlConnection other(server.connectionInfo());
   auto conflict = [&](const std::string& statement) {
      Outcome outcome = other.run(statement, statementDeadline);
      return outcome.ok() ? "succeeded" : outcome.error->state;
   };
   // The other session's change of a row this block changed, while the block is open.
   ASSERT_TRUE(ok("BEGIN"));
   ASSERT_TRUE(ok("UPDATE dd SET b = 'first' WHERE a = 1"));
   EXPECT_EQ(conflict("UPDATE dd SET b = 'second' WHERE a = 1"), "40001");
   EXPECT_EQ(conflict("DELETE FROM dd WHERE a = 1"), "40001");
   // Rows the block did not touch stay free.
   EXPECT_EQ(conflict("UPDATE dd SET b = 'deux' WHERE a = 2"), "succeeded");
   EXPECT_EQ(tagOf("COMMIT"), "COMMIT");
   EXPECT_EQ(seenByOthers(), (std::vector<std::string>{"a,b", "1:first", "2:deux"}));
   // A block reads the rows as it began and cannot change one that changed since.
   ASSERT_TRUE(ok("BEGIN"));
   ASSERT_TRUE(ok("SELECT count(*) FROM dd"));
   ASSERT_TRUE(ok("UPDATE dd SET b = 'later' WHERE a = 1", &other));
   auto seen = ok("SELECT b FROM dd WHERE a = 1");
   ASSERT_TRUE(seen);
   EXPECT_EQ(seen->rows.at(0).at(0), "first");
   EXPECT_EQ(failure("DELETE FROM dd WHERE a = 1").substr(0, 5), "40001");
   EXPECT_EQ(tagOf("ROLLBACK"), "ROLLBACK");
   EXPECT_EQ(seenByOthers(), (std::vector<std::string>{"a,b", "1:later", "2:deux"}));
}

// A catalog change of a table another session's open block wrote fails at once, naming that block's transaction
// by its id (never by a memory address), and leaves the table as it was.
TEST_F(TransactionPromises, ACatalogChangeOfATableAnOpenBlockWroteNamesTheBlocksTransaction) {
   ASSERT_TRUE(ok("CREATE INDEX dd_b ON dd (b)"));
   SqlConnection writer(server.connectionInfo());
   ASSERT_TRUE(ok("BEGIN", &writer));
   ASSERT_TRUE(ok("INSERT INTO dd VALUES (3, 'three')", &writer));
   const std::regex named("40001: Cannot execute DDL statement: Cannot modify table [0-9]+ 'dd' while the active "
                          "transaction [0-9]+ has uncommitted inserts/updates/deletes\\.");
   // Rows the block wrote without an index the table gains, or under a name the table loses, could not be
   // committed: the change waits until the block ends.
   for (const char* statement : {"DROP TABLE dd", "ALTER TABLE dd ADD COLUMN c integer", "ALTER TABLE dd DROP COLUMN b",
           "CREATE INDEX dd_a ON dd (a)", "DROP INDEX dd_b", "ALTER TABLE dd RENAME TO ee"}) {
      std::string refused = failure(statement);
      EXPECT_TRUE(std::regex_match(refused, named)) << statement << ": " << refused;
   }
   EXPECT_EQ(seenByOthers(), original);
   ASSERT_TRUE(ok("COMMIT", &writer));
   EXPECT_EQ(seenByOthers(), (std::vector<std::string>{"a,b", "1:one", "2:two", "3:three"}));
   EXPECT_EQ(failure("CREATE INDEX dd_a ON dd (a)"), "succeeded");
   auto found = ok("SELECT b FROM dd WHERE a = 3");
   ASSERT_TRUE(found);
   EXPECT_EQ(found->rows.size(), 1u);
   EXPECT_EQ(failure("DROP TABLE dd"), "succeeded");
}

}
}
