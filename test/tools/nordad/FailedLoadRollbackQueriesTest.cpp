// Transaction blocks whose COPY failed after hundreds of thousands of rows, so that the load had already
// written compressed blocks, against PostgreSQL 15: ROLLBACK and COMMIT end the block, the table holds only
// its committed rows, and its key and unique indexes hold only their keys, so that the same rows load again.
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-storage-options=true"};

// Keys of each index kind; PostgreSQL has one kind.
const std::vector<std::string> nordadTables = {
   "CREATE TABLE keyed (a integer PRIMARY KEY, s text)",
   "CREATE TABLE unique_text (a integer, s text UNIQUE)",
   "CREATE TABLE hash_keyed (a integer PRIMARY KEY, s text) WITH (keyindextype = hash)",
   "CREATE TABLE tree_keyed (a integer PRIMARY KEY, s text) WITH (keyindextype = tree)",
};
const std::vector<std::string> postgresTables = {
   "CREATE TABLE keyed (a integer PRIMARY KEY, s text)",
   "CREATE TABLE unique_text (a integer, s text UNIQUE)",
   "CREATE TABLE hash_keyed (a integer PRIMARY KEY, s text)",
   "CREATE TABLE tree_keyed (a integer PRIMARY KEY, s text)",
};

class FailedLoadRollbackQueries : public PsqlServerPairSuite<FailedLoadRollbackQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(indexSettings, {"SELECT 1 WHERE false"}, nordadTables, postgresTables); }
};

// COPY FROM STDIN of the rows 1 .. count, each with a text of its own, then the line that fails when given.
std::string load(const std::string& table, int count, bool failing) {
   std::string script = "COPY " + table + " FROM STDIN;\n";
   for (int i = 1; i <= count; ++i) script += std::to_string(i) + "\trow " + std::to_string(i) + "\n";
   if (failing) script += "not a number\tlast\n";
   return script + "\\.\n";
}

TEST_F(FailedLoadRollbackQueries, TheBlockEndsAndTheIndexesKeepOnlyCommittedKeys) {
   struct Case {
      const char* table;
      const char* end;
   };
   const Case cases[] = {{"keyed", "ROLLBACK"}, {"unique_text", "ROLLBACK"}, {"hash_keyed", "COMMIT"}, {"tree_keyed", "ROLLBACK"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.table);
      const std::string table = c.table;
      // psql's SQLSTATE variable shows how each statement ended, an error included: the failed block refuses the
      // SELECT.
      const std::string script = "\\set ON_ERROR_STOP off\n"
                                 "INSERT INTO " + table + " SELECT -g, 'kept ' || g FROM generate_series(0, 999) g;\n"
                                 "BEGIN;\n" + load(table, 300000, true) + "SELECT 1;\n\\echo :SQLSTATE\n" +
                                 c.end + ";\n\\echo :SQLSTATE\n"
                                 "SELECT count(*), min(a), max(a) FROM " + table + ";\n" +
                                 load(table, 300000, false) + "\\echo :SQLSTATE\n"
                                 "SELECT count(*), sum(a), count(DISTINCT s) FROM " + table + ";\n"
                                 "SELECT a, s FROM " + table + " WHERE a IN (-999, 1, 150000, 300000) ORDER BY a;\n"
                                 "INSERT INTO " + table + " VALUES (150000, 'row 150000');\n\\echo :SQLSTATE\n";
      servers->expectSameScriptAnswer(script);
   }
}

}
}
