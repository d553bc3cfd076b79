// Three nordad nodes sharing their cluster state in a private PostgreSQL server: they are listed
// while they serve, a client is sent to the node that holds its database, a killed node's row and
// holds go once its lease has run out and another node opens its database, a node stopped past its
// lease stops serving and commits nothing when it runs again, and so does one cut off from the
// server (node c reaches it through a relay the test can cut); a short stop of the server is outlived.
#include "OwnedDatabaseCluster.hpp"

#include "test/distributed/PostgresStateStore.hpp"
#include "test/distributed/TcpProxy.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace server::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* nodes = "norda_service.norda_service_nodes";

// Lets a stopped process run again whatever way the test ends, so that it can be ended.
class ContinueAtExit {
   public:
   explicit ContinueAtExit(pid_t process) : process(process) {}
   ~ContinueAtExit() { ::kill(process, SIGCONT); }
   ContinueAtExit(const ContinueAtExit&) = delete;
   ContinueAtExit& operator=(const ContinueAtExit&) = delete;

   private:
   pid_t process;
};

class PostgresClusterNodes : public ::testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(store.ready()) << store.failure();
      proxy.emplace(store.port());
      for (size_t node = 0; node < served.size(); ++node) {
         served[node] = std::make_unique<ServedNordad>(nodeArguments(node == 2 ? proxy->port() : store.port()));
         ASSERT_TRUE(served[node]->ready()) << served[node]->failure();
      }
      ASSERT_TRUE(pollUntil([&] { return store.query(std::string("select count(*) from ") + nodes + " where status = 1") == "3"; }))
         << store.query(std::string("select string_agg(id || ':' || status, ',') from ") + nodes);
   }

   virtual const char* leaseTimeout() const { return "4s"; }

   std::vector<std::string> nodeArguments(int port) const {
      std::vector<std::string> arguments{R"(--cluster-config={"cluster_state_directory": {"type": "postgres", "external_address": "127.0.0.1",
         "resource_pool": "pool", "postgres_host": "127.0.0.1", "postgres_port": )" + std::to_string(port) +
            R"(, "postgres_user": "postgres", "postgres_password": "unused", "postgres_database": "cluster",
         "postgres_sslmode": "disable", "postgres_timeout": "1s", "lease_timeout": ")" + leaseTimeout() + R"("}, )" +
         storage.configMember() + R"(, "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"},
         "load_publish_interval": "500ms"})"};
      for (const std::string& argument : storage.arguments()) arguments.push_back(argument);
      return arguments;
   }

   std::unique_ptr<ClusterSession> holdOwnedDatabaseOnA() { return holdOwnedDatabase(*served[0]); }

   // The ids of the serving nodes, by port.
   std::string idOf(const ServedNordad& node) {
      return store.query(std::string("select id from ") + nodes + " where port = " + std::to_string(node.listeningPort()));
   }
   std::string count(const std::string& table, const std::string& condition) {
      return store.query("select count(*) from norda_service." + table + " where " + condition);
   }

   norda::test::PostgresStateStore store;
   std::optional<norda::test::TcpProxy> proxy;
   OwnedDatabaseStorage storage;
   // Ended before the relay and the store, on every exit path.
   std::array<std::unique_ptr<ServedNordad>, 3> served;
};

TEST_F(PostgresClusterNodes, EveryNodeIsListedWithThePortItListensAt) {
   for (auto& node : served) EXPECT_FALSE(idOf(*node).empty()) << node->listeningPort();
   EXPECT_EQ(count("norda_service_nodes", "address = '127.0.0.1' and lease_timeout = 4000"), "3");
}

TEST_F(PostgresClusterNodes, AKilledNodesRowAndHoldsGoOnceItsLeaseHasRunOut) {
   std::string a = idOf(*served[0]);
   ASSERT_FALSE(a.empty());
   // A hold of the node, as its lock registry would take for an owned database.
   store.query("insert into norda_service.norda_service_locks values (" + a + ", 3, 'sales', 1)");
   served[0]->kill();
   // The other nodes' publications delete the row within about a lease; two leases are given.
   ASSERT_TRUE(pollUntil([&] { return count("norda_service_nodes", "id = " + a) == "0"; }, 60s));
   EXPECT_EQ(count("norda_service_locks", "node_id = " + a), "0");
   EXPECT_EQ(count("norda_service_nodes", "status = 1"), "2");
   EXPECT_TRUE(served[1]->running());
   EXPECT_TRUE(served[2]->running());
}

TEST_F(PostgresClusterNodes, ANodeStoppedPastItsLeaseEndsWhenItRunsAgain) {
   std::string a = idOf(*served[0]);
   ASSERT_FALSE(a.empty());
   pid_t process = served[0]->processId();
   ContinueAtExit resume(process);
   ASSERT_EQ(::kill(process, SIGSTOP), 0);
   ASSERT_TRUE(pollUntil([&] { return count("norda_service_nodes", "id = " + a) == "0"; }, 60s));
   ASSERT_EQ(::kill(process, SIGCONT), 0);
   EXPECT_TRUE(pollUntil([&] { return !served[0]->running(); })) << served[0]->output();
   EXPECT_NE(served[0]->output().find("cluster-lease-expired"), std::string::npos) << served[0]->output();
   EXPECT_EQ(count("norda_service_nodes", "id = " + a), "0");
   EXPECT_TRUE(served[1]->running());
}

TEST_F(PostgresClusterNodes, ANodeCutOffFromTheStateEndsAndRegistersAnewOnceItIsBack) {
   std::string c = idOf(*served[2]);
   ASSERT_FALSE(c.empty());
   proxy->cut();
   EXPECT_TRUE(pollUntil([&] { return !served[2]->running(); })) << served[2]->output();
   EXPECT_NE(served[2]->output().find("cluster-lease-expired"), std::string::npos) << served[2]->output();
   EXPECT_TRUE(served[0]->running());
   EXPECT_TRUE(served[1]->running());
   ASSERT_TRUE(pollUntil([&] { return count("norda_service_nodes", "id = " + c) == "0"; }, 60s));

   proxy->restore();
   served[2] = std::make_unique<ServedNordad>(nodeArguments(proxy->port()));
   ASSERT_TRUE(served[2]->ready()) << served[2]->failure();
   ASSERT_TRUE(pollUntil([&] { return !idOf(*served[2]).empty(); }));
   EXPECT_NE(idOf(*served[2]), c);
   EXPECT_EQ(count("norda_service_nodes", "status = 1"), "3");
}

TEST_F(PostgresClusterNodes, AClientIsSentToTheNodeThatHoldsItsDatabase) {
   std::unique_ptr<ClusterSession> holder = holdOwnedDatabaseOnA();
   EXPECT_EQ(count("norda_service_locks", "node_id = " + idOf(*served[0]) + " and entity_type = 3 and access_mode = 1"), "1");
   for (size_t node : {1, 2}) expectSentToHolder(*served[0], *served[node]);
}

TEST_F(PostgresClusterNodes, AKilledHoldersDatabaseOpensOnAnotherNodeWithEveryCommittedRow) {
   std::unique_ptr<ClusterSession> holder = holdOwnedDatabaseOnA();
   // Never committed: the killed node's open transaction.
   EXPECT_EQ(holder->run("BEGIN"), "");
   EXPECT_EQ(holder->run("INSERT INTO t VALUES (1000)"), "");
   std::string a = idOf(*served[0]);
   served[0]->kill();
   ASSERT_TRUE(pollUntil([&] { return count("norda_service_nodes", "id = " + a) == "0"; }, 60s));
   EXPECT_EQ(count("norda_service_locks", "node_id = " + a), "0");
   ClusterSession reader(served[1]->listeningPort(), ownedDatabase, false);
   ASSERT_TRUE(reader.connected()) << reader.errorText();
   EXPECT_EQ(reader.run(sumOfRows), committedRows);
   EXPECT_EQ(count("norda_service_locks", "node_id = " + idOf(*served[1]) + " and entity_type = 3"), "1");
}

TEST_F(PostgresClusterNodes, ANodeStoppedPastItsLeaseCommitsNothingWhenItRunsAgain) {
   std::unique_ptr<ClusterSession> holder = holdOwnedDatabaseOnA();
   EXPECT_EQ(holder->run("BEGIN"), "");
   EXPECT_EQ(holder->run("INSERT INTO t VALUES (1000)"), "");
   std::string a = idOf(*served[0]);
   pid_t process = served[0]->processId();
   ContinueAtExit resume(process);
   ASSERT_EQ(::kill(process, SIGSTOP), 0);
   ASSERT_TRUE(pollUntil([&] { return count("norda_service_nodes", "id = " + a) == "0"; }, 60s));
   // Waiting in the node's socket when it runs again: it refuses the commit or has ended first.
   ASSERT_TRUE(holder->send("COMMIT"));
   ASSERT_EQ(::kill(process, SIGCONT), 0);
   std::string answer = holder->await(clusterPatience);
   EXPECT_TRUE(answer == "ERROR 57P03 Cluster Lease has expired" || answer == "CLOSED") << answer;
   EXPECT_TRUE(pollUntil([&] { return !served[0]->running(); })) << served[0]->output();
   ClusterSession reader(served[1]->listeningPort(), ownedDatabase, false);
   ASSERT_TRUE(reader.connected()) << reader.errorText();
   EXPECT_EQ(reader.run(sumOfRows), committedRows);
}

// Leases long enough that a stop of the server for two seconds and its start-up fit in one.
class PostgresClusterOutage : public PostgresClusterNodes {
   protected:
   const char* leaseTimeout() const override { return "10s"; }
};

TEST_F(PostgresClusterOutage, AStateStoreStoppedForTwoSecondsIsOutlived) {
   std::unique_ptr<ClusterSession> holder = holdOwnedDatabaseOnA();
   std::string a = idOf(*served[0]);
   ASSERT_TRUE(store.restart(2s)) << store.failure();
   std::string restarted = store.query("select now()");
   // Every node reconnects and renews its lease.
   EXPECT_TRUE(pollUntil([&] { return count("norda_service_nodes", "last_heartbeat > '" + restarted + "'") == "3"; }))
      << store.query(std::string("select string_agg(id || ':' || last_heartbeat, ',') from ") + nodes);
   for (auto& node : served) EXPECT_TRUE(node->running()) << node->output();
   EXPECT_EQ(idOf(*served[0]), a);
   EXPECT_EQ(count("norda_service_locks", "node_id = " + a + " and entity_type = 3"), "1");
   EXPECT_EQ(holder->run("INSERT INTO t VALUES (1000)"), "");
   EXPECT_EQ(holder->run(sumOfRows), "101|6050\n");
   ClusterSession redirected(served[1]->listeningPort(), ownedDatabase, true);
   ASSERT_TRUE(redirected.connected()) << redirected.errorText();
   EXPECT_EQ(redirected.port(), served[0]->listeningPort());
   EXPECT_EQ(redirected.run(sumOfRows), "101|6050\n");
}

// A database without the cluster's tables: the node's registration fails at every attempt and is
// retried without end, the node never serves, until it is stopped; SIGTERM then ends it within a
// deadline.
TEST(PostgresClusterRegistration, ANodeWithoutTheClusterTablesRetriesUntilItIsStopped) {
   norda::test::PostgresStateStore store;
   ASSERT_TRUE(store.ready()) << store.failure();
   store.createEmptyDatabase("bare");
   ScratchDirectory directory, logs;
   std::string database = (directory.path / "main.norda").string();
   std::string logDir = "--log-dir=" + logs.path.string();
   ProgramResult configured =
      runNordad(directory, {logDir, "configure", "--database", database, "--init-user", "harness", "--no-password"});
   ASSERT_EQ(configured.exitCode, 0) << configured.err;
   ServerProcess node(directory, {logDir, "run", "--database", database, "--no-password", "--listen-connection",
      "krv.tcp://127.0.0.1:auto", R"(--cluster-config={"cluster_state_directory": {"type": "postgres",
         "external_address": "127.0.0.1", "resource_pool": "pool", "postgres_host": "127.0.0.1", "postgres_port": )" +
         std::to_string(store.port()) + R"(, "postgres_user": "postgres", "postgres_password": "unused",
         "postgres_database": "bare", "postgres_sslmode": "disable", "postgres_timeout": "1s", "lease_timeout": "4s"},
         "connection_router": {"type": "single_instance"}, "load_publish_interval": "500ms"})"});
   auto output = [&] { return readFile(directory.path / "stdout.txt") + readFile(directory.path / "stderr.txt") + logText(logs.path); };
   // The first failure is logged; the attempts go on, each a transaction the server rolls back.
   ASSERT_TRUE(pollUntil([&] { return logText(logs.path).find("cluster-operation-warning") != std::string::npos; }, 60s))
      << output();
   auto rollbacks = [&] {
      return std::stoll(store.query("select xact_rollback from pg_stat_database where datname = 'bare'"));
   };
   long long seen = rollbacks();
   EXPECT_TRUE(pollUntil([&] { return rollbacks() >= seen + 3; }, 60s)) << output();
   EXPECT_TRUE(node.running()) << output();
   EXPECT_EQ(logText(logs.path).find("server-ready"), std::string::npos) << output();
   node.signal(SIGTERM);
   std::optional<int> exit = node.waitForExit(60s);
   ASSERT_TRUE(exit.has_value()) << output();
   // The start-up is abandoned in order: the signal ends the waiting start-up or the next attempt.
   EXPECT_EQ(*exit, 1) << output();
   std::string text = logText(logs.path);
   EXPECT_TRUE(text.find("server-shutdown-signal") != std::string::npos ||
               text.find("Shutdown called before retry") != std::string::npos) << output();
}

}
}
