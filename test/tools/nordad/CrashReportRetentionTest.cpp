// The crash reports of earlier runs in the dump folder: a starting server keeps the newest three and removes the
// files of the older ones, whatever else the folder holds.
#include "ProgramRunner.hpp"
#include "ServedNordad.hpp"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> reportFileEndings = {".dmp", "-full.dmp", ".log", ".manifest"};

std::string reportName(int run) { return "nordad-error_" + std::to_string(1000 + run) + "_26-0101-0000" + std::to_string(run); }

void writeFile(const boost::filesystem::path& path, std::time_t changed) {
   boost::filesystem::ofstream(path) << "x";
   boost::filesystem::last_write_time(path, changed);
}

TEST(CrashReportRetention, AStartingServerKeepsTheNewestThreeEarlierReports) {
   ScratchDirectory dumps;
   const int runs = 6;
   const std::time_t start = std::time(nullptr) - 100000;
   // Run 0 is the oldest; its files changed first.
   for (int run = 0; run < runs; ++run)
      for (const std::string& ending : reportFileEndings) writeFile(dumps.path / (reportName(run) + ending), start + run * 100);
   // Not the files of a report of this program.
   const std::vector<std::string> others = {"notes.txt", "nordad.log", "other-error_1_26-0101-000000.dmp", "nordad-error_1.txt"};
   for (const std::string& other : others) writeFile(dumps.path / other, start);

   {
      ServedNordad server({"--crash-dump-path=" + dumps.path.string()});
      ASSERT_TRUE(server.ready()) << server.failure();
   }
   for (int run = 0; run < runs; ++run)
      for (const std::string& ending : reportFileEndings)
         EXPECT_EQ(boost::filesystem::exists(dumps.path / (reportName(run) + ending)), run >= runs - 3) << reportName(run) + ending;
   for (const std::string& other : others) EXPECT_TRUE(boost::filesystem::exists(dumps.path / other)) << other;
}

}
}
