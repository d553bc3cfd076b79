// The PostgreSQL cluster state directory against a private PostgreSQL server: registration,
// holds, placement, listings, the lease, the retry frame, migrations and deregistration.
#include "distributed/PostgresClusterStateDirectory.hpp"

#include "distributed/CachingClusterStateDirectory.hpp"
#include "distributed/ClusterRouter.hpp"
#include "distributed/PostgresFaultInjection.hpp"
#include "PostgresStateStore.hpp"
#include "TcpProxy.hpp"
#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace norda::distributed::test {

namespace {

using namespace std::chrono_literals;
using norda::test::ownNode;
using norda::test::PostgresStateStore;
using Directory = PostgresClusterStateDirectory;
using Entry = ClusterLockDirectory::Entity;
using Mode = ClusterLockDirectory::AccessMode;
using Category = ClusterLockDirectory::EntityType;

// Fixture for the tests that need a server: one store serves the whole suite, while each test
// creates its own directories as nodes and starts with the node and migration tables emptied.
class PostgresClusterStateDirectoryTest : public ::testing::Test {
   protected:
   static void SetUpTestSuite() { store = std::make_unique<PostgresStateStore>(); }
   static void TearDownTestSuite() { store.reset(); }
   void SetUp() override {
      // A fatal failure in SetUp makes googletest skip the test body, so an unready store is
      // reported with its own message instead of as a string of query errors.
      ASSERT_TRUE(store->ready()) << store->failure();
      // Migrations are deleted by name because their rows outlive the node they were given to;
      // holds go with the node rows.
      store->query("delete from norda_service.norda_service_migrations; delete from norda_service.norda_service_nodes");
   }

   // A lease of 0 means the node never expires, so tests that don't deal with expiry need not
   // publish. Nodes made with the same address still differ by their ids.
   std::unique_ptr<Directory> node(std::chrono::milliseconds lease = 0ms, const std::string& address = "127.0.0.1") {
      return std::make_unique<Directory>(store->config(lease), ownNode(address));
   }
   // The count comes back as text, which is why callers compare with "1" and not 1. Table and
   // condition are pasted into the statement as they are, so they must already be valid SQL.
   std::string count(const std::string& table, const std::string& condition = "true") {
      return store->query("select count(*) from norda_service." + table + " where " + condition);
   }

   static std::unique_ptr<PostgresStateStore> store;
};

std::unique_ptr<PostgresStateStore> PostgresClusterStateDirectoryTest::store;

TEST(PostgresRetryDelay, DoublesFromTheBaseUpToTheMaximum) {
   struct Case {
      uint64_t failedAttempts;
      // The delay is the base times 2^(attempts - 1), capped: 9 attempts give 10 * 256 = 2560,
      // while 10 would give 5120 and are cut to 5000. With 64 or 1000 attempts the uncapped
      // product no longer fits in 64 bits, so these rows check that the cap holds there too.
      int64_t delay;
   } cases[] = {{0, 0}, {1, 10}, {2, 20}, {3, 40}, {9, 2560}, {10, 5000}, {11, 5000}, {64, 5000}, {1000, 5000}};
   for (const Case& c : cases)
      EXPECT_EQ(Directory::retryDelay(c.failedAttempts, 10ms, 5000ms).count(), c.delay) << c.failedAttempts;
}

// The directory's start record carries its configuration: never the password.
TEST(PostgresStateDirectoryConfig, ItsTextMasksThePassword) {
   PostgresClusterStateDirectoryConfig config;
   config.postgresHost = "db";
   config.postgresPassword = "very secret";
   std::string text = stateDirectoryJson(ClusterStateDirectoryChoice(config));
   // Searching for the secret itself catches a leak under any key, and the next check shows that
   // the field is masked rather than dropped.
   EXPECT_EQ(text.find("very secret"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("postgres_password": "****")"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("type": "postgres")"), std::string::npos) << text;
}

TEST(PostgresStateDirectoryConfig, AnUnverifiedConnectionToAnotherHostIsNoted) {
   struct Case {
      const char* host;
      PostgresSslMode mode;
      // VerifyCa still counts as unverified because libpq then checks the certificate chain but
      // not the host name. Loopback addresses, a socket directory (a host starting with a slash)
      // and an empty host are local, so their mode doesn't matter.
      bool unverified;
   } cases[] = {{"db.example.net", PostgresSslMode::Require, true}, {"10.1.2.3", PostgresSslMode::VerifyCa, true},
      {"db.example.net", PostgresSslMode::VerifyFull, false}, {"127.0.0.1", PostgresSslMode::Disable, false},
      {"localhost", PostgresSslMode::Prefer, false}, {"::1", PostgresSslMode::Disable, false},
      {"/var/run/postgresql", PostgresSslMode::Disable, false}, {"", PostgresSslMode::Disable, false}};
   for (const Case& c : cases) {
      PostgresClusterStateDirectoryConfig config;
      config.postgresHost = c.host;
      config.postgresSslMode = c.mode;
      EXPECT_EQ(Directory::isUnverifiedRemoteConnection(config), c.unverified) << c.host;
   }
}

TEST(PostgresConnectionPool, AFailedCreationGivesItsPlaceToAWaiter) {
   std::atomic<int> calls = 0;
   // The pool has room for a single connection. If a throwing factory kept that place occupied,
   // the second acquire would wait instead of calling the factory again; three calls for three
   // attempts show that the place is given back each time.
   Directory::ConnectionPool pool([&]() -> std::unique_ptr<Directory::Connection> {
      ++calls;
      throw RuntimeException(makeSqlstate("58000"), LocalizedString("test", "Could not connect to Postgres"));
   }, 1);
   for (int attempt = 0; attempt < 3; ++attempt) EXPECT_THROW(pool.acquire(), RuntimeException);
   EXPECT_EQ(calls.load(), 3);
   EXPECT_EQ(pool.idleCount(), 0);
}

TEST_F(PostgresClusterStateDirectoryTest, RegistrationAndRetriesAreLogged) {
   // The capture must exist before the node does, because the cluster-init record is written while
   // the directory is constructed.
   norda::test::LogCapture capture;
   auto a = node();
   {
      // The first three executions fail and the fourth succeeds, which gives the failed-attempts
      // value of 3 checked below. The block confines the fault plan to this one listing.
      norda::test::ScopedSetting<std::string> faults(libpqSpuriousException, "exec:1,exec:2,exec:3");
      EXPECT_EQ(a->listAllNodes().size(), 1u);
   }
   auto init = capture.only("cluster-init");
   const JSONNode& fields = init->findChild("v");
   EXPECT_EQ(fields.findChild("instance-id").readString(), a->nodeId());
   EXPECT_EQ(fields.findChild("cluster_state_directory").findChild("postgres_password").readString(), "****");
   // Only the first failure warns; the success after them tells how many there were.
   auto warning = capture.only("cluster-operation-warning");
   EXPECT_EQ(warning->findChild("v").findChild("operation").readString(), "list-node");
   auto resolved = capture.only("cluster-operation-warning-resolved");
   EXPECT_EQ(resolved->findChild("v").findChild("failed-attempts").readInt(), 3);
}

TEST_F(PostgresClusterStateDirectoryTest, ANodeIsListedOnceItServesAndLeavesWithItsRow) {
   auto a = node(0ms, "10.0.0.1");
   EXPECT_FALSE(a->nodeId().empty());
   EXPECT_EQ(count("norda_service_nodes", "id = " + a->nodeId()), "1");
   ASSERT_EQ(a->listAllNodes().size(), 1u);
   // Unset capabilities mean that this listing doesn't read them; an empty map, as listNodes
   // returns below, means that the node declares none.
   EXPECT_FALSE(a->listAllNodes()[0].capabilities.has_value());
   // The row exists from construction on, but listNodes leaves the node out until its status is
   // set to 1.
   EXPECT_TRUE(a->listNodes().empty());

   a->setPort(5433);
   a->setStatus(1);
   auto active = a->listNodes();
   ASSERT_EQ(active.size(), 1u);
   EXPECT_EQ(active[0].nodeId, a->nodeId());
   EXPECT_EQ(active[0].address, "10.0.0.1");
   EXPECT_EQ(active[0].port, 5433);
   EXPECT_EQ(active[0].status, 1);
   EXPECT_EQ(active[0].version, "test");
   ASSERT_TRUE(active[0].capabilities.has_value());
   EXPECT_TRUE(active[0].capabilities->empty());
   // A port once known stays.
   a->setPort(6000);
   EXPECT_EQ(a->listNodes()[0].port, 5433);

   // The hold is taken only so that the lock count after the reset can show that it disappears
   // together with the node row.
   ASSERT_TRUE(a->request(Entry{"sales", Category::OwnedDatabase}, Mode::Exclusive));
   // The id is copied first because the directory that knows it is destroyed on the next line.
   std::string id = a->nodeId();
   a.reset();
   EXPECT_EQ(count("norda_service_nodes", "id = " + id), "0");
   EXPECT_EQ(count("norda_service_locks"), "0");
}

TEST_F(PostgresClusterStateDirectoryTest, ANodesCapabilitiesAreListedWithItOnce) {
   auto info = ownNode();
   // The three entries cover a range open at the top, one open at the bottom and one open at both
   // ends; the quote in the second name checks that names are escaped in SQL.
   info.capabilities = std::map<std::string, NordaServiceVersionRange>{{"bulk_load", {NordaServiceVersion{1, 2}, std::nullopt}},
      {"it's", {std::nullopt, NordaServiceVersion{3, 4}}}, {"plain", {}}};
   Directory a(store->config(), info);
   auto plain = node();
   a.setStatus(1);
   plain->setStatus(1);
   // Only bulk_load has a minimum, so the other two rows store null there.
   EXPECT_EQ(store->query("select count(*) from norda_service.norda_service_capabilities where min_version is null"), "2");
   auto active = a.listNodes();
   // The first node has three capability rows and the second has none, yet each must appear
   // exactly once: capabilities must neither multiply a node nor hide one without them. The index
   // checks below also expect the nodes in the order they registered.
   ASSERT_EQ(active.size(), 2u);
   EXPECT_EQ(active[0].nodeId, a.nodeId());
   ASSERT_TRUE(active[0].capabilities.has_value());
   ASSERT_EQ(active[0].capabilities->size(), 3u);
   for (const auto& [name, range] : *info.capabilities) {
      auto listed = active[0].capabilities->find(name);
      ASSERT_NE(listed, active[0].capabilities->end()) << name;
      EXPECT_EQ(listed->second.minVersion, range.minVersion) << name;
      EXPECT_EQ(listed->second.maxVersion, range.maxVersion) << name;
   }
   ASSERT_TRUE(active[1].capabilities.has_value());
   EXPECT_TRUE(active[1].capabilities->empty());
   for (const auto& listed : a.listAllNodes()) EXPECT_FALSE(listed.capabilities.has_value());
}

// Through the caching directory, as a node uses it, a connection asking for a database another
// node holds is routed to that node; its access mode held otherwise is refused.
TEST_F(PostgresClusterStateDirectoryTest, AHeldDatabaseRoutesToItsHolder) {
   auto a = node(0ms, "10.0.0.1");
   a->setPort(5433);
   a->setStatus(1);
   // The caching directory takes over the node it wraps, so b is registered and later removed
   // through it.
   CachingClusterStateDirectory b(node(0ms, "10.0.0.2"), 500ms);
   b.setPort(5434);
   b.setStatus(1);
   // The hold belongs to a while the router works on b, so the decision can only come from what b
   // reads in the store.
   ASSERT_TRUE(a->request(Entry{"sales", Category::OwnedDatabase}, Mode::Exclusive));
   ClusterRouterConfig config;
   config.defaultResourcePool = "pool";
   ClusterRouter router(config, b);
   RoutingRequest request;
   request.targets.push_back({"sales", Category::OwnedDatabase, Mode::Exclusive});
   RoutingDecision decision = router.route(request);
   EXPECT_EQ(decision.method, RoutingDecision::Method::BoundTarget);
   ASSERT_EQ(decision.targetNodes.size(), 1u);
   EXPECT_EQ(decision.targetNodes[0].address, "10.0.0.1");
   EXPECT_EQ(decision.targetNodes[0].port, 5433);
   // The target stays the same and only the mode changes. In the message Shared prints as 0 and
   // Exclusive as 1.
   request.targets[0].accessMode = Mode::Shared;
   norda::test::expectRuntimeError([&] { router.route(request); }, "55000",
      "The connection router could not route to target sales, as the requested access mode 0 is incompatible to the access "
      "mode 1 with which that target is bound to a node.");
}

TEST_F(PostgresClusterStateDirectoryTest, APortOfZeroBeforeAnyIsKnownIsRefused) {
   auto a = node();
   norda::test::expectRuntimeError([&] { a->setPort(0); }, "58000",
      "No external port for the Cluster State Directory provided in the 'cluster_config' setting");
}

TEST_F(PostgresClusterStateDirectoryTest, HoldsFollowTheirModes) {
   auto a = node(), b = node(), c = node();
   // The quotes and backslashes check that entry names survive being written into SQL literals and
   // are found again by the same name.
   Entry shared{"it's a \\ workspace", Category::Workspace}, exclusive{"it's a \\ database", Category::OwnedDatabase};
   EXPECT_TRUE(a->request(shared, Mode::Shared));
   EXPECT_TRUE(b->request(shared, Mode::Shared));
   // Repeating a hold is granted and adds nothing: the placement below counts three nodes although
   // b asked twice.
   EXPECT_TRUE(b->request(shared, Mode::Shared));
   EXPECT_TRUE(c->request(shared, Mode::Shared));
   // Holding the entry in shared mode doesn't entitle a node to exclusive use while others share
   // it.
   EXPECT_FALSE(a->request(shared, Mode::Exclusive));
   EXPECT_FALSE(c->request(shared, Mode::Exclusive));

   EXPECT_TRUE(a->request(exclusive, Mode::Exclusive));
   EXPECT_TRUE(a->request(exclusive, Mode::Exclusive));
   EXPECT_FALSE(b->request(exclusive, Mode::Exclusive));
   EXPECT_FALSE(b->request(exclusive, Mode::Shared));
   // Even the holder is refused another mode; a hold isn't converted by a second request.
   EXPECT_FALSE(a->request(exclusive, Mode::Shared));
   // The same name in another category is another entry.
   EXPECT_TRUE(b->request(Entry{exclusive.name, Category::Session}, Mode::Exclusive));

   auto placement = c->entryPlacement(shared);
   ASSERT_TRUE(placement.has_value());
   EXPECT_EQ(placement->accessMode, Mode::Shared);
   EXPECT_EQ(placement->nodes.size(), 3u);
   placement = c->entryPlacement(exclusive);
   ASSERT_TRUE(placement.has_value());
   EXPECT_EQ(placement->accessMode, Mode::Exclusive);
   ASSERT_EQ(placement->nodes.size(), 1u);
   EXPECT_EQ(placement->nodes[0].nodeId, a->nodeId());
   // The holder is reported with status 1 although nothing in this test calls setStatus.
   EXPECT_EQ(placement->nodes[0].status, 1);
   EXPECT_FALSE(placement->nodes[0].capabilities.has_value());
   EXPECT_FALSE(c->entryPlacement(Entry{"free", Category::Workspace}).has_value());

   // A release takes only the releasing node's hold.
   b->release(exclusive);
   // Releasing something never held does nothing and raises no error.
   b->release(Entry{"never held", Category::Workspace});
   // Still refused, which shows that b's release above left a's hold in place.
   EXPECT_FALSE(b->request(exclusive, Mode::Exclusive));
   a->release(exclusive);
   EXPECT_TRUE(b->request(exclusive, Mode::Exclusive));
}

TEST_F(PostgresClusterStateDirectoryTest, OfNodesRacingForAFreeEntryExactlyOneGetsIt) {
   auto a = node(), b = node();
   for (int round = 0; round < 20; ++round) {
      // A new name in each round makes sure that the entry is free when both nodes ask for it.
      Entry entry{"race-" + std::to_string(round), Category::OwnedDatabase};
      std::atomic<int> granted = 0;
      // Both threads add to the same atomic, so the sum tells the outcomes apart: 0 means both
      // were refused, 2 means both believe they hold the entry, and only 1 is correct.
      std::thread other([&] { granted += b->request(entry, Mode::Exclusive) ? 1 : 0; });
      granted += a->request(entry, Mode::Exclusive) ? 1 : 0;
      other.join();
      EXPECT_EQ(granted.load(), 1) << entry.name;
   }
}

TEST_F(PostgresClusterStateDirectoryTest, AnExpiredNodeIsDeletedWithItsHoldsAndCanNoLongerAct) {
   norda::test::LogCapture capture;
   // Two seconds is short enough for a to expire within the test, and long enough for b to stay
   // alive by publishing about every 100 ms.
   auto a = node(2000ms), b = node(2000ms);
   std::atomic<bool> lost = false;
   a->setNodeLostHandler([&] { lost = true; });
   Entry database{"orders", Category::OwnedDatabase};
   ASSERT_TRUE(a->request(database, Mode::Exclusive));
   ASSERT_TRUE(a->request(Entry{"w", Category::Workspace}, Mode::Shared));
   ASSERT_TRUE(b->isLeaseValid());
   // b keeps its lease; a publishes no more and its row goes with the first publication after its lease.
   std::string id = a->nodeId();
   // Each publication by b does two jobs here: it renews b's own lease and clears away nodes whose
   // lease has run out. The loop repeats because a's row only goes once its two seconds have
   // passed.
   ASSERT_TRUE(norda::test::waitUntil([&] {
      b->publishLoad(0.5);
      std::this_thread::sleep_for(100ms);
      return count("norda_service_nodes", "id = " + id) == "0";
   }));
   EXPECT_EQ(count("norda_service_locks", "node_id = " + id), "0");
   EXPECT_EQ(capture.only("cluster-nodes-deleted")->findChild("v").findChild("node_ids").readString(), "[" + id + "]");
   // The entry was exclusively a's, so this grant shows that the expired node's hold no longer
   // blocks others.
   EXPECT_TRUE(b->request(database, Mode::Exclusive));
   EXPECT_TRUE(b->isLeaseValid());

   // The node judges its lease for itself, which is what stops it from acting on holds that others
   // may already have taken over.
   ASSERT_TRUE(norda::test::waitUntil([&] { return !a->isLeaseValid(); }));
   norda::test::expectRuntimeError([&] { a->request(database, Mode::Shared); }, "57P03", "Cluster lease expired");
   // The lease is not regained by a publication.
   a->publishLoad(0.1);
   EXPECT_FALSE(a->isLeaseValid());
   // The handler stays silent on this path: a publication after the lease has run out doesn't
   // report the node as lost, unlike one that finds the row missing while the lease still runs.
   EXPECT_FALSE(lost.load());
}

// The network to the store fails for less than a lease: the node reconnects and keeps its lease and holds.
TEST_F(PostgresClusterStateDirectoryTest, AShortOutageOfTheStoreIsOutlived) {
   norda::test::TcpProxy proxy(store->port());
   auto config = store->config(60000ms);
   // Only this node goes through the proxy. The store's own queries connect directly, so they keep
   // working while the proxy is cut.
   config.postgresPort = static_cast<uint16_t>(proxy.port());
   Directory a(config, ownNode());
   Entry entry{"kept", Category::OwnedDatabase};
   ASSERT_TRUE(a.request(entry, Mode::Exclusive));
   proxy.cut();
   // The network must come back from another thread because publishLoad below is busy retrying
   // meanwhile. The outage of 1.5 seconds is far below the lease of 60 seconds.
   std::thread restorer([&] {
      std::this_thread::sleep_for(1500ms);
      proxy.restore();
   });
   a.publishLoad(0.5);
   restorer.join();
   EXPECT_TRUE(a.isLeaseValid());
   // Reading the load directly from the table shows that the publication was really written after
   // the outage and not given up.
   EXPECT_EQ(store->query("select load from norda_service.norda_service_nodes where id = " + a.nodeId()), "0.5");
   auto placement = a.entryPlacement(entry);
   ASSERT_TRUE(placement.has_value());
   EXPECT_EQ(placement->nodes.at(0).nodeId, a.nodeId());
}

// Cut off for longer than its lease, the node no longer reaches the store, also once the network is back.
TEST_F(PostgresClusterStateDirectoryTest, ANodeCutOffPastItsLeaseStaysOut) {
   norda::test::TcpProxy proxy(store->port());
   auto config = store->config(2000ms);
   config.postgresPort = static_cast<uint16_t>(proxy.port());
   Directory a(config, ownNode());
   proxy.cut();
   // The lease runs out although the node can't ask the store, so its validity doesn't depend on
   // reaching the server.
   ASSERT_TRUE(norda::test::waitUntil([&] { return !a.isLeaseValid(); }));
   proxy.restore();
   // The store can be reached again here, so the error comes from the ended lease and not from the
   // network.
   norda::test::expectRuntimeError([&] { a.request(Entry{"w", Category::Workspace}, Mode::Shared); }, "57P03",
      "Cluster lease expired");
   a.publishLoad(0.5);
   EXPECT_FALSE(a.isLeaseValid());
}

TEST_F(PostgresClusterStateDirectoryTest, ANodeWhoseRowIsGoneEndsAtItsNextPublication) {
   // With a lease of 60 seconds, expiry can't play a part; only the missing row can end the node.
   auto a = node(60000ms);
   std::atomic<bool> lost = false;
   a->setNodeLostHandler([&] { lost = true; });
   a->publishLoad(0.25);
   EXPECT_EQ(store->query("select load from norda_service.norda_service_nodes where id = " + a->nodeId()), "0.25");
   // Deleting the row by hand stands for another node having removed this one. The next
   // publication finds no row to update and calls the handler.
   store->query("delete from norda_service.norda_service_nodes where id = " + a->nodeId());
   a->publishLoad(0.25);
   EXPECT_TRUE(lost.load());
}

TEST_F(PostgresClusterStateDirectoryTest, WithoutALeaseTheNodeStaysAndItsLeaseNeverEnds) {
   auto a = node(0ms), b = node(1000ms);
   // A heartbeat one day old would be expired under any lease used in these tests. The publication
   // by b, which clears expired nodes, must still pass over a because its lease is 0.
   store->query("update norda_service.norda_service_nodes set last_heartbeat = now() - interval '1 day' where id = " +
      a->nodeId());
   b->publishLoad(0);
   EXPECT_EQ(count("norda_service_nodes", "id = " + a->nodeId()), "1");
   EXPECT_TRUE(a->isLeaseValid());
}

// Failures injected at connect, send and result are retried until the operation succeeds.
TEST_F(PostgresClusterStateDirectoryTest, InjectedFailuresAreRetriedUntilTheOperationSucceeds) {
   auto a = node();
   // Each item names a point and which call there is to fail; several items in one plan make
   // consecutive attempts fail.
   const char* plans[] = {"exec:1", "exec:1,exec:2,exec:3", "result:1", "result:2,exec:3", "connect:1"};
   int round = 0;
   for (const char* plan : plans) {
      // A failed connection is not kept, so the connect point is reached again.
      store->query("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'Norda'");
      norda::test::ScopedSetting<std::string> faults(libpqSpuriousException, plan);
      // A new entry for each plan makes sure that the hold and placement checked below come from
      // this round and not from an earlier one.
      Entry entry{"s" + std::to_string(round++), Category::Session};
      EXPECT_TRUE(a->request(entry, Mode::Exclusive)) << plan;
      EXPECT_TRUE(a->entryPlacement(entry).has_value()) << plan;
   }
   // This second setting injects failures at the level of the directory's operations rather than
   // in the libpq calls.
   norda::test::ScopedSetting<std::string> faults(postgresCsdSpuriousException, "operation:1,connect:1");
   EXPECT_EQ(a->listAllNodes().size(), 1u);
}

TEST_F(PostgresClusterStateDirectoryTest, AFaultPlanThatCannotBeReadIsAnError) {
   auto a = node();
   // The item lacks its call number. The node is created beforehand, so the plan is first read by
   // the listing and not during registration.
   norda::test::ScopedSetting<std::string> faults(libpqSpuriousException, "exec");
   EXPECT_THROW(a->listAllNodes(), RuntimeException);
}

TEST_F(PostgresClusterStateDirectoryTest, TheShutdownFlagEndsTheRetries) {
   auto a = node();
   // The injected failure is needed because the flag is checked before a retry; the first attempt
   // has to fail for the check to be reached.
   norda::test::ScopedSetting<std::string> faults(libpqSpuriousException, "exec:1");
   shutdownRequested.store(true);
   norda::test::expectRuntimeError([&] { a->listAllNodes(); }, "57P03", "Shutdown called before retry");
   // The flag is shared by the whole process, so leaving it set would end the retries of later
   // tests as well.
   shutdownRequested.store(false);
}

TEST_F(PostgresClusterStateDirectoryTest, APoolInUseMakesTheNextCallerWaitForAConnection) {
   auto a = node();
   std::atomic<int> made = 0;
   Directory::ConnectionPool pool([&] {
      ++made;
      return a->connect();
   }, 1);
   // The optional allows the connection to be handed back at a chosen moment, while the waiter may
   // already be blocked on the only place in the pool.
   std::optional<Directory::PooledConnection> first(pool.acquire());
   std::atomic<bool> second = false;
   std::thread waiter([&] {
      Directory::PooledConnection connection = pool.acquire();
      second = connection.held();
   });
   first.reset();
   waiter.join();
   EXPECT_TRUE(second.load());
   // One creation for two users shows that the waiter received the returned connection rather than
   // a new one. This holds whether it began to wait before or after the return.
   EXPECT_EQ(made.load(), 1);
   EXPECT_EQ(pool.idleCount(), 1);
}

TEST_F(PostgresClusterStateDirectoryTest, ABrokenConnectionIsNotKept) {
   auto a = node();
   Directory::ConnectionPool pool([&] { return a->connect(); }, 2);
   {
      Directory::PooledConnection connection = pool.acquire();
      // The connection is closed while borrowed, so the pool must notice this on return; keeping
      // it would hand a dead connection to the next caller.
      connection.get().close();
   }
   EXPECT_EQ(pool.idleCount(), 0);
   { Directory::PooledConnection connection = pool.acquire(); }
   EXPECT_EQ(pool.idleCount(), 1);
}

TEST_F(PostgresClusterStateDirectoryTest, AResultWaitBeyondTheLimitClosesTheConnection) {
   auto a = node();
   std::unique_ptr<Directory::Connection> connection = a->connect();
   try {
      // The sleep has to last longer than the configured wait for a result, so a limit of three
      // seconds or more would break this test.
      connection->exec("select pg_sleep(3)");
      FAIL() << "no time-out";
   } catch (const LibpqException& error) {
      EXPECT_EQ(error.getKind(), LibpqException::Timeout);
      EXPECT_STREQ(error.what(), "Query timed out");
   }
   // After a time-out the statement may still be running and its answer still to come, so the
   // connection can't be reused for another statement.
   EXPECT_FALSE(connection->isUsable());
}

TEST_F(PostgresClusterStateDirectoryTest, ResultsReadTheirStatementsAndValues) {
   auto a = node();
   std::unique_ptr<Directory::Connection> connection = a->connect();
   // One call sends three statements; the result starts at the first and next() moves to the
   // following one.
   auto result = connection->exec("select 1; select '12abc', NULL, 'f', 'abc', '99999999999'; select 2");
   EXPECT_EQ(result.getInt(0, 0), 1);
   ASSERT_TRUE(result.next());
   // Numbers are read from their leading digits, so "12abc" gives 12; only a text without leading
   // digits is an error.
   EXPECT_EQ(result.getInt(0, 0), 12);
   EXPECT_FALSE(result.getInt(0, 1).has_value());
   EXPECT_FALSE(result.getString(0, 1).has_value());
   EXPECT_EQ(result.getBool(0, 2), false);
   struct Bad {
      std::function<void()> read;
      // The last value, 99999999999, is beyond the 32-bit maximum of 2147483647. Conversion errors
      // arrive as LibpqException of kind General, so callers need to catch only one type.
      const char* message;
   } bad[] = {{[&] { result.getInt(0, 3); }, "invalid stoi argument"},
      {[&] { result.getInt64(0, 3); }, "invalid stoll argument"}, {[&] { result.getDouble(0, 3); }, "invalid stod argument"},
      {[&] { result.getInt(0, 4); }, "stoi argument out of range"}};
   for (const Bad& b : bad) {
      try {
         b.read();
         ADD_FAILURE() << b.message;
      } catch (const LibpqException& error) {
         EXPECT_STREQ(error.what(), b.message);
         EXPECT_EQ(error.getKind(), LibpqException::General);
      }
   }
   ASSERT_TRUE(result.next());
   EXPECT_FALSE(result.next());
   // A missing value becomes the bare keyword without quotes, which SQL reads as null and not as a
   // four-letter text.
   EXPECT_EQ(connection->escapeOptionalLiteral(std::nullopt), "NULL");
   try {
      connection->exec("select 1/0");
      FAIL();
   } catch (const LibpqException& error) {
      EXPECT_EQ(error.getKind(), LibpqException::General);
   }
   try {
      // SQLSTATE 40001 is a serialization failure, which PostgreSQL expects clients to answer by
      // repeating the transaction; its own kind lets callers tell it from an ordinary error such
      // as the division above.
      connection->exec("do $$ begin raise exception using errcode = '40001'; end $$");
      FAIL();
   } catch (const LibpqException& error) {
      EXPECT_EQ(error.getKind(), LibpqException::Rollback);
   }
   // Errors reported by the server leave the connection usable, in contrast to a time-out.
   EXPECT_TRUE(connection->isUsable());
   // A failure inside a transaction leaves it open until it is rolled back.
   EXPECT_FALSE(connection->inTransaction());
   // The begin succeeds and the error belongs to the second statement, hence the step to next().
   // The server skips the rest of the string after an error, so the commit never runs.
   EXPECT_THROW(connection->exec("begin;select 1/0;commit;").next(), LibpqException);
   EXPECT_TRUE(connection->inTransaction());
   connection->exec("rollback;");
   EXPECT_FALSE(connection->inTransaction());
}

TEST_F(PostgresClusterStateDirectoryTest, MigrationsKeepTheirDatabasesInOrder) {
   auto a = node();
   // Both keys share a name and differ only in category, so they must be kept as separate
   // migrations.
   ClusterStateDirectory::Entity key{"sales", Category::OwnedDatabase}, other{"sales", Category::Workspace};
   a->addMigration(key, std::chrono::minutes(5));
   // A migration without databases is neither retrieved nor listed; it appears once the first
   // database is added.
   EXPECT_FALSE(a->retrieveMigration(key).has_value());
   EXPECT_TRUE(a->listMigrations().empty());
   for (const char* name : {"one", "two", "three"}) a->addMigrationDatabase(key, DatabaseId(name, std::nullopt));
   a->addMigration(other, std::chrono::minutes(1));
   a->addMigrationDatabase(other, DatabaseId("x", std::nullopt));
   // The middle database is the one updated, so the index checks below would show it if an update
   // moved an entry to the end.
   a->updateMigrationDatabase(key, DatabaseId("two", std::nullopt), true);
   a->updateMigration(key, a->nodeId(), true, std::chrono::minutes(10));
   // A migration given to no node.
   a->updateMigration(other, std::nullopt, false, std::chrono::minutes(1));
   ASSERT_TRUE(a->retrieveMigration(other).has_value());
   EXPECT_FALSE(a->retrieveMigration(other)->nodeId.has_value());

   auto migrations = a->listMigrations();
   ASSERT_EQ(migrations.size(), 2u);
   auto migration = a->retrieveMigration(key);
   ASSERT_TRUE(migration.has_value());
   EXPECT_EQ(migration->nodeId, a->nodeId());
   EXPECT_TRUE(migration->ready);
   auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   // The expiration is in seconds since the epoch. The original five minutes were counted from an
   // earlier moment and can't exceed now + 300, so only the ten minutes set by the update pass
   // this check.
   EXPECT_GT(migration->expirationDate, uint64_t(now + 5 * 60));
   ASSERT_EQ(migration->databases.size(), 3u);
   EXPECT_EQ(migration->databases[0].id.getName(), "one");
   EXPECT_FALSE(migration->databases[0].uploaded);
   EXPECT_EQ(migration->databases[1].id.getName(), "two");
   EXPECT_TRUE(migration->databases[1].uploaded);
   EXPECT_EQ(migration->databases[2].id.getName(), "three");

   EXPECT_TRUE(a->removeMigration(key));
   // The result tells whether there was something to remove, so the second call returns false
   // instead of raising an error.
   EXPECT_FALSE(a->removeMigration(key));
   EXPECT_FALSE(a->retrieveMigration(key).has_value());
   // A node that leaves leaves its migrations to no node.
   std::string id = a->nodeId();
   a.reset();
   // Only the row of the other key is left, as the first was removed above; coalesce turns its
   // null node into a text that can be compared.
   EXPECT_EQ(store->query("select coalesce(node_id::text, 'none') from norda_service.norda_service_migrations"), "none");
}

}

}
