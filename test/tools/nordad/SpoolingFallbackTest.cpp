// Tests of the spooling fallback: a statement that runs out of memory before any row is sent runs once more with spooling operators, and only then.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace server::test {
namespace {

// How the stand-in statement behaves, and what it saw of use_spooling_operators at each run.
struct Behaviour {
   bool allowsSpooling = true;
   bool startsResultPipeline = false;
   bool failsWithSpooling = false;
   // One entry per call of execute, in order, holding the setting that run saw: {false, true} is a
   // plain run followed by one with spooling.
   std::vector<bool> runs;
};

// Runs short of memory unless spooling operators are on.
class MemoryHungryStatement final : public norda::Statement {
   public:
   MemoryHungryStatement(norda::Session& session, Behaviour& behaviour) : session(session), behaviour(behaviour) {}
   // Records the run before it can throw, so failed runs are counted too. The list lives in the
   // fixture's Behaviour, not in the statement, and can therefore be read after the statement is
   // gone.
   uint64_t execute(norda::TransactionBase&, norda::ExecutionInputInfo&) override {
      bool spooling = session.getUseSpoolingOperators();
      behaviour.runs.push_back(spooling);
      // Must come before the throw: the failure has to find the result pipeline already marked as
      // started.
      if (behaviour.startsResultPipeline) session.setLastPipelineReached(true);
      // A run without spooling always fails; one with spooling fails only when the case asks for
      // it, which shows whether a third run would follow.
      if (!spooling || behaviour.failsWithSpooling)
         throw norda::RuntimeException(norda::makeSqlstate("53200"), norda::LocalizedString::fromText("out of memory"));
      return 0;
   }
   norda::StatementKind getKindCode() const override { return norda::StatementKind::Select; }
   bool allowsSpooling() const override { return behaviour.allowsSpooling; }
   LatchRequirements getLatchRequirements() const override { return {}; }

   private:
   norda::Session& session;
   Behaviour& behaviour;
};

// A connection in its main loop whose compiled statements are stood in for by the hungry one.
class HungryConnection final : public ClientConnection {
   public:
   HungryConnection(Behaviour& behaviour, ServerInfo& registry, uint32_t slot, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t number, std::mutex* mutex)
      : ClientConnection(registry, slot, secret, std::move(communicator), number, mutex), behaviour(behaviour) {}

   // Goes straight to the main loop, so the client's first message can be a query, with no startup
   // exchange before it.
   void start(SerialLock& lock) override { handleMain(lock); }

   protected:
   bool executeQuery(SerialLock& lock, Query& record) override {
      record.statement = std::make_unique<MemoryHungryStatement>(getSession(), behaviour);
      return ClientConnection::executeQuery(lock, record);
   }

   private:
   Behaviour& behaviour;
};

struct FallbackCase {
   const char* name;
   bool fallbackOn;
   bool allowsSpooling;
   bool startsResultPipeline;
   bool failsWithSpooling;
   // The expected value of use_spooling_operators at each run, compared with Behaviour::runs.
   std::vector<bool> runs;
   Summary answer;
};

class SpoolingFallback : public testing::TestWithParam<FallbackCase> {
   protected:
   void SetUp() override {
      server.registry.factory = [this](ServerInfo& registry, uint32_t slot, uint32_t secret,
                                   std::unique_ptr<norda::Communicator> communicator, uint64_t number, std::mutex* mutex) {
         return std::make_unique<HungryConnection>(behaviour, registry, slot, secret, std::move(communicator), number, mutex);
      };
   }

   // Connections hold a reference to this. Declared before the server, it is destroyed after it.
   Behaviour behaviour;
   norda::test::LogCapture capture;
   LiveServer server;
};

TEST_P(SpoolingFallback, RunsTheStatementAgainOnlyWhenNoRowCanHaveBeenSent) {
   const FallbackCase& fallback = GetParam();
   norda::test::ScopedSetting<bool> enabled(norda::useSpoolingFallback, fallback.fallbackOn);
   norda::test::ScopedSetting<bool> verbose(norda::logSpoolingFallbackVerbose, true);
   // The case is copied in before the client connects, so the first run already sees it.
   behaviour.allowsSpooling = fallback.allowsSpooling;
   behaviour.startsResultPipeline = fallback.startsResultPipeline;
   behaviour.failsWithSpooling = fallback.failsWithSpooling;
   RawClient client(server.port);
   ASSERT_TRUE(client.connected);
   // The text has 26 characters; the explicit length of 27 keeps the terminating zero byte that a
   // Query message needs, which a string built from the bare literal would drop.
   ASSERT_TRUE(client.send(frontend('Q', std::string("SET application_name = 'x'\0", 27))));
   auto reply = client.readUntilReady(1);
   ASSERT_TRUE(reply);
   EXPECT_EQ(summary(splitMessages(*reply)), fallback.answer);
   // Starts as true so that the check below passes only if the session's own value was read.
   bool spoolingAfterwards = true;
   ASSERT_TRUE(server.withConnection([&](ClientConnection& connection, SerialLock&) {
      spoolingAfterwards = connection.getSession().getUseSpoolingOperators();
   }));
   EXPECT_EQ(behaviour.runs, fallback.runs);
   // The setting must be off again after the second run, whether that run succeeded or failed.
   EXPECT_FALSE(spoolingAfterwards);
   // One record per repetition: two runs give 1, a single run gives 0.
   EXPECT_EQ(capture.records("spooling-fallback").size(), fallback.runs.size() - 1);
   // Every failed run is judged, the one with spooling operators too.
   size_t failedRuns = fallback.runs.size() - (fallback.answer.front() == "C:SELECT 0" ? 1 : 0);
   // Two runs ending in success give 1 check, two failures give 2, and a single failed run gives
   // 1, even with the fallback switched off.
   EXPECT_EQ(capture.records("spooling-fallback-check").size(), failedRuns);
}

// Each later case changes exactly one flag of the first, so a different outcome is down to that
// flag alone.
INSTANTIATE_TEST_SUITE_P(SpoolingFallback, SpoolingFallback,
   testing::Values(FallbackCase{"RunsAgainWithSpooling", true, true, false, false, {false, true}, {"C:SELECT 0", "Z:I"}},
      FallbackCase{"FailsOnceMoreWithoutAThirdRun", true, true, false, true, {false, true}, {"E:53200", "Z:I"}},
      FallbackCase{"NotWhenTheStatementForbidsIt", true, false, false, false, {false}, {"E:53200", "Z:I"}},
      FallbackCase{"NotOnceTheResultPipelineStarted", true, true, true, false, {false}, {"E:53200", "Z:I"}},
      FallbackCase{"NotWhenSwitchedOff", false, true, false, false, {false}, {"E:53200", "Z:I"}}),
   [](const auto& info) { return std::string(info.param.name); });

}
}
