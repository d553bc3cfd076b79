// The log function, its level filter and the default writer's line.
#include "api/include/norda/nordaapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which events reach the installed log function and how the default one formats its line.
// The function and the level are global to the process, so the first test puts both back when it
// is done.
struct Event {
   norda_log_level_t level;
   std::string topic, value;
};

// The context is the vector given at registration. Event copies both texts, so the pointers need
// not outlive the call.
void record(norda_log_level_t level, const char* topic, const char* value, void* context) {
   static_cast<std::vector<Event>*>(context)->push_back({level, topic, value});
}

TEST(LoggingTest, LevelFilterAndPreviousFunction) {
   EXPECT_EQ(norda_log_set_log_function(nullptr, nullptr), nullptr);
   norda_log_event(NORDA_LOG_FATAL, "dropped", "{}");
   std::vector<Event> events;
   EXPECT_EQ(norda_log_set_log_function(&record, &events), nullptr);
   norda_log_set_log_level(NORDA_LOG_INFO);
   norda_log_event(NORDA_LOG_TRACE, "below", "{}");
   norda_log_event(NORDA_LOG_INFO, "at", "{}");
   // Setting a level returns the previous one; 5 suppresses even fatal events, and -1 below admits
   // trace events.
   EXPECT_EQ(norda_log_set_log_level(5), NORDA_LOG_INFO);
   norda_log_event(NORDA_LOG_FATAL, "suppressed", "{}");
   norda_log_set_log_level(-1);
   norda_log_event(NORDA_LOG_TRACE, "all", "v");
   EXPECT_EQ(norda_log_set_log_function(nullptr, nullptr), &record);
   norda_log_set_log_level(NORDA_LOG_INFO);
   ASSERT_EQ(events.size(), 2u);
   EXPECT_EQ(events[0].topic, "at");
   EXPECT_EQ(events[1].topic, "all");
   EXPECT_EQ(events[1].value, "v");
}

TEST(LoggingTest, DefaultFunctionWritesOneLine) {
   testing::internal::CaptureStderr();
   norda_default_log_function(NORDA_LOG_INFO, "connection-parameters", "{}", nullptr);
   // Level 7 has no name, so its line starts with the space alone.
   norda_default_log_function(7, "t", "v", nullptr);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Info] connection-parameters\t{}\n t\tv\n");
}

}
