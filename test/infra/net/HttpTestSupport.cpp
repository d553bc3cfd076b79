// Loopback HTTP(S) servers and throwaway self-signed certificates for the tests of the HTTP clients.
#include "HttpTestSupport.hpp"

#include "infra/net/TransportStream.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/ostream.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace norda::test {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Turns an OpenSSL free function into a stateless deleter. The function is a template argument, so
// the pointer types below are built from a raw pointer alone, and what they hold is freed when
// check() throws halfway through a function.
template <class T, void (*Free)(T*)>
struct Deleter {
   void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL, X509_CRL_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Reports which call failed by name. The reason stays in OpenSSL's error queue, which is not read
// here.
void check(bool ok, const char* what) {
   if (!ok) throw std::runtime_error(what);
}

// The data pointer belongs to the BIO, so the text is copied out before the caller frees it. The
// length is passed along because the buffer has no terminating zero to rely on.
std::string bioText(BIO* bio) {
   char* data = nullptr;
   const long length = BIO_get_mem_data(bio, &data);
   return std::string(data, static_cast<size_t>(length));
}

// The BIO reads straight from the text without copying it, so the text must outlive the BIO. No
// password callback is given, which fits the unencrypted keys that makeSelfSignedCertificate
// writes.
KeyPtr readKey(const std::string& pem) {
   BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
   KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
   check(key != nullptr, "PEM_read_bio_PrivateKey");
   return key;
}

CertPtr readCertificate(const std::string& pem) {
   BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
   CertPtr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
   check(certificate != nullptr, "PEM_read_bio_X509");
   return certificate;
}

}

// The order of the steps matters: the subject is complete before it is copied as issuer, and the
// signature comes after the last change.
TestCertificate makeSelfSignedCertificate(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) {
   KeyPtr key(EVP_EC_gen("P-256"));
   check(key != nullptr, "EVP_EC_gen");
   CertPtr certificate(X509_new());
   check(certificate != nullptr, "X509_new");
   // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
   X509_set_version(certificate.get(), 2);
   ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
   // Valid from one hour ago to one day ahead, in seconds, so a small clock difference does not
   // make a new certificate look not yet valid.
   X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
   X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
   X509_set_pubkey(certificate.get(), key.get());
   // The name is still owned by the certificate: the entry is added in place, and nothing is freed
   // here.
   X509_NAME* name = X509_get_subject_name(certificate.get());
   X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("norda test"), -1, -1, 0);
   // Copies the name, so it must follow the entry above. An issuer equal to the subject is what
   // makes the certificate self-signed.
   X509_set_issuer_name(certificate.get(), name);
   std::string alternativeNames;
   for (const auto& dns : dnsNames) alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + dns;
   for (const auto& ip : ipAddresses) alternativeNames += (alternativeNames.empty() ? "IP:" : ",IP:") + ip;
   X509V3_CTX context;
   X509V3_set_ctx_nodb(&context);
   X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
   // With both lists empty the certificate gets no alternative names extension.
   if (!alternativeNames.empty()) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternativeNames.c_str());
      check(extension != nullptr, "X509V3_EXT_conf_nid");
      // The certificate stores its own copy, so the extension is freed right after. Position -1
      // appends it.
      X509_add_ext(certificate.get(), extension, -1);
      X509_EXTENSION_free(extension);
   }
   // The signature covers the fields set above, so it comes last. Success is the signature's size,
   // hence the test for a positive value instead of 1.
   check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "X509_sign");

   TestCertificate result;
   BioPtr certificateBio(BIO_new(BIO_s_mem()));
   PEM_write_bio_X509(certificateBio.get(), certificate.get());
   result.certificatePem = bioText(certificateBio.get());
   BioPtr keyBio(BIO_new(BIO_s_mem()));
   PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
   result.keyPem = bioText(keyBio.get());
   return result;
}

// The list names no revoked certificate. Its issuer name is the certificate's subject and its
// signature comes from the same key, which is how a verifier ties the two together.
std::string makeRevocationList(const TestCertificate& issuer) {
   KeyPtr key = readKey(issuer.keyPem);
   CertPtr certificate = readCertificate(issuer.certificatePem);
   CrlPtr crl(X509_CRL_new());
   X509_CRL_set_version(crl.get(), 1);
   X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(certificate.get()));
   // Given a null time, the function allocates a new one, which must be freed here. The set1 calls
   // below copy their argument, so both times stay owned by these pointers.
   std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME, ASN1_TIME_free>> now(X509_gmtime_adj(nullptr, 0));
   std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME, ASN1_TIME_free>> next(X509_gmtime_adj(nullptr, 86400));
   X509_CRL_set1_lastUpdate(crl.get(), now.get());
   X509_CRL_set1_nextUpdate(crl.get(), next.get());
   check(X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) > 0, "X509_CRL_sign");
   BioPtr bio(BIO_new(BIO_s_mem()));
   PEM_write_bio_X509_CRL(bio.get(), crl.get());
   return bioText(bio.get());
}

// HTTP field names ignore case but this comparison does not, so a test can also check the spelling
// that was sent.
std::optional<std::string> RecordedRequest::field(const std::string& name) const {
   for (const auto& [fieldName, value] : fields)
      if (fieldName == name) return value;
   return std::nullopt;
}

// Everything one exchange needs. The pending handlers share ownership, so the buffer and both
// messages outlive the function that started an operation, and the socket closes when the last
// handler lets go.
struct LocalHttpServer::Connection {
   std::unique_ptr<telemetry::TransportStream> stream;
   boost::beast::flat_buffer buffer;
   http::request<http::dynamic_body> request;
   http::response<http::dynamic_body> response;
};

// Port 0 lets the system choose. The acceptor binds and listens while it is constructed, so port()
// is valid and clients can connect as soon as the constructor returns.
LocalHttpServer::LocalHttpServer(std::optional<TestCertificate> certificate, Mode mode)
   : mode(mode), acceptor(ioContext, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
   responder = [](const RecordedRequest&) { return CannedResponse{200, "ok", "text/plain"}; };
   if (certificate) {
      tlsContext = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
      tlsContext->use_certificate_chain(boost::asio::buffer(certificate->certificatePem));
      tlsContext->use_private_key(boost::asio::buffer(certificate->keyPem), boost::asio::ssl::context::pem);
      // The callback must be a plain function pointer and cannot capture, so the server reaches it
      // through this argument.
      SSL_CTX_set_tlsext_servername_arg(tlsContext->native_handle(), this);
      SSL_CTX_set_tlsext_servername_callback(tlsContext->native_handle(), +[](SSL* ssl, int*, void* server) {
         const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
         auto* self = static_cast<LocalHttpServer*>(server);
         std::lock_guard lock(self->mutex);
         // The name is null when the client sent none. Storing the empty text then replaces the
         // name left by an earlier connection.
         self->lastServerName = name ? name : "";
         return SSL_TLSEXT_ERR_OK;
      });
   }
   // The first accept is queued before the thread starts, because run() returns at once when it
   // has no work.
   accept();
   thread = std::thread([this] { ioContext.run(); });
}

// Stopping abandons pending accepts, reads and delayed answers. The join comes before the members
// are destroyed, since the thread uses them.
LocalHttpServer::~LocalHttpServer() {
   ioContext.stop();
   thread.join();
}

void LocalHttpServer::setResponse(std::function<CannedResponse(const RecordedRequest&)> newResponder) {
   std::lock_guard lock(mutex);
   responder = std::move(newResponder);
}

// Returns a copy, so the caller can go through it while the server thread records more.
std::vector<RecordedRequest> LocalHttpServer::requests() {
   std::lock_guard lock(mutex);
   return recorded;
}

// One call accepts one client and then calls itself again for the next. An accept error ends this
// chain.
void LocalHttpServer::accept() {
   auto connection = std::make_shared<Connection>();
   connection->stream = telemetry::makeTransportStream(ioContext.get_executor(), tlsContext ? 0 : 1, tlsContext);
   acceptor.async_accept(connection->stream->socket(), [this, connection](const error_code& error) {
      if (error) return;
      if (mode == Mode::Silent) {
         // Held open without a single byte in answer.
         std::lock_guard lock(mutex);
         // Without this reference the connection would be destroyed with the handler, and the
         // client would see a closed socket instead of silence.
         silentConnections.push_back(connection);
      } else {
         // Runs in the background, so the next accept does not wait for it. A client whose
         // handshake fails is dropped without a recorded request.
         connection->stream->asyncHandshake(boost::asio::ssl::stream_base::server, [this, connection](const error_code& error) {
            if (!error) serve(connection);
         });
      }
      accept();
   });
}

// Handles one request per connection: read, record, choose the answer, send it now or after its
// delay.
void LocalHttpServer::serve(std::shared_ptr<Connection> connection) {
   connection->stream->asyncReadRequest(connection->buffer, connection->request, [this, connection](const error_code& error, std::size_t) {
      if (error) return;
      RecordedRequest seen;
      seen.method = std::string(connection->request.method_string());
      seen.target = std::string(connection->request.target());
      for (const auto& field : connection->request) seen.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
      seen.body = boost::beast::buffers_to_string(connection->request.body().data());
      CannedResponse answer;
      {
         std::lock_guard lock(mutex);
         seen.serverName = lastServerName;
         // Recorded before the answer is sent, so a client that holds its response finds its
         // request in requests().
         recorded.push_back(seen);
         // Runs with the mutex held, so a responder must not call requests() or setResponse() on
         // this server: the mutex is not recursive.
         answer = responder(seen);
      }
      // The local variable hides the method of the same name, hence the explicit this.
      if (answer.delay.count() == 0) return this->answer(connection, answer);
      // The handler owns the timer; a timer destroyed at the end of this scope would cancel its
      // wait.
      auto timer = std::make_shared<boost::asio::steady_timer>(ioContext, answer.delay);
      timer->async_wait([this, connection, timer, answer](const error_code& error) {
         if (!error) this->answer(connection, answer);
      });
   });
}

void LocalHttpServer::answer(std::shared_ptr<Connection> connection, const CannedResponse& answer) {
   connection->response.version(11);
   connection->response.result(answer.status);
   // An empty content type leaves the header out altogether.
   if (!answer.contentType.empty()) connection->response.set(http::field::content_type, answer.contentType);
   boost::beast::ostream(connection->response.body()) << answer.body;
   // Derives Content-Length from the body, so the body must be complete by now.
   connection->response.prepare_payload();
   // The write reads the response until it completes, so the handler keeps the connection alive.
   // The shutdown's result is ignored because the answer is already out.
   connection->stream->asyncWriteResponse(connection->response, [connection](const error_code& error, std::size_t) {
      if (error) return;
      connection->stream->asyncShutdown([connection](const error_code&) {});
   });
}

RefusingLoopbackPort::RefusingLoopbackPort() : socket(context) {
   socket.open(boost::asio::ip::tcp::v4());
   socket.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
   // The system picks the port during bind, so the number is known from here on.
   number = socket.local_endpoint().port();
}

// The guard is declared before the thread and so exists when the thread starts; without it run()
// would return at once for lack of work.
IoRunner::IoRunner() : guard(ioContext.get_executor()), thread([this] { ioContext.run(); }) {}

// Dropping the guard alone would let run() finish the pending operations first; stop() ends it
// without waiting for them. The join keeps the thread from outliving the context.
IoRunner::~IoRunner() {
   guard.reset();
   ioContext.stop();
   thread.join();
}

}
