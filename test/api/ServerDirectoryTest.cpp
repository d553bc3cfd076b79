// Finding the server directory: beside the library first, then NORDA_PATH.
#include "api/Error.hpp"
#include "api/ServerDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Sets NORDA_PATH for one test and restores it afterwards.
class ServerDirectoryTest : public testing::Test {
   protected:
   void SetUp() override {
      // getenv returns null for an unset variable; the optional keeps that apart from one set to
      // an empty string, so TearDown can restore either state.
      const char* previous = std::getenv("NORDA_PATH");
      if (previous) saved = previous;
      const char* temporary = std::getenv("TMPDIR");
      root = fs::path(temporary ? temporary : "/tmp") / "server-directory-test";
      // The directory name is fixed, so leftovers of an aborted run must go before the test fills
      // it.
      fs::remove_all(root);
      fs::create_directories(root);
   }
   void TearDown() override {
      if (saved)
         ::setenv("NORDA_PATH", saved->c_str(), 1);
      else
         ::unsetenv("NORDA_PATH");
      fs::remove_all(root);
   }

   std::optional<std::string> saved;
   fs::path root;
};

// The test program is the "library" here, and no server lies beside it.
TEST_F(ServerDirectoryTest, NordaPathHoldingTheExecutableQualifies) {
   // An empty file without execute permission is enough to qualify. The temporary stream closes at
   // the end of the statement, so the file exists before the search.
   std::ofstream(root / "nordad") << "";
   ::setenv("NORDA_PATH", root.c_str(), 1);
   EXPECT_EQ(nordaapi::detectServerDirectory(), root);
}

TEST_F(ServerDirectoryTest, DirectoryNamedLikeTheExecutableOrEmptyPathDoesNot) {
   // The name matches but it is a directory, so a mere existence check would wrongly accept it.
   fs::create_directories(root / "nordad");
   for (const char* value : {root.c_str(), ""}) {
      ::setenv("NORDA_PATH", value, 1);
      try {
         nordaapi::detectServerDirectory();
         FAIL() << value;
      } catch (const nordaapi::Error& error) {
         EXPECT_EQ(error.sqlstate(), "58P01");
         // The message names the place beside the running program, not the value of NORDA_PATH, so
         // both passes expect the same text.
         fs::path expected = fs::read_symlink("/proc/self/exe").parent_path() / "norda";
         EXPECT_EQ(error.message(),
            "Could not auto-detect Norda binary: Norda binary is not in the expected directory " + expected.string());
         EXPECT_EQ(error.contextId(), 0x12b65bc6u);
      }
   }
}

}
