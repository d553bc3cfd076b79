// Reading the start-up packets: what the StartupMessage parser delivers and which packets are requests.
#include "tools/nordad/StartupPackets.hpp"

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

// Length and body of a packet built by startupPacket.
struct Packet {
   // The length is the size of the whole packet, its own four bytes included, while the body
   // starts after them, so length is body.size() + 4. The bytes must number at least four, or
   // begin() + 4 would pass the end.
   explicit Packet(const std::string& bytes)
      : length(static_cast<uint32_t>(bytes.size())), body(bytes.begin() + 4, bytes.end()) {}
   uint32_t length;
   std::vector<unsigned char> body;
};

TEST(StartupPackets, TheStartupMessageDeliversTheUserAndEveryOtherPairInOrder) {
   // The count of 40 is needed because the text holds zero bytes, at which a plain literal would
   // end. It takes in the empty value of options and the final zero byte that closes the list.
   Packet packet(startupPacket(196608, std::string("database\0a\0user\0me\0database\0b\0options\0\0\0", 40)));
   std::string user;
   StartupParameters parameters;
   ASSERT_TRUE(parseStartupMessage(packet.length, packet.body.data(), packet.body.size(), user, parameters));
   EXPECT_EQ(user, "me");
   // The user pair is taken out from between the others, the repeated database stays twice, and an
   // empty value still makes a pair.
   StartupParameters expected{{"database", "a"}, {"database", "b"}, {"options", ""}};
   EXPECT_EQ(parameters, expected);
}

TEST(StartupPackets, AnEmptyUserNameIsAUser) {
   Packet packet(startupPacket(196608, std::string("user\0\0\0", 7)));
   // Starts as something other than the expected result, so the check below proves that the parser
   // assigned the empty name.
   std::string user = "x";
   StartupParameters parameters;
   ASSERT_TRUE(parseStartupMessage(packet.length, packet.body.data(), packet.body.size(), user, parameters));
   EXPECT_EQ(user, "");
   EXPECT_TRUE(parameters.empty());
}

TEST(StartupPackets, RequestsAreRecognisedByLengthAndCode) {
   Packet ssl(startupPacket(sslRequestCode)), gss(startupPacket(gssEncRequestCode)), other(startupPacket(12345));
   EXPECT_EQ(encryptionRequestCode(ssl.length, ssl.body.data(), ssl.body.size()), sslRequestCode);
   EXPECT_EQ(encryptionRequestCode(gss.length, gss.body.data(), gss.body.size()), gssEncRequestCode);
   EXPECT_FALSE(encryptionRequestCode(other.length, other.body.data(), other.body.size()));
   // With more bytes an SSL code is no request.
   Packet longer(startupPacket(sslRequestCode, "x"));
   EXPECT_FALSE(encryptionRequestCode(longer.length, longer.body.data(), longer.body.size()));

   // The process id and the secret follow the code. The secret has its top bit set, so it must
   // come back as an unsigned 32-bit value.
   Packet cancel(startupPacket(cancelRequestCode, int32Bytes(7) + int32Bytes(0xDEADBEEF)));
   auto info = parseCancelRequest(cancel.length, cancel.body.data(), cancel.body.size());
   ASSERT_TRUE(info.has_value());
   EXPECT_EQ(info->processId, 7u);
   EXPECT_EQ(info->secret, 0xDEADBEEFu);
   // The secret is missing here, so the right code alone does not make a cancel request.
   Packet shortCancel(startupPacket(cancelRequestCode, int32Bytes(7)));
   EXPECT_FALSE(parseCancelRequest(shortCancel.length, shortCancel.body.data(), shortCancel.body.size()));
}

}
}
