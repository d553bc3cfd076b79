// Tests of the FLUSH statement: the log records queued before it are written when it returns, and it leaves the connection's request on the transaction.
#include "rts/statement/FlushStatement.hpp"

#include "infra/util/Log.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace norda {
namespace {

TEST(FlushStatementTest, WritesQueuedRecordsAndAsksTheConnectionToFlushAgain) {
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   Session session{globals, SessionId{7}};
   test::LogCapture capture;
   Transaction transaction(session);
   EXPECT_FALSE(transaction.logFlushRequested);
   logging::Log(logging::Level::info, "before-flush");
   FlushStatement flush;
   ExecutionInputInfo input;
   EXPECT_EQ(flush.execute(transaction, input), 0u);
   // Read without a flush of our own: the statement has done it.
   std::vector<std::string> lines = test::readLines(capture.file());
   EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
      [](const std::string& line) { return line.find("\"before-flush\"") != std::string::npos; }));
   EXPECT_TRUE(transaction.logFlushRequested);
}

TEST(FlushStatementTest, IsACallThatHoldsTheDatabasesShared) {
   FlushStatement flush;
   EXPECT_EQ(static_cast<unsigned>(flush.getKindCode()), 39u);
   EXPECT_EQ(flush.getLatchRequirements().mode, Statement::LatchMode::Shared);
}

}
}
