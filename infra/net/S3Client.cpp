// Ranged reads of the objects of one S3 bucket: one signed GET per attempt, retried with back-off within the retry budget.
#include "infra/net/S3Client.hpp"

#include "infra/net/HttpsBackend.hpp"
#include "infra/net/RetryClock.hpp"
#include "infra/net/S3ClientInternal.hpp"
#include "infra/net/S3CredentialsProvider.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace norda {

// Turns a byte range of an object into a signed GET, retries passing failures and hands the bytes
// or an exception to a callback. S3Client checks the key and builds the target, Impl holds the
// HTTPS backend and the list of requests in flight, and an AsyncRequestWorkflow in that list
// drives one request. Control goes from run() through launch() and send() to onResponse(), which
// returns to run() for another attempt or ends in succeed() or fail(). Both take the request off
// the list before calling back. The blocking get() is the asynchronous read plus a future.
Setting<bool> logS3Access(SettingOptions::Mutable, "log_s3_access", "Log accesses to S3?", false);
Setting<bool> logS3AccessDebug(SettingOptions::Mutable, "log_s3_access_debug", "Debug logging for S3 accesses", false);
Setting<unsigned long long> logS3MaxErrorResponseLength(
   SettingOptions::Mutable, "log_s3_max_error_response_length",
   "The maximum log length for the server response in case S3 sends an error response", 500);
// Limits when another attempt may begin, not how long a running one takes. It is read again after
// each failed attempt, so a change also reaches requests already under way.
Setting<std::chrono::milliseconds> s3MaxRetryDuration(
   SettingOptions::Mutable, "s3_max_retry_duration",
   "The maximum duration on how long S3 operations are retried before reporting an error", std::chrono::milliseconds(60000));
Setting<std::string> s3SpuriousErrorPattern(
   SettingOptions::Mutable, "s3_spurious_error_pattern",
   "Spurious errors can be thrown from testing. Changing the setting resets all counters. Setting may not be changed concurrently.",
   "");

}

namespace norda::s3 {

namespace {

constexpr const char* modulePath = "infra/net/S3ClientInternal";

using logging::Level;
using logging::Log;
using logging::TimedLog;

// The members every record of a request starts with.
void writeRequestFields(Log& log, std::string_view host, std::string_view target, uint64_t size, uint64_t offset) {
   writeEntry(log, "host", host);
   writeEntry(log, "key", target);
   writeEntry(log, "size", size);
   writeEntry(log, "from", offset);
}

// The searched element is itself 25 characters long (6 + 12 + 7), so a shorter body cannot contain
// it and skips the search.
bool isExpiredTokenAnswer(const HttpResult& result) {
   return result.contentType == "application/xml" && result.body.size() >= 25 &&
          result.body.find("<Code>ExpiredToken</Code>") != std::string::npos;
}

// Throws straight to the caller. Both reads call it before they open the access log, so a refused
// key leaves no log record and runs no callback.
void checkObjectKey(std::string_view key) {
   if (!isSafeObjectKey(key))
      throw RuntimeException(makeSqlstate("58S01"),
                             LocalizedString(modulePath, "The S3 object key is not a valid URI path without dot segments."));
}

}

class AsyncRequestWorkflow;

// Requests may overlap on several threads, so inFlight is changed only under inFlightMutex; the
// strings, the provider pointer and the scheme are const and need no lock.
class S3Client::Impl {
   public:
   // Members are initialised in declaration order: host is built while the bucket parameter is
   // still intact, and only later is bucket moved into its member. http takes this->host, the
   // finished request host, because the plain name would mean the endpoint parameter.
   Impl(std::string&& host, std::string&& region, CredentialsProvider* credentials, boost::asio::io_context& ioContext,
        AddressingScheme addressingScheme, std::string&& bucket, std::string&& port,
        std::shared_ptr<boost::asio::ssl::context>&& tlsContext, RetryClock& clock)
      : ioContext(ioContext), host(requestHost(addressingScheme, host, bucket)),
        http(this->host, std::move(port), ioContext, std::move(tlsContext)), region(std::move(region)),
        credentials(credentials), addressingScheme(addressingScheme), bucket(std::move(bucket)), clock(clock) {}

   // The log is shared because get() still ends a timing phase on it after the workflow has
   // dropped its own reference.
   std::shared_ptr<TimedLog> openAccessLog(std::string_view target, uint64_t size, uint64_t offset) const {
      auto log = std::make_shared<TimedLog>(logS3Access.get(), Level::trace, "s3-get");
      writeRequestFields(*log, host, target, size, offset);
      return log;
   }

   void asyncGet(std::string_view target, uint64_t size, uint64_t offset, std::shared_ptr<TimedLog> log,
                 SuccessCallback onSuccess, FailureCallback onFailure);
   void get(std::string_view target, void* buffer, uint64_t size, uint64_t offset);

   boost::asio::io_context& ioContext;
   // The request host: the endpoint's, or the bucket's below it.
   const std::string host;
   HttpsBackend http;
   const std::string region;
   CredentialsProvider* const credentials;
   const AddressingScheme addressingScheme;
   const std::string bucket;
   RetryClock& clock;
   std::mutex inFlightMutex;
   // One entry per request not yet completed.
   std::list<std::optional<AsyncRequestWorkflow>> inFlight;
};

// One request from its first attempt to its single completion. Its steps follow each other (an
// attempt, then its answer, then perhaps a pause and the next attempt), so it needs no lock.
class AsyncRequestWorkflow {
   public:
   using Entry = std::list<std::optional<AsyncRequestWorkflow>>::iterator;

   // The start time is taken once, so the retry budget covers all attempts together with their
   // credential lookups and pauses. The target is copied, since the caller's string may end before
   // the request does.
   AsyncRequestWorkflow(S3Client::Impl& client, Entry entry, std::string_view target, uint64_t size, uint64_t offset,
                        std::shared_ptr<TimedLog> log, S3Client::SuccessCallback onSuccess,
                        S3Client::FailureCallback onFailure)
      : client(client), entry(entry), target(target), offset(offset), log(std::move(log)), onSuccess(std::move(onSuccess)),
        onFailure(std::move(onFailure)), start(client.clock.now()), retryTimer(client.ioContext), expectedSize(size) {}

   // Starts the next attempt: at once for the first, else after the back-off pause, or fails
   // the request when the retry budget is spent.
   void run() {
      // The first attempt skips the budget check, so even a budget of 0 sends the request once.
      if (failedAttempts == 0) return launch();
      const auto budget = s3MaxRetryDuration.get();
      // Rounds down to whole milliseconds: 59999.9 ms count as 59999, which leaves 1 ms of a 60000
      // ms budget. The remainder passed to retryDelay() is thus at least 1 ms.
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(client.clock.now() - start);
      // Reached when the budget runs out between the check in onResponse() and this one. The 408
      // is set here and does not come from the server.
      if (elapsed >= budget)
         return fail(std::make_exception_ptr(S3Client::S3Exception(
            LocalizedString(modulePath, "Request timed out after {0}ms", static_cast<int64_t>(budget.count())), 408, "")));
      // After 45000 ms of a 60000 ms budget, for example, the remainder handed over is 15000 ms.
      const auto delay = retryDelay(failedAttempts, budget - elapsed);
      // The handler may hold a plain this because the workflow stays in the in-flight list, and so
      // alive, until complete() runs.
      client.clock.pause(retryTimer, delay, [this](const boost::system::error_code& error) {
         if (!error) return launch();
         auto errorLog = makeErrorLog();
         writeEntry(*log, "boost-error-in-async-wait", error.message());
         writeEntry(*errorLog, "boost-error-in-async-wait", error.message());
         fail(std::make_exception_ptr(S3Client::S3Exception(LocalizedString(modulePath, "Could not launch request"))));
         // The error record is submitted here, after the caller heard of the failure.
      });
   }

   private:
   // One attempt. The credentials arrive asynchronously, so that an attempt on a network thread
   // never waits for an answer that only a network thread can deliver. A failure before the
   // request is sent fails the request from the I/O context, never from inside this call.
   void launch() {
      try {
         client.credentials->getCredentialsAsync([this](CredentialsProvider::Status status, CredentialsProvider::Credentials&& credentials) {
            // This callback may run after launch() has returned, when the outer try no longer
            // covers it, so it catches its own exceptions. The outer one handles a throw from
            // getCredentialsAsync() itself.
            try {
               if (status != CredentialsProvider::Status::Success) throw credentialsFailure(status);
               send(credentials);
            } catch (...) {
               failLater(std::current_exception());
            }
         });
      } catch (...) {
         failLater(std::current_exception());
      }
   }

   // fail() destroys this workflow, so it must not run while launch() or the credentials callback
   // is still on the stack. Posting lets those frames unwind first.
   void failLater(std::exception_ptr error) {
      boost::asio::post(client.ioContext, [this, error = std::move(error)] { fail(error); });
   }

   // Builds time, headers and signature anew for each attempt, so a retry is signed with the
   // current time and with whatever credentials the provider gives then.
   void send(const CredentialsProvider::Credentials& credentials) {
      const SigningTime time = SigningTime::now();
      HeaderSet headers;
      // Both ends of an HTTP range are inclusive, hence the - 1: 50 bytes from offset 100 become
      // "bytes=100-149". The size must be at least 1, or the end would fall before the start.
      headers.insert({"range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + expectedSize - 1)});
      addSigningHeaders(headers, time, credentials.sessionToken.view(), emptyPayloadHash);
      const CanonicalRequest canonical =
         buildCanonicalRequest(boost::beast::http::verb::get, target, client.host, headers, emptyPayloadHash);
      // Comes after the canonical request is built, because the signature in this header is
      // computed from that request.
      headers.insert(buildAuthorizationHeader(time, client.region, "s3", canonical, credentials.accessKeyId,
                                              credentials.secretAccessKey.view()));
      if (log->active && logS3AccessDebug.get()) {
         log->writer().objectEntry("headers");
         logging::beginObject(*log);
         // The signature and the session token are kept out of the debug log.
         for (const HttpHeader& header : headers)
            if (header.name != "authorization" && header.name != "x-amz-security-token") writeEntry(*log, header.name, header.value);
         logging::endObject(*log);
      }
      // Once this is called, the answer may arrive on another thread and end the request, so the
      // code after it touches only the local headers, not the members.
      client.http.sendRequest(boost::beast::http::verb::get, target, headers, "", std::string(),
                              [this](HttpResult&& result) { onResponse(std::move(result)); });
      // The request holds its own copy; this one does not linger on the heap. Only the value
      // changes, so the set's order stays intact.
      if (auto token = headers.find(HttpHeader{"x-amz-security-token", {}}); token != headers.end())
         wipeText(const_cast<std::string&>(token->value));
   }

   // Settles one attempt. A retry needs budget left and either no HTTP status (0), a 503, or a 400
   // that reports an expired token. A 404, or a 200 with too short a body, fails the request at
   // once.
   void onResponse(HttpResult&& result) {
      const auto status = static_cast<int32_t>(result.statusCode);
      // The size must match exactly, as get() copies that many bytes out of the body. A server
      // that ignores the range and sends a whole 1000-byte object for a 50-byte read does not
      // pass.
      if (!result.failed && result.body.size() == expectedSize) {
         writeEntry(*log, "http-success", true);
         if (status != 0) {
            writeEntry(*log, "http-status-code", status);
            writeEntry(*log, "http-response-size", result.body.size());
         }
         return succeed(std::move(result.body));
      }
      // Must be raised before run(), which takes 0 for a first attempt and would launch without a
      // pause or a budget check.
      ++failedAttempts;
      const bool withinBudget = client.clock.now() - start < s3MaxRetryDuration.get();
      if (withinBudget && (status == 0 || status == 503 || (status == 400 && isExpiredTokenAnswer(result)))) return run();

      auto errorLog = makeErrorLog();
      std::string response;
      // An XML answer takes precedence over the texts below. If neither branch applies, the
      // exception carries an empty response.
      if (!result.body.empty() && result.contentType == "application/xml") {
         response = result.body;
         // Only the logged copy is cut: at a limit of 500, a 2000-byte answer is logged up to 500
         // bytes while the exception keeps all 2000.
         const std::string_view logged = std::string_view(response).substr(0, logS3MaxErrorResponseLength.get());
         writeEntry(*log, "server-response", logged);
         writeEntry(*errorLog, "server-response", logged);
      } else if (!withinBudget || result.body.size() != expectedSize) {
         response = !withinBudget ? "request expired" : "response size does not match expected size";
         writeEntry(*log, "error", response);
         writeEntry(*errorLog, "error", response);
      }
      writeEntry(*errorLog, "buffer-size", expectedSize);
      writeEntry(*log, "buffer-size", expectedSize);
      if (!result.errorMessage.empty()) {
         writeEntry(*errorLog, "network-error", result.errorMessage.original());
         writeEntry(*log, "network-error", result.errorMessage.original());
      }
      for (Log* record : {static_cast<Log*>(log.get()), errorLog.get()}) {
         writeEntry(*record, "http-success", !result.failed);
         writeEntry(*record, "http-status-code", status);
         writeEntry(*record, "http-response-size", result.body.size());
         writeEntry(*record, "failed-attempts", failedAttempts);
      }
      fail(std::make_exception_ptr(
         S3Client::S3Exception(LocalizedString(modulePath, "Error reading data"), status, std::move(response))));
      // The error record is submitted here, after the caller heard of the failure.
   }

   // Failures get a record of their own at error level, because the access log is a trace record
   // governed by logS3Access.
   std::unique_ptr<Log> makeErrorLog() const {
      auto errorLog = std::make_unique<Log>(Level::error, "s3-get-error");
      writeRequestFields(*errorLog, client.host, target, expectedSize, offset);
      return errorLog;
   }

   // The callback is moved out first, since complete() destroys the member that held it. The body
   // belongs to the HTTP result, not to this object, and so survives.
   void succeed(std::string&& body) {
      auto callback = std::move(onSuccess);
      complete("requests-inflight-on-success");
      callback(std::move(body));
   }

   // The error is taken by value, so it outlives the destruction of this workflow in complete(),
   // as does the callback moved out beforehand.
   void fail(std::exception_ptr error) {
      auto callback = std::move(onFailure);
      complete("requests-inflight-on-failure");
      callback(std::move(error));
   }

   // Removes the request from the in-flight list and destroys it, so that the caller's callback
   // finds it gone. Nothing of this object may be used afterwards.
   void complete(const char* countKey) {
      // Moved into a local so that the record can still be written once the entry is off the list.
      std::shared_ptr<TimedLog> record = std::move(log);
      std::list<std::optional<AsyncRequestWorkflow>> removed;
      size_t count;
      {
         std::lock_guard lock(client.inFlightMutex);
         // splice() moves the list node without copying the workflow. Its destructor, and those of
         // whatever its callbacks captured, then run at clear(), outside the lock.
         removed.splice(removed.begin(), client.inFlight, entry);
         count = client.inFlight.size();
      }
      // The count no longer includes this request: a lone request logs 0 here but 1 on
      // construction, where it is already listed.
      writeEntry(*record, countKey, count);
      // For an asynchronous read this is the last reference, so the access record ends before the
      // caller's callback starts; get() still holds another.
      record.reset();
      removed.clear();
   }

   S3Client::Impl& client;
   // The workflow's own place in the in-flight list, which complete() needs to remove it. List
   // iterators stay valid while other requests come and go.
   const Entry entry;
   const std::string target;
   const uint64_t offset;
   std::shared_ptr<TimedLog> log;
   S3Client::SuccessCallback onSuccess;
   S3Client::FailureCallback onFailure;
   uint64_t failedAttempts = 0;
   const std::chrono::steady_clock::time_point start;
   // A member, so that the timer lives as long as the pause that waits on it.
   boost::asio::steady_timer retryTimer;
   const uint64_t expectedSize;
};

void S3Client::Impl::asyncGet(std::string_view target, uint64_t size, uint64_t offset, std::shared_ptr<TimedLog> log,
                              SuccessCallback onSuccess, FailureCallback onFailure) {
   AsyncRequestWorkflow::Entry entry;
   size_t count;
   {
      std::lock_guard lock(inFlightMutex);
      // The slot starts empty because the workflow's constructor needs the iterator to its own
      // slot. The workflow is then built outside the lock.
      entry = inFlight.emplace(inFlight.end());
      count = inFlight.size();
   }
   writeEntry(*log, "requests-inflight-on-construction", count);
   try {
      entry->emplace(*this, entry, target, size, offset, std::move(log), std::move(onSuccess), std::move(onFailure));
   } catch (...) {
      // The request never started, so its slot is removed and the caller gets the exception
      // instead of a callback.
      std::lock_guard lock(inFlightMutex);
      inFlight.erase(entry);
      throw;
   }
   (*entry)->run();
}

void S3Client::Impl::get(std::string_view target, void* buffer, uint64_t size, uint64_t offset) {
   auto log = openAccessLog(target, size, offset);
   // Shared with the callbacks, which may still be unwinding on a network thread when this returns.
   auto promise = std::make_shared<std::promise<void>>();
   std::future<void> future = promise->get_future();
   // The callback may write to the caller's buffer through a plain pointer because this function
   // does not return before the promise is fulfilled.
   asyncGet(
      target, size, offset, log,
      [promise, buffer, size](std::string&& body) {
         // Copies before set_value(), which wakes the waiting thread; the bytes are then in place
         // when it returns.
         std::memcpy(buffer, body.data(), size);
         promise->set_value();
      },
      [promise](std::exception_ptr error) { promise->set_exception(std::move(error)); });
   try {
      // Waiting separately from future.get() lets the phase end be logged for failed reads too, as
      // get() rethrows the exception that the failure callback stored.
      future.wait();
      log->timer.endPhase("response-received");
      future.get();
   } catch (const std::future_error& error) {
      Log errorLog(Level::error, "s3-get-error");
      writeRequestFields(errorLog, host, target, size, offset);
      for (Log* record : {static_cast<Log*>(log.get()), &errorLog}) {
         writeEntry(*record, "error-type", "future-error");
         writeEntry(*record, "error-code", error.code().value());
         writeEntry(*record, "error", error.what());
      }
      throw S3Exception(LocalizedString(modulePath, "Internal error while waiting for s3 response"), 0, "Caught future_error");
   }
}

S3Client::S3Exception::S3Exception(LocalizedString&& message) : S3Exception(std::move(message), 0, std::string()) {}

S3Client::S3Exception::S3Exception(LocalizedString&& message, int32_t httpStatusCode, std::string serverResponse)
   : RuntimeException(makeSqlstate("58030"), std::move(message)), httpStatusCode(httpStatusCode),
     serverResponse(std::move(serverResponse)) {}

S3Client::S3Client(std::string host, std::string region, CredentialsProvider* credentials, boost::asio::io_context& ioContext,
                   AddressingScheme addressingScheme, std::string bucket, std::string port,
                   std::shared_ptr<boost::asio::ssl::context> tlsContext, RetryClock* clock)
   : impl(std::make_unique<Impl>(std::move(host), std::move(region), credentials, ioContext, addressingScheme,
                                 std::move(bucket), std::move(port), std::move(tlsContext),
                                 clock ? *clock : RetryClock::steady())) {}

// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
S3Client::~S3Client() = default;

void S3Client::get(std::string_view key, void* buffer, uint64_t size, uint64_t offset) {
   checkObjectKey(key);
   impl->get(requestTarget(impl->addressingScheme, impl->bucket, key), buffer, size, offset);
}

void S3Client::asyncGet(std::string_view key, uint64_t size, uint64_t offset, SuccessCallback onSuccess,
                        FailureCallback onFailure) {
   checkObjectKey(key);
   // A local is enough, as the workflow keeps its own copy of the target.
   const std::string target = requestTarget(impl->addressingScheme, impl->bucket, key);
   impl->asyncGet(target, size, offset, impl->openAccessLog(target, size, offset), std::move(onSuccess), std::move(onFailure));
}

// For bucket "data" and endpoint "store", the virtual-host scheme gives "data.store" and path
// style gives "store".
std::string requestHost(AddressingScheme scheme, std::string_view endpointHost, std::string_view bucket) {
   if (scheme == AddressingScheme::PathStyle) return std::string(endpointHost);
   std::string host(bucket);
   host.append(".").append(endpointHost);
   return host;
}

// The key brings its own leading slash, so none is added between bucket and key: "/a/b" in bucket
// "data" stays "/a/b" for the virtual-host scheme and becomes "/data/a/b" for path style.
std::string requestTarget(AddressingScheme scheme, std::string_view bucket, std::string_view key) {
   if (scheme == AddressingScheme::VirtualHost) return std::string(key);
   std::string target("/");
   target.append(bucket).append(key);
   return target;
}

}
