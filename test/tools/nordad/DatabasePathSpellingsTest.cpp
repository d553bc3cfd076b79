// Every spelling of the served main database's path reaches that database: a "." or ".." component, a
// doubled separator, a name relative to the server's directory, a link to its folder.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

namespace server::test {
namespace {

// The first session writes table seen with the value 7 through the plain path, and the later
// sessions must read it back. A spelling that opened some other database would fail there, since
// seen was created only in this one.
TEST(DatabasePathSpellings, EverySpellingOfTheMainDatabasesPathReachesIt) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   boost::filesystem::path database(nordad.databasePath());
   boost::filesystem::path folder = database.parent_path();
   // The link sits in a scratch directory of its own, so its spelling reaches the folder only by
   // following the link.
   ScratchDirectory linkHolder;
   boost::filesystem::path link = linkHolder.path / "link";
   boost::filesystem::create_directory_symlink(folder, link);
   auto connectTo = [&](const std::string& path) {
      return "host=127.0.0.1 port=" + std::to_string(nordad.listeningPort()) + " user=harness dbname='" + path +
         "' sslmode=disable connect_timeout=30";
   };
   {
      PgConnection pg(connectTo(database.string()));
      ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
      PgResult created(PQexec(pg.connection, "CREATE TABLE seen (a int)"));
      ASSERT_EQ(PQresultStatus(created.result), PGRES_COMMAND_OK) << PQresultErrorMessage(created.result);
      PgResult inserted(PQexec(pg.connection, "INSERT INTO seen VALUES (7)"));
      ASSERT_EQ(PQresultStatus(inserted.result), PGRES_COMMAND_OK) << PQresultErrorMessage(inserted.result);
   }
   // For a folder /tmp/d the first three become /tmp/d/./main.norda, /tmp/d//main.norda and
   // /tmp/d/../d/main.norda. The double separator is joined as text because the path operator
   // would add only one. The literals repeat the file name of databasePath() and must change with
   // it.
   const std::string spellings[] = {
      (folder / "." / "main.norda").string(),
      folder.string() + "//main.norda",
      (folder / ".." / folder.filename() / "main.norda").string(),
      "main.norda",
      "./main.norda",
      (link / "main.norda").string(),
   };
   for (const std::string& spelling : spellings) {
      SCOPED_TRACE(spelling);
      PgConnection pg(connectTo(spelling));
      ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection) << nordad.output();
      PgResult read(PQexec(pg.connection, "SELECT a FROM seen"));
      ASSERT_EQ(PQresultStatus(read.result), PGRES_TUPLES_OK) << PQresultErrorMessage(read.result);
      ASSERT_EQ(PQntuples(read.result), 1);
      // PQexec returns values in text form, so the integer is compared as a string.
      EXPECT_STREQ(PQgetvalue(read.result, 0, 0), "7");
   }
   EXPECT_TRUE(nordad.running());
}

}
}
