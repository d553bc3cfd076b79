// A supervised child program in a process group of its own that dies with the server, with captured output.
#pragma once

#include "infra/osdep/UniqueHandle.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norda {

// Where the child's standard streams go.
enum class OutputCaptureMode : int {
   // Standard input, output and error are /dev/null.
   NoStandardStreams = 0,
   // Standard input is the parent's; output and error go to the parent's standard output.
   InheritStandardStreams = 1,
   // Standard input is the parent's; output and error are captured in one pipe.
   CaptureCombined = 2,
   // Standard input is the parent's; output and error are captured in two pipes.
   CaptureSeparately = 3,
};

// Accepted for the callers' sake; the program is always found by its first argument (see start).
enum class ProgramSearchMode : int { Default = 0 };

// One child program. It runs in a new process group led by itself (the "job"): stopping it
// kills the whole group, and when the child itself ends, whatever is left of its group is
// killed too. The child gets SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG),
// so a child dies with the server; start long-lived children from a thread that lives as long
// as they should. Descendants that left the group are not followed.
//
// start, waitForStop and forceStop serialise on one mutex; a wait releases it while it blocks,
// so forceStop on another thread can end a child someone waits for. The other operations take
// no lock and belong to the owner's thread. Every object is listed in a process-wide registry
// for stopChildProcessesAfterCrash.
class ChildProcess {
   public:
   // The exit code of a child that has not ended.
   static constexpr int32_t stillActive = 259;
   // waitForStop without a time limit.
   static constexpr std::chrono::milliseconds infinite{-1};

   ChildProcess();
   // Takes over the child, its pipes, state and texts; the source is left not running with empty texts.
   ChildProcess(ChildProcess&& other);
   ChildProcess& operator=(ChildProcess&&) = delete;
   ChildProcess(const ChildProcess&) = delete;
   ChildProcess& operator=(const ChildProcess&) = delete;

   // Waits up to timeout for the child to end while collecting its captured output, and returns
   // its exit code: the code it exited with, or 128 + the signal number when a signal ended it.
   // Not running: the last exit code at once. On time-out: nothing, the exit code becomes
   // stillActive, the child keeps running and the pipes are closed (no further output is captured).
   virtual std::optional<int32_t> waitForStop(std::chrono::milliseconds timeout);
   // Kills the child's group and waits up to 1 s for the child to end; afterwards the object
   // is not running. Throws std::system_error "pidfd_send_signal()" when the child is alive but
   // cannot be signalled.
   virtual void forceStop();
   // Asks the child's group to end (SIGTERM) and returns at once.
   virtual void requestTermination();
   // Stops a running child; a failure there is logged, not thrown.
   virtual ~ChildProcess();

   // Starts arguments[0] with the arguments (a name without '/' is searched for in PATH) and the
   // parent's environment and working directory. program, the three callbacks and searchMode are
   // accepted and not used: the argument list names the program. Clears the exit code and the
   // captured output first. Throws std::runtime_error "Subprocess is already running", and
   // std::system_error naming the failing call ("pipe2()", "fork()", "execve()", ...); a failed
   // start leaves the object not running and without pipes.
   void start(const std::string& program, const std::vector<std::string>& arguments, std::function<void()> onSetup,
      std::function<void()> onSuccess, std::function<void()> onError, OutputCaptureMode captureMode,
      ProgramSearchMode searchMode);

   // Whether the child has not ended; false when not running.
   bool alive() const;
   uint32_t getPid() const noexcept { return pid; }
   bool running() const noexcept { return isRunning; }
   int32_t getExitCode() const noexcept { return exitCode; }
   // The next line of the captured standard output, without its line feed and carriage returns;
   // blocks until one is complete. False when output is not captured, or at its end (a partial
   // last line stays in line).
   bool getLineFromStdOut(std::string& line);
   const std::string& getCapturedOutput() const noexcept { return capturedOutput; }
   const std::string& getCapturedError() const noexcept { return capturedError; }

   private:
   // The read end stays with the parent (close-on-exec, non-blocking); the write end goes to
   // the child and is closed in the parent once the child runs, so the pipe ends with the child.
   struct OutputPipe {
      osdep::UniqueHandle readEnd;
      osdep::UniqueHandle writeEnd;
      // Set when the read end reported the end of the data.
      bool finished = false;
   };

   // Creates the pipes and runs the program; the mutex is held.
   void launch(const std::vector<std::string>& arguments, OutputCaptureMode captureMode);
   // The wait with the mutex held by lock.
   std::optional<int32_t> waitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
   // Polls the child and the pipes until the child ends (true) or the deadline passes (false).
   // Runs without the mutex; the caller holds the polling turn.
   bool watch(std::chrono::steady_clock::time_point deadline, bool limited);
   // After the child ended: kills the rest of its group, reaps it into exitCode, drains and
   // closes the pipes. Mutex and polling turn held.
   void finish();
   // Forgets a child that could not be reaped (one that outlived its SIGKILL), closing its pidfd.
   void releaseProcess() noexcept;
   void closePipes() noexcept;
   bool signalGroup(int signal) const noexcept;

   std::optional<OutputPipe> stdoutPipe;
   std::optional<OutputPipe> stderrPipe;
   std::mutex mutex;
   // Woken when a polling turn ends.
   std::condition_variable pollingEnded;
   // A thread is watching the child without the mutex; only it touches the pipes and pidfd then.
   bool polling = false;
   // The child and its process group (both ids are the child's pid); 0 before the first start.
   uint32_t pid = 0;
   // Readable once the child has ended; valid until the child is reaped.
   osdep::UniqueHandle pidfd;
   bool isRunning = false;
   int32_t exitCode = 0;
   std::string capturedOutput;
   std::string capturedError;
};

// Stops every registered child: each gets the grace to end by itself until one had to be killed;
// from then on every later one is killed at once. For the crash handler, which keeps the default.
void stopChildProcessesAfterCrash(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

}
