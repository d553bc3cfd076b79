// Tests of a connection's message channel: construction and teardown, failure undo, read-buffer accounting, header lengths.
#include "tools/nordad/MessageChannel.hpp"
#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/ConfigBasedAuthenticator.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "test/tools/nordad/LoopbackPairs.hpp"

#include "distributed/DistributedEnvironment.hpp"
#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda {
namespace {

// Takes the place of a socket: blocking reads and writes report success at once without moving any
// data. It keeps a reference to the caller's counter, so that counter must outlive it.
class FakeCommunicator final : public Communicator {
   public:
   explicit FakeCommunicator(int& deleted) : deleted(deleted) {}
   // Counting here shows that the communicator was deleted even when the channel's constructor
   // threw and there is no channel left to ask; a leak leaves the count at 0.
   ~FakeCommunicator() override { ++deleted; }

   void startSSL(boost::asio::ssl::context&, Continuation&&) override {}
   bool isSSL() const override { return false; }
   void cancel() override {}
   std::optional<PeerCredentials> obtainPeerCredentials() override { return std::nullopt; }
   std::string getLocalAddress() override { return "127.0.0.1"; }
   uint16_t getLocalPort() override { return 5432; }
   std::string getRemoteAddress() override { return "127.0.0.1"; }
   uint16_t getRemotePort() override { return 40000; }
   void close() override {}

   protected:
   std::error_code readImpl(void*, std::size_t) override { return {}; }
   std::error_code writeImpl(const void*, std::size_t) override { return {}; }
   // The continuation is neither called nor stored, so nothing that waits on an asynchronous read
   // or write here ever resumes.
   void asyncReadImpl(void*, std::size_t, Continuation&&) override {}
   void asyncWriteImpl(const void*, std::size_t, Continuation&&) override {}

   private:
   int& deleted;
};

// Hands out buffer contexts whose trackers hang below its own roots, so that charges stay
// visible after the regions are gone; the scheduler is the live server's.
class ReadBufferInfrastructure final : public GlobalInfrastructure {
   public:
   explicit ReadBufferInfrastructure(Scheduler& scheduler) : scheduler(scheduler) {}
   Scheduler& getScheduler() override { return scheduler; }
   // Requests are told apart by provenance alone: whatever is not NetworkReadBuffer is handled as
   // the write buffer's. The limit is recorded for the tests but not applied to the trackers made
   // here.
   AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) override {
      bool reading = provenance == AllocationProvenance::NetworkReadBuffer;
      // Checked before anything is recorded, so a refused request leaves no trace in the fields
      // below. With only failWriteBufferContext set, a read-buffer request still succeeds and the
      // write-buffer request throws.
      if (reading ? failContext : failWriteBufferContext) throw std::runtime_error("no context");
      provenances.push_back(provenance);
      // Only the read buffer's arguments are kept; the write buffer's request comes later and
      // would otherwise overwrite them before a test looks.
      if (reading) {
         // The parameters hide the fields of the same names, so without this-> each line would
         // assign a parameter to itself.
         this->provenance = provenance;
         this->scope = scope;
         this->limit = limit;
      }
      return AllocationContext(1,
         std::make_unique<LimitingTracker>(reading ? "network_readbuffer" : "network_writebuffer", 0, &memoryRoot),
         std::make_unique<LimitingTracker>(reading ? "disk_network_readbuffer" : "disk_network_writebuffer", 0,
            &diskRoot),
         nullptr, 0, reading ? "readbuffer" : "writebuffer");
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string&, uint64_t) override {
      // A logic_error is not a runtime_error, so an unexpected call to one of these methods cannot
      // pass for the failure that the failure tests expect.
      throw std::logic_error("no spooling");
   }
   SessionDatabase createSessionDatabase(SessionId) override { throw std::logic_error("no session database"); }
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId&, const logging::LogContext&, bool) override {
      throw std::logic_error("no registry");
   }

   // Both roots are parents of the trackers handed out, so they must outlive every channel built
   // on this infrastructure. The tests hold their channels in locals, which go before the fixture
   // does.
   LimitingTracker memoryRoot{"global_network_readbuffer", 0, nullptr};
   LimitingTracker diskRoot{"global_disk", 0, nullptr};
   // Empty until a read-buffer context has been granted; check for a value before dereferencing
   // these.
   std::optional<AllocationProvenance> provenance;
   std::optional<MemoryTrackerScope> scope;
   std::optional<MemoryLimit> limit;
   std::vector<AllocationProvenance> provenances;
   bool failContext = false;
   bool failWriteBufferContext = false;

   private:
   Scheduler& scheduler;
};

// A connection of the live registry that reads nothing: the channels under test are built for it.
class IdleConnection final : public server::ClientConnection {
   public:
   using ClientConnection::ClientConnection;
   void start(server::SerialLock&) override {}
};

// Overrides the factory method so that the connections it makes are idle ones, each tied to this
// registry.
class IdleRegistry final : public server::ServerInfo {
   public:
   using ServerInfo::ServerInfo;
   std::unique_ptr<server::ClientConnection> createConnection(uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex) override {
      return std::make_unique<IdleConnection>(*this, slotIndex, secret, std::move(communicator), connectionNumber,
         slotMutex);
   }
};

// Combines a live environment, registry and loopback connection with a fake communicator and a
// recording infrastructure, so a channel gets a real connection to refer to while its deletions
// and memory charges can be counted exactly.
class MessageChannelTest : public ::testing::Test {
   protected:
   MessageChannelTest()
      : environment(std::nullopt, std::nullopt),
        registry(environment.getInfrastructure(), authenticator, environment.getConnectionRouter(),
           environment.getCompatibilityCheck(), nullptr, nullptr, [](Continuation&&) {}),
        connection(*registry.openConnection(pairs.connect(environment.getInfrastructure().getMultiplexer().getIOContext()), 1)),
        infrastructure(environment.getInfrastructure().getScheduler()) {}
   ~MessageChannelTest() override {
      // Members are destroyed only after this body, so the multiplexer is stopped and joined
      // first, while the registry and the connection it may be serving still exist.
      environment.getInfrastructure().getMultiplexer().stop();
      environment.getInfrastructure().getMultiplexer().join();
   }

   // The communicator exists before the channel's constructor runs and is handed over to it, so a
   // constructor that throws must still lead to its deletion.
   std::unique_ptr<server::MessageChannel> build() {
      return std::make_unique<server::MessageChannel>(std::make_unique<FakeCommunicator>(deleted), connection,
         infrastructure, sessionId);
   }

   int deleted = 0;
   // Members are initialized in declaration order: the connection's initializer needs pairs,
   // environment and registry, so all three stay above it. Being destroyed after the environment,
   // pairs also keeps the client sockets open until then.
   LoopbackPairs pairs;
   distributed::DistributedEnvironment environment;
   server::ConfigBasedAuthenticator authenticator;
   IdleRegistry registry;
   server::ClientConnection& connection;
   // Shares only the scheduler with the environment's infrastructure, so its roots see just the
   // charges of contexts it created itself.
   ReadBufferInfrastructure infrastructure;
   SessionId sessionId{17};
};

TEST_F(MessageChannelTest, AFreshChannelHoldsItsPartsAndChargesNothing) {
   auto channel = build();
   EXPECT_EQ(channel->readBuffer.capacity(), 0u);
   // Compares addresses: the buffer must allocate from the region inside this very channel, not
   // from a copy.
   EXPECT_EQ(channel->readBuffer.get_allocator().getRegion(), &channel->region);
   EXPECT_EQ(channel->region.getAllocationContext().memoryTracker->name, std::string("network_readbuffer"));
   EXPECT_EQ(channel->region.currentUsage(), 0u);
   EXPECT_EQ(infrastructure.memoryRoot.current.load(), 0u);
   ASSERT_TRUE(infrastructure.provenance.has_value());
   EXPECT_EQ(*infrastructure.provenance, AllocationProvenance::NetworkReadBuffer);
   EXPECT_EQ(*infrastructure.scope, MemoryTrackerScope::Session);
   EXPECT_FALSE(infrastructure.limit->isRelative());
   EXPECT_EQ(infrastructure.limit->getAmount(), BoundedQuantity::unbounded);
   // The write buffer is built for the connection, over a region of its own.
   EXPECT_EQ(&channel->writeBuffer.getConnection(), &connection);
   EXPECT_EQ(channel->writeBuffer.region.getAllocationContext().memoryTracker->name, std::string("network_writebuffer"));
   // Comparing the whole vector pins both the order, read buffer first, and that no further
   // context was requested.
   EXPECT_EQ(infrastructure.provenances,
      (std::vector<AllocationProvenance>{AllocationProvenance::NetworkReadBuffer, AllocationProvenance::NetworkWriteBuffer}));
   ASSERT_NE(channel->communicator, nullptr);
   EXPECT_EQ(channel->communicator->getLocalPort(), 5432);
   channel.reset();
   EXPECT_EQ(deleted, 1);
   EXPECT_EQ(infrastructure.memoryRoot.current.load(), 0u);
}

TEST_F(MessageChannelTest, ReadBufferMemoryIsChargedToItsTrackerAndGivenBackAtTheEnd) {
   auto channel = build();
   channel->readBuffer.resize(300000);
   std::memset(channel->readBuffer.data(), 0x5a, channel->readBuffer.size());
   // At least, not exactly, because a region may take more memory than the buffer asked for.
   EXPECT_GE(channel->region.currentUsage(), 300000u);
   EXPECT_GE(infrastructure.memoryRoot.current.load(), 300000u);
   // Growing and shrinking keeps working on the same buffer.
   channel->readBuffer.resize(252);
   channel->readBuffer.shrink_to_fit();
   // Index 251 is the last of the 252 bytes kept, so the fill value must survive any reallocation
   // by shrink_to_fit.
   EXPECT_EQ(channel->readBuffer[251], 0x5a);
   channel.reset();
   EXPECT_EQ(infrastructure.memoryRoot.current.load(), 0u);
   EXPECT_EQ(infrastructure.diskRoot.current.load(), 0u);
}

// A failing step undoes what was built and deletes the communicator handed in.
struct FailureCase {
   const char* name;
   bool failContext;
   bool failWriteBuffer;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class MessageChannelFailureTest : public MessageChannelTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MessageChannelFailureTest, AFailedStepDeletesTheCommunicatorAndLeavesNothingCharged) {
   // The flags must be set before build(), since the contexts are requested during construction.
   infrastructure.failContext = GetParam().failContext;
   infrastructure.failWriteBufferContext = GetParam().failWriteBuffer;
   // In the AllocationContext case the first request throws; in the WriteBuffer case the read
   // buffer's context already exists and has to be undone as well.
   EXPECT_THROW(build(), std::runtime_error);
   EXPECT_EQ(deleted, 1);
   EXPECT_EQ(infrastructure.memoryRoot.current.load(), 0u);
   EXPECT_EQ(infrastructure.diskRoot.current.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, MessageChannelFailureTest,
   ::testing::Values(FailureCase{"AllocationContext", true, false}, FailureCase{"WriteBuffer", false, true}),
   [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
   const char* name;
   // One type byte followed by the four length bytes, as in PostgreSQL's wire protocol.
   uint8_t header[5];
   uint32_t length;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class MessageLengthTest : public MessageChannelTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(MessageLengthTest, TheLengthBytesReadBigEndian) {
   auto channel = build();
   // Fills the header directly, so messageLength() is tested without any read from the
   // communicator.
   std::memcpy(channel->header, GetParam().header, 5);
   EXPECT_EQ(channel->messageLength(), GetParam().length);
}

// The length counts its own four bytes: 00 00 01 00 is 256, which leaves a body of 252. AllOnes
// needs the full unsigned 32-bit range, and the distinct bytes of EveryByteCounts expose a swapped
// order, as little endian would give 0x04030201.
INSTANTIATE_TEST_SUITE_P(Headers, MessageLengthTest,
   ::testing::Values(LengthCase{"WithoutBody", {0x51, 0x00, 0x00, 0x00, 0x04}, 4},
      LengthCase{"Body252", {0x64, 0x00, 0x00, 0x01, 0x00}, 256},
      LengthCase{"AllOnes", {0x58, 0xff, 0xff, 0xff, 0xff}, 4294967295u},
      LengthCase{"EveryByteCounts", {0x00, 0x01, 0x02, 0x03, 0x04}, 0x01020304u}),
   [](const auto& info) { return std::string(info.param.name); });

}
}
