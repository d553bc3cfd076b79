// fork and exec of the server, the signal loop of the waiting starter and the reaping of what the server leaves.
#include "tools/nordadstarter/ServerChild.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace norda::starter {

namespace {

sigset_t originalMask;

sigset_t takenSignals() {
   sigset_t set;
   sigemptyset(&set);
   sigaddset(&set, SIGTERM);
   sigaddset(&set, SIGINT);
   sigaddset(&set, SIGCHLD);
   return set;
}

// The message of a child that could not be tied to the starter, written without allocating.
void reportUnboundChild(int error) {
   char text[96] = "Unable to assign sub process to job, ignoring error (error number ";
   size_t length = std::strlen(text);
   char digits[12];
   size_t count = 0;
   unsigned value = static_cast<unsigned>(error);
   do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
   } while (value != 0);
   while (count > 0) text[length++] = digits[--count];
   text[length++] = ')';
   [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, length);
}

int exitCodeOf(int status) {
   if (WIFEXITED(status)) return WEXITSTATUS(status);
   if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
   return -1;
}

// The children of the starter, which as subreaper include the server's orphans.
std::vector<pid_t> listChildren() {
   std::vector<pid_t> children;
   std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
   for (pid_t child; in >> child;) children.push_back(child);
   return children;
}

// What the server left running ends with it, as the members of an ended job do.
void endLeftoverChildren() {
   for (;;) {
      auto children = listChildren();
      for (pid_t child : children) ::kill(child, SIGKILL);
      int status = 0;
      pid_t ended = ::waitpid(-1, &status, children.empty() ? WNOHANG : 0);
      if (ended < 0 && errno == EINTR) continue;
      if (ended <= 0) return;
   }
}

}

int ServerChild::takeOverSignals() {
   sigset_t set = takenSignals();
   if (::sigprocmask(SIG_BLOCK, &set, &originalMask) != 0) throw StartError{errno};
   int descriptor = ::signalfd(-1, &set, SFD_CLOEXEC);
   if (descriptor < 0) throw StartError{errno};
   return descriptor;
}

void ServerChild::becomeSubreaper() {
   if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) throw StartError{errno};
}

ServerChild::ServerChild(const std::string& path, const std::vector<std::string>& arguments) {
   std::vector<char*> argv;
   argv.reserve(arguments.size() + 1);
   for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
   argv.push_back(nullptr);
   // The exec's errno comes back through a pipe that the exec closes.
   int report[2];
   if (::pipe2(report, O_CLOEXEC) != 0) throw StartError{errno};
   pid_t starter = ::getpid();
   pid = ::fork();
   if (pid < 0) {
      int error = errno;
      ::close(report[0]);
      ::close(report[1]);
      throw StartError{error};
   }
   if (pid == 0) {
      ::close(report[0]);
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) reportUnboundChild(errno);
      // The starter ended before the death signal was armed.
      if (::getppid() != starter) ::_exit(1);
      ::sigprocmask(SIG_SETMASK, &originalMask, nullptr);
      ::execv(path.c_str(), argv.data());
      int error = errno;
      [[maybe_unused]] ssize_t written = ::write(report[1], &error, sizeof(error));
      ::_exit(127);
   }
   ::close(report[1]);
   int error = 0;
   ssize_t got;
   do {
      got = ::read(report[0], &error, sizeof(error));
   } while (got < 0 && errno == EINTR);
   ::close(report[0]);
   if (got == sizeof(error)) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      throw StartError{error};
   }
}

int ServerChild::wait(int signalDescriptor) {
   int exitCode = -1;
   for (bool running = true; running;) {
      signalfd_siginfo info{};
      ssize_t got = ::read(signalDescriptor, &info, sizeof(info));
      if (got < 0 && errno == EINTR) continue;
      if (got != static_cast<ssize_t>(sizeof(info))) {
         // Without the signal descriptor only the server's end can still be waited for.
         int status = 0;
         pid_t ended;
         while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
         }
         if (ended == pid) exitCode = exitCodeOf(status);
         break;
      }
      if (info.ssi_signo == SIGTERM || (info.ssi_signo == SIGINT && info.ssi_code != SI_KERNEL)) {
         ::kill(pid, static_cast<int>(info.ssi_signo));
      } else if (info.ssi_signo == SIGCHLD) {
         int status = 0;
         pid_t ended;
         while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended != pid) continue;
            exitCode = exitCodeOf(status);
            running = false;
         }
         if (ended < 0 && errno == ECHILD) running = false;
      }
   }
   endLeftoverChildren();
   return exitCode;
}

}
