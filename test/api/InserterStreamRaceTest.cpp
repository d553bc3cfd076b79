// A second writer fills the inserter's insertion stream after the inserter's COPY into it has
// started and before its end: the server refuses the data at the end (53400, the stream is over
// its limit), and the inserter sends the chunk again. A relay between the library and the server
// holds the inserter's CopyDone until the second writer is through.
#include "InstanceSupport.hpp"

#include "api/Connection.hpp"
#include "api/Instances.hpp"
#include "api/ProtocolConnection.hpp"
#include "api/include/norda/nordaapi.h"
#include "infra/net/ConnectionDescriptor.hpp"
#include "infra/osdep/UniqueHandle.hpp"
#include "postgres/libpq/Libpq.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace nordaapi::test;
using norda::osdep::UniqueHandle;
namespace pq = norda::pq;

// Forces a chunk to be refused at the end of its COPY and checks that resending it neither loses
// nor doubles rows. The library's connection runs through CopyDoneRelay, whose thread stops at a
// CopyDone and calls a hook; the hook writes a large chunk into the same stream over a second,
// direct connection. Only then does the CopyDone go on to the server. The inserter writes positive
// numbers and the second writer negative ones, so count, distinct count and sum of the table show
// whether each chunk arrived once.
std::string text(const norda_error_t* error) { return describe(error); }

uint32_t bigEndian32(const char* bytes) {
   uint32_t value = 0;
   // The cast to unsigned char prevents sign extension: a byte such as 0x80 would otherwise set
   // the upper bits of the result to ones.
   for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
   return value;
}

// A stream socket may take just part of the bytes, so the loop goes on from where the last send
// ended. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
// the test process. Size 0 succeeds without a call.
bool sendAll(int fd, const char* bytes, size_t size) {
   for (size_t sent = 0; sent < size;) {
      ssize_t count = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
   }
   return true;
}

UniqueHandle unixSocket() { return UniqueHandle(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

sockaddr_un unixAddress(const std::string& path) {
   sockaddr_un address{};
   address.sun_family = AF_UNIX;
   std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
   return address;
}

// Passes bytes between the library's connections and the server's pipe; before it passes on
// one of the first `holds` CopyDone messages of the frontend, it runs the hook.
class CopyDoneRelay {
   public:
   // The socket listens before the thread starts, so a client can connect as soon as the
   // constructor returns. The process id in the name keeps test processes running at the same time
   // apart, and the unlink removes a leftover socket file, on which bind would fail. The thread
   // comes last because it uses the other members.
   CopyDoneRelay(const std::string& upstreamPath, int holds, std::function<void()> hook)
      : upstreamPath(upstreamPath), holdsLeft(holds), hook(std::move(hook)) {
      name = "relay-" + std::to_string(::getpid());
      IPC_NamedPipeConnectionDescriptor descriptor(".", name);
      endpointText = descriptor.toString();
      path = descriptor.pipePath();
      ::unlink(path.c_str());
      listener = unixSocket();
      sockaddr_un address = unixAddress(path);
      if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
         ::listen(listener.get(), 8) != 0)
         throw std::system_error(errno, std::generic_category(), "relay listen");
      worker = std::thread([this] { run(); });
   }
   // The thread must be joined before the members it uses go away. It notices the flag after at
   // most one poll timeout of 100 ms, or later if it is inside the hook.
   ~CopyDoneRelay() {
      stop = true;
      worker.join();
      ::unlink(path.c_str());
   }
   const std::string& endpoint() const { return endpointText; }
   int holdsUsed() const { return used; }

   private:
   // One client connection and its partner to the server. The client's bytes wait in pending until
   // a message is complete; the server's bytes are passed on unparsed and need no buffer.
   struct Link {
      UniqueHandle client, server;
      std::string pending;
      bool typed = false;
   };

   // Passes on the client's complete messages; a held CopyDone waits until the hook returns.
   bool forwardClient(Link& link) {
      // Bytes before this offset are complete messages not yet sent; they go out together once the
      // scan stops at an incomplete one.
      size_t at = 0;
      for (;;) {
         size_t left = link.pending.size() - at;
         const char* message = link.pending.data() + at;
         size_t total;
         if (!link.typed) {
            if (left < 8) break;
            // Untyped messages start with a length that counts itself, followed by a code, hence
            // the 8 bytes needed above.
            total = bigEndian32(message);
            if (left < total) break;
            uint32_t code = bigEndian32(message + 4);
            // SSL, GSS and cancel requests are untyped like the start-up message that follows.
            link.typed = code != 80877103 && code != 80877104 && code != 80877102;
         } else {
            if (left < 5) break;
            // The type byte is not part of the length: a CopyDone is 'c' with length 4, so 5 bytes
            // in all.
            total = 1 + size_t{bigEndian32(message + 1)};
            if (left < total) break;
            if (message[0] == 'c' && holdsLeft > 0) {
               // The copy data ahead of the CopyDone must reach the server before the hook runs,
               // otherwise the second writer would not come in the middle of this COPY. After the
               // erase the CopyDone is at the front of pending, so offset 0 plus its total is
               // right again below.
               if (!sendAll(link.server.get(), link.pending.data(), at)) return false;
               link.pending.erase(0, at);
               at = 0;
               --holdsLeft;
               ++used;
               // The hook runs on the relay's only thread, and nothing is relayed until it
               // returns. It must not use a connection that goes through this relay, as it would
               // wait for itself.
               hook();
            }
         }
         at += total;
      }
      if (!sendAll(link.server.get(), link.pending.data(), at)) return false;
      link.pending.erase(0, at);
      return true;
   }

   void run() {
      char buffer[65536];
      while (!stop) {
         // The entries are rebuilt each round because links come and go: the listener is entry 0,
         // and link k has its client at 1 + 2k and its server at 2 + 2k.
         std::vector<pollfd> entries{{listener.get(), POLLIN, 0}};
         for (Link& link : links) {
            entries.push_back({link.client.get(), POLLIN, 0});
            entries.push_back({link.server.get(), POLLIN, 0});
         }
         // The timeout lets the loop look at the stop flag even when no connection has traffic.
         if (::poll(entries.data(), entries.size(), 100) <= 0) continue;
         if (entries[0].revents) {
            UniqueHandle client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            UniqueHandle server = unixSocket();
            sockaddr_un address = unixAddress(upstreamPath);
            if (client && server && ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
               links.push_back(Link{std::move(client), std::move(server), {}, false});
         }
         size_t index = 1;
         // A link accepted in this round is at the end of the list but has no poll entries yet, so
         // the index check stops before it. With one older link there are 3 entries: index 1 is
         // handled, index 3 ends the loop.
         for (auto link = links.begin(); link != links.end() && index < entries.size(); index += 2) {
            bool alive = true;
            if (entries[index].revents) {
               ssize_t count = ::recv(link->client.get(), buffer, sizeof(buffer), 0);
               alive = count > 0;
               if (alive) {
                  link->pending.append(buffer, static_cast<size_t>(count));
                  alive = forwardClient(*link);
               }
            }
            // Once one side has closed or failed, the whole link is dropped, and what the other
            // side still has to say is not read.
            if (alive && entries[index + 1].revents) {
               ssize_t count = ::recv(link->server.get(), buffer, sizeof(buffer), 0);
               alive = count > 0 && sendAll(link->client.get(), buffer, static_cast<size_t>(count));
            }
            link = alive ? std::next(link) : links.erase(link);
         }
      }
   }

   std::string upstreamPath, name, endpointText, path;
   // After construction this counter and the links belong to the relay thread alone, while used
   // and stop are atomic because the test's thread accesses them too.
   int holdsLeft;
   std::atomic<int> used{0};
   std::function<void()> hook;
   UniqueHandle listener;
   std::list<Link> links;
   std::atomic<bool> stop{false};
   std::thread worker;
};

// One NordaBinary chunk of BIGINT rows.
std::vector<uint8_t> chunkOf(int64_t first, int64_t count) {
   // Room for the header and 8 bytes per row; each write returns its size, which moves the
   // position, and the final resize cuts the chunk to what was written.
   std::vector<uint8_t> chunk(NORDA_COPY_HEADER_SIZE + 8 * count);
   uint64_t used = norda_write_header(chunk.data(), chunk.size());
   for (int64_t i = 0; i < count; ++i) used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, first + i);
   chunk.resize(used);
   return chunk;
}

bool isStreamFull(const pq::PGresult* result) {
   // 'C' selects the SQLSTATE of the result; libpq returns null when there is none, as for a
   // successful command.
   const char* state = pq::PQresultErrorField(result, 'C');
   return state && std::string_view(state) == "53400";
}

// COPY of one chunk into the stream, sent again while the stream is full; false when it did not
// get through before the deadline or failed otherwise.
bool copyInto(pq::PGconnection* protocol, const std::string& stream, const std::vector<uint8_t>& chunk, std::string& failure) {
   std::string statement = "COPY " + stream + " FROM STDIN WITH (FORMAT NORDABINARY, SANITIZE)";
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while (std::chrono::steady_clock::now() < deadline) {
      nordaapi::Result started(pq::PQexec(protocol, statement.c_str()));
      if (started && pq::PQresultStatus(started.get()) == pq::PGRES_COPY_IN) {
         if (pq::PQputCopyData(protocol, reinterpret_cast<const char*>(chunk.data()), static_cast<int>(chunk.size())) != 1 ||
            pq::PQputCopyEnd(protocol, nullptr) != 1) {
            failure = "sending the copy data failed";
            return false;
         }
         // The verdict on the data comes after the end of the COPY, so this result replaces the
         // one that opened it. If the COPY was refused at its start, the first result stays and is
         // judged in the same way.
         started.reset(pq::PQgetResult(protocol));
      }
      bool full = started && isStreamFull(started.get());
      bool done = started && pq::PQresultStatus(started.get()) == pq::PGRES_COMMAND_OK;
      if (!done && !full) failure = started ? pq::PQresultErrorMessage(started.get()) : "no result";
      // Results are taken until null, which leaves the connection idle for the next attempt.
      while (nordaapi::Result rest{pq::PQgetResult(protocol)}) {
      }
      if (done) return true;
      if (!full) return false;
      // The pause gives the server time to empty the stream before the same chunk is sent again.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
   }
   failure = "the stream stayed full";
   return false;
}

TEST(InserterStreamRaceTest, ChunkRefusedAfterItsDataIsSentAgain) {
   // A low limit lets the second writer's chunks of 50000 values, 400000 bytes each, fill the
   // stream.
   InstanceHandle instance = startInstance({{"stream_file_size_limit", "1"}});
   ASSERT_NE(instance, nullptr);
   norda_parameters_t* parameters = nullptr;
   ASSERT_EQ(Record(norda_create_connection_parameters(instance.get(), &parameters)), nullptr);
   std::unique_ptr<norda_parameters_t, void (*)(norda_parameters_t*)> parameterOwner(parameters, norda_parameters_destroy);
   const char* temporary = std::getenv("TMPDIR");
   std::string database = std::string(temporary ? temporary : "/tmp") + "/InserterStreamRace.norda";
   norda_parameters_set(parameters, "dbname", database.c_str());
   std::string serverEndpoint = parameters->parameters.get("endpoint");
   auto upstream = IPC_ConnectionDescriptor::parse(serverEndpoint);
   auto& upstreamPipe = dynamic_cast<const IPC_NamedPipeConnectionDescriptor&>(*upstream);

   norda_connection_t* setup = nullptr;
   {
      Record connected(norda_connect(parameters, &setup, NORDA_CREATE_REPLACE));
      ASSERT_EQ(connected, nullptr) << text(connected.get());
   }
   std::unique_ptr<norda_connection_t, void (*)(norda_connection_t*)> setupOwner(setup, norda_disconnect);
   ASSERT_EQ(Record(norda_execute_command(setup, "CREATE TABLE t (x BIGINT)", nullptr)), nullptr);
   setupOwner.reset();

   // The second writer: a connection like the inserter's dedicated one, but straight to the server.
   std::unique_ptr<nordaapi::Connection> writer;
   constexpr int64_t chunks = 6, rowsPerChunk = 1000, writerRows = 50000;
   std::mutex writerMutex;
   std::vector<std::string> writerFailures;
   std::atomic<int64_t> writerChunks{0};
   // The hook uses the locals above by reference. They are declared before the relay and so
   // outlive its thread. The writer is still null here; it is set before the inserter, whose
   // CopyDone triggers the hook, is created.
   CopyDoneRelay relay(upstreamPipe.pipePath(), chunks, [&] {
      std::string failure;
      // Ranges are negative and do not overlap: the first chunk holds -50000 to -1, the second
      // -100000 to -50001. The counter moves on only after success, so a failed range is used
      // again.
      auto chunk = chunkOf(-(writerChunks + 1) * writerRows, writerRows);
      if (copyInto(writer->protocol(), "\"__Insert_Stream__t__\"", chunk, failure)) {
         ++writerChunks;
      } else {
         std::lock_guard lock(writerMutex);
         writerFailures.push_back(failure);
      }
   });

   // The inserter's connections, the dedicated one of its stream included, go through the relay.
   nordaapi::Parameters relayed = parameters->parameters;
   relayed.erase("endpoint");
   relayed.set("endpoint", relay.endpoint());
   relayed.erase("extract_api");
   relayed.set("extract_api", "1");
   norda_connection_t* connection = nullptr;
   try {
      connection = new norda_connection(std::make_shared<nordaapi::Connection>(relayed, NORDA_CREATE_NONE));
   } catch (const nordaapi::Error& error) {
      FAIL() << error.ToString();
   }
   std::unique_ptr<norda_connection_t, void (*)(norda_connection_t*)> connectionOwner(connection, norda_disconnect);
   try {
      auto keywords = nordaapi::connectionOptions(connection->object->protocol());
      keywords["options"] = nordaapi::cloneOptions(keywords["options"]);
      // The settings come from the library's own connection, but its host is the relay; naming the
      // server's pipe keeps the hook from waiting for the relay thread it runs on.
      keywords["host"] = "\\\\.\\pipe\\" + upstreamPipe.pipeName();
      writer = std::make_unique<nordaapi::Connection>(keywords);
   } catch (const nordaapi::Error& error) {
      FAIL() << error.ToString();
   }
   norda_table_definition_t* target = nullptr;
   ASSERT_EQ(Record(norda_get_table_definition(connection, nullptr, nullptr, "t", &target)), nullptr);
   norda_table_definition_t* stream = norda_create_table_definition(nullptr, nullptr, "s", NORDA_PERMANENT, true);
   ASSERT_EQ(Record(norda_table_definition_add_column(stream, "v", NORDA_BIGINT, -1, nullptr, false)), nullptr);
   norda_inserter_t* inserter = nullptr;
   Record failure(norda_create_inserter(connection, target, &inserter));
   if (!failure) failure.reset(norda_init_bulk_insert(inserter, stream, "v"));
   for (int64_t part = 0; !failure && part < chunks; ++part) {
      // Part 0 holds 1 to 1000 and part 5 holds 5001 to 6000, so the inserter's values are 1 to
      // 6000.
      auto chunk = chunkOf(part * rowsPerChunk + 1, rowsPerChunk);
      failure.reset(norda_inserter_insert_chunk(inserter, chunk.data(), chunk.size()));
   }
   // Both outcomes are kept and asserted after the cleanup, since a failing ASSERT leaves the test
   // at once.
   Record closed(inserter ? norda_close_inserter(inserter, true) : nullptr);
   norda_destroy_table_definition(stream);
   norda_destroy_table_definition(target);
   ASSERT_EQ(failure, nullptr) << text(failure.get());
   ASSERT_EQ(closed, nullptr) << text(closed.get());
   {
      std::lock_guard lock(writerMutex);
      // The streamed text is evaluated just when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(writerFailures.empty()) << writerFailures.front();
   }
   EXPECT_GE(relay.holdsUsed(), 1);

   // Every row of both writers arrived exactly once.
   int64_t ownRows = chunks * rowsPerChunk;
   int64_t count = ownRows + writerChunks * writerRows;
   int64_t sum = ownRows * (ownRows + 1) / 2;
   for (int64_t k = 1; k <= writerChunks; ++k) {
      int64_t first = -k * writerRows;
      // The sum of one writer chunk: for k = 1 it is 50000 * -50000 + 50000 * 49999 / 2 =
      // -1250025000, the sum of -50000 to -1.
      sum += writerRows * first + writerRows * (writerRows - 1) / 2;
   }
   norda_rowset_t* rowset = nullptr;
   ASSERT_EQ(Record(norda_execute_query(connection, "SELECT count(*), count(DISTINCT x), sum(x) FROM t", &rowset)), nullptr);
   norda_rowset_chunk_t* rows = nullptr;
   ASSERT_EQ(Record(norda_rowset_get_next_chunk(rowset, &rows)), nullptr);
   ASSERT_NE(rows, nullptr);
   std::vector<int64_t> totals;
   for (int32_t column = 0; column < 3; ++column)
      totals.push_back(norda_read_int64(norda_rowset_chunk_field_value(rows, 0, column).data));
   norda_destroy_rowset_chunk(rows);
   norda_close_rowset(rowset);
   EXPECT_GT(writerChunks, 0);
   // A lost row lowers the count, a doubled one makes it differ from the distinct count, and the
   // sum catches wrong values.
   EXPECT_EQ(totals, (std::vector<int64_t>{count, count, sum}));
   // The relayed connection closes first, so no further CopyDone can call the hook when the writer
   // goes away.
   connectionOwner.reset();
   writer.reset();
   std::filesystem::remove(database);
}

}
