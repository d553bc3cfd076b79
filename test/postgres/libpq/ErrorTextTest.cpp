// The structured error text of server errors and notices, with the cursor display under the
// statement, and notices delivered to the connection's receiver.
#include "FakeServer.hpp"
#include "ProtocolTestSupport.hpp"

#include "postgres/libpq/Internal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::pq::test {

namespace {

// Pins down the exact text composed from error fields, first on results built by hand and then
// over a connection. The composing tests fill an empty result with field codes and texts, attach a
// statement if one is given, and compare the composed string whole or by column. The last test
// scripts a server thread that sends a notice during a query and collects what the receiver is
// handed.
Result errorWith(ExecStatus status, std::vector<std::pair<char, std::string>> fields, const char* statement) {
   Result result(PQmakeEmptyPGresult(nullptr, status));
   for (const auto& [code, text] : fields) pqAddErrorField(result.get(), code, text.c_str());
   if (statement) result->statementText = pqResultCopyText(result.get(), statement);
   return result;
}

std::string composed(const PGresult* result) {
   ScopedPQExpBuffer text;
   // These two settings hold for all the composing tests: with them an error shows its context and
   // a notice does not.
   pqComposeErrorText(text.get(), result, 2, 1);
   return text.text();
}

}

TEST(ErrorTextTest, ThePositionIsShownUnderTheStatement) {
   Result result = errorWith(PGRES_FATAL_ERROR,
      {{'S', "ERROR"}, {'C', "42703"}, {'M', "column \"nosuch\" does not exist"}, {'P', "8"}, {'H', "look"}},
      "SELECT nosuch FROM t");
   EXPECT_EQ(composed(result.get()),
      "<severity>ERROR</severity><sqlstate>42703</sqlstate><primary>column \"nosuch\" does not exist</primary>\n"
      "LINE 1: SELECT nosuch FROM t\n"
      "               ^\n"
      "<hint>look</hint>");
}

TEST(ErrorTextTest, WithoutTheStatementThePositionIsAnElement) {
   Result result = errorWith(PGRES_FATAL_ERROR, {{'C', "42601"}, {'M', "m"}, {'P', "8"}}, nullptr);
   EXPECT_EQ(composed(result.get()), "<sqlstate>42601</sqlstate><primary>m</primary><position>8</position>\n");
}

TEST(ErrorTextTest, ALaterLineAndALongLineAreCutAroundThePosition) {
   std::string line(200, 'x');
   line[149] = 'E';
   // Four characters come before the long line and E is its 150th, so the position is 154, counted
   // over the whole statement.
   Result result = errorWith(PGRES_FATAL_ERROR, {{'M', "m"}, {'P', std::to_string(4 + 150)}}, ("a\nb\n" + line).c_str());
   std::string text = composed(result.get());
   size_t display = text.find("LINE 3: ...");
   ASSERT_NE(display, std::string::npos) << text;
   std::string shown = text.substr(display, text.find('\n', display) - display);
   EXPECT_EQ(shown.substr(shown.size() - 3), "...");
   size_t caretLine = text.find('\n', display) + 1;
   size_t caret = text.find('^', caretLine) - caretLine;
   // The cut shifts the text, so the caret's column is looked up in the shown line and not
   // compared with a fixed number.
   EXPECT_EQ(shown[caret], 'E') << text;
}

TEST(ErrorTextTest, NoticesShowNoContextButErrorsDo) {
   std::vector<std::pair<char, std::string>> fields{{'M', "m"}, {'W', "in function f"}, {'F', "file.c"}};
   EXPECT_EQ(composed(errorWith(PGRES_NONFATAL_ERROR, fields, nullptr).get()), "<primary>m</primary>\n<location></location>");
   EXPECT_EQ(composed(errorWith(PGRES_FATAL_ERROR, fields, nullptr).get()),
      "<primary>m</primary>\n<context>in function f</context><location></location>");
   // Function, file and line together fill the location; the file alone, as above, leaves the
   // element empty.
   EXPECT_EQ(composed(errorWith(PGRES_FATAL_ERROR, {{'M', "m"}, {'F', "f.c"}, {'L', "7"}, {'R', "run"}}, nullptr).get()),
      "<primary>m</primary>\n<location>run, f.c:7</location>");
}

TEST(ErrorTextTest, ANoticeOfTheServerReachesTheReceiver) {
   FakeServer server([&](Peer& peer, int) {
      peer.readStartup();
      peer.welcome();
      char type;
      std::string body;
      if (!peer.readMessage(type, body) || type != 'Q') return;
      // Each field is a code byte and a text closed by a zero, and one more zero ends the list.
      // The zeros are added as characters because a literal would be cut at them.
      std::string notice = std::string("SNOTICE") + '\0' + "C00000" + '\0' + "Mhello" + '\0' + '\0';
      peer.sendMessage('N', notice);
      peer.sendMessage('I', "");
      peer.readyForQuery();
      while (peer.readMessage(type, body) && type != 'X') {
      }
   });
   Connection conn = connect({{"hostaddr", "127.0.0.1"}, {"port", server.portText()}, {"user", "u"}, {"dbname", "d"},
      {"sslmode", "disable"}, {"connect_timeout", "30"}});
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   std::vector<std::string> received;
   PQsetNoticeReceiver(conn.get(), [](void* argument, const PGresult* result) {
      static_cast<std::vector<std::string>*>(argument)->emplace_back(PQresultErrorMessage(result));
   }, &received);
   Result result = exec(conn.get(), "");
   EXPECT_EQ(PQresultStatus(result.get()), PGRES_EMPTY_QUERY);
   EXPECT_EQ(received, std::vector<std::string>{"<severity>NOTICE</severity><sqlstate>00000</sqlstate><primary>hello</primary>\n"});
}

}
