// The C exports of connections.
#include "api/Boundary.hpp"
#include "api/Connection.hpp"
#include "api/ConnectionKeywords.hpp"
#include "api/Instances.hpp"
#include "infra/net/StringUtilities.hpp"

#ifndef NORDAAPI_RELEASE_TAG
#error "the build defines the release tag"
#endif

namespace {

namespace pq = norda::pq;

nordaapi::Parameters withClientIdentification(const nordaapi::Parameters& given, const std::string& endpoint) {
   nordaapi::Parameters copy = given;
   copy.erase("extract_api");
   copy.set("extract_api", "1");
   copy.set("user_agent", "External API");
   std::string language = copy.get("api_language");
   copy.set("client_info", (language.empty() ? std::string("C") : language) + ",Linux," + NORDAAPI_RELEASE_TAG);
   copy.erase("api_language");
   // A TCP instance's initial user has a password only this process knows.
   if (!copy.contains("password"))
      if (auto password = nordaapi::passwordOfStartedInstance(endpoint)) copy.set("password", *password);
   return copy;
}

}

extern "C" {

norda_error_t* norda_connect(const norda_parameters_t* parameters, norda_connection_t** out, norda_create_mode_t mode) {
   return nordaapi::guardExport(0xdd05adc3, [&] {
      nordaapi::requireArgument(parameters, "parameters", 0xdd05adc3);
      nordaapi::requireArgument(out, "out", 0xdd05adc3);
      std::string endpoint = parameters->parameters.get("endpoint");
      std::vector<std::string> pieces = norda::splitString(endpoint, ',', false);
      if (pieces.empty()) throw nordaapi::Error("08001", "Missing endpoint parameter", 0xbc94f6f);
      for (const std::string& piece : pieces)
         if (!nordaapi::isEndpointOfStartedInstance(piece))
            throw nordaapi::Error("08001",
               "Could not connect to the Norda server: The given endpoint doesn't belong to a started NordaProcess",
               0x4c9cff21);
      auto connection = std::make_shared<nordaapi::Connection>(withClientIdentification(parameters->parameters, pieces.front()), mode);
      *out = new norda_connection(std::move(connection));
   });
}

void norda_disconnect(norda_connection_t* connection) { delete connection; }

norda_error_t* norda_cancel(norda_connection_t* connection) {
   return nordaapi::guardExport(0x76ff2737, [&] {
      nordaapi::requireArgument(connection, "connection", 0x76ff2737);
      connection->object->cancel();
   });
}

norda_error_t* norda_ping(const norda_parameters_t* parameters, int32_t* status) {
   return nordaapi::guardExport(0x40de4ab2, [&] {
      nordaapi::requireArgument(parameters, "parameters", 0x40de4ab2);
      nordaapi::requireArgument(status, "status", 0x40de4ab2);
      nordaapi::ConnectionKeywords keywords = nordaapi::toConnectionKeywords(parameters->parameters);
      *status = nordaapi::pingWithArrays(keywords.keywords(), keywords.values());
   });
}

int32_t norda_connection_status(const norda_connection_t* connection) {
   if (!connection || !connection->object->protocol()) return 1;
   return nordaapi::isBad(connection->object->protocol()) ? 1 : 0;
}

const char* norda_connection_parameter_status(const norda_connection_t* connection, const char* name) {
   return pq::PQparameterStatus(connection->object->protocol(), name);
}

void norda_set_chunked_mode(norda_connection_t* connection, bool chunked) { connection->object->chunkedMode = chunked; }

void norda_set_prefetch_threshold(norda_connection_t* connection, uint64_t bytes) {
   connection->object->prefetchThreshold = bytes;
}

norda_notice_receiver_t norda_set_notice_receiver(norda_connection_t* connection, norda_notice_receiver_t receiver,
   void* context) {
   nordaapi::Connection& target = *connection->object;
   norda_notice_receiver_t previous = target.noticeReceiver;
   if (receiver) {
      target.noticeReceiver = receiver;
      target.noticeContext = context;
   }
   return previous;
}

bool norda_connection_is_ready(const norda_connection_t* connection) { return connection->object->ready; }

bool norda_connection_is_alive(const norda_connection_t* connection) {
   return connection->object->protocol() && nordaapi::isAlive(connection->object->protocol());
}

}
