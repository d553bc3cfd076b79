// Child processes: fork and exec into a new process group, pidfd-based waits that drain the pipes, the registry of children.
#include "infra/osdep/ChildProcess.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Spinlock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace norda {

namespace {

constexpr const char* modulePath = "norda/infra/osdep/ChildProcess";

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(int error, const char* call) { throw std::system_error(error, std::system_category(), call); }

// Straight system calls (kernel 5.3 and later): the C library's wrappers came late, and the
// header of the first release that has them lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int sendPidfdSignal(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

// Closes a descriptor whose close failure nobody could act on.
void closeQuietly(osdep::UniqueHandle& handle) noexcept {
   if (handle.valid()) ::close(handle.release());
}

// Keeps a descriptor of ours clear of 0, 1 and 2, which the child's redirections overwrite.
osdep::UniqueHandle aboveStandardStreams(osdep::UniqueHandle handle, const char* call) {
   if (handle.get() > STDERR_FILENO) return handle;
   int moved = ::fcntl(handle.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
   if (moved < 0) throwErrno(errno, call);
   closeQuietly(handle);
   return osdep::UniqueHandle(moved);
}

// Both ends close-on-exec: the child gets the write end only through its redirection.
void makePipe(osdep::UniqueHandle& readEnd, osdep::UniqueHandle& writeEnd) {
   int ends[2];
   if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "pipe2()");
   readEnd = aboveStandardStreams(osdep::UniqueHandle(ends[0]), "fcntl(F_DUPFD_CLOEXEC)");
   writeEnd = aboveStandardStreams(osdep::UniqueHandle(ends[1]), "fcntl(F_DUPFD_CLOEXEC)");
}

// The file to execute: a name with a slash as it is, else the first executable regular file of
// that name in PATH, else the name (so that execution fails with "no such file").
std::string findProgram(const std::string& name) {
   if (name.find('/') != std::string::npos) return name;
   const char* searchPath = ::getenv("PATH");
   std::string directories = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
   for (size_t position = 0; position <= directories.size();) {
      size_t end = std::min(directories.find(':', position), directories.size());
      std::string directory = directories.substr(position, end - position);
      position = end + 1;
      std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
      struct stat info;
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
         return candidate;
   }
   return name;
}

// Everything the forked child needs, prepared before the fork: the child of a threaded process
// may only make async-signal-safe calls.
struct ChildSetup {
   const char* file;
   char* const* argv;
   // Descriptors for standard input, output and error; -1 keeps the inherited one.
   int input;
   int output;
   int error;
   // Receives errno when the program cannot be started.
   int failureReport;
   pid_t parent;
   unsigned descriptorLimit;
};

[[noreturn]] void runChild(const ChildSetup& setup) {
   int failure = 0;
   auto check = [&](bool ok) {
      if (!ok && !failure) failure = errno;
   };
   check(::setpgid(0, 0) == 0);
   check(::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0);
   // The parent may have died before the death signal was armed.
   if (::getppid() != setup.parent) ::_exit(127);
   if (setup.input >= 0) check(::dup2(setup.input, STDIN_FILENO) >= 0);
   if (setup.output >= 0 && setup.output != STDOUT_FILENO) check(::dup2(setup.output, STDOUT_FILENO) >= 0);
   if (setup.error >= 0 && setup.error != STDERR_FILENO) check(::dup2(setup.error, STDERR_FILENO) >= 0);
   // Nothing but the standard streams reaches the program.
   if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (unsigned fd = STDERR_FILENO + 1; fd < setup.descriptorLimit; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
   // Handlers and blocked signals of the server are no business of the program.
   struct sigaction standard = {};
   standard.sa_handler = SIG_DFL;
   for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
   sigset_t none;
   sigemptyset(&none);
   ::sigprocmask(SIG_SETMASK, &none, nullptr);
   if (!failure) {
      ::execve(setup.file, setup.argv, environ);
      failure = errno;
   }
   while (::write(setup.failureReport, &failure, sizeof failure) < 0 && errno == EINTR) {}
   ::_exit(127);
}

struct Registry {
   Spinlock lock;
   std::set<ChildProcess*> children;
};

// Never destroyed: children with static storage unregister during exit.
Registry& registry() {
   static Registry* instance = new Registry;
   return *instance;
}

void registerChild(ChildProcess* child) {
   std::lock_guard guard(registry().lock);
   registry().children.insert(child);
}

// Reads what the non-blocking descriptor holds now, at most a bounded amount so that a waiter
// also gets to look at the child and its deadline. Returns false at the end of the data.
bool drain(int descriptor, std::string& text) {
   char buffer[4096];
   for (int chunk = 0; chunk < 64; ++chunk) {
      ssize_t n = ::read(descriptor, buffer, sizeof buffer);
      if (n > 0) {
         text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
         return false;
      } else if (errno == EAGAIN) {
         return true;
      } else if (errno != EINTR) {
         throwErrno(errno, "read()");
      }
   }
   return true;
}

}

ChildProcess::ChildProcess() { registerChild(this); }

ChildProcess::ChildProcess(ChildProcess&& other)
   : stdoutPipe(std::move(other.stdoutPipe)), stderrPipe(std::move(other.stderrPipe)), pid(other.pid),
     pidfd(std::move(other.pidfd)), isRunning(other.isRunning), exitCode(other.exitCode),
     capturedOutput(std::move(other.capturedOutput)), capturedError(std::move(other.capturedError)) {
   other.stdoutPipe.reset();
   other.stderrPipe.reset();
   other.pid = 0;
   other.isRunning = false;
   other.capturedOutput.clear();
   other.capturedError.clear();
   registerChild(this);
}

ChildProcess::~ChildProcess() {
   {
      std::lock_guard guard(registry().lock);
      registry().children.erase(this);
   }
   if (isRunning) {
      auto logFailure = [this](const char* text) {
         logging::Log log(logging::Level::error, "childprocess-shutdown");
         if (log.active) {
            log.writer().objectEntry("pid");
            log.writer().uintValue(pid);
            log.writer().objectEntry("err");
            log.writer().stringValue(text);
         }
      };
      try {
         forceStop();
      } catch (const std::exception& e) {
         logFailure(e.what());
      } catch (...) {
         logFailure("unknown");
      }
   }
   releaseProcess();
   closePipes();
}

void ChildProcess::start(const std::string&, const std::vector<std::string>& arguments, std::function<void()>,
   std::function<void()>, std::function<void()>, OutputCaptureMode captureMode, ProgramSearchMode) {
   std::unique_lock lock(mutex);
   exitCode = 0;
   capturedOutput.clear();
   if (isRunning || polling) throw std::runtime_error(LocalizedString(modulePath, "Subprocess is already running").original());
   releaseProcess();
   closePipes();
   if (arguments.empty()) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "execve()");
   try {
      launch(arguments, captureMode);
   } catch (...) {
      // Pipes whose write end this process still holds would never report their end.
      closePipes();
      throw;
   }
}

void ChildProcess::launch(const std::vector<std::string>& arguments, OutputCaptureMode captureMode) {
   ChildSetup setup{};
   osdep::UniqueHandle nullDevice;
   // Reads of an empty pipe return at once, so that a waiter can watch the child meanwhile.
   auto openOutputPipe = [](std::optional<OutputPipe>& pipe) {
      pipe.emplace();
      makePipe(pipe->readEnd, pipe->writeEnd);
      if (::fcntl(pipe->readEnd.get(), F_SETFL, O_NONBLOCK) != 0) throwErrno(errno, "SetNamedPipeHandleState()");
   };
   if (captureMode == OutputCaptureMode::CaptureCombined || captureMode == OutputCaptureMode::CaptureSeparately)
      openOutputPipe(stdoutPipe);
   if (captureMode == OutputCaptureMode::CaptureSeparately) openOutputPipe(stderrPipe);
   switch (captureMode) {
      case OutputCaptureMode::NoStandardStreams: {
         int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
         if (fd < 0) throwErrno(errno, "open(/dev/null)");
         nullDevice = aboveStandardStreams(osdep::UniqueHandle(fd), "fcntl(F_DUPFD_CLOEXEC)");
         setup.input = setup.output = setup.error = nullDevice.get();
         break;
      }
      case OutputCaptureMode::InheritStandardStreams:
         setup.input = -1;
         setup.output = -1;
         setup.error = STDOUT_FILENO;
         break;
      case OutputCaptureMode::CaptureCombined:
         setup.input = -1;
         setup.output = setup.error = stdoutPipe->writeEnd.get();
         break;
      case OutputCaptureMode::CaptureSeparately:
         setup.input = -1;
         setup.output = stdoutPipe->writeEnd.get();
         setup.error = stderrPipe->writeEnd.get();
         break;
   }

   std::string file = findProgram(arguments[0]);
   std::vector<char*> argv;
   for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
   argv.push_back(nullptr);
   setup.file = file.c_str();
   setup.argv = argv.data();
   setup.parent = ::getpid();
   long limit = ::sysconf(_SC_OPEN_MAX);
   setup.descriptorLimit = limit > 0 && limit < INT_MAX ? static_cast<unsigned>(limit) : 65536;

   osdep::UniqueHandle reportRead, reportWrite;
   makePipe(reportRead, reportWrite);
   setup.failureReport = reportWrite.get();

   // No handler of the server may run in the child before it resets them.
   sigset_t all, previous;
   sigfillset(&all);
   ::pthread_sigmask(SIG_SETMASK, &all, &previous);
   pid_t child = ::fork();
   if (child == 0) runChild(setup);
   int forkError = errno;
   ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
   if (child < 0) throwErrno(forkError, "fork()");
   // Also here, so that the group exists whichever of the two runs first.
   ::setpgid(child, child);
   closeQuietly(reportWrite);

   auto reap = [child] {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
   };
   int failure = 0;
   ssize_t n;
   while ((n = ::read(reportRead.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {}
   if (n > 0) {
      reap();
      throwErrno(failure, "execve()");
   }
   int descriptor = openPidfd(child);
   if (descriptor < 0) {
      int error = errno;
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      reap();
      throwErrno(error, "pidfd_open()");
   }
   pidfd = osdep::UniqueHandle(descriptor);
   pid = static_cast<uint32_t>(child);

   logging::Log log(logging::Level::info, "child-process-created");
   if (log.active) {
      log.writer().objectEntry("pid");
      log.writer().uintValue(pid);
   }
   // The pipes end when the child and its group have closed their copies.
   if (stdoutPipe) closeQuietly(stdoutPipe->writeEnd);
   if (stderrPipe) closeQuietly(stderrPipe->writeEnd);
   isRunning = true;
}

bool ChildProcess::alive() const {
   if (!isRunning || !pidfd.valid()) return false;
   pollfd entry{pidfd.get(), POLLIN, 0};
   int result;
   while ((result = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {}
   if (result < 0) throwErrno(errno, "GetExitCodeProcess()");
   return result == 0;
}

std::optional<int32_t> ChildProcess::waitForStop(std::chrono::milliseconds timeout) {
   std::unique_lock lock(mutex);
   return waitLocked(lock, timeout);
}

std::optional<int32_t> ChildProcess::waitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
   bool limited = timeout >= std::chrono::milliseconds::zero();
   Clock::time_point deadline = limited ? Clock::now() + timeout : Clock::time_point::max();
   // Another thread watching the child reports its end through the state.
   while (isRunning && polling) {
      if (!limited)
         pollingEnded.wait(lock);
      else if (pollingEnded.wait_until(lock, deadline) == std::cv_status::timeout && isRunning)
         return std::nullopt;
   }
   if (!isRunning) return exitCode;

   polling = true;
   auto endTurn = [this] {
      polling = false;
      pollingEnded.notify_all();
   };
   if (stdoutPipe) capturedOutput.clear();
   if (stderrPipe) capturedError.clear();
   bool ended;
   lock.unlock();
   try {
      ended = watch(deadline, limited);
   } catch (...) {
      lock.lock();
      endTurn();
      throw;
   }
   lock.lock();
   try {
      if (ended) {
         finish();
      } else {
         exitCode = stillActive;
         closePipes();
      }
   } catch (...) {
      endTurn();
      throw;
   }
   endTurn();
   if (!ended) return std::nullopt;
   return exitCode;
}

bool ChildProcess::watch(Clock::time_point deadline, bool limited) {
   for (;;) {
      pollfd entries[3];
      OutputPipe* pipes[3] = {};
      std::string* texts[3] = {};
      nfds_t count = 0;
      entries[count++] = {pidfd.get(), POLLIN, 0};
      auto add = [&](std::optional<OutputPipe>& pipe, std::string& text) {
         if (!pipe || pipe->finished) return;
         pipes[count] = &*pipe;
         texts[count] = &text;
         entries[count++] = {pipe->readEnd.get(), POLLIN, 0};
      };
      add(stdoutPipe, capturedOutput);
      add(stderrPipe, capturedError);

      int wait = -1;
      if (limited) {
         auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
         wait = static_cast<int>(std::clamp<decltype(remaining)>(remaining, 0, INT_MAX));
      }
      int ready = ::poll(entries, count, wait);
      if (ready < 0) {
         if (errno == EINTR) continue;
         throwErrno(errno, "poll()");
      }
      for (nfds_t i = 1; i < count; ++i)
         if (entries[i].revents && !drain(entries[i].fd, *texts[i])) pipes[i]->finished = true;
      if (entries[0].revents) return true;
      if (ready == 0 || (limited && Clock::now() >= deadline)) return false;
   }
}

void ChildProcess::finish() {
   // The child's zombie keeps the group id reserved, so this reaches only its own group: the
   // job ends with its child.
   signalGroup(SIGKILL);
   siginfo_t info = {};
   int result;
   while ((result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED)) != 0 && errno == EINTR) {}
   int error = result == 0 ? 0 : errno;
   closeQuietly(pidfd);
   std::exception_ptr readFailure;
   try {
      if (stdoutPipe && !stdoutPipe->finished) drain(stdoutPipe->readEnd.get(), capturedOutput);
      if (stderrPipe && !stderrPipe->finished) drain(stderrPipe->readEnd.get(), capturedError);
   } catch (...) {
      readFailure = std::current_exception();
   }
   closePipes();
   isRunning = false;
   if (error) throwErrno(error, "GetExitCodeProcess()");
   // A signal's end must not read as success: the shell's 128 + signal number.
   exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
   if (readFailure) std::rethrow_exception(readFailure);
}

void ChildProcess::forceStop() {
   std::unique_lock lock(mutex);
   if (!isRunning) return;
   if (pidfd.valid() && sendPidfdSignal(pidfd.get(), SIGKILL) != 0) {
      int error = errno;
      if (alive()) throwErrno(error, "pidfd_send_signal()");
   }
   signalGroup(SIGKILL);
   // A child that outlives SIGKILL for a second (stuck in the kernel) is given up; the object
   // forgets it at the next start or at its destruction.
   waitLocked(lock, std::chrono::milliseconds(1000));
   isRunning = false;
}

void ChildProcess::requestTermination() {
   std::lock_guard guard(mutex);
   if (!isRunning) return;
   if (pidfd.valid()) sendPidfdSignal(pidfd.get(), SIGTERM);
   signalGroup(SIGTERM);
}

bool ChildProcess::getLineFromStdOut(std::string& line) {
   line.clear();
   if (!stdoutPipe) return false;
   int descriptor = stdoutPipe->readEnd.get();
   for (;;) {
      char c;
      ssize_t n = ::read(descriptor, &c, 1);
      if (n == 1) {
         if (c == '\n') return true;
         if (c != '\r') line += c;
      } else if (n == 0) {
         return false;
      } else if (errno == EAGAIN) {
         // Nothing written yet: sleep until there is, rather than spin.
         pollfd entry{descriptor, POLLIN, 0};
         if (::poll(&entry, 1, -1) < 0 && errno != EINTR) throwErrno(errno, "poll()");
      } else if (errno != EINTR) {
         throwErrno(errno, "read()");
      }
   }
}

void ChildProcess::releaseProcess() noexcept {
   if (polling || !pidfd.valid()) return;
   siginfo_t info = {};
   ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
   closeQuietly(pidfd);
}

void ChildProcess::closePipes() noexcept {
   for (std::optional<OutputPipe>* pipe : {&stdoutPipe, &stderrPipe}) {
      if (!*pipe) continue;
      closeQuietly((*pipe)->writeEnd);
      closeQuietly((*pipe)->readEnd);
      pipe->reset();
   }
}

bool ChildProcess::signalGroup(int signal) const noexcept {
   // Only while the child is unreaped does its pid still name its group.
   if (!pidfd.valid()) return false;
   return ::kill(-static_cast<pid_t>(pid), signal) == 0;
}

void stopChildProcessesAfterCrash(std::chrono::milliseconds grace) {
   { logging::Log log(logging::Level::error, "child-processes-soft-stop-after-crash-begin"); }
   bool empty;
   {
      std::lock_guard guard(registry().lock);
      empty = registry().children.empty();
   }
   { logging::Log log(logging::Level::error, "child-processes-soft-stop-after-crash-end"); }
   if (empty) return;

   std::lock_guard guard(registry().lock);
   bool forcing = false;
   for (ChildProcess* child : registry().children) {
      { logging::Log log(logging::Level::error, "child-process-hard-stop-after-crash-begin"); }
      try {
         if (forcing || !child->waitForStop(grace)) {
            forcing = true;
            child->forceStop();
         }
      } catch (const std::runtime_error& e) {
         logging::Log log(logging::Level::error, "child-process-hard-stop-after-crash-failure");
         if (log.active) {
            log.writer().objectEntry("err");
            log.writer().stringValue(e.what());
         }
      }
      { logging::Log log(logging::Level::error, "child-process-hard-stop-after-crash-end"); }
   }
}

}
