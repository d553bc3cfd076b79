// Tests of real crashes of forked children: the crash record, the report files, abort, unhandled exceptions and faults in the handler.
#include "infra/osdep/CrashHandler.hpp"

#include "infra/osdep/CrashDump.hpp"
#include "infra/osdep/FaultReporter.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/Logger.hpp"
#include "test/infra/osdep/SanitizerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace norda::test {
namespace {

// A file that can't be opened reads as an empty text, so a check that some text is absent also
// passes when the file is missing.
std::string readFile(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

// A child process that sets up logging into a directory, installs the crash handling (with a
// fault reporter when asked) and then runs its body, which is meant to crash.
class CrashingChild : public testing::Test {
   protected:
   struct Outcome {
      int status = 0;
      bool ended = false;
   };

   // The child shares nothing with the test but the directory and its exit status. A body that
   // returns ends in _exit(0), which the tests see as a process not ended by a signal, and which
   // skips the test framework's own clean-up in the copy.
   Outcome run(bool withReporter, const std::function<void()>& body) {
      pid_t pid = ::fork();
      if (pid == 0) {
         // Standard error goes to a file, so that the parent can compare what the crash handling
         // prints there.
         int error = ::open((directory.path / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ::dup2(error, STDERR_FILENO);
         // The path is set before logging starts, and logging is ready before the crash handlers
         // are installed, since the crash record goes through the log.
         logging::logFilePath.setAnyValue(std::any(directory.path));
         logging::startLogging(logging::Logger::emptyLogContextProvider());
         logging::detail::globalLogger.load()->configure(logging::parseLogConfig("file,json,all,capture,0"));
         installCrashHandlers();
         // Static, because its address is handed over below and must stay valid while the body
         // crashes, after this block has been left.
         static std::unique_ptr<FaultReporter> reporter;
         if (withReporter) {
            reporter = std::make_unique<FaultReporter>(directory.path, "7.1.2");
            setFaultReporter(&reporter);
         }
         body();
         ::_exit(0);
      }
      Outcome outcome;
      // A crash that hangs fails the test instead of the test run.
      for (int i = 0; i < 1200 && !outcome.ended; ++i) {
         // With WNOHANG the call returns 0 while the child runs and the pid once it has been
         // reaped, after which the status is final.
         if (::waitpid(pid, &outcome.status, WNOHANG) == pid)
            outcome.ended = true;
         else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // The kill leaves a status that looks like a death by signal, so the tests have to check
      // "ended" before they look at the status.
      if (!outcome.ended) {
         ::kill(pid, SIGKILL);
         ::waitpid(pid, &outcome.status, 0);
      }
      return outcome;
   }

   // Each log line is one JSON object with its key under "k" and its content under "v". Lines
   // without a "k" are passed over, and the order of the log is kept.
   std::vector<std::unique_ptr<JSONNode>> records(const std::string& key) const {
      std::vector<std::unique_ptr<JSONNode>> found;
      for (auto& line : readLines(directory.path / "capture.log")) {
         auto node = parseLine(line);
         auto* k = node->tryFindChild("k");
         if (k && k->readString() == key) found.push_back(std::move(node));
      }
      return found;
   }

   std::vector<boost::filesystem::path> filesEndingWith(const std::string& suffix) const {
      std::vector<boost::filesystem::path> found;
      for (auto& entry : boost::filesystem::directory_iterator(directory.path)) {
         auto name = entry.path().filename().string();
         // The size is compared first, as the subtraction would wrap around for a name shorter
         // than the suffix. Asking for ".dmp" also finds "-full.dmp".
         if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(entry.path());
      }
      return found;
   }

   // The framework builds a new fixture for each test, so the log and the reports of one crash
   // never mix with those of another.
   TemporaryDirectory directory;
};

// The undefined-behaviour sanitizer would stop the read itself: the fault must reach the crash handler.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void readNullPointer() {
   // Volatile twice: the pointer, so that the compiler can't rely on its being null, and its
   // target, so that the unused read is really made.
   volatile int* volatile pointer = nullptr;
   (void)*pointer;
}

TEST_F(CrashingChild, NullReadWritesRecordDumpsLogCopyAndManifest) {
   // The full dump covers all mapped memory, which the address sanitizer's shadow makes terabytes large.
   if (test::underAddressSanitizer) GTEST_SKIP() << "a full dump is not made under the address sanitizer";
   auto outcome = run(true, [] { readNullPointer(); });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", standard error: " << readFile(directory.path / "stderr.txt");
   // After the reports are written the process still dies of the original signal, so its parent
   // sees the true cause.
   EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);

   auto crashes = records("seh-exception");
   ASSERT_EQ(crashes.size(), 1u);
   auto& value = crashes[0]->findChild("v");
   // The signal is recorded under the Windows exception code for the same fault, in hexadecimal
   // without a prefix.
   EXPECT_EQ(value.findChild("code").readString(), "c0000005");
   EXPECT_EQ(value.findChild("code-text").readString(), "EXCEPTION_ACCESS_VIOLATION");
   EXPECT_EQ(value.tryFindChild("information"), nullptr);
   EXPECT_EQ(value.findChild("flags").readString(), "0");
   auto& params = value.findChild("params");
   // An access violation has two parameters: the kind of access, 0 for a read, and the address,
   // here null.
   ASSERT_EQ(params.size(), 2u);
   EXPECT_EQ(params.firstChild->readString(), "0");
   EXPECT_EQ(params.firstChild->nextSibling->readString(), "0");
   auto& frames = value.findChild("frames");
   // More than one frame shows that the stack walk got past the faulting function to its callers.
   ASSERT_GT(frames.size(), 1u);
   // The top frame, the record's address and the Rip register must all name the same faulting
   // instruction.
   EXPECT_EQ(frames.firstChild->findChild("address").readString(), value.findChild("address").readString());
   EXPECT_NE(frames.firstChild->tryFindChild("assembly"), nullptr);
   auto& registers = value.findChild("registers");
   EXPECT_EQ(registers.findChild("Rip").readString(), value.findChild("address").readString());
   EXPECT_NE(registers.tryFindChild("Xmm15"), nullptr);
   EXPECT_EQ(value.findChild("build-type").readString(), "Release");
   // The end record follows the crash record, so it shows that the handling ran through and did
   // not stop halfway.
   EXPECT_EQ(records("seh-exception-end").size(), 1u);

   auto manifests = filesEndingWith(".manifest");
   ASSERT_EQ(manifests.size(), 1u);
   // All files of one crash share a base name. Cutting ".manifest" from "x.manifest" leaves "x",
   // from which "x.dmp", "x-full.dmp" and "x.log" are formed.
   auto base = manifests[0].string().substr(0, manifests[0].string().size() - std::string(".manifest").size());
   for (const char* suffix : {".dmp", "-full.dmp", ".log", ".manifest"}) {
      boost::filesystem::path file = base + suffix;
      ASSERT_TRUE(boost::filesystem::exists(file)) << file;
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      // Dumps contain the memory of the process, so only the owner may read or write the files;
      // the mask 0777 removes the file type bits.
      EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
   }
   auto manifest = parseLine(readFile(manifests[0]));
   EXPECT_EQ(manifest->findChild("os").readString(), "linux");
   EXPECT_EQ(manifest->findChild("product-build").readString(), "7.1.2");
   // This is the name of the test program itself, so renaming the test target changes the expected
   // value.
   EXPECT_EQ(manifest->findChild("executable").readString(), "test_infra_osdep");
   EXPECT_EQ(readFile(base + ".dmp").substr(0, 8), "NORDADMP");
   EXPECT_EQ(readFile(base + "-full.dmp").substr(0, 8), "NORDADMP");
   // The log copy must hold what was logged long before the crash, such as the start of the fault
   // reporter.
   EXPECT_NE(readFile(base + ".log").find("fault-reporting-init"), std::string::npos);
}

TEST_F(CrashingChild, AbortIsReportedAsFatalAppExit) {
   auto outcome = run(false, [] { std::abort(); });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", standard error: " << readFile(directory.path / "stderr.txt");
   EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
   // Compared as a whole, so any further output on standard error fails the test.
   EXPECT_EQ(readFile(directory.path / "stderr.txt"), "`abort()` has been called.\n");
   auto crashes = records("seh-exception");
   ASSERT_EQ(crashes.size(), 1u);
   auto& value = crashes[0]->findChild("v");
   EXPECT_EQ(value.findChild("code").readString(), "40000015");
   EXPECT_EQ(value.findChild("code-text").readString(), "STATUS_FATAL_APP_EXIT");
   EXPECT_EQ(value.findChild("flags").readString(), "1");
   // An abort has no access kind and no address, so the list is there but empty.
   EXPECT_EQ(value.findChild("params").size(), 0u);
   EXPECT_EQ(records("seh-exception-end").size(), 1u);
   // Without a published reporter nothing but the log and the redirected standard error is there.
   EXPECT_TRUE(filesEndingWith(".dmp").empty());
   EXPECT_TRUE(filesEndingWith(".manifest").empty());
}

TEST_F(CrashingChild, UncaughtExceptionIsACppException) {
   auto outcome = run(false, [] {
      // No handler exists in the new thread, so the exception ends in std::terminate() and the
      // join never returns.
      std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
   });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", standard error: " << readFile(directory.path / "stderr.txt");
   // The process dies by SIGABRT as in a plain abort, but the record must name the exception and
   // not the abort: e06d7363 and not 40000015.
   EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
   auto crashes = records("seh-exception");
   ASSERT_EQ(crashes.size(), 1u);
   auto& value = crashes[0]->findChild("v");
   EXPECT_EQ(value.findChild("code").readString(), "e06d7363");
   EXPECT_EQ(value.findChild("code-text").readString(), "C++ exception");
   // The text is what() of the exception that ended the thread, so the handling still had access
   // to the exception object.
   EXPECT_EQ(value.findChild("exception").findChild("message").readString(), "nobody catches this");
}

TEST_F(CrashingChild, TwoThreadsCrashingTogetherGiveOneRecord) {
   auto outcome = run(false, [] {
      std::atomic<int> ready{0};
      auto crashing = [&] {
         ready.fetch_add(1);
         // Spins without sleeping, so that both threads leave the loop almost together and the two
         // faults fall into the same moment.
         while (ready.load() < 2) {
         }
         readNullPointer();
      };
      std::thread first(crashing);
      std::thread second(crashing);
      first.join();
      second.join();
   });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
   // The thread that comes second must neither write a record of its own nor end the process
   // before the first is done; the end record below shows the latter.
   EXPECT_EQ(records("seh-exception").size(), 1u);
   EXPECT_EQ(records("seh-exception-end").size(), 1u);
}

TEST_F(CrashingChild, FaultInsideTheCrashHandlingEndsTheProcess) {
   auto outcome = run(true, [] {
      // The hook runs while the first crash is being handled, so its own null read is a fault
      // inside the handling.
      exchangeCrashHook([] { readNullPointer(); });
      readNullPointer();
   });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", standard error: " << readFile(directory.path / "stderr.txt");
   // The second fault must not start the handling anew. It leaves this message and ends the
   // process, where waiting for itself would hang it.
   EXPECT_NE(readFile(directory.path / "stderr.txt").find("Fault while handling a crash."), std::string::npos);
}

// A crash signal sent from outside (kill, sigqueue) that the kernel hands to a thread of the crash
// handling is reported once, by the main thread, instead of ending the process as a fault of the
// handling. The signal is queued to that thread directly, as the kernel may deliver a signal sent
// to the process to any thread that does not block it.
TEST_F(CrashingChild, ASignalSentToTheProcessIsNeverTakenAsAFaultOfTheCrashHandling) {
   auto outcome = run(true, [] {
      std::thread handling([] {
         // A genuine fault in a marked thread counts as a fault of the crash handling; the signal
         // sent below must not.
         markCrashHandlingThread();
         siginfo_t info{};
         info.si_signo = SIGSEGV;
         // SI_QUEUE marks a signal sent by a process, whereas the kernel sets a positive code for
         // a real fault. That is how the two can be told apart.
         info.si_code = SI_QUEUE;
         info.si_pid = ::getpid();
         info.si_uid = ::getuid();
         ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGSEGV, &info);
      });
      handling.join();
      // The main thread has to be there to make the report. Returning here would lead to _exit(0),
      // which could come before it.
      std::this_thread::sleep_for(std::chrono::seconds(60));
   });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
   EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
   EXPECT_EQ(readFile(directory.path / "stderr.txt").find("Fault while handling a crash."), std::string::npos);
   EXPECT_EQ(records("seh-exception").size(), 1u);
}

TEST(CrashSignalBlock, AThreadStartedUnderItTakesNoCrashSignalUntilItIsMarked) {
   auto blocked = [] {
      // The call below passes no new set, so it only reads the calling thread's mask and SIG_BLOCK
      // has no effect.
      sigset_t mask;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      return sigismember(&mask, SIGSEGV) == 1 && sigismember(&mask, SIGABRT) == 1;
   };
   // Both flags start with the opposite of what is expected, so they pass only if the thread has
   // really set them.
   bool atStart = false;
   bool afterMarking = true;
   {
      CrashSignalBlock block;
      EXPECT_TRUE(blocked());
      // A new thread inherits the signal mask of the one that creates it, so the block must be
      // alive at this point and covers the thread from its first instruction.
      std::thread started([&] {
         atStart = blocked();
         markCrashHandlingThread();
         afterMarking = blocked();
      });
      started.join();
   }
   EXPECT_TRUE(atStart);
   EXPECT_FALSE(afterMarking);
   // The end of the block has unblocked the signals for this thread again.
   EXPECT_FALSE(blocked());
}

// The current exception belongs to one thread, so it is only seen if this runs on the thread that
// threw. On any other the record would lack "sees-exception" and the test would fail.
void reportTermination() noexcept {
   logging::Log log(logging::Level::info, "terminate-reported");
   if (log.active && std::current_exception()) {
      log.writer().objectEntry("sees-exception");
      log.writer().boolValue(true);
   }
}

TEST_F(CrashingChild, TerminateReporterRunsOnTheTerminatingThreadBeforeTheRecord) {
   auto outcome = run(false, [] {
      // Set inside the forked child, so the test process keeps its own reporter.
      exchangeTerminateReporter(reportTermination);
      std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
   });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   auto lines = readLines(directory.path / "capture.log");
   auto report = std::find_if(lines.begin(), lines.end(), [](auto& line) { return line.find("\"terminate-reported\"") != std::string::npos; });
   auto crash = std::find_if(lines.begin(), lines.end(), [](auto& line) { return line.find("\"seh-exception\"") != std::string::npos; });
   ASSERT_NE(report, lines.end());
   ASSERT_NE(crash, lines.end());
   // Lines are in the order they were written, so the smaller index is the earlier record. The two
   // checks above rule out a missing line, whose index would be the line count.
   EXPECT_LT(report - lines.begin(), crash - lines.begin());
   auto reports = records("terminate-reported");
   ASSERT_EQ(reports.size(), 1u);
   EXPECT_TRUE(reports[0]->findChild("v").findChild("sees-exception").readBool());
}

TEST_F(CrashingChild, CrashHookRunsOnceBeforeTheRecord) {
   auto outcome = run(false, [] {
      // Unlike the faulting hook above, this one returns, so the handling must go on and write the
      // crash record after it.
      exchangeCrashHook([] {
         logging::Log log(logging::Level::info, "hook-ran");
      });
      readNullPointer();
   });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   auto lines = readLines(directory.path / "capture.log");
   auto hook = std::find_if(lines.begin(), lines.end(), [](auto& line) { return line.find("\"hook-ran\"") != std::string::npos; });
   auto crash = std::find_if(lines.begin(), lines.end(), [](auto& line) { return line.find("\"seh-exception\"") != std::string::npos; });
   ASSERT_NE(hook, lines.end());
   ASSERT_NE(crash, lines.end());
   EXPECT_LT(hook - lines.begin(), crash - lines.begin());
   // One crash may call the hook only once, even though the order check above would also pass with
   // two lines.
   EXPECT_EQ(records("hook-ran").size(), 1u);
}

// Recurses until the stack is gone; the limit only tells the compiler that it ends.
[[gnu::noinline]] int recurseDeeply(int depth) {
   // Volatile, so that the array is not optimized away and each call uses at least 512 bytes. A
   // stack of 8 MiB is then gone before 16384 calls, far below the limit of the depth.
   volatile char frame[512];
   frame[0] = static_cast<char>(depth);
   if (depth == INT32_MAX) return frame[0];
   // The addition after the call keeps it from being a tail call, which the compiler could turn
   // into a loop that uses no more stack.
   return recurseDeeply(depth + 1) + frame[0];
}

TEST_F(CrashingChild, StackOverflowIsHandledOnTheAlternateStack) {
   // With the stack used up a handler on the same stack would fault at once, so a complete record
   // proves that it ran elsewhere.
   auto outcome = run(false, [] { recurseDeeply(0); });
   ASSERT_TRUE(outcome.ended) << "the crash hung";
   ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", standard error: " << readFile(directory.path / "stderr.txt");
   EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
   auto crashes = records("seh-exception");
   ASSERT_EQ(crashes.size(), 1u);
   // The signal is the same SIGSEGV as for the null read; the record must still tell the overflow
   // from an ordinary access violation.
   EXPECT_EQ(crashes[0]->findChild("v").findChild("code-text").readString(), "EXCEPTION_STACK_OVERFLOW");
}

TEST(CrashHandler, VectorRegistersReadAsOneNumber) {
   // The upper half is written without leading zeros but with at least one digit, the lower half
   // always with 16 digits. Zero thus gives 17 digits, and 0x1f with 0xab gives "1f" followed by
   // "00000000000000ab".
   EXPECT_EQ(formatVectorRegister(0, 0), "00000000000000000");
   EXPECT_EQ(formatVectorRegister(0x1f, 0xab), "1f00000000000000ab");
   EXPECT_EQ(formatVectorRegister(0x1, 0x123456789abcdef0), "1123456789abcdef0");
}

TEST(CrashHandler, CodesOutsideTheTableAreUnknown) {
   EXPECT_STREQ(crashCodeText(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
   EXPECT_STREQ(crashCodeText(0x40000015), "STATUS_FATAL_APP_EXIT");
   EXPECT_STREQ(crashCodeText(0xE06D7363), "C++ exception");
   // An unknown code gives a fixed text and not a null pointer, so the result can be printed
   // without a check.
   EXPECT_STREQ(crashCodeText(0x12345678), "<unknown>");
}

TEST(CrashHandler, InPageErrorRecordHasInformation) {
   LogCapture capture;
   // Filled by hand instead of by a real crash, so the registers keep their initial zeros and Rax
   // is expected as "0x0" below.
   CrashInformation crash;
   crash.exception.code = exception_code::inPageError;
   crash.exception.numberParameters = 3;
   // The three parameters are the kind of access, the address and the cause: 1 becomes "write" and
   // BUS_ADRERR, which is 2 on Linux, appears as "ntstatus".
   crash.exception.parameters[0] = 1;
   crash.exception.parameters[1] = 0x7000;
   crash.exception.parameters[2] = BUS_ADRERR;
   {
      // The inner block ends the life of the log object before the record is looked up.
      logging::Log log(logging::Level::fatal, "seh-exception");
      writeCrashRecord(log, crash, nullptr);
   }
   auto record = capture.only("seh-exception");
   auto& value = record->findChild("v");
   std::vector<std::string> keys;
   // Collects the keys in the order of the record, because the place of "information" right after
   // "code-text" is part of what is tested.
   value.iterateChildren([&](JSONNode& child) { keys.push_back(child.key); });
   // Stops the test here if keys are missing, as the indexes 1 and 2 below would otherwise read
   // past the end.
   ASSERT_GE(keys.size(), 3u);
   EXPECT_EQ(keys[1], "code-text");
   EXPECT_EQ(keys[2], "information");
   EXPECT_EQ(value.findChild("information").findChild("access").readString(), "write");
   EXPECT_EQ(value.findChild("information").findChild("ntstatus").readString(), "2");
   EXPECT_EQ(value.findChild("registers").findChild("Rax").readString(), "0x0");
}

}
}
