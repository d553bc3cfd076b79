// Tests of the self-timing log record: user entries, phases and the total in that order.
#include "infra/util/LogThresholdTimer.hpp"

#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"

namespace norda::test {
// The log capture names these unqualified.
using logging::LogContextProvider;
using logging::Logger;
}

#include "LogTestSupport.hpp"

#include "infra/util/JSONWriter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::logging {
namespace {

std::vector<std::string> valueKeys(const JSONNode& record) {
   std::vector<std::string> keys;
   const JSONNode* value = record.tryFindChild("v");
   for (const JSONNode* child = value ? value->firstChild.get() : nullptr; child; child = child->nextSibling.get())
      keys.push_back(child->key);
   return keys;
}

TEST(TimedLog, WritesEntriesThenPhasesThenTheTotal) {
   test::LogCapture capture;
   {
      TimedLog log(Level::info, "init-done");
      ASSERT_TRUE(log.active);
      log.timer.endPhase("elapsed-create");
      log.writer().objectEntry("db-user");
      log.writer().stringValue("alice");
      log.timer.endPhase("elapsed-save");
   }
   auto record = capture.only("init-done");
   EXPECT_EQ(valueKeys(*record), (std::vector<std::string>{"elapsed-create", "db-user", "elapsed-save", "elapsed"}));
   EXPECT_EQ(record->tryFindChild("v")->tryFindChild("db-user")->readString(), "alice");
}

TEST(TimedLog, SharedRecordIsSubmittedByItsLastOwner) {
   test::LogCapture capture;
   auto log = std::make_shared<TimedLog>(Level::info, "shared-timed");
   auto second = log;
   log.reset();
   EXPECT_TRUE(capture.records("shared-timed").empty());
   second->timer.endPhase("elapsed-callback");
   second.reset();
   EXPECT_EQ(valueKeys(*capture.only("shared-timed")), (std::vector<std::string>{"elapsed-callback", "elapsed"}));
}

TEST(TimedLog, FilteredRecordGivesAnInertTimer) {
   // Without a logger no level is admitted.
   TimedLog log(Level::info, "never");
   EXPECT_FALSE(log.active);
   EXPECT_EQ(log.timer.endPhase("elapsed-x"), 0.0);
}

TEST(TimedLog, UnwantedRecordStaysClosedWhileTheLevelIsAdmitted) {
   test::LogCapture capture;
   {
      TimedLog unwanted(false, Level::info, "switched-off");
      EXPECT_FALSE(unwanted.active);
      EXPECT_EQ(unwanted.timer.endPhase("elapsed-x"), 0.0);
      TimedLog wanted(true, Level::info, "switched-on");
      EXPECT_TRUE(wanted.active);
   }
   EXPECT_TRUE(capture.records("switched-off").empty());
   EXPECT_EQ(valueKeys(*capture.only("switched-on")), (std::vector<std::string>{"elapsed"}));
}

}
}
