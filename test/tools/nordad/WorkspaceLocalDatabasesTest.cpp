// Two nordad nodes a and b sharing their cluster state in one file, with transient databases kept
// after use: a LOCAL database lives in the workspace of the session that makes it, is reached by every
// session of that workspace (one of another node is sent to the workspace's node), is unknown to other
// workspaces, and is gone with its workspace once nothing holds it any longer.
#include "OwnedDatabaseCluster.hpp"

#include "ProgramRunner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

constexpr std::array<const char*, 2> nodeIds{"a", "b"};
constexpr const char* makeLocal = "CREATE LOCAL DATABASE scratch persistence = transient";
constexpr const char* attachLocal = "ATTACH LOCAL DATABASE scratch AS s";
constexpr const char* sumOfLocalRows = "SELECT count(*), sum(x) FROM s.public.t";

// The refusal of the LOCAL database of the workspace where it does not exist.
std::string missing(const std::string& workspace) {
   std::string id = "\"norda.db:scratch\"(workspace \"" + workspace + "\")";
   return "ERROR 58S01 There was an error during loading database " + id + ": The database " + id + " does not exist.";
}

class WorkspaceLocalDatabases : public ::testing::Test {
   protected:
   void SetUp() override {
      for (size_t node = 0; node < served.size(); ++node) {
         served[node] = std::make_unique<ServedNordad>(nodeArguments(nodeIds[node]));
         ASSERT_TRUE(served[node]->ready()) << served[node]->failure();
      }
      ASSERT_TRUE(pollUntil([&] {
         std::string text = "\n" + clusterFile();
         for (const char* id : nodeIds)
            if (text.find(std::string("\n") + id + "|1|pool|") == std::string::npos) return false;
         return true;
      })) << clusterFile();
   }

   // The transient provider keeps a database for a while after its last user let it go: long enough
   // for the next statement on a loaded machine, short enough to watch it go.
   std::vector<std::string> nodeArguments(const std::string& id) const {
      return {R"(--cluster-config={"cluster_state_directory": {"type": "shared_file", "dir_file_path": ")" +
                 (folder.path / "cluster.txt").string() + R"(", "node_id": ")" + id +
                 R"(", "resource_pool": "pool", "address": "127.0.0.1"},
                 "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"}})",
         R"(--storage-providers={"providers": [{"type": "single-file", "name": "file", "default-directory": ")" +
            folder.path.string() + R"("}, {"type": "transient-file", "name": "transient", "entry-limit": 8,
            "size-limit": "1g", "entry-lifetime": "20s"}], "default": "file", "default-transient": "transient"})"};
   }

   std::string clusterFile() const { return readFile(folder.path / "cluster.txt"); }
   bool holds(const std::string& id, const std::string& workspace) const {
      return clusterFile().find(workspace + "|workspace|Exclusive|" + id + "\n") != std::string::npos;
   }

   ScratchDirectory folder;
   // Ended before the folder, on every exit path.
   std::array<std::unique_ptr<ServedNordad>, 2> served;
};

TEST_F(WorkspaceLocalDatabases, ALocalDatabaseServesEverySessionOfItsWorkspaceAndGoesWithIt) {
   {
      ClusterSession maker(served[0]->listeningPort(), ":main", false, "ws1");
      ASSERT_TRUE(maker.connected()) << maker.errorText();
      EXPECT_EQ(maker.run(makeLocal), "");
      EXPECT_EQ(maker.run(makeLocal),
         "ERROR 42P04 The database \"norda.db:scratch\"(workspace \"ws1\") could not be created. The database "
         "\"norda.db:scratch\"(workspace \"ws1\") already exists.");
      EXPECT_EQ(maker.run(attachLocal), "");
      EXPECT_EQ(maker.run("CREATE TABLE s.public.t (x integer)"), "");
      EXPECT_EQ(maker.run("INSERT INTO s.public.t VALUES (1), (2), (3)"), "");
      EXPECT_EQ(maker.run(sumOfLocalRows), "3|6\n");

      // A session of the workspace that asks the other node is sent to the workspace's node and
      // finds the same database there.
      ClusterSession redirected(served[1]->listeningPort(), ":main", true, "ws1");
      ASSERT_TRUE(redirected.connected()) << redirected.errorText();
      EXPECT_EQ(redirected.port(), served[0]->listeningPort());
      EXPECT_EQ(redirected.run(attachLocal), "");
      EXPECT_EQ(redirected.run(sumOfLocalRows), "3|6\n");

      // The name is the workspace's: another workspace has no such database, nor one without workspace.
      ClusterSession stranger(served[0]->listeningPort(), ":main", false, "ws2");
      ASSERT_TRUE(stranger.connected()) << stranger.errorText();
      EXPECT_EQ(stranger.run(attachLocal), missing("ws2"));
      ClusterSession plain(served[0]->listeningPort(), ":main", false);
      ASSERT_TRUE(plain.connected()) << plain.errorText();
      EXPECT_EQ(plain.run(attachLocal),
         "ERROR 42P12 Local Databases require a workspace. Current Session has no associated workspace.");
   }
   // While it is kept, the workspace stays with the node that keeps it.
   EXPECT_TRUE(holds("a", "ws1")) << clusterFile();
   {
      ClusterSession refused(served[1]->listeningPort(), ":main", false, "ws1");
      EXPECT_FALSE(refused.connected());
      EXPECT_EQ(refused.refusal(), "55000") << refused.errorText();
   }
   // Once it is dropped, the workspace is free: a new session of it on the same node finds no
   // database of the name, and the workspace may move to the other node.
   EXPECT_TRUE(pollUntil([&] { return !holds("a", "ws1"); })) << clusterFile();
   {
      ClusterSession later(served[0]->listeningPort(), ":main", false, "ws1");
      ASSERT_TRUE(later.connected()) << later.errorText();
      EXPECT_EQ(later.run(attachLocal), missing("ws1"));
   }
   EXPECT_TRUE(pollUntil([&] { return !holds("a", "ws1"); })) << clusterFile();
   ClusterSession moved(served[1]->listeningPort(), ":main", false, "ws1");
   ASSERT_TRUE(moved.connected()) << moved.errorText();
   EXPECT_TRUE(holds("b", "ws1")) << clusterFile();
   EXPECT_EQ(moved.run(attachLocal), missing("ws1"));
}

}
}
