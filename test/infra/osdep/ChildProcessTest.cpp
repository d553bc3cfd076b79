// Tests of child processes with real children run by /bin/sh: capture, input, waits, time-outs, kills and groups.
#include "infra/osdep/ChildProcess.hpp"

#include "infra/osdep/UniqueHandle.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace norda {
namespace {

using namespace std::chrono_literals;

// Generous: a wait that returns must not depend on the machine's speed.
constexpr auto patience = 30000ms;

// The argument list holds the program's own name first, as exec expects, so "/bin/sh" appears
// twice. Tests that tell the two streams apart or want none must pass a mode, because the default
// merges them.
void startShell(ChildProcess& child, const std::string& script, OutputCaptureMode mode = OutputCaptureMode::CaptureCombined) {
   child.start("/bin/sh", {"/bin/sh", "-c", script}, {}, {}, {}, mode, ProgramSearchMode::Default);
}

// True once the process is gone or only a zombie waiting for a reaper that is not ours.
bool ended(pid_t pid) {
   // Reading /proc works for any process, while waitpid() would only accept children of this one;
   // the pids passed here belong to grandchildren.
   std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
   if (!stat) return true;
   std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
   // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
   // is the one that closes it. In "42 (sleep) Z 1" it is at index 9 and the state letter at 11.
   size_t close = content.rfind(')');
   return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

// Waits for a process outside our control to end; false when it outlives the patience.
bool endsEventually(pid_t pid) {
   // Polls against the steady clock, so that a change of the system time neither shortens nor
   // stretches the wait.
   for (auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
      if (ended(pid)) return true;
      std::this_thread::sleep_for(10ms);
   }
   return false;
}

TEST(ChildProcess, CombinedCaptureCollectsBothStreamsAndTheExitCode) {
   ChildProcess child;
   startShell(child, "echo out; echo err >&2; exit 3");
   EXPECT_TRUE(child.running());
   EXPECT_GT(child.getPid(), 0u);
   // The wait itself returns the exit code; a time-out would give an empty optional, which does
   // not compare equal to 3.
   EXPECT_EQ(child.waitForStop(patience), 3);
   EXPECT_FALSE(child.running());
   EXPECT_FALSE(child.alive());
   EXPECT_EQ(child.getExitCode(), 3);
   // In combined mode both streams land in one text in the order they were written, and the
   // separate error text stays empty.
   EXPECT_EQ(child.getCapturedOutput(), "out\nerr\n");
   EXPECT_EQ(child.getCapturedError(), "");
   // A finished child answers further waits at once.
   EXPECT_EQ(child.waitForStop(0ms), 3);
}

TEST(ChildProcess, SeparateCaptureKeepsTheStreamsApartAndTheObjectRestarts) {
   ChildProcess child;
   startShell(child, "echo out; echo err >&2", OutputCaptureMode::CaptureSeparately);
   EXPECT_EQ(child.waitForStop(patience), 0);
   EXPECT_EQ(child.getCapturedOutput(), "out\n");
   EXPECT_EQ(child.getCapturedError(), "err\n");

   // The same object runs a second child. Its results must replace those of the first: "err" may
   // not show up again in the error text.
   startShell(child, "echo again; exit 1", OutputCaptureMode::CaptureSeparately);
   EXPECT_EQ(child.waitForStop(patience), 1);
   EXPECT_EQ(child.getCapturedOutput(), "again\n");
   EXPECT_EQ(child.getCapturedError(), "");
}

TEST(ChildProcess, ChattyChildIsDrainedWhileWaiting) {
   ChildProcess child;
   // Far more than a pipe buffers: the child only ends when someone reads.
   startShell(child, "head -c 3000000 /dev/zero; echo end >&2");
   EXPECT_EQ(child.waitForStop(patience), 0);
   // 3000000 zero bytes and the four characters of "end\n" from standard error.
   EXPECT_EQ(child.getCapturedOutput().size(), 3000004u);
   EXPECT_EQ(child.getCapturedOutput().substr(3000000), "end\n");
}

TEST(ChildProcess, TimeOutLeavesTheChildRunningAndForceStopKillsIt) {
   ChildProcess child;
   // With exec the sleep replaces the shell, so the child itself is what sleeps and what the
   // signal has to end.
   startShell(child, "echo started; exec sleep 60");
   // An empty result means time-out. The 100 ms are also the time in which the shell must get its
   // first line out, as the output is compared below.
   EXPECT_EQ(child.waitForStop(100ms), std::nullopt);
   EXPECT_TRUE(child.running());
   EXPECT_TRUE(child.alive());
   EXPECT_EQ(child.getExitCode(), ChildProcess::stillActive);
   // What was read during a wait that timed out can be fetched while the child is still running.
   EXPECT_EQ(child.getCapturedOutput(), "started\n");

   child.forceStop();
   EXPECT_FALSE(child.running());
   EXPECT_FALSE(child.alive());
   // Killed is not a success: 128 + SIGKILL.
   EXPECT_EQ(child.getExitCode(), 128 + SIGKILL);
   // A wait after the kill returns the stored code, 128 + 9 = 137, and not an empty result.
   EXPECT_EQ(child.waitForStop(patience), 128 + SIGKILL);
}

TEST(ChildProcess, ForceStopOfAChildThatHasJustExitedKeepsItsOwnExitCode) {
   ChildProcess child;
   startShell(child, "exit 5");
   // Polls alive() and does not call waitForStop(), so that no wait has fetched the exit code
   // before forceStop() runs.
   for (auto until = std::chrono::steady_clock::now() + patience; child.alive() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
   ASSERT_FALSE(child.alive());
   EXPECT_NO_THROW(child.forceStop());
   EXPECT_FALSE(child.running());
   // The child ended by itself before the kill, so its own 5 must survive and not become 137.
   EXPECT_EQ(child.getExitCode(), 5);
}

TEST(ChildProcess, StartingARunningChildFailsAfterClearingExitCodeAndOutput) {
   ChildProcess child;
   startShell(child, "echo first; exec sleep 60");
   // The short wait reads "first\n", so that there is captured output which the failing start can
   // clear.
   EXPECT_EQ(child.waitForStop(100ms), std::nullopt);
   ASSERT_EQ(child.getCapturedOutput(), "first\n");
   try {
      startShell(child, "exit 0");
      ADD_FAILURE() << "no error";
   } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Subprocess is already running");
   }
   // The code is 0 and no longer stillActive although the first child still runs: the refused
   // start has reset it. After such an error only running() tells the truth about the child.
   EXPECT_EQ(child.getExitCode(), 0);
   EXPECT_EQ(child.getCapturedOutput(), "");
   EXPECT_TRUE(child.running());
}

TEST(ChildProcess, LinesComeWithoutLineEndsAndEndWithTheOutput) {
   ChildProcess child;
   // The pause separates the two writes, so the reader has to wait for more output after "b" and
   // can't take the silence for the end.
   startShell(child, "printf 'a\\r\\nb\\n'; sleep 0.1; printf 'last'");
   std::string line;
   EXPECT_TRUE(child.getLineFromStdOut(line));
   EXPECT_EQ(line, "a");
   EXPECT_TRUE(child.getLineFromStdOut(line));
   EXPECT_EQ(line, "b");
   // The final piece has no line end, so the call returns false and still fills the line. A caller
   // that ignores the text on false would lose "last".
   EXPECT_FALSE(child.getLineFromStdOut(line));
   EXPECT_EQ(line, "last");
   EXPECT_EQ(child.waitForStop(patience), 0);

   ChildProcess uncaptured;
   startShell(uncaptured, "exit 0", OutputCaptureMode::NoStandardStreams);
   // With nothing captured there is no line to wait for. The line still holds "last" from above,
   // so the check below proves that the call empties it.
   EXPECT_FALSE(uncaptured.getLineFromStdOut(line));
   EXPECT_EQ(line, "");
   EXPECT_EQ(uncaptured.waitForStop(patience), 0);
}

TEST(ChildProcess, WithoutStandardStreamsTheChildSeesTheNullDevice) {
   ChildProcess child;
   // $$ stays the pid of the main shell inside $(...), where /proc/self would be readlink, whose
   // standard output is a pipe. The && chain exits with 0 only if all three links match.
   startShell(child, "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && "
                     "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ]",
      OutputCaptureMode::NoStandardStreams);
   EXPECT_EQ(child.waitForStop(patience), 0);
}

TEST(ChildProcess, OnlyTheStandardStreamsAreInherited) {
   // Opened without O_CLOEXEC on purpose: the descriptor would survive exec, so only the start of
   // the child can keep it out.
   int leaked = ::open("/dev/null", O_RDONLY);
   ASSERT_GE(leaked, 0);
   osdep::UniqueHandle guard(leaked);
   ChildProcess child;
   startShell(child, "[ ! -e /proc/$$/fd/" + std::to_string(leaked) + " ]");
   EXPECT_EQ(child.waitForStop(patience), 0);
}

// Makes a pipe the process's standard input while it lives.
class StandardInputPipe {
   public:
   // After construction descriptor 0 is the pipe's read end and its first number is closed, so a
   // child started now inherits the pipe as its standard input.
   StandardInputPipe() {
      int ends[2];
      EXPECT_EQ(::pipe(ends), 0);
      writeEnd.reset(ends[1]);
      // Must come before the dup2() below, which closes the old standard input; this copy is then
      // the only way back to it.
      saved.reset(::dup(STDIN_FILENO));
      ::dup2(ends[0], STDIN_FILENO);
      ::close(ends[0]);
   }
   // Putting the old input back also closes this process's read end. The members are destroyed
   // after this body, so the saved descriptor is still open here.
   ~StandardInputPipe() { ::dup2(saved.get(), STDIN_FILENO); }

   // Meant for short texts: a text larger than the pipe's buffer would block here until the child
   // reads.
   void write(const std::string& text) { EXPECT_EQ(::write(writeEnd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size())); }
   void close() { writeEnd.reset(); }

   private:
   osdep::UniqueHandle writeEnd;
   osdep::UniqueHandle saved;
};

TEST(ChildProcess, ChildReadsTheParentsStandardInput) {
   ChildProcess child;
   {
      StandardInputPipe input;
      // The child must be started while the pipe is in place. Once it has its own copy of the read
      // end, the block may restore the old input before the child has read everything.
      startShell(child, "read first; read second; echo \"got $first and $second\"");
      input.write("one\n");
      input.write("two\n");
      input.close();
   }
   EXPECT_EQ(child.waitForStop(patience), 0);
   EXPECT_EQ(child.getCapturedOutput(), "got one and two\n");
}

TEST(ChildProcess, ProgramsAreFoundInThePathAndMissingOnesFailToStart) {
   ChildProcess child;
   // A name without a slash is looked up in the PATH.
   child.start("sh", {"sh", "-c", "exit 7"}, {}, {}, {}, OutputCaptureMode::CaptureCombined, ProgramSearchMode::Default);
   EXPECT_EQ(child.waitForStop(patience), 7);

   // One path that is used as it stands and one name that has to be searched for: both must fail
   // in the same way.
   for (std::string missing : {"/nonexistent/program", "no-such-program-anywhere"}) {
      try {
         child.start(missing, {missing}, {}, {}, {}, OutputCaptureMode::CaptureCombined, ProgramSearchMode::Default);
         ADD_FAILURE() << "started " << missing;
      } catch (const std::system_error& e) {
         // rfind() with position 0 can only match at the very start, so this tests a prefix. The
         // failure of exec reaches the caller as an exception of start() and not as an exit code
         // of the child.
         EXPECT_EQ(std::string(e.what()).rfind("execve()", 0), 0u) << e.what();
         EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
      }
      EXPECT_FALSE(child.running());
      // No pipe is left behind that would wait for a writer forever.
      std::string line;
      EXPECT_FALSE(child.getLineFromStdOut(line));
   }
}

TEST(ChildProcess, StoppingTheChildKillsItsWholeGroup) {
   ChildProcess child;
   // $! is the pid of the background sleep. The final wait keeps the shell alive, so that
   // forceStop() meets a running child with a child of its own.
   startShell(child, "sleep 60 & echo $!; wait");
   std::string line;
   ASSERT_TRUE(child.getLineFromStdOut(line));
   pid_t grandchild = std::stoi(line);
   child.forceStop();
   EXPECT_TRUE(endsEventually(grandchild));
}

TEST(ChildProcess, WhenTheChildEndsWhatIsLeftOfItsGroupIsKilled) {
   ChildProcess child;
   // Without a wait the shell exits right after the echo and leaves the sleep behind in its group.
   startShell(child, "sleep 60 & echo $!");
   std::string line;
   ASSERT_TRUE(child.getLineFromStdOut(line));
   pid_t grandchild = std::stoi(line);
   // The background sleep still holds the output pipe; the wait ends with the child nonetheless.
   EXPECT_EQ(child.waitForStop(patience), 0);
   EXPECT_TRUE(endsEventually(grandchild));
}

TEST(ChildProcess, RequestTerminationAsksTheChildToEnd) {
   ChildProcess child;
   // A shell runs a trap only after its foreground command has ended, so the short sleeps keep the
   // answer to the signal quick.
   startShell(child, "trap 'echo terminated; exit 9' TERM; echo ready; while :; do sleep 0.05; done");
   std::string line;
   ASSERT_TRUE(child.getLineFromStdOut(line));
   // The trap is set before "ready" is printed; a request sent earlier could kill the shell before
   // it can answer with 9.
   ASSERT_EQ(line, "ready");
   child.requestTermination();
   EXPECT_EQ(child.waitForStop(patience), 9);
}

TEST(ChildProcess, ForceStopFromAnotherThreadEndsALongWait) {
   ChildProcess child;
   startShell(child, "exec sleep 60");
   std::optional<int32_t> result;
   // Nothing makes the wait begin before forceStop() below. Both orders must give the same result,
   // as a wait on a stopped child returns its code.
   std::thread waiter([&] { result = child.waitForStop(ChildProcess::infinite); });
   child.forceStop();
   waiter.join();
   // Read only after the join, so the two threads don't race for the result.
   EXPECT_EQ(result, 128 + SIGKILL);
   EXPECT_FALSE(child.running());
}

TEST(ChildProcess, DestroyingARunningChildStopsIt) {
   pid_t pid;
   {
      ChildProcess child;
      startShell(child, "exec sleep 60");
      pid = static_cast<pid_t>(child.getPid());
   }
   // Reaped by the destructor: the pid is free again.
   EXPECT_NE(::kill(pid, 0), 0);
   // Signal 0 only asks whether the pid exists. A zombie would still count as existing, so ESRCH
   // proves that the child was reaped and not merely killed.
   EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, ChildDiesWithTheThreadThatStartedIt) {
   ChildProcess child;
   // The starting thread is gone after the join, and the child dies with it although its object
   // lives on. A child must therefore be started from a thread that outlives it.
   std::thread([&] { startShell(child, "exec sleep 60"); }).join();
   EXPECT_EQ(child.waitForStop(patience), 128 + SIGKILL);
}

TEST(ChildProcess, MovingTakesOverTheChild) {
   ChildProcess source;
   startShell(source, "echo moved; exit 2");
   ChildProcess target(std::move(source));
   // The source gives up the child, so only the target can wait for it and collect its output.
   EXPECT_FALSE(source.running());
   EXPECT_TRUE(target.running());
   EXPECT_EQ(target.waitForStop(patience), 2);
   EXPECT_EQ(target.getCapturedOutput(), "moved\n");
}

TEST(ChildProcess, CrashStopWaitsForTheFirstAndForcesAfterOneNeededForce) {
   ChildProcess quick, slow, later;
   startShell(quick, "exit 4");
   startShell(slow, "exec sleep 60");
   startShell(later, "exec sleep 60");
   // Ended before the stop begins, so that it ends within any grace however loaded the machine is.
   ASSERT_TRUE(test::waitUntil([&] { return !quick.alive(); }));
   // The call gets no list of children, so it has to find the running ones itself. The sleepers
   // would last 60 s; their 137 shows that they were killed, while the quick child keeps its 4.
   stopChildProcessesAfterCrash(std::chrono::milliseconds(200));
   for (ChildProcess* child : {&quick, &slow, &later}) EXPECT_FALSE(child->running());
   EXPECT_EQ(quick.getExitCode(), 4);
   EXPECT_EQ(slow.getExitCode(), 128 + SIGKILL);
   EXPECT_EQ(later.getExitCode(), 128 + SIGKILL);
}

}
}
