// End-to-end tests of the simple query over a live listener: empty queries, statement splitting, transaction control and ReadyForQuery status, limits, query settings, log records and cancel requests.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include "cts/compiler/Compiler.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "rts/statement/SessionParameterStatement.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/QuerySettings.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

// Drives a live server over a socket with simple-query messages and compares what comes back,
// condensed to a list such as "C:BEGIN", "Z:T": the message type, then the command tag, the
// SQLSTATE of an error or notice, or the transaction status. The fixture puts the listener into
// handshake mode and turns multi-part queries on; a test then opens a session, sends texts and
// checks the answers. Tests of log records start their capture before the session and usually
// close the client and wait for the connection to leave the registry before they read the records.
// Settings are changed through scoped objects, so they return to their former values when a test
// ends.
std::string messageOf(const std::vector<Message>& messages, char type) {
   for (const auto& message : messages)
      if (message.type == type) return errorField(message.body, 'M');
   // Without a message of that type the result is empty, so a comparison with an expected text
   // fails instead of reading a missing message.
   return {};
}


// Gives each test its own server. A client still connected at the end of a test fails it in
// TearDown, so sessions have to be closed or go out of scope before that.
class SimpleQuery : public testing::Test {
   protected:
   void SetUp() override {
      // Asserted first, as the port the sessions connect to is of no use without a listener.
      ASSERT_TRUE(server.listening);
      server.registry.mode = StartMode::Handshake;
   }
   // Every test closes its clients; their connections then leave the registry.
   void TearDown() override { EXPECT_TRUE(server.waitForOpen(0)); }

   // Declared before the setting below, so it is destroyed after it: members go in reverse order,
   // and the setting is put back while the server object still exists.
   LiveServer server;
   // Most sequences here send several statements in one message. A test that needs the opposite
   // nests a second scoped setting, which ends before this one.
   norda::test::ScopedSetting<bool> multipart{norda::multipartQueries, true};
};

// One message body that holds no statement, with the name that failure output shows for it.
struct EmptyCase {
   const char* name;
   // The raw bytes after the length word, including the terminating zero byte where the case has
   // one.
   std::string body;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const EmptyCase& c, std::ostream* out) { *out << c.name; }

class EmptyQueries : public SimpleQuery, public testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyQueries, AreAnsweredWithEmptyQueryResponse) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The body goes through frontend() and not session.query(), so that exactly these bytes are
   // sent, even when the final zero byte is absent. The reply is a single EmptyQueryResponse
   // however many semicolons there are, then ReadyForQuery.
   EXPECT_EQ(summary(session.send(frontend('Q', GetParam().body))), (Summary{"I", "Z:I"}));
}

// Bodies with a zero byte are built with an explicit length, since the constructor from a plain
// literal would stop at the first zero. In OnlyComments that is 5 bytes for the line comment with
// its newline, 8 for the block comment and 1 for the zero: 14. The semicolon inside the block
// comment does not end a statement.
INSTANTIATE_TEST_SUITE_P(SimpleQuery, EmptyQueries,
   testing::Values(EmptyCase{"EmptyText", std::string(1, '\0')}, EmptyCase{"EmptyBody", ""},
      EmptyCase{"Semicolon", std::string(";\0", 2)}, EmptyCase{"Semicolons", std::string(";;;\0", 4)},
      EmptyCase{"OnlyComments", std::string("-- a\n/* b; */\0", 14)}, EmptyCase{"NoZeroByte", "  "}));

// A conversation on one session: answers[i] belongs to queries[i], and the transaction state left
// by one query is the starting point of the next.
struct SequenceCase {
   const char* name;
   std::vector<std::string> queries;
   // The summary of the answer to each query.
   std::vector<Summary> answers;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class TransactionSequences : public SimpleQuery, public testing::WithParamInterface<SequenceCase> {};

TEST_P(TransactionSequences, AnswerWithTagsNoticesErrorsAndTheTransactionStatus) {
   // Savepoint statements are refused while this feature is off, so it is switched on before the
   // session starts.
   norda::test::ScopedSetting<bool> savepoints(norda::savepointFeature, true);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The loop indexes answers by the position of the query, so a shorter list would be read past
   // its end.
   ASSERT_EQ(GetParam().queries.size(), GetParam().answers.size());
   for (size_t i = 0; i < GetParam().queries.size(); ++i)
      EXPECT_EQ(summary(session.query(GetParam().queries[i])), GetParam().answers[i]) << GetParam().queries[i];
}

INSTANTIATE_TEST_SUITE_P(SimpleQuery, TransactionSequences,
   testing::Values(
      SequenceCase{"BeginTwiceThenCommit", {"BEGIN; BEGIN; COMMIT"},
         {{"C:BEGIN", "N:25001", "C:BEGIN", "C:COMMIT", "Z:I"}}},
      SequenceCase{"CommitAndRollbackOutsideABlock", {"COMMIT", "ROLLBACK", "end work", "abort"},
         {{"C:COMMIT", "Z:I"}, {"N:25P01", "C:ROLLBACK", "Z:I"}, {"C:COMMIT", "Z:I"}, {"N:25P01", "C:ROLLBACK", "Z:I"}}},
      SequenceCase{"BlockStaysOpenAcrossMessages", {"BEGIN", "START TRANSACTION READ ONLY", "COMMIT"},
         {{"C:BEGIN", "Z:T"}, {"N:25001", "C:BEGIN", "Z:T"}, {"C:COMMIT", "Z:I"}}},
      // ROLLBACK TO a savepoint that does not exist fails as such (3B001) and leaves the block failed.
      SequenceCase{"FailedBlockRefusesUntilItEnds",
         {"BEGIN", "SELECT 1 FROM t", "SELECT 1", "ROLLBACK TO SAVEPOINT a", "BEGIN", "COMMIT", "COMMIT"},
         {{"C:BEGIN", "Z:T"}, {"E:42P01", "Z:E"}, {"E:25P02", "Z:E"}, {"E:3B001", "Z:E"}, {"E:25P02", "Z:E"},
            {"C:ROLLBACK", "Z:I"}, {"C:COMMIT", "Z:I"}}},
      SequenceCase{"ErrorSkipsTheRestOfTheMessage", {"BEGIN; SELECT 1 FROM t; COMMIT", "ROLLBACK"},
         {{"C:BEGIN", "E:42P01", "Z:E"}, {"C:ROLLBACK", "Z:I"}}},
      SequenceCase{"FailureOutsideABlockLeavesNoTransaction", {"SELECT 1 FROM t; COMMIT", "COMMIT"},
         {{"E:42P01", "Z:I"}, {"C:COMMIT", "Z:I"}}},
      SequenceCase{"SavepointsInABlock",
         {"BEGIN", "SAVEPOINT a", "SAVEPOINT b", "RELEASE SAVEPOINT a", "ROLLBACK TO b", "RELEASE a", "ROLLBACK"},
         {{"C:BEGIN", "Z:T"}, {"C:SAVEPOINT", "Z:T"}, {"C:SAVEPOINT", "Z:T"}, {"C:RELEASE", "Z:T"},
            {"C:ROLLBACK", "Z:T"}, {"E:3B001", "Z:E"}, {"C:ROLLBACK", "Z:I"}}},
      SequenceCase{"SavepointStatementsOutsideABlock", {"SAVEPOINT a", "RELEASE SAVEPOINT a", "ROLLBACK TO SAVEPOINT a"},
         {{"E:25P01", "Z:I"}, {"E:25P01", "Z:I"}, {"E:25P01", "Z:I"}}},
      SequenceCase{"TransactionCharacteristicsAreAccepted",
         {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE, NOT DEFERRABLE",
            "RESET TRANSACTION ISOLATION LEVEL"},
         {{"N:25P01", "N:00000", "C:SET", "Z:I"}, {"C:SET", "Z:I"}, {"C:RESET", "Z:I"}}},
      SequenceCase{"UnloadIsNoLaterPartOfAMessage", {"COMMIT; UNLOAD DATABASE d; COMMIT", "UNLOAD RELEASE"},
         {{"C:COMMIT", "E:42601", "Z:I"}, {"E:55000", "Z:I"}}},
      SequenceCase{"RefusedTransactionForms",
         {"PREPARE TRANSACTION 'x'", "COMMIT PREPARED 'x'", "SET TRANSACTION READ ONLY READ WRITE", "BEGIN WORK x"},
         {{"E:0A000", "Z:I"}, {"E:0A000", "Z:I"}, {"E:42601", "Z:I"}, {"E:42601", "Z:I"}}}));

TEST_F(SimpleQuery, ErrorsNameWhatWentWrong) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(messageOf(session.query("ROLLBACK"), 'N'), "there is no transaction in progress");
   EXPECT_EQ(messageOf(session.query("SELECT 1 FROM t"), 'E'), "table \"t\" does not exist");
   {
      // On for this scope alone: here the complaint is the missing block, while the same statement
      // further down, with the feature off again, meets the complaint about the feature.
      norda::test::ScopedSetting<bool> savepoints(norda::savepointFeature, true);
      EXPECT_EQ(messageOf(session.query("SAVEPOINT a"), 'E'), "SAVEPOINT can only be used in transaction blocks");
   }
   session.query("BEGIN");
   // A second BEGIN is a notice and leaves the block usable, so the error of the next statement is
   // the one that fails it.
   EXPECT_EQ(messageOf(session.query("BEGIN"), 'N'), "there is already a transaction in progress");
   EXPECT_EQ(messageOf(session.query("SAVEPOINT a"), 'E'), "Savepoints are disabled.");
   // Even a constant select is refused now, because the savepoint error has failed the block.
   EXPECT_EQ(messageOf(session.query("SELECT 1"), 'E'),
      "current transaction is aborted, commands ignored until end of transaction block");
   // Ends the failed block; otherwise the texts below could be answered with the
   // aborted-transaction error and not with their syntax errors.
   EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
   // Unreadable input ends the parse at the lexer's Error token.
   EXPECT_EQ(messageOf(session.query("SELECT 'a"), 'E').substr(0, 23), "syntax error: got Error");
   // The first 23 characters are exactly "syntax error: got Error"; what the message says after
   // them is left out of the comparison.
   EXPECT_EQ(messageOf(session.query(std::string("SELECT \x01")), 'E').substr(0, 23), "syntax error: got Error");
}

// The first message of the given type decides, also when several were sent. An empty result can
// mean that there was no such message, so tests that expect an empty field check the summary as
// well.
std::string fieldOf(const std::vector<Message>& messages, char type, char field) {
   for (const auto& message : messages)
      if (message.type == type) return errorField(message.body, field);
   return {};
}

TEST_F(SimpleQuery, SyntaxErrorsCarryTheParsersPosition) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto answer = session.query("SELECT 'ä' FROM FROM");
   EXPECT_EQ(summary(answer), (Summary{"E:42601", "Z:I"}));
   EXPECT_EQ(fieldOf(answer, 'E', 'M').substr(0, 29), "syntax error: got \"from\", exp");
   // Positions are 1-based and count characters, not bytes: the quoted literal takes 8 to 10, the
   // first FROM 12 to 15 and the second starts at 17. Counted in UTF-8 bytes it would be 18, as
   // the umlaut takes two.
   EXPECT_EQ(fieldOf(answer, 'E', 'P'), "17");
   // In a multi-part query the position counts within the failing statement.
   answer = session.query("BEGIN; COMMIT now");
   EXPECT_EQ(summary(answer), (Summary{"C:BEGIN", "E:42601", "Z:E"}));
   // The second statement begins right after the semicolon, with its space: the space is 1, COMMIT
   // is 2 to 7, and "now" starts at 9. Within the whole message it would be 15.
   EXPECT_EQ(fieldOf(answer, 'E', 'P'), "9");
   EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
}

TEST_F(SimpleQuery, AConstantSelectAnsweredOnTheNetworkThreadWritesEveryQueryRecord) {
   // Created before the session, so that it is in place when the first record is written.
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.query("SELECT 1 + 1")), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
   // The division is evaluated and fails before any description is sent, so the answer has no T
   // message.
   EXPECT_EQ(summary(session.query("SELECT 1 / 0")), (Summary{"E:22012", "Z:I"}));
   session.client.close();
   // The records are read after the connection has gone, when nothing more can be logged for it.
   EXPECT_TRUE(server.waitForOpen(0));
   // The failed select counts too: begin, running and result-sent are written for both statements,
   // and just the closing record differs between success and error.
   EXPECT_EQ(capture.records("query-begin").size(), 2u);
   EXPECT_EQ(capture.records("query-running").size(), 2u);
   EXPECT_EQ(capture.records("query-result-sent").size(), 2u);
   // One of the two statements succeeded, so exactly one record of this name is expected; the
   // other statement closes with query-end-user-error.
   auto record = capture.only("query-end");
   ASSERT_NE(record, nullptr);
   const auto& end = record->findChild("v");
   EXPECT_EQ(end.findChild("query-trunc").readString(), "SELECT 1 + 1");
   EXPECT_EQ(end.findChild("rows").readInt(), 1);
   EXPECT_EQ(end.findChild("cols").readInt(), 1);
   EXPECT_EQ(end.findChild("plan-cache-status").readString(), "not run yet");
   for (const char* key : {"elapsed", "parsing-time", "compilation-time", "execution-time", "commit-time", "time-to-schedule"})
      EXPECT_NE(end.tryFindChild(key), nullptr) << key;
   auto failed = capture.only("query-end-user-error");
   ASSERT_NE(failed, nullptr);
   EXPECT_EQ(failed->findChild("v").findChild("error-code").readString(), "22012");
}

TEST_F(SimpleQuery, AConstantSelectDescribesItsColumnsAndSendsOneRow) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto answer = session.query("SELECT 1, 'a' AS b, NULL, true");
   ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
   // Unnamed constants are "?column?"; an untyped NULL is described as text.
   EXPECT_EQ(describedColumns(answer[0]), (std::vector<DescribedColumn>{{"?column?", 0, 0, 23, 4, -1, 0}, {"b", 0, 0, 25, -1, -1, 0},
                                            {"?column?", 0, 0, 25, -1, -1, 0}, {"?column?", 0, 0, 16, 1, -1, 0}}));
   EXPECT_EQ(columnsOf(answer[1]), (std::vector<std::optional<std::string>>{"1", "a", std::nullopt, "t"}));
   // Casts are evaluated in the statement's transaction; every statement of a message answers.
   answer = session.query("SELECT 7::text AS seven, CAST('2.50' AS numeric(5,2)), -(-5), ''; SELECT");
   ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "T", "D", "C:SELECT 1", "Z:I"}));
   // An unnamed cast is named after its type. The modifier of numeric(5,2) packs precision and
   // scale and adds 4: (5 << 16 | 2) + 4 = 327686.
   EXPECT_EQ(describedColumns(answer[0]), (std::vector<DescribedColumn>{{"seven", 0, 0, 25, -1, -1, 0},
                                            {"numeric", 0, 0, 1700, 8, (5 << 16 | 2) + 4, 0}, {"?column?", 0, 0, 23, 4, -1, 0},
                                            {"?column?", 0, 0, 25, -1, -1, 0}}));
   // The empty string arrives as a value of length zero and differs from NULL, which would be
   // nullopt here.
   EXPECT_EQ(columnsOf(answer[1]), (std::vector<std::optional<std::string>>{"7", "2.50", "5", ""}));
   // A SELECT without a list still sends a description and a row, both with no columns. They are
   // messages 3 and 4, after the T, D and C of the first statement.
   EXPECT_TRUE(describedColumns(answer[3]).empty());
   EXPECT_TRUE(columnsOf(answer[4]).empty());
}

TEST_F(SimpleQuery, ConstantSelectsInTheSessionsBinaryFormat) {
   // Lets the SET below change the format; the feature has to be on before that statement runs.
   norda::test::ScopedSetting<bool> formatBySql(norda::setResultFormatCodeFeature, true);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.query("SET result_format_code = 'pgbinary'")), (Summary{"C:SET", "Z:I"}));
   auto answer = session.query("SELECT 258, true, 'ab', NULL::bigint");
   ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
   // The description still names format 0, as every RowDescription of this server does.
   EXPECT_EQ(describedColumns(answer[0])[0].format, 0);
   // 258 is 0x0102, so the four big-endian bytes are 0, 0, 1, 2. A boolean is one byte, text is
   // the same in both formats, and NULL has no bytes at all.
   EXPECT_EQ(columnsOf(answer[1]),
      (std::vector<std::optional<std::string>>{std::string("\0\0\1\2", 4), std::string("\1", 1), "ab", std::nullopt}));
}

TEST_F(SimpleQuery, AConstantThatDoesNotConvertFailsTheStatement) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto answer = session.query("SELECT 1; SELECT 'abc'::integer; SELECT 2");
   // The row of the first select has already been sent and stays valid; the failing cast ends the
   // message, so "SELECT 2" is not answered.
   ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "E:22P02", "Z:I"}));
   // 99999999999 is a well-formed number but above 2147483647, the largest integer, so the code is
   // out of range (22003) and not invalid text (22P02).
   EXPECT_EQ(summary(session.query("SELECT 99999999999::integer")), (Summary{"E:22003", "Z:I"}));
   // Beyond bigint a literal is numeric, whose 18 digits do not hold it.
   EXPECT_EQ(summary(session.query("SELECT 9223372036854775808")), (Summary{"E:22003", "Z:I"}));
}

TEST_F(SimpleQuery, AResultOf65536ColumnsIsRefusedWithoutADescription) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // Builds a select of the given number of constants: the first is in the initial text, so the
   // loop starts at 1 and adds the others.
   auto selectOf = [](size_t columns) {
      std::string text = "SELECT 1";
      for (size_t i = 1; i < columns; ++i) text += ",1";
      return text;
   };
   // A RowDescription carries its column count in 16 bits, which reach 65535 at most, so 65536 is
   // the first count that cannot be described.
   auto answer = session.query(selectOf(65536));
   EXPECT_EQ(summary(answer), (Summary{"E:54011", "Z:I"}));
   EXPECT_EQ(fieldOf(answer, 'E', 'M'), "The query returns too many columns.");
   // An error inside the select list points at its expression.
   EXPECT_EQ(fieldOf(session.query("SELECT 1, x"), 'E', 'P'), "11");
}

TEST_F(SimpleQuery, ParsedStatementsWithoutACompilerAreRefused) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // A definition the compiler does not build.
   auto answer = session.query("CREATE OPERATOR === (leftarg = integer, rightarg = integer, function = f)");
   EXPECT_EQ(summary(answer), (Summary{"E:0A000", "Z:I"}));
   EXPECT_EQ(fieldOf(answer, 'E', 'M'), "user-defined operators not implemented yet");
   // The summary above has shown that there is an error message, so the empty result means that it
   // carries no position.
   EXPECT_EQ(fieldOf(answer, 'E', 'P'), "");
   // The table outlives its message: the two statements that follow find it in the same session.
   // In the tag "INSERT 0 2" the 0 stands where PostgreSQL once put an OID, and 2 is the number of
   // rows.
   EXPECT_EQ(summary(session.query("CREATE TEMP TABLE d (k integer)")), (Summary{"C:CREATE TABLE", "Z:I"}));
   EXPECT_EQ(summary(session.query("INSERT INTO d VALUES (1), (2)")), (Summary{"C:INSERT 0 2", "Z:I"}));
   EXPECT_EQ(summary(session.query("DELETE FROM d WHERE k = 2")), (Summary{"C:DELETE 1", "Z:I"}));
}

TEST_F(SimpleQuery, TableDefinitionsCompileAgainstTheSessionsCatalogs) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The statement, the SQLSTATE it has to fail with, and the full message text.
   struct Case {
      const char* text;
      const char* state;
      const char* message;
   };
   const Case cases[] = {
      // The session has no database attached: only its temporary namespace takes tables.
      {"CREATE TABLE t (a int)", "3F000", "create statement could not resolve the schema"},
      {"CREATE TEMP TABLE t (a int, a int)", "42701", "column 'a' specified more than once"},
      {"CREATE TEMP TABLE t (a int NOT NULL NULL)", "42601", "conflicting NULL/NOT NULL declarations for column \"a\""},
      {"DROP TABLE nosuch", "42P01", "table \"nosuch\" does not exist"},
      {"DROP DOMAIN d", "0A000", "domain support not implemented yet"},
   };
   // The cases share one session. Each is expected to fail outside a block, so none leaves a table
   // or an open transaction to the next.
   for (const Case& c : cases) {
      auto answer = session.query(c.text);
      EXPECT_EQ(summary(answer), (Summary{std::string("E:") + c.state, "Z:I"})) << c.text;
      EXPECT_EQ(fieldOf(answer, 'E', 'M'), c.message) << c.text;
   }
}

TEST_F(SimpleQuery, TemporaryTablesAreCreatedAndDroppedOnce) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.query("CREATE TEMP TABLE t (a int)")), (Summary{"C:CREATE TABLE", "Z:I"}));
   auto again = session.query("CREATE TEMP TABLE t (a int)");
   // The same code 42P07 is an error here and a notice with IF NOT EXISTS below, where the
   // statement goes on to its tag.
   EXPECT_EQ(summary(again), (Summary{"E:42P07", "Z:I"}));
   // The existing table is kept, with the notice PostgreSQL sends.
   auto kept = session.query("CREATE TEMP TABLE IF NOT EXISTS t (a int)");
   EXPECT_EQ(summary(kept), (Summary{"N:42P07", "C:CREATE TABLE", "Z:I"}));
   EXPECT_EQ(fieldOf(kept, 'N', 'M'), "relation \"t\" already exists, skipping");
   EXPECT_EQ(fieldOf(kept, 'N', 'S'), "NOTICE");
   EXPECT_EQ(summary(session.query("DROP TABLE t")), (Summary{"C:DROP TABLE", "Z:I"}));
   // The second drop finds nothing, which shows that the first one really removed the table.
   EXPECT_EQ(fieldOf(session.query("DROP TABLE t"), 'E', 'C'), "42P01");
   // Each skipped name is told, as PostgreSQL tells it: the table, then the schema that is not there.
   auto skipped = session.query("DROP TABLE IF EXISTS t, b.c CASCADE");
   EXPECT_EQ(summary(skipped), (Summary{"N:00000", "N:00000", "C:DROP TABLE", "Z:I"}));
   // fieldOf reads the first notice, so the text about the table is compared; for the schema, the
   // summary just shows that a second notice came.
   EXPECT_EQ(fieldOf(skipped, 'N', 'M'), "table \"t\" does not exist, skipping");
}

TEST_F(SimpleQuery, LoggedTextsMaskPasswordsAlsoWhenTheStatementDoesNotParse) {
   norda::test::ScopedSetting<bool> obfuscate(norda::connectionObfuscatePassword, true);
   norda::test::LogCapture capture;
   {
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      // The two texts differ in the trailing FROM: the first parses and is refused as not
      // implemented, the second is a syntax error. Both have to be masked, so masking cannot
      // depend on a successful parse.
      EXPECT_EQ(summary(session.query("CREATE ROLE r PASSWORD 'hush'")), (Summary{"E:0A000", "Z:I"}));
      EXPECT_EQ(summary(session.query("CREATE ROLE r PASSWORD 'hush' FROM")), (Summary{"E:42601", "Z:I"}));
   }
   // The session went out of scope with the block above, and the wait makes sure its connection
   // has ended before the records are counted.
   ASSERT_TRUE(server.waitForOpen(0));
   auto begins = capture.records("query-begin");
   ASSERT_EQ(begins.size(), 2u);
   EXPECT_EQ(begins[0]->findChild("v").findChild("query").readString(), "CREATE ROLE r PASSWORD ****");
   EXPECT_EQ(begins[1]->findChild("v").findChild("query").readString(), "CREATE ROLE r PASSWORD **** FROM");
}

TEST_F(SimpleQuery, MultiPartQueriesCanBeDisabled) {
   // Overrides the value the fixture set and gives it back at the end of the test.
   norda::test::ScopedSetting<bool> disabled(norda::multipartQueries, false);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto answer = session.query("BEGIN; COMMIT");
   // The message is refused as a whole: BEGIN is not answered and the status stays I.
   EXPECT_EQ(summary(answer), (Summary{"E:0A000", "Z:I"}));
   EXPECT_EQ(messageOf(answer, 'E'), "Multi-part queries are disabled.");
   // Text the lexer cannot read makes two parts of one statement.
   EXPECT_EQ(messageOf(session.query(std::string("COMMIT \x01")), 'E'), "Multi-part queries are disabled.");
   // A trailing semicolon does not count as a second part, so this passes with the setting off.
   EXPECT_EQ(summary(session.query("COMMIT;")), (Summary{"C:COMMIT", "Z:I"}));
}

TEST_F(SimpleQuery, TextsLongerThanMaxQuerySizeAreRefusedUnlexed) {
   norda::test::ScopedSetting<unsigned long long> limit(norda::maxQuerySize, 10ull);
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // COMMIT with four spaces is exactly 10 bytes, which the limit still admits; the fifth space
   // below makes it 11.
   EXPECT_EQ(summary(session.query("COMMIT    ")), (Summary{"C:COMMIT", "Z:I"}));
   auto answer = session.query("COMMIT     ");
   EXPECT_EQ(summary(answer), (Summary{"E:53400", "Z:I"}));
   EXPECT_EQ(messageOf(answer, 'E'), "The query text exceeded the `max_query_size` configuration limit of 10 bytes.");
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto ends = capture.records("query-end-user-error");
   // Just the refused text ends in a user error; the one that fits the limit does not appear here.
   ASSERT_EQ(ends.size(), 1u);
   EXPECT_EQ(ends[0]->findChild("v").findChild("error-code").readString(), "53400");
}

TEST_F(SimpleQuery, TheRecordOfARefusedLongTextKeepsItsFirst7000Bytes) {
   // The limit lies above 7000, so the length checked below is the cut of the logged text itself
   // and not the limit. The text sent is 6 + 9000 = 9006 bytes.
   norda::test::ScopedSetting<unsigned long long> limit(norda::maxQuerySize, 8000ull);
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.query("COMMIT" + std::string(9000, ' '))), (Summary{"E:53400", "Z:I"}));
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto end = capture.only("query-end-user-error");
   EXPECT_EQ(end->findChild("v").findChild("query-trunc").readString().size(), 7000u);
}

TEST_F(SimpleQuery, AZeroByteBeforeTheEndOfTheBodyClosesTheConnection) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The length of 8 keeps the zero byte and the x after it: 6 letters, the zero, the x. It is
   // sent raw because the answer is read until the server closes, not until ReadyForQuery.
   ASSERT_TRUE(session.client.send(frontend('Q', std::string("COMMIT\0x", 8))));
   auto rest = session.client.readToEnd();
   ASSERT_TRUE(rest.has_value());
   auto messages = splitMessages(*rest);
   // The error is the whole reply. No ReadyForQuery follows, as the connection ends.
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "08P01");
   EXPECT_EQ(errorField(messages[0].body, 'M'), "malformed protocol package");
   EXPECT_TRUE(server.waitForOpen(0));
}

TEST_F(SimpleQuery, QueryBeginAndEndRecordsCarryTheTextAndFigures) {
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   session.query("BEGIN; COMMIT");
   // Refused while index support is off, with a hint that names the setting.
   session.query("CREATE TEMP TABLE k (a integer PRIMARY KEY)");
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto begins = capture.records("query-begin");
   // Each statement has its own record, so the two messages make three: BEGIN, COMMIT and CREATE
   // TABLE.
   ASSERT_EQ(begins.size(), 3u);
   EXPECT_EQ(begins[0]->findChild("v").findChild("query").readString(), "BEGIN");
   // Splitting keeps the text as it stood between the semicolons, including the leading space.
   EXPECT_EQ(begins[1]->findChild("v").findChild("query").readString(), " COMMIT");
   auto ends = capture.records("query-end");
   // The refused CREATE TABLE closes with query-end-system-error, which leaves BEGIN and COMMIT
   // here.
   ASSERT_EQ(ends.size(), 2u);
   const auto& end = ends[1]->findChild("v");
   EXPECT_EQ(end.findChild("query-trunc").readString(), " COMMIT");
   // Timings and sizes vary from run to run, so it is checked that the keys are there, not what
   // they hold.
   for (const char* key : {"elapsed", "parsing-time", "compilation-time", "commit-time", "time-to-schedule",
           "peak-result-buffer-memory-mb", "result-size-mb", "spooling", "query-settings-active"})
      EXPECT_NE(end.tryFindChild(key), nullptr) << key;
   EXPECT_EQ(capture.records("query-running").size(), 3u);
   // A statement the server cannot run is the system's failure, not the user's.
   auto failed = capture.only("query-end-system-error");
   EXPECT_EQ(failed->findChild("v").findChild("error-code").readString(), "0A000");
   EXPECT_NE(failed->findChild("v").tryFindChild("error-hint"), nullptr);
}

TEST_F(SimpleQuery, PasswordsAreMaskedInLoggedTexts) {
   // Dumps the incoming messages into the log as well, a second place where the password could
   // show up.
   norda::test::ScopedSetting<bool> dump(norda::logIncomingMessagesBinary, true);
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.query("ALTER ROLE x PASSWORD 'hunter2' VALID UNTIL 'infinity'")), (Summary{"E:0A000", "Z:I"}));
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto begin = capture.only("query-begin");
   EXPECT_EQ(begin->findChild("v").findChild("query").readString(), "ALTER ROLE x PASSWORD **** VALID UNTIL 'infinity'");
   auto end = capture.only("query-end-system-error");
   EXPECT_EQ(end->findChild("v").findChild("query-trunc").readString(), "ALTER ROLE x PASSWORD **** VALID UNTIL 'infinity'");
   // Proves that the message was dumped; without this record the search below would find nothing
   // and still pass.
   EXPECT_EQ(capture.records("message-received").size(), 1u);
   // Neither as text nor as the hex digits of a message dump.
   for (const auto& line : capture.rawLines()) {
      EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
      EXPECT_EQ(line.find("68756E74657232"), std::string::npos) << line;
   }
}

TEST_F(SimpleQuery, AnExecutedStatementReportsItsExecutionFigures) {
   norda::test::ScopedSetting<bool> savepoints(norda::savepointFeature, true);
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.query("BEGIN; SAVEPOINT a; ROLLBACK")), (Summary{"C:BEGIN", "C:SAVEPOINT", "C:ROLLBACK", "Z:I"}));
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto ends = capture.records("query-end");
   ASSERT_EQ(ends.size(), 3u);
   // The record of SAVEPOINT, the second of the three statements; BEGIN comes before it and
   // ROLLBACK after it.
   const auto& savepoint = ends[1]->findChild("v");
   EXPECT_NE(savepoint.tryFindChild("execution-time"), nullptr);
   EXPECT_NE(savepoint.tryFindChild("exec-threads"), nullptr);
   EXPECT_EQ(savepoint.findChild("rows").readInt(), 0);
   // The transaction-control statements the connection runs itself execute nothing.
   EXPECT_EQ(ends[0]->findChild("v").tryFindChild("execution-time"), nullptr);
}

TEST_F(SimpleQuery, WithoutLogQueriesNoQueryRecordIsWritten) {
   norda::test::ScopedSetting<bool> off(norda::logQueries, false);
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // A statement that succeeds, so the absence of both records comes from the setting and not from
   // a failed query.
   session.query("COMMIT");
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   EXPECT_TRUE(capture.records("query-begin").empty());
   EXPECT_TRUE(capture.records("query-end").empty());
}

// Installs two rules that match by a regular expression on the query text: "quiet" turns
// log_connection off, "stop" forces an error with its own message.
class QuerySettingsAroundQueries : public SimpleQuery {
   protected:
   void SetUp() override {
      SimpleQuery::SetUp();
      // The rules are given as JSON text and parsed the way a setting value is; the result is
      // checked before its value is moved into the setting.
      auto result = querySettings.interpretAny(norda::SettingValue(
         R"([{"name": "quiet", "selectors": [{"type": "query-regex", "pattern": ".*quiet.*"}], "settings": [{"name": "log_connection", "value": "0"}]},)"
         R"( {"name": "stop", "selectors": [{"type": "query-regex", "pattern": ".*forbidden.*"}], "force-failure": true, "error-message": "Nope."}])",
         norda::SettingProvenance::Unspecified, ""));
      ASSERT_TRUE(result.isSuccess());
      querySettings.setAnyValue(std::move(result.value));
   }
   void TearDown() override {
      // The setting object outlives the fixture, so rules left in place would also apply to the
      // tests that run afterwards. It is reset before the base class checks that the connections
      // are gone.
      querySettings.resetToDefault();
      SimpleQuery::TearDown();
   }
};

TEST_F(QuerySettingsAroundQueries, AreAppliedForTheMatchingQueryAndRestoredAfterIt) {
   norda::test::LogCapture capture;
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // log_connection gates the notice records: off for the matching query only.
   EXPECT_EQ(summary(session.query("ROLLBACK -- quiet")), (Summary{"N:25P01", "C:ROLLBACK", "Z:I"}));
   EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"N:25P01", "C:ROLLBACK", "Z:I"}));
   session.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   // Two notices were sent but one was logged, that of the second ROLLBACK, which shows that the
   // setting came back after the first.
   EXPECT_EQ(capture.records("connection-notice").size(), 1u);
   auto ends = capture.records("query-end");
   ASSERT_EQ(ends.size(), 2u);
   EXPECT_TRUE(ends[0]->findChild("v").findChild("query-settings-active").readBool());
   EXPECT_FALSE(ends[1]->findChild("v").findChild("query-settings-active").readBool());
}

TEST_F(QuerySettingsAroundQueries, AForcedFailureStopsTheWholeMessage) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto answer = session.query("BEGIN; COMMIT -- forbidden");
   // The matching word stands after the semicolon, yet BEGIN is not answered either and the status
   // is I, so the rule stops the message before its first statement takes effect.
   EXPECT_EQ(summary(answer), (Summary{"E:57000", "Z:I"}));
   EXPECT_EQ(messageOf(answer, 'E'), "Nope.");
}

// Builds the packet that PostgreSQL's protocol defines for canceling: shaped like a startup
// packet, with the request code (1234 << 16 | 5678) in place of a protocol version, then the
// process id and the secret. It is the first thing sent on a new connection, so it needs no
// session.
std::string cancelRequest(uint32_t processId, uint32_t secret) {
   return startupPacket(80877102, int32Bytes(processId) + int32Bytes(secret));
}

TEST_F(SimpleQuery, ACancelRequestWithTheRightSecretLeavesAnIdleBlockAlone) {
   norda::test::LogCapture capture;
   Session target(server.port);
   ASSERT_TRUE(target.ready);
   EXPECT_EQ(summary(target.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   {
      RawClient canceling(server.port);
      // Flipping the lowest bit gives a secret that is certain to differ from the right one.
      ASSERT_TRUE(canceling.send(cancelRequest(target.processId, target.secret ^ 1)));
      // The server closes without sending a byte. With the right secret below the reply is the
      // same, so the canceling side cannot tell the two outcomes apart.
      EXPECT_EQ(canceling.readToEnd(), std::optional<std::string>(""));
   }
   EXPECT_EQ(summary(target.query("/* still fine */ COMMIT; BEGIN")), (Summary{"C:COMMIT", "C:BEGIN", "Z:T"}));
   {
      RawClient canceling(server.port);
      ASSERT_TRUE(canceling.send(cancelRequest(target.processId, target.secret)));
      EXPECT_EQ(canceling.readToEnd(), std::optional<std::string>(""));
   }
   // Between messages nothing runs: the block goes on and commits.
   EXPECT_EQ(summary(target.query("BEGIN")), (Summary{"N:25001", "C:BEGIN", "Z:T"}));
   EXPECT_EQ(summary(target.query("COMMIT")), (Summary{"C:COMMIT", "Z:I"}));
   target.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto ends = capture.records("cancel-request-end");
   ASSERT_EQ(ends.size(), 2u);
   // The wrong secret still finds the connection by its id, but its record has no
   // cancel-transaction entry; the right secret gets that entry, marked as idle.
   EXPECT_TRUE(ends[0]->findChild("v").findChild("found-connection").readBool());
   EXPECT_EQ(ends[0]->findChild("v").tryFindChild("cancel-transaction"), nullptr);
   EXPECT_TRUE(ends[1]->findChild("v").findChild("cancel-transaction").readBool());
   EXPECT_TRUE(ends[1]->findChild("v").findChild("idle").readBool());
   for (const auto& line : capture.records("cancel-request-received"))
      EXPECT_EQ(line->findChild("v").findChild("id").readInt(), static_cast<int64_t>(target.processId));
}

TEST_F(SimpleQuery, ACancelRequestForAnUnknownOrOwnConnectionDoesNothing) {
   norda::test::LogCapture capture;
   Session target(server.port);
   ASSERT_TRUE(target.ready);
   {
      RawClient canceling(server.port);
      // An id and secret that do not belong to the session opened above.
      ASSERT_TRUE(canceling.send(cancelRequest(100000, 1)));
      EXPECT_EQ(canceling.readToEnd(), std::optional<std::string>(""));
   }
   // The session goes on as before, although a request was handled meanwhile.
   EXPECT_EQ(summary(target.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   target.client.close();
   EXPECT_TRUE(server.waitForOpen(0));
   auto end = capture.only("cancel-request-end");
   // For an unknown id the entry is absent rather than false, so its presence is what is tested.
   EXPECT_EQ(end->findChild("v").tryFindChild("found-connection"), nullptr);
}

}
}
