// Tests of a connection's message channel: construction and teardown, failure undo, read-buffer accounting, header lengths.
#include "tools/nordad/MessageChannel.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/runtime/GlobalInfrastructure.hpp"
#include "rts/runtime/SpoolingPartition.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

// The connection and the session id are only passed through by the channel; the wire-protocol
// server defines them.
namespace norda {
struct SessionId {
   uint64_t value;
};
}

namespace server {
class ClientConnection {};
}

namespace {

// What the write-buffer double saw; the channel's tests set failNext.
struct WriteBufferLog {
   int built = 0;
   int destroyed = 0;
   bool failNext = false;
   server::ClientConnection* connection = nullptr;
   norda::GlobalInfrastructure* infrastructure = nullptr;
   norda::SessionId* sessionId = nullptr;
};

WriteBufferLog writeBufferLog;

}

namespace server {

WriteBuffer::WriteBuffer(ClientConnection& connection, norda::GlobalInfrastructure& infrastructure,
   norda::SessionId& sessionId) {
   if (writeBufferLog.failNext) throw std::runtime_error("write buffer failed");
   ++writeBufferLog.built;
   writeBufferLog.connection = &connection;
   writeBufferLog.infrastructure = &infrastructure;
   writeBufferLog.sessionId = &sessionId;
}

WriteBuffer::~WriteBuffer() { ++writeBufferLog.destroyed; }

}

namespace norda {
namespace {

class FakeCommunicator final : public Communicator {
   public:
   explicit FakeCommunicator(int& deleted) : deleted(deleted) {}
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
   void asyncReadImpl(void*, std::size_t, Continuation&&) override {}
   void asyncWriteImpl(const void*, std::size_t, Continuation&&) override {}

   private:
   int& deleted;
};

// Hands out read-buffer contexts whose trackers hang below its own roots, so that charges
// stay visible after the region is gone.
class ReadBufferInfrastructure final : public GlobalInfrastructure {
   public:
   Scheduler& getScheduler() override { throw std::logic_error("no scheduler"); }
   AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) override {
      if (failContext) throw std::runtime_error("no context");
      this->provenance = provenance;
      this->scope = scope;
      this->limit = limit;
      return AllocationContext(1, std::make_unique<LimitingTracker>("network_readbuffer", 0, &memoryRoot),
         std::make_unique<LimitingTracker>("disk_network_readbuffer", 0, &diskRoot), nullptr, 0, "readbuffer");
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string&, uint64_t) override {
      throw std::logic_error("no spooling");
   }

   LimitingTracker memoryRoot{"global_network_readbuffer", 0, nullptr};
   LimitingTracker diskRoot{"global_disk", 0, nullptr};
   std::optional<AllocationProvenance> provenance;
   std::optional<MemoryTrackerScope> scope;
   std::optional<MemoryLimit> limit;
   bool failContext = false;
};

class MessageChannelTest : public ::testing::Test {
   protected:
   void SetUp() override { writeBufferLog = {}; }

   std::unique_ptr<server::MessageChannel> build() {
      return std::make_unique<server::MessageChannel>(std::make_unique<FakeCommunicator>(deleted), connection,
         infrastructure, sessionId);
   }

   int deleted = 0;
   server::ClientConnection connection;
   ReadBufferInfrastructure infrastructure;
   SessionId sessionId{17};
};

TEST_F(MessageChannelTest, AFreshChannelHoldsItsPartsAndChargesNothing) {
   auto channel = build();
   EXPECT_EQ(channel->readBuffer.capacity(), 0u);
   EXPECT_EQ(channel->readBuffer.get_allocator().getRegion(), &channel->region);
   EXPECT_EQ(channel->region.getAllocationContext().memoryTracker->name, std::string("network_readbuffer"));
   EXPECT_EQ(channel->region.currentUsage(), 0u);
   EXPECT_EQ(infrastructure.memoryRoot.current.load(), 0u);
   ASSERT_TRUE(infrastructure.provenance.has_value());
   EXPECT_EQ(*infrastructure.provenance, AllocationProvenance::NetworkReadBuffer);
   EXPECT_EQ(*infrastructure.scope, MemoryTrackerScope::Session);
   EXPECT_FALSE(infrastructure.limit->isRelative());
   EXPECT_EQ(infrastructure.limit->getAmount(), BoundedQuantity::unbounded);
   EXPECT_EQ(writeBufferLog.built, 1);
   EXPECT_EQ(writeBufferLog.connection, &connection);
   EXPECT_EQ(writeBufferLog.infrastructure, &infrastructure);
   EXPECT_EQ(writeBufferLog.sessionId, &sessionId);
   ASSERT_NE(channel->communicator, nullptr);
   EXPECT_EQ(channel->communicator->getLocalPort(), 5432);
   channel.reset();
   EXPECT_EQ(deleted, 1);
   EXPECT_EQ(writeBufferLog.destroyed, 1);
}

TEST_F(MessageChannelTest, ReadBufferMemoryIsChargedToItsTrackerAndGivenBackAtTheEnd) {
   auto channel = build();
   channel->readBuffer.resize(300000);
   std::memset(channel->readBuffer.data(), 0x5a, channel->readBuffer.size());
   EXPECT_GE(channel->region.currentUsage(), 300000u);
   EXPECT_GE(infrastructure.memoryRoot.current.load(), 300000u);
   // Growing and shrinking keeps working on the same buffer.
   channel->readBuffer.resize(252);
   channel->readBuffer.shrink_to_fit();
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

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class MessageChannelFailureTest : public MessageChannelTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MessageChannelFailureTest, AFailedStepDeletesTheCommunicatorAndLeavesNothingCharged) {
   infrastructure.failContext = GetParam().failContext;
   writeBufferLog.failNext = GetParam().failWriteBuffer;
   EXPECT_THROW(build(), std::runtime_error);
   EXPECT_EQ(deleted, 1);
   EXPECT_EQ(writeBufferLog.built, 0);
   EXPECT_EQ(writeBufferLog.destroyed, 0);
   EXPECT_EQ(infrastructure.memoryRoot.current.load(), 0u);
   EXPECT_EQ(infrastructure.diskRoot.current.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, MessageChannelFailureTest,
   ::testing::Values(FailureCase{"AllocationContext", true, false}, FailureCase{"WriteBuffer", false, true}),
   [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
   const char* name;
   uint8_t header[5];
   uint32_t length;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class MessageLengthTest : public MessageChannelTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(MessageLengthTest, TheLengthBytesReadBigEndian) {
   auto channel = build();
   std::memcpy(channel->header, GetParam().header, 5);
   EXPECT_EQ(channel->messageLength(), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Headers, MessageLengthTest,
   ::testing::Values(LengthCase{"WithoutBody", {0x51, 0x00, 0x00, 0x00, 0x04}, 4},
      LengthCase{"Body252", {0x64, 0x00, 0x00, 0x01, 0x00}, 256},
      LengthCase{"AllOnes", {0x58, 0xff, 0xff, 0xff, 0xff}, 4294967295u},
      LengthCase{"EveryByteCounts", {0x00, 0x01, 0x02, 0x03, 0x04}, 0x01020304u}),
   [](const auto& info) { return std::string(info.param.name); });

}
}
