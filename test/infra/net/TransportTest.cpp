// Tests of acceptors, communicators and continuations over loopback TCP, TLS and local pipes.
#include "NetTestSupport.hpp"

#include "infra/net/NamedPipe.hpp"
#include "infra/net/NamedPipeAcceptor.hpp"
#include "infra/net/NamedPipeCommunicator.hpp"
#include "infra/net/TcpIpAcceptor.hpp"
#include "infra/net/TcpIpCommunicator.hpp"
#include "infra/net/Whitelist.hpp"
#include "test/infra/osdep/SanitizerTestSupport.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace norda::test {
namespace {

using boost::asio::ip::tcp;

// Drives both ends of real connections in one process. In the accept loop tests the server side
// runs on NetworkThreads: an acceptor passes what it accepts to its handler, usually that of an
// AcceptLog, the test takes it with next(), and functions run by continuations signal back through
// Done. The client makes blocking calls on the test's own thread with a separate io_context.
// Declaration order matters: StopOnExit comes after the acceptor and the log, so it is destroyed
// before them, while the objects that network threads use still exist.
const auto loopback4 = boost::asio::ip::make_address("127.0.0.1");
const auto loopback6 = boost::asio::ip::make_address("::1");

// What the accept loop handed over, in order.
class AcceptLog {
   public:
   struct Entry {
      std::error_code error;
      std::unique_ptr<Communicator> communicator;
      // Whether the loop goes on after this call. A shortage of descriptors comes with an error
      // and true, the end of the loop with an error and false.
      bool continuing;
   };

   // The returned handler refers to this log and is called on network threads, so the log must
   // outlive the accept loop.
   Acceptor::AcceptHandler handler() {
      return [this](std::error_code error, std::unique_ptr<Communicator> communicator, bool continuing) {
         std::lock_guard<std::mutex> guard(mutex);
         entries.push_back({error, std::move(communicator), continuing});
         changed.notify_all();
      };
   }

   // Counts entries not yet taken, which lets a test show that nothing further was reported.
   size_t pending() {
      std::lock_guard<std::mutex> guard(mutex);
      return entries.size();
   }

   Entry next() {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers an entry that arrived before the wait began as well as spurious
      // wakeups. A timeout fails the test instead of hanging it.
      EXPECT_TRUE(changed.wait_for(lock, progressTimeout, [&] { return !entries.empty(); }));
      // After a timeout the caller gets an entry without error or communicator and with continuing
      // false, so it has to check the communicator before using it.
      if (entries.empty()) return {};
      Entry entry = std::move(entries.front());
      entries.pop_front();
      return entry;
   }

   private:
   // Guards entries, which network threads fill while the test thread takes from them.
   std::mutex mutex;
   std::condition_variable changed;
   std::deque<Entry> entries;
};

// Lowers this process's soft limit of open files to the lowest free descriptor, so that no further
// one can be opened, until the end of the scope.
class DescriptorsUsedUp {
   public:
   // dup() returns the lowest free number, and the soft limit is one above the highest number
   // allowed. With 0 to 9 open it returns 10, and a limit of 10 then permits nothing beyond 9. A
   // lower descriptor closed during the scope could be used again.
   DescriptorsUsedUp() {
      getrlimit(RLIMIT_NOFILE, &saved);
      int lowestFree = ::dup(0);
      ::close(lowestFree);
      // Starting from the saved value keeps the hard limit, so the destructor can raise the soft
      // limit again without privileges.
      rlimit lowered = saved;
      lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
      setrlimit(RLIMIT_NOFILE, &lowered);
   }
   ~DescriptorsUsedUp() { setrlimit(RLIMIT_NOFILE, &saved); }
   // A copy would restore the limit at the end of its own life, while the original still counts on
   // the shortage.
   DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
   DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

   private:
   rlimit saved{};
};

// Out of descriptors, the accept loop reports the failure once, pauses instead of spinning, and
// serves the waiting client once descriptors are free again.
void expectShortageReportedOnceAndOutlived(Acceptor& acceptor, AcceptLog& accepted) {
   if (test::underAddressSanitizer) GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
   {
      DescriptorsUsedUp used;
      // The limit is already lowered and the caller's client already connected, so the first
      // attempt to accept runs into the shortage.
      acceptor.startAccept();
      auto first = accepted.next();
      EXPECT_EQ(first.error, std::errc::too_many_files_open) << first.error.message();
      EXPECT_FALSE(first.communicator);
      EXPECT_TRUE(first.continuing);
      // Several pauses pass without another report.
      std::this_thread::sleep_for(Acceptor::shortagePause * 4);
      // A loop that reported each failed attempt would have left further entries during these four
      // pauses.
      EXPECT_EQ(accepted.pending(), 0u);
   }
   // The limit has been restored at the end of the block above. The next entry must be the waiting
   // client itself, not another error.
   auto served = accepted.next();
   EXPECT_FALSE(served.error) << served.error.message();
   EXPECT_TRUE(served.communicator);
   EXPECT_TRUE(served.continuing);
}

// Signals once from a continuation's function.
struct Done {
   // A promise accepts a value once; a second set_value() throws, so one Done cannot take two
   // signals. It is declared before the future because the future's initializer uses it.
   std::promise<void> promise;
   std::future<void> future = promise.get_future();
   // Does not consume the future; false means that the signal did not come within the timeout.
   bool wait() { return future.wait_for(progressTimeout) == std::future_status::ready; }
};

// The blocking connect() throws on failure. It succeeds once the system has queued the connection
// at the listener, so no accept has to be running yet.
tcp::socket connectTo(boost::asio::io_context& context, const tcp::endpoint& endpoint) {
   tcp::socket socket(context);
   socket.connect(endpoint);
   return socket;
}

TEST(TcpTransport, ShortageOfDescriptorsIsReportedOnceAndOutlived) {
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   // Connected before the shortage begins, since the client's socket needs a descriptor too.
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   expectShortageReportedOnceAndOutlived(acceptor, accepted);
}

TEST(TcpTransport, AcceptLoopExchangesBytesThroughContinuations) {
   NetworkThreads threads;
   AcceptLog accepted;
   // The continuations get a pointer to this holder, so it has to outlive them. The reference
   // below reads the counters through it.
   Continuation::CallbackHolder holder = std::make_unique<CountingCallback>();
   auto& counter = static_cast<CountingCallback&>(*holder);
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   // The text shows the requested port 0, while getLocalPort() returns the port the system chose.
   EXPECT_EQ(acceptor.getEndpointText(), "127.0.0.1:0");
   ASSERT_NE(acceptor.getLocalPort(), 0);
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);

   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_FALSE(entry.error) << entry.error.message();
   ASSERT_TRUE(entry.communicator);
   EXPECT_TRUE(entry.continuing);
   Communicator& server = *entry.communicator;
   EXPECT_EQ(server.getRemoteAddress(), "127.0.0.1");
   EXPECT_EQ(server.getRemotePort(), client.local_endpoint().port());
   EXPECT_EQ(server.getLocalPort(), acceptor.getLocalPort());
   EXPECT_FALSE(server.isSSL());

   char request[5] = {};
   Done done;
   // The answer is started from within the read's function, so "world" cannot leave before all
   // five bytes of "hello" are there.
   server.asyncRead(request, sizeof(request), plainContinuation("test-read", [&] {
      server.asyncWrite("world", 5, plainContinuation("test-write", [&] { done.promise.set_value(); }, [] { ADD_FAILURE(); }, &holder));
   }, [] { ADD_FAILURE(); }, &holder));
   // Nothing has been sent yet, so the read cannot have completed.
   EXPECT_TRUE(server.isReadPending());
   boost::asio::write(client, boost::asio::buffer("hello", 5));
   char reply[5] = {};
   boost::asio::read(client, boost::asio::buffer(reply));
   EXPECT_EQ(std::string(reply, 5), "world");
   ASSERT_TRUE(done.wait());
   // Looked at only after the wait: the promise orders the network thread's writes to the buffer
   // before this read.
   EXPECT_EQ(std::string(request, 5), "hello");
   // The write's function signals from inside its step, so the pending marks and counters may
   // settle a moment later and are polled.
   EXPECT_TRUE(waitUntil([&] { return !server.isReadPending() && !server.isWritePending(); }));
   EXPECT_TRUE(waitUntil([&] { return counter.finished.load() == counter.started.load() && counter.started.load() >= 2; }));

   // Blocking transfers: 0 bytes at once, then the end of stream once the peer has gone.
   EXPECT_FALSE(server.read(request, 0));
   client.close();
   // Errors arrive as std::error_code, so the Boost code is converted the same way before the
   // comparison.
   EXPECT_EQ(server.read(request, 1), static_cast<std::error_code>(boost::system::error_code(boost::asio::error::eof)));
   server.close();
   // Closing twice is allowed; the second call must not throw.
   EXPECT_NO_THROW(server.close());
}

TEST(TcpTransport, ClosingTheListenerEndsTheLoop) {
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   // Posted to the context rather than called here, so the listener is closed by a thread of the
   // loop that is accepting on it.
   boost::asio::post(threads.context, [&] { acceptor.close(); });
   // The loop's last report: an error, no communicator, and continuing false.
   auto entry = accepted.next();
   EXPECT_TRUE(entry.error);
   EXPECT_FALSE(entry.communicator);
   EXPECT_FALSE(entry.continuing);
}

TEST(TcpTransport, PortsAreExclusivePerFamilyAndIpv6TakesNoIpv4) {
   boost::asio::io_context context;
   // An empty handler is enough, because this test starts no accept loop.
   TcpIpAcceptor v4(context, tcp::endpoint(loopback4, 0), {});
   try {
      TcpIpAcceptor again(context, tcp::endpoint(loopback4, v4.getLocalPort()), {});
      FAIL() << "bound twice";
   } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::address_in_use);
      // The text names the failing step, so a port in use can be told from other failures of the
      // constructor.
      EXPECT_TRUE(std::string(error.what()).starts_with("TcpIpAcceptor(): acceptor::bind(): ")) << error.what();
   }
   // Kept by pointer, because construction may throw inside the try block while the acceptor is
   // used after it.
   std::unique_ptr<TcpIpAcceptor> v6;
   try {
      // The same port number as the IPv4 listener: the two families do not exclude each other.
      v6 = std::make_unique<TcpIpAcceptor>(context, tcp::endpoint(loopback6, v4.getLocalPort()), Acceptor::AcceptHandler());
   } catch (const std::system_error& error) {
      GTEST_SKIP() << "no IPv6 loopback: " << error.what();
   }
   EXPECT_EQ(v6->getEndpointText(), "[::1]:" + std::to_string(v4.getLocalPort()));
   // An IPv6 listener on the unspecified address would take mapped IPv4 clients without v6-only.
   TcpIpAcceptor any6(context, tcp::endpoint(boost::asio::ip::address_v6::any(), 0), {});
   tcp::socket client(context);
   boost::system::error_code error;
   client.connect(tcp::endpoint(loopback4, any6.getLocalPort()), error);
   // A listener that took both families would accept this client under a mapped address such as
   // ::ffff:127.0.0.1.
   EXPECT_EQ(error, boost::asio::error::connection_refused);
}

TEST(TcpTransport, BlockingAcceptTimesOutInWholeSecondsAndAcceptsAfterwards) {
   boost::asio::io_context context;
   TcpIpAcceptor acceptor(context, tcp::endpoint(loopback4, 0), {});
   std::error_code error;
   EXPECT_EQ(acceptor.accept(std::chrono::milliseconds(999), error), nullptr);
   // An expired timeout comes back as operation_aborted along with a null communicator.
   EXPECT_EQ(error, static_cast<std::error_code>(boost::system::error_code(boost::asio::error::operation_aborted)));

   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   // The same acceptor works after a timeout, and success has to clear the error left in the
   // variable by the first call.
   auto communicator = acceptor.accept(std::chrono::milliseconds(5000), error);
   EXPECT_FALSE(error);
   ASSERT_NE(communicator, nullptr);
   boost::asio::write(client, boost::asio::buffer("x", 1));
   char byte = 0;
   EXPECT_FALSE(communicator->read(&byte, 1));
   EXPECT_EQ(byte, 'x');
}

// A blocking read of a message larger than any one receive takes it whole from sends of every size, and a
// peer that leaves in the middle of one ends the read with the end of the stream.
TEST(TcpTransport, BlockingReadTakesALargeMessageFromManySendsAndReportsOneCutShort) {
   boost::asio::io_context context;
   TcpIpAcceptor acceptor(context, tcp::endpoint(loopback4, 0), {});
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   std::error_code error;
   auto communicator = acceptor.accept(std::chrono::milliseconds(5000), error);
   ASSERT_FALSE(error);
   ASSERT_NE(communicator, nullptr);

   // 3 MiB and 7 bytes, 3145735 in all, so the length is no multiple of a usual buffer size.
   std::string message((3 << 20) + 7, '\0');
   // The product alone repeats every 256 bytes. The added i >> 16 shifts the pattern from one 64
   // KiB block to the next: byte 0 is 0 and byte 65536 is 1, so exchanged blocks are noticed.
   for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 131 + (i >> 16));
   const size_t cutAfter = 100000;
   // Sent from a second thread, since a blocking write of this size may wait for the reader, which
   // is the test thread. The jthread joins on destruction, before the client and the message it
   // refers to are gone.
   std::jthread sender([&] {
      size_t at = 0;
      // Sizes from one byte to 1 MiB add up to 1184118 bytes; the write after the loop sends the
      // remaining 1961617.
      for (size_t chunk : {size_t{1}, size_t{70000}, size_t{5}, size_t{1} << 20, size_t{65536}}) {
         boost::asio::write(client, boost::asio::buffer(message.data() + at, chunk));
         at += chunk;
      }
      boost::asio::write(client, boost::asio::buffer(message.data() + at, message.size() - at));
      // Then a second message that the peer leaves before its end.
      boost::asio::write(client, boost::asio::buffer(message.data(), cutAfter));
      // Ends only the sending direction, so the reader gets the 100000 bytes first and the end of
      // the stream after them.
      client.shutdown(tcp::socket::shutdown_send);
   });
   std::string received(message.size(), '\0');
   EXPECT_FALSE(communicator->read(received.data(), received.size()));
   // Compared as a bool, so a failure does not print two strings of 3 MB.
   EXPECT_TRUE(received == message);
   // Asks for 3145735 bytes where only 100000 follow; a partly filled buffer is reported as an
   // error, not as success.
   EXPECT_EQ(communicator->read(received.data(), received.size()),
      static_cast<std::error_code>(boost::system::error_code(boost::asio::error::eof)));
   EXPECT_EQ(received.compare(0, cutAfter, message, 0, cutAfter), 0);
}

TEST(TcpTransport, RefusedClientIsClosedBeforeAnyByte) {
   NetworkThreads threads;
   Whitelist whitelist("10.0.0.1-10.0.0.255,::2");
   std::promise<bool> verdict;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0),
      [&](std::error_code error, std::unique_ptr<Communicator> communicator, bool continuing) {
         // The call that ends the loop carries no communicator to ask for an address, so it is
         // left out.
         if (error || !continuing) return;
         bool allowed = whitelist.isAllowed(communicator->getRemoteAddress());
         // Asked for before the verdict is published, so the client's read below starts when the
         // close is already under way.
         if (!allowed) communicator->requestClose();
         verdict.set_value(allowed);
      });
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   EXPECT_FALSE(verdict.get_future().get());
   char byte;
   boost::system::error_code error;
   // Zero bytes with an end of stream, not a reset: the client sees an orderly close with nothing
   // sent before it.
   EXPECT_EQ(boost::asio::read(client, boost::asio::buffer(&byte, 1), error), 0u);
   EXPECT_EQ(error, boost::asio::error::eof);
}

TEST(TcpTransport, LargeWritePassesThroughTheHookForEveryStep) {
   NetworkThreads threads;
   AcceptLog accepted;
   Continuation::CallbackHolder holder = std::make_unique<CountingCallback>();
   auto& counter = static_cast<CountingCallback&>(*holder);
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);

   std::string payload(200000, 'p');
   // Counts the calls of the final function, which must run once however many steps the transfer
   // takes.
   std::atomic<int> runs{0};
   Done done;
   entry.communicator->asyncWrite(payload.data(), payload.size(), plainContinuation("big-write", [&] {
      runs.fetch_add(1);
      done.promise.set_value();
   }, [] { ADD_FAILURE(); }, &holder));
   // The client reads here while the network threads write, so the payload need not fit into the
   // socket buffers.
   std::string received(payload.size(), '\0');
   boost::asio::read(client, boost::asio::buffer(received));
   ASSERT_TRUE(done.wait());
   EXPECT_EQ(received, payload);
   EXPECT_EQ(runs.load(), 1);
   EXPECT_TRUE(waitUntil([&] { return counter.finished.load() == counter.started.load(); }));
   // One write of 200000 bytes must go through the hook at least four times, so its intermediate
   // steps are counted and not just the final function.
   EXPECT_GE(counter.started.load(), 4);
}

// A read started by a step of a network thread that the socket can serve at once, with bytes or with the
// end of the stream, continues on that thread once the step has ended, not inside the call.
TEST(TcpTransport, ReadServedAtOnceContinuesOnTheSameThreadAfterTheStep) {
   struct Case {
      const char* name;
      std::string sent;
      bool peerLeaves;
   };
   // In the second case the only byte satisfies the first read, so the read of four more bytes
   // meets the end of the stream and takes the error function.
   for (const Case& c : {Case{"bytes waiting", "hello", false}, Case{"peer gone", "h", true}}) {
      SCOPED_TRACE(c.name);
      // With four threads, continuing on the same thread is not merely the result of having a
      // single one.
      NetworkThreads threads(4);
      AcceptLog accepted;
      TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
      acceptor.startAccept();
      StopOnExit stopAtEnd(threads);
      boost::asio::io_context clientContext;
      tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
      auto entry = accepted.next();
      ASSERT_TRUE(entry.communicator);
      Communicator& server = *entry.communicator;
      boost::asio::write(client, boost::asio::buffer(c.sent));
      if (c.peerLeaves) client.close();

      // The first byte arrives through the I/O loop; the rest has arrived with it.
      char received[5] = {};
      // Atomic because a continuation that wrongly ran on another thread would read it
      // concurrently.
      std::atomic<bool> stepEnded{false};
      std::thread::id stepThread, nextThread;
      bool endedBeforeNext = false, succeeded = false;
      Done done;
      // Shared by the success and the error function. It records the facts first and sets the
      // promise last, so the test thread reads them only after they are complete.
      auto next = [&](bool success) {
         nextThread = std::this_thread::get_id();
         endedBeforeNext = stepEnded.load();
         succeeded = success;
         done.promise.set_value();
      };
      // Asks for one byte only, so that the inner read starts within a step of a network thread
      // and finds the rest already there.
      server.asyncRead(received, 1, plainContinuation("first-byte", [&] {
         stepThread = std::this_thread::get_id();
         EXPECT_TRUE(Continuation::canRunAfterCurrentStep());
         server.asyncRead(received + 1, 4, plainContinuation("rest", [&] { next(true); }, [&] { next(false); }));
         // Set after asyncRead() has returned. Had the inner function run inside that call, it
         // would have seen false.
         stepEnded.store(true);
      }, [] { ADD_FAILURE(); }));
      ASSERT_TRUE(done.wait());
      EXPECT_EQ(nextThread, stepThread);
      EXPECT_TRUE(endedBeforeNext);
      // The end of the stream must reach the error function by the same deferred path as the bytes
      // reach the success function.
      EXPECT_EQ(succeeded, !c.peerLeaves);
      if (!c.peerLeaves) {
         EXPECT_EQ(std::string(received, 5), "hello");
      }
      EXPECT_TRUE(waitUntil([&] { return !server.isReadPending(); }));
   }
}

// A read tried at once receives what the socket holds beyond it; the next reads, asynchronous and
// blocking, take those bytes first and in order, and bytes held so count as input waiting.
TEST(TcpTransport, BytesReceivedAheadServeTheNextReadsInOrder) {
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);
   Communicator& server = *entry.communicator;

   // A header, its body and a second message in one send; later a block larger than what is received ahead.
   const std::string messages = "Q0005body!xyz";
   std::string block(100000, '\0');
   // The second term changes the pattern every 512 bytes, so a block shifted by a multiple of 256
   // bytes is likely to be noticed.
   for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + (i >> 9));
   boost::asio::write(client, boost::asio::buffer(messages));

   std::string received(messages.size(), '\0');
   std::string blockReceived(block.size(), '\0');
   // Both start with the opposite of what is expected, so a step that never ran cannot pass.
   bool waitingAfterHeader = false, waitingAtEnd = true;
   std::error_code blockError;
   Done done;
   // Also sets the promise, so a failed read ends the wait at once instead of after the full
   // timeout.
   auto fail = [&] {
      ADD_FAILURE();
      done.promise.set_value();
   };
   // The first byte comes through the I/O loop; every later read runs inside a step and may be served at once.
   server.asyncRead(received.data(), 1, plainContinuation("type", [&] {
      // The reads split the 13 bytes at 1, 5 and 10: "Q", "0005", "body!" and "xyz". Reassembled
      // in place, they must give the sent text again.
      server.asyncRead(&received[1], 4, plainContinuation("length", [&] {
         // Eight bytes, "body!xyz", are still to come. They count as input whether the socket or
         // the communicator holds them.
         waitingAfterHeader = server.hasInputWaiting();
         server.asyncRead(&received[5], 5, plainContinuation("body", [&] {
            server.asyncRead(&received[10], 3, plainContinuation("next", [&] {
               // All 13 bytes are taken and the block is not sent yet, so nothing may be waiting.
               // Sending the block earlier would spoil this check.
               waitingAtEnd = server.hasInputWaiting();
               boost::asio::write(client, boost::asio::buffer(block));
               // A blocking read after asynchronous ones must not lose or repeat bytes when it
               // goes from what was received ahead to the socket itself.
               blockError = server.read(blockReceived.data(), blockReceived.size());
               done.promise.set_value();
            }, fail));
         }, fail));
      }, fail));
   }, fail));
   ASSERT_TRUE(done.wait());
   EXPECT_EQ(received, messages);
   EXPECT_TRUE(waitingAfterHeader);
   EXPECT_FALSE(waitingAtEnd);
   EXPECT_FALSE(blockError) << blockError.message();
   EXPECT_TRUE(blockReceived == block);
   EXPECT_TRUE(waitUntil([&] { return !server.isReadPending(); }));
}

// Bytes that arrived in the clear behind a request for encryption were never protected: the handshake
// fails at once instead of taking them as the client's first TLS bytes.
TEST(TcpTransport, TlsHandshakeRefusesBytesReceivedAheadInTheClear) {
   auto serverContext = makeSelfSignedServerContext();
   ASSERT_TRUE(serverContext);
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);
   Communicator& server = *entry.communicator;
   // One send carries the ten characters of the request and "+injected" behind them. The
   // std::string keeps the literal's closing zero out of the transfer.
   boost::asio::write(client, boost::asio::buffer(std::string("RequestTLS+injected")));

   char request[10] = {};
   // False stands only for a refused handshake. A successful one and failed reads both set true,
   // so no other outcome can pass as the expected result.
   std::promise<bool> handshake;
   std::future<bool> outcome = handshake.get_future();
   // The single byte comes first so that the second read is tried within a step, which is when
   // bytes beyond the requested ones are received ahead.
   server.asyncRead(request, 1, plainContinuation("first", [&] {
      server.asyncRead(request + 1, 9, plainContinuation("rest", [&] {
         server.startSSL(*serverContext, plainContinuation("startSSL", [&] { handshake.set_value(true); },
            [&] { handshake.set_value(false); }));
      }, [&] { handshake.set_value(true); }));
   }, [&] { handshake.set_value(true); }));
   // Waits with a limit before get(), so a handshake that waits for more bytes fails the test
   // instead of blocking it.
   ASSERT_EQ(outcome.wait_for(progressTimeout), std::future_status::ready);
   EXPECT_FALSE(outcome.get());
   EXPECT_EQ(std::string(request, 10), "RequestTLS");
}

// Steps done at once follow each other on one thread at most Continuation::chainLimit times in a row;
// the next goes through the I/O loop, and a new run of steps begins there.
TEST(TcpTransport, StepsInARowAreBoundedByTheChainLimit) {
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);
   Communicator& server = *entry.communicator;
   // Three steps more than the limit, enough to see the step at the limit and two of the run that
   // follows.
   const size_t steps = Continuation::chainLimit + 3;
   std::string sent(steps, 'x');
   boost::asio::write(client, boost::asio::buffer(sent));

   std::string received(steps, '\0');
   std::vector<bool> mayChain;
   Done done;
   // Refers to itself to start the next read; each continuation is given the function again. It
   // must stay alive until the last step, which the wait below ensures.
   std::function<void()> step = [&] {
      mayChain.push_back(Continuation::canRunAfterCurrentStep());
      // The last step starts no further read, so the sequence ends here.
      if (mayChain.size() == steps) {
         done.promise.set_value();
         return;
      }
      // After the push, the number of finished steps is also the index of the next byte: the first
      // step reads into position 1.
      server.asyncRead(&received[mayChain.size()], 1, plainContinuation("byte", step, [] { ADD_FAILURE(); }));
   };
   server.asyncRead(&received[0], 1, plainContinuation("byte", step, [] { ADD_FAILURE(); }));
   ASSERT_TRUE(done.wait());
   EXPECT_EQ(received, sent);
   // Only the step at index chainLimit may not chain. With a limit of 4 the seven answers are four
   // times true, then false, then twice true.
   for (size_t i = 0; i < steps; ++i) EXPECT_EQ(mayChain[i], i != Continuation::chainLimit) << "step " << i;
}

// A step that is about to wait for what a transfer it completed at once leads to hands its queued
// continuations to the I/O loop, where another network thread runs them meanwhile.
TEST(TcpTransport, QueuedStepsHandedToTheLoopRunWhileTheStepWaits) {
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket client = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);
   Communicator& server = *entry.communicator;

   std::thread::id stepThread, writtenThread;
   bool ranDuringTheWait = false;
   // Two signals are needed, because ranDuringTheWait is set only after the first has been
   // received.
   Done written, stepped;
   // Posted as a continuation, so that its body counts as a step behind which finished transfers
   // are queued.
   boost::asio::post(threads.context, plainContinuation("waiting-step", [&] {
      stepThread = std::this_thread::get_id();
      server.asyncWrite("ready", 5, plainContinuation("write", [&] {
         writtenThread = std::this_thread::get_id();
         written.promise.set_value();
      }, [] { ADD_FAILURE(); }));
      // Without this the write's continuation would stay queued behind the step that waits for it,
      // and the wait would run into its timeout.
      Continuation::handQueuedStepsToLoop();
      ranDuringTheWait = written.wait();
      stepped.promise.set_value();
   }, [] { ADD_FAILURE(); }));
   ASSERT_TRUE(stepped.wait());
   EXPECT_TRUE(ranDuringTheWait);
   // The waiting thread is blocked, so the continuation must have run on a different one.
   EXPECT_NE(writtenThread, stepThread);
   char reply[5] = {};
   boost::asio::read(client, boost::asio::buffer(reply));
   EXPECT_EQ(std::string(reply, 5), "ready");
}

TEST(TcpTransport, TlsHandshakeAndExchange) {
   auto serverContext = makeSelfSignedServerContext();
   ASSERT_TRUE(serverContext);
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   boost::asio::ssl::context clientTls(boost::asio::ssl::context::tls_client);
   // The server's certificate is self-signed, so verification by the client would end the
   // handshake.
   clientTls.set_verify_mode(boost::asio::ssl::verify_none);
   boost::asio::ssl::stream<tcp::socket> client(clientContext, clientTls);
   client.next_layer().connect(tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);
   Communicator& server = *entry.communicator;

   Done handshaken;
   // Started before the client's blocking handshake, which can finish only if the server side
   // proceeds on the network threads meanwhile.
   server.startSSL(*serverContext, plainContinuation("startSSL", [&] { handshaken.promise.set_value(); }, [] { ADD_FAILURE(); }));
   // True as soon as TLS has been started, before the handshake is complete.
   EXPECT_TRUE(server.isSSL());
   client.handshake(boost::asio::ssl::stream_base::client);
   ASSERT_TRUE(handshaken.wait());

   char request[4] = {};
   Done done;
   server.asyncRead(request, sizeof(request), plainContinuation("tls-read", [&] {
      // A blocking write from within a step has to go through the TLS stream as well.
      EXPECT_FALSE(server.write("pong", 4));
      done.promise.set_value();
   }, [] { ADD_FAILURE(); }));
   boost::asio::write(client, boost::asio::buffer("ping", 4));
   char reply[4] = {};
   boost::asio::read(client, boost::asio::buffer(reply));
   ASSERT_TRUE(done.wait());
   EXPECT_EQ(std::string(request, 4), "ping");
   EXPECT_EQ(std::string(reply, 4), "pong");
}

// The capture belongs to the fixture, so it exists before a test starts its network threads and
// until after they are gone.
class ContinuationLogging : public testing::Test {
   protected:
   LogCapture capture;
};

TEST_F(ContinuationLogging, TransferErrorsAreClassified) {
   NetworkThreads threads;
   AcceptLog accepted;
   TcpIpAcceptor acceptor(threads.context, tcp::endpoint(loopback4, 0), accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   tcp::socket first = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   tcp::socket second = connectTo(clientContext, tcp::endpoint(loopback4, acceptor.getLocalPort()));
   auto ended = accepted.next();
   auto closed = accepted.next();
   ASSERT_TRUE(ended.communicator && closed.communicator);
   // The peer of `ended` leaves by itself; the server closes `closed`.
   if (ended.communicator->getRemotePort() != first.local_endpoint().port()) std::swap(ended, closed);

   // Both reads may share this byte, since neither is expected to store anything.
   char byte;
   Done endedDone, closedDone;
   // The roles are reversed here: success is the test failure, and the error function gives the
   // signal.
   ended.communicator->asyncRead(&byte, 1, plainContinuation("read-ended", [] { ADD_FAILURE(); }, [&] { endedDone.promise.set_value(); }));
   closed.communicator->asyncRead(&byte, 1, plainContinuation("read-closed", [] { ADD_FAILURE(); }, [&] { closedDone.promise.set_value(); }));
   first.close();
   ASSERT_TRUE(endedDone.wait());
   // Closed by a network thread, where the pending read is handled, rather than by the test
   // thread.
   boost::asio::post(threads.context, [&] { closed.communicator->requestClose(); });
   ASSERT_TRUE(closedDone.wait());
   EXPECT_EQ(capture.only("connection-communication-ended")->findChild("v").findChild("source").readString(), "read-ended");
   // An error caused by the server's own close is logged under another key, only at info level,
   // and still carries the exception.
   auto expected = capture.only("connection-communication-expected-error");
   EXPECT_EQ(expected->findChild("v").findChild("source").readString(), "read-closed");
   EXPECT_EQ(expected->findChild("sev").readString(), "info");
   EXPECT_NE(expected->findChild("v").tryFindChild("exception"), nullptr);
   // Neither a peer that leaves nor the server's own close may count as a communication failure.
   EXPECT_TRUE(capture.records("connection-communication-failure").empty());
}

TEST_F(ContinuationLogging, SlowStepIsReported) {
   // The step sleeps 60 ms, 10 ms more than this threshold, so it has to be reported.
   ScopedSetting<std::chrono::milliseconds> threshold(logSlowContinuationThreshold, std::chrono::milliseconds(50));
   NetworkThreads threads(1);
   Done done;
   boost::asio::post(threads.context, plainContinuation("slow-step", [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      done.promise.set_value();
   }, [] {}));
   ASSERT_TRUE(done.wait());
   // The function signals before its step has ended, and the duration is known only afterwards, so
   // the record is awaited.
   ASSERT_TRUE(waitUntil([&] { return !capture.records("asio-continuation-slow").empty(); }));
   auto record = capture.only("asio-continuation-slow");
   EXPECT_EQ(record->findChild("sev").readString(), "warning");
   auto& value = record->findChild("v");
   EXPECT_EQ(value.findChild("source").readString(), "slow-step");
   // Elapsed time is written in seconds: 0.05 is the threshold of 50 ms.
   EXPECT_GE(value.findChild("elapsed").readDouble(), 0.05);
   EXPECT_LT(value.findChild("lock-acquisition-time").readDouble(), value.findChild("elapsed").readDouble());
}

TEST_F(ContinuationLogging, LogContinuationsWritesCreateBeginEnd) {
   ScopedSetting<bool> on(logContinuations, true);
   bool ran = false;
   Continuation continuation = plainContinuation("traced", [&] { ran = true; }, [] {});
   // Moved before it runs, as continuations are on their way through an I/O loop; the source name
   // must survive the move.
   Continuation moved = std::move(continuation);
   // Invoked directly on the test thread, so no I/O loop is needed.
   moved();
   EXPECT_TRUE(ran);
   for (const char* key : {"connection-continuation-create", "connection-continuation-execute-begin", "connection-continuation-execute-end"})
      EXPECT_EQ(capture.only(key)->findChild("v").findChild("source").readString(), "traced") << key;
}

TEST(Continuation, EmptyFunctionThrowsOutOfTheInvocation) {
   Continuation continuation = plainContinuation("empty", {}, {});
   // The exception of an empty std::function passes through to the caller and is not turned into a
   // call of the error function.
   EXPECT_THROW(continuation(), std::bad_function_call);
}

TEST(Continuation, GuardComesFromTheWorkFunctionAlsoForErrors) {
   // Counts the guards alive through a reference, so the number can be read from outside while and
   // after a guard exists.
   struct CountingGuard : Continuation::ContinuationGuard {
      explicit CountingGuard(int& live) : live(live) { ++live; }
      ~CountingGuard() override { --live; }
      int& live;
   };
   // Serves as both the work and the error function. The value -1 in seenLive means that run() was
   // never called.
   struct Guarded : Continuation::ProtectedFunction {
      explicit Guarded(int& live) : live(live) {}
      void run(Continuation::ContinuationGuard& guard) override {
         seenLive = live;
         EXPECT_NE(dynamic_cast<CountingGuard*>(&guard), nullptr);
      }
      std::unique_ptr<Continuation::ContinuationGuard> createGuard() override { return std::make_unique<CountingGuard>(live); }
      int& live;
      int seenLive = -1;
   };
   int live = 0;
   auto work = std::make_unique<Guarded>(live);
   auto error = std::make_unique<Guarded>(live);
   // The continuation takes ownership below; this pointer stays usable because the continuation
   // lives to the end of the test.
   Guarded* errorFunction = error.get();
   Continuation continuation(std::move(work), std::move(error), "guarded", logging::LogContext(), nullptr);
   continuation(std::make_error_code(std::errc::connection_reset), 0);
   // Exactly one guard was alive while the error function ran, not one for each of the two
   // functions.
   EXPECT_EQ(errorFunction->seenLive, 1);
   // The guard is released by the time the invocation returns.
   EXPECT_EQ(live, 0);
}

// Each test gets its own runtime directory for the socket and lock files, so pipe names cannot
// clash with those of other processes.
class PipeTransport : public testing::Test {
   protected:
   PrivateRuntimeDirectory runtime;
};

TEST_F(PipeTransport, AcceptLoopExchangesBytes) {
   NetworkThreads threads;
   AcceptLog accepted;
   // The name contains a space and a slash, which may not turn into a subdirectory.
   NamedPipeAcceptor acceptor(threads.context, "norda test/pipe", accepted.handler());
   EXPECT_EQ(acceptor.getEndpointText(), "norda test/pipe");
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);

   boost::asio::io_context clientContext;
   NamedPipeCommunicator client(NamedPipe::connect(clientContext, "norda test/pipe"));
   auto entry = accepted.next();
   ASSERT_FALSE(entry.error) << entry.error.message();
   ASSERT_TRUE(entry.communicator);
   EXPECT_TRUE(entry.continuing);
   Communicator& server = *entry.communicator;
   // A pipe has no addresses or ports: both ends report its name and port 0.
   EXPECT_EQ(server.getLocalAddress(), "norda test/pipe");
   EXPECT_EQ(server.getRemoteAddress(), "norda test/pipe");
   EXPECT_EQ(server.getLocalPort(), 0);
   EXPECT_EQ(server.getRemotePort(), 0);
   // The peer is this process: its user, when the user has an entry.
   auto credentials = server.obtainPeerCredentials();
   // getpwuid() returns null for a user id without an entry, as can happen in containers; then no
   // credentials are expected.
   if (const passwd* own = ::getpwuid(geteuid())) {
      ASSERT_TRUE(credentials.has_value());
      EXPECT_EQ(credentials->userName, own->pw_name);
      EXPECT_EQ(credentials->id, geteuid());
   } else {
      EXPECT_FALSE(credentials.has_value());
   }

   char request[5] = {};
   Done done;
   server.asyncRead(request, sizeof(request), plainContinuation("pipe-read", [&] {
      server.asyncWrite("world", 5, plainContinuation("pipe-write", [&] { done.promise.set_value(); }, [] { ADD_FAILURE(); }));
   }, [] { ADD_FAILURE(); }));
   // The client transfers synchronously on this thread, while the server's continuations answer on
   // the network threads.
   EXPECT_FALSE(client.write("hello", 5));
   char reply[5] = {};
   EXPECT_FALSE(client.read(reply, 5));
   ASSERT_TRUE(done.wait());
   EXPECT_EQ(std::string(request, 5), "hello");
   EXPECT_EQ(std::string(reply, 5), "world");

   // A second client is served by the next instance.
   NamedPipeCommunicator another(NamedPipe::connect(clientContext, "norda test/pipe"));
   // Taking one connection does not use up the name; the loop is ready for the next client.
   EXPECT_TRUE(accepted.next().communicator);
}

TEST_F(PipeTransport, ShortageOfDescriptorsIsReportedOnceAndOutlived) {
   NetworkThreads threads;
   AcceptLog accepted;
   NamedPipeAcceptor acceptor(threads.context, "shortage", accepted.handler());
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   // Held until the end of the test, so the connection is still open when the loop can finally
   // accept it.
   NamedPipe client = NamedPipe::connect(clientContext, "shortage");
   expectShortageReportedOnceAndOutlived(acceptor, accepted);
}

TEST_F(PipeTransport, NameIsTakenExclusively) {
   boost::asio::io_context context;
   NamedPipeAcceptor first(context, "exclusive", {});
   try {
      NamedPipeAcceptor second(context, "exclusive", {});
      FAIL() << "second acceptor";
   } catch (const std::system_error& error) {
      // A name already served is reported as busy, unlike a TCP port in use.
      EXPECT_EQ(error.code(), std::errc::device_or_resource_busy);
   }
   // Only a second acceptor is refused; a further instance of the served name can still be
   // created.
   EXPECT_NO_THROW(NamedPipe::createInstance(context, "exclusive"));
}

// The socket and lock files live as long as the name is served, and files a crashed process
// left behind are taken over.
TEST_F(PipeTransport, ClosedNameLeavesNoFilesAndStaleFilesAreTakenOver) {
   boost::asio::io_context context;
   boost::filesystem::path socket = namedPipeSocketPath("tidy");
   boost::filesystem::path lock = socket.string() + ".lock";
   // The first pass starts with an empty directory, the second with leftover files of both kinds.
   for (bool stale : {false, true}) {
      if (stale) {
         std::ofstream(socket.string()) << "";
         std::ofstream(lock.string()) << "";
      }
      {
         NamedPipeAcceptor acceptor(context, "tidy", {});
         EXPECT_TRUE(boost::filesystem::exists(socket)) << stale;
         EXPECT_TRUE(boost::filesystem::exists(lock)) << stale;
         // An existing file does not prove that anyone listens; a successful connect does.
         EXPECT_NO_THROW(NamedPipe::connect(context, "tidy"));
      }
      // Destroying the acceptor has to remove both files, including those that it took over.
      EXPECT_FALSE(boost::filesystem::exists(socket)) << stale;
      EXPECT_FALSE(boost::filesystem::exists(lock)) << stale;
   }
}

TEST_F(PipeTransport, ClosedNameRefusesClientsAndEmptyPipesRefuseCalls) {
   boost::asio::io_context context;
   // No acceptor has ever served this name, so the connect must throw instead of waiting for one.
   EXPECT_THROW(NamedPipe::connect(context, "nobody-serves-this"), std::system_error);
   {
      // Built and destroyed at once, so the name was served for a moment before the connect below.
      NamedPipeAcceptor acceptor(context, "short-lived", {});
   }
   EXPECT_THROW(NamedPipe::connect(context, "short-lived"), std::system_error);
   NamedPipe empty;
   EXPECT_EQ(empty.name(), "");
   EXPECT_FALSE(empty.is_open());
   // The unary plus turns each lambda into a plain function pointer; the list needs elements of
   // one type.
   for (auto call : {+[](NamedPipe& pipe) { pipe.close(); }, +[](NamedPipe& pipe) { (void) pipe.clone(); },
           +[](NamedPipe& pipe) { pipe.async_accept([](const std::error_code&) {}); }}) {
      try {
         call(empty);
         ADD_FAILURE() << "no exception";
      } catch (const std::system_error& error) {
         // Calls on a pipe without a socket throw a defined error, including async_accept(), which
         // does not report it through its handler.
         EXPECT_EQ(error.code(), std::errc::invalid_argument);
      }
   }
}

TEST_F(PipeTransport, NamesCannotLeaveTheDirectory) {
   std::string directory = (runtime.directory.path / "norda").string();
   for (const char* name : {"../escape", ".", "..", "a/b", "x\x01y"}) {
      std::string path = namedPipeSocketPath(name);
      // The last slash must sit right behind the directory, so a name adds exactly one path
      // component, even "..", "a/b" or one with a control character.
      EXPECT_EQ(path.rfind('/'), directory.size()) << path;
      EXPECT_TRUE(path.starts_with(directory + "/")) << path;
   }
   // The escape character has to be escaped too, or these two names would share one socket file.
   EXPECT_NE(namedPipeSocketPath("a/b"), namedPipeSocketPath("a%2Fb"));
   EXPECT_THROW(namedPipeSocketPath(""), std::system_error);
   // The address of a Unix socket has room for only about a hundred bytes, so a name of 200 is
   // refused.
   EXPECT_THROW(namedPipeSocketPath(std::string(200, 'n')), std::system_error);
}

TEST_F(PipeTransport, BlockingAcceptTimesOutThenFailsAtOnce) {
   boost::asio::io_context context;
   NamedPipeAcceptor acceptor(context, "blocking", {});
   std::error_code error;
   // Nobody connects, so the timeout ends the call with null and an error.
   EXPECT_EQ(acceptor.accept(std::chrono::milliseconds(500), error), nullptr);
   EXPECT_TRUE(error);
   error.clear();
   // Unlike the TCP acceptor, this one cannot be used again after a timeout: the second call fails
   // with invalid_argument although its own wait never ran out.
   EXPECT_EQ(acceptor.accept(std::chrono::milliseconds(500), error), nullptr);
   EXPECT_EQ(error, std::errc::invalid_argument);
}

TEST_F(PipeTransport, BlockingAcceptHandsOverTheConnection) {
   boost::asio::io_context context;
   NamedPipeAcceptor acceptor(context, "blocking-ok", {});
   boost::asio::io_context clientContext;
   // Connects before accept() is called; the connection waits at the socket until then.
   NamedPipeCommunicator client(NamedPipe::connect(clientContext, "blocking-ok"));
   std::error_code error;
   auto server = acceptor.accept(std::chrono::milliseconds(5000), error);
   ASSERT_FALSE(error) << error.message();
   ASSERT_NE(server, nullptr);
   EXPECT_FALSE(client.write("z", 1));
   char byte = 0;
   // Reading the client's byte shows that the communicator belongs to this very connection.
   EXPECT_FALSE(server->read(&byte, 1));
   EXPECT_EQ(byte, 'z');
}

TEST_F(PipeTransport, TlsOnAPipeFailsInsteadOfHanging) {
   // Declared before the threads, so that it is still there for whatever they log until they end.
   LogCapture capture;
   NetworkThreads threads;
   AcceptLog accepted;
   NamedPipeAcceptor acceptor(threads.context, "tls-pipe", accepted.handler());
   acceptor.startAccept();
   StopOnExit stopAtEnd(threads);
   boost::asio::io_context clientContext;
   NamedPipeCommunicator client(NamedPipe::connect(clientContext, "tls-pipe"));
   auto entry = accepted.next();
   ASSERT_TRUE(entry.communicator);
   boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
   Done failed;
   // A pipe offers no TLS, so the error function must be called; without that call whoever waits
   // for the handshake would wait forever.
   entry.communicator->startSSL(tls, plainContinuation("startSSL", [] { ADD_FAILURE(); }, [&] { failed.promise.set_value(); }));
   // The refused attempt must not leave the connection marked as encrypted.
   EXPECT_FALSE(entry.communicator->isSSL());
   ASSERT_TRUE(failed.wait());
   // Logged as a real failure, not as an ended or expected one.
   auto record = capture.only("connection-communication-failure");
   EXPECT_EQ(record->findChild("v").findChild("source").readString(), "startSSL");
}

}
}
