// Test support of the dump writer: the victim process, runs of the built dump writer, readelf and gdb.
#pragma once

#include "test/tools/RunningProgram.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <sstream>

namespace norda::test {

// Start-up, dumps and gdb on a loaded machine.
inline constexpr std::chrono::seconds dumpPatience(120);

struct ProgramOutcome {
   std::optional<int> exitCode;
   std::string out;
   std::string err;
};

// Runs the program in the directory to its end, or kills it at the deadline (exit code none).
inline ProgramOutcome runToEnd(const std::vector<std::string>& argv, const boost::filesystem::path& directory) {
   // gdb fetches no debug information from the network.
   RunningProgram program(argv, environmentWith({{"DEBUGINFOD_URLS", std::nullopt}}), directory);
   ProgramOutcome outcome;
   outcome.exitCode = program.waitForExit(dumpPatience);
   outcome.out = program.output();
   outcome.err = program.errors();
   return outcome;
}

inline ProgramOutcome runDumper(const std::vector<std::string>& arguments, const boost::filesystem::path& directory) {
   std::vector<std::string> argv{FAULTDUMPER_PROGRAM};
   argv.insert(argv.end(), arguments.begin(), arguments.end());
   return runToEnd(argv, directory);
}

// The echo line the dump writer starts with.
inline std::string echoLine(const std::vector<std::string>& arguments) {
   std::string line = "faultdumper is called with the arguments: \"" FAULTDUMPER_PROGRAM "\"";
   for (auto& argument : arguments) line += " \"" + argument + "\"";
   return line + "\n";
}

// The victim program (see victim/DumpVictim.cpp), ready once its line is read; killed at the end.
class Victim {
   public:
   explicit Victim(const boost::filesystem::path& directory)
      : program(std::vector<std::string>{DUMP_VICTIM_PROGRAM}, environmentWith({}), directory) {
      waitUntil([&] { return program.output().find('\n') != std::string::npos || program.poll(); }, dumpPatience);
      std::istringstream line(program.output());
      line >> crashRecord >> crashedThread >> untouchedArea;
   }
   bool ready() const { return crashedThread != 0; }
   pid_t pid() const { return program.pid(); }
   RunningProgram& process() { return program; }
   // The ids of its threads.
   std::vector<pid_t> threads() const {
      std::vector<pid_t> ids;
      for (auto& entry : boost::filesystem::directory_iterator("/proc/" + std::to_string(pid()) + "/task"))
         ids.push_back(std::stoi(entry.path().filename().string()));
      return ids;
   }

   uint64_t crashRecord = 0;
   pid_t crashedThread = 0;
   uint64_t untouchedArea = 0;

   private:
   RunningProgram program;
};

inline int countOf(const std::string& text, const std::string& part) {
   int count = 0;
   for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
   return count;
}

inline std::string readelfNotes(const boost::filesystem::path& core, const boost::filesystem::path& directory) {
   return runToEnd({READELF_PROGRAM, "-n", core.string()}, directory).out;
}

// gdb's "thread apply all bt" of the core: one block per thread, from its "Thread N (... LWP id ...)" line.
struct GdbThreads {
   std::map<pid_t, std::string> stacks;
   std::string output;
};

inline GdbThreads gdbStacks(const std::string& program, const boost::filesystem::path& core, const boost::filesystem::path& directory) {
   GdbThreads threads;
   threads.output = runToEnd({GDB_PROGRAM, "-nx", "-batch", "-ex", "thread apply all bt", program, core.string()}, directory).out;
   std::istringstream lines(threads.output);
   std::string* current = nullptr;
   for (std::string line; std::getline(lines, line);) {
      auto lwp = line.find("(LWP ");
      if (line.rfind("Thread ", 0) == 0 && lwp != std::string::npos) {
         current = &threads.stacks[std::stoi(line.substr(lwp + 5))];
      } else if (line.empty()) {
         current = nullptr;
      } else if (current) {
         *current += line + "\n";
      }
   }
   return threads;
}

inline unsigned fileMode(const boost::filesystem::path& path) {
   struct stat info {};
   ::stat(path.c_str(), &info);
   return info.st_mode & 07777;
}

}
