// End-to-end tests of EXECUTE in a simple query: statements prepared by Parse run with their own
// tags and rows; missing names, wrong value counts, chains that loop and transaction statements
// are refused.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
std::string parse(const std::string& name, const std::string& text) {
   return frontend('P', cstring(name) + cstring(text) + std::string(2, '\0'));
}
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
      ASSERT_EQ(summary(prepared), (Summary{"1", "1", "1", "1", "1", "1", "Z:I"}));
   }

   LiveServer server;
   std::unique_ptr<Session> session;
};

TEST_F(ExecuteStatements, RunThePreparedStatementWithItsTagAndRows) {
   EXPECT_EQ(summary(session->query("EXECUTE set")), (Summary{"C:SET", "Z:I"}));
   auto shown = session->query("EXECUTE again");
   ASSERT_EQ(summary(shown), (Summary{"T", "D", "C:SHOW", "Z:I"}));
   EXPECT_EQ(shown[1].body.substr(6), "z");
}

struct RefusalCase {
   const char* name;
   std::string text;
   const char* state;
};

class ExecuteRefusals : public ExecuteStatements, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ExecuteRefusals, AnswerWithTheirState) {
   EXPECT_EQ(summary(session->query(GetParam().text)), (Summary{std::string("E:") + GetParam().state, "Z:I"}));
   // The session goes on.
   EXPECT_EQ(summary(session->query("EXECUTE show")), (Summary{"T", "D", "C:SHOW", "Z:I"}));
}

INSTANTIATE_TEST_SUITE_P(ExecuteStatements, ExecuteRefusals,
   testing::Values(RefusalCase{"MissingName", "EXECUTE nothing", "26000"},
      RefusalCase{"ValuesWithoutParameters", "EXECUTE show(1)", "42601"},
      RefusalCase{"ChainLeadingBack", "EXECUTE loop1", "42P19"},
      RefusalCase{"TransactionStatement", "EXECUTE begin", "0A000"}),
   [](const auto& info) { return std::string(info.param.name); });

}
}
