// The dump writer's command line: the echo line, the usage text, refused arguments and a process that is gone.
#include "DumpSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

namespace norda::test {
namespace {

// Runs the built dump writer as a child process and compares its exit code, both output streams
// and the absence of a dump file. Each test works in a temporary directory that also receives the
// captured output. The failures are told apart by exit code: 1 with the usage text on standard
// output for a wrong number of arguments, 255 with messages on standard error for the rest.
class DumpWriterArguments : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DumpWriterArguments, OfAWrongNumberGetTheUsageText) {
   TemporaryDirectory directory;
   auto outcome = runDumper(GetParam(), directory.path);
   EXPECT_EQ(outcome.exitCode, 1);
   // The usage text ends without a line break, and the comparison is exact.
   EXPECT_EQ(outcome.out, "usage: " FAULTDUMPER_PROGRAM " <processId> <threadId> <exceptionCode> <exceptionPointers> <outputFile>");
   EXPECT_EQ(outcome.err, echoLine(GetParam()));
}

// Five arguments are required, so these lists have none, one too few and one too many.
INSTANTIATE_TEST_SUITE_P(Counts, DumpWriterArguments,
   testing::Values(std::vector<std::string>{}, std::vector<std::string>{"1", "2", "3", "4"},
      std::vector<std::string>{"1", "2", "3", "4", "out.dmp", "extra"}),
   [](const testing::TestParamInfo<std::vector<std::string>>& info) { return "Count" + std::to_string(info.param.size()); });

struct BadArgumentCase {
   std::string name;
   // Index into the five arguments after the program name, from 0 for the process id to 4 for the
   // output file.
   size_t position;
   std::string text;
};

class BadDumpWriterArgument : public testing::TestWithParam<BadArgumentCase> {};

TEST_P(BadDumpWriterArgument, IsRefusedBeforeAnythingIsOpened) {
   TemporaryDirectory directory;
   // The list starts out well-formed and names this live test process, so the refusal can be put
   // down to the one text replaced below.
   std::vector<std::string> arguments{std::to_string(::getpid()), "1", "3221225477", "0", (directory.path / "x.dmp").string()};
   arguments[GetParam().position] = GetParam().text;
   auto outcome = runDumper(arguments, directory.path);
   EXPECT_EQ(outcome.exitCode, 255);
   // The refused text is named first, then the message of the exception that ends the run.
   EXPECT_EQ(outcome.err, echoLine(arguments) + "Invalid parameter " + GetParam().text + "\nInvalid parameter!\n");
   EXPECT_EQ(outcome.out, "");
   EXPECT_FALSE(boost::filesystem::exists(directory.path / "x.dmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDumpWriterArgument,
   testing::Values(BadArgumentCase{"ProcessWithLetters", 0, "12x"}, BadArgumentCase{"ProcessInHexadecimal", 0, "0x1A"},
      BadArgumentCase{"ProcessWithTrailingBlank", 0, "12 "}, BadArgumentCase{"EmptyThread", 1, ""},
      BadArgumentCase{"BlankCode", 2, "  "}, BadArgumentCase{"PointersInHexadecimal", 3, "0x7ffd0000"}),
   [](const testing::TestParamInfo<BadArgumentCase>& info) { return info.param.name; });

TEST(DumpWriter, AProcessThatIsGoneCannotBeOpened) {
   TemporaryDirectory directory;
   // A child that has ended and been reaped: its id names no process now.
   RunningProgram gone({"/bin/true"}, environmentWith({}), directory.path);
   // Waiting also reaps the child. As an unreaped zombie it would still hold its id, and the
   // expected "no such process" error would not be certain.
   ASSERT_EQ(gone.waitForExit(dumpPatience), 0);
   std::vector<std::string> arguments{std::to_string(gone.pid()), "1", "3221225477", "0", (directory.path / "x.dmp").string()};
   auto outcome = runDumper(arguments, directory.path);
   EXPECT_EQ(outcome.exitCode, 255);
   EXPECT_EQ(outcome.err, echoLine(arguments) + "Error opening process " + std::to_string(gone.pid()) + "\nCannot open process: " +
      std::strerror(ESRCH) + "\n");
   EXPECT_FALSE(boost::filesystem::exists(directory.path / "x.dmp"));
}

}
}
