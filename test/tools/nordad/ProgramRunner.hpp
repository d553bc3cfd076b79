// Runs the built nordad, or a client program, as a child process with given arguments, environment and input, and collects its output.
#pragma once

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace server::test {

inline std::string readFile(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const boost::filesystem::path& path, const std::string& text) {
   std::ofstream(path.string(), std::ios::binary) << text;
}

// A fresh directory, removed with its contents at the end.
class ScratchDirectory {
   public:
   ScratchDirectory()
      : path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("nordad-test-%%%%-%%%%-%%%%")) {
      boost::filesystem::create_directories(path);
   }
   ~ScratchDirectory() {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(path, ignored);
   }
   ScratchDirectory(const ScratchDirectory&) = delete;
   ScratchDirectory& operator=(const ScratchDirectory&) = delete;

   boost::filesystem::path path;
};

struct ProgramResult {
   int exitCode = -1;
   std::string out;
   std::string err;
};

// Environment changes of one run: a value sets the variable, none removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Starts nordad in directory.path with standard input read from the given file and the output in
// stdout.txt and stderr.txt there; the variables that start with NORDA_ are removed from the
// environment unless changes set them. Returns the process id, or -1 (a test failure) when it
// cannot start.
inline pid_t spawnNordad(const ScratchDirectory& directory, const std::vector<std::string>& arguments,
   const boost::filesystem::path& input, const EnvironmentChanges& changes = {}) {
   auto out = directory.path / "stdout.txt", err = directory.path / "stderr.txt";
   std::vector<std::string> environment;
   for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      std::string name = text.substr(0, text.find('='));
      if (name.starts_with("NORDA_") || changes.contains(name)) continue;
      environment.push_back(text);
   }
   for (auto& [name, value] : changes)
      if (value) environment.push_back(name + "=" + *value);

   std::vector<char*> argv{const_cast<char*>(NORDAD_PROGRAM)};
   for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
   argv.push_back(nullptr);
   std::vector<char*> envp;
   for (auto& entry : environment) envp.push_back(entry.data());
   envp.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   posix_spawn_file_actions_addchdir_np(&actions, directory.path.c_str());
   pid_t pid = -1;
   int spawnError = posix_spawn(&pid, NORDAD_PROGRAM, &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   if (spawnError != 0) {
      ADD_FAILURE() << "cannot start " << NORDAD_PROGRAM << ": " << spawnError;
      return -1;
   }
   return pid;
}

// Runs nordad in directory.path to its end, at most 120 s, with the input on standard input (see spawnNordad).
inline ProgramResult runNordad(const ScratchDirectory& directory, const std::vector<std::string>& arguments,
   const std::string& input = "", const EnvironmentChanges& changes = {}) {
   auto in = directory.path / "stdin.txt", out = directory.path / "stdout.txt", err = directory.path / "stderr.txt";
   writeFile(in, input);
   ProgramResult result;
   pid_t pid = spawnNordad(directory, arguments, in, changes);
   if (pid < 0) return result;
   // A run that does not end (a server that serves) is killed at the deadline and fails the test.
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
   int status = 0;
   while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
         kill(pid, SIGKILL);
         waitpid(pid, &status, 0);
         ADD_FAILURE() << "nordad did not end in time";
         break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
   // The logger announces every log file it opens on standard output.
   std::istringstream lines(readFile(out));
   for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("LogFile: ")) result.out += line + (lines.eof() ? "" : "\n");
   result.err = readFile(err);
   return result;
}

// Runs a client program with exactly the given environment and an empty standard input; stdout.txt
// and stderr.txt of a scratch directory collect its output. Killed at the deadline, which fails the test.
inline ProgramResult runClient(const std::string& program, const std::vector<std::string>& arguments,
   std::vector<std::string> environment, std::chrono::steady_clock::duration timeout) {
   ScratchDirectory directory;
   auto out = directory.path / "stdout.txt", err = directory.path / "stderr.txt";
   std::vector<std::string> all{program};
   all.insert(all.end(), arguments.begin(), arguments.end());
   std::vector<char*> argv;
   for (auto& argument : all) argv.push_back(argument.data());
   argv.push_back(nullptr);
   std::vector<char*> envp;
   for (auto& entry : environment) envp.push_back(entry.data());
   envp.push_back(nullptr);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   posix_spawn_file_actions_addchdir_np(&actions, directory.path.c_str());
   pid_t pid = -1;
   int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   ProgramResult result;
   if (spawnError != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << spawnError;
      return result;
   }
   auto deadline = std::chrono::steady_clock::now() + timeout;
   int status = 0;
   while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
         kill(pid, SIGKILL);
         waitpid(pid, &status, 0);
         ADD_FAILURE() << program << " did not end in time";
         break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
   result.out = readFile(out);
   result.err = readFile(err);
   return result;
}

// nordad running as a child in the directory; killed when it is still running at the end, so that
// no failure path leaves a server behind.
class ServerProcess {
   public:
   ServerProcess(const ScratchDirectory& directory, const std::vector<std::string>& arguments,
      const boost::filesystem::path& input = "/dev/null", const EnvironmentChanges& changes = {})
      : pid(spawnNordad(directory, arguments, input, changes)) {}
   ~ServerProcess() {
      if (running()) {
         kill(pid, SIGKILL);
         int status = 0;
         waitpid(pid, &status, 0);
      }
   }
   ServerProcess(const ServerProcess&) = delete;
   ServerProcess& operator=(const ServerProcess&) = delete;

   bool started() const { return pid > 0; }
   pid_t processId() const { return pid; }
   bool running() const { return started() && !exitCode; }

   // The exit code once the process has ended (128 + signal for a killed one); polls without blocking.
   std::optional<int> poll() {
      if (running()) {
         int status = 0;
         if (waitpid(pid, &status, WNOHANG) == pid)
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return exitCode;
   }

   // Waits until the process has ended, at most the time-out.
   std::optional<int> waitForExit(std::chrono::steady_clock::duration timeout) {
      auto deadline = std::chrono::steady_clock::now() + timeout;
      while (!poll() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return exitCode;
   }

   // Sends the signal while the process runs.
   void signal(int number) {
      if (running()) kill(pid, number);
   }

   private:
   pid_t pid = -1;
   std::optional<int> exitCode;
};

// Every log file the run left in the directory, concatenated.
inline std::string logText(const boost::filesystem::path& directory) {
   std::string text;
   for (auto& entry : boost::filesystem::directory_iterator(directory))
      if (entry.path().extension() == ".log") text += readFile(entry.path());
   return text;
}

}
