// `nordad configure --log-dir D` makes a missing log folder, with its missing parents, readable by the
// server's user only, and writes its log there.
#include "test/tools/nordad/ProgramRunner.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace server::test {
namespace {

unsigned permissionsOf(const boost::filesystem::path& path) {
   struct stat status {};
   if (::stat(path.c_str(), &status) != 0) return 0;
   return status.st_mode & 07777;
}

TEST(LogDirectoryCreation, ConfigureMakesAMissingLogFolderForItsUserOnly) {
   ScratchDirectory directory;
   boost::filesystem::path logs = directory.path / "missing" / "log";
   auto result = runNordad(directory,
      {"configure", "--database", (directory.path / "main.norda").string(), "--log-dir", logs.string(), "--no-password"});
   ASSERT_EQ(result.exitCode, 0) << result.err;
   ASSERT_TRUE(boost::filesystem::is_directory(logs));
   EXPECT_EQ(permissionsOf(logs), 0700u);
   EXPECT_EQ(permissionsOf(logs.parent_path()), 0700u);
   EXPECT_NE(logText(logs).find("\"dbregistry-construct\""), std::string::npos) << logText(logs);
}

TEST(LogDirectoryCreation, AnExistingFolderKeepsItsPermissions) {
   ScratchDirectory directory;
   boost::filesystem::path logs = directory.path / "log";
   boost::filesystem::create_directory(logs);
   ASSERT_EQ(::chmod(logs.c_str(), 0750), 0);
   auto result = runNordad(directory,
      {"configure", "--database", (directory.path / "main.norda").string(), "--log-dir", logs.string(), "--no-password"});
   ASSERT_EQ(result.exitCode, 0) << result.err;
   EXPECT_EQ(permissionsOf(logs), 0750u);
}

// A file where the folder should be is no folder: the start-up says that it cannot open the log there.
TEST(LogDirectoryCreation, AFileInThePlaceOfTheFolderFailsTheStartUp) {
   ScratchDirectory directory;
   boost::filesystem::path logs = directory.path / "log";
   writeFile(logs, "not a folder");
   auto result = runNordad(directory,
      {"configure", "--database", (directory.path / "main.norda").string(), "--log-dir", logs.string(), "--no-password"});
   EXPECT_EQ(result.exitCode, 1) << result.err;
   EXPECT_NE(result.err.find("Unable to open log file"), std::string::npos) << result.err;
}

}
}
