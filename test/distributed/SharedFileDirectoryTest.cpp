// The shared cluster file: its lock, its sections, the cluster state kept in it and the owned-database table.
#include "distributed/ClusterFileState.hpp"
#include "distributed/SharedClusterFile.hpp"
#include "distributed/SharedFileClusterStateDirectory.hpp"
#include "distributed/SharedFileDatabaseDirectory.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace norda::distributed {
namespace {

using Mode = ClusterLockDirectory::AccessMode;
using Category = ClusterLockDirectory::EntityType;

// Exercises cluster state kept in one text file, from the lock up to the directories built on it.
// Node directories write their record on construction and take it away on destruction, so a test
// ends a node by closing a scope. Several directory objects in one process share the fixture's
// path and play the nodes of a cluster. The tests compare what one object reports with what
// another wrote, and often with the raw text of the file.
std::string contentOf(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   std::ostringstream text;
   // An absent file gives an empty string too: nothing is inserted and `text` merely gets its
   // failbit. A comparison with "" therefore can't tell an empty file from a missing one.
   text << in.rdbuf();
   return text.str();
}

// Replaces earlier content, since an ofstream opened this way truncates. It goes around the lock,
// so call it while no other thread uses the file. The stream closes on return, and the next reader
// sees the whole text.
void writeFile(const boost::filesystem::path& path, const std::string& text) {
   std::ofstream out(path.string(), std::ios::binary);
   out << text;
}

class SharedFileTest : public ::testing::Test {
   protected:
   // Configs made by one fixture name the same file and differ in id, address and port. Port 0
   // leaves the port to a later setPort; a nonzero one stays in force.
   SharedFileClusterStateDirectoryConfig nodeConfig(const std::string& id, uint16_t port = 0) {
      SharedFileClusterStateDirectoryConfig config;
      config.dirFilePath = file;
      config.nodeId = id;
      config.resourcePool = "pool";
      config.address = "host-" + id;
      config.port = port;
      return config;
   }

   // Has to stay above `file`, whose initializer reads `directory.path`: members are initialized
   // in the order of their declaration.
   test::TemporaryDirectory directory;
   boost::filesystem::path file = directory.path / "cluster.txt";
};

// The first holder writes the text and keeps the lock while a second thread tries to construct its
// own SharedClusterFile. That thread sets the flag after its constructor returns, so the flag
// tells whether it got past the lock.
TEST_F(SharedFileTest, TheLockExcludesASecondHolderUntilReleased) {
   std::atomic<bool> secondHolds{false};
   std::thread second;
   // Joined on every way out of the test.
   struct Join {
      std::thread& thread;
      // Runs before `second` and `secondHolds` are destroyed, because locals go in reverse order.
      // Without it, an early exit would destroy a joinable std::thread, which calls
      // std::terminate.
      ~Join() {
         if (thread.joinable()) thread.join();
      }
   } join{second};
   {
      // Its scope must close before `second.join()`: the thread waits for this lock, so joining
      // while `first` lives would deadlock.
      SharedClusterFile first(file);
      first.rewrite("held");
      second = std::thread([&] {
         SharedClusterFile file2(file);
         secondHolds = true;
         EXPECT_EQ(file2.readAll(), "held");
      });
      // Gives the thread time to reach the lock. If it gets scheduled later, the flag is still
      // false, so a slow machine can't fail the next check.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(secondHolds);
   }
   second.join();
   EXPECT_TRUE(secondHolds);
   // The lock has a path of its own and stays behind after both holders have gone, while the data
   // file contains just the text written.
   EXPECT_TRUE(boost::filesystem::exists(SharedClusterFile::lockPathOf(file)));
   EXPECT_EQ(contentOf(file), "held");
}

// Builds one item for each section by hand, compares the text, then parses that text and
// serializes it again. The second comparison covers the fields that the single checks below don't
// name.
TEST(ClusterFileState, WritesAndReadsEverySection) {
   ClusterFileState state;
   ClusterStateDirectory::NodeInfo node;
   node.nodeId = "n1";
   node.status = 1;
   node.resourcePool = "pool";
   node.address = "host";
   node.port = 7483;
   // One eighth is exact in binary, so its decimal text reads back as the same value.
   node.load = 0.125;
   node.version = "1.2";
   node.maxServiceVersion = {0, 3};
   node.capabilities.emplace();
   // The missing lower bound is written as NULL, whereas a migration without a node id gets an
   // empty field.
   node.capabilities->emplace("cap", NordaServiceVersionRange{std::nullopt, NordaServiceVersion{0, 2}});
   state.nodes.push_back(node);
   state.entries[{Category::Workspace, "ws"}] = {Mode::Shared, {"n1", "n2"}};
   ClusterStateDirectory::MigrationInfo migration;
   migration.entity = {"db", Category::OwnedDatabase};
   migration.expirationDate = 1700000000;
   migration.databases.push_back({DatabaseId("sales", std::nullopt), true});
   state.migrations[migration.entity] = migration;

   // Sections stand in fixed order: nodes, entries, capabilities, migrations, with `---` between
   // them. In the migration line the empty third field is the absent node id, 0 is `ready`, then
   // comes the expiration, then a database name with its uploaded flag, here 1.
   const std::string text = "n1|1|pool|host|7483|0.125|1.2|0.0|0.3\n---\nws|workspace|Shared|n1|n2\n---\nn1|cap|NULL|0.2\n---\n"
                            "db|owneddatabase||0|1700000000|sales|1\n";
   EXPECT_EQ(state.serialize(), text);
   ClusterFileState read = ClusterFileState::parse(text);
   EXPECT_EQ(read.serialize(), text);
   ASSERT_EQ(read.nodes.size(), 1u);
   EXPECT_EQ(read.nodes[0].port, 7483);
   EXPECT_FALSE(read.nodes[0].capabilities->at("cap").minVersion);
   EXPECT_FALSE(read.migrations.at(migration.entity).nodeId);
   EXPECT_TRUE(read.migrations.at(migration.entity).databases.at(0).uploaded);

   // Entry types are matched without regard to case; without nodes and migrations the file is empty.
   ClusterFileState holdsOnly = ClusterFileState::parse("---\nws|WorkSpace|Exclusive|n1\n---\n---\n");
   EXPECT_EQ(holdsOnly.entries.at({Category::Workspace, "ws"}).accessMode, Mode::Exclusive);
   // The parsed entry for n1 is dropped on writing because neither a node nor a migration remains
   // to go with it.
   EXPECT_EQ(holdsOnly.serialize(), "");
   EXPECT_TRUE(ClusterFileState::parse("").nodes.empty());
}

TEST(ClusterFileState, RefusesLinesWithoutTheirFields) {
   // In order: too few node fields, a status that isn't a number, an unknown mode, an unknown
   // entity type, and a database name without its uploaded flag. The leading `---` lines place the
   // faulty line in its section; three of them reach the migrations.
   const char* const malformed[] = {
      "n1|1|pool\n",
      "n1|x|pool|host|1|0|v|0.0|0.0\n",
      "---\nws|workspace|Sometimes|n1\n",
      "---\nws|room|Shared|n1\n",
      "---\n---\n---\ndb|owneddatabase||0|17|sales\n",
   };
   for (const char* text : malformed) {
      try {
         ClusterFileState::parse(text);
         // Records the failure and goes on, so one accepted text doesn't hide the outcome of the
         // later ones.
         ADD_FAILURE() << "accepted: " << text;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "58000") << text;
      }
   }
}

// Walks two nodes through status, shared and exclusive entries, load and port. Many values are set
// through one object and read through the other, which shows that they travel by the file.
TEST_F(SharedFileTest, NodesRegisterHoldEntriesAndDeregister) {
   {
      SharedFileClusterStateDirectory first(nodeConfig("n1"));
      SharedFileClusterStateDirectory second(nodeConfig("n2", 9000));
      EXPECT_EQ(first.listAllNodes().size(), 2u);
      // Both nodes are registered with status 0, which listNodes passes over; n1 appears there
      // after `setStatus(1)`.
      EXPECT_TRUE(first.listNodes().empty());
      first.setStatus(1);
      EXPECT_EQ(first.status(), 1);
      ASSERT_EQ(second.listNodes().size(), 1u);
      EXPECT_EQ(second.listNodes()[0].nodeId, "n1");

      ClusterLockDirectory::Entity ws{"ws", Category::Workspace};
      EXPECT_TRUE(first.request(ws, Mode::Shared));
      EXPECT_TRUE(second.request(ws, Mode::Shared));
      // A conflict is reported by returning false, not by an exception. Here n2 can't raise its
      // own shared hold to exclusive while n1 holds the entry as well.
      EXPECT_FALSE(second.request(ws, Mode::Exclusive));
      auto placement = first.entryPlacement(ws);
      ASSERT_TRUE(placement);
      ASSERT_EQ(placement->nodes.size(), 2u);
      EXPECT_EQ(placement->nodes[1].address, "host-n2");
      first.release(ws);
      EXPECT_EQ(first.entryPlacement(ws)->nodes.size(), 1u);
      second.release(ws);
      // The last holder's release removes the entry itself, so one more release finds nothing and
      // throws 55000.
      EXPECT_FALSE(first.entryPlacement(ws));
      norda::test::expectRuntimeError([&] { second.release(ws); }, "55000",
         "The entry 'ws' of type 'workspace' is not held in the cluster state directory.");

      ClusterLockDirectory::Entity db{"db", Category::OwnedDatabase};
      EXPECT_TRUE(first.request(db, Mode::Exclusive));
      // An exclusive entry can't be taken again, not even by the node that holds it.
      EXPECT_FALSE(first.request(db, Mode::Exclusive));

      first.publishLoad(0.5);
      // The configured port wins over the one published later.
      second.setPort(1234);
      // n1 was configured with port 0, so a published 0 would leave it without a port at all.
      norda::test::expectRuntimeError([&] { first.setPort(0); }, "22023",
         "The `cluster_config` setting does not provide an external port for the Cluster State Directory.");
      first.setPort(7483);
      for (const auto& node : second.listAllNodes()) {
         EXPECT_EQ(node.port, node.nodeId == "n1" ? 7483 : 9000) << node.nodeId;
         EXPECT_EQ(node.load, node.nodeId == "n1" ? 0.5 : 0.0) << node.nodeId;
         EXPECT_FALSE(node.capabilities);
      }
      // The config sets no lease: the timeout reads as zero and the lease still counts as valid.
      EXPECT_EQ(first.leaseTimeout(), std::chrono::milliseconds(0));
      EXPECT_TRUE(first.isLeaseValid());
   }
   // The last node took its record away: no nodes, no migrations, an empty file.
   EXPECT_EQ(contentOf(file), "");
}

// Starts from a file in which n1 has a record with status 1 and two holds, as a node that ended
// without deregistering would leave it. The record alone doesn't block the id; a live object with
// the same id does, as a later test shows.
TEST_F(SharedFileTest, ARestartedNodeReplacesItsRecordAndHolds) {
   writeFile(file, "n1|1|pool|old|1|0|v|0.0|0.0\nn2|1|pool|other|2|0|v|0.0|0.0\n---\n"
                   "ws|workspace|Exclusive|n1\nshared|workspace|Shared|n1|n2\n---\n---\n");
   SharedFileClusterStateDirectory restarted(nodeConfig("n1"));
   auto nodes = restarted.listAllNodes();
   ASSERT_EQ(nodes.size(), 2u);
   // The old n1 record is removed and the new one appended, so n2 moves up to index 0.
   EXPECT_EQ(nodes[0].nodeId, "n2");
   EXPECT_EQ(nodes[1].address, "host-n1");
   EXPECT_EQ(nodes[1].status, 0);
   // `ws` had n1 as its sole holder and disappears; `shared` loses n1 and keeps n2.
   EXPECT_FALSE(restarted.entryPlacement({"ws", Category::Workspace}));
   EXPECT_EQ(restarted.entryPlacement({"shared", Category::Workspace})->nodes.size(), 1u);
}

// Tells two cases of release apart: an entry held by another node is left alone without an error,
// while a node's own hold is given up.
TEST_F(SharedFileTest, ANodeReleasesOnlyItsOwnHolds) {
   SharedFileClusterStateDirectory first(nodeConfig("n1"));
   SharedFileClusterStateDirectory second(nodeConfig("n2"));
   ClusterLockDirectory::Entity db{"db", Category::OwnedDatabase};
   ASSERT_TRUE(first.request(db, Mode::Exclusive));
   // Another node's release leaves the holder's entry as it was.
   second.release(db);
   auto placement = second.entryPlacement(db);
   ASSERT_TRUE(placement);
   ASSERT_EQ(placement->nodes.size(), 1u);
   EXPECT_EQ(placement->nodes[0].nodeId, "n1");
   EXPECT_FALSE(second.request(db, Mode::Exclusive));
   first.release(db);
   EXPECT_TRUE(second.request(db, Mode::Exclusive));

   // A node that took an entry twice and gives it up leaves no empty entry that would refuse
   // every exclusive request.
   ClusterLockDirectory::Entity ws{"ws", Category::Workspace};
   ASSERT_TRUE(first.request(ws, Mode::Shared));
   ASSERT_TRUE(first.request(ws, Mode::Shared));
   // Holds aren't counted: one release undoes both shared requests, and the entry is gone.
   first.release(ws);
   EXPECT_FALSE(first.entryPlacement(ws));
   EXPECT_TRUE(second.request(ws, Mode::Exclusive));
}

TEST_F(SharedFileTest, ASecondRunningNodeWithTheSameIdIsRefused) {
   {
      // The ports 9000 and 9001 show whose record is in the file after the refusal.
      SharedFileClusterStateDirectory running(nodeConfig("n1", 9000));
      norda::test::expectRuntimeError([&] { SharedFileClusterStateDirectory duplicate(nodeConfig("n1", 9001)); }, "55000",
         "A running node of the cluster already has the node id 'n1'.");
      // The refused node left the running node's record alone.
      auto nodes = running.listAllNodes();
      ASSERT_EQ(nodes.size(), 1u);
      EXPECT_EQ(nodes[0].port, 9000);
   }
   // Once the first has gone, the id is free again.
   SharedFileClusterStateDirectory restarted(nodeConfig("n1", 9002));
   EXPECT_EQ(restarted.listAllNodes().at(0).port, 9002);
}

// Fields are divided by `|` and records by line breaks, with no escaping, so a value containing
// either would shift the fields after it. Both a node id and an entry key are tried, and the file
// must stay as it was.
TEST_F(SharedFileTest, ValuesThatWouldChangeTheFieldsOfALineAreRefused) {
   for (std::string id : {"a|b", "a\nb", "a\rb"})
      norda::test::expectRuntimeError([&] { SharedFileClusterStateDirectory node(nodeConfig(id)); }, "22023",
         "The value '" + id + "' cannot be kept in the shared cluster file: it holds '|' or a line break.");
   EXPECT_EQ(contentOf(file), "");

   SharedFileClusterStateDirectory node(nodeConfig("n1"));
   std::string before = contentOf(file);
   // Written as it stands, this key would fill three fields of the entry line and put `Exclusive`
   // and `n9` where type and mode belong.
   norda::test::expectRuntimeError([&] { node.request({"x|Exclusive|n9", Category::OwnedDatabase}, Mode::Shared); }, "22023",
      "The value 'x|Exclusive|n9' cannot be kept in the shared cluster file: it holds '|' or a line break.");
   EXPECT_EQ(contentOf(file), before);
}

// Places a symbolic link first at the path of the prepared text and then at the shared file
// itself. In both cases the link's target must keep its content.
TEST_F(SharedFileTest, TheFileIsReplacedWholeAndNeverWrittenThroughALink) {
   boost::filesystem::path victim = directory.path / "victim.txt";
   writeFile(victim, "keep");
   // A link where the next text is prepared, or a file a writer left there when it died.
   boost::filesystem::create_symlink(victim, file.string() + ".new");
   {
      SharedFileClusterStateDirectory node(nodeConfig("n1"));
      EXPECT_EQ(node.listAllNodes().size(), 1u);
      // Nothing is left at the `.new` path after the write, neither the planted link nor a
      // prepared file.
      EXPECT_FALSE(boost::filesystem::exists(file.string() + ".new"));
      // The mask 0007 picks the permission bits for others, which must all be clear.
      EXPECT_EQ(boost::filesystem::status(file).permissions() & 0007, 0);
   }
   EXPECT_EQ(contentOf(victim), "keep");

   // The shared file itself is never opened through a link either.
   boost::filesystem::remove(file);
   // The node of the inner scope has deregistered by now, so no live object depends on the file
   // replaced here.
   boost::filesystem::create_symlink(victim, file);
   EXPECT_THROW(SharedFileClusterStateDirectory node(nodeConfig("n1")), std::system_error);
   EXPECT_EQ(contentOf(victim), "keep");
}

TEST_F(SharedFileTest, MigrationsAreKeptInTheFile) {
   SharedFileClusterStateDirectory node(nodeConfig("n1"));
   ClusterStateDirectory::Entity key{"db", Category::OwnedDatabase};
   EXPECT_FALSE(node.retrieveMigration(key));
   node.addMigration(key, std::chrono::minutes(5));
   EXPECT_EQ(node.retrieveMigration(key)->nodeId, "n1");
   node.addMigrationDatabase(key, DatabaseId("sales", std::nullopt));
   node.updateMigrationDatabase(key, DatabaseId("sales", std::nullopt), true);
   // Replaces node, ready flag and expiration together but keeps the databases; the copy fetched
   // next still has `sales` marked as uploaded.
   node.updateMigration(key, "n2", true, std::chrono::minutes(10));
   auto migration = node.retrieveMigration(key);
   ASSERT_TRUE(migration);
   EXPECT_EQ(migration->nodeId, "n2");
   EXPECT_TRUE(migration->ready);
   auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   // Shows that the expiration was replaced: the first one was five minutes after an earlier
   // moment and can't exceed `now` plus 300 seconds, while the new one lies about 600 seconds
   // ahead.
   EXPECT_GT(migration->expirationDate, uint64_t(now + 5 * 60));
   node.updateMigration(key, std::nullopt, false, std::chrono::minutes(1));
   EXPECT_FALSE(node.retrieveMigration(key)->nodeId.has_value());
   EXPECT_FALSE(node.retrieveMigration(key)->ready);
   // Reads the copy fetched before the second update, not the current record.
   ASSERT_EQ(migration->databases.size(), 1u);
   EXPECT_TRUE(migration->databases[0].uploaded);
   EXPECT_EQ(node.listMigrations().size(), 1u);
   EXPECT_TRUE(node.removeMigration(key));
   // Removing an absent migration returns false instead of throwing.
   EXPECT_FALSE(node.removeMigration(key));
}

// Follows the table from empty through two databases and back, then reads hand-written content. A
// refused operation must leave the text exactly as it was.
TEST_F(SharedFileTest, TheDatabaseDirectoryMapsOwnedDatabasesToStorage) {
   SharedFileDatabaseDirectoryConfig config{"s3", file};
   SharedFileDatabaseDirectory databases(config);
   EXPECT_EQ(databases.getDefaultOwnedDatabaseStorageProvider(), "s3");
   DatabaseId sales("norda.db:sales", std::nullopt), stock("norda.db:stock", std::nullopt);

   // An unknown database resolves to a default StorageIdentifier, without an error and without
   // adding to the file; unregistering it throws.
   EXPECT_EQ(databases.resolveOwnedDatabase(sales), StorageIdentifier{});
   EXPECT_EQ(contentOf(file), "");
   norda::test::expectRuntimeError([&] { databases.unregisterDatabase(sales); }, "58000",
      "Tried to unregister a database that is not in the directory");

   databases.registerDatabase(sales, {"/a/sales.db", "file"});
   std::string registered = contentOf(file);
   // The line holds the quoted key, the provider, then the path, the reverse of the braces in
   // `{"/a/sales.db", "file"}`.
   EXPECT_EQ(registered, "\"norda.db:sales\"|file|/a/sales.db\n");
   norda::test::expectRuntimeError([&] { databases.registerDatabase(sales, {"/b", "s3"}); }, "58000",
      "Tried to register a database that is already in the directory");
   EXPECT_EQ(contentOf(file), registered);
   databases.registerDatabase(stock, {"stock", "s3"});
   EXPECT_EQ(databases.resolveOwnedDatabase(sales), (StorageIdentifier{"/a/sales.db", "file"}));
   databases.unregisterDatabase(sales);
   databases.unregisterDatabase(stock);
   // Unlike contentOf, file_size throws for a missing path, so this also proves that the emptied
   // file still exists.
   EXPECT_EQ(boost::filesystem::file_size(file), 0u);

   // A key written twice resolves to its first line.
   writeFile(file, "\"norda.db:sales\"|file|/first\n\"norda.db:sales\"|file|/second\n");
   EXPECT_EQ(databases.resolveOwnedDatabase(sales).path, "/first");

   // A line that lost a piece is refused, not dropped with its database at the next rewrite.
   const std::string damaged = "\"norda.db:sales\"||/first\n\"norda.db:stock\"|s3|stock\n";
   writeFile(file, damaged);
   norda::test::expectRuntimeError([&] { databases.registerDatabase(DatabaseId("norda.db:other", std::nullopt), {"o", "s3"}); },
      "58000", "The shared database file holds a malformed line: \"norda.db:sales\"||/first");
   EXPECT_EQ(contentOf(file), damaged);
}

// Runs the three operations against a path whose folder is missing. The caller sees SQLSTATE 58P01
// with a message naming the operation, and the log keeps the cause.
TEST_F(SharedFileTest, AFileErrorOfTheDatabaseDirectoryIsLoggedAndKeepsItsState) {
   norda::test::LogCapture capture;
   SharedFileDatabaseDirectory databases(SharedFileDatabaseDirectoryConfig{"s3", file.parent_path() / "missing" / "databases"});
   DatabaseId sales("norda.db:sales", std::nullopt);
   // The folder does not exist: the open fails with ENOENT, an undefined file.
   struct Case {
      std::function<void()> operation;
      const char* message;
   };
   for (const Case& c : std::vector<Case>{
           {[&] { databases.registerDatabase(sales, {"s", "s3"}); }, "Norda was unable to register the database in the DatabaseDirectory."},
           {[&] { databases.unregisterDatabase(sales); }, "Norda was unable to unregister the database in the DatabaseDirectory."},
           {[&] { databases.resolveOwnedDatabase(sales); }, "Norda was unable to resolve the database in the DatabaseDirectory."},
        })
      norda::test::expectRuntimeError(c.operation, "58P01", c.message);
   auto records = capture.records("runtime-exception");
   // One record for each operation, so the last one belongs to the resolve.
   ASSERT_EQ(records.size(), 3u);
   const JSONNode& v = records.back()->findChild("v");
   // The log carries the general code 58000, although the exception thrown to the caller has
   // 58P01.
   EXPECT_EQ(v.findChild("error").readString(), "58000");
   EXPECT_EQ(v.findChild("msg").readString(), "Norda was unable to resolve the database in the DatabaseDirectory.");
   // The id is logged in parts: the key `norda.db:sales` gives the name `sales`.
   EXPECT_EQ(v.findChild("id").findChild("name").readString(), "sales");
   EXPECT_EQ(v.findChild("exception").findChild("type").readString(), "system_error");
}

}
}
