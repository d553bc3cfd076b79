// What the cluster node tests share: the owned database a node makes and keeps open, the shared
// folder of the cluster's owned databases, and the check that a client of another node is sent to
// the holder (or refused without redirects).
#pragma once

#include "ClusterSession.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace server::test {

// Generous: only a hung test reaches it.
constexpr auto clusterPatience = std::chrono::seconds(120);

// Polls every 50 ms, not faster: a poll may open a connection to the state store.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::seconds timeout = clusterPatience) {
   auto deadline = std::chrono::steady_clock::now() + timeout;
   while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
   return true;
}

// The owned database the tests make, and what its committed rows add up to.
constexpr const char* ownedDatabase = "norda.db:sales";
constexpr const char* sumOfRows = "SELECT count(*), sum(x) FROM t";
constexpr const char* committedRows = "100|5050\n";

// The owned databases of the cluster are files of one shared folder, mapped by a shared directory
// file there: the "database_directory" member of the nodes' cluster_config and the arguments that
// put new databases into the folder.
struct OwnedDatabaseStorage {
   std::string configMember() const {
      return R"("database_directory": {"type": "shared_file", "default_owned_database_storage_provider": "file",
         "dir_file_path": ")" + (folder.path / "databases.txt").string() + R"("})";
   }
   std::vector<std::string> arguments() const {
      return {"--database-directory=" + folder.path.string(), "--database-dir-whitelist=*"};
   }

   ScratchDirectory folder;
};

// The node makes the owned database with 100 committed rows; the session it returns keeps the
// database open there, so that the node holds it exclusively.
inline std::unique_ptr<ClusterSession> holdOwnedDatabase(ServedNordad& node) {
   {
      ClusterSession maker(node.listeningPort(), node.databasePath(), false);
      EXPECT_EQ(maker.run(std::string("CREATE DATABASE \"") + ownedDatabase + "\""), "") << maker.errorText();
   }
   auto holder = std::make_unique<ClusterSession>(node.listeningPort(), ownedDatabase, false);
   EXPECT_TRUE(holder->connected()) << holder->errorText();
   std::string values;
   for (int x = 1; x <= 100; ++x) values += (x > 1 ? ", (" : "(") + std::to_string(x) + ")";
   EXPECT_EQ(holder->run("CREATE TABLE t (x integer)"), "");
   EXPECT_EQ(holder->run("INSERT INTO t VALUES " + values), "");
   EXPECT_EQ(holder->run(sumOfRows), committedRows);
   return holder;
}

// A client of the other node that allows redirects ends at the holder and reads the committed rows; one
// that does not is refused with 55000.
inline void expectSentToHolder(const ServedNordad& holder, const ServedNordad& other) {
   ClusterSession redirected(other.listeningPort(), ownedDatabase, true);
   ASSERT_TRUE(redirected.connected()) << redirected.errorText();
   EXPECT_EQ(redirected.port(), holder.listeningPort());
   EXPECT_EQ(redirected.run(sumOfRows), committedRows);
   ClusterSession refused(other.listeningPort(), ownedDatabase, false);
   EXPECT_FALSE(refused.connected());
   EXPECT_EQ(refused.refusal(), "55000") << refused.errorText();
}

}
