// Tests of the connection registry, the listeners and the callback connection over real loopback transports.
#include "tools/nordad/CallbackConnection.hpp"
#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/ConfigBasedAuthenticator.hpp"
#include "tools/nordad/ListenConnections.hpp"
#include "tools/nordad/Listeners.hpp"
#include "tools/nordad/NetworkContinuations.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "test/tools/nordad/LoopbackPairs.hpp"

#include "distributed/DistributedEnvironment.hpp"
#include "infra/net/Acceptor.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/net/TcpIpAcceptor.hpp"
#include "infra/net/TcpIpCommunicator.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using boost::asio::ip::tcp;

// A live server environment with its registry; network threads run only when started.
class RegistryFixture : public testing::Test {
   protected:
   // The registry gets a function that posts its continuations to the environment's I/O context
   // through io(). The lambda captures this and reaches the environment when called, so the
   // environment must be alive whenever the registry posts.
   RegistryFixture()
      : environment(std::nullopt, std::nullopt),
        registry(environment.getInfrastructure(), authenticator, environment.getConnectionRouter(),
           environment.getCompatibilityCheck(), nullptr, nullptr, [this](norda::Continuation&& continuation) {
              norda::postNetworkContinuation(io(), std::move(continuation));
           }) {}

   // The network threads end before the registry, as in the server.
   ~RegistryFixture() override {
      // stop() comes first so that join() can return. This also runs for tests that never called
      // startThreads().
      environment.getInfrastructure().getMultiplexer().stop();
      environment.getInfrastructure().getMultiplexer().join();
   }

   boost::asio::io_context& io() { return environment.getInfrastructure().getMultiplexer().getIOContext(); }
   void startThreads() {
      environment.getInfrastructure().getMultiplexer().startMultiplexerThreads(2,
         std::make_unique<server::ServerAsioContinuationCallback>(2));
   }

   // A server-side communicator with its client socket kept here.
   std::unique_ptr<norda::Communicator> connectPair() { return pairs.connect(io()); }

   // Waits (without a deadline assertion) until the registry's open-connection count is reached.
   void waitForOpen(uint64_t expected) {
      // Polls up to 2000 times at 5 ms, so it gives up after about ten seconds. The assertion then
      // ends just this helper: the calling test is marked failed but carries on.
      for (int i = 0; i < 2000 && openCount() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(openCount(), expected);
   }
   // Counts the slots that hold a connection. A closed connection leaves its slot behind for
   // reuse, so getSlotCount() alone would be too high.
   uint64_t openCount() {
      uint64_t open = 0;
      for (uint64_t i = 0; i < registry.getSlotCount(); ++i) {
         auto& slot = registry.getSlot(i);
         // Network threads may clear a slot meanwhile, so its pointer is read under the slot's
         // mutex. The slots are locked one after another, which makes the sum no snapshot;
         // waitForOpen() therefore polls until it settles.
         server::SerialLock lock(slot.mutex);
         if (slot.connection) ++open;
      }
      return open;
   }

   // Declared first, so the client sockets and their I/O context are destroyed last. The two
   // references below bind to its members and must stay after it.
   LoopbackPairs pairs;
   boost::asio::io_context& clientIo = pairs.clientIo;
   std::vector<tcp::socket>& clients = pairs.clients;
   norda::distributed::DistributedEnvironment environment;
   server::ConfigBasedAuthenticator authenticator;
   // Must stay behind environment and authenticator: its constructor takes references obtained
   // from them, and it is destroyed before them.
   server::ServerInfo registry;
};

TEST_F(RegistryFixture, SlotsAreHandedOutInOrderAndReusedLastInFirstOut) {
   startThreads();
   std::vector<server::ClientConnection*> opened;
   for (uint64_t n = 1; n <= 3; ++n) opened.push_back(registry.openConnection(connectPair(), n));
   // Checked before a client closes, while the connections behind the pointers are still open.
   for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(opened[i]->getSlotIndex(), i);
   EXPECT_TRUE(registry.hasOpenConnections());
   // Each close is awaited before the next, since two network threads could otherwise release the
   // slots in either order. Slot 1 is freed first and slot 0 second, so the next connections get
   // 0, then 1. Slot 2 is still taken, so the third one gets the new slot 3.
   clients[1].close();
   waitForOpen(2);
   clients[0].close();
   waitForOpen(1);
   EXPECT_EQ(registry.openConnection(connectPair(), 4)->getSlotIndex(), 0u);
   EXPECT_EQ(registry.openConnection(connectPair(), 5)->getSlotIndex(), 1u);
   EXPECT_EQ(registry.openConnection(connectPair(), 6)->getSlotIndex(), 3u);
}

TEST_F(RegistryFixture, EveryConnectionHasItsOwnSecret) {
   auto* first = registry.openConnection(connectPair(), 1);
   auto* second = registry.openConnection(connectPair(), 2);
   EXPECT_NE(first->getSecret(), second->getSecret());
}

TEST_F(RegistryFixture, DropAllConnectionsDropsStartingConnectionsAndRefusesNewOnes) {
   startThreads();
   registry.openConnection(connectPair(), 1);
   registry.openConnection(connectPair(), 2);
   // Called right after opening, so the connections may still be starting on the network threads.
   // The drop need not be complete on return, hence the wait.
   registry.dropAllConnections();
   waitForOpen(0);
   EXPECT_FALSE(registry.hasOpenConnections());
   // A refusal is reported as a null pointer, not as an exception, so callers have to check the
   // result.
   EXPECT_EQ(registry.openConnection(connectPair(), 3), nullptr);
   // The dropped clients see their connection end.
   char byte;
   boost::system::error_code error;
   // The overload with an error code keeps the expected end of the stream from throwing. A byte
   // sent by the server before closing would fill the buffer and leave the error unset, so this
   // also shows that nothing was sent.
   boost::asio::read(clients[0], boost::asio::buffer(&byte, 1), error);
   EXPECT_TRUE(error);
}

TEST_F(RegistryFixture, AllowListIsConsultedOnlyWhenPresent) {
   EXPECT_TRUE(registry.isWhitelisted("10.1.2.3"));
}

TEST(ListenConnections, ParsesPiecesAndStopsAtARefusedOne) {
   // The second piece starts with the blank after the comma and is refused. The first piece stays
   // in the result, so a caller must look at ok and not just at the lists.
   auto all = server::parseListenConnections("krv.tcp://h:1, krv.tcp://h:2", true, false, "", false, 0);
   EXPECT_FALSE(all.ok);
   ASSERT_EQ(all.tcp.size(), 1u);
   EXPECT_EQ(all.tcp[0].toString(), "krv.tcp://h:1");
   // The empty name between the commas yields no entry, so the host list gives two descriptors,
   // with port 9000 for b in place of the 7483 in the connection text.
   auto hosts = server::parseListenConnections("krv.tcp://localhost:7483", false, true, "a,,b", true, 9000);
   EXPECT_TRUE(hosts.ok);
   ASSERT_EQ(hosts.tcp.size(), 2u);
   EXPECT_EQ(hosts.tcp[1].toString(), "krv.tcp://b:9000");
   auto kinds = server::parseListenConnections("krv.pipe://./pipe/x,krv.domain://h/domain/d", true, false, "", false, 0);
   EXPECT_TRUE(kinds.ok);
   EXPECT_EQ(kinds.namedPipes.size(), 1u);
   EXPECT_EQ(kinds.domainSockets.size(), 1u);
}

TEST(ListenConnections, WildcardsGetTheOtherFamilysCompanion) {
   auto plan = server::buildTcpListenPlan({IPC_SocketConnectionDescriptor("0.0.0.0", 7483),
      IPC_SocketConnectionDescriptor("localhost", 7484), IPC_SocketConnectionDescriptor("::", 0)});
   ASSERT_EQ(plan.primary.size(), 3u);
   ASSERT_EQ(plan.companions.size(), 2u);
   // A companion takes over the port of its wildcard: 7483 stays 7483, and port 0 stays open and
   // prints as "auto". The localhost entry is no wildcard and gets none.
   EXPECT_EQ(plan.companions[0].descriptor.toString(), "krv.tcp://[::]:7483");
   EXPECT_EQ(plan.companions[1].descriptor.toString(), "krv.tcp://0.0.0.0:auto");
   EXPECT_TRUE(plan.companions[0].companion);
}

TEST_F(RegistryFixture, AutoPortListenersShareTheFirstChosenPort) {
   // Zero means that no port is chosen yet. The context refers to this variable, and listening
   // writes the chosen port back into it.
   uint16_t selected = 0;
   server::TcpListenContext context{selected, registry, io()};
   std::vector<server::TcpListenEntry> entries{{false, IPC_SocketConnectionDescriptor("localhost", 0), {}, {}},
      {false, IPC_SocketConnectionDescriptor("127.0.0.1", 0), {}, {}}};
   EXPECT_TRUE(server::listenTcpEntries(context, entries, 2));
   // The second pass meets the same entries with the port already chosen. Its result is not
   // checked, but the acceptors it adds must still have that port in the loop below.
   server::listenTcpEntries(context, entries, 23);
   ASSERT_NE(selected, 0);
   EXPECT_EQ(entries[0].descriptor.port(), selected);
   EXPECT_EQ(entries[1].descriptor.port(), selected);
   for (const auto& acceptor : registry.getAcceptors())
      EXPECT_EQ(dynamic_cast<norda::TcpIpAcceptor&>(*acceptor).getLocalPort(), selected);
}

TEST_F(RegistryFixture, AcceptedClientsReachTheRegistry) {
   uint16_t selected = 0;
   server::TcpListenContext context{selected, registry, io()};
   std::vector<server::TcpListenEntry> entries{{false, IPC_SocketConnectionDescriptor("127.0.0.1", 0), {}, {}}};
   ASSERT_TRUE(server::listenTcpEntries(context, entries, 2));
   startThreads();
   tcp::socket client(clientIo);
   // The operating system can complete this connect before the server accepts, so the test waits
   // for the registry's count instead of relying on connect() returning.
   client.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), selected));
   waitForOpen(1);
   client.close();
   waitForOpen(0);
}

// The launcher's side: a loopback listener that reads the callback message.
TEST_F(RegistryFixture, CallbackSendsTheLengthTheDescriptorAndAZero) {
   uint16_t selected = 0;
   server::TcpListenContext context{selected, registry, io()};
   std::vector<server::TcpListenEntry> entries{{false, IPC_SocketConnectionDescriptor("127.0.0.1", 0), {}, {}}};
   ASSERT_TRUE(server::listenTcpEntries(context, entries, 2));
   tcp::acceptor launcher(clientIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
   uint16_t launcherPort = launcher.local_endpoint().port();
   std::string received;
   // Outlives the callback connection: closing it first would raise SIGINT.
   tcp::socket peer(clientIo);
   // Accepting and reading block, so they run beside the callback connection made below. The
   // launcher already listens by then, and received is not read here until the thread is joined.
   std::thread reader([&] {
      launcher.accept(peer);
      unsigned char length;
      boost::asio::read(peer, boost::asio::buffer(&length, 1));
      received.resize(length);
      boost::asio::read(peer, boost::asio::buffer(received.data(), length));
      received.insert(received.begin(), static_cast<char>(length));
   });
   server::CallbackConnection callback(registry.getAcceptors(),
      std::make_unique<IPC_SocketConnectionDescriptor>("127.0.0.1", launcherPort));
   reader.join();
   EXPECT_TRUE(callback.succeeded);
   std::string text = "krv.tcp://127.0.0.1:" + std::to_string(selected);
   EXPECT_EQ(received, server::buildCallbackMessage(text));
   EXPECT_EQ(received.size(), text.size() + 2);
   EXPECT_EQ(static_cast<unsigned char>(received[0]), text.size() + 1);
   EXPECT_EQ(received.back(), '\0');
}

// The single length byte also counts the closing zero: 254 characters give 255, its largest value.
// One more would need 256 and wrap to 0, so building the message throws instead.
TEST(CallbackMessage, FitsDescriptorsUpTo254Bytes) {
   std::string longest(254, 'x');
   EXPECT_EQ(static_cast<unsigned char>(server::buildCallbackMessage(longest)[0]), 255);
   EXPECT_THROW(server::buildCallbackMessage(longest + "x"), std::length_error);
}

TEST(CallbackConnection, WithoutDestinationSucceedsAtOnce) {
   std::vector<std::unique_ptr<norda::Acceptor>> none;
   // A null destination means nobody asked for a report: this counts as success, even with no
   // acceptor to report.
   server::CallbackConnection callback(none, nullptr);
   EXPECT_TRUE(callback.succeeded);
}

}
