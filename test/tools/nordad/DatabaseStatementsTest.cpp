// CREATE, ATTACH, DETACH, ALTER, VALIDATE and DROP DATABASE against a server the test starts:
// a new database file attached, written through qualified names, detached and attached again
// after a restart and after a kill -9; the refusals of each statement with their states and
// messages; who may create, open and remove database files; encryption keys in no log, database
// or redo file.
#include "test/tools/nordad/FileSearch.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

// One session of the harness user over the protocol, which goes on after an error: each
// statement answers "C:<tag>" or "E:<state> <message>".
class HarnessSession {
   public:
   // Readiness needs the connection, the startup packet and the server's reply, in that order; a
   // failure at one step skips the rest and leaves ready false. The length 14 is given because the
   // parameter text holds zero bytes: 4 + 1 for the name, 7 + 1 for the value, and 1 that ends the
   // list. Without it the string would stop after "user".
   explicit HarnessSession(int port) : client(static_cast<uint16_t>(port)) {
      ready = client.connected && client.send(startupPacket(196608, std::string("user\0harness\0\0", 14))) &&
         client.readUntilReady(1).has_value();
   }

   // Sends the text as one simple query and reduces the reply to its outcome. Row messages are
   // skipped, so a SELECT shows only its tag with the row count, such as "C:SELECT 2". The two
   // transport failures carry neither prefix and therefore match no expected answer.
   std::string run(const std::string& text) {
      if (!client.send(frontend('Q', text + std::string(1, '\0')))) return "no connection";
      std::optional<std::string> reply = client.readUntilReady(1);
      if (!reply) return "no answer";
      std::string outcome;
      // A later outcome overwrites an earlier one, so a text of several statements would report
      // only its last completion or error.
      for (const Message& message : splitMessages(*reply)) {
         // The tag ends in a zero byte inside the body; it is cut off here, or the comparison with
         // a plain literal would fail.
         if (message.type == 'C') outcome = "C:" + message.body.substr(0, message.body.find('\0'));
         // Field C is the SQL state and field M the message text, joined by one space, which the
         // expected answers have to reproduce.
         if (message.type == 'E') outcome = "E:" + errorField(message.body, 'C') + " " + errorField(message.body, 'M');
      }
      return outcome;
   }

   // Tests assert this before the first run(), since a session that never started would only give
   // transport failures.
   bool ready = false;

   private:
   // One connection serves the whole session, so attachments, the current role and an open block
   // carry over from one run() to the next.
   RawClient client;
};

// The statements take a database name as an identifier, and the double quotes keep the slashes and
// dots of a path from being parsed as syntax. A double quote within the path is not doubled, so
// paths must not contain one.
std::string quoted(const boost::filesystem::path& path) { return "\"" + path.string() + "\""; }

// The form of the answer depends on who compares it: expectAnswers wants the "C:" or "E:" outcome
// of HarnessSession, while the FROM list test puts the text of answerOf here, rows such as "1|2\n"
// or "ERROR 42601".
struct Case {
   std::string statement;
   std::string answer;
};

// Each answer is compared whole, or by its beginning when it ends in "...".
void expectAnswers(HarnessSession& session, const std::vector<Case>& cases) {
   // The cases run in order in one session and build on each other's state. A mismatch does not
   // stop the loop, so one failed ATTACH or BEGIN can make later cases fail as well; look at the
   // first failure.
   for (const Case& c : cases) {
      std::string answer = session.run(c.statement);
      // "E:42P01..." has 10 characters, so the first 7, "E:42P01", are compared and the message is
      // left open. "E:..." accepts any error. An answer shorter than the beginning is taken whole
      // and fails to match.
      if (c.answer.ends_with("..."))
         EXPECT_EQ(answer.substr(0, c.answer.size() - 3), c.answer.substr(0, c.answer.size() - 3))
            << c.statement << "\n" << answer;
      else
         EXPECT_EQ(answer, c.answer) << c.statement;
   }
}

// Files of the directory whose names begin with the prefix (a database and its redo log).
std::vector<std::string> filesBeginningWith(const boost::filesystem::path& directory, const std::string& prefix) {
   // Looks only at the directory itself, not at folders below it, and returns bare names. An empty
   // result means that neither a database nor a log of that prefix is there.
   std::vector<std::string> names;
   for (const auto& entry : boost::filesystem::directory_iterator(directory))
      if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
   return names;
}

// Three servers run one after the other on the same directory, and what the later ones read can
// come only from the files there. The first creates the database, the second adds a row and is
// killed, the third recovers that row and finally drops the database.
TEST(DatabaseFiles, ACreatedDatabaseKeepsItsTablesAcrossRestartsAndKills) {
   ScratchDirectory directory;
   const std::string sales = quoted(directory.path / "sales.norda");
   {
      // The block ends this server's lifetime before the next one opens the same directory.
      ServedNordad first(directory.path, {});
      ASSERT_TRUE(first.ready()) << first.failure();
      HarnessSession session(first.listeningPort());
      ASSERT_TRUE(session.ready);
      // Creating the file does not attach it, so the tables are reached only after ATTACH gives it
      // an alias. IF NOT EXISTS answers with the same tag as a real creation; the table's survival
      // is what the later servers check.
      expectAnswers(session, {
         {"CREATE DATABASE " + sales, "C:CREATE DATABASE"},
         {"CREATE DATABASE " + sales, "E:42P04 The database ..."},
         {"CREATE DATABASE IF NOT EXISTS " + sales, "C:CREATE DATABASE"},
         {"ATTACH DATABASE " + sales + " AS sales", "C:ATTACH DATABASE"},
         {"CREATE TABLE sales.public.t (a integer, b text)", "C:CREATE TABLE"},
         {"INSERT INTO sales.public.t VALUES (1, 'x'), (2, 'y')", "C:INSERT 0 2"},
         {"SELECT a, b FROM sales.public.t", "C:SELECT 2"},
         // The session's main database is untouched.
         {"SELECT count(*) FROM t", "E:42P01..."},
         {"DETACH DATABASE sales", "C:DETACH DATABASE"},
         {"SELECT a FROM sales.public.t", "E:42P01..."},
         {"DETACH DATABASE sales", "E:3D000..."},
      });
      // DETACH gives up the alias only; the file has to stay for the second server.
      EXPECT_TRUE(boost::filesystem::exists(directory.path / "sales.norda"));
   }
   {
      ServedNordad second(directory.path, {});
      ASSERT_TRUE(second.ready()) << second.failure();
      // The alias is s here and was sales before, as it belongs to the session and not to the
      // file. ATTACH adds nothing to the text, so the expected lines are the two rows followed by
      // the count 1, which shows that pg_database lists the attached file by its path.
      EXPECT_EQ(answerOf(second.connectionInfo(), {"ATTACH DATABASE " + sales + " AS s", "SELECT a, b FROM s.public.t ORDER BY a",
                                                    "SELECT count(*) FROM pg_database WHERE datname = '" +
                                                       (directory.path / "sales.norda").string() + "'"}),
         "1|x\n2|y\n1\n") << second.output();
      // Still attached when the server dies: the commit is in the database's redo log only.
      HarnessSession session(second.listeningPort());
      ASSERT_TRUE(session.ready);
      expectAnswers(session, {
         {"ATTACH DATABASE " + sales + " AS s WITH (access_mode = readwrite)", "C:ATTACH DATABASE"},
         {"INSERT INTO s.public.t VALUES (3, 'z')", "C:INSERT 0 1"},
      });
      // The kill comes while session is still in scope and without a DETACH. An orderly end before
      // it could write the row into the database file, and the third server would then have
      // nothing to recover.
      second.kill();
   }
   ServedNordad third(directory.path, {});
   ASSERT_TRUE(third.ready()) << third.failure();
   // Detached before the session ends: a session's attachments are released after its end is answered, so the
   // read-only attach below could otherwise still meet this read-write one.
   EXPECT_EQ(answerOf(third.connectionInfo(), {"ATTACH DATABASE " + sales + " AS s", "SELECT a, b FROM s.public.t ORDER BY a", "DETACH DATABASE s"}),
      "1|x\n2|y\n3|z\n") << third.output();
   HarnessSession session(third.listeningPort());
   ASSERT_TRUE(session.ready);
   // The order matters: the file cannot be dropped while this session has it attached, even
   // read-only, and can be right after the DETACH. The second DROP then meets a missing file,
   // which is an error without IF EXISTS and a plain success with it.
   expectAnswers(session, {
      {"ATTACH DATABASE " + sales + " AS s WITH (access_mode = readonly)", "C:ATTACH DATABASE"},
      {"INSERT INTO s.public.t VALUES (4, 'w')", "E:25006..."},
      {"DROP DATABASE " + sales, "E:55006..."},
      {"DETACH DATABASE s", "C:DETACH DATABASE"},
      {"DROP DATABASE " + sales, "C:DROP DATABASE"},
      {"DROP DATABASE " + sales, "E:58S01..."},
      {"DROP DATABASE IF EXISTS " + sales, "C:DROP DATABASE"},
      {"ATTACH DATABASE " + sales + " AS s", "E:58S01..."},
   });
   // The prefix also covers the redo log, so a DROP that removed only the database file would fail
   // here.
   EXPECT_EQ(filesBeginningWith(directory.path, "sales"), std::vector<std::string>{});
}

// One session walks through the states in which a copy is refused or allowed: source attached for
// writing, attached read-only, and inside a block. The copy's rows are read at the end from
// another session.
TEST(DatabaseFiles, ACopyHoldsTheSourcesTablesAndLeavesNoAttachments) {
   ScratchDirectory directory;
   const std::string source = quoted(directory.path / "source.norda");
   const std::string copy = quoted(directory.path / "copy.norda");
   ServedNordad nordad(directory.path, {});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   HarnessSession session(nordad.listeningPort());
   ASSERT_TRUE(session.ready);
   // This third database exists to occupy the alias "source" in the session while the copy runs.
   const std::string other = quoted(directory.path / "other.norda");
   // The refused copies come before the successful one, which shows that they left no file behind:
   // a leftover would turn its answer into 42P04. The tag "SELECT 1" after the copy counts the one
   // row of count(*), so it proves that the alias still reaches its table, not how many rows the
   // table has.
   expectAnswers(session, {
      {"CREATE DATABASE " + source, "C:CREATE DATABASE"},
      {"CREATE DATABASE " + other, "C:CREATE DATABASE"},
      {"ATTACH DATABASE " + source + " AS s", "C:ATTACH DATABASE"},
      {"CREATE TABLE s.public.k (a integer, b text)", "C:CREATE TABLE"},
      {"INSERT INTO s.public.k VALUES (1, 'one'), (2, NULL)", "C:INSERT 0 2"},
      // Open for writing, the source may hold changes its file does not have yet.
      {"CREATE DATABASE " + copy + " FROM " + source, "E:55000 The database ..."},
      {"DETACH DATABASE s", "C:DETACH DATABASE"},
      // An alias "source" of the session's own stays; the copy's aliases are gone afterwards.
      {"ATTACH DATABASE " + other + " AS source", "C:ATTACH DATABASE"},
      {"ATTACH DATABASE " + source + " AS s WITH (access_mode = readonly)", "C:ATTACH DATABASE"},
      // A block's table goes with its rollback, so that the name is free again.
      {"BEGIN", "C:BEGIN"},
      {"CREATE TABLE source.public.o (a integer)", "C:CREATE TABLE"},
      {"ROLLBACK", "C:ROLLBACK"},
      {"CREATE TABLE source.public.o (a integer)", "C:CREATE TABLE"},
      {"BEGIN", "C:BEGIN"},
      {"INSERT INTO source.public.o VALUES (1)", "C:INSERT 0 1"},
      // The copy commits its transaction, which would commit the insert with it.
      {"CREATE DATABASE " + copy + " FROM " + source, "E:25001 CREATE DATABASE cannot run inside a transaction block"},
      {"ROLLBACK", "C:ROLLBACK"},
      {"CREATE DATABASE " + copy + " FROM " + source, "C:CREATE DATABASE"},
      {"CREATE DATABASE " + copy + " FROM " + source, "E:42P04 The database ..."},
      {"CREATE DATABASE IF NOT EXISTS " + copy + " FROM " + source, "C:CREATE DATABASE"},
      {"DETACH DATABASE target", "E:3D000..."},
      {"DETACH DATABASE source0", "E:3D000..."},
      {"SELECT count(*) FROM source.public.o", "C:SELECT 1"},
      {"DETACH DATABASE source, s", "C:DETACH DATABASE"},
      {"CREATE DATABASE " + quoted(directory.path / "third.norda") + " FROM " +
          quoted(directory.path / "missing.norda"), "E:58S01 The database ..."},
   });
   // The NULL of the second row prints as nothing after the bar, hence "2|".
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"ATTACH DATABASE " + copy + " AS c", "SELECT a, b FROM c.public.k ORDER BY a"}),
      "1|one\n2|\n") << nordad.output();
   // A copy whose source is missing must fail without leaving a new, empty database under the
   // target's name.
   EXPECT_EQ(filesBeginningWith(directory.path, "third"), std::vector<std::string>{});
}

// Tables of one schema's name and one name in two attached databases are two relations: named without
// aliases they meet in one FROM list, as PostgreSQL lets two different relations of one name meet; the same
// relation twice, or one alias twice, is still refused, and a reference by the shared name is ambiguous.
TEST(DatabaseFiles, TablesOfOneNameInTwoDatabasesMeetInOneFromList) {
   ScratchDirectory directory;
   const std::string first = quoted(directory.path / "first.norda");
   const std::string second = quoted(directory.path / "second.norda");
   ServedNordad nordad(directory.path, {});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   // Kept apart from the setup because aliases last only for a session: each call of answerOf
   // attaches both files again before its query.
   const std::vector<std::string> attach = {"ATTACH DATABASE " + first + " AS d1", "ATTACH DATABASE " + second + " AS d2"};
   std::vector<std::string> setup = {"CREATE DATABASE " + first, "CREATE DATABASE " + second};
   setup.insert(setup.end(), attach.begin(), attach.end());
   setup.insert(setup.end(), {"CREATE TABLE d1.public.k (a integer)", "INSERT INTO d1.public.k VALUES (1), (3)",
                                "CREATE TABLE d2.public.k (a integer)", "INSERT INTO d2.public.k VALUES (2)"});
   // None of the setup statements returns rows, so the empty text means that they all succeeded;
   // an error would show up as "ERROR" and its state.
   ASSERT_EQ(answerOf(nordad.connectionInfo(), setup), "") << nordad.output();
   // d1 holds 1 and 3, d2 holds 2, so the cross product has 2 * 1 = 2 rows, 1|2 and 3|2. Adding
   // the one-row subquery s leaves the count at 2. The order by the first column makes the row
   // texts stable.
   const Case cases[] = {
      {"SELECT * FROM d1.public.k, d2.public.k ORDER BY 1", "1|2\n3|2\n"},
      {"SELECT count(*) FROM d2.public.k, d1.public.k, (SELECT 1) AS s", "2\n"},
      {"SELECT * FROM d1.public.k JOIN d2.public.k ON true ORDER BY 1", "1|2\n3|2\n"},
      {"SELECT x.a, y.a FROM d1.public.k AS x, d2.public.k AS y ORDER BY 1", "1|2\n3|2\n"},
      {"SELECT * FROM d1.public.k, d1.public.k", "ERROR 42601"},
      {"SELECT * FROM d1.public.k AS x, d2.public.k AS x", "ERROR 42601"},
      {"SELECT k.a FROM d1.public.k, d2.public.k", "ERROR 42601"},
      {"SELECT public.k.a FROM d1.public.k, d2.public.k", "ERROR 42601"},
   };
   for (const Case& c : cases) {
      std::vector<std::string> statements = attach;
      statements.push_back(c.statement);
      EXPECT_EQ(answerOf(nordad.connectionInfo(), statements), c.answer) << c.statement;
   }
}

// The cases form one script over the files a and b and a text file that is no database. Database a
// is attached early and detached late, and several answers depend on which side of that DETACH
// they stand.
TEST(DatabaseStatements, RefusalsAnswerWithTheirStatesAndMessages) {
   ScratchDirectory directory;
   const std::string a = quoted(directory.path / "a.norda");
   const std::string b = quoted(directory.path / "b.norda");
   ServedNordad nordad(directory.path, {});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   HarnessSession session(nordad.listeningPort());
   ASSERT_TRUE(session.ready);
   // Messages name a database file by this prefixed identifier in double quotes, not by the path
   // as the statement wrote it.
   const std::string aId = "\"norda.file:" + (directory.path / "a.norda").string() + "\"";
   {
      // The block closes the stream, so the text is in the file before a statement opens it.
      std::ofstream garbage((directory.path / "garbage.norda").string());
      garbage << "not a database\n";
   }
   // An error inside a block leaves the block failed, so a ROLLBACK follows before the next case;
   // without it the following statements would be answered with the failed block's error. VALIDATE
   // of a is refused while the session has it attached and succeeds after "DETACH DATABASE a, a",
   // and the closing DROP of a needs that DETACH too.
   expectAnswers(session, {
      {"CREATE DATABASE " + a, "C:CREATE DATABASE"},
      {"CREATE DATABASE " + b, "C:CREATE DATABASE"},
      {"CREATE DATABASE " + quoted(directory.path / "nosuch" / "x.norda"), "E:58S01..."},
      {"CREATE DATABASE x OWNER = u", "E:0A000 unsupported database option \"OWNER\""},
      {"CREATE DATABASE x compression = lz4", "E:0A000 Support for explicit selection of a comression algorithm is disabled."},
      {"CREATE DATABASE x colour = 'red'", "E:0A000 unsupported database option \"colour\""},
      {"CREATE DATABASE x persistence = transient",
         "E:0A000 The `transient` persistence type is only supported for LOCAL databases."},
      {"CREATE LOCAL DATABASE x", "E:42P12 Local Databases require a workspace. Current Session has no associated workspace."},
      {"ATTACH DATABASE " + a + " AS a WITH (colour = red)", "E:42601 unsupported database attach option \"colour\""},
      {"ATTACH DATABASE " + a + " AS a WITH (access_mode = 'rw')", "E:42602 `rw` is not a valid access mode."},
      {"ATTACH DATABASE " + quoted(directory.path / "missing.norda") + " AS m", "E:58S01..."},
      {"ATTACH DATABASE " + a + " AS a", "C:ATTACH DATABASE"},
      {"ATTACH DATABASE " + b + " AS a", "E:42710 database alias name 'a' already in use"},
      {"ATTACH DATABASE " + a + " AS a2", "E:42710 database already in use under alias name 'a'"},
      {"CREATE TABLE a.public.t (x integer)", "C:CREATE TABLE"},
      // An unknown alias detaches nothing; a repeated one is detached once.
      {"DETACH DATABASE a, nosuch", "E:3D000..."},
      {"SELECT count(*) FROM a.public.t", "C:SELECT 1"},
      {"BEGIN", "C:BEGIN"},
      {"INSERT INTO a.public.t VALUES (1)", "C:INSERT 0 1"},
      {"DETACH DATABASE a", "E:25000 The database cannot be detached, as the active transaction has uncommitted changes."},
      {"ROLLBACK", "C:ROLLBACK"},
      // A ROLLBACK could not take back a file made, re-keyed or removed; PostgreSQL refuses the first two alike.
      {"BEGIN", "C:BEGIN"},
      {"CREATE DATABASE " + quoted(directory.path / "c.norda"), "E:25001 CREATE DATABASE cannot run inside a transaction block"},
      {"ROLLBACK", "C:ROLLBACK"},
      {"BEGIN READ ONLY", "C:BEGIN"},
      {"DROP DATABASE " + b, "E:25001 DROP DATABASE cannot run inside a transaction block"},
      {"ROLLBACK", "C:ROLLBACK"},
      {"BEGIN", "C:BEGIN"},
      {"ALTER DATABASE " + b + " SET encryption_key TO 'k'", "E:25001 ALTER DATABASE cannot run inside a transaction block"},
      {"ROLLBACK", "C:ROLLBACK"},
      {"VALIDATE DATABASE " + a, "E:55006 The database " + aId + " could not be validated: The database " + aId +
          " cannot be accessed, as it is still in use."},
      {"DETACH DATABASE a, a", "C:DETACH DATABASE"},
      {"DETACH DATABASE a", "E:3D000..."},
      {"VALIDATE DATABASE " + a, "C:VALIDATE DATABASE"},
      {"VALIDATE DATABASE " + quoted(directory.path / "missing.norda"), "E:58S01..."},
      {"VALIDATE DATABASE " + quoted(directory.path / "garbage.norda"), "E:XX001 The database \"norda.file:" +
          (directory.path / "garbage.norda").string() + "\" is invalid. ..."},
      {"CREATE DATABASE IF NOT EXISTS " + quoted(directory.path / "garbage.norda"), "E:42809 The database ..."},
      {"ATTACH DATABASE " + quoted(directory.path / "garbage.norda") + " AS g", "E:42809..."},
      // A file that is no database is never removed.
      {"DROP DATABASE " + quoted(directory.path / "garbage.norda"), "E:42809 unable to drop database ..."},
      {"ALTER DATABASE " + a + " SET foo = 'x'", "E:42601 ALTER DATABASE currently only supports changing 'encryption_key'"},
      {"ALTER DATABASE " + a + " SET encryption_key TO DEFAULT",
         "E:42601 ALTER DATABASE currently only supports SET <name> TO <value>"},
      {"ALTER DATABASE " + a + " WITH access_mode = readonly SET encryption_key TO 'k'",
         "E:42601 unsupported database source option \"access_mode\""},
      {"DROP DATABASE " + a, "C:DROP DATABASE"},
      {"DROP LOCAL DATABASE x", "E:42P12..."},
   });
   // DROP was refused by its answer above; this checks that the file itself was left in place.
   EXPECT_TRUE(boost::filesystem::exists(directory.path / "garbage.norda"));
}

// Where the statements mean the same in PostgreSQL 15.
TEST(DatabaseStatements, AnswerAsPostgresInBlocksAndForMissingDatabases) {
   // Both servers run with their default settings, and an empty failure text is required before
   // their answers are compared.
   PsqlServerPair servers({}, {});
   ASSERT_EQ(servers.failure(), "");
   // The lists that open a block never close it, so their last statement runs inside it. DROP
   // DATABASE IF EXISTS stands both inside and outside a block: PostgreSQL refuses it inside even
   // when there is nothing to drop, while outside a missing database is no error.
   servers.expectSameAnswers({
      {"BEGIN", "CREATE DATABASE nosuch_db"},
      {"BEGIN", "DROP DATABASE nosuch_db"},
      {"BEGIN", "DROP DATABASE IF EXISTS nosuch_db"},
      {"DROP DATABASE IF EXISTS nosuch_db"},
   });
}

// A superuser creates the database first, so that the statements of role u meet an existing file
// and are refused for the missing right, not for a missing file.
TEST(DatabaseStatements, OnlyASuperuserCreatesOpensOrRemovesDatabaseFiles) {
   ScratchDirectory directory;
   const std::string a = quoted(directory.path / "a.norda");
   const std::string aId = "\"norda.file:" + (directory.path / "a.norda").string() + "\"";
   // The server is started with authorization support switched on, on which the role checks of
   // this test rely.
   ServedNordad nordad(directory.path, {"--allow-experimental", "--experimental-authorization-support=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   HarnessSession session(nordad.listeningPort());
   ASSERT_TRUE(session.ready);
   // After RESET ROLE the same ATTACH that role u was denied succeeds in the same session, so the
   // refusal came from the role and not from the state of the file.
   expectAnswers(session, {
      {"CREATE DATABASE " + a, "C:CREATE DATABASE"},
      {"CREATE ROLE u", "C:CREATE ROLE"},
      {"SET ROLE u", "C:SET"},
      {"CREATE DATABASE " + quoted(directory.path / "b.norda"), "E:42501 permission denied to create database ..."},
      {"CREATE DATABASE " + quoted(directory.path / "b.norda") + " FROM " + a,
         "E:42501 permission denied to create database ..."},
      {"ATTACH DATABASE " + a + " AS a", "E:42501 permission denied to attach database " + aId},
      {"VALIDATE DATABASE " + a, "E:42501 permission denied to validate database " + aId},
      {"ALTER DATABASE " + a + " SET encryption_key TO 'k'", "E:42501 permission denied to alter database " + aId},
      {"DROP DATABASE " + a, "E:42501 permission denied to drop database " + aId},
      {"RESET ROLE", "C:RESET"},
      {"ATTACH DATABASE " + a + " AS a", "C:ATTACH DATABASE"},
   });
   // Neither the plain CREATE nor the one with FROM may have made a file before the right was
   // checked.
   EXPECT_EQ(filesBeginningWith(directory.path, "b.norda"), std::vector<std::string>{});
}

// With the database directory confined, a client's path cannot leave it: not through "..", not
// through a link; inside it a user without superuser rights may open a database its role is in.
TEST(DatabaseStatements, AConfinedDirectoryKeepsPathsInside) {
   // The second directory is the place a client must not reach. The path through ".." leads there
   // only if both scratch directories have the same parent.
   ScratchDirectory outside;
   ScratchDirectory directory;
   const std::string inside = quoted(directory.path / "in.norda");
   ServedNordad nordad(directory.path,
      {"--database-directory=" + directory.path.string(), "--allow-experimental", "--experimental-authorization-support=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   HarnessSession session(nordad.listeningPort());
   ASSERT_TRUE(session.ready);
   // These run before any SET ROLE, with the session's own rights: the confinement binds the user
   // who may create the database inside as well.
   expectAnswers(session, {
      {"CREATE DATABASE " + quoted(outside.path / "out.norda"), "E:58S01..."},
      {"CREATE DATABASE " + quoted(directory.path / ".." / outside.path.filename() / "out.norda"), "E:58S01..."},
      {"CREATE DATABASE " + inside, "C:CREATE DATABASE"},
   });
   EXPECT_EQ(filesBeginningWith(outside.path, "out"), std::vector<std::string>{});
   // A link inside that leads out.
   {
      // A second server, not confined to the first directory, makes a real database outside. The
      // link then points at a valid file, so refusing it cannot be put down to a missing or
      // damaged target.
      ServedNordad other(outside.path, {});
      ASSERT_TRUE(other.ready()) << other.failure();
      EXPECT_EQ(answerOf(other.connectionInfo(), {"CREATE DATABASE " + quoted(outside.path / "out.norda")}), "");
   }
   // Listed after the database was made, as the state that the attempts below must leave
   // unchanged.
   const std::vector<std::string> outsideFiles = filesBeginningWith(outside.path, "out");
   // The link's own path lies inside the confined directory, so a check of the written path alone
   // would let it pass; only its target is outside.
   boost::filesystem::create_symlink(outside.path / "out.norda", directory.path / "link.norda");
   // The link is tried before and after SET ROLE, and both are refused alike. Role u may attach
   // in.norda here, although the same kind of role is denied every ATTACH in the test above, whose
   // server has no confined directory. DROP through the link fails earlier, on the right to drop,
   // hence 42501 and not 58S01.
   expectAnswers(session, {
      {"ATTACH DATABASE " + quoted(directory.path / "link.norda") + " AS l", "E:58S01..."},
      {"CREATE ROLE u", "C:CREATE ROLE"},
      {"SET ROLE u", "C:SET"},
      // Inside the confined directory a user without superuser rights opens a database its login is in.
      {"ATTACH DATABASE " + inside + " AS i", "C:ATTACH DATABASE"},
      {"ATTACH DATABASE " + quoted(directory.path / "link.norda") + " AS l", "E:58S01..."},
      {"ATTACH DATABASE " + quoted(directory.path / ".." / outside.path.filename() / "out.norda") + " AS o", "E:58S01..."},
      {"DROP DATABASE " + quoted(directory.path / "link.norda"), "E:42501..."},
   });
   // The database behind the link and its log must still be there after the refused DROP.
   EXPECT_EQ(filesBeginningWith(outside.path, "out"), outsideFiles);
}

// The keys pass through the server in the statements that carry them: CREATE, ATTACH, ALTER and
// one that does not parse. Afterwards the server's output and the files of the directory are
// searched for both.
TEST(DatabaseStatements, EncryptionKeysReachNoLogDatabaseOrRedoFile) {
   ScratchDirectory directory;
   // Keys are "method:data"; the data is the secret.
   const std::string secret = "0a46fc85654be9ab03e7805a8788162e";
   // The key that ALTER DATABASE changes to; from then on the first one no longer belongs to the
   // file.
   const std::string other = "f9e8d7c6b5a4938271605f4e3d2c1b0a";
   const std::string vault = quoted(directory.path / "vault.norda");
   {
      ServedNordad nordad(directory.path, {});
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      HarnessSession session(nordad.listeningPort());
      ASSERT_TRUE(session.ready);
      // A row is written under the first key, so that the later change of key has data to carry
      // over. The ATTACH with a wrong key must fail, which shows that the key is really checked.
      expectAnswers(session, {
         {"CREATE DATABASE " + vault + " WITH encryption_method = aes_256_gcm encryption_key = 'plain:" + secret + "'",
            "C:CREATE DATABASE"},
         {"ATTACH DATABASE " + vault + " AS v WITH (encryption_key = 'plain:" + secret + "')", "C:ATTACH DATABASE"},
         {"CREATE TABLE v.public.t (a integer)", "C:CREATE TABLE"},
         {"INSERT INTO v.public.t VALUES (42)", "C:INSERT 0 1"},
         {"DETACH DATABASE v", "C:DETACH DATABASE"},
         {"ATTACH DATABASE " + vault + " AS v WITH (encryption_key = 'plain:00000000000000000000000000000000')", "E:..."},
         {"ALTER DATABASE " + vault + " WITH encryption_key = 'plain:" + secret + "' SET encryption_key TO 'plain:" + other + "'",
            "C:ALTER DATABASE"},
         // A statement that fails to parse after the key still has it masked.
         {"ATTACH DATABASE " + vault + " AS v WITH (encryption_key = 'plain:" + secret + "' garbage", "E:42601..."},
      });
      // Another session opens the file with the new key and reads the row written under the old
      // one.
      EXPECT_EQ(answerOf(nordad.connectionInfo(),
                   {"ATTACH DATABASE " + vault + " AS v WITH (encryption_key = 'plain:" + other + "')", "SELECT a FROM v.public.t"}),
         "42\n") << nordad.output();
      // Taken after the last statement with a key, so the search covers the messages of the whole
      // run.
      const std::string output = nordad.output();
      for (const std::string& key : {secret, other}) {
         size_t found = output.find(key);
         // On a failure the message shows the surroundings of the key: up to 400 characters before
         // it and 500 in total. Found at 1000, the excerpt starts at 600; found at 100, it starts
         // at 0, as the minimum keeps the subtraction from wrapping below zero.
         EXPECT_EQ(found, std::string::npos) << output.substr(found == std::string::npos ? 0 : found - std::min<size_t>(found, 400), 500);
      }
   }
   // Searched after the block has ended the server's lifetime, so that what it writes while
   // stopping is covered too.
   EXPECT_FALSE(anyFileHolds(directory.path, secret));
   EXPECT_FALSE(anyFileHolds(directory.path, other));
}

}
}
