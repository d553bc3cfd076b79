// A program run as a child of a test: standard input from a pipe the test holds, standard output and
// error into files; killed and reaped at the end, however the test ends. Every wait has a deadline.
#pragma once

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace norda::test {

inline std::string readWholeFile(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test's environment with changes: a value sets the variable, none removes it.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
   std::vector<std::string> environment;
   for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      if (!changes.contains(text.substr(0, text.find('=')))) environment.push_back(text);
   }
   for (auto& [name, value] : changes)
      if (value) environment.push_back(name + "=" + *value);
   return environment;
}

// Polls the condition every 10 ms until it holds or the time-out passes; returns whether it holds.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout) {
   auto deadline = std::chrono::steady_clock::now() + timeout;
   for (;;) {
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
}

// The state letter of a process as the kernel shows it ('T' stopped, 'Z' a zombie), or 0 when it is gone.
inline char processState(pid_t pid) {
   std::string text = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
   auto close = text.rfind(')');
   return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// Whether the process has ended: gone, or a zombie nobody reaped yet.
inline bool processEnded(pid_t pid) {
   char state = processState(pid);
   return state == 0 || state == 'Z';
}

// The texts as the null-terminated array an exec takes; they must outlive it.
inline std::vector<char*> nullTerminated(const std::vector<std::string>& texts) {
   std::vector<char*> pointers;
   for (auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
   pointers.push_back(nullptr);
   return pointers;
}

// A child process of a test: its exit code once it has ended; killed and reaped when its owner goes,
// however the test ends.
class ChildProcess {
   public:
   ChildProcess(const ChildProcess&) = delete;
   ChildProcess& operator=(const ChildProcess&) = delete;

   bool started() const { return processId > 0; }
   pid_t pid() const { return processId; }

   // The exit code once the program has ended (128 + the signal that ended it); does not block.
   std::optional<int> poll() {
      if (started() && !exitCode) {
         int status = 0;
         if (::waitpid(processId, &status, WNOHANG) == processId)
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return exitCode;
   }
   std::optional<int> waitForExit(std::chrono::steady_clock::duration timeout) {
      waitUntil([&] { return poll().has_value(); }, timeout);
      return exitCode;
   }
   void signal(int number) {
      if (started() && !poll()) ::kill(processId, number);
   }

   protected:
   ChildProcess() = default;
   ~ChildProcess() {
      if (started() && !exitCode) {
         ::kill(processId, SIGKILL);
         int status = 0;
         ::waitpid(processId, &status, 0);
      }
   }

   pid_t processId = -1;

   private:
   std::optional<int> exitCode;
};

class RunningProgram : public ChildProcess {
   public:
   // argv[0] is the program's path; the output goes to stdout.txt and stderr.txt in the directory.
   RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
      const boost::filesystem::path& directory)
      : outPath(directory / "stdout.txt"), errPath(directory / "stderr.txt") {
      int input[2];
      if (::pipe2(input, O_CLOEXEC) != 0) return;
      std::vector<char*> arguments = nullTerminated(argv);
      std::vector<char*> variables = nullTerminated(environment);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, input[0], 0);
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (::posix_spawn(&processId, argv[0].c_str(), &actions, nullptr, arguments.data(), variables.data()) != 0) processId = -1;
      posix_spawn_file_actions_destroy(&actions);
      ::close(input[0]);
      inputEnd = input[1];
   }
   ~RunningProgram() { closeInput(); }

   void closeInput() {
      if (inputEnd >= 0) ::close(inputEnd);
      inputEnd = -1;
   }

   std::string output() const { return readWholeFile(outPath); }
   std::string errors() const { return readWholeFile(errPath); }

   private:
   boost::filesystem::path outPath;
   boost::filesystem::path errPath;
   int inputEnd = -1;
};

}
