// A key that another session's uncommitted bulk load holds is not free: an insert of the same key by a second
// session is refused (23505) while the load is open, whether the key lies in a compressed block of the load or in its
// uncompressed rest, so that the key is never committed twice; once the load rolls back, the key is free again.
#include "test/tools/nordad/RestartedDatabase.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace server::test {
namespace {

using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

// More rows than a block holds (131072), so that the load leaves a compressed block and an uncompressed rest.
constexpr long loadedRows = 150000;
// A key of the compressed block and one of the rest.
const char* const heldKeys[] = {"5", "149999"};

void load(SqlConnection& loader, bool byCopy) {
   if (!byCopy) {
      run(loader, "INSERT INTO keyed SELECT g, 'loaded' FROM generate_series(1, " + std::to_string(loadedRows) + ") g");
      return;
   }
   std::ostringstream rows;
   for (long k = 1; k <= loadedRows; ++k) rows << k << "\tloaded\n";
   std::istringstream stream(rows.str());
   Outcome copied = loader.copyIn("COPY keyed FROM STDIN", stream, statementDeadline);
   ASSERT_TRUE(copied.ok()) << copied.error->describe();
   EXPECT_EQ(copied.result->commandTag, "COPY " + std::to_string(loadedRows));
}

TEST(BulkLoadedUniqueKey, AnotherSessionCannotCommitAKeyAnOpenLoadHolds) {
   RestartedDatabase database({"--allow-experimental", "--experimental-index-creation=true", "--experimental-storage-options=true"});
   ASSERT_TRUE(database.start());
   struct Case {
      const char* keyIndex;
      bool byCopy;
      bool loadCommits;
   };
   const Case cases[] = {
      {"", false, true},
      {"", true, false},
      {" WITH (keyindextype = tree)", true, true},
      {" WITH (keyindextype = tree)", false, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string("key index") + c.keyIndex + (c.byCopy ? ", COPY" : ", INSERT ... SELECT") +
                   (c.loadCommits ? ", the load commits" : ", the load rolls back"));
      auto loader = database.connect();
      auto inserter = database.connect();
      run(*loader, "DROP TABLE IF EXISTS keyed");
      run(*loader, std::string("CREATE TABLE keyed (k integer PRIMARY KEY, v text)") + c.keyIndex);
      run(*loader, "BEGIN");
      load(*loader, c.byCopy);
      for (const char* key : heldKeys) {
         SCOPED_TRACE(std::string("key ") + key);
         const std::string insert = std::string("INSERT INTO keyed VALUES (") + key + ", 'second')";
         Outcome alone = inserter->run(insert, statementDeadline);
         ASSERT_FALSE(alone.ok()) << "the second session inserted a key the open load holds";
         EXPECT_EQ(alone.error->state, "23505");
         EXPECT_NE(alone.error->message.find("unique constraint violation with"), std::string::npos) << alone.error->message;
         // Inside a block of its own the insert fails as well, and the block cannot commit.
         run(*inserter, "BEGIN");
         Outcome inBlock = inserter->run(insert, statementDeadline);
         ASSERT_FALSE(inBlock.ok());
         EXPECT_EQ(inBlock.error->state, "23505");
         Outcome commit = inserter->run("COMMIT", statementDeadline);
         ASSERT_TRUE(commit.ok()) << commit.error->describe();
         EXPECT_EQ(commit.result->commandTag, "ROLLBACK");
      }
      run(*loader, c.loadCommits ? "COMMIT" : "ROLLBACK");
      for (const char* key : heldKeys) {
         const std::string insert = std::string("INSERT INTO keyed VALUES (") + key + ", 'second')";
         Outcome after = inserter->run(insert, statementDeadline);
         if (c.loadCommits) {
            ASSERT_FALSE(after.ok()) << key;
            EXPECT_EQ(after.error->state, "23505") << key;
         } else {
            EXPECT_TRUE(after.ok()) << key << ": " << after.error->describe();
         }
         EXPECT_EQ(single(*inserter, std::string("SELECT count(*) FROM keyed WHERE k = ") + key), "1") << key;
      }
      EXPECT_EQ(single(*inserter, "SELECT count(*) FROM keyed"), c.loadCommits ? std::to_string(loadedRows) : "2");
   }
}

}
}
