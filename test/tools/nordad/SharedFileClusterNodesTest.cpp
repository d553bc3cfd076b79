// Three nordad nodes a, b and c sharing their cluster state in one file: each is listed with the port
// it listens at, a client is sent to the node that holds its database or workspace or refused without redirects,
// a second running node with a taken id is refused at start, and a killed node's holds stay (the file
// has no leases) until a node with its id registers again.
#include "OwnedDatabaseCluster.hpp"

#include "ProgramRunner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

constexpr std::array<const char*, 3> nodeIds{"a", "b", "c"};

class SharedFileClusterNodes : public ::testing::Test {
   protected:
   void SetUp() override {
      for (size_t node = 0; node < served.size(); ++node) {
         served[node] = std::make_unique<ServedNordad>(nodeArguments(nodeIds[node]));
         ASSERT_TRUE(served[node]->ready()) << served[node]->failure();
      }
      ASSERT_TRUE(pollUntil([&] {
         for (size_t node = 0; node < served.size(); ++node)
            if (!listed(nodeIds[node], *served[node])) return false;
         return true;
      })) << clusterFile();
   }

   std::vector<std::string> nodeArguments(const std::string& id) const {
      std::vector<std::string> arguments{R"(--cluster-config={"cluster_state_directory": {"type": "shared_file",
         "dir_file_path": ")" + (storage.folder.path / "cluster.txt").string() + R"(", "node_id": ")" + id +
         R"(", "resource_pool": "pool", "address": "127.0.0.1"}, )" + storage.configMember() +
         R"(, "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"}})"};
      for (const std::string& argument : storage.arguments()) arguments.push_back(argument);
      return arguments;
   }

   std::string clusterFile() const { return readFile(storage.folder.path / "cluster.txt"); }
   // The node's record: serving, in the pool, at its address and the port it listens at.
   bool listed(const std::string& id, const ServedNordad& node) const {
      std::string record = "\n" + clusterFile();
      return record.find("\n" + id + "|1|pool|127.0.0.1|" + std::to_string(node.listeningPort()) + "|") != std::string::npos;
   }
   bool holds(const std::string& id, const std::string& entry = "sales|owneddatabase") const {
      return clusterFile().find(entry + "|Exclusive|" + id + "\n") != std::string::npos;
   }

   OwnedDatabaseStorage storage;
   // Ended before the shared folder, on every exit path.
   std::array<std::unique_ptr<ServedNordad>, 3> served;
};

TEST_F(SharedFileClusterNodes, AClientIsSentToTheNodeThatHoldsItsDatabase) {
   std::unique_ptr<ClusterSession> holder = holdOwnedDatabase(*served[0]);
   EXPECT_TRUE(holds("a")) << clusterFile();
   for (size_t node : {1, 2}) expectSentToHolder(*served[0], *served[node]);
}

TEST_F(SharedFileClusterNodes, ASessionsWorkspaceIsHeldByItsNodeWhileTheSessionLives) {
   {
      ClusterSession owner(served[0]->listeningPort(), ":main", false, "ws1");
      ASSERT_TRUE(owner.connected()) << owner.errorText();
      EXPECT_TRUE(holds("a", "ws1|workspace")) << clusterFile();
      ClusterSession redirected(served[1]->listeningPort(), ":main", true, "ws1");
      ASSERT_TRUE(redirected.connected()) << redirected.errorText();
      EXPECT_EQ(redirected.port(), served[0]->listeningPort());
      ClusterSession refused(served[2]->listeningPort(), ":main", false, "ws1");
      EXPECT_FALSE(refused.connected());
      EXPECT_EQ(refused.refusal(), "55000") << refused.errorText();
   }
   // The last session gone, the workspace is free for another node.
   EXPECT_TRUE(pollUntil([&] { return !holds("a", "ws1|workspace"); })) << clusterFile();
   ClusterSession taker(served[2]->listeningPort(), ":main", false, "ws1");
   ASSERT_TRUE(taker.connected()) << taker.errorText();
   EXPECT_EQ(taker.run("SELECT 1"), "1\n");
   EXPECT_TRUE(holds("c", "ws1|workspace")) << clusterFile();
}

TEST_F(SharedFileClusterNodes, ASecondRunningNodeWithATakenIdIsRefused) {
   ServedNordad duplicate(nodeArguments("b"));
   EXPECT_FALSE(duplicate.ready());
   EXPECT_NE(duplicate.output().find("A running node of the cluster already has the node id 'b'."), std::string::npos)
      << duplicate.output();
   EXPECT_TRUE(listed("b", *served[1])) << clusterFile();
   EXPECT_TRUE(served[1]->running());
}

TEST_F(SharedFileClusterNodes, AKilledNodesHoldsStayUntilItRegistersAgain) {
   std::unique_ptr<ClusterSession> holder = holdOwnedDatabase(*served[0]);
   // Never committed: the killed node's open transaction.
   EXPECT_EQ(holder->run("BEGIN"), "");
   EXPECT_EQ(holder->run("INSERT INTO t VALUES (1000)"), "");
   served[0]->kill();
   EXPECT_TRUE(holds("a")) << clusterFile();
   ClusterSession refused(served[1]->listeningPort(), ownedDatabase, false);
   EXPECT_FALSE(refused.connected());
   EXPECT_EQ(refused.refusal(), "55000") << refused.errorText();

   // Its record is replaced and its holds go with the old one.
   served[0] = std::make_unique<ServedNordad>(nodeArguments("a"));
   ASSERT_TRUE(served[0]->ready()) << served[0]->failure();
   EXPECT_TRUE(pollUntil([&] { return listed("a", *served[0]); })) << clusterFile();
   EXPECT_FALSE(holds("a")) << clusterFile();
   ClusterSession reader(served[1]->listeningPort(), ownedDatabase, false);
   ASSERT_TRUE(reader.connected()) << reader.errorText();
   EXPECT_EQ(reader.run(sumOfRows), committedRows);
   EXPECT_TRUE(holds("b")) << clusterFile();
}

}
}
