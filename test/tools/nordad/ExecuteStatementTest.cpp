// End-to-end tests of EXECUTE in a simple query and of the EXECUTE a portal runs: statements prepared
// by Parse or PREPARE run with their own tags and rows; missing names, wrong value counts, chains
// that loop and transaction statements are refused; DEALLOCATE drops prepared statements.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

// Drives a live server through one session and compares each reply with a short summary: one entry
// per message, with the tag after C, the SQL state after E and the transaction status after Z. The
// helpers build raw protocol messages, which the fixture uses to prepare a common set of
// statements before each test. Tests then mix simple queries with Bind and Execute on that
// session, so settings and prepared names carry over from step to step within a test.
std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
// The two closing zero bytes are a 16-bit count of declared parameter types, here none.
std::string parse(const std::string& name, const std::string& text) {
   return frontend('P', cstring(name) + cstring(text) + std::string(2, '\0'));
}
// Closes a run of extended messages; its answer is the single Z that ends the expected summary.
const std::string sync = frontend('S', "");

class ExecuteStatements : public testing::Test {
   protected:
   void SetUp() override {
      server.registry.mode = StartMode::Handshake;
      session = std::make_unique<Session>(server.port);
      ASSERT_TRUE(session->ready);
      // Prepared once per test through the extended protocol.
      auto prepared = session->send(parse("show", "SHOW application_name") + parse("set", "SET application_name = 'z'") +
         parse("begin", "BEGIN") + parse("again", "EXECUTE show") + parse("loop1", "EXECUTE loop2") +
         parse("loop2", "EXECUTE loop1") + sync);
      // Six Parses give six 1s, and one Sync gives one Z. loop1 parses before loop2 exists, so
      // Parse does not resolve the name an EXECUTE holds.
      ASSERT_EQ(summary(prepared), (Summary{"1", "1", "1", "1", "1", "1", "Z:I"}));
   }

   LiveServer server;
   // Declared after the server, so it is destroyed first, while the server still exists.
   std::unique_ptr<Session> session;
};

TEST_F(ExecuteStatements, RunThePreparedStatementWithItsTagAndRows) {
   EXPECT_EQ(summary(session->query("EXECUTE set")), (Summary{"C:SET", "Z:I"}));
   auto shown = session->query("EXECUTE again");
   ASSERT_EQ(summary(shown), (Summary{"T", "D", "C:SHOW", "Z:I"}));
   // A row's body starts with a two-byte column count and a four-byte value length, so the first
   // value begins at byte 6.
   EXPECT_EQ(shown[1].body.substr(6), "z");
}

struct RefusalCase {
   const char* name;
   std::string text;
   const char* state;
};

class ExecuteRefusals : public ExecuteStatements, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ExecuteRefusals, AnswerWithTheirState) {
   // Idle status also shows that the refused BEGIN opened no transaction block.
   EXPECT_EQ(summary(session->query(GetParam().text)), (Summary{std::string("E:") + GetParam().state, "Z:I"}));
   // The session goes on.
   EXPECT_EQ(summary(session->query("EXECUTE show")), (Summary{"T", "D", "C:SHOW", "Z:I"}));
}

INSTANTIATE_TEST_SUITE_P(ExecuteStatements, ExecuteRefusals,
   testing::Values(RefusalCase{"MissingName", "EXECUTE nothing", "26000"},
      RefusalCase{"ValuesWithoutParameters", "EXECUTE show(1)", "42601"},
      RefusalCase{"ChainLeadingBack", "EXECUTE loop1", "54001"},
      RefusalCase{"TransactionStatement", "EXECUTE begin", "0A000"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExecuteStatements, PrepareStoresAQueryThatExecuteRunsAndDeallocateDrops) {
   EXPECT_EQ(summary(session->query("PREPARE q (integer, text) AS SELECT 42 AS answer, 'x'")), (Summary{"C:PREPARE", "Z:I"}));
   // The second run shows that executing a statement does not use it up.
   for (int run = 0; run < 2; ++run) {
      auto answer = session->query("EXECUTE q(7, 'y')");
      ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
      // 23 and 25 are the type OIDs of integer and text; -1 as size marks a variable length.
      EXPECT_EQ(describedColumns(answer[0]), (std::vector<DescribedColumn>{{"answer", 0, 0, 23, 4, -1, 0}, {"?column?", 0, 0, 25, -1, -1, 0}}));
      EXPECT_EQ(columnsOf(answer[1]), (std::vector<std::optional<std::string>>{"42", "x"}));
   }
   // The extended protocol sees the statement with its declared parameter types.
   auto described = session->send(frontend('D', "Sq" + std::string(1, '\0')) + sync);
   ASSERT_EQ(summary(described), (Summary{"t", "T", "Z:I"}));
   // Count 2, then the OIDs 0x17 = 23 and 0x19 = 25. The length 10 = 2 + 4 + 4 is passed because
   // the literal holds zero bytes.
   EXPECT_EQ(described[0].body, std::string("\0\2\0\0\0\x17\0\0\0\x19", 10));
   // The order matters: EXECUTE r follows a failed PREPARE r and shows that the failure stored
   // nothing under that name.
   const std::pair<const char*, const char*> refusals[] = {{"EXECUTE q", "42601"}, {"PREPARE q AS SELECT 1", "42P05"},
      {"PREPARE r AS SELECT 1 FROM t", "42P01"}, {"EXECUTE r", "26000"}, {"PREPARE r AS INSERT INTO t VALUES (1)", "42P01"},
      {"PREPARE r AS UPDATE t SET a = 1", "42P01"}, {"PREPARE r AS DELETE FROM t", "42P01"},
      {"PREPARE r (no_such_type) AS SELECT 1", "42704"}};
   for (auto [text, state] : refusals) EXPECT_EQ(summary(session->query(text)), (Summary{std::string("E:") + state, "Z:I"})) << text;
   EXPECT_EQ(summary(session->query("DEALLOCATE q")), (Summary{"C:DEALLOCATE", "Z:I"}));
   EXPECT_EQ(summary(session->query("EXECUTE q(7, 'y')")), (Summary{"E:26000", "Z:I"}));
   EXPECT_EQ(summary(session->query("DEALLOCATE PREPARE q")), (Summary{"E:26000", "Z:I"}));
}

TEST_F(ExecuteStatements, DeallocateAllDropsEveryNamedStatementButTheUnnamedOne) {
   // Parsed first, so the unnamed statement must outlast the simple queries below as well as
   // DEALLOCATE ALL.
   ASSERT_EQ(summary(session->send(parse("", "SHOW application_name") + sync)), (Summary{"1", "Z:I"}));
   for (const char* text : {"PREPARE a AS SELECT 1", "PREPARE b AS SELECT 2"})
      EXPECT_EQ(summary(session->query(text)), (Summary{"C:PREPARE", "Z:I"})) << text;
   EXPECT_EQ(summary(session->query("DEALLOCATE ALL")), (Summary{"C:DEALLOCATE ALL", "Z:I"}));
   for (const char* text : {"EXECUTE a", "EXECUTE b", "EXECUTE show"})
      EXPECT_EQ(summary(session->query(text)), (Summary{"E:26000", "Z:I"})) << text;
   // Two empty names, for portal and statement, and three 16-bit zero counts: 1 + 1 + 6 = 8 bytes.
   std::string bindUnnamed = frontend('B', std::string(8, '\0'));
   // Execute's five zero bytes are the empty portal name and a row limit of 0, meaning no limit.
   // No T arrives because no Describe was sent.
   EXPECT_EQ(summary(session->send(bindUnnamed + frontend('E', std::string(5, '\0')) + sync)), (Summary{"2", "D", "C:SHOW", "Z:I"}));
}

TEST_F(ExecuteStatements, APreparedQueryRunsThroughAPortal) {
   ASSERT_EQ(summary(session->query("PREPARE p AS SELECT 'v' AS value")), (Summary{"C:PREPARE", "Z:I"}));
   std::string bind = frontend('B', std::string(1, '\0') + "p" + std::string(1, '\0') + std::string(6, '\0'));
   std::string execute = frontend('E', std::string(5, '\0'));
   auto answer = session->send(bind + execute + sync);
   ASSERT_EQ(summary(answer), (Summary{"2", "D", "C:SELECT 1", "Z:I"}));
   EXPECT_EQ(columnsOf(answer[1]), (std::vector<std::optional<std::string>>{"v"}));
}

// A portal runs its prepared statement through an EXECUTE: a prepared EXECUTE answers with the rows
// and tag of the statement its chain ends in, a chain that loops is refused, and a prepared catalog
// change runs inside a transaction block, whose ROLLBACK takes it back.
TEST_F(ExecuteStatements, APortalRunsWhatItsPreparedStatementLeadsTo) {
   auto bindTo = [](const std::string& statement) {
      return frontend('B', std::string(1, '\0') + statement + std::string(1, '\0') + std::string(6, '\0'));
   };
   std::string execute = frontend('E', std::string(5, '\0'));
   EXPECT_EQ(summary(session->query("SET application_name = 'w'")), (Summary{"C:SET", "Z:I"}));
   auto shown = session->send(bindTo("again") + execute + sync);
   ASSERT_EQ(summary(shown), (Summary{"2", "D", "C:SHOW", "Z:I"}));
   EXPECT_EQ(columnsOf(shown[1]), (std::vector<std::optional<std::string>>{"w"}));
   // Bind still succeeds; the loop is refused only when the portal executes.
   EXPECT_EQ(summary(session->send(bindTo("loop1") + execute + sync)), (Summary{"2", "E:54001", "Z:I"}));
   ASSERT_EQ(summary(session->send(parse("make", "CREATE TEMP TABLE made (a integer)") + sync)), (Summary{"1", "Z:I"}));
   EXPECT_EQ(summary(session->query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   EXPECT_EQ(summary(session->send(bindTo("make") + execute + sync)), (Summary{"2", "C:CREATE TABLE", "Z:T"}));
   EXPECT_EQ(summary(session->query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
   // Succeeds only if ROLLBACK removed the table, since a second CREATE of the same name would
   // fail; the prepared statement itself outlives the rollback.
   EXPECT_EQ(summary(session->send(bindTo("make") + execute + sync)), (Summary{"2", "C:CREATE TABLE", "Z:I"}));
}

}
}
