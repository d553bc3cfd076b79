// Tests of the connection's flush of the log at the end of a statement that asked for one.
#include "tools/nordad/StatementLogFlush.hpp"

#include "infra/util/Log.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace server {
namespace {

// Reads the captured file afresh on each call and looks for the key anywhere within a line.
bool written(const norda::test::LogCapture& capture, const std::string& key) {
   std::vector<std::string> lines = norda::test::readLines(capture.file());
   return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(key) != std::string::npos; });
}

TEST(StatementLogFlushTest, ARequestedFlushWritesTheQueuedRecordsAndEndsTheRequest) {
   // Each of these objects is built on the one before, so the order of declaration matters: the
   // transaction goes first and the environment last.
   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals{environment};
   norda::Session session{globals, norda::SessionId{7}};
   norda::test::LogCapture capture;
   norda::Transaction transaction(session);
   transaction.logFlushRequested = true;
   norda::logging::Log(norda::logging::Level::info, "statement-end");
   // The file is read right after this call without waiting, so the queued record must be written
   // by the time it returns.
   honourLogFlushRequest(transaction);
   EXPECT_TRUE(written(capture, "\"statement-end\""));
   EXPECT_FALSE(transaction.logFlushRequested);
}

}
}
