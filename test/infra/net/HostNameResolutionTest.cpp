// Tests of host name resolution on address literals (no name service is asked).
#include "infra/net/HostNameResolution.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <system_error>

namespace norda {
namespace {

using boost::asio::ip::tcp;

// Checks the resolving helper with and without an address family, on literals that give exactly
// one endpoint and on requests that must fail. The failing ones leave out both host and port, so
// there is nothing to look up.
TEST(HostNameResolution, LiteralsResolveToThemselves) {
   boost::asio::io_context context;
   tcp::resolver resolver(context);
   auto v4 = resolveTcpEndpoints(resolver, tcp::v4(), "127.0.0.1", 7483);
   ASSERT_EQ(v4.size(), 1u);
   EXPECT_EQ(v4.begin()->endpoint(), tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 7483));
   auto v6 = resolveTcpEndpoints(resolver, tcp::v6(), "::1", 0);
   ASSERT_EQ(v6.size(), 1u);
   // Port 0 is accepted beside a literal and comes back as 0.
   EXPECT_EQ(v6.begin()->endpoint().port(), 0);
   EXPECT_TRUE(v6.begin()->endpoint().address().is_loopback());
   // Without a family argument, the literal itself decides that the result is IPv6.
   auto any = resolveTcpEndpoints(resolver, "::1", 7483);
   ASSERT_EQ(any.size(), 1u);
   EXPECT_EQ(any.begin()->endpoint().port(), 7483);
}

TEST(HostNameResolution, FailureTextsRepeatTheRequest) {
   boost::asio::io_context context;
   tcp::resolver resolver(context);
   try {
      resolveTcpEndpoints(resolver, tcp::v6(), "", 0);
      FAIL() << "resolved";
   } catch (const std::system_error& error) {
      // The text shows the family as 6, the host in quotes and port 0 as an empty service. Just
      // the beginning is compared, as the system's own reason follows.
      EXPECT_TRUE(std::string(error.what()).starts_with("asio::ip::tcp::resolver::resolve(6, \"\", ): ")) << error.what();
   }
   try {
      resolveTcpEndpoints(resolver, "", 0);
      FAIL() << "resolved";
   } catch (const std::system_error& error) {
      // Without a family, the leading number is left out.
      EXPECT_TRUE(std::string(error.what()).starts_with("asio::ip::tcp::resolver::resolve(\"\", ): ")) << error.what();
   }
}

}
}
