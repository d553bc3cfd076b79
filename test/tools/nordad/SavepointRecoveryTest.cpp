// ROLLBACK TO SAVEPOINT recovers a failed transaction block, as on PostgreSQL: psql's ON_ERROR_ROLLBACK
// and a script's own savepoints run on after a failing statement, with the rows and errors PostgreSQL gives.
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace server::test {
namespace {

// psql's rows and the SQL states of its errors, in order, for a script run without stopping at errors.
struct ScriptOutcome {
   std::string rows;
   // Each state is followed by a space, the last one too, so expected values end in a space.
   std::string errors;
   bool operator==(const ScriptOutcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints both parts when a comparison
// fails.
void PrintTo(const ScriptOutcome& outcome, std::ostream* out) {
   *out << "rows:\n" << outcome.rows << "errors: " << outcome.errors;
}

ScriptOutcome runScript(const std::string& connection, const std::string& script, const std::vector<std::string>& variables) {
   // Also serves as psql's HOME, which keeps the user's own psql and password files out of the
   // run.
   ScratchDirectory folder;
   writeFile(folder.path / "script.sql", script);
   // -q, -A and -t leave bare values on standard output, -w prevents a password prompt, and
   // VERBOSITY=sqlstate reduces each error to the code that the pattern below reads.
   std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-v", "VERBOSITY=sqlstate"};
   for (const std::string& variable : variables) arguments.insert(arguments.end(), {"-v", variable});
   arguments.insert(arguments.end(), {"-f", (folder.path / "script.sql").string(), connection});
   ProgramResult result = runClient(PSQL_PROGRAM, arguments,
      {"HOME=" + folder.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, std::chrono::seconds(120));
   ScriptOutcome outcome{result.out, {}};
   // The pattern is searched for anywhere in the text, since psql puts the script's name and line
   // before ERROR when it runs a file.
   static const std::regex error("ERROR:  ([0-9A-Z]{5})");
   for (std::sregex_iterator match(result.err.begin(), result.err.end(), error), end; match != end; ++match)
      outcome.errors += (*match)[1].str() + " ";
   return outcome;
}

class SavepointRecovery : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(postgres.ready()) << postgres.failure();
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
   }

   void expectAsPostgres(const std::string& script, const std::vector<std::string>& variables, const ScriptOutcome& expected) {
      ScriptOutcome reference = runScript(postgres.connectionInfo(), script, variables);
      // PostgreSQL is held to the written expectation and nordad to PostgreSQL's outcome, so a
      // wrong expectation shows apart from a difference between the servers.
      EXPECT_EQ(reference, expected);
      EXPECT_EQ(runScript(nordad.connectionInfo(), script, variables), reference) << nordad.output();
   }

   // Members of the fixture, so each test gets fresh servers and both can create kept.
   PostgresCluster postgres;
   ServedNordad nordad{{"--allow-experimental", "--experimental-savepoint=true"}};
};

TEST_F(SavepointRecovery, PsqlOnErrorRollbackRunsOnAfterAFailingStatement) {
   // With ON_ERROR_ROLLBACK psql sets a savepoint before each statement of the block and returns
   // to it on an error. For k = 1 the division is 1 / 0, giving 22012; the block goes on, so the
   // count is 2 and the rows are 1 and 2.
   expectAsPostgres("CREATE TABLE kept (k int);\n"
                    "BEGIN;\n"
                    "INSERT INTO kept VALUES (1);\n"
                    "SELECT 1 / (k - 1) FROM kept;\n"
                    "INSERT INTO kept VALUES (2);\n"
                    "SELECT count(*) FROM kept;\n"
                    "COMMIT;\n"
                    "SELECT k FROM kept ORDER BY k;\n",
      {"ON_ERROR_ROLLBACK=on"}, {"2\n1\n2\n", "22012 "});
}

TEST_F(SavepointRecovery, RollbackToAnExistingSavepointRecoversTheBlockAndAMissingOneDoesNot) {
   // After the first 22012, SELECT 1 gets 25P02 (failed block), the unknown savepoint 3B001, and
   // SELECT 2 again 25P02, as the block is still failed. Returning to a drops 11 but keeps 10; 12
   // precedes b and so survives the second 22012, leaving a count of 2.
   expectAsPostgres("CREATE TABLE kept (k int);\n"
                    "BEGIN;\n"
                    "INSERT INTO kept VALUES (10);\n"
                    "SAVEPOINT a;\n"
                    "INSERT INTO kept VALUES (11);\n"
                    "SELECT 1 / 0;\n"
                    "SELECT 1;\n"
                    "ROLLBACK TO SAVEPOINT nosuch;\n"
                    "SELECT 2;\n"
                    "ROLLBACK TO SAVEPOINT a;\n"
                    "INSERT INTO kept VALUES (12);\n"
                    "SAVEPOINT b;\n"
                    "SELECT 1 / 0;\n"
                    "ROLLBACK TO b;\n"
                    "SELECT count(*) FROM kept;\n"
                    "COMMIT;\n"
                    "SELECT k FROM kept ORDER BY k;\n",
      {}, {"2\n10\n12\n", "22012 25P02 3B001 25P02 22012 "});
}

}
}
