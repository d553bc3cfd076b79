// Loopback HTTP(S) servers and throwaway self-signed certificates for the tests of the HTTP clients.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norda::test {

// A self-signed certificate and its key, both PEM, naming the given DNS names and IP addresses.
struct TestCertificate {
   std::string certificatePem;
   std::string keyPem;
};
TestCertificate makeSelfSignedCertificate(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses);
// A revocation list signed by the certificate's key, PEM.
std::string makeRevocationList(const TestCertificate& issuer);

// What the server saw of one request.
struct RecordedRequest {
   std::string method;
   std::string target;
   std::vector<std::pair<std::string, std::string>> fields;
   std::string body;
   // The server name indication of a TLS client, or empty.
   std::string serverName;

   // The value of the first field of this name (exact case), if any.
   std::optional<std::string> field(const std::string& name) const;
};

struct CannedResponse {
   unsigned status = 200;
   std::string body;
   std::string contentType;
   // How long the server waits before it answers; it goes on serving others meanwhile.
   std::chrono::milliseconds delay{0};
};

// Serves HTTP/1.1 on 127.0.0.1 at a port of the system's choice on a thread of its own: over
// TLS with the given certificate, or plain. A silent server accepts connections and then
// neither completes a TLS handshake nor answers.
class LocalHttpServer {
   public:
   enum class Mode { Answer, Silent };

   LocalHttpServer(std::optional<TestCertificate> certificate, Mode mode = Mode::Answer);
   ~LocalHttpServer();

   uint16_t port() const { return acceptor.local_endpoint().port(); }
   std::string portText() const { return std::to_string(port()); }
   void setResponse(std::function<CannedResponse(const RecordedRequest&)> responder);
   std::vector<RecordedRequest> requests();

   private:
   struct Connection;
   void accept();
   void serve(std::shared_ptr<Connection> connection);
   void answer(std::shared_ptr<Connection> connection, const CannedResponse& response);

   boost::asio::io_context ioContext;
   std::shared_ptr<boost::asio::ssl::context> tlsContext;
   Mode mode;
   boost::asio::ip::tcp::acceptor acceptor;
   std::mutex mutex;
   std::function<CannedResponse(const RecordedRequest&)> responder;
   std::vector<RecordedRequest> recorded;
   std::string lastServerName;
   std::vector<std::shared_ptr<Connection>> silentConnections;
   std::thread thread;
};

// A port of 127.0.0.1 that refuses every connection for as long as this object lives, for
// clients that must find their peer unreachable: the port stays bound without listening, so no
// server of a test running beside can take it over.
class RefusingLoopbackPort {
   public:
   RefusingLoopbackPort();
   uint16_t port() const { return number; }
   std::string text() const { return std::to_string(number); }

   private:
   boost::asio::io_context context;
   boost::asio::ip::tcp::socket socket;
   uint16_t number;
};

// An I/O context run by one thread for as long as the runner lives.
class IoRunner {
   public:
   IoRunner();
   ~IoRunner();
   boost::asio::io_context& context() { return ioContext; }

   private:
   boost::asio::io_context ioContext;
   std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
   std::thread thread;
};

}
