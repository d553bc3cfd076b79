// Tests of the profile trace: scope registration, events per thread slot across buffers, and the file the
// trace is written to.
#include "rts/runtime/query/Profile.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

// Exercises the trace from registration to the written file: a test points profileFile at a path,
// registers scopes, enters and leaves them, calls dumpTrace and reads the lines back. The file
// holds the scope count and names, the slot count, then an event count and an event line per slot,
// and a final number. Trace state outlives a single test, so the fixture dumps leftovers when it
// is destroyed. Registering and entering need a current transaction, which the fixture supplies.
std::vector<std::string> readLines(const boost::filesystem::path& file) {
   std::ifstream in(file.string(), std::ios::binary);
   std::vector<std::string> lines;
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

// The "id timestamp " pairs of one event line.
std::vector<std::pair<uint64_t, uint64_t>> eventsOf(const std::string& line) {
   std::istringstream in(line);
   std::vector<std::pair<uint64_t, uint64_t>> events;
   // Stops when no complete pair can be read, so the space at the end of a line adds no event.
   for (uint64_t id, timestamp; in >> id >> timestamp;) events.emplace_back(id, timestamp);
   return events;
}

// Members are built in declaration order, and the order matters: the file path is derived from the
// directory, and the transaction made current belongs to the environment.
class ProfileTest : public testing::Test {
   protected:
   ~ProfileTest() override {
      // Whatever a test left is discarded, so that the next one starts a new trace.
      test::ScopedSetting<std::string> discard(profileFile, (directory.path / "discarded").string());
      // Runs while the redirected setting and all members are still alive, so the leftover trace
      // lands in the temporary directory.
      Profile::dumpTrace();
   }

   test::TemporaryDirectory directory;
   boost::filesystem::path file = directory.path / "trace.txt";
   test::QueryEnvironment environment{4, 3};
   test::CurrentTransactionScope current{&environment.transaction};
};

TEST_F(ProfileTest, TheTraceFileListsScopesAndTheEventsOfEverySlot) {
   EXPECT_FALSE(Profile::collectProfile());
   test::ScopedSetting<std::string> profiling(profileFile, file.string());
   EXPECT_TRUE(Profile::collectProfile());
   uint64_t build = Profile::registerScope("build hash table");
   uint64_t odd = Profile::registerScope("two\nlines \x01 marked");
   EXPECT_EQ(build, 1u);
   EXPECT_EQ(odd, 2u);
   // Registering a known name returns its old id and adds nothing, which is why the file counts 2
   // scopes.
   EXPECT_EQ(Profile::registerScope("build hash table"), 1u);
   Profile::enterTraceScope(build);
   Profile::enterTraceScope(odd);
   Profile::leaveTraceScope();
   Profile::leaveTraceScope();
   Profile::dumpTrace();

   std::vector<std::string> lines = readLines(file);
   uint64_t slots = environment.infrastructure.getScheduler().getTaskSlotCount();
   // The scope count and two names, the slot count, two lines for each slot, and the final number.
   ASSERT_EQ(lines.size(), 3 + 1 + 2 * slots + 1);
   EXPECT_EQ(lines[0], "2");
   EXPECT_EQ(lines[1], "build hash table");
   // The byte 1 serves as escape: a newline becomes that byte and an n, and the byte itself is
   // doubled. A name thus stays on one line.
   EXPECT_EQ(lines[2], "two\x01nlines \x01\x01 marked");
   EXPECT_EQ(lines[3], std::to_string(slots));
   // The test thread is no worker: slot 0.
   EXPECT_EQ(lines[4], "4");
   auto events = eventsOf(lines[5]);
   ASSERT_EQ(events.size(), 4u);
   EXPECT_EQ(lines[5].back(), ' ');
   std::vector<uint64_t> ids;
   for (size_t i = 0; i < events.size(); ++i) {
      ids.push_back(events[i].first);
      if (i) {
         EXPECT_GE(events[i].second, events[i - 1].second);
      }
   }
   // Leaving is recorded as id 0 whichever scope ends, so the nested pair reads as enter 1, enter
   // 2, leave, leave.
   EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 0, 0}));
   for (uint64_t s = 1; s < slots; ++s) {
      EXPECT_EQ(lines[4 + 2 * s], "0");
      EXPECT_EQ(lines[5 + 2 * s], "");
   }
   EXPECT_GE(std::stoull(lines.back()), 10'000'000u);

   // The dump discarded the trace: ids start again.
   EXPECT_EQ(Profile::registerScope("groupby result scan"), 1u);
}

TEST_F(ProfileTest, ASlotContinuesInAFurtherBuffer) {
   test::ScopedSetting<std::string> profiling(profileFile, file.string());
   uint64_t scope = Profile::registerScope("window function copy");
   // Two events more than 262144, so the last pair falls past that boundary.
   constexpr uint64_t events = 262144 + 2;
   for (uint64_t i = 0; i < events / 2; ++i) {
      Profile::enterTraceScope(scope);
      Profile::leaveTraceScope();
   }
   Profile::dumpTrace();
   std::vector<std::string> lines = readLines(file);
   ASSERT_GE(lines.size(), 5u);
   // With a single scope name, slot 0 starts one line earlier than in the test above.
   EXPECT_EQ(lines[3], std::to_string(events));
   auto recorded = eventsOf(lines[4]);
   ASSERT_EQ(recorded.size(), events);
   // Events alternate, so odd indexes are leaves: 262143 ends a region and 262144 opens the next.
   // Order and content survive the change of buffer.
   EXPECT_EQ(recorded[262143].first, 0u);
   EXPECT_EQ(recorded[262144].first, scope);
   EXPECT_EQ(recorded.back().first, 0u);
   boost::filesystem::remove(file);
}

TEST_F(ProfileTest, NothingIsWrittenWithoutTheSettingAndNothingEndsARegionNeverOpened) {
   Profile::leaveTraceScope();
   uint64_t scope = Profile::registerScope("produce unmatched");
   Profile::leaveTraceScope();
   Profile::enterTraceScope(scope);
   Profile::dumpTrace();
   EXPECT_FALSE(boost::filesystem::exists(file));

   test::ScopedSetting<std::string> profiling(profileFile, file.string());
   // The earlier dump without the setting kept the trace, so this one still writes the scope and
   // its event. Both early leaves recorded nothing, hence a count of 1.
   Profile::dumpTrace();
   std::vector<std::string> lines = readLines(file);
   ASSERT_GE(lines.size(), 5u);
   EXPECT_EQ(lines[2], std::to_string(environment.infrastructure.getScheduler().getTaskSlotCount()));
   EXPECT_EQ(lines[3], "1");
   EXPECT_EQ(eventsOf(lines[4]).size(), 1u);
}

TEST_F(ProfileTest, ATraceStartsOnlyInASession) {
   // Hides the fixture's transaction for the rest of this test.
   test::CurrentTransactionScope none{nullptr};
   EXPECT_EQ(test::sqlstateOf([] { Profile::registerScope("merge distinct hash tables"); }), "25P01");
   EXPECT_EQ(test::sqlstateOf([] { Profile::enterTraceScope(1); }), "25P01");
   // Must not raise, unlike the two calls above.
   Profile::leaveTraceScope();
}

}
}
