// Tests of the registry's walks over active connections: alive checks, running-query records, pg_stat_activity, query cancellation.
#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/ConfigBasedAuthenticator.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/tools/nordad/LoopbackPairs.hpp"

#include "distributed/DistributedEnvironment.hpp"
#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "cts/infra/PgStatActivityTable.hpp"

#include <boost/asio/read.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using norda::DateTimeRuntime;
using norda::test::LogCapture;
using norda::test::ScopedSetting;
using server::SerialLock;

// A connection whose query state the test sets; it reads nothing, so no transfer is in flight.
class QueryConnection final : public server::ClientConnection {
   public:
   using ClientConnection::ClientConnection;

   void start(SerialLock&) override {}

   // A statement that started the given number of microseconds ago.
   void runQuery(uint64_t requestId, std::string text, uint64_t startedAgo, norda::TransactionBase* transaction) {
      executing = true;
      // Backdates the start instead of waiting: with 5000000 the statement looks five seconds old
      // at once.
      executingSince = DateTimeRuntime::currentTimestamp() - startedAgo;
      currentRequestId = requestId;
      currentTransaction = transaction;
      transactionStart = executingSince;
      requestTracker = {false, std::make_shared<const std::string>(std::move(text))};
   }
   // Ends the statement as the sweeps see it. The request number and start time keep their old
   // values, so the cleared flag and transaction pointer are what mark the end.
   void finishQuery() {
      executing = false;
      currentTransaction = nullptr;
      requestTracker = {};
   }
   void nameApplication(const std::string& name) { getSession().setApplicationName(name); }
};

class QueryRegistry final : public server::ServerInfo {
   public:
   using ServerInfo::ServerInfo;

   // The registry makes its connections through this override, which is what lets the fixture's
   // open() cast them to QueryConnection.
   std::unique_ptr<server::ClientConnection> createConnection(uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex) override {
      return std::make_unique<QueryConnection>(*this, slotIndex, secret, std::move(communicator), connectionNumber,
         slotMutex);
   }
};

// A transaction whose statement holds a number of tracked bytes.
struct TrackedTransaction {
   explicit TrackedTransaction(uint64_t bytes)
      : context(1, std::make_unique<norda::LimitingTracker>("test", 0, nullptr), nullptr, nullptr, 0, "transaction") {
      context.memoryTracker->allocate(bytes);
      // Points into this same object, so a TrackedTransaction has to stay where it was built for
      // as long as a connection refers to its transaction.
      transaction.statistics.allocationContext = &context;
      held = bytes;
   }
   // Returns the bytes taken in the constructor while the tracker still exists, since the members
   // are destroyed after this body.
   ~TrackedTransaction() { context.memoryTracker->release(held); }

   // Declared before the transaction and so destroyed after it, because the transaction's
   // statistics point here.
   norda::AllocationContext context;
   norda::TransactionBase transaction{nullptr};
   uint64_t held = 0;
};

// Gives each test its own registry on a fresh environment. Tests open loopback connections, set
// their query state under the serial lock, then call a sweep directly and check its result and its
// log records.
class ConnectionSweeps : public testing::Test {
   protected:
   ConnectionSweeps()
      : environment(std::nullopt, std::nullopt),
        registry(environment.getInfrastructure(), authenticator, environment.getConnectionRouter(),
           environment.getCompatibilityCheck(), nullptr, nullptr, [](norda::Continuation&&) {}) {}

   // Stops and joins the multiplexer before any member is destroyed, so its threads no longer run
   // while the registry and its connections are taken down.
   ~ConnectionSweeps() override {
      environment.getInfrastructure().getMultiplexer().stop();
      environment.getInfrastructure().getMultiplexer().join();
   }

   // An open connection, active unless it is to stay in start-up.
   QueryConnection& open(bool active = true) {
      auto* connection = static_cast<QueryConnection*>(
         registry.openConnection(pairs.connect(environment.getInfrastructure().getMultiplexer().getIOContext()),
            ++connectionNumber));
      // Activation needs the lock of the connection's own slot. A connection left in start-up lets
      // a test check how a walk treats one that is open but not active.
      if (active) {
         auto& slot = registry.getSlot(connection->getSlotIndex());
         SerialLock lock(slot.mutex);
         registry.activateConnection(lock, *connection);
      }
      return *connection;
   }

   // Runs fn under the connection's serial lock, as the protocol's steps do.
   template <class Fn>
   void locked(QueryConnection& connection, Fn&& fn) {
      SerialLock lock(registry.getSlot(connection.getSlotIndex()).mutex);
      fn();
   }

   // Members are destroyed in reverse order: the registry goes first, while the authenticator and
   // environment it refers to still exist, and the client sockets go last.
   LoopbackPairs pairs;
   norda::distributed::DistributedEnvironment environment;
   server::ConfigBasedAuthenticator authenticator;
   QueryRegistry registry;
   uint64_t connectionNumber = 0;
};

// In microseconds, the unit runQuery() takes. The memory test hides this name behind a connection
// of its own.
constexpr uint64_t second = 1000000;
// Sees every query.
const norda::PgStatActivityTable::Viewer superuser{"admin", true};

TEST_F(ConnectionSweeps, AliveCheckProbesActiveConnectionsWithNothingInFlight) {
   LogCapture capture;
   ScopedSetting<bool> logChecks(norda::logClientAliveChecks, true);
   open();
   open(false);
   // Of the two open connections one is still in start-up, so a single record is expected below.
   registry.checkClientsAlive();
   auto records = capture.records("client-alive-check");
   ASSERT_EQ(records.size(), 1u);
   EXPECT_TRUE(records[0]->findChild("v").findChild("explicit-check-required").readBool());
   unsigned char probe[13];
   // Blocks until all 13 bytes are there, so a shorter probe would stall the test instead of
   // failing it.
   boost::asio::read(pairs.clients[0], boost::asio::buffer(probe));
   // A ParameterStatus message: the type byte, a length of 12, then name and value with their
   // terminators. The length counts itself but not the type: 4 + 6 for "alive" + 2 for "?" = 12,
   // and 13 bytes in all.
   const unsigned char expected[] = {'S', 0, 0, 0, 12, 'a', 'l', 'i', 'v', 'e', 0, '?', 0};
   EXPECT_EQ(std::memcmp(probe, expected, sizeof(probe)), 0);
}

TEST_F(ConnectionSweeps, RunningQueriesAreLoggedOnceOverTheThreshold) {
   LogCapture capture;
   ScopedSetting<std::chrono::milliseconds> threshold(norda::troublesomeQueryExecutionThreshold,
      std::chrono::milliseconds(2000));
   norda::TransactionBase transaction(nullptr);
   QueryConnection& slow = open();
   QueryConnection& quick = open();
   // Five seconds is over the threshold of 2000 ms, while the other query has just begun, so one
   // record is expected.
   locked(slow, [&] { slow.runQuery(1, "select slow", 5 * second, &transaction); });
   locked(quick, [&] { quick.runQuery(2, "select quick", 0, &transaction); });
   registry.logRunningQueries();
   auto records = capture.records("query-running-info");
   ASSERT_EQ(records.size(), 1u);
   // The elapsed time is in seconds, and is compared with >= because the clock runs on between
   // runQuery() and the sweep.
   EXPECT_GE(records[0]->findChild("v").findChild("current-elapsed").readDouble(), 5.0);
}

TEST_F(ConnectionSweeps, PgStatActivityListsActiveConnectionsOnly) {
   QueryConnection& busy = open();
   QueryConnection& idle = open();
   open(false);
   norda::TransactionBase transaction(nullptr);
   locked(busy, [&] {
      busy.runQuery(7, "select 1", second, &transaction);
      busy.nameApplication("psql");
   });
   auto rows = norda::PgStatActivityTable::collectActivities(superuser);
   // Three connections are open, but the one in start-up has no row. The rows come in the order of
   // opening: busy, then idle.
   ASSERT_EQ(rows.size(), 2u);
   const auto& first = rows[0];
   EXPECT_EQ(first.datid, 10000u);
   EXPECT_EQ(first.procpid, static_cast<int32_t>(::getpid()));
   EXPECT_EQ(first.applicationName, "psql");
   EXPECT_EQ(first.clientAddr, "127.0.0.1");
   EXPECT_EQ(first.clientHostname, "127.0.0.1");
   // The client's local port is the remote port the server sees.
   EXPECT_EQ(first.clientPort, pairs.clients[0].local_endpoint().port());
   EXPECT_EQ(first.state, "active");
   EXPECT_EQ(first.currentQuery, "select 1");
   EXPECT_EQ(first.queryStart, busy.getExecutingSince());
   EXPECT_EQ(rows[1].state, "idle");
   // An idle connection reports a query start of 0 and an empty text, but still its connection
   // start.
   EXPECT_EQ(rows[1].queryStart, 0u);
   EXPECT_EQ(rows[1].currentQuery, "");
   EXPECT_EQ(rows[1].backendStart, idle.getConnectionStart());
   // A connection whose transport is closing contributes no row.
   locked(idle, [&] { idle.getCommunicator().requestClose(); });
   EXPECT_EQ(norda::PgStatActivityTable::collectActivities(superuser).size(), 1u);
}

TEST_F(ConnectionSweeps, PgStatActivityShowsAQueryToASuperuserAndItsOwnUserWithPasswordsMasked) {
   QueryConnection& connection = open();
   norda::TransactionBase transaction(nullptr);
   locked(connection, [&] {
      connection.getSession().setAuthenticatedUser({"bob", 20, false});
      connection.runQuery(4, "ALTER ROLE bob PASSWORD 'secret'", second, &transaction);
   });
   // The name must match exactly: "bob" sees his own statement, "Bob" and "alice" get the
   // placeholder. The password is masked even for the superuser and for bob himself.
   const norda::PgStatActivityTable::Viewer viewers[] = {superuser, {"bob", false}, {"alice", false}, {"Bob", false}};
   const char* expected[] = {"ALTER ROLE bob PASSWORD ****", "ALTER ROLE bob PASSWORD ****",
      norda::PgStatActivityTable::hiddenQuery, norda::PgStatActivityTable::hiddenQuery};
   for (size_t i = 0; i < std::size(viewers); ++i) {
      auto rows = norda::PgStatActivityTable::collectActivities(viewers[i]);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].currentQuery, expected[i]) << viewers[i].user;
      // Hiding covers the text alone; the state stays visible to every viewer in the list.
      EXPECT_EQ(rows[0].state, "active");
   }
}

// A step holds its connection's serial lock for its whole length, a compilation included; the view
// reads the connection's published state without waiting for that lock.
TEST_F(ConnectionSweeps, PgStatActivityAnswersWhileAConnectionHoldsItsSerialLock) {
   QueryConnection& compiling = open();
   norda::TransactionBase transaction(nullptr);
   // Sets the state and gives the lock back before the holder thread takes it, so the view has
   // something published to read.
   locked(compiling, [&] { compiling.runQuery(3, "select compiling", second, &transaction); });
   std::promise<void> release, held;
   std::thread holder([&] {
      SerialLock lock(registry.getSlot(compiling.getSlotIndex()).mutex);
      // Signals that the lock is taken. Without this the scan could run before the holder has it
      // and would prove nothing.
      held.set_value();
      release.get_future().wait();
   });
   // The holder lets go on every way out of the test, so the thread and the view's scan end.
   struct Release {
      std::promise<void>& release;
      std::thread& holder;
      void now() {
         // Makes a second call harmless: the destructor calls now() again after an explicit
         // release, and setting the promise twice would throw.
         if (!holder.joinable()) return;
         release.set_value();
         holder.join();
      }
      ~Release() { now(); }
   } releaseOnExit{release, holder};
   ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
   // Declared after releaseOnExit and therefore destroyed before it. The destructor of a
   // std::async future waits for its task, at a point where the holder would still have the lock.
   auto scan = std::async(std::launch::async, [] { return norda::PgStatActivityTable::collectActivities(superuser); });
   bool answered = scan.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
   // A scan that waits would otherwise outlive the test in the future's destructor.
   if (!answered) releaseOnExit.now();
   ASSERT_TRUE(answered) << "the view waited for the serial lock";
   auto rows = scan.get();
   ASSERT_EQ(rows.size(), 1u);
   EXPECT_EQ(rows[0].state, "active");
   EXPECT_EQ(rows[0].currentQuery, "select compiling");
   EXPECT_EQ(rows[0].queryStart, compiling.getExecutingSince());
}

TEST(PgStatActivityTable, HasNoRowsWithoutARegistry) {
   // An empty provider stands for a server without a registry; even a superuser then gets an empty
   // list.
   norda::PgStatActivityTable::setActivityProvider({});
   EXPECT_TRUE(norda::PgStatActivityTable::collectActivities({"admin", true}).empty());
}

// The limit is compared exactly, to the microsecond: no part of a second is lost.
TEST_F(ConnectionSweeps, LongRunningQueriesOverTheExactLimitAreCanceled) {
   LogCapture capture;
   ScopedSetting<std::chrono::milliseconds> grace(norda::srmCleanUpGracePeriod, std::chrono::milliseconds(0));
   struct Case {
      uint64_t limitMs;
      uint64_t runningUs;
      bool victim;
   };
   // 59999 ms is 59999000 us, so 59999500 is over by 500 us, which a comparison in whole seconds
   // would miss (59 against 59). The rows with 1500001 and 999001 are over by a single
   // microsecond. The spared rows keep a distance of 499, 10 and 100 ms, because the query goes on
   // ageing until the sweep reads the clock.
   const Case cases[] = {
      {59999, 59500000, false},
      {59999, 59999500, true},
      {60000, 59990000, false},
      {60000, 60001500, true},
      {1500, 1400000, false},
      {1500, 1500001, true},
      {999, 999001, true},
   };
   for (const Case& c : cases) {
      norda::TransactionBase transaction(nullptr);
      QueryConnection& connection = open();
      locked(connection, [&] { connection.runQuery(3, "select long", c.runningUs, &transaction); });
      // Still running at its only check: with no grace period it is not canceled in time.
      EXPECT_EQ(registry.cancelLongRunningQueries(std::chrono::milliseconds(c.limitMs)), 0u);
      // 0 is an untouched transaction, 2 the value found after the sweep has marked it.
      EXPECT_EQ(transaction.canceledState.load(), c.victim ? 2 : 0) << c.limitMs << " " << c.runningUs;
      // The connection stays open in the registry while the transaction dies with this round, so
      // its pointer must be cleared first. It also leaves the next sweep one running query to
      // judge.
      locked(connection, [&] { connection.finishQuery(); });
   }
   // Four of the seven rows are victims, and each is both marked and reported as a failure, as it
   // never stops. The other three sweeps log a spared query, and all seven log scheduler
   // statistics.
   EXPECT_EQ(capture.records("cancel-long-running-queries-marked-canceled").size(), 4u);
   EXPECT_EQ(capture.records("cancel-long-running-queries-cancel-failure").size(), 4u);
   auto spared = capture.records("cancel-long-running-queries-spared");
   ASSERT_EQ(spared.size(), 3u);
   // Limits are logged in seconds: 59999 ms becomes 59.999. The third spared row is the one with
   // 1500 ms.
   EXPECT_DOUBLE_EQ(spared[0]->findChild("v").findChild("time-limit").readDouble(), 59.999);
   EXPECT_DOUBLE_EQ(spared[2]->findChild("v").findChild("time-limit").readDouble(), 1.5);
   EXPECT_EQ(capture.records("cancel-long-running-queries-scheduler-stats").size(), 7u);
}

TEST_F(ConnectionSweeps, AVictimThatStopsWithinTheGracePeriodCountsAsCanceled) {
   LogCapture capture;
   norda::TransactionBase transaction(nullptr);
   QueryConnection& victim = open();
   QueryConnection& withoutTransaction = open();
   open(false);
   locked(victim, [&] { victim.runQuery(9, "select forever", 100 * second, &transaction); });
   // Runs just as long but has no transaction to mark, so it must not add to the marked count
   // below.
   locked(withoutTransaction, [&] { withoutTransaction.runQuery(10, "select other", 100 * second, nullptr); });
   // The query ends once it sees its cancellation mark.
   std::thread query([&] {
      while (!transaction.isCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Finishing needs the serial lock, so the sweep can't hold it while it waits; otherwise the
      // victim would never end in time.
      locked(victim, [&] { victim.finishQuery(); });
   });
   EXPECT_EQ(registry.cancelLongRunningQueries(std::chrono::milliseconds(1000)), 1u);
   // The thread leaves its loop once the transaction is marked, so a sweep that marks nothing
   // would hang here.
   query.join();
   auto success = capture.records("cancel-long-running-queries-cancel-success");
   ASSERT_EQ(success.size(), 1u);
   const auto& fields = success[0]->findChild("v");
   EXPECT_EQ(fields.findChild("canceled-session").readInt(), static_cast<int64_t>(victim.getSessionId()));
   EXPECT_EQ(fields.findChild("canceled-request").readInt(), 9);
   EXPECT_GE(fields.findChild("time-running").readDouble(), 100.0);
   auto summary = capture.records("cancel-long-running-queries");
   ASSERT_EQ(summary.size(), 1u);
   const auto& totals = summary[0]->findChild("v");
   // Counts the connection in start-up as well, although it can't be a victim.
   EXPECT_EQ(totals.findChild("connection-count").readInt(), 3);
   EXPECT_EQ(totals.findChild("marked-canceled-count").readInt(), 1);
   EXPECT_EQ(totals.findChild("canceled-in-time-count").readInt(), 1);
   EXPECT_DOUBLE_EQ(totals.findChild("time-limit").readDouble(), 1.0);
}

TEST_F(ConnectionSweeps, AVictimOnANewRequestCountsAsCanceled) {
   norda::TransactionBase transaction(nullptr);
   QueryConnection& connection = open();
   locked(connection, [&] { connection.runQuery(4, "select a", 10 * second, &transaction); });
   std::thread next([&] {
      while (!transaction.isCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Same text, same transaction and again ten seconds old: the request number going from 4 to
      // 5 is the one sign that the canceled statement is over.
      locked(connection, [&] { connection.runQuery(5, "select a", 10 * second, &transaction); });
   });
   EXPECT_EQ(registry.cancelLongRunningQueries(std::chrono::milliseconds(1000)), 1u);
   next.join();
}

TEST_F(ConnectionSweeps, MemoryIntensiveQueriesAboveTheLimitAreCanceled) {
   LogCapture capture;
   // The limit is exclusive: with 4096, the query holding exactly 4096 bytes is spared and the one
   // with 4097 is canceled.
   TrackedTransaction atLimit(4096), overLimit(4097), far(8192);
   QueryConnection& first = open();
   QueryConnection& second = open();
   QueryConnection& third = open();
   locked(first, [&] { first.runQuery(1, "select a", 0, &atLimit.transaction); });
   locked(second, [&] { second.runQuery(2, "select b", 0, &overLimit.transaction); });
   locked(third, [&] { third.runQuery(3, "select c", 0, &far.transaction); });
   // Each victim's query ends once it sees its mark.
   auto endWhenCanceled = [this](QueryConnection& connection, norda::TransactionBase& transaction) {
      // The thread outlives this call, but both parameters are references, so the captures reach
      // the caller's objects, which live past the joins below.
      return std::thread([&] {
         while (!transaction.isCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         locked(connection, [&] { connection.finishQuery(); });
      });
   };
   std::thread secondQuery = endWhenCanceled(second, overLimit.transaction);
   std::thread thirdQuery = endWhenCanceled(third, far.transaction);
   auto result = registry.cancelMemoryIntensiveQueries(4096);
   secondQuery.join();
   thirdQuery.join();
   EXPECT_EQ(atLimit.transaction.canceledState.load(), 0);
   EXPECT_EQ(result.count, 2u);
   // 4097 + 8192 = 12289. The trackers still hold these bytes now, so the figure is the usage
   // recorded for the victims, not a measured drop.
   EXPECT_EQ(result.bytes, 4097u + 8192u);
   auto summary = capture.records("cancel-memory-intensive-queries");
   ASSERT_EQ(summary.size(), 1u);
   const auto& totals = summary[0]->findChild("v");
   EXPECT_EQ(totals.findChild("marked-canceled-count").readInt(), 2);
   EXPECT_EQ(totals.findChild("canceled-in-time-count").readInt(), 2);
   EXPECT_EQ(totals.findChild("memory-limit").readInt(), 4096);
   EXPECT_EQ(totals.findChild("memory-freed").readInt(), 4097 + 8192);
   auto spared = capture.records("cancel-memory-intensive-queries-spared");
   ASSERT_EQ(spared.size(), 1u);
   EXPECT_EQ(spared[0]->findChild("v").findChild("memory-used").readInt(), 4096);
   EXPECT_EQ(capture.records("cancel-memory-intensive-queries-cancel-success").size(), 2u);
   EXPECT_EQ(capture.records("cancel-memory-intensive-queries-os-memory").size(), 1u);
   auto trackers = capture.records("cancel-memory-intensive-queries-norda-memory");
   ASSERT_EQ(trackers.size(), 1u);
   EXPECT_NE(trackers[0]->findChild("v").tryFindChild("mem-tracker"), nullptr);
}

TEST_F(ConnectionSweeps, WithoutVictimsNothingIsWaitedFor) {
   LogCapture capture;
   open();
   // The connection runs no query, so even a limit of 0 finds no victim. The summary is still
   // logged and counts the connection.
   auto result = registry.cancelMemoryIntensiveQueries(0);
   EXPECT_EQ(result.count, 0u);
   EXPECT_EQ(result.bytes, 0u);
   auto summary = capture.records("cancel-memory-intensive-queries");
   ASSERT_EQ(summary.size(), 1u);
   EXPECT_EQ(summary[0]->findChild("v").findChild("connection-count").readInt(), 1);
   EXPECT_EQ(summary[0]->findChild("v").findChild("marked-canceled-count").readInt(), 0);
}

// The sweeps run as the Multiplexer's periodic tasks at their settings' periods; a period of 0 turns one off.
TEST(ConnectionSweepTasks, AreRegisteredWithTheirPeriods) {
   struct Case {
      unsigned aliveMs;
      std::vector<std::pair<std::string, int64_t>> expected;
   };
   const Case cases[] = {
      {5000, {{"clientAliveCheck", 5000}, {"connectionInfoLogging", 30000}}},
      {0, {{"connectionInfoLogging", 30000}}},
   };
   for (const Case& c : cases) {
      // Capture and setting have to be in place before the registry is built, since its
      // construction registers the tasks.
      LogCapture capture;
      ScopedSetting<unsigned> alive(norda::clientAliveCheckFrequencyMs, c.aliveMs);
      norda::distributed::DistributedEnvironment environment(std::nullopt, std::nullopt);
      server::ConfigBasedAuthenticator authenticator;
      {
         // The inner block destroys the registry before the environment it refers to, and after
         // the multiplexer has been stopped and joined.
         server::ServerInfo registry(environment.getInfrastructure(), authenticator, environment.getConnectionRouter(),
            environment.getCompatibilityCheck(), nullptr, nullptr, [](norda::Continuation&&) {});
         environment.getInfrastructure().getMultiplexer().stop();
         environment.getInfrastructure().getMultiplexer().join();
      }
      std::vector<std::pair<std::string, int64_t>> registered;
      for (auto& record : capture.records("async-task-registered")) {
         std::string name = record->findChild("v").findChild("name").readString();
         // Passes over tasks with other names, so the comparison covers these two, including their
         // order: with 5000 the alive check comes first, with 0 it is absent.
         if (name == "clientAliveCheck" || name == "connectionInfoLogging")
            registered.emplace_back(name, record->findChild("v").findChild("delay").readInt());
      }
      EXPECT_EQ(registered, c.expected) << c.aliveMs;
   }
}

}
