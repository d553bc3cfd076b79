// The built starter in front of the real server beside it: psql is answered, SIGTERM reaches the
// server, and the starter ends when the server ends.
#include "ServedNordad.hpp"
#include "test/tools/RunningProgram.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace server::test {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 120s;

// The server: the starter's only child.
pid_t serverOf(pid_t starter) {
   pid_t child = -1;
   norda::test::waitUntil(
      [&] {
         std::istringstream children(readFile("/proc/" + std::to_string(starter) + "/task/" + std::to_string(starter) + "/children"));
         return static_cast<bool>(children >> child);
      },
      patience);
   return child;
}

std::string selectOne(const ServedNordad& server) {
   ProgramResult result = runClient(PSQL_PROGRAM, {"-X", "-A", "-t", "-c", "SELECT 1", "-d", server.connectionInfo()},
      norda::test::environmentWith({}), patience);
   return result.exitCode == 0 ? result.out : "psql failed: " + result.err;
}

TEST(StarterServesNordad, AnswersAndForwardsTermination) {
   ServedNordad server;
   ASSERT_TRUE(server.ready()) << server.failure();
   EXPECT_EQ(selectOne(server), "1\n");
   pid_t nordad = serverOf(server.processId());
   ASSERT_GT(nordad, 0);
   EXPECT_EQ(readFile("/proc/" + std::to_string(nordad) + "/comm"), "nordad\n");
   // nordad ends with 0 on SIGTERM; the starter passes that on.
   EXPECT_EQ(server.stop(SIGTERM, patience), 0) << server.output();
   EXPECT_TRUE(norda::test::processEnded(nordad));
}

TEST(StarterServesNordad, EndsWhenTheServerEnds) {
   ServedNordad server;
   ASSERT_TRUE(server.ready()) << server.failure();
   pid_t nordad = serverOf(server.processId());
   ASSERT_GT(nordad, 0);
   ::kill(nordad, SIGKILL);
   // Signal 0 only waits.
   EXPECT_EQ(server.stop(0, patience), 128 + SIGKILL) << server.output();
}

}
}
