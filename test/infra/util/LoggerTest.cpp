// Tests of the logger: queue order, flushing, reconfiguration, positions, files and the orderly stop.
#include "infra/util/Logger.hpp"

#include "infra/util/JSONWriter.hpp"
#include "LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace norda;
using namespace norda::logging;

namespace {

// Submits records to the process-wide logger and checks what arrives in its files, on the console
// and in its answers about position and open files. A record is queued when its log object ends
// and is written by a pump thread, so a test flushes, polls or stops the logger before it reads.
// Most tests run the logger through a capture that starts it, configures one JSON file and stops
// it at the end. The logger and its settings are shared by the whole process, so a test that
// changes a setting has to restore it.
void logCounter(const char* key, int64_t n) {
   Log log(Level::info, key);
   if (log.active) {
      log.writer().objectEntry("n");
      log.writer().intValue(n);
   }
}

TEST(Logger, WithoutLoggerRequestsGiveEmptyAnswers) {
   // With no logger running, the requests return empty answers or false instead of waiting or
   // failing.
   auto position = getLogPosition();
   EXPECT_EQ(position.path, "");
   EXPECT_EQ(position.offset, 0u);
   EXPECT_FALSE(flushLogger(std::chrono::milliseconds(100)));
   EXPECT_TRUE(getLogFiles().empty());
}

TEST(Logger, FlushWritesEverythingSubmittedBeforeFromAllThreads) {
   test::LogCapture capture;
   constexpr int threads = 4, perThread = 500;
   std::vector<std::thread> workers;
   for (int t = 0; t < threads; ++t)
      workers.emplace_back([t] {
         // Each thread counts in a range of its own, so the number tells who wrote it: thread 2
         // writes 1007 in round 7, and 1007 / 500 gives 2 again.
         for (int i = 0; i < perThread; ++i) logCounter("counted", t * perThread + i);
      });
   // Joining first puts every submission before the flush that records() makes.
   for (auto& worker : workers) worker.join();

   std::set<int64_t> seen;
   // Starting at -1 lets a thread's first number pass the strict comparison, even the 0 of thread
   // 0.
   std::vector<int64_t> lastOfThread(threads, -1);
   for (auto& record : capture.records("counted")) {
      int64_t n = record->findChild("v").findChild("n").readInt();
      seen.insert(n);
      // Each thread's records arrive in the order it submitted them.
      EXPECT_LT(lastOfThread[n / perThread], n);
      lastOfThread[n / perThread] = n;
   }
   // A lost record makes the set smaller than 2000; a repeated one already fails the strict order
   // check above.
   EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

// The pump lingers after writing, and sleeps once nothing comes: a record submitted in either state is
// written without a flush asking for it.
TEST(Logger, RecordsReachTheFileWithoutAFlushWhileThePumpLingersOrSleeps) {
   test::LogCapture capture;
   // Polls the file without asking for a flush, since a flush would hide a pump that fails to
   // wake. The deadline of 20 seconds turns a hang into a failure.
   auto written = [&](const std::string& key) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
         for (auto& line : test::readLines(capture.file()))
            if (line.find("\"k\":\"" + key + "\"") != std::string::npos) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return false;
   };
   logCounter("first", 1);
   // The next step depends on a write having just happened, so the test stops here if it did not.
   ASSERT_TRUE(written("first"));
   // Right after a write the pump lingers for more.
   logCounter("while-lingering", 2);
   EXPECT_TRUE(written("while-lingering"));
   // Long after, it sleeps until a record wakes it.
   std::this_thread::sleep_for(std::chrono::milliseconds(100));
   // The pause before this is meant to outlast the lingering, so that this record has to wake the
   // pump.
   logCounter("while-asleep", 3);
   EXPECT_TRUE(written("while-asleep"));
}

TEST(Logger, FirstLineOfTheFileIsItsOpenRecord) {
   test::LogCapture capture;
   logCounter("after-open", 1);
   auto lines = capture.rawLines();
   // The two lines are at least the open record and the one submitted here.
   ASSERT_GE(lines.size(), 2u);
   auto first = test::parseLine(lines[0]);
   EXPECT_EQ(first->findChild("k").readString(), "log-open");
   EXPECT_EQ(first->findChild("v").findChild("path").readString(), capture.file().string());
}

TEST(Logger, FlushWithZeroTimeoutDoesNotWaitButIsCarriedOut) {
   test::LogCapture capture;
   logCounter("before-zero-flush", 1);
   // A zero timeout reports false because nothing is waited for. records() then flushes again with
   // a ten-second limit, and the record must be there exactly once.
   EXPECT_FALSE(flushLogger(std::chrono::milliseconds(0)));
   EXPECT_EQ(capture.records("before-zero-flush").size(), 1u);
}

TEST(Logger, SecondEntryForTheSameConsoleReconfiguresTheFirst) {
   test::LogCapture capture;
   // The text names cout twice, first as JSON for all levels and then as plain text for errors.
   // The later entry wins, so info and warning are refused. The new configuration also replaces
   // the capture file.
   capture.logger().configure(parseLogConfig("cout,json,all,cout,string,error"));
   EXPECT_FALSE(isLevelAdmitted(Level::info));
   EXPECT_FALSE(isLevelAdmitted(Level::warning));
   EXPECT_TRUE(isLevelAdmitted(Level::error));
   testing::internal::CaptureStdout();
   { Log log(Level::error, "console-line"); }
   // The flush has to come before the captured output is fetched, or the line could still be in
   // the queue.
   ASSERT_TRUE(flushLogger(std::chrono::milliseconds(10000)));
   auto out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find(" E nordad["), std::string::npos) << out;
   // This is the plain text form with an empty value object; a JSON line would not contain it.
   EXPECT_NE(out.find("]: console-line : {}\n"), std::string::npos) << out;
}

TEST(Logger, ReconfiguringToErrorsOnlyStopsBuildingInfoRecords) {
   test::LogCapture capture;
   EXPECT_TRUE(isLevelAdmitted(Level::info));
   capture.logger().configure(parseLogConfig("file,json,error,capture,0"));
   EXPECT_FALSE(isLevelAdmitted(Level::info));
   EXPECT_TRUE(isLevelAdmitted(Level::error));
   // A configuration without listeners leaves nobody to read a record, so even the fatal level is
   // refused.
   capture.logger().configure(LogConfig{});
   EXPECT_FALSE(isLevelAdmitted(Level::fatal));
}

TEST(Logger, PositionIsTheSizeOfTheCurrentJSONFile) {
   test::LogCapture capture;
   logCounter("positioned", 1);
   // No flush comes first, so the answer itself has to account for the record submitted just
   // before. Nothing else is submitted until the file size is read, so both numbers must agree.
   auto position = getLogPosition();
   EXPECT_EQ(position.path, capture.file().string());
   EXPECT_EQ(position.offset, boost::filesystem::file_size(capture.file()));
   EXPECT_GT(position.offset, 0u);
}

TEST(Logger, PositionWithoutJSONFileListenerIsEmpty) {
   test::LogCapture capture;
   // This replaces the JSON file with a console listener, and a console has no position to report.
   capture.logger().configure(parseLogConfig("cerr,json,fatal"));
   auto position = getLogPosition();
   EXPECT_EQ(position.path, "");
   EXPECT_EQ(position.offset, 0u);
}

TEST(Logger, LogFilesListsEveryOpenedJSONFile) {
   test::LogCapture capture;
   capture.logger().configure(parseLogConfig("file,json,all,capture,0,file,json,error,other,0,cerr,json,fatal"));
   auto files = getLogFiles();
   // The files appear in the order of the configuration, and the cerr listener is left out
   // although it also writes JSON.
   EXPECT_EQ(files, (std::vector<std::string>{capture.file().string(), (capture.directory.path / "other.log").string()}));
}

TEST(Logger, SubscribedSettingDrivesTheListeners) {
   test::LogCapture capture;
   auto other = (capture.directory.path / "followed.log");
   logging::logConfig.setAnyValue(std::any(parseLogConfig("file,json,warning,followed,0")));
   // Subscribing applies the present value at once: info is refused right away, without a further
   // change of the setting.
   subscribeLogConfig(logging::logConfig);
   EXPECT_FALSE(isLevelAdmitted(Level::info));
   { Log log(Level::warning, "to-followed"); }
   ASSERT_TRUE(flushLogger(std::chrono::milliseconds(10000)));
   // From here a change of the setting alone reconfigures the listeners.
   logging::logConfig.setAnyValue(std::any(parseLogConfig("file,json,all,capture,0")));
   EXPECT_TRUE(isLevelAdmitted(Level::info));
   // The logger has to stop following before the setting is reset, or the default would replace
   // the listeners. That trace is still admitted shows that the last configuration stayed.
   capture.logger().subscribe(nullptr);
   logging::logConfig.resetToDefault();
   EXPECT_TRUE(isLevelAdmitted(Level::trace));

   auto lines = test::readLines(other);
   bool found = false;
   // The loop does not stop at a match, so every line of the file is also checked to be valid
   // JSON.
   for (auto& line : lines) found |= test::parseLine(line)->findChild("k").readString() == "to-followed";
   EXPECT_TRUE(found);
}

TEST(Logger, SubscribingToAnUnopenableFileThrows) {
   test::LogCapture capture;
   // The directory is fresh and has no such subdirectory, so the file cannot be opened. The
   // setting is changed before anyone follows it, which leaves the failure to the subscription.
   logging::logConfig.setAnyValue(std::any(parseLogConfig("file,json,all,missing-dir/x,0")));
   testing::internal::CaptureStderr();
   EXPECT_THROW(subscribeLogConfig(logging::logConfig), LogException);
   auto err = testing::internal::GetCapturedStderr();
   EXPECT_NE(err.find("Unable to open log file: "), std::string::npos);
   // The failing listener opened nothing, and the setting is no longer followed: its default
   // would have opened nordad.log.
   EXPECT_TRUE(getLogFiles().empty());
   logging::logConfig.resetToDefault();
   EXPECT_TRUE(getLogFiles().empty());
}

TEST(Logger, DebugSettingEchoesRecordsSynchronouslyOnStandardError) {
   test::LogCapture capture;
   // Declared after the capture, so the setting is restored before the logger stops.
   test::ScopedSetting<bool> debug(logging::logDebug, true);
   testing::internal::CaptureStderr();
   { Log log(Level::info, "echoed"); }
   // There is no flush before this: the echo has to be complete when the log object ends.
   auto err = testing::internal::GetCapturedStderr();
   EXPECT_NE(err.find("]: echoed : {}\n"), std::string::npos) << err;
}

TEST(Logger, StopWritesTheEndAndClosesTheFiles) {
   // The test runs the logger without a capture because it has to stop it halfway. The directory
   // comes first so that it is removed last, after the path setting is restored.
   test::TemporaryDirectory directory;
   test::ScopedSetting<boost::filesystem::path> path(logging::logFilePath, directory.path);
   startLogging(Logger::emptyLogContextProvider());
   logging::detail::globalLogger.load()->configure(parseLogConfig("file,json,all,stopped,0"));
   for (int i = 0; i < 1000; ++i) logCounter("before-stop", i);
   // No flush precedes the stop, so the stop itself has to write whatever is still queued.
   stopLogging();
   EXPECT_FALSE(isLevelAdmitted(Level::fatal));
   { Log log(Level::fatal, "after-stop"); EXPECT_FALSE(log.active); }

   auto lines = test::readLines(directory.path / "stopped.log");
   // The 1000 counters are joined by the open record, the end record and the close record, which
   // makes 1003.
   ASSERT_GE(lines.size(), 1003u);
   int counted = 0;
   for (auto& line : lines) counted += test::parseLine(line)->findChild("k").readString() == "before-stop";
   EXPECT_EQ(counted, 1000);
   EXPECT_EQ(test::parseLine(lines[lines.size() - 2])->findChild("k").readString(), "logging-end");
   EXPECT_EQ(test::parseLine(lines.back())->findChild("k").readString(), "log-close");
}

TEST(Logger, EmptyContextProviderGivesNoIdentifiers) {
   auto provider = Logger::emptyLogContextProvider();
   auto& context = provider();
   EXPECT_EQ(context.sessionId, LogContext::none);
   EXPECT_EQ(context.requestId, LogContext::none);
   EXPECT_TRUE(context.text.empty());
}

}
