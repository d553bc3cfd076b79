// A redo log of an older save of the same database, copied beside the database file, is refused at start-up with
// a message naming the log and the database file; neither file changes, and once the log is moved away the
// database opens with every commit it had.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>

namespace server::test {
namespace {

TEST(OtherSaveRedoLog, IsRefusedNamingBothAndChangesNothing) {
   ScratchDirectory directory;
   const boost::filesystem::path log = directory.path / "main.norda.dblog";
   const boost::filesystem::path older = directory.path / "older.dblog";
   {
      ServedNordad first(directory.path, {});
      ASSERT_TRUE(first.ready()) << first.failure();
      ASSERT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE t (a integer)", "INSERT INTO t VALUES (1)"}), "");
      // A crash leaves the commits in the log; its copy is the log of the save the database file holds now.
      first.kill();
      boost::filesystem::copy_file(log, older);
   }
   {
      ServedNordad second(directory.path, {});
      ASSERT_TRUE(second.ready()) << second.failure();
      ASSERT_EQ(answerOf(second.connectionInfo(), {"INSERT INTO t VALUES (2)"}), "");
      second.kill();
   }
   {
      // Its start saves the replayed commits: the database file is two saves past the copied log now.
      ServedNordad third(directory.path, {});
      ASSERT_TRUE(third.ready()) << third.failure();
   }
   boost::filesystem::copy_file(older, log, boost::filesystem::copy_options::overwrite_existing);
   const std::string database = readFile(directory.path / "main.norda");
   {
      ServedNordad refused(directory.path, {});
      EXPECT_FALSE(refused.ready());
      EXPECT_FALSE(refused.running());
      const std::string failure = refused.failure();
      EXPECT_NE(failure.find("There was an error during loading database \"norda.file:" + (directory.path / "main.norda").string() +
                   "\": The redo log " + log.string() + " does not belong to the save of the database file beside it"),
         std::string::npos)
         << failure;
   }
   EXPECT_EQ(readFile(log), readFile(older));
   EXPECT_EQ(readFile(directory.path / "main.norda"), database);
   boost::filesystem::remove(log);
   ServedNordad reopened(directory.path, {});
   ASSERT_TRUE(reopened.ready()) << reopened.failure();
   EXPECT_EQ(answerOf(reopened.connectionInfo(), {"SELECT a FROM t ORDER BY a"}), "1\n2\n");
}

}
}
