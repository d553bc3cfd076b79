// TLS against fake servers with a certificate made by the test: the modes, the host-name check,
// the files, and a redirect away from an encrypted connection.
#include "FakeServer.hpp"
#include "ProtocolTestSupport.hpp"

#include "postgres/libpq/Internal.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace norda::pq::test {

namespace {

// A self-signed certificate for "localhost" with its key, written to a private folder.
class Certificate {
   public:
   Certificate() {
      // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
      // pointer to a literal.
      char pattern[] = "/tmp/libpq-tls-XXXXXX";
      folder = ::mkdtemp(pattern);
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
      certificate = X509_new();
      // Versions count from zero, so 2 means X.509 version 3, the one that allows the extension
      // added below.
      X509_set_version(certificate, 2);
      ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
      // The times are offsets in seconds from now, so the certificate is valid from an hour ago
      // until an hour ahead.
      X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
      X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
      X509_set_pubkey(certificate, key);
      X509_NAME* name = X509_get_subject_name(certificate);
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
      // Issuer and subject are the same name, which lets the certificate act as its own root when
      // a client is given root.crt.
      X509_set_issuer_name(certificate, name);
      X509V3_CTX context;
      X509V3_set_ctx_nodb(&context);
      X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
      // One exact name and one wildcard. The mismatch messages expected below, "localhost" and 1
      // other name, depend on this list and its order.
      X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,DNS:*.example.com");
      // The extension is copied into the certificate, at the end of its list, so the original is
      // still ours to free.
      X509_add_ext(certificate, names, -1);
      X509_EXTENSION_free(names);
      // The signature covers the names, the validity, the key and the extension, so a change to
      // any of them has to come before this call.
      X509_sign(certificate, key, EVP_sha256());
      rootFile = folder + "/root.crt";
      keyFile = folder + "/client.key";
      // The same file later serves as root certificate and as client certificate, together with
      // client.key.
      std::FILE* file = std::fopen(rootFile.c_str(), "w");
      PEM_write_X509(file, certificate);
      std::fclose(file);
      file = std::fopen(keyFile.c_str(), "w");
      PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
      std::fclose(file);
      ::chmod(keyFile.c_str(), 0600);
      // The context takes its own references to the certificate and key, so the destructor still
      // has to release all three objects.
      context_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(context_, certificate);
      SSL_CTX_use_PrivateKey(context_, key);
   }
   ~Certificate() {
      SSL_CTX_free(context_);
      X509_free(certificate);
      EVP_PKEY_free(key);
      std::string command = "rm -rf '" + folder + "'";
      // ADD_FAILURE marks the running test as failed without leaving the destructor.
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder;
   }
   // A copy would free the same OpenSSL objects and remove the same folder a second time.
   Certificate(const Certificate&) = delete;
   Certificate& operator=(const Certificate&) = delete;

   SSL_CTX* serverContext() const { return context_; }
   std::string folder, rootFile, keyFile;

   private:
   EVP_PKEY* key = nullptr;
   X509* certificate = nullptr;
   SSL_CTX* context_ = nullptr;
};

Options options(int port, Options extra) {
   // The address is numeric, so a host name given in extra does not decide where the client
   // connects.
   Options all{{"hostaddr", "127.0.0.1"}, {"port", std::to_string(port)}, {"user", "u"}, {"dbname", "d"},
      {"connect_timeout", "30"}};
   all.insert(all.end(), extra.begin(), extra.end());
   return all;
}

// GoogleTest builds a new fixture for each test, so each has its own key, files and server
// context. That is why a test may change file permissions or the verify mode of the context
// without affecting the others.
class TlsTest : public testing::Test {
   protected:
   // A client whose peer closes during a handshake must not end the test process.
   void SetUp() override { previous = ::signal(SIGPIPE, SIG_IGN); }
   void TearDown() override { ::signal(SIGPIPE, previous); }
   Certificate certificate;

   private:
   sighandler_t previous = SIG_DFL;
};

}

TEST_F(TlsTest, RequireRunsTheSessionOverTls) {
   bool encrypted = false;
   FakeServer server([&](Peer& peer, int) {
      if (!peer.acceptTls(certificate.serverContext())) return;
      // Set once the startup parameters have been read from the peer that accepted TLS, and before
      // the welcome that lets the client finish connecting.
      encrypted = !Peer::startupParameters(peer.readStartup()).empty();
      peer.welcome();
      awaitTerminate(peer);
   });
   Connection conn = connect(options(server.port(), {{"sslmode", "require"}}));
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   EXPECT_TRUE(conn->sslInUse);
   conn.reset();
   EXPECT_TRUE(encrypted);
}

// A null message means that the connection has to succeed; otherwise the text has to occur within
// the error message.
struct VerifyCase {
   const char* name;
   const char* host;
   const char* message;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base next to the one of TlsTest.
class VerifyFullTest : public TlsTest, public testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyFullTest, ChecksTheHostNameAgainstTheCertificate) {
   FakeServer server([&](Peer& peer, int) {
      if (!peer.acceptTls(certificate.serverContext())) return;
      peer.readStartup();
      peer.welcome();
      awaitTerminate(peer);
   });
   Connection conn = connect(options(server.port(),
      {{"host", GetParam().host}, {"sslmode", "verify-full"}, {"sslrootcert", certificate.rootFile}}));
   if (!GetParam().message) {
      EXPECT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   } else {
      EXPECT_EQ(PQstatus(conn.get()), ConnBad);
      EXPECT_NE(std::string(PQerrorMessage(conn.get())).find(GetParam().message), std::string::npos)
         << PQerrorMessage(conn.get());
   }
}

INSTANTIATE_TEST_SUITE_P(Hosts, VerifyFullTest,
   testing::Values(VerifyCase{"Exact", "LOCALHOST", nullptr}, VerifyCase{"Wildcard", "db.example.com", nullptr},
      VerifyCase{"WildcardCoversOneLabel", "a.b.example.com",
         "server certificate for \"localhost\" (and 1 other name) does not match host name \"a.b.example.com\"\n"},
      VerifyCase{"WildcardNeedsALabel", "example.com",
         "server certificate for \"localhost\" (and 1 other name) does not match host name \"example.com\"\n"}),
   [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(TlsTest, VerifyCaWithoutARootCertificateFailsBeforeTheHandshake) {
   FakeServer server([&](Peer& peer, int) { peer.acceptTls(certificate.serverContext()); });
   std::string missing = certificate.folder + "/none.crt";
   Connection conn = connect(options(server.port(), {{"sslmode", "verify-ca"}, {"sslrootcert", missing}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   // The whole message is compared, not searched, so an added handshake or server error would fail
   // the test.
   EXPECT_EQ(std::string(PQerrorMessage(conn.get())),
      "root certificate file \"" + missing +
         "\" does not exist\nEither provide the file or change sslmode to disable server certificate verification.\n");
}

TEST_F(TlsTest, RequireFailsAndPreferContinuesInClearWhenTheServerRefusesTls) {
   // The handler reads the startup without ever calling acceptTls, which to the client is a server
   // that offers no TLS.
   auto refusing = [](Peer& peer, int) {
      peer.readStartup();
      peer.welcome();
      awaitTerminate(peer);
   };
   {
      FakeServer server(refusing);
      Connection conn = connect(options(server.port(), {{"sslmode", "require"}}));
      EXPECT_EQ(PQstatus(conn.get()), ConnBad);
      EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("The server does not support SSL, but SSL was required."),
         std::string::npos);
   }
   // The same behaviour of the server, but prefer goes on without encryption where require gave
   // up.
   FakeServer server(refusing);
   Connection conn = connect(options(server.port(), {{"sslmode", "prefer"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   EXPECT_FALSE(conn->sslInUse);
}

TEST_F(TlsTest, ARedirectAwayFromAnEncryptedConnectionNeedsEncryptionToo) {
   FakeServer clear([&](Peer& peer, int) {
      peer.readStartup();
      peer.welcome();
      awaitTerminate(peer);
   });
   // The plain server is created first because its port goes into the redirect message. It would
   // welcome the client, so a failure can only come from the client's refusal to continue there in
   // clear.
   FakeServer first([&](Peer& peer, int) {
      if (!peer.acceptTls(certificate.serverContext())) return;
      peer.readStartup();
      peer.sendMessage('@', cstring("s") + int32Bytes(1) + std::string(1, 1) + cstring("127.0.0.1") + cstring(clear.portText()));
      peer.closedWithoutSending();
   });
   // With prefer alone a server without TLS is accepted, as the test above shows. Here the first
   // connection was encrypted, so the error is the one that require gives.
   Connection conn = connect(options(first.port(), {{"sslmode", "prefer"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("The server does not support SSL, but SSL was required."),
      std::string::npos)
      << PQerrorMessage(conn.get());
}

TEST_F(TlsTest, AKeyInAnEngineIsRefusedWithAClearMessage) {
   FakeServer server([&](Peer& peer, int) { peer.acceptTls(certificate.serverContext()); });
   // The part of sslkey before the colon is taken as the name of an engine, hence "pkcs11" in the
   // message. The certificate file is a good one, so the key is what fails.
   Connection conn = connect(options(server.port(),
      {{"sslmode", "require"}, {"sslcert", certificate.rootFile}, {"sslkey", "pkcs11:slot-1"}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("could not load SSL engine \"pkcs11\""), std::string::npos)
      << PQerrorMessage(conn.get());
}

TEST_F(TlsTest, AKeyFileOthersCanReadIsNotUsed) {
   ::chmod(certificate.keyFile.c_str(), 0644);
   FakeServer server([&](Peer& peer, int) { peer.acceptTls(certificate.serverContext()); });
   // Certificate and key are the pair that the next test connects with; only the mode of the key
   // file differs.
   Connection conn = connect(options(server.port(),
      {{"sslmode", "require"}, {"sslcert", certificate.rootFile}, {"sslkey", certificate.keyFile}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("has group or world access"), std::string::npos)
      << PQerrorMessage(conn.get());
}

TEST_F(TlsTest, AClientCertificateWithItsPrivateKeyIsPresented) {
   bool presented = false;
   // The server demands a client certificate, and the callback accepts whichever one comes, so the
   // handshake fails only if none is sent. This has to be set before the server accepts, since a
   // TLS session takes over the settings of its context when it is created.
   SSL_CTX_set_verify(certificate.serverContext(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
      [](int, X509_STORE_CTX*) { return 1; });
   FakeServer server([&](Peer& peer, int) {
      if (!peer.acceptTls(certificate.serverContext())) return;
      // Reached only after a completed handshake, which here implies that the client sent its
      // certificate.
      presented = true;
      peer.readStartup();
      peer.welcome();
      awaitTerminate(peer);
   });
   Connection conn = connect(options(server.port(),
      {{"sslmode", "require"}, {"sslcert", certificate.rootFile}, {"sslkey", certificate.keyFile}}));
   EXPECT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   conn.reset();
   EXPECT_TRUE(presented);
}

}
