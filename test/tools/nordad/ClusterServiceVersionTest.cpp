// A shared-file cluster that also lists a node of a newer service version only: the versions every
// node supports are then none, so a client that names its version is refused by a node that checks
// it, and served without a version by a node started with the compatibility validation disabled.
#include "OwnedDatabaseCluster.hpp"

#include "ProgramRunner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

class ClusterServiceVersion : public ::testing::Test {
   protected:
   void SetUp() override {
      // The record of a node that speaks 1.0 only; it stays, as the file has no leases.
      std::ofstream((folder.path / "cluster.txt").string()) << "newer|1|pool|127.0.0.1|1|0|v|1.0|1.0\n---\n---\n---\n";
      checking = std::make_unique<ServedNordad>(nodeArguments("a"));
      ASSERT_TRUE(checking->ready()) << checking->failure();
      std::vector<std::string> arguments = nodeArguments("b");
      arguments.push_back("--disable-compatibility-validation=true");
      unchecking = std::make_unique<ServedNordad>(arguments);
      ASSERT_TRUE(unchecking->ready()) << unchecking->failure();
   }

   std::vector<std::string> nodeArguments(const std::string& id) const {
      return {R"(--cluster-config={"cluster_state_directory": {"type": "shared_file", "dir_file_path": ")" +
         (folder.path / "cluster.txt").string() + R"(", "node_id": ")" + id +
         R"(", "resource_pool": "pool", "address": "127.0.0.1"},
         "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"}})"};
   }

   ScratchDirectory folder;
   // Ended before the folder, on every exit path.
   std::unique_ptr<ServedNordad> checking;
   std::unique_ptr<ServedNordad> unchecking;
};

TEST_F(ClusterServiceVersion, OnlyANodeWithoutValidationServesAVersionTheClusterLacks) {
   ClusterSession refused(checking->listeningPort(), ":main", false, "", "norda_service_version=0.0");
   EXPECT_FALSE(refused.connected());
   EXPECT_EQ(refused.refusal(), "0AS02") << refused.errorText();
   EXPECT_NE(refused.errorText().find("Unsupported `norda_service_version`. Version number not in range in the cluster"),
      std::string::npos) << refused.errorText();

   ClusterSession served(unchecking->listeningPort(), ":main", false, "", "norda_service_version=0.0");
   ASSERT_TRUE(served.connected()) << served.errorText();
   EXPECT_EQ(served.run("SELECT 1"), "1\n");
   EXPECT_TRUE(pollUntil([&] { return unchecking->output().find("connection-startup-version-unchecked") != std::string::npos; }))
      << unchecking->output();

   // A client that names no version is not checked by either.
   ClusterSession unnamed(checking->listeningPort(), ":main", false);
   ASSERT_TRUE(unnamed.connected()) << unnamed.errorText();
   EXPECT_EQ(unnamed.run("SELECT 1"), "1\n");
}

}
}
