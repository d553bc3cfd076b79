// Tests of the abnormal-termination report: causes and details, the output, the clients told, one report per process.
#include "infra/net/TerminationReport.hpp"

#include "infra/net/ConnectionRegistry.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/net/NetTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace norda::test {
namespace {

// Checks what a process reports when it ends abnormally. The parameterized suite raises an
// exception per case and compares the reason and detail that describeTermination() derives from
// the active one. The death tests run the chain in a child process: a terminate handler calls
// reportAbnormalTermination() and leaves with _exit(7), and the parent matches the exit code and
// standard error. TellingRegistry and reportAndExit() put the clients' message and the log record
// on that same stream, so one pattern can also check their order. reportAndExit() reads
// activeCapture, which must be set before termination starts.
struct CauseCase {
   const char* name;
   std::function<void()> raise;
   const char* reason;
   std::string detail;
};

// GoogleTest finds this overload by argument lookup, so a failing case shows its name instead of
// the bytes of the struct.
void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class TerminationCauses : public testing::TestWithParam<CauseCase> {};

TEST_P(TerminationCauses, NameTheActiveException) {
   const CauseCase& c = GetParam();
   server::TerminationCause cause;
   try {
      c.raise();
      // Reached only when raise() returns normally, as in NoActiveException, so that no exception
      // is being handled here.
      cause = server::describeTermination();
   } catch (...) {
      // Must be called inside the handler: the exception is the current one only until the handler
      // ends.
      cause = server::describeTermination();
   }
   // The reason is a C string, so the text has to be compared, not the pointer.
   EXPECT_STREQ(cause.reason, c.reason);
   EXPECT_EQ(cause.detail, c.detail);
}

// std::bad_alloc and std::system_error also derive from std::exception, so their own reasons show
// that the specific type wins over "standard exception". The int 42 has no text, which leaves the
// detail empty. Of the 2000 characters of the long text, 1023 remain.
INSTANTIATE_TEST_SUITE_P(TerminationReport, TerminationCauses,
   testing::Values(CauseCase{"OutOfMemory", [] { throw std::bad_alloc(); }, "out of memory", "std::bad_alloc"},
      CauseCase{"SystemError", [] { throw std::system_error(std::make_error_code(std::errc::broken_pipe), "write()"); },
         "system error", "write(): Broken pipe"},
      CauseCase{"StandardException", [] { throw std::logic_error("bad state"); }, "standard exception", "bad state"},
      CauseCase{"RuntimeException",
         [] { throw RuntimeException(Sqlstate{}, LocalizedString("norda/test", "table {0} is gone", "t1")); },
         "runtime exception", "table t1 is gone"},
      CauseCase{"UnknownException", [] { throw 42; }, "unknown exception", ""},
      CauseCase{"LongTextIsCut", [] { throw std::runtime_error(std::string(2000, 'x')); }, "standard exception",
         std::string(1023, 'x')},
      CauseCase{"NoActiveException", [] {}, "termination event without an active exception", ""}),
   [](const testing::TestParamInfo<CauseCase>& info) { return std::string(info.param.name); });

// Writes what the clients would receive to standard error.
class TellingRegistry final : public server::ConnectionRegistry {
   public:
   void dropAllConnections() override {}
   void cancelRunningStatements() override {}
   bool hasOpenConnections() override { return false; }
   void tryForEachConnection(const std::function<void(uint64_t)>&) override {}
   void tryTerminateAllConnections(const LocalizedString& message) override {
      std::cerr << "told: " << message.original() << std::endl;
   }
};

// A terminate handler is a plain function without arguments, so it can reach the capture only
// through a global. It points to a local of the death test's block, which still exists because the
// process ends within that block.
LogCapture* activeCapture = nullptr;

// The chain the crash handler runs: the report first, then the end of the process; here the
// end also shows the logged record on standard error.
[[noreturn]] void reportAndExit() {
   server::reportAbnormalTermination();
   // Other records may have been logged as well; only those that mention the termination key are
   // copied out.
   for (auto& line : activeCapture->rawLines())
      if (line.find("server-termination") != std::string::npos) std::cerr << line << std::endl;
   ::_exit(7);
}

// An exception nobody catches, as std::terminate sees it.
[[noreturn]] void terminateWithin() {
   try {
      throw std::bad_alloc();
   } catch (...) {
      // Called from within the handler, so that std::bad_alloc is still the current exception when
      // the report looks for its cause.
      std::terminate();
   }
}

TEST(TerminationReportDeathTest, ReportsLogsAndTellsTheClients) {
   // This style starts the test binary anew for the child instead of running the statement right
   // after a fork, which matters once threads are involved.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // reportAndExit is set after installTerminateHandler(), so it is the handler in force, while
   // the registry passed before is still told. The pattern fixes the order: report, detail,
   // message to the clients, log record.
   EXPECT_EXIT(
      {
         LogCapture capture;
         activeCapture = &capture;
         TellingRegistry registry;
         server::installTerminateHandler(registry);
         std::set_terminate(reportAndExit);
         terminateWithin();
      },
      testing::ExitedWithCode(7),
      "^The server is terminating abnormally \\(cause: out of memory\\)\nstd::bad_alloc\n"
      "told: The server is terminating abnormally \\(cause: out of memory\\)\n"
      ".*\"k\":\"server-termination\",\"v\":\\{\"reason\":\"out of memory\",\"detail\":\"std::bad_alloc\"\\}");
}

TEST(TerminationReportDeathTest, AfterRemovalNoClientIsTold) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // std::terminate() is called outside a handler, so there is no detail and its line stays empty,
   // hence the two line ends in a row.
   EXPECT_EXIT(
      {
         LogCapture capture;
         activeCapture = &capture;
         TellingRegistry registry;
         server::installTerminateHandler(registry);
         server::uninstallTerminateHandler();
         std::set_terminate(reportAndExit);
         std::terminate();
      },
      testing::ExitedWithCode(7),
      testing::AllOf(testing::StartsWith("The server is terminating abnormally (cause: termination event without an active exception)\n\n"),
         testing::Not(testing::HasSubstr("told:"))));
}

// Counts the reports in the output.
testing::Matcher<const std::string&> reportCount(size_t expected) {
   // The matcher is used after this function has returned, so it holds its own copy of the
   // expected count.
   return testing::Truly([expected](const std::string& output) {
      size_t count = 0;
      for (size_t at = output.find("terminating abnormally"); at != std::string::npos; at = output.find("terminating abnormally", at + 1)) ++count;
      return count == expected;
   });
}

TEST(TerminationReportDeathTest, TwoTerminatingThreadsGiveOneReport) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The thread that reports first sleeps 300 ms, long enough for the other to reach the report; a
   // second report would make the count 2. _exit() ends the process while the joins still wait. No
   // registry is installed, as its message would repeat the counted phrase.
   EXPECT_EXIT(
      {
         std::set_terminate([] {
            server::reportAbnormalTermination();
            // The other thread meanwhile reaches the report and blocks there.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::_exit(7);
         });
         std::thread first(terminateWithin);
         std::thread second(terminateWithin);
         first.join();
         second.join();
      },
      testing::ExitedWithCode(7), reportCount(1));
}

}
}
