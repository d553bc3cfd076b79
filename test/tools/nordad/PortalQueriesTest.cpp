// Portals of the extended query protocol on nordad and PostgreSQL 15: rows fetched in pieces through Execute
// row limits (raw protocol messages), prepared statements run through the client library (single-row mode
// too), portals over SQL-prepared statements and chains of EXECUTE, statements compiled again after a
// catalog change; every answer the same on both servers, and nordad's own answers where its portals end
// with their prepared statement.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"
#include "test/tools/nordad/RawSession.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
std::string int16Bytes(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

std::string parse(const std::string& name, const std::string& text) { return frontend('P', cstring(name) + cstring(text) + int16Bytes(0)); }
// Text values; nullopt is NULL.
std::string bind(const std::string& portal, const std::string& statement, const std::vector<std::optional<std::string>>& values = {}) {
   std::string body = cstring(portal) + cstring(statement) + int16Bytes(0) + int16Bytes(static_cast<uint16_t>(values.size()));
   for (const auto& value : values) body += value ? int32Bytes(static_cast<uint32_t>(value->size())) + *value : int32Bytes(0xFFFFFFFFu);
   return frontend('B', body + int16Bytes(0));
}
std::string execute(const std::string& portal, uint32_t limit = 0) { return frontend('E', cstring(portal) + int32Bytes(limit)); }
std::string describePortal(const std::string& name) { return frontend('D', "P" + cstring(name)); }
std::string describeStatement(const std::string& name) { return frontend('D', "S" + cstring(name)); }
std::string closePortal(const std::string& name) { return frontend('C', "P" + cstring(name)); }
std::string closeStatement(const std::string& name) { return frontend('C', "S" + cstring(name)); }
std::string query(const std::string& text) { return frontend('Q', cstring(text)); }
const std::string sync = frontend('S', "");

struct PortalCase {
   const char* name;
   // Each one ends with a Sync or is a simple query: one ReadyForQuery each.
   std::vector<std::string> exchanges;
};

void PrintTo(const PortalCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> answersOf(RawSession& session, const std::vector<std::string>& exchanges) {
   std::vector<std::string> answers;
   for (const std::string& exchange : exchanges) answers.push_back(shortAnswer(session.send(exchange)));
   return answers;
}

struct PortalSchema {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE item (k integer, v text, n numeric(8,2))",
      "INSERT INTO item SELECT g, 'v' || g, g * 1.5 FROM generate_series(1, 7) g",
      "INSERT INTO item VALUES (8, NULL, NULL)",
      "CREATE TABLE kind (k integer, name text)",
      "INSERT INTO kind VALUES (1, 'odd'), (0, 'even')",
      "CREATE TABLE many (k integer, v text)",
      "INSERT INTO many SELECT g, repeat('x', g % 17) FROM generate_series(1, 25000) g",
      "CREATE TABLE spread (k integer)",
      "INSERT INTO spread SELECT g FROM generate_series(1, 400000) g",
   };
};

class Portals : public SharedDifferentialServers<PortalSchema> {
   protected:
   // The exchanges on a fresh connection to each server, answered alike.
   void expectSameExchanges(const std::vector<std::string>& exchanges) {
      RawSession reference(postgres->port(), "postgres", "postgres");
      RawSession tried(nordad->listeningPort(), "harness", nordad->databasePath());
      ASSERT_TRUE(reference.ready);
      ASSERT_TRUE(tried.ready);
      std::vector<std::string> expected = answersOf(reference, exchanges);
      std::vector<std::string> answered = answersOf(tried, exchanges);
      ASSERT_EQ(answered.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(answered[i], expected[i]) << "exchange " << i;
   }
};

class PortalPieces : public Portals, public testing::WithParamInterface<PortalCase> {};

TEST_P(PortalPieces, AnswerAsPostgresql) { expectSameExchanges(GetParam().exchanges); }

// Limits are chosen so that no piece ends exactly at the last row: there PostgreSQL suspends the portal
// and nordad completes it.
INSTANTIATE_TEST_SUITE_P(Cases, PortalPieces,
   testing::Values(
      PortalCase{"RowsOfATableInPiecesWithinOneSync",
         {parse("s", "SELECT k, v, n FROM item ORDER BY k") + bind("p", "s") + execute("p", 3) + execute("p", 2) + execute("p") + sync}},
      PortalCase{"APortalGoesOnAcrossSyncsInABlock",
         {query("BEGIN"), parse("s", "SELECT k, v FROM item WHERE k > 1 ORDER BY k DESC") + bind("p", "s") + execute("p", 2) + sync,
            execute("p", 4) + sync, execute("p", 5) + sync, execute("p", 1) + sync, query("COMMIT")}},
      PortalCase{"AJoinAndAGroupingInPieces",
         {parse("j", "SELECT i.k, i.v, c.name FROM item i JOIN kind c ON c.k = i.k % 2 ORDER BY i.k") + bind("a", "j") +
               execute("a", 5) + execute("a", 5) + sync,
            parse("g", "SELECT k % 3 AS r, count(*), sum(n) FROM item GROUP BY k % 3 ORDER BY r") + bind("b", "g") +
               execute("b", 2) + execute("b", 2) + sync}},
      PortalCase{"ParametersOfTheBindChooseTheRows",
         {parse("s", "SELECT k, v FROM item WHERE k BETWEEN $1 AND $2 ORDER BY k") + bind("p", "s", {"2", "6"}) + execute("p", 2) +
               execute("p", 4) + bind("q", "s", {std::nullopt, "3"}) + execute("q", 1) + sync,
            parse("t", "SELECT $1::integer * k FROM item ORDER BY k LIMIT 4") + bind("", "t", {"-2"}) + execute("", 3) +
               execute("", 3) + sync}},
      PortalCase{"TwoPortalsOfOneStatementInterleaved",
         {query("BEGIN"),
            parse("s", "SELECT k FROM item ORDER BY k") + bind("a", "s") + bind("b", "s") + execute("a", 3) + execute("b", 1) +
               execute("a", 3) + execute("b", 6) + execute("a", 5) + execute("b", 3) + sync,
            query("COMMIT")}},
      PortalCase{"AnEmptyResultAndAConstantRow",
         {parse("e", "SELECT k FROM item WHERE k < 0") + bind("", "e") + execute("", 2) + sync,
            parse("c", "SELECT 1 AS one, 'x' AS x") + bind("", "c") + execute("", 5) + sync}},
      PortalCase{"ModificationsThatReturnRowsRunWholeAndSendInPieces",
         {query("CREATE TABLE changed (k integer, v text)"), query("BEGIN"),
            parse("i", "INSERT INTO changed SELECT k, v FROM item WHERE k <= 5 RETURNING k, v") + bind("p", "i") + execute("p", 2) +
               sync,
            query("SELECT count(*) FROM changed"), execute("p", 7) + sync,
            parse("u", "UPDATE changed SET v = upper(v) WHERE k > 1 RETURNING k, v") + bind("q", "u") + execute("q", 3) +
               execute("q", 3) + sync,
            parse("d", "DELETE FROM changed WHERE k > 3") + bind("", "d") + execute("", 1) + sync,
            query("SELECT k, v FROM changed ORDER BY k"), query("ROLLBACK"), query("DROP TABLE changed")}},
      // Outside a block the statement's changes are kept although its portal is suspended, and its rows go on.
      PortalCase{"ModificationsOutsideABlockKeepTheirChangesWhenSuspended",
         {query("CREATE TABLE kept (k integer)"),
            parse("i", "INSERT INTO kept SELECT g FROM generate_series(1, 5) g RETURNING k") + bind("p", "i") + execute("p", 2) + sync,
            query("SELECT count(*) FROM kept"),
            parse("u", "UPDATE kept SET k = k * 10 WHERE k > 1 RETURNING k") + bind("q", "u") + execute("q", 1) + sync,
            query("SELECT sum(k) FROM kept"),
            parse("d", "DELETE FROM kept WHERE k > 20 RETURNING k") + bind("", "d") + execute("", 1) + execute("", 1) + sync,
            query("SELECT k FROM kept ORDER BY k"), query("DROP TABLE kept")}},
      // A suspended modification belongs to the implicit transaction of its Sync: a failure before the Sync takes it back.
      PortalCase{"ASuspendedModificationGoesBackWithAFailureBeforeItsSync",
         {query("CREATE TABLE undone (k integer)"),
            parse("i", "INSERT INTO undone SELECT g FROM generate_series(1, 5) g RETURNING k") + bind("p", "i") + execute("p", 2) +
               parse("z", "SELECT k / (k - k) FROM undone") + bind("", "z") + execute("") + sync,
            query("SELECT count(*) FROM undone"),
            parse("i", "INSERT INTO undone SELECT g FROM generate_series(1, 5) g RETURNING k") + bind("p", "i") + execute("p", 2) +
               execute("p", 2) + sync,
            query("SELECT count(*) FROM undone"), query("DROP TABLE undone")}},
      PortalCase{"ManyRowsInPieces",
         {query("BEGIN"), parse("m", "SELECT k, v FROM many ORDER BY k") + bind("p", "m") + execute("p", 9999) + sync,
            execute("p", 7000) + execute("p", 3002) + sync, execute("p", 10001) + sync, query("COMMIT")}},
      PortalCase{"AFirstPieceLongerThanAChunkAndOneLongerThanTheRows",
         {query("BEGIN"), parse("m", "SELECT k, v FROM many ORDER BY k DESC") + bind("p", "m") + execute("p", 12345) + sync,
            execute("p", 10001) + execute("p", 5000) + sync,
            parse("f", "SELECT k FROM many WHERE k % 1000 = 0 ORDER BY k") + bind("q", "f") + execute("q", 100) + sync, query("COMMIT")}},
      PortalCase{"APortalOverAStatementPreparedInSql",
         {query("PREPARE q(integer) AS SELECT k, v FROM item WHERE k >= $1 ORDER BY k"),
            bind("p", "q", {"4"}) + execute("p", 2) + execute("p", 2) + execute("p", 3) + sync,
            query("EXECUTE q(7)")}},
      PortalCase{"APortalOverAPreparedExecute",
         {query("PREPARE q AS SELECT k, v FROM item ORDER BY k DESC"),
            parse("x", "EXECUTE q") + bind("p", "x") + execute("p", 3) + execute("p", 6) + sync,
            query("PREPARE r(integer) AS SELECT k FROM item WHERE k > $1 ORDER BY k"),
            parse("y", "EXECUTE r(5)") + bind("p", "y") + execute("p", 2) + execute("p", 2) + sync}},
      PortalCase{"AStatementCompiledAgainAfterTheTableWasMadeAnew",
         {query("CREATE TABLE remade (k integer, v text)"), query("INSERT INTO remade VALUES (1, 'a'), (2, 'b'), (3, 'c')"),
            parse("s", "SELECT k, v FROM remade ORDER BY k") + bind("p", "s") + execute("p", 2) + execute("p", 2) + sync,
            query("DROP TABLE remade"), query("CREATE TABLE remade (k integer, v text)"),
            query("INSERT INTO remade SELECT g, 'n' || g FROM generate_series(10, 14) g"),
            bind("p", "s") + execute("p", 2) + execute("p", 2) + execute("p", 2) + sync,
            query("ALTER TABLE remade ADD COLUMN w integer"), bind("p", "s") + execute("p", 4) + execute("p", 4) + sync,
            query("DROP TABLE remade")}},
      // The implicit transaction of the messages before a Sync ends there, with its portals: the name is
      // free for the next Bind. A cursor declared WITH HOLD stays.
      PortalCase{"APortalOutsideABlockEndsAtItsSync",
         {query("DECLARE h CURSOR WITH HOLD FOR SELECT k FROM item ORDER BY k DESC"),
            parse("s", "SELECT k FROM item ORDER BY k") + bind("p", "s") + execute("p", 2) + sync, bind("p", "s") + execute("p", 3) + sync,
            bind("", "s") + execute("", 1) + sync, bind("p", "s") + bind("", "s") + execute("p", 1) + execute("", 2) + sync,
            query("FETCH 2 FROM h"), query("CLOSE h")}},
      // Prepared statements belong to the session, not to a transaction: those prepared in a block that commits or
      // rolls back stay, a DEALLOCATE in a block that rolls back stays done, and every way of dropping one frees its name.
      PortalCase{"StatementsOutliveTheTransactionsTheyWerePreparedIn",
         {query("BEGIN"), parse("a", "SELECT k FROM item WHERE k > $1 ORDER BY k") + sync, query("COMMIT"),
            bind("", "a", {"5"}) + execute("") + sync, query("BEGIN"), parse("b", "SELECT count(*) FROM item") + sync,
            query("PREPARE c AS SELECT max(k) FROM item"), query("ROLLBACK"), bind("", "b") + execute("") + sync, query("EXECUTE c"),
            query("BEGIN"), query("DEALLOCATE a"), query("ROLLBACK"),
            parse("a", "SELECT 'a again'") + bind("", "a") + execute("") + sync, query("DEALLOCATE ALL"),
            parse("b", "SELECT 'b again'") + bind("", "b") + execute("") + sync, query("PREPARE c AS SELECT 'c again'"),
            query("EXECUTE c"), closeStatement("c") + sync, parse("c", "SELECT 'c by parse'") + bind("", "c") + execute("") + sync}},
      // A read-only Execute that completes outside a block leaves its portal, and those bound beside it, to the
      // Sync: run again they send no more rows, and a catalog change may follow in the same messages.
      PortalCase{"CompletedPortalsRunAgainBeforeTheirSync",
         {parse("s", "SELECT k FROM item ORDER BY k LIMIT 3") + bind("p", "s") + bind("", "s") + execute("p") + execute("p") +
               execute("", 2) + execute("", 2) + execute("") + execute("p", 1) + sync,
            bind("p", "s") + execute("p") + parse("c", "CREATE TABLE afterwards (k integer)") + bind("", "c") + execute("") +
               execute("p") + sync,
            query("DROP TABLE afterwards")}},
      // A statement without rows runs once; its portal refuses a second Execute, and the failure takes back the
      // first one's changes outside a block and fails a block.
      PortalCase{"AStatementWithoutRowsRunsOnce",
         {query("CREATE TABLE once (k integer)"),
            parse("i", "INSERT INTO once VALUES (1)") + bind("p", "i") + execute("p") + execute("p") + sync,
            query("SELECT count(*) FROM once"), query("BEGIN"), bind("p", "i") + execute("p") + execute("p") + sync,
            query("ROLLBACK"), parse("u", "UPDATE once SET k = 2") + bind("", "u") + execute("") + execute("") + sync,
            query("DROP TABLE once")}},
      // A failed block refuses the Bind itself, but for a statement that ends the block.
      PortalCase{"AFailedBlockRefusesTheBind",
         {parse("s", "SELECT k FROM item ORDER BY k") + parse("r", "ROLLBACK") + parse("c", "COMMIT") + sync, query("BEGIN"),
            query("SELECT k / (k - k) FROM item"), bind("p", "s") + execute("p", 1) + sync, bind("", "r") + execute("") + sync,
            query("BEGIN"), query("SELECT k / (k - k) FROM item"), bind("", "c") + execute("") + sync,
            bind("p", "s") + execute("p", 1) + sync}},
      // A failed block prepares nothing but what ends it, and describes the parameters of a statement but not the
      // rows of a statement or portal: a Parse of a statement that needs no catalog is refused alike, and a SAVEPOINT
      // is refused for the block before its feature is asked.
      PortalCase{"AFailedBlockPreparesAndDescribesOnlyWhatEndsIt",
         {parse("s", "SELECT k FROM item WHERE k > $1 ORDER BY k") + parse("i", "INSERT INTO kind VALUES ($1, 'new')") + sync,
            query("BEGIN"), bind("p", "s", {"2"}) + execute("p", 1) + sync, query("SELECT k / (k - k) FROM item"),
            parse("t", "SELECT 1") + sync, parse("", "BEGIN") + sync, parse("", "SAVEPOINT a") + sync, query("SAVEPOINT a"),
            parse("", "RELEASE SAVEPOINT a") + sync, parse("", "SET search_path = public") + sync, describeStatement("s") + sync,
            describeStatement("i") + sync, describePortal("p") + sync, parse("", "") + bind("", "") + execute("") + sync,
            parse("r", "ROLLBACK") + describeStatement("r") + bind("", "r") + describePortal("") + execute("") + sync,
            query("BEGIN"), query("SELECT k / (k - k) FROM item"), parse("", "COMMIT") + bind("", "") + execute("") + sync,
            bind("", "s", {"6"}) + describePortal("") + execute("") + sync}},
      // A constant that fails is met where the plan is made: at the Bind or the EXECUTE, not where the statement is
      // prepared and described; a literal its type cannot read fails where it is prepared.
      PortalCase{"AFailingConstantFailsWhereTheStatementIsBound",
         {parse("z", "SELECT 1/0") + describeStatement("z") + sync, bind("", "z") + execute("") + sync,
            parse("", "SELECT 2147483647 + 1 AS n, 'x' AS x") + sync, bind("", "") + describePortal("") + execute("") + sync,
            query("PREPARE q AS SELECT 10 / (1 - 1), 'q'"), query("EXECUTE q"), query("PREPARE r AS SELECT sqrt(-1)"),
            query("EXECUTE r"), query("BEGIN"), bind("", "z") + execute("") + sync, query("ROLLBACK"),
            parse("x", "SELECT 'x'::integer") + sync, query("PREPARE y AS SELECT 'y'::integer")}},
      PortalCase{"ClosingAPortalLeavesTheOthers",
         {query("BEGIN"),
            parse("s", "SELECT k FROM item ORDER BY k") + bind("a", "s") + bind("b", "s") + execute("a", 2) + closePortal("a") +
               execute("b", 3) + sync,
            query("COMMIT")}}),
   [](const testing::TestParamInfo<PortalCase>& info) { return std::string(info.param.name); });

// Where nordad's portals belong to their prepared statement: dropping the statement (DEALLOCATE, the
// protocol's Close, a new unnamed statement) closes them, so that their Execute finds no portal; in
// PostgreSQL they go on. Portals of other statements are untouched.
TEST_F(Portals, PortalsEndWithTheirPreparedStatement) {
   RawSession session(nordad->listeningPort(), "harness", nordad->databasePath());
   ASSERT_TRUE(session.ready);
   const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{query("BEGIN"), parse("s", "SELECT k FROM item ORDER BY k") + parse("t", "SELECT k FROM item ORDER BY k DESC") +
                           bind("p", "s") + bind("q", "t") + execute("p", 1) + execute("q", 1) + sync,
          query("DEALLOCATE s"), execute("q", 1) + sync, execute("p", 1) + sync, query("ROLLBACK")},
         {"C:BEGIN Z:T", "1 1 2 2 D:1 s D:8 s Z:T", "C:DEALLOCATE Z:T", "D:7 s Z:T", "E:42601 Z:E", "C:ROLLBACK Z:I"}},
      {{query("BEGIN"), parse("", "SELECT k FROM item ORDER BY k") + bind("p", "") + execute("p", 2) + sync,
          parse("", "SELECT 2") + execute("p", 1) + sync, query("ROLLBACK")},
         {"C:BEGIN Z:T", "1 2 D:1 D:2 s Z:T", "1 E:42601 Z:E", "C:ROLLBACK Z:I"}},
      {{query("BEGIN"), parse("s", "SELECT k FROM item ORDER BY k") + bind("p", "s") + execute("p", 2) + sync,
          frontend('C', "S" + cstring("s")) + execute("p", 1) + sync, query("ROLLBACK")},
         {"C:BEGIN Z:T", "1 2 D:1 D:2 s Z:T", "3 E:42601 Z:E", "C:ROLLBACK Z:I"}},
      {{query("BEGIN"), query("PREPARE s AS SELECT k FROM item ORDER BY k"), bind("p", "s") + execute("p", 2) + sync,
          query("DEALLOCATE ALL"), execute("p", 1) + sync, query("ROLLBACK")},
         {"C:BEGIN Z:T", "C:PREPARE Z:T", "2 D:1 D:2 s Z:T", "C:DEALLOCATE ALL Z:T", "E:42601 Z:E", "C:ROLLBACK Z:I"}},
   };
   for (const auto& [exchanges, expected] : cases) EXPECT_EQ(answersOf(session, exchanges), expected);
}

// A prepared DEALLOCATE that drops its own statement, and with it the portal it runs in (as a driver sends a
// DEALLOCATE ALL once it prepares every statement on the server): the Execute completes, the statement and its
// portals are gone afterwards, and the session goes on. PostgreSQL answers the same up to its SQL state for the
// dropped statement (26000) and keeps the other portal.
TEST_F(Portals, ADeallocateThatDropsItsOwnStatementCompletes) {
   RawSession session(nordad->listeningPort(), "harness", nordad->databasePath());
   ASSERT_TRUE(session.ready);
   const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{parse("d", "DEALLOCATE ALL") + bind("", "d") + execute("") + sync, bind("", "d") + execute("") + sync, query("SELECT 1")},
         {"1 2 C:DEALLOCATE ALL Z:I", "E:42601 Z:I", "T D:1 C:SELECT 1 Z:I"}},
      {{parse("d", "DEALLOCATE d") + bind("p", "d") + execute("p") + sync, bind("p", "d") + sync, query("SELECT 2")},
         {"1 2 C:DEALLOCATE Z:I", "E:42601 Z:I", "T D:2 C:SELECT 1 Z:I"}},
      // In a block, beside a portal of another statement, which the DEALLOCATE ALL drops too.
      {{query("BEGIN"),
          parse("s", "SELECT k FROM item ORDER BY k") + bind("q", "s") + execute("q", 1) + parse("d", "DEALLOCATE ALL") + bind("", "d") +
             execute("") + sync,
          execute("q", 1) + sync, query("ROLLBACK"), query("SELECT 3")},
         {"C:BEGIN Z:T", "1 2 D:1 s 1 2 C:DEALLOCATE ALL Z:T", "E:42601 Z:E", "C:ROLLBACK Z:I", "T D:3 C:SELECT 1 Z:I"}},
   };
   for (const auto& [exchanges, expected] : cases) EXPECT_EQ(answersOf(session, exchanges), expected);
}

// A parameter PREPARE declares numeric stays a numeric beside a whole number, through SQL and the protocol alike:
// a fraction is added as it is (3.5, as PostgreSQL answers), never rounded into another answer.
TEST_F(Portals, ADeclaredNumericBesideAWholeNumberKeepsAFraction) {
   RawSession session(nordad->listeningPort(), "harness", nordad->databasePath());
   ASSERT_TRUE(session.ready);
   const std::vector<std::string> exchanges = {query("PREPARE whole(numeric) AS SELECT $1 + 1"), query("EXECUTE whole(3)"),
      query("EXECUTE whole('7')"), query("EXECUTE whole(2.5)"), bind("", "whole", {"2.5"}) + execute("") + sync,
      query("EXECUTE whole(NULL)"), query("DEALLOCATE whole")};
   EXPECT_EQ(answersOf(session, exchanges), (std::vector<std::string>{"C:PREPARE Z:I", "T D:4 C:SELECT 1 Z:I", "T D:8 C:SELECT 1 Z:I",
                                                "T D:3.5 C:SELECT 1 Z:I", "2 D:3.5 C:SELECT 1 Z:I", "T D:NULL C:SELECT 1 Z:I",
                                                "C:DEALLOCATE Z:I"}));
}

// The rows of a cursor declared in SQL are read by FETCH: an Execute naming it is refused, where PostgreSQL runs
// it as a portal, rather than answered as an empty statement. Describe tells its rows.
TEST_F(Portals, ACursorDeclaredInSqlIsReadByFetchNotByExecute) {
   RawSession session(nordad->listeningPort(), "harness", nordad->databasePath());
   ASSERT_TRUE(session.ready);
   const std::vector<std::string> exchanges = {query("BEGIN"), query("DECLARE c CURSOR FOR SELECT k FROM item ORDER BY k"),
      describePortal("c") + execute("c", 2) + sync, query("ROLLBACK"),
      query("DECLARE h CURSOR WITH HOLD FOR SELECT k FROM item ORDER BY k"), execute("h") + sync, query("FETCH 2 FROM h"),
      query("CLOSE h")};
   EXPECT_EQ(answersOf(session, exchanges), (std::vector<std::string>{"C:BEGIN Z:T", "C:DECLARE CURSOR Z:T", "T E:0A000 Z:E",
                                                "C:ROLLBACK Z:I", "C:DECLARE CURSOR Z:I", "E:0A000 Z:I", "T D:1 D:2 C:FETCH 2 Z:I",
                                                "C:CLOSE CURSOR Z:I"}));
}

// An Execute after the Sync that ended its portal's implicit transaction finds no portal (PostgreSQL's state is
// 34000); in a block the portal goes on until the block ends.
TEST_F(Portals, PortalsOutsideABlockEndAtTheSync) {
   RawSession session(nordad->listeningPort(), "harness", nordad->databasePath());
   ASSERT_TRUE(session.ready);
   const std::vector<std::string> exchanges = {parse("s", "SELECT k FROM item ORDER BY k") + bind("p", "s") + bind("", "s") +
         execute("p", 2) + execute("", 1) + sync,
      execute("p", 1) + sync, execute("", 1) + sync, query("BEGIN"), bind("p", "s") + execute("p", 1) + sync, execute("p", 1) + sync,
      query("COMMIT"), execute("p", 1) + sync};
   EXPECT_EQ(answersOf(session, exchanges), (std::vector<std::string>{"1 2 2 D:1 D:2 s D:1 s Z:I", "E:42601 Z:I", "E:42601 Z:I",
                                                "C:BEGIN Z:T", "2 D:1 s Z:T", "D:2 s Z:T", "C:COMMIT Z:I", "E:42601 Z:I"}));
}

// The rows of an unordered query, which the workers of a parallel scan (or of a long sequence's chunks) pass or
// store in the portal's cursor as they come, arrive once each over the pieces.
TEST_F(Portals, UnorderedRowsStoredByManyWorkersArriveOnceEach) {
   std::vector<int64_t> expected;
   for (int64_t k = 3; k <= 400000; k += 3) expected.push_back(k);
   for (const char* text : {"SELECT k, k * 2 FROM spread WHERE k % 3 = 0", "SELECT g, g * 2 FROM generate_series(3, 400000, 3) g"}) {
      SCOPED_TRACE(text);
      RawSession session(nordad->listeningPort(), "harness", nordad->databasePath());
      ASSERT_TRUE(session.ready);
      ASSERT_EQ(shortAnswer(session.send(query("BEGIN"))), "C:BEGIN Z:T");
      std::vector<Message> answer = session.send(parse("s", text) + bind("p", "s") + sync);
      ASSERT_EQ(shortAnswer(answer), "1 2 Z:T");
      std::vector<int64_t> keys;
      for (int piece = 0; piece < 20; ++piece) {
         answer = session.send(execute("p", 7000) + sync);
         ASSERT_GE(answer.size(), 2u);
         for (const Message& message : answer)
            if (message.type == 'D') {
               std::vector<std::optional<std::string>> columns = columnsOf(message);
               ASSERT_EQ(columns.size(), 2u);
               keys.push_back(std::stoll(columns[0].value_or("-1")));
               EXPECT_EQ(std::stoll(columns[1].value_or("-1")), 2 * keys.back());
            }
         if (summary(answer)[answer.size() - 2] != "s") {
            EXPECT_EQ(summary(answer)[answer.size() - 2], "C:SELECT " + std::to_string(133333 - 7000 * piece));
            break;
         }
      }
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(keys, expected);
      EXPECT_EQ(shortAnswer(session.send(query("COMMIT"))), "C:COMMIT Z:I");
   }
}

// Prepared statements through the client library: PQprepare, PQexecPrepared and PQsendQueryPrepared in
// single-row mode (whose Execute asks for every row at once), answered alike.
struct LibraryCase {
   const char* name;
   const char* statement;
   std::vector<std::vector<std::optional<std::string>>> executions;
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

std::string lineOf(PGresult* result) {
   if (PQresultStatus(result) != PGRES_TUPLES_OK && PQresultStatus(result) != PGRES_COMMAND_OK &&
      PQresultStatus(result) != PGRES_SINGLE_TUPLE)
      return std::string("error ") + (PQresultErrorField(result, PG_DIAG_SQLSTATE) ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : "");
   std::string line = PQcmdStatus(result);
   for (int r = 0; r < PQntuples(result); ++r)
      for (int c = 0; c < PQnfields(result); ++c)
         line += std::string(c ? "|" : " ") + (PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
   return line;
}

std::vector<std::string> libraryAnswersOf(const std::string& connectionInfo, const LibraryCase& c) {
   PgConnection pg(connectionInfo);
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   std::vector<std::string> answers{lineOf(PgResult(PQprepare(pg.connection, "s", c.statement, 0, nullptr)).result)};
   for (const auto& execution : c.executions) {
      std::vector<const char*> values;
      for (const auto& value : execution) values.push_back(value ? value->c_str() : nullptr);
      int count = static_cast<int>(values.size());
      answers.push_back(lineOf(PgResult(PQexecPrepared(pg.connection, "s", count, values.data(), nullptr, nullptr, 0)).result));
      if (!PQsendQueryPrepared(pg.connection, "s", count, values.data(), nullptr, nullptr, 0) || !PQsetSingleRowMode(pg.connection)) {
         answers.push_back(std::string("cannot send: ") + PQerrorMessage(pg.connection));
         continue;
      }
      std::string rows = "single rows:";
      while (PGresult* result = PQgetResult(pg.connection)) rows += " [" + lineOf(PgResult(result).result) + "]";
      answers.push_back(rows);
   }
   return answers;
}

class PreparedThroughTheLibrary : public Portals, public testing::WithParamInterface<LibraryCase> {};

TEST_P(PreparedThroughTheLibrary, AnswersAsPostgresql) {
   EXPECT_EQ(libraryAnswersOf(nordad->connectionInfo(), GetParam()), libraryAnswersOf(postgres->connectionInfo(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreparedThroughTheLibrary,
   testing::Values(LibraryCase{"RowsOfATable", "SELECT k, v, n FROM item WHERE k <= $1 ORDER BY k", {{"3"}, {"0"}, {std::nullopt}, {"8"}}},
      LibraryCase{"AConstantRow", "SELECT $1::integer + 1 AS n, 'x' AS x", {{"41"}, {std::nullopt}}},
      LibraryCase{"AnErrorOfTheFirstRow", "SELECT 10 / (k - $1::integer) FROM item ORDER BY k", {{"0"}, {"1"}}},
      LibraryCase{"AGrouping", "SELECT k % $1::integer AS r, count(*) FROM item GROUP BY 1 ORDER BY 1", {{"2"}, {"5"}}}),
   [](const testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

}
}
