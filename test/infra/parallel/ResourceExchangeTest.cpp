// Tests of the resource values datagram exchange on the loopback network.
#include "infra/parallel/ResourceExchange.hpp"

#include "test/infra/parallel/ResourceTestSupport.hpp"

#include <boost/system/system_error.hpp>

#include <cstring>
#include <memory>

namespace norda {

// Found by argument lookup from the matchers.
static bool operator==(const ResourceValues& a, const ResourceValues& b) {
   return std::memcmp(&a, &b, sizeof(a)) == 0;
}

namespace {

using test::Collected;
using test::Messages;

// One worker on its own port with everything it reports collected.
struct Endpoint {
   Collected<ResourceValues> values;
   Messages messages;
   std::unique_ptr<IpcWorker> worker;

   explicit Endpoint(uint16_t port)
      : worker(std::make_unique<IpcWorker>(port, [this](const ResourceValues& v) { values.add(v); }, messages.callback(), nullptr)) {}

   bool waitForValues(size_t count) {
      return values.waitFor([count](const std::vector<ResourceValues>& items) { return items.size() >= count; });
   }
};

ResourceValues sampleValues(int32_t pid) {
   ResourceValues values;
   values.pid = pid;
   values.memoryUsage = 0x0102030405060708ull;
   values.memoryLimitUsage = 42;
   // Not validated on the way: a percentage above 100 arrives as sent.
   values.cpuUsage = 250;
   return values;
}

TEST(ResourceExchange, TwoWorkersOnOnePortBothReceiveEveryBroadcast) {
   uint16_t port = test::freeBroadcastPort();
   Endpoint first(port), second(port);
   first.worker->Broadcast(sampleValues(11));
   ASSERT_TRUE(first.waitForValues(1));
   ASSERT_TRUE(second.waitForValues(1));
   second.worker->Broadcast(sampleValues(22));
   ASSERT_TRUE(first.waitForValues(2));
   ASSERT_TRUE(second.waitForValues(2));
   for (auto* endpoint : {&first, &second}) {
      auto received = endpoint->values.snapshot();
      ASSERT_EQ(received.size(), 2u);
      EXPECT_EQ(received[0], sampleValues(11));
      EXPECT_EQ(received[1], sampleValues(22));
      EXPECT_TRUE(endpoint->messages.snapshot().empty());
   }
}

TEST(ResourceExchange, DatagramIsTheRecordsFourteenBytesInMachineOrder) {
   uint16_t port = test::freeBroadcastPort();
   Endpoint endpoint(port);
   unsigned char bytes[14] = {0x2A, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 77, 5};
   test::sendDatagram(port, bytes, sizeof(bytes));
   ASSERT_TRUE(endpoint.waitForValues(1));
   auto received = endpoint.values.snapshot()[0];
   // The record is packed: its fields are compared as copies, never bound by reference.
   EXPECT_EQ(int32_t{received.pid}, 42);
   EXPECT_EQ(uint64_t{received.memoryUsage}, 0x1000u);
   EXPECT_EQ(received.memoryLimitUsage, 77);
   EXPECT_EQ(received.cpuUsage, 5);
}

struct MalformedCase {
   const char* name;
   size_t length;
};

class ResourceExchangeMalformed : public testing::TestWithParam<MalformedCase> {};

// Any local process may send to the port: what is not a record is logged and receiving goes on.
TEST_P(ResourceExchangeMalformed, IsRejectedAndReceivingGoesOn) {
   uint16_t port = test::freeBroadcastPort();
   Endpoint endpoint(port);
   std::vector<char> bytes(GetParam().length, 'x');
   test::sendDatagram(port, bytes.data(), bytes.size());
   auto valid = sampleValues(7);
   test::sendDatagram(port, &valid, sizeof(valid));
   ASSERT_TRUE(endpoint.waitForValues(1));
   EXPECT_EQ(endpoint.values.snapshot(), std::vector<ResourceValues>{valid});
   EXPECT_EQ(endpoint.messages.snapshot(), std::vector<std::string>{"Resource Manager: rejected invalid network packet from: 127.0.0.1"});
}

INSTANTIATE_TEST_SUITE_P(Lengths, ResourceExchangeMalformed,
                         testing::Values(MalformedCase{"Empty", 0}, MalformedCase{"OneByteShort", 13}, MalformedCase{"OneByteLong", 15},
                                         MalformedCase{"LargerThanTheBuffer", 2000}),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(ResourceExchange, DatagramsFromOtherLoopbackAddressesAreDroppedSilently) {
   uint16_t port = test::freeBroadcastPort();
   Endpoint endpoint(port);
   auto foreign = sampleValues(1);
   test::sendDatagram(port, &foreign, sizeof(foreign), "127.0.0.2");
   test::sendDatagram(port, "x", 1, "127.0.0.2");
   auto valid = sampleValues(2);
   test::sendDatagram(port, &valid, sizeof(valid));
   ASSERT_TRUE(endpoint.waitForValues(1));
   EXPECT_EQ(endpoint.values.snapshot(), std::vector<ResourceValues>{valid});
   EXPECT_TRUE(endpoint.messages.snapshot().empty());
}

TEST(ResourceExchange, DestructionStopsTheListener) {
   uint16_t port = test::freeBroadcastPort();
   Endpoint endpoint(port);
   endpoint.worker.reset();
   EXPECT_EQ(endpoint.messages.snapshot(), std::vector<std::string>{"Resource Manager: listening thread has stopped"});
}

TEST(ResourceExchange, BindFailureThrowsNamingTheOperation) {
   uint16_t port = test::freeBroadcastPort();
   // A socket bound without address reuse keeps the port from everyone else.
   boost::asio::io_context context;
   boost::asio::ip::udp::socket exclusive(context, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.255.255.255"), port));
   Messages messages;
   try {
      IpcWorker worker(port, [](const ResourceValues&) {}, messages.callback(), nullptr);
      FAIL() << "bound a taken port";
   } catch (const boost::system::system_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("bind", 0), 0u) << error.what();
   }
   EXPECT_TRUE(messages.snapshot().empty());
}

TEST(ResourceExchange, ExceptionOnTheListenerGoesToItsTerminateHandler) {
   // The handler ends the process, so the check runs in a child.
   EXPECT_DEATH(
      {
         uint16_t port = test::freeBroadcastPort();
         static const char* reason = "values callback failed";
         IpcWorker worker(
            port, [](const ResourceValues&) { throw std::runtime_error(reason); }, [](const std::string&) {},
            [] {
               fputs("terminate handler ran\n", stderr);
               std::_Exit(3);
            });
         auto values = sampleValues(1);
         worker.Broadcast(values);
         std::this_thread::sleep_for(test::resourceTimeout);
      },
      "terminate handler ran");
}

}
}
