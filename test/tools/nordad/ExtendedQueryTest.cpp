// End-to-end tests of the extended query protocol over a live listener: message sequences and their answers, recovery up to Sync, transaction blocks, malformed messages.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include "infra/util/ExperimentalFeature.hpp"
#include "rts/statement/SessionParameterStatement.hpp"
#include "tools/nordad/ConnectionSettings.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
// High byte first, as the protocol sends integers: 258 becomes the bytes 01 02.
std::string int16Bytes(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// Builds a whole Parse message. The type count comes from oids.size() and so agrees with the list;
// tests that need a wrong count build the body by hand.
std::string parse(const std::string& name, const std::string& text, const std::vector<uint32_t>& oids = {}) {
   std::string body = cstring(name) + cstring(text) + int16Bytes(static_cast<uint16_t>(oids.size()));
   for (uint32_t oid : oids) body += int32Bytes(oid);
   return frontend('P', body);
}
// Values of nullopt are NULL.
std::string bind(const std::string& portal, const std::string& statement, const std::vector<uint16_t>& formats = {},
   const std::vector<std::optional<std::string>>& values = {}, const std::vector<uint16_t>& results = {}) {
   // The protocol fixes the order: portal, statement, parameter codes, values, result codes, each
   // list after its own count. Codes and values are counted apart, so a test can send two codes
   // for three values.
   std::string body = cstring(portal) + cstring(statement) + int16Bytes(static_cast<uint16_t>(formats.size()));
   for (uint16_t code : formats) body += int16Bytes(code);
   body += int16Bytes(static_cast<uint16_t>(values.size()));
   // A NULL is the length 0xFFFFFFFF (-1) with no bytes after it, while an empty string is the
   // length 0; the two must stay distinct on the wire.
   for (const auto& value : values) body += value ? int32Bytes(static_cast<uint32_t>(value->size())) + *value : int32Bytes(0xFFFFFFFFu);
   body += int16Bytes(static_cast<uint16_t>(results.size()));
   for (uint16_t code : results) body += int16Bytes(code);
   return frontend('B', body);
}
std::string describe(char kind, const std::string& name) { return frontend('D', std::string(1, kind) + cstring(name)); }
std::string close(char kind, const std::string& name) { return frontend('C', std::string(1, kind) + cstring(name)); }
std::string execute(const std::string& portal, uint32_t limit = 0) { return frontend('E', cstring(portal) + int32Bytes(limit)); }
// Sync ends the skipping of messages after an error and is answered with ReadyForQuery.
const std::string sync = frontend('S', "");
const std::string flush = frontend('H', "");

// Gives each test its own listener. Sessions are locals of the test bodies, so they are destroyed
// before TearDown, which then waits until the server counts no open connection; a connection left
// behind by a test fails there.
class ExtendedQuery : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.registry.mode = StartMode::Handshake;
   }
   void TearDown() override { EXPECT_TRUE(server.waitForOpen(0)); }

   LiveServer server;
};

// One scenario of a single session: answers[i] is what requests[i] must bring, so both lists have
// the same length.
struct ExchangeCase {
   const char* name;
   // Each exchange ends with one ReadyForQuery.
   std::vector<std::string> requests;
   std::vector<Summary> answers;
};

void PrintTo(const ExchangeCase& c, std::ostream* out) { *out << c.name; }

class Exchanges : public ExtendedQuery, public testing::WithParamInterface<ExchangeCase> {};

// All requests of a case go through one session, so statements, portals and the transaction state
// carry over from one exchange to the next.
TEST_P(Exchanges, AnswerTheMessagesInOrder) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(GetParam().requests.size(), GetParam().answers.size());
   for (size_t i = 0; i < GetParam().requests.size(); ++i)
      EXPECT_EQ(summary(session.send(GetParam().requests[i])), GetParam().answers[i]) << "exchange " << i;
}

// After an error the messages up to the next Sync are dropped without an answer, even a Terminate
// or a simple query, so such a case shows one error and one Z. A simple query brings its own Z, so
// a Sync after it forms an exchange of its own. In
// CommitAndRollbackEndThePortalsOfTheBlockButNotItsStatements, p and q are bound in the block;
// executing p commits, so q is then unknown (42601), while statement s can still be bound. The
// names p and q are free again for the second block.
INSTANTIATE_TEST_SUITE_P(ExtendedQuery, Exchanges,
   testing::Values(
      ExchangeCase{"EmptyUnnamedStatement",
         {parse("", "") + bind("", "") + describe('S', "") + describe('P', "") + execute("") + sync},
         {{"1", "2", "n", "n", "I", "Z:I"}}},
      ExchangeCase{"EmptyNamedStatementIsPreparedAndExecutesEmpty",
         {parse("e", "") + bind("p", "e") + describe('S', "e") + execute("p") + sync},
         {{"1", "2", "t", "n", "I", "Z:I"}}},
      ExchangeCase{"SyncAloneAnswersReadyForQuery", {sync}, {{"Z:I"}}},
      ExchangeCase{"SyncWithABodyIsAccepted", {frontend('S', "xyz")}, {{"Z:I"}}},
      ExchangeCase{"AStatementWithoutCompilerFailsAndTheRestUpToSyncIsSkipped",
         {parse("", "select 1 from t") + bind("", "") + execute("") + sync, parse("", "") + sync},
         {{"E:42P01", "Z:I"}, {"1", "Z:I"}}},
      ExchangeCase{"TerminateAfterAnErrorIsDiscardedUpToSync",
         {parse("", "select 1 from t") + frontend('X', "") + sync}, {{"E:42P01", "Z:I"}}},
      ExchangeCase{"BeginAndCommitThroughPortals",
         {parse("b", "BEGIN") + parse("c", "COMMIT") + bind("", "b") + execute("") + sync,
            bind("", "c") + execute("") + sync},
         {{"1", "1", "2", "C:BEGIN", "Z:T"}, {"2", "C:COMMIT", "Z:I"}}},
      ExchangeCase{"AnErrorInABlockLeavesItFailedAfterSyncAndCommitRollsBack",
         {parse("b", "BEGIN") + parse("c", "COMMIT") + bind("", "b") + execute("") + sync,
            parse("", "select 1 from t") + sync, bind("", "c") + execute("") + sync},
         {{"1", "1", "2", "C:BEGIN", "Z:T"}, {"E:42P01", "Z:E"}, {"2", "C:ROLLBACK", "Z:I"}}},
      ExchangeCase{"AFailedBlockStaysFailedUntilARollbackPortalEndsIt",
         {frontend('Q', cstring("BEGIN")), parse("", "select 1 from t") + sync,
            parse("", "SET DateStyle = 'ISO'") + bind("", "") + execute("") + sync,
            parse("r", "ROLLBACK") + sync, frontend('Q', cstring("COMMIT")), frontend('Q', cstring("BEGIN")),
            bind("", "r") + execute("") + sync},
         // A failed block prepares only a statement that ends it, as PostgreSQL does.
         {{"C:BEGIN", "Z:T"}, {"E:42P01", "Z:E"}, {"E:25P02", "Z:E"}, {"1", "Z:E"}, {"C:ROLLBACK", "Z:I"},
            {"C:BEGIN", "Z:T"},
            {"2", "C:ROLLBACK", "Z:I"}}},
      ExchangeCase{"CommitAndRollbackEndThePortalsOfTheBlockButNotItsStatements",
         {frontend('Q', cstring("BEGIN")), parse("s", "COMMIT") + bind("p", "s") + bind("q", "s") + sync,
            execute("p") + sync, execute("q") + sync, frontend('Q', cstring("BEGIN")),
            parse("r", "ROLLBACK") + bind("p", "r") + bind("q", "s") + execute("p") + sync, execute("q") + sync,
            bind("", "s") + execute("") + sync},
         {{"C:BEGIN", "Z:T"}, {"1", "2", "2", "Z:T"}, {"C:COMMIT", "Z:I"}, {"E:42601", "Z:I"}, {"C:BEGIN", "Z:T"},
            {"1", "2", "2", "C:ROLLBACK", "Z:I"}, {"E:42601", "Z:I"}, {"2", "C:COMMIT", "Z:I"}}},
      ExchangeCase{"DuplicateNamedStatementIsRefusedAndTheFirstStays",
         {parse("s", "BEGIN") + sync, parse("s", "COMMIT") + sync, bind("", "s") + execute("") + sync,
            frontend('Q', cstring("ROLLBACK"))},
         {{"1", "Z:I"}, {"E:42P05", "Z:I"}, {"2", "C:BEGIN", "Z:T"}, {"C:ROLLBACK", "Z:I"}}},
      ExchangeCase{"CloseOfUnknownNamesAnswersCloseComplete", {close('S', "none") + close('P', "none") + sync},
         {{"3", "3", "Z:I"}}},
      ExchangeCase{"CloseOfAStatementDestroysItsPortals",
         {parse("s", "COMMIT") + bind("p", "s") + close('S', "s") + execute("p") + sync,
            describe('S', "s") + sync},
         {{"1", "2", "3", "E:42601", "Z:I"}, {"E:42601", "Z:I"}}},
      ExchangeCase{"UnknownStatementAndPortals",
         {bind("", "nope") + sync, describe('S', "nope") + sync, describe('P', "nope") + sync, execute("nope") + sync},
         {{"E:42601", "Z:I"}, {"E:42601", "Z:I"}, {"E:42601", "Z:I"}, {"E:42601", "Z:I"}}},
      ExchangeCase{"ANamedPortalThatExistsIsRefusedTheUnnamedReplaced",
         {parse("s", "COMMIT") + bind("p", "s") + bind("p", "s") + sync, bind("", "s") + bind("", "s") + sync},
         {{"1", "2", "E:42601", "Z:I"}, {"2", "2", "Z:I"}}},
      ExchangeCase{"BindChecksFormatCodesAndParameterCount",
         {parse("s", "COMMIT") + bind("", "s", {3}) + sync, bind("", "s", {}, {}, {0, 7}) + sync,
            bind("", "s", {}, {std::string("1")}) + sync, parse("t", "COMMIT", {23}) + bind("", "t", {}, {std::nullopt}) + sync},
         {{"1", "E:08P01", "Z:I"}, {"E:08P01", "Z:I"}, {"E:42601", "Z:I"}, {"1", "2", "Z:I"}}},
      ExchangeCase{"DescribeReportsTheDeclaredParameterTypes",
         {parse("s", "COMMIT", {23, 0}) + describe('S', "s") + sync}, {{"1", "t", "n", "Z:I"}}},
      ExchangeCase{"ASimpleQueryAmongExtendedMessagesRunsAndAnswersReadyForQuery",
         {parse("", "") + frontend('Q', cstring("BEGIN")), sync, frontend('Q', cstring("ROLLBACK"))},
         {{"1", "C:BEGIN", "Z:T"}, {"Z:T"}, {"C:ROLLBACK", "Z:I"}}},
      ExchangeCase{"ASimpleQueryAfterAnErrorIsDiscardedUpToSync",
         {parse("", "select 1 from t") + frontend('Q', cstring("BEGIN")) + sync, sync}, {{"E:42P01", "Z:I"}, {"Z:I"}}},
      ExchangeCase{"FlushInTheMainLoopSendsNothingOfItsOwn", {flush + sync}, {{"Z:I"}}},
      ExchangeCase{"AnUnknownTypeInExtendedModeIsAnError", {parse("", "") + frontend('y', "junk") + bind("", "") + sync},
         {{"1", "E:08P01", "Z:I"}}},
      ExchangeCase{"FlushSendsWhatIsDoneAndKeepsTheMode", {parse("", "") + flush + bind("", "") + sync},
         {{"1", "2", "Z:I"}}},
      ExchangeCase{"MultipleStatementsCannotBePrepared", {parse("", "BEGIN; COMMIT") + sync}, {{"E:42601", "Z:I"}}}),
   [](const auto& info) { return std::string(info.param.name); });

// Execute and Describe word an unknown portal differently, and Describe's text has a 1 before the
// name; the test holds both texts. The SQLSTATE would not tell them apart, since both are 42601.
TEST_F(ExtendedQuery, ErrorsNameWhatWentWrong) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto messages = session.send(execute("lost") + sync);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(errorField(messages[0].body, 'M'), "unknown portal 'lost'");
   messages = session.send(describe('P', "lost") + sync);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(errorField(messages[0].body, 'M'), "unknown portal 1 'lost'");
   messages = session.send(parse("", "select 1 from t") + sync);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(errorField(messages[0].body, 'M'), "table \"t\" does not exist");
}

TEST_F(ExtendedQuery, ParseReportsSyntaxErrorsWithTheirPositionAndRefusesUncompiledStatements) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto messages = session.send(parse("", "SELECT 1 +") + sync);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(errorField(messages[0].body, 'C'), "42601");
   // Only the first 28 characters are compared, so the rest of the parser's wording may change.
   EXPECT_EQ(errorField(messages[0].body, 'M').substr(0, 28), "syntax error: got end-of-fil");
   // Positions count from 1 and the text has 10 characters, so 11 is the place just after its end,
   // where the operand is missing.
   EXPECT_EQ(errorField(messages[0].body, 'P'), "11");
   messages = session.send(parse("", "CREATE OPERATOR === (leftarg = integer, rightarg = integer, function = f)") + sync);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(errorField(messages[0].body, 'C'), "0A000");
   EXPECT_EQ(errorField(messages[0].body, 'M'), "user-defined operators not implemented yet");
   EXPECT_EQ(errorField(messages[0].body, 'P'), "");
}

TEST_F(ExtendedQuery, DescribeOfAStatementListsItsDeclaredTypes) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   auto messages = session.send(parse("s", "COMMIT", {23, 0}) + describe('S', "s") + sync);
   ASSERT_EQ(messages.size(), 4u);
   // The count 2, then the types as Parse declared them; the 0 of the second type comes back as 0,
   // although COMMIT uses no parameter.
   EXPECT_EQ(messages[1].body, int16Bytes(2) + int32Bytes(23) + int32Bytes(0));
}

TEST_F(ExtendedQuery, AQueryTextOverTheLimitIsRefused) {
   // The limit is inclusive and counts the text as sent: COMMIT has 6 bytes and passes, the same
   // text with a trailing space has 7 and is refused.
   norda::test::ScopedSetting<unsigned long long> limit(norda::maxQuerySize, 6);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.send(parse("a", "COMMIT") + sync)), (Summary{"1", "Z:I"}));
   auto messages = session.send(parse("b", "COMMIT ") + sync);
   EXPECT_EQ(summary(messages), (Summary{"E:53400", "Z:I"}));
}

// bytes holds whole framed messages whose bodies break the rules of their type. No Sync is added,
// since the connection ends instead of recovering.
struct MalformedCase {
   const char* name;
   std::string bytes;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class Malformed : public ExtendedQuery, public testing::WithParamInterface<MalformedCase> {};

// Unlike the errors in Exchanges, a malformed message ends the connection: readToEnd must reach
// its end, and the error is the last message, with no ReadyForQuery after it. The last message is
// checked and not the first, because a valid Parse sent ahead may have been answered already.
TEST_P(Malformed, MessagesEndTheConnectionWithAnError) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_TRUE(session.client.send(GetParam().bytes));
   auto reply = session.client.readToEnd();
   ASSERT_TRUE(reply.has_value());
   auto messages = splitMessages(*reply);
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(messages.back().type, 'E');
   EXPECT_EQ(errorField(messages.back().body, 'C'), "08P01");
   EXPECT_EQ(errorField(messages.back().body, 'M'), "malformed protocol package");
}

// The bodies break their layout in different ways. ParseWithMissingOids announces 2 types and
// holds one; BindValuePastTheBody announces a value of 100 bytes and holds 2;
// CloseWithBytesAfterTheName has an x behind the zero byte that ends the name. The last case
// repeats the Flush with a body after a Parse, when the connection is already in extended mode. A
// Sync with a body, by contrast, is accepted in Exchanges.
INSTANTIATE_TEST_SUITE_P(ExtendedQuery, Malformed,
   testing::Values(MalformedCase{"ParseWithoutTypeCount", frontend('P', cstring("") + cstring("BEGIN"))},
      MalformedCase{"ParseWithTrailingBytes", frontend('P', cstring("") + cstring("") + int16Bytes(0) + "x")},
      MalformedCase{"ParseWithMissingOids", frontend('P', cstring("") + cstring("") + int16Bytes(2) + int32Bytes(23))},
      MalformedCase{"ParseWithoutZeroBytes", frontend('P', "BEGIN")},
      MalformedCase{"BindValuePastTheBody", frontend('B', cstring("") + cstring("") + int16Bytes(0) + int16Bytes(1) +
         int32Bytes(100) + "ab")},
      MalformedCase{"DescribeOfAnotherKind", frontend('D', cstring("Xname"))},
      MalformedCase{"DescribeWithoutKind", frontend('D', "")},
      MalformedCase{"CloseWithBytesAfterTheName", frontend('C', std::string("Sname\0x", 7))},
      MalformedCase{"ExecuteWithoutCount", frontend('E', cstring(""))},
      MalformedCase{"FlushWithABody", frontend('H', "x")},
      MalformedCase{"FlushWithABodyInExtendedMode", parse("", "") + frontend('H', "x")}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtendedQuery, DumpedMessagesCarryNeitherPasswordsNorBindValues) {
   norda::test::ScopedSetting<bool> dump(norda::logIncomingMessagesBinary, true);
   norda::test::ScopedSetting<bool> obfuscate(norda::connectionObfuscatePassword, true);
   norda::test::LogCapture capture;
   {
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      auto answer = session.send(parse("", "CREATE USER u PASSWORD 'hush'") + bind("", "", {}, {std::string("hush")}) + sync);
      // Parse refuses CREATE USER, so the Bind after it is skipped and the two messages bring one
      // error. Its value must stay out of the log all the same.
      EXPECT_EQ(summary(answer), (Summary{"E:0A000", "Z:I"}));
   }
   // The session has left its scope; waiting until the server counts no open connection lets its
   // log records be complete before they are read.
   ASSERT_TRUE(server.waitForOpen(0));
   // Encodes bytes as the log record does, two upper-case digits each: 'P' (0x50) becomes 50.
   auto hexOf = [](const std::string& text) {
      static constexpr char digits[] = "0123456789ABCDEF";
      std::string out;
      for (unsigned char c : text) {
         out += digits[c >> 4];
         out += digits[c & 15];
      }
      return out;
   };
   auto records = capture.records("message-received");
   ASSERT_EQ(records.size(), 2u);
   std::string parsed = records[0]->findChild("v").findChild("body-hex").readString();
   // The quoted password, quotes included, is replaced by four asterisks before the dump, and the
   // rest of the body stays as sent, with its zero bytes and the type count 0. A mask as long as
   // the literal would not match: 'hush' has six characters with its quotes.
   EXPECT_EQ(parsed, hexOf(cstring("") + cstring("CREATE USER u PASSWORD ****") + int16Bytes(0)));
   EXPECT_EQ(records[1]->findChild("v").findChild("body-hex").readString(), "");
}

TEST_F(ExtendedQuery, ACloseThatFailsIsAnsweredAndTheConnectionGoesOn) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.send(parse("s", "COMMIT") + bind("p", "s") + sync)), (Summary{"1", "2", "Z:I"}));
   // A portal entry that names no cursor: destroying it fails with the invalid-cursor error.
   ASSERT_TRUE(server.withConnection([](ClientConnection& connection, SerialLock&) {
      // Reaches into the connection's session; the exchange before has prepared s, which the
      // lookup relies on. Closing s destroys its attached cursors, so the added entry is met
      // during the Close.
      connection.getSession().findPreparedStatement("s")->attachedCursors.push_back({77, 77});
   }));
   auto answer = session.send(close('S', "s") + sync);
   EXPECT_EQ(summary(answer), (Summary{"E:34000", "Z:I"}));
   EXPECT_EQ(summary(session.send(parse("", "") + sync)), (Summary{"1", "Z:I"}));
}

// Parse and Execute each leave a query-begin record and Bind leaves none, which gives two for
// three messages. The Execute of an unknown portal adds no query-begin and shows up as
// query-end-user-error.
TEST_F(ExtendedQuery, ParseAndExecuteLeaveQueryRecordsWithTheStatementText) {
   norda::test::LogCapture capture;
   {
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      EXPECT_EQ(summary(session.send(parse("b", "BEGIN") + bind("", "b") + execute("") + sync)),
         (Summary{"1", "2", "C:BEGIN", "Z:T"}));
      EXPECT_EQ(summary(session.send(execute("lost") + sync)), (Summary{"E:42601", "Z:E"}));
   }
   ASSERT_TRUE(server.waitForOpen(0));
   auto begins = capture.records("query-begin");
   ASSERT_EQ(begins.size(), 2u);
   EXPECT_EQ(begins[0]->findChild("v").findChild("query").readString(), "BEGIN");
   EXPECT_TRUE(begins[0]->findChild("v").findChild("prepare-statement").readBool());
   EXPECT_EQ(begins[1]->findChild("v").findChild("query").readString(), "BEGIN");
   EXPECT_EQ(begins[1]->findChild("v").tryFindChild("prepare-statement"), nullptr);
   EXPECT_EQ(capture.records("query-end").size(), 2u);
   auto failed = capture.only("query-end-user-error");
   EXPECT_EQ(failed->findChild("v").findChild("error-code").readString(), "42601");
}

TEST_F(ExtendedQuery, ANameWithoutItsZeroByteIsTakenWhole) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The body ends right after the name, with no zero byte. The message is accepted and not
   // malformed, and since closing an unknown name succeeds, the answer is CloseComplete.
   EXPECT_EQ(summary(session.send(frontend('C', "Sname") + sync)), (Summary{"3", "Z:I"}));
}

// A Bind body with raw length fields, for lengths the helper does not write.
std::string bindRaw(const std::string& statement, const std::vector<uint16_t>& formats,
   const std::vector<std::pair<uint32_t, std::string>>& values) {
   // Each length is written as given and not taken from the bytes beside it, so 0xFFFFFFFE can
   // stand with no bytes. The portal is the unnamed one and the result code count is 0.
   std::string body = cstring("") + cstring(statement) + int16Bytes(static_cast<uint16_t>(formats.size()));
   for (uint16_t code : formats) body += int16Bytes(code);
   body += int16Bytes(static_cast<uint16_t>(values.size()));
   for (const auto& [length, bytes] : values) body += int32Bytes(length) + bytes;
   return frontend('B', body + int16Bytes(0));
}
// The binary form of a 32-bit integer is its four bytes, high byte first; binary32(0xFFFFFFFF) is
// the value -1 and not the NULL length, which would stand in the length field before it.
std::string binary32(uint32_t value) { return int32Bytes(value); }

struct BindCase {
   const char* name;
   // The types of a COMMIT prepared as statement "s", then the Bind.
   std::vector<uint32_t> oids;
   std::string bind;
   // The answers to the Bind and its Sync.
   Summary answers;
};

void PrintTo(const BindCase& c, std::ostream* out) { *out << c.name; }

class BindValues : public ExtendedQuery, public testing::WithParamInterface<BindCase> {};

TEST_P(BindValues, AreDecodedAndConvertedToTheParameterTypes) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.send(parse("s", "COMMIT", GetParam().oids) + sync)), (Summary{"1", "Z:I"}));
   EXPECT_EQ(summary(session.send(GetParam().bind + sync)), GetParam().answers);
   // Whatever the Bind did, the connection goes on after the Sync.
   EXPECT_EQ(summary(session.send(bind("", "s", {}, std::vector<std::optional<std::string>>(GetParam().oids.size())) + sync)),
      (Summary{"2", "Z:I"}));
}

const Summary bound{"2", "Z:I"};

// Text that does not read as its type gives 22P02, 70000 for a smallint 22003, a binary integer
// that is not four bytes 22P03, and the bytes C3 28 22021, as C3 must be followed by a
// continuation byte. One code counts for every value: {1} with "1" and "2" reads one-byte integers
// and fails. {1, 1} for three values fits neither rule, so all three are read as text and pass.
// Codes beyond the values go unused, but must still lie in 0 to 2, so {0, 3} is refused.
INSTANTIATE_TEST_SUITE_P(ExtendedQuery, BindValues,
   testing::Values(BindCase{"TextInteger", {23}, bind("", "s", {}, {std::string("42")}), bound},
      BindCase{"TextThatIsNoInteger", {23}, bind("", "s", {}, {std::string("4x")}), {"E:22P02", "Z:I"}},
      BindCase{"TextOutOfRangeForSmallint", {21}, bind("", "s", {}, {std::string("70000")}), {"E:22003", "Z:I"}},
      BindCase{"TextOfEveryKnownType", {16, 20, 21, 25, 701, 1043, 1082},
         bind("", "s", {}, {std::string("yes"), std::string("-9"), std::string("7"), std::string("any"),
            std::string("1.5"), std::string("v"), std::string("2024-02-29")}),
         bound},
      BindCase{"TextThatIsNoBool", {16}, bind("", "s", {}, {std::string("maybe")}), {"E:22P02", "Z:I"}},
      BindCase{"UnknownTypeKeepsTheText", {0}, bind("", "s", {}, {std::string("whatever it is")}), bound},
      BindCase{"BinaryInteger", {23}, bind("", "s", {1}, {binary32(0xFFFFFFFF)}), bound},
      BindCase{"BinaryIntegerOfThreeBytes", {23}, bind("", "s", {1}, {std::string("abc")}), {"E:22P03", "Z:I"}},
      BindCase{"BinaryTextMustBeUtf8", {25}, bind("", "s", {1}, {std::string("\xc3\x28")}), {"E:22021", "Z:I"}},
      BindCase{"BinaryOfATypeWithoutBinaryInput", {0}, bind("", "s", {1}, {std::string("x")}), {"E:42883", "Z:I"}},
      BindCase{"EngineBinaryHasNoInputYet", {23}, bind("", "s", {2}, {binary32(1)}), {"E:42883", "Z:I"}},
      BindCase{"NullInEveryFormat", {23, 23, 23}, bind("", "s", {0, 1, 2}, {std::nullopt, std::nullopt, std::nullopt}), bound},
      BindCase{"LengthMinusTwoIsNull", {23}, bindRaw("s", {1}, {{0xFFFFFFFEu, ""}}), bound},
      BindCase{"OneCodeAppliesToEveryValue", {23, 23}, bind("", "s", {1}, {binary32(1), binary32(2)}), bound},
      BindCase{"OneBinaryCodeForTextValuesFails", {23, 23}, bind("", "s", {1}, {std::string("1"), std::string("2")}),
         {"E:22P03", "Z:I"}},
      BindCase{"TwoCodesForThreeValuesMakeThemText", {23, 23, 23},
         bind("", "s", {1, 1}, {std::string("1"), std::string("2"), std::string("3")}), bound},
      BindCase{"ASurplusCodeIsValidatedButUnused", {23}, bind("", "s", {0, 1}, {std::string("1")}), bound},
      BindCase{"ASurplusCodeOfThreeIsRefused", {23}, bind("", "s", {0, 3}, {std::string("1")}), {"E:08P01", "Z:I"}},
      BindCase{"AResultCodeOfThreeIsRefused", {}, bind("", "s", {}, {}, {0, 3}), {"E:08P01", "Z:I"}},
      BindCase{"TooFewValues", {23, 23}, bind("", "s", {}, {std::string("1")}), {"E:42601", "Z:I"}},
      BindCase{"TooManyValues", {}, bind("", "s", {}, {std::string("1")}), {"E:42601", "Z:I"}}),
   [](const auto& info) { return std::string(info.param.name); });

// The answers of messages that arrived together leave in one write with the Sync's; a message that nothing
// follows yet is answered at once, without a Sync or Flush.
TEST_F(ExtendedQuery, MessagesSentTogetherAreAnsweredInOneWriteAndAMessageAloneAtOnce) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logging(norda::logWritebuffer, true);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // Opening the session may have written already, so only the writes after this point are
   // counted.
   size_t before = capture.records("writebuffer-asyncWrite").size();
   EXPECT_EQ(summary(session.send(parse("", "SELECT 1") + bind("", "") + describe('P', "") + execute("") + sync)),
      (Summary{"1", "2", "T", "D", "C:SELECT 1", "Z:I"}));
   EXPECT_EQ(capture.records("writebuffer-asyncWrite").size() - before, 1u);
   ASSERT_TRUE(session.client.send(parse("s", "SELECT 2")));
   // ParseComplete is five bytes long, a type and a four-byte length, so this read takes exactly
   // that answer although neither Sync nor Flush was sent.
   auto parsed = session.client.read(5);
   ASSERT_TRUE(parsed.has_value());
   EXPECT_EQ(summary(splitMessages(*parsed)), (Summary{"1"}));
   // No Describe was sent, so the row comes without a description. The number in the tag is the
   // row count, not the constant 2.
   EXPECT_EQ(summary(session.send(bind("p", "s") + execute("p") + sync)), (Summary{"2", "D", "C:SELECT 1", "Z:I"}));
}

// An error keeps the answers of the messages before it, also when they were still held for the Sync.
TEST_F(ExtendedQuery, AFailingMessageAfterOthersSentTogetherKeepsTheirAnswers) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // Statement b declares an integer parameter that its text does not use, which gives Bind
   // something to convert. The value x fails with 22P02; the Execute and the Parse of c behind it
   // are dropped, while the answers for a and for the Parse of b remain.
   EXPECT_EQ(summary(session.send(parse("a", "SELECT 1") + bind("", "a") + execute("") + parse("b", "SHOW DateStyle", {23}) +
                bind("", "b", {}, {std::string("x")}) + execute("") + parse("c", "SELECT 3") + sync)),
      (Summary{"1", "2", "D", "C:SELECT 1", "1", "E:22P02", "Z:I"}));
}

TEST_F(ExtendedQuery, ABindThatFailsConvertingCreatesNoPortal) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.send(parse("s", "SHOW DateStyle", {23}) + bind("p", "s", {}, {std::string("x")}) + sync)),
      (Summary{"1", "E:22P02", "Z:I"}));
   EXPECT_EQ(summary(session.send(execute("p") + sync)), (Summary{"E:42601", "Z:I"}));
   // A named portal that exists would be refused, so this Bind also shows that the name p is still
   // free.
   EXPECT_EQ(summary(session.send(bind("p", "s", {}, {std::string("1")}) + execute("p") + sync)),
      (Summary{"2", "D", "C:SHOW", "Z:I"}));
}

// The first value of every DataRow among the messages.
std::vector<std::string> firstValues(const std::vector<Message>& messages) {
   std::vector<std::string> values;
   for (const Message& message : messages) {
      if (message.type != 'D') continue;
      // A DataRow body starts with a two-byte column count, so the first length is at offset 2 and
      // its value at 6. Callers need rows whose first value is not NULL, since the length
      // 0xFFFFFFFF would take the rest of the body.
      uint32_t length = Session::word(message.body, 2);
      values.push_back(message.body.substr(6, length));
   }
   return values;
}

TEST_F(ExtendedQuery, ExecuteWithARowLimitSuspendsThePortalAndTheNextSendsTheRest) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The unlimited run gives the reference rows for the limited one, so the test needs no list of
   // the settings.
   auto all = session.send(parse("", "SHOW ALL") + bind("", "") + execute("") + sync);
   std::vector<std::string> names = firstValues(all);
   // More than five rows, so that the limits 2 and 3 leave a rest for the last Execute.
   ASSERT_GT(names.size(), 5u);
   EXPECT_EQ(summary(all).back(), "Z:I");

   // The unnamed statement, bound anew: two rows, three more, then the rest.
   auto bound = session.send(bind("q", "") + execute("q", 2) + execute("q", 3) + execute("q", 0) + sync);
   // Each limited Execute ends with s (PortalSuspended) in place of a command tag. The rows from
   // index 5 on belong to the last Execute, whose limit 0 means no limit.
   Summary expected{"2", "D", "D", "s", "D", "D", "D", "s"};
   for (size_t i = 5; i < names.size(); ++i) expected.push_back("D");
   expected.insert(expected.end(), {"C:SHOW", "Z:I"});
   EXPECT_EQ(summary(bound), expected);
   EXPECT_EQ(firstValues(bound), names);
   // Outside a block the completed portal ended with the implicit transaction its Execute committed.
   EXPECT_EQ(summary(session.send(execute("q", 1) + sync)), (Summary{"E:42601", "Z:I"}));
   // Inside a block a completed portal lasts, and sends nothing more.
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   // The first Execute sends all rows and C:SHOW; the second finds no row left and answers C:SHOW
   // alone, not s and not an error.
   Summary completed{"2"};
   for (size_t i = 0; i < names.size(); ++i) completed.push_back("D");
   completed.insert(completed.end(), {"C:SHOW", "C:SHOW", "Z:T"});
   EXPECT_EQ(summary(session.send(bind("r", "") + execute("r", 0) + execute("r", 1) + sync)), completed);
   EXPECT_EQ(summary(session.query("COMMIT")), (Summary{"C:COMMIT", "Z:I"}));
}

TEST_F(ExtendedQuery, ALimitOfExactlyTheRowsLeftCompletesThePortal) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // The portal holds one row and the limit is 1. It must complete instead of suspending, so
   // reaching the limit does not decide; whether a row is left does.
   EXPECT_EQ(summary(session.send(parse("", "SHOW DateStyle") + bind("", "") + execute("", 1) + sync)),
      (Summary{"1", "2", "D", "C:SHOW", "Z:I"}));
}

// The values of the DataRow among the messages whose first value is the name (NULLs as empty texts).
std::vector<std::string> rowNamed(const std::vector<Message>& messages, const std::string& name) {
   for (const Message& message : messages) {
      if (message.type != 'D') continue;
      std::vector<std::string> values;
      size_t at = 2;
      while (at + 4 <= message.body.size()) {
         uint32_t length = Session::word(message.body, at);
         at += 4;
         // A NULL has no bytes after its length; without this, at would be moved by 0xFFFFFFFF and
         // the columns behind it would be lost.
         if (length == 0xFFFFFFFFu) length = 0;
         values.push_back(message.body.substr(at, length));
         at += length;
      }
      // Rows that do not match are passed over; with no match the caller gets an empty vector,
      // which the tests check by its size.
      if (!values.empty() && values.front() == name) return values;
   }
   return {};
}

// The statement is prepared once and run before and after a SET. If Parse had stored the row, the
// second run would still show the old value.
TEST_F(ExtendedQuery, APreparedShowReadsTheSettingsAtEveryExecute) {
   struct Case {
      const char* show;
      // The row's first value, the one that identifies it.
      const char* row;
   };
   const Case cases[] = {{"SHOW DateStyle", "ISO, MDY"}, {"SHOW ALL", "date_style"}};
   for (const Case& c : cases) {
      // Each case opens its own session, since the SET of the first case would otherwise leave
      // DateStyle at ISO, DMY and the second would see no change.
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      ASSERT_EQ(summary(session.send(parse("s", c.show) + sync)), (Summary{"1", "Z:I"})) << c.show;
      std::vector<std::string> before = rowNamed(session.send(bind("", "s") + execute("") + sync), c.row);
      ASSERT_FALSE(before.empty()) << c.show;
      ASSERT_EQ(summary(session.query("SET DateStyle = 'ISO, DMY'")), (Summary{"C:SET", "Z:I"}));
      // SHOW DateStyle has a single column, the value itself, so its row must be looked up by the
      // new value; the SHOW ALL row keeps its name date_style.
      std::string changed = before.size() == 1 ? "ISO, DMY" : c.row;
      std::vector<std::string> after = rowNamed(session.send(bind("", "s") + execute("") + sync), changed);
      ASSERT_EQ(after.size(), before.size()) << c.show;
      EXPECT_NE(after, before) << c.show;
      if (after.size() > 1) {
         EXPECT_EQ(after[1], "ISO, DMY") << c.show;
      }
   }
}

TEST_F(ExtendedQuery, ASuspendedPortalInATransactionBlockGoesOnAfterSync) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   // The block keeps p over the Sync: this Execute sends one row and suspends, and the next
   // exchange carries on from there without a new Bind.
   EXPECT_EQ(summary(session.send(parse("", "SHOW ALL") + bind("p", "") + execute("p", 1) + sync)),
      (Summary{"1", "2", "D", "s", "Z:T"}));
   EXPECT_EQ(summary(session.send(execute("p", 1) + sync)), (Summary{"D", "s", "Z:T"}));
   // COMMIT ends the portals of the block.
   EXPECT_EQ(summary(session.query("COMMIT")), (Summary{"C:COMMIT", "Z:I"}));
   EXPECT_EQ(summary(session.send(execute("p", 1) + sync)), (Summary{"E:42601", "Z:I"}));
}

TEST_F(ExtendedQuery, ResultFormatCodesOfAShowPortal) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.send(parse("all", "SHOW ALL") + sync)), (Summary{"1", "Z:I"}));
   // One binary code for the three columns: PostgreSQL binary text is its bytes.
   auto binary = session.send(bind("", "all", {}, {}, {1}) + execute("", 1) + sync);
   EXPECT_EQ(summary(binary), (Summary{"2", "D", "s", "Z:I"}));
   EXPECT_EQ(summary(session.send(bind("", "all", {}, {}, {0, 1, 0}) + execute("", 1) + sync)), (Summary{"2", "D", "s", "Z:I"}));
   EXPECT_EQ(summary(session.send(bind("", "all", {}, {}, {0}) + execute("", 1) + sync)), (Summary{"2", "D", "s", "Z:I"}));
   // Two codes for three columns are neither one for all nor one each. The Bind still succeeds and
   // the mismatch is reported by the Execute.
   EXPECT_EQ(summary(session.send(bind("", "all", {}, {}, {1, 0}) + execute("", 1) + sync)), (Summary{"2", "E:42601", "Z:I"}));
   // The engine's binary form of text is its bytes too: the same row.
   auto engine = session.send(bind("", "all", {}, {}, {2}) + execute("", 1) + sync);
   ASSERT_EQ(summary(engine), (Summary{"2", "D", "s", "Z:I"}));
   ASSERT_EQ(binary.size(), engine.size());
   EXPECT_EQ(engine[1].body, binary[1].body);
}

using Columns = std::vector<std::optional<std::string>>;

TEST_F(ExtendedQuery, AConstantQueryIsDescribedAndSendsItsRowInTheBoundFormats) {
   norda::test::ScopedSetting<bool> formatBySql(norda::setResultFormatCodeFeature, true);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   // After the name come table and column number, both 0 as the columns come from no table, then
   // type, size, type modifier and format. 23 is a four-byte integer, 25 is text, whose size -1
   // means variable.
   const std::vector<DescribedColumn> columns{{"n", 0, 0, 23, 4, -1, 0}, {"?column?", 0, 0, 25, -1, -1, 0}};
   auto answer = session.send(parse("s", "SELECT 258 AS n, 'x'") + describe('S', "s") + bind("p", "s", {}, {}, {1, 0}) +
      describe('P', "p") + execute("p") + sync);
   ASSERT_EQ(summary(answer), (Summary{"1", "t", "T", "2", "T", "D", "C:SELECT 1", "Z:I"}));
   EXPECT_EQ(describedColumns(answer[2]), columns);
   // The portal's description names the formats the portal was bound with, as PostgreSQL's does.
   const std::vector<DescribedColumn> bound{{"n", 0, 0, 23, 4, -1, 1}, {"?column?", 0, 0, 25, -1, -1, 0}};
   EXPECT_EQ(describedColumns(answer[4]), bound);
   // 258 is 0x0102, so its binary form 00 00 01 02 would show a wrong byte order. The second
   // column has code 0 and comes as text.
   EXPECT_EQ(columnsOf(answer[5]), (Columns{std::string("\0\0\1\2", 4), "x"}));

   // One code stands for every column; a single 0 and no codes leave the session's format.
   const std::pair<std::vector<uint16_t>, Columns> formats[] = {{{1}, {std::string("\0\0\1\2", 4), "x"}},
      {{0}, {"258", "x"}}, {{}, {"258", "x"}}, {{0, 1}, {"258", "x"}}};
   for (const auto& [codes, expected] : formats) {
      answer = session.send(bind("", "s", {}, {}, codes) + execute("") + sync);
      ASSERT_EQ(summary(answer), (Summary{"2", "D", "C:SELECT 1", "Z:I"}));
      EXPECT_EQ(columnsOf(answer[1]), expected);
   }
   // Three codes for two columns.
   EXPECT_EQ(summary(session.send(bind("", "s", {}, {}, {0, 0, 0}) + execute("") + sync)), (Summary{"2", "E:42601", "Z:I"}));
   // In a session whose format is PostgreSQL binary, a text code asks for text; the statement
   // keeps the format of the session it was compiled in.
   ASSERT_EQ(summary(session.query("SET result_format_code = 'pgbinary'")), (Summary{"C:SET", "Z:I"}));
   // Three runs in one exchange, with their rows at index 1, 5 and 8. s was compiled while the
   // format was text, and its codes {0, 1} give 258 as text. b is compiled after the SET: without
   // codes its integer is binary, and a single 0 leaves that so.
   answer = session.send(bind("", "s", {}, {}, {0, 1}) + execute("") + parse("b", "SELECT 258 AS n, 'x'") + bind("", "b") +
      execute("") + bind("", "b", {}, {}, {0}) + execute("") + sync);
   ASSERT_EQ(summary(answer), (Summary{"2", "D", "C:SELECT 1", "1", "2", "D", "C:SELECT 1", "2", "D", "C:SELECT 1", "Z:I"}));
   EXPECT_EQ(columnsOf(answer[1]), (Columns{"258", "x"}));
   EXPECT_EQ(columnsOf(answer[5]), (Columns{std::string("\0\0\1\2", 4), "x"}));
   EXPECT_EQ(columnsOf(answer[8]), (Columns{std::string("\0\0\1\2", 4), "x"}));
}

TEST_F(ExtendedQuery, AConstantQueryRunsInsideABlockAndARefusedOneFailsIt) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   EXPECT_EQ(summary(session.send(parse("", "SELECT true") + bind("", "") + execute("", 1) + sync)),
      (Summary{"1", "2", "D", "C:SELECT 1", "Z:T"}));
   // The cast of a constant is evaluated at Parse, so the error comes in place of ParseComplete,
   // and the block has failed without a Bind or Execute.
   EXPECT_EQ(summary(session.send(parse("", "SELECT 'x'::integer") + sync)), (Summary{"E:22P02", "Z:E"}));
   EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
}

// A declared cursor is fetched through portals as well: the FETCH's rows obey the Execute's row limit, a
// FETCH of a cursor closed since is 34000, and rows go only in the formats the cursor was declared with.
TEST_F(ExtendedQuery, ADeclaredCursorIsFetchedThroughPortals) {
   norda::test::ScopedSetting<bool> formatBySql(norda::setResultFormatCodeFeature, true);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   ASSERT_EQ(summary(session.query("DECLARE c CURSOR FOR SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(a, b)")),
      (Summary{"C:DECLARE CURSOR", "Z:T"}));
   // Describing the FETCH already brings the columns of c, so the DECLARE has to come first. FETCH
   // ALL would give three rows, but the Execute's limit of 2 suspends the portal p after the
   // second.
   auto answer = session.send(parse("f", "FETCH ALL FROM c") + describe('S', "f") + bind("p", "f") + execute("p", 2) + sync);
   ASSERT_EQ(summary(answer), (Summary{"1", "t", "T", "2", "D", "D", "s", "Z:T"}));
   EXPECT_EQ(columnsOf(answer[4]), (Columns{"1", "a"}));
   answer = session.send(execute("p", 2) + sync);
   // The tag counts the one row of this Execute and not the three of the whole FETCH.
   ASSERT_EQ(summary(answer), (Summary{"D", "C:FETCH 1", "Z:T"}));
   EXPECT_EQ(columnsOf(answer[0]), (Columns{"3", "c"}));
   // The FETCH has left c behind its last row. MOVE ABSOLUTE 1 puts it on row 1, so a new portal
   // of the same statement f gets rows 2 and 3, hence FETCH 2.
   EXPECT_EQ(summary(session.send(parse("m", "MOVE ABSOLUTE 1 IN c") + bind("", "m") + execute("") + bind("q", "f") +
                execute("q") + sync)),
      (Summary{"1", "2", "C:MOVE 1", "2", "D", "D", "C:FETCH 2", "Z:T"}));
   // c stands behind its last row again, so the FETCH succeeds with no rows and the tag FETCH 0.
   EXPECT_EQ(summary(session.send(bind("t", "f", {}, {}, {0, 0}) + execute("t") + sync)), (Summary{"2", "C:FETCH 0", "Z:T"}));
   // The cursor keeps rows, not their text: each FETCH encodes them in the formats its portal asks for.
   ASSERT_EQ(summary(session.query("MOVE ABSOLUTE 1 IN c")), (Summary{"C:MOVE 1", "Z:T"}));
   answer = session.send(bind("b", "f", {}, {}, {1}) + execute("b") + sync);
   ASSERT_EQ(summary(answer), (Summary{"2", "D", "D", "C:FETCH 2", "Z:T"}));
   // Code 1 applies to both columns: the integer 2 is 00 00 00 02, the text b its one byte.
   EXPECT_EQ(columnsOf(answer[1]), (Columns{std::string("\0\0\0\2", 4), "b"}));
   ASSERT_EQ(summary(session.query("MOVE FIRST IN c")), (Summary{"C:MOVE 1", "Z:T"}));
   answer = session.send(bind("m", "f", {}, {}, {1, 0}) + execute("m") + sync);
   ASSERT_EQ(summary(answer), (Summary{"2", "D", "D", "C:FETCH 2", "Z:T"}));
   EXPECT_EQ(columnsOf(answer[2]), (Columns{std::string("\0\0\0\3", 4), "c"}));
   ASSERT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));

   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   // A DECLARE through a portal with a row limit sends no rows of its query.
   ASSERT_EQ(summary(session.send(parse("", "DECLARE d CURSOR FOR SELECT 258 AS n") + bind("", "") + execute("", 5) + sync)),
      (Summary{"1", "2", "C:DECLARE CURSOR", "Z:T"}));
   // The FETCH is bound while d is open and run after the CLOSE. Parse and Bind succeed, so the
   // 34000 shows that Execute needs the cursor to be open still, and the error fails the block.
   EXPECT_EQ(summary(session.send(parse("g", "FETCH NEXT FROM d") + bind("", "g") + sync)), (Summary{"1", "2", "Z:T"}));
   ASSERT_EQ(summary(session.query("CLOSE d")), (Summary{"C:CLOSE CURSOR", "Z:T"}));
   EXPECT_EQ(summary(session.send(execute("") + sync)), (Summary{"E:34000", "Z:E"}));
   ASSERT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));

   // A FETCH answers in the session's result format of its own time, not of the DECLARE's.
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   ASSERT_EQ(summary(session.query("DECLARE e CURSOR FOR SELECT 258 AS n, 'x' AS s")), (Summary{"C:DECLARE CURSOR", "Z:T"}));
   ASSERT_EQ(summary(session.query("SET result_format_code = 'pgbinary'")), (Summary{"C:SET", "Z:T"}));
   answer = session.query("FETCH NEXT FROM e");
   ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:FETCH 1", "Z:T"}));
   EXPECT_EQ(columnsOf(answer[1]), (Columns{std::string("\0\0\1\2", 4), "x"}));
   ASSERT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
}

// The error of a declared query is positioned in the whole DECLARE text, as PostgreSQL positions it.
TEST_F(ExtendedQuery, AnErrorOfADeclaredQueryIsPositionedInTheDeclare) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   auto answer = session.query("DECLARE c CURSOR FOR SELECT * FROM nope");
   ASSERT_EQ(summary(answer), (Summary{"E:42P01", "Z:E"}));
   // "DECLARE c CURSOR FOR " takes 21 characters and nope is at 15 within the SELECT, which gives
   // 21 + 15 = 36. A position counted in the query alone would be 15.
   EXPECT_EQ(errorField(answer[0].body, 'P'), "36");
   ASSERT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
}

// Two portals bound from one statement keep their own rows and positions.
TEST_F(ExtendedQuery, TwoPortalsOfOneStatementFetchApart) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   // The Executes alternate with a limit of 1, so a position shared by the portals would give the
   // first portal row 1 and the second row 2. Instead each sends row 1 and suspends, then row 2
   // and completes.
   auto answer = session.send(parse("s", "SELECT * FROM (VALUES (1), (2)) v(a)") + bind("a", "s") + bind("b", "s") +
      execute("a", 1) + execute("b", 1) + execute("a", 1) + execute("b", 1) + sync);
   ASSERT_EQ(summary(answer), (Summary{"1", "2", "2", "D", "s", "D", "s", "D", "C:SELECT 1", "D", "C:SELECT 1", "Z:T"}));
   EXPECT_EQ(firstValues(answer), (std::vector<std::string>{"1", "1", "2", "2"}));
   ASSERT_EQ(summary(session.query("COMMIT")), (Summary{"C:COMMIT", "Z:I"}));
}

// Makes two members of ClientConnection callable from the test and adds an overload that takes the
// text itself. Only static calls are made, so no connection is created.
struct ConstantProbe : ClientConnection {
   using ClientConnection::parseShortText;
   using ClientConnection::preparesConstant;
   // A text that does not parse, or is too long to be parsed where it is read, is prepared by a worker.
   static bool preparesConstant(std::string_view text) {
      std::shared_ptr<Query> record = parseShortText(text);
      return record && preparesConstant(*record);
   }
};

// A SELECT of operators, casts and CASE over constants qualifies, also SELECT 1 / 0, whose error
// is no reason to refuse it here. A parameter, a table, a function call or a subquery does not,
// nor does a statement of another kind, a text that fails to parse, an empty one or two statements
// at once.
TEST(ExtendedQueryConstants, ShortSelectsOfConstantsArePreparedWhereTheyAreRead) {
   struct Case {
      const char* text;
      bool constant;
   };
   for (const Case& c : std::vector<Case>{
           {"SELECT 1", true},
           {"select 1 + 2 * 3 AS x, 'a' || 'b', CAST('2020-01-01' AS date), CASE WHEN 1 = 1 THEN 2 END", true},
           {"SELECT 1 / 0", true},
           {"SELECT $1", false},
           {"SELECT a FROM c", false},
           {"SELECT abs(-3)", false},
           {"SELECT (SELECT 1)", false},
           {"SELECT EXISTS (SELECT 1)", false},
           {"VALUES (1)", false},
           {"SHOW DateStyle", false},
           {"SELEC 1", false},
           {"", false},
           {"SELECT 1; SELECT 2", false},
        })
      EXPECT_EQ(ConstantProbe::preparesConstant(c.text), c.constant) << c.text;
   // A long text is left to the worker whatever it holds.
   EXPECT_FALSE(ConstantProbe::preparesConstant("SELECT '" + std::string(300, 'x') + "'"));
   // Tells the reasons for a false apart: this text was not handed on as a parsed record at all,
   // so its contents were not what refused it.
   EXPECT_EQ(ConstantProbe::parseShortText("SELECT '" + std::string(300, 'x') + "'"), nullptr);
   // A short text that parses is handed on with its parse, whatever it holds.
   std::shared_ptr<Query> parsed = ConstantProbe::parseShortText("SELECT a FROM c");
   ASSERT_NE(parsed, nullptr);
   EXPECT_EQ(*parsed->queryText, "SELECT a FROM c");
   EXPECT_NE(parsed->getParsedStatement(), nullptr);
   EXPECT_EQ(ConstantProbe::parseShortText("SELEC 1"), nullptr);
}

// Statements prepared on the network thread answer as those prepared by a worker: their rows, errors,
// and the refusal inside a failed transaction block.
TEST_F(ExtendedQuery, ConstantStatementsPreparedWhereTheyAreReadAnswerTheirExecutes) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(summary(session.send(parse("", "SELECT 1 + 1") + bind("", "") + describe('P', "") + execute("") + sync)),
      (Summary{"1", "2", "T", "D", "C:SELECT 1", "Z:I"}));
   EXPECT_EQ(firstValues(session.send(parse("two", "SELECT 'a' || 'b'") + bind("", "two") + execute("") + sync)),
      std::vector<std::string>{"ab"});
   // The check leaves open which message reports the division by zero, so the answers before the
   // error may vary; only the last two are fixed.
   Summary failed = summary(session.send(parse("", "SELECT 1 / 0") + bind("", "") + execute("") + sync));
   ASSERT_GE(failed.size(), 2u);
   EXPECT_EQ(failed.back(), "Z:I");
   EXPECT_EQ(failed[failed.size() - 2], "E:22012");
   EXPECT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   EXPECT_EQ(summary(session.query("SELECT 'x'::integer")).back(), "Z:E");
   // SELECT 1 is a constant that can be prepared where it is read, yet in the failed block it must
   // get the same 25P02 as the SET in the Exchanges cases.
   Summary refused = summary(session.send(parse("", "SELECT 1") + bind("", "") + execute("") + sync));
   ASSERT_GE(refused.size(), 2u);
   EXPECT_EQ(refused[refused.size() - 2], "E:25P02");
   EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
}

}
}
