// Tests of the fault reporter's names, manifest and life without a crash, and of on-request process dumps.
#include "infra/osdep/FaultReporter.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace norda::test {
namespace {

// Builds base names and the manifest from fixed input and compares them with literal text. Then
// runs a reporter's whole life in a temporary directory without a crash, and asks for a short dump
// directly. The reporter's life is checked from both sides: paths and arguments while it exists,
// the directory once it is gone. The requested dump is read back from disk and decoded by fixed
// byte offsets, so a change of the dump's layout has to be followed here.
TEST(FaultReporter, BaseNameHoldsProcessAndLocalTime) {
   std::tm time{};
   // `std::tm` counts years from 1900 and months from 0, so 121 and 2 are March 2021 and give
   // "21-0305"; the small numbers prove the padding with zeros.
   time.tm_year = 121;
   time.tm_mon = 2;
   time.tm_mday = 5;
   time.tm_hour = 14;
   time.tm_min = 7;
   time.tm_sec = 9;
   EXPECT_EQ(FaultReporter::makeBaseName("nordad", 4242, time), "nordad-error_4242_21-0305-140709");
}

TEST(FaultReporter, ManifestIsCompactAndCutsLongFields) {
   std::string longUser(80, 'u');
   auto manifest = FaultReporter::makeManifest({"nordad", "db1", "example.org", "2024.1", longUser});
   EXPECT_EQ(manifest,
      "{\"manifest-version\":\"1.0\",\"executable\":\"nordad\",\"host\":\"db1\",\"domain\":\"example.org\","
      "\"edition\":\"unknown\",\"product-build\":\"2024.1\",\"os\":\"linux\",\"user\":\"" +
         std::string(64, 'u') + "\"}");
}

TEST(FaultReporter, EmptyDirectoryIsRefused) {
   try {
      FaultReporter reporter("", "1");
      FAIL() << "no error";
   } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(std::errc::invalid_argument));
      EXPECT_NE(std::string(error.what()).find("`FaultReporter()`: `dumpDirectory` is empty."), std::string::npos);
   }
}

TEST(FaultReporter, WithoutCrashNothingIsWritten) {
   TemporaryDirectory directory;
   LogCapture capture;
   boost::filesystem::path shortDump;
   {
      FaultReporter reporter(directory.path, "1.0");
      shortDump = reporter.getShortDumpPath();
      auto& arguments = reporter.getDumpWriterArguments();
      ASSERT_EQ(arguments.size(), 6u);
      EXPECT_EQ(boost::filesystem::path(arguments[0]).filename().string(), "faultdumper");
      EXPECT_EQ(arguments[1], std::to_string(::getpid()));
      EXPECT_EQ(arguments[2], "");
      EXPECT_EQ(arguments[5], reporter.getShortDumpPath().string());
      // Cuts the four characters of ".dmp" before adding the new ending: "x.dmp" becomes
      // "x-full.dmp".
      EXPECT_EQ(reporter.getFullDumpPath().string(), shortDump.string().substr(0, shortDump.string().size() - 4) + "-full.dmp");
   }
   // Checked after the block so that the reporter's destructor has run too; a file left by either
   // end of its life would show.
   EXPECT_TRUE(boost::filesystem::is_empty(directory.path));
   EXPECT_EQ(shortDump.parent_path(), directory.path);
   // `rfind` with position 0 can match at the start alone, which makes it a test for a prefix.
   EXPECT_EQ(shortDump.filename().string().rfind("test_infra_osdep-error_" + std::to_string(::getpid()) + "_", 0), 0u);
   auto init = capture.only("fault-reporting-init");
   EXPECT_NE(init->findChild("v").findChild("log-path").readString().find("-error_"), std::string::npos);
}

TEST(FaultReporter, DumpOnRequestIsPrivateAndDescribesTheProcess) {
   TemporaryDirectory directory;
   auto path = directory.path / "request.dmp";
   FaultReporter::writeMiniDump(path, DumpKind::Short, nullptr);
   struct stat info {};
   ASSERT_EQ(::stat(path.c_str(), &info), 0);
   EXPECT_EQ(info.st_mode & 0777, 0600u);
   std::ifstream in(path.string(), std::ios::binary);
   std::ostringstream bytes;
   bytes << in.rdbuf();
   std::string dump = bytes.str();
   ASSERT_GT(dump.size(), 40u);
   EXPECT_EQ(dump.substr(0, 8), "NORDADMP");
   EXPECT_EQ(dump[8], 1);
   EXPECT_EQ(dump[12], 1);
   // The first section is the description.
   EXPECT_EQ(dump[16], 1);
   // The section's length lies at byte 32 and its content starts at 40. `memcpy` reads the number
   // in the machine's own byte order without needing an aligned address.
   uint64_t size = 0;
   std::memcpy(&size, dump.data() + 32, 8);
   auto description = parseLine(dump.substr(40, size));
   EXPECT_EQ(description->findChild("pid").readInt(), ::getpid());
   EXPECT_EQ(description->findChild("crashed-thread").readInt(), 0);
   EXPECT_GE(description->findChild("threads").size(), 1u);
}

}
}
