// The starter with stand-in servers beside a copy of it: which build it runs, what the server gets,
// the exit codes and messages, the forwarded signals, and what ends with the starter.
#include "test/infra/util/LogTestSupport.hpp"
#include "test/tools/RunningProgram.hpp"
#include "test/tools/nordadstarter/TerminalProgram.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <sstream>

namespace norda::test {
namespace {

using namespace std::chrono_literals;

// Start-up and end of small programs on a loaded machine.
constexpr auto patience = 60s;

std::vector<std::string> splitAtZeros(const std::string& text) {
   std::vector<std::string> parts;
   size_t start = 0;
   for (size_t zero; (zero = text.find('\0', start)) != std::string::npos; start = zero + 1) parts.push_back(text.substr(start, zero - start));
   return parts;
}

// The value of a "key value" line of the stand-in's info file.
std::string infoValue(const std::string& info, const std::string& key) {
   std::istringstream lines(info);
   for (std::string line; std::getline(lines, line);)
      if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
   return "";
}

// A copy of the starter in bin/ of a scratch directory (its own path names the directory it searches)
// with stand-in servers under the names given.
class Starter : public testing::Test {
   protected:
   void install(const std::vector<std::string>& serverNames) {
      boost::filesystem::create_directories(bin);
      boost::filesystem::copy_file(NORDADSTARTER_PROGRAM, bin / "nordadstarter", boost::filesystem::copy_options::overwrite_existing);
      for (auto& name : serverNames)
         boost::filesystem::copy_file(STANDIN_SERVER, bin / name, boost::filesystem::copy_options::overwrite_existing);
   }

   std::vector<std::string> environment(const std::string& action, std::optional<std::string> force) {
      return environmentWith({{"STANDIN_ACTION", action}, {"STANDIN_REPORT", report.string()}, {"FORCE_INSTRUCTIONSET", force}});
   }

   std::unique_ptr<RunningProgram> start(const std::vector<std::string>& arguments, const std::string& action,
      std::optional<std::string> force = "SSE42") {
      std::vector<std::string> argv{(bin / "nordadstarter").string()};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return std::make_unique<RunningProgram>(argv, environment(action, force), directory.path);
   }

   // Runs the starter to its end: its exit code, none when it outlived the patience (then it is killed).
   std::optional<int> run(const std::vector<std::string>& arguments, const std::string& action,
      std::optional<std::string> force = "SSE42") {
      starter = start(arguments, action, force);
      return starter->waitForExit(patience);
   }

   // The stand-in's info once it has written it.
   std::string awaitInfo() {
      auto path = report.string() + ".info";
      waitUntil([&] { return boost::filesystem::exists(path); }, patience);
      return readWholeFile(path);
   }
   std::vector<std::string> serverArguments() { return splitAtZeros(readWholeFile(report.string() + ".argv")); }

   TemporaryDirectory directory;
   boost::filesystem::path bin = directory.path / "bin";
   boost::filesystem::path report = directory.path / "report";
   std::unique_ptr<RunningProgram> starter;
};

struct ForcedCase {
   std::string value;
   std::string server;
};

class ForcedInstructionSet : public Starter, public testing::WithParamInterface<ForcedCase> {};

TEST_P(ForcedInstructionSet, ChoosesTheBuild) {
   install({"nordad", "nordad_sse2"});
   ASSERT_EQ(run({}, "exit:0", GetParam().value), 0) << starter->errors();
   auto arguments = serverArguments();
   ASSERT_EQ(arguments.size(), 1u);
   EXPECT_EQ(arguments[0], (bin / GetParam().server).string());
   // The variable stays in the server's environment.
   EXPECT_EQ(infoValue(awaitInfo(), "force"), GetParam().value);
   EXPECT_EQ(starter->errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Values, ForcedInstructionSet,
   testing::Values(ForcedCase{"SSE42", "nordad"}, ForcedCase{"SSE2", "nordad_sse2"}),
   [](const testing::TestParamInfo<ForcedCase>& info) { return info.param.value; });

class InvalidForcedInstructionSet : public Starter, public testing::WithParamInterface<std::string> {};

TEST_P(InvalidForcedInstructionSet, IsRefusedWithoutAServer) {
   install({"nordad", "nordad_sse2"});
   ASSERT_EQ(run({}, "exit:0", GetParam()), 1);
   EXPECT_EQ(starter->errors(), "Invalid forced instruction set \"" + GetParam() + "\". Valid values are \"SSE2\" and \"SSE42\".\n");
   EXPECT_FALSE(boost::filesystem::exists(report.string() + ".argv"));
}

INSTANTIATE_TEST_SUITE_P(Values, InvalidForcedInstructionSet, testing::Values("sse42", " SSE2", "", "SSE4", "SSE42 "),
   [](const testing::TestParamInfo<std::string>& info) { return "Case" + std::to_string(info.index); });

// The processor's flags as the kernel lists them ("pni" is SSE3) decide without the variable.
TEST_F(Starter, TheProcessorChoosesWithoutTheVariable) {
   std::istringstream cpuinfo(readWholeFile("/proc/cpuinfo"));
   std::string flags;
   for (std::string line; std::getline(cpuinfo, line);)
      if (line.rfind("flags", 0) == 0) {
         flags = line.substr(line.find(':') + 1) + " ";
         break;
      }
   ASSERT_FALSE(flags.empty());
   bool all = true;
   for (const char* flag : {" pni ", " ssse3 ", " sse4_1 ", " sse4_2 ", " popcnt "}) all = all && flags.find(flag) != std::string::npos;
   install({"nordad", "nordad_sse2"});
   ASSERT_EQ(run({}, "exit:0", std::nullopt), 0) << starter->errors();
   EXPECT_EQ(serverArguments().at(0), (bin / (all ? "nordad" : "nordad_sse2")).string());
   EXPECT_EQ(infoValue(awaitInfo(), "force"), "-");
}

TEST_F(Starter, ArgumentsArriveUnchanged) {
   install({"nordad"});
   std::vector<std::string> arguments{"run", "", "two words", "a\"quote", "back\\\\\"", "trailing\\", "line\nfeed", "--x=1"};
   ASSERT_EQ(run(arguments, "exit:0"), 0) << starter->errors();
   std::vector<std::string> expected{(bin / "nordad").string()};
   expected.insert(expected.end(), arguments.begin(), arguments.end());
   EXPECT_EQ(serverArguments(), expected);
   // The server is the starter's own child.
   EXPECT_EQ(infoValue(awaitInfo(), "ppid"), std::to_string(starter->pid()));
}

struct ExitCase {
   std::string name;
   std::string action;
   int exitCode;
};

class ServerExit : public Starter, public testing::WithParamInterface<ExitCase> {};

TEST_P(ServerExit, BecomesTheStartersExitCode) {
   install({"nordad"});
   EXPECT_EQ(run({}, GetParam().action), GetParam().exitCode);
   EXPECT_EQ(starter->errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Codes, ServerExit,
   testing::Values(ExitCase{"Success", "exit:0", 0}, ExitCase{"Three", "exit:3", 3}, ExitCase{"Largest", "exit:255", 255},
      ExitCase{"Crash", "signal:" + std::to_string(SIGSEGV), 128 + SIGSEGV},
      ExitCase{"Killed", "signal:" + std::to_string(SIGKILL), 128 + SIGKILL}),
   [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST_F(Starter, AMissingServerIsAFailureOfTheStarter) {
   install({"nordad_sse2"});
   EXPECT_EQ(run({}, "exit:0"), 1);
   EXPECT_EQ(starter->errors(), "Unable to create process (error number " + std::to_string(ENOENT) + ")");
}

TEST_F(Starter, AServerThatCannotRunIsAFailureOfTheStarter) {
   install({});
   boost::filesystem::create_directories(bin);
   { std::ofstream(bin / "nordad") << "not a program"; }
   ::chmod((bin / "nordad").c_str(), 0644);
   EXPECT_EQ(run({}, "exit:0"), 1);
   EXPECT_EQ(starter->errors(), "Unable to create process (error number " + std::to_string(EACCES) + ")");
}

class ForwardedSignal : public Starter, public testing::WithParamInterface<int> {};

TEST_P(ForwardedSignal, ReachesTheServerWhichDecidesTheExitCode) {
   install({"nordad"});
   starter = start({}, "wait");
   ASSERT_FALSE(awaitInfo().empty()) << starter->errors();
   starter->signal(GetParam());
   EXPECT_EQ(starter->waitForExit(patience), 100 + GetParam()) << starter->errors();
}

INSTANTIATE_TEST_SUITE_P(Signals, ForwardedSignal, testing::Values(SIGTERM, SIGINT),
   [](const testing::TestParamInfo<int>& info) { return std::string(info.param == SIGTERM ? "Terminate" : "Interrupt"); });

struct TerminalInterruptCase {
   std::string name;
   std::string action;
   // Whether the server ends on the interrupt; otherwise it goes on until the starter passes SIGTERM on.
   bool serverEnds;
};

class TerminalInterrupt : public Starter, public testing::WithParamInterface<TerminalInterruptCase> {};

// Ctrl-C typed on the terminal reaches the whole foreground group, the server with the starter: the
// server gets it once, from the kernel, and decides; the starter does not end on it.
TEST_P(TerminalInterrupt, ReachesTheServerOnceAndTheServerDecides) {
   install({"nordad"});
   TerminalProgram terminal({(bin / "nordadstarter").string()}, environment(GetParam().action, "SSE42"), directory.path);
   ASSERT_TRUE(terminal.started());
   ASSERT_FALSE(awaitInfo().empty()) << terminal.errors();
   if (!GetParam().serverEnds) {
      terminal.signal(SIGSTOP);
      ASSERT_TRUE(waitUntil([&] { return processState(terminal.pid()) == 'T'; }, patience));
   }
   ASSERT_TRUE(terminal.typeInterrupt());
   auto interrupts = report.string() + ".interrupts";
   if (GetParam().serverEnds) {
      EXPECT_EQ(terminal.waitForExit(patience), 100 + SIGINT) << terminal.errors();
   } else {
      ASSERT_TRUE(waitUntil([&] { return boost::filesystem::exists(interrupts); }, patience)) << terminal.errors();
      // The starter, stopped before the key was typed, reads its SIGINT only now: one it passed on could
      // not merge with the server's own. It goes on and passes SIGTERM on after it, and the server takes
      // the lower number first.
      EXPECT_FALSE(terminal.poll());
      terminal.signal(SIGCONT);
      terminal.signal(SIGTERM);
      EXPECT_EQ(terminal.waitForExit(patience), 100 + SIGTERM) << terminal.errors();
      EXPECT_EQ(readWholeFile(interrupts), "kernel\n");
   }
   EXPECT_EQ(terminal.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, TerminalInterrupt,
   testing::Values(TerminalInterruptCase{"ServerEnds", "wait", true}, TerminalInterruptCase{"ServerGoesOn", "interrupts", false}),
   [](const testing::TestParamInfo<TerminalInterruptCase>& info) { return info.param.name; });

TEST_F(Starter, TheServerEndsWithAKilledStarter) {
   install({"nordad"});
   starter = start({}, "sleep");
   std::string info = awaitInfo();
   ASSERT_FALSE(info.empty()) << starter->errors();
   pid_t server = std::stoi(infoValue(info, "pid"));
   starter->signal(SIGKILL);
   EXPECT_EQ(starter->waitForExit(patience), 128 + SIGKILL);
   EXPECT_TRUE(waitUntil([&] { return processEnded(server); }, patience));
}

TEST_F(Starter, WhatTheServerLeavesRunningEndsWithIt) {
   install({"nordad"});
   ASSERT_EQ(run({}, "orphan"), 0) << starter->errors();
   auto left = readWholeFile(report.string() + ".orphan");
   ASSERT_FALSE(left.empty());
   // Ended and reaped before the starter exits.
   EXPECT_TRUE(processEnded(std::stoi(left)));
}

}
}
