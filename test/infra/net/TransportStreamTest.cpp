// Tests of the transport streams and of filling TLS certificate stores.
#include "infra/net/TransportStream.hpp"

#include "HttpTestSupport.hpp"
#include "infra/net/TlsContext.hpp"

#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/x509.h>

namespace norda::telemetry {
namespace {

// A plain stream completes its handshake inline and successfully; a TLS stream on an unconnected
// socket completes it later, with an error.
bool isTls(TransportStream& stream, boost::asio::io_context& io) {
   // Empty means that the handler was not called, which differs from a call with a success code.
   std::optional<boost::system::error_code> result;
   stream.asyncHandshake(boost::asio::ssl::stream_base::client, [&](const boost::system::error_code& error) { result = error; });
   // Evaluated before the loop runs, so only a handler called within asyncHandshake() itself
   // counts as inline.
   const bool inlineSuccess = result && !*result;
   // A run() that has used up its work leaves the context stopped, and callers pass the same
   // context repeatedly; without the restart a later run() would return at once.
   io.restart();
   io.run();
   return !inlineSuccess && result && *result;
}

TEST(TransportStreamTest, KindZeroIsTlsAndEveryOtherKindPlainTcp) {
   boost::asio::io_context io;
   auto context = makeTls12ClientContext();
   // The values 2 and -1 show that only zero is special, and that other kinds are not rejected.
   for (int kind : {0, 1, 2, -1}) {
      auto stream = makeTransportStream(io.get_executor(), kind, context);
      EXPECT_EQ(isTls(*stream, io), kind == 0) << kind;
   }
}

TEST(TransportStreamTest, PlainTcpHandshakesInlineAndPassesOnTheShutdownError) {
   boost::asio::io_context io;
   // A plain stream needs no TLS context, so null is accepted for kind 1.
   auto stream = makeTransportStream(io.get_executor(), 1, nullptr);
   // A host name to verify has no meaning without TLS and must not make the handshake fail.
   stream->setVerifyHostName("anything.test");
   std::optional<boost::system::error_code> handshake;
   stream->asyncHandshake(boost::asio::ssl::stream_base::client, [&](const boost::system::error_code& error) { handshake = error; });
   // The context is never run in this test, so a result can only come from an inline call.
   ASSERT_TRUE(handshake);
   EXPECT_FALSE(*handshake);

   // Shutting down a socket that was never opened fails; the code arrives unfiltered and inline.
   boost::system::error_code expected;
   // The expected code is taken from a second unopened socket, so the test does not depend on how
   // the platform names this error.
   boost::asio::ip::tcp::socket unopened(io);
   unopened.shutdown(boost::asio::ip::tcp::socket::shutdown_both, expected);
   std::optional<boost::system::error_code> shutdown;
   stream->asyncShutdown([&](const boost::system::error_code& error) { shutdown = error; });
   ASSERT_TRUE(shutdown);
   EXPECT_TRUE(*shutdown);
   EXPECT_EQ(*shutdown, expected);
}

// Certificates and revocation lists are both objects of the store and count alike. The list is
// borrowed from the store and must not be freed here.
int storedObjects(boost::asio::ssl::context& context) {
   return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.native_handle())));
}

TEST(TlsContextTest, AddsEveryCertificateAndRevocationListOfThePemText) {
   const test::TestCertificate first = test::makeSelfSignedCertificate({"one.test"}, {});
   const test::TestCertificate second = test::makeSelfSignedCertificate({"two.test"}, {});
   auto context = makeTls12ClientContext();
   // Taken first, so that only the growth is compared, whatever a new context already holds.
   const int before = storedObjects(*context);
   addCertificatesFromPem(context->native_handle(),
                          "leading text\n" + first.certificatePem + second.certificatePem + test::makeRevocationList(first));
   // Two certificates and one revocation list make three; the leading text is skipped.
   EXPECT_EQ(storedObjects(*context), before + 3);
}

TEST(TlsContextTest, TextWithoutPemBlocksAddsNothing) {
   auto context = makeTls12ClientContext();
   const int before = storedObjects(*context);
   // The last text opens a block but never closes it, so it counts as no block either.
   for (const char* text : {"", "no certificate here", "-----BEGIN CERTIFICATE-----\nbroken\n"})
      addCertificatesFromPem(context->native_handle(), text);
   EXPECT_EQ(storedObjects(*context), before);
}

TEST(TlsContextTest, ContextsSpeakOnlyTls12) {
   auto context = makeTls12ClientContext();
   // Equal lower and upper bounds leave a single protocol version to negotiate.
   EXPECT_EQ(SSL_CTX_get_min_proto_version(context->native_handle()), TLS1_2_VERSION);
   EXPECT_EQ(SSL_CTX_get_max_proto_version(context->native_handle()), TLS1_2_VERSION);
}

}
}
