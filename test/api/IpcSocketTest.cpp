// The sockets of the inter-process channel: listening, accepting, blocking receives and waits on
// several sockets, on real loopback connections.
#include "api/IpcNetwork.hpp"
#include "api/IpcSocket.hpp"

#include "InstanceSupport.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using nordaapi::test::thrownText;

using nordaapi::IPC_Socket;
using nordaapi::IPC_SocketSet;

// Exercises IPC_Socket and IPC_SocketSet over real loopback connections. Listener asks for port 0,
// lets the system choose one and reads back the endpoint; Pair connects a client to it and accepts
// the other end, and the tests then move bytes, close ends or wait for readiness. As the tests use
// it, a set's Wait only looks when given -1, waits without limit when given 0 and gives up after a
// bound when given a positive number. Error cases compare the message that thrownText returns.
// Closing after the I/O loop has ended is tested in a child process.
struct Listener {
   IPC_Socket socket;
   std::string host;
   uint16_t port = 0;
   explicit Listener(const std::string& bindHost = "127.0.0.1") {
      socket.Listen(0, bindHost, false, true, true);
      socket.GetLocalEndpoint(host, port);
   }
};

// Both ends of one loopback connection.
struct Pair {
   // Declared first, so it already listens when the constructor connects and is destroyed after
   // both ends of the connection.
   Listener listener;
   IPC_Socket client;
   std::unique_ptr<IPC_Socket> server;
   Pair() {
      // Connect completes without an Accept waiting for it, which lets a single thread build both
      // ends one after the other.
      client.Connect(listener.host, listener.port);
      server = listener.socket.Accept();
   }
};

// Recv may deliver less than asked, so it is repeated until the length is reached: two bytes that
// arrive singly take two calls. If the peer closes too early, Recv's exception leaves the
// function. A length of 0 returns at once without receiving.
std::string receiveExactly(IPC_Socket& socket, size_t length) {
   std::string text(length, '\0');
   for (size_t got = 0; got < length;) got += socket.Recv(text.data() + got, length - got);
   return text;
}

TEST(IpcSocketTest, ListenHostsAndTheEndpointTheyReport) {
   // A name or an empty host is expected to give the IPv6 loopback address, so the test needs IPv6
   // loopback on the machine.
   struct Case {
      const char* host;
      const char* reported;
   } cases[] = {{"localhost", "::1"}, {"", "::1"}, {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}};
   for (const Case& c : cases) {
      Listener listener(c.host);
      EXPECT_EQ(listener.host, c.reported) << c.host;
      // Port 0 was asked for, so the reported port must be the one that the system assigned.
      EXPECT_NE(listener.port, 0) << c.host;
      EXPECT_TRUE(listener.socket.IsListening());
      // The reported endpoint is where a client gets through.
      IPC_Socket client;
      client.Connect(listener.host, listener.port);
      auto accepted = listener.socket.Accept();
      client.Send("hi", 2);
      EXPECT_EQ(receiveExactly(*accepted, 2), "hi") << c.host;
   }
}

TEST(IpcSocketTest, ListenRefusesRemoteAndNamedHosts) {
   struct Case {
      const char* host;
      bool allowRemote;
      const char* textStart;
      // True when textStart is the complete message. For host names a further reason follows whose
      // wording is not fixed, so the test requires only that something comes after the start.
      bool whole;
   } cases[] = {
      {"10.1.2.3", false, "cannot bind to remote IP:10.1.2.3, ", true},
      {"db.example.org", false, "cannot bind listener to invalid hostname: db.example.org, ", false},
      {"db.example.org", true, "cannot bind listener to invalid hostname: db.example.org, ", false},
   };
   for (const Case& c : cases) {
      IPC_Socket socket;
      // The third case passes allowRemote as true and is still refused: the permission does not
      // extend to names that cannot be resolved to an address to bind.
      std::string text = thrownText<std::runtime_error>([&] { socket.Listen(0, c.host, c.allowRemote, true, true); });
      if (c.whole)
         EXPECT_EQ(text, c.textStart);
      else
         EXPECT_TRUE(text.starts_with(c.textStart) && text.size() > strlen(c.textStart)) << text;
      EXPECT_FALSE(socket.IsListening());
   }
}

TEST(IpcSocketTest, MisuseErrors) {
   // Neither connected nor listening, which is the state that the first four checks need.
   IPC_Socket idle;
   EXPECT_EQ(thrownText<IPC_Socket::socket_closed>([&] {
      char byte;
      idle.Recv(&byte, 1);
   }),
      "Socket not connected");
   EXPECT_EQ(thrownText<std::runtime_error>([&] { idle.Accept(); }), "socket not listening (socket::accept)");
   EXPECT_EQ(thrownText<IPC_Socket::socket_closed>([&] {
      std::string host;
      uint16_t port;
      idle.GetLocalEndpoint(host, port);
   }),
      " Socket not connected nor listening");
   EXPECT_EQ(thrownText<IPC_Socket::socket_closed>([&] {
      std::string host;
      uint16_t port;
      idle.GetRemoteEndpoint(host, port);
   }),
      "while getting the remote endpoint");
   // A live connection is needed here: on an idle socket the receive would report the missing
   // connection instead of the null buffer.
   Pair pair;
   EXPECT_EQ(thrownText<IPC_Socket::buffer_is_null>([&] { pair.server->Recv(nullptr, 4); }), "Receive");
   EXPECT_EQ(thrownText<std::runtime_error>([&] { pair.client.Listen(0, "127.0.0.1", false, true, true); }),
      "socket already connected (socket::listen)");
}

TEST(IpcSocketTest, EndsOfAConnectionNameEachOther) {
   Pair pair;
   std::string clientLocal, clientRemote, serverLocal, serverRemote;
   uint16_t clientLocalPort, clientRemotePort, serverLocalPort, serverRemotePort;
   pair.client.GetLocalEndpoint(clientLocal, clientLocalPort);
   pair.client.GetRemoteEndpoint(clientRemote, clientRemotePort);
   pair.server->GetLocalEndpoint(serverLocal, serverLocalPort);
   pair.server->GetRemoteEndpoint(serverRemote, serverRemotePort);
   EXPECT_EQ(clientRemote, "127.0.0.1");
   EXPECT_EQ(clientRemotePort, pair.listener.port);
   // The accepted socket keeps the listener's port as its local port; the client's own port is
   // chosen by the system, so it can only be compared with what the server sees.
   EXPECT_EQ(serverLocalPort, pair.listener.port);
   EXPECT_EQ(serverRemote, clientLocal);
   EXPECT_EQ(serverRemotePort, clientLocalPort);
}

TEST(IpcSocketTest, BytesArriveInOrderAndPeerCloseEndsTheStream) {
   Pair pair;
   std::string payload(100000, '\0');
   // The step 7 is odd, so the byte values repeat only after 256 positions, and most lost or
   // shifted pieces change the text. Index 0 gives 3, index 1 gives 10, and index 37 gives 262,
   // which wraps to 6.
   for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
   // Larger than the socket buffers: the receiver drains while the sender still sends.
   std::jthread sender([&] {
      pair.client.Send(payload.data(), payload.size());
      pair.client.Close();
   });
   EXPECT_EQ(receiveExactly(*pair.server, payload.size()), payload);
   // After the join the client has certainly closed, so the next Recv meets the end of the stream.
   sender.join();
   char buffer[16];
   // The message contains the requested length, here the 16 bytes of the buffer.
   EXPECT_EQ(thrownText<IPC_Socket::socket_closed>([&] { pair.server->Recv(buffer, sizeof(buffer)); }),
      "The connection was closed by the peer in IPC_Socket::Recv(len=16)");
}

TEST(IpcSocketTest, ConnectToAClosedPortNamesTheTarget) {
   uint16_t port;
   {
      Listener gone;
      // Taken from a listener that is closed at the end of this block, which gives a port that was
      // free a moment ago and now has nobody listening.
      port = gone.port;
   }
   IPC_Socket client;
   std::string text = thrownText<std::runtime_error>([&] { client.Connect("127.0.0.1", port); });
   // Only the part with the address and port is fixed; the reason after it comes from the failed
   // connect.
   EXPECT_TRUE(text.starts_with("An error has occurred during connection to 127.0.0.1:" + std::to_string(port) + ": "))
      << text;
   EXPECT_FALSE(client.IsConnected());
}

TEST(IpcSocketTest, CloseFromAnotherThreadEndsABlockedTransfer) {
   // A receive with nothing to read, and a send larger than the buffers of a peer that never reads.
   struct Case {
      const char* text;
      std::function<void(IPC_Socket&)> transfer;
   } cases[] = {
      {"Socket closed while receiving.",
         [](IPC_Socket& socket) {
            char buffer[4];
            socket.Recv(buffer, sizeof(buffer));
         }},
      {"Socket closed while sending.",
         [](IPC_Socket& socket) {
            // 64 << 20 is 67108864 bytes. As the client never reads, the send fills the buffers
            // and blocks until the socket is closed.
            std::string bytes(64 << 20, 'x');
            socket.Send(bytes.data(), bytes.size());
         }},
   };
   for (const Case& c : cases) {
      // Closing can come before the transfer has started, which then finds the socket closed (at the call's
      // own check, or after it as the transfer takes the socket); such a round is repeated with more time
      // before the close.
      for (auto delay = std::chrono::milliseconds(20);; delay *= 2) {
         // Each round needs a new connection, since the previous round closed its server end.
         Pair pair;
         // Declared after the pair, so its destructor joins the thread before the sockets go away,
         // also when the round ends by continue or break.
         std::jthread closer([&] {
            std::this_thread::sleep_for(delay);
            pair.server->Close();
         });
         std::string text = thrownText<IPC_Socket::socket_closed>([&] { c.transfer(*pair.server); });
         const bool closedBeforeTheTransfer = text == "Socket not connected" || text == "Socket is not connected.";
         // The delay doubles from 20 ms to 40 ms and so on up to 10240 ms. From 10 s on, a round
         // is no longer repeated and its text is compared as it stands, so the loop ends after ten
         // rounds at the latest.
         if (closedBeforeTheTransfer && delay < std::chrono::seconds(10)) continue;
         EXPECT_EQ(text, c.text);
         break;
      }
   }
}

TEST(IpcSocketTest, ConnectionsAreAcceptedOldestFirst) {
   Listener listener;
   IPC_SocketSet set;
   // A listening socket counts as ready when a connection is waiting to be accepted.
   set.Add(listener.socket);
   IPC_Socket first, second;
   first.Connect(listener.host, listener.port);
   // The byte is sent before anyone accepts and later tells which connection each Accept returned.
   first.Send("1", 1);
   // The first is queued before the second connects.
   ASSERT_TRUE(set.Wait(0));
   second.Connect(listener.host, listener.port);
   second.Send("2", 1);
   auto a = listener.socket.Accept();
   auto b = listener.socket.Accept();
   EXPECT_EQ(receiveExactly(*a, 1), "1");
   EXPECT_EQ(receiveExactly(*b, 1), "2");
}

TEST(IpcSocketTest, SetWaitLooksWaitsAndTimesOut) {
   Pair pair;
   IPC_SocketSet set;
   set.Add(*pair.server);
   // Nothing sent: a look and a bounded wait both find nothing.
   EXPECT_FALSE(set.Wait(-1));
   EXPECT_FALSE(set.Wait(100));
   EXPECT_FALSE(pair.server->IsReadable());
   // A wait without limit ends when data arrives.
   std::jthread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pair.client.Send("x", 1);
   });
   EXPECT_TRUE(set.Wait(0));
   // The thread must be done with the client before this thread closes it below.
   sender.join();
   EXPECT_TRUE(pair.server->IsReadable());
   EXPECT_EQ(receiveExactly(*pair.server, 1), "x");
   // Receiving the only byte makes the socket unready again.
   EXPECT_FALSE(set.Wait(-1));
   // The peer's end of stream counts as readable too.
   pair.client.Close();
   EXPECT_TRUE(set.Wait(0));
}

TEST(IpcSocketTest, SeveralSocketsReadyAtOnce) {
   Pair one, two, three;
   IPC_SocketSet set;
   for (Pair* pair : {&one, &two, &three}) set.Add(*pair->server);
   one.client.Send("a", 1);
   three.client.Send("c", 1);
   // Waits for both bytes one socket at a time. Without this the look with -1 below could run
   // before the data has arrived and fail by chance.
   for (Pair* pair : {&one, &three}) {
      IPC_SocketSet single;
      single.Add(*pair->server);
      ASSERT_TRUE(single.Wait(0));
   }
   EXPECT_TRUE(set.Wait(-1));
   EXPECT_TRUE(one.server->IsReadable());
   EXPECT_FALSE(two.server->IsReadable());
   EXPECT_TRUE(three.server->IsReadable());
   EXPECT_EQ(receiveExactly(*one.server, 1), "a");
   EXPECT_FALSE(one.server->IsReadable());
   // Draining the first socket must not hide that the third still has data.
   EXPECT_TRUE(set.Wait(-1));
   EXPECT_EQ(receiveExactly(*three.server, 1), "c");
   EXPECT_FALSE(set.Wait(-1));
}

TEST(IpcSocketTest, ResolveGivesEndpointsOfANumericHost) {
   auto resolution = nordaapi::IPC_Network::Instance().Resolve("127.0.0.1", 5432);
   // An ASSERT, because element 0 is read next.
   ASSERT_EQ(resolution->endpoints.size(), 1u);
   EXPECT_EQ(resolution->endpoints[0].address().to_string(), "127.0.0.1");
   EXPECT_EQ(resolution->endpoints[0].port(), 5432);
   EXPECT_FALSE(resolution->error);
}

// Held past the end of the I/O loop by the child run of the next test.
std::unique_ptr<Pair> outliving;

TEST(IpcSocketHolder, KeepSocketsPastTheLoop) {
   if (!std::getenv("NORDA_TEST_OUTLIVE")) GTEST_SKIP() << "runs only as the child of IpcSocketTest.SocketsThatOutliveTheLoopCloseAtExit";
   // Held by a global, so the sockets are destroyed during program exit and not at the end of this
   // test.
   outliving = std::make_unique<Pair>();
   // A readiness wait stays armed on the connection, an accept on the listener.
   IPC_SocketSet set;
   set.Add(*outliving->server);
   // Nothing was sent, so the wait ends by its bound and without a result.
   EXPECT_FALSE(set.Wait(1));
}

// The loop ends at exit; objects destroyed after it still close their sockets, without a hang
// or a crash.
TEST(IpcSocketTest, SocketsThatOutliveTheLoopCloseAtExit) {
   std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
   std::string filter = "--gtest_filter=IpcSocketHolder.KeepSocketsPastTheLoop";
   pid_t child = ::fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      ::setenv("NORDA_TEST_OUTLIVE", "1", 1);
      ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
   }
   int status = 0;
   // A hang at exit is one of the failures looked for, so the parent polls with a limit; a
   // blocking waitpid would hang along with the child.
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
   pid_t ended = 0;
   // With WNOHANG the result is 0 while the child runs, its id once it has ended and -1 on an
   // error, so the last two both leave the loop.
   while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the process did not end";
   }
   // A crash ends the child by a signal and fails the first condition; a failed exec gives 127 and
   // fails the second.
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}
