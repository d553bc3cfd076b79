// Temporary S3 credentials from the instance-metadata service: the role, then its credentials document, cached and refreshed.
#include "infra/net/InstanceMetadataCredentialsProvider.hpp"

#include "infra/net/HttpsBackend.hpp"
#include "infra/net/S3Client.hpp"
#include "infra/net/S3ClientInternal.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/verb.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace norda::s3 {

namespace {

constexpr const char* modulePath = "infra/net/S3ClientInternal";
constexpr std::string_view rolePath = "/latest/meta-data/iam/security-credentials";
// Credentials closer to their expiry than this are not handed out any more.
constexpr int64_t minimumRemainingSeconds = 11;

using Credentials = CredentialsProvider::Credentials;
using Status = CredentialsProvider::Status;
using logging::Level;
using logging::Log;

bool isValidRole(std::string_view role) {
   if (role.empty()) return false;
   return std::all_of(role.begin(), role.end(), [](char c) {
      const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      return alphanumeric || c == '+' || c == ',' || c == '-' || c == '.' || c == '=' || c == '@' || c == '_';
   });
}

const JSONNode& stringMember(const JSONNode& root, std::string_view key) {
   const JSONNode& member = root.findChild(key);
   member.checkJSONType(JSONNode::String);
   return member;
}

int32_t clampToInt32(int64_t value) {
   return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}

class InstanceMetadataCredentialsProvider::Impl : public std::enable_shared_from_this<Impl> {
   public:
   Impl(std::string&& host, std::string&& port, boost::asio::io_context& ioContext)
      : http(std::move(host), std::move(port), ioContext), retryTimer(ioContext), retryDeadline(Timestamp::now()) {}

   void getCredentials(Callback&& callback) {
      std::unique_lock lock(mutex);
      const AwsMetadataServiceTime now = AwsMetadataServiceTime::now();
      if (hasCredentials && secondsBetween(expiration, now) >= minimumRemainingSeconds) {
         Credentials copy = cached;
         if (!retrievalInProgress && secondsBetween(nextUpdate, now) <= 0) retrieveCredentials(lock);
         lock.unlock();
         callback(Status::Success, std::move(copy));
         return;
      }
      waiters.push_back(std::move(callback));
      if (retrievalInProgress) return;
      try {
         retrieveCredentials(lock);
      } catch (...) {
         // With no retrieval in progress nobody else waits: the caller is taken back.
         waiters.clear();
         throw;
      }
   }

   private:
   // Sends the role request; the caller holds the mutex, which the answer needs before it can
   // change anything. A retry within the cycle keeps its deadline. When sending throws, nothing
   // has changed.
   void retrieveCredentials(const std::unique_lock<std::mutex>&) {
      const Timestamp deadline = Timestamp::now() + s3MaxRetryDuration.get();
      http.sendRequest(boost::beast::http::verb::get, rolePath, std::vector<HttpHeader>(), "application/json", std::string(),
                       [this](HttpResult&& result) { onRole(std::move(result)); });
      if (!retrievalInProgress) {
         retryDeadline = deadline;
         failedAttempts = 0;
      }
      retrievalInProgress = true;
   }

   void onRole(HttpResult&& result) {
      if (result.failed)
         return reportFailure(LocalizedString(modulePath, "Error retrieving IAM role: {0}", result.errorMessage), true);
      if (result.body.empty()) return reportFailure(LocalizedString(modulePath, "IAM role response empty"), false);
      retrieveCredentialsByIamRole(result.body);
   }

   void retrieveCredentialsByIamRole(std::string_view role) {
      if (!isValidRole(role)) return reportFailure(LocalizedString(modulePath, "Unexpected IAM role: {0}", role), false);
      std::string target(rolePath);
      target.append("/").append(role);
      try {
         http.sendRequest(boost::beast::http::verb::get, target, std::vector<HttpHeader>(), "application/json", std::string(),
                          [this](HttpResult&& result) { onCredentials(std::move(result)); });
      } catch (const std::exception& error) {
         reportFailure(LocalizedString(modulePath, "Error retrieving credentials by IAM role: {0}", error.what()), false);
      }
   }

   void onCredentials(HttpResult&& result) {
      if (result.failed)
         return reportFailure(LocalizedString(modulePath, "Error retrieving credentials by IAM role: {0}", result.errorMessage), true);
      std::optional<Failure> failure;
      std::optional<Retrieved> retrieved;
      try {
         retrieved = readCredentialsDocument(result.body, failure);
      } catch (const std::exception& error) {
         // Such as locked memory running out for the secrets.
         failure = Failure{LocalizedString(modulePath, "Error retrieving credentials by IAM role: {0}", error.what()), false};
      }
      wipeText(result.body);
      if (retrieved) return setCredentials(std::move(retrieved->credentials), retrieved->expiration, retrieved->nextUpdate);
      reportFailure(std::move(failure->reason), failure->retryable);
   }

   struct Failure {
      LocalizedString reason;
      bool retryable;
   };

   struct Retrieved {
      Credentials credentials;
      AwsMetadataServiceTime expiration;
      AwsMetadataServiceTime nextUpdate;
   };

   // The credentials of the document, or nothing with the failure set.
   static std::optional<Retrieved> readCredentialsDocument(std::string_view body, std::optional<Failure>& failure) {
      std::unique_ptr<JSONNode> root;
      try {
         root = JSONReader::parse(body);
      } catch (const JSONParsingException&) {
         failure = Failure{LocalizedString(modulePath, "Error parsing JSON received from metadata service"), false};
         return std::nullopt;
      }
      // The secrets leave the parsed document for locked memory; their copies in it are wiped.
      struct WipeSecrets {
         JSONNode& root;
         ~WipeSecrets() {
            if (root.type != JSONNode::Object) return;
            for (std::string_view key : {"SecretAccessKey", "Token"})
               if (JSONNode* member = root.tryFindChild(key)) wipeText(member->value);
         }
      } wipe{*root};
      const std::string* expirationText;
      const std::string* lastUpdatedText;
      Credentials credentials;
      try {
         root->checkJSONType(JSONNode::Object);
         const std::string& code = stringMember(*root, "Code").readString();
         if (code != "Success") {
            failure = Failure{LocalizedString(modulePath, "Instance metadata service reported unsuccessful error code: {0}", code), true};
            return std::nullopt;
         }
         credentials.accessKeyId = stringMember(*root, "AccessKeyId").readString();
         credentials.secretAccessKey = SecretText(stringMember(*root, "SecretAccessKey").readString());
         credentials.sessionToken = SecretText(stringMember(*root, "Token").readString());
         expirationText = &stringMember(*root, "Expiration").readString();
         lastUpdatedText = &stringMember(*root, "LastUpdated").readString();
      } catch (const JSONException& error) {
         failure = Failure{LocalizedString(modulePath, "Error accessing JSON object retrieved from metadata service: {0}", error.message), false};
         return std::nullopt;
      }
      std::optional<AwsMetadataServiceTime> expiration, lastUpdated;
      try {
         expiration = AwsMetadataServiceTime::parse(*expirationText);
         lastUpdated = AwsMetadataServiceTime::parse(*lastUpdatedText);
      } catch (const std::runtime_error&) {
         failure = Failure{LocalizedString(modulePath, "Error parsing metadata service timestamps"), false};
         return std::nullopt;
      }
      if (secondsBetween(AwsMetadataServiceTime::now(), *expiration) > 0) {
         failure = Failure{LocalizedString(modulePath, "Received credentials which have already been expired"), true};
         return std::nullopt;
      }
      const int64_t lifetime = secondsBetween(*expiration, *lastUpdated);
      return Retrieved{std::move(credentials), *expiration, lastUpdated->addSeconds(clampToInt32(lifetime / 2))};
   }

   void setCredentials(Credentials&& credentials, const AwsMetadataServiceTime& newExpiration,
                       const AwsMetadataServiceTime& newNextUpdate) {
      {
         Log log(Level::trace, "s3-credentials-retrieved");
         if (log.active) {
            log.writer().objectEntry("expiration-date");
            log.writer().stringValue(newExpiration.toString());
            log.writer().objectEntry("next-update");
            log.writer().stringValue(newNextUpdate.toString());
         }
      }
      // Copies of secrets take locked memory, which may run out; nothing changes until they are made.
      std::optional<Credentials> forCache;
      try {
         forCache.emplace(credentials);
      } catch (const std::exception& error) {
         return reportFailure(LocalizedString(modulePath, "Error retrieving credentials by IAM role: {0}", error.what()), false);
      }
      std::vector<Callback> finished;
      {
         std::lock_guard lock(mutex);
         cached = std::move(*forCache);
         expiration = newExpiration;
         nextUpdate = newNextUpdate;
         hasCredentials = true;
         finished.swap(waiters);
         retrievalInProgress = false;
      }
      for (Callback& waiter : finished) {
         std::optional<Credentials> copy;
         try {
            copy.emplace(credentials);
         } catch (const std::exception&) {
            waiter(Status::Failed, Credentials());
            continue;
         }
         waiter(Status::Success, std::move(*copy));
      }
   }

   void reportFailure(LocalizedString&& reason, bool retryable) {
      std::unique_lock lock(mutex);
      if (retryable && Timestamp::now() < retryDeadline) {
         lock.unlock();
         Log warning(warningLimiter.check("s3-instance-metadata-credentials-warning"), Level::warning,
                     "s3-instance-metadata-credentials-warning");
         if (warning.active) {
            warning.writer().objectEntry("reason");
            warning.writer().stringValue(reason.original());
            warning.writer().objectEntry("action");
            warning.writer().stringValue("retry");
         }
         lock.lock();
         scheduleRetry(lock);
         return;
      }
      std::vector<Callback> finished;
      finished.swap(waiters);
      retrievalInProgress = false;
      lock.unlock();
      {
         Log error(errorLimiter.check("s3-instance-metadata-credentials-error"), Level::error,
                   "s3-instance-metadata-credentials-error");
         if (error.active) {
            error.writer().objectEntry("reason");
            error.writer().stringValue(reason.original());
         }
      }
      for (Callback& waiter : finished) waiter(retryable ? Status::TimedOut : Status::Failed, Credentials());
   }

   // The next role request after a pause that grows with every failure of the cycle, so that a
   // service that is down is not asked in a tight loop; the caller holds the mutex.
   void scheduleRetry(const std::unique_lock<std::mutex>&) {
      ++failedAttempts;
      // Rounded up, so that the last pause ends at the deadline and the attempt after it is the last.
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(retryDeadline - Timestamp::now());
      retryTimer.expires_after(retryDelay(failedAttempts, remaining));
      // A destroyed provider lets a pending pause end without a request.
      retryTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
         auto self = weak.lock();
         if (error || !self) return;
         std::unique_lock lock(self->mutex);
         try {
            self->retrieveCredentials(lock);
         } catch (const std::exception& failure) {
            lock.unlock();
            self->reportFailure(LocalizedString(modulePath, "Error retrieving IAM role: {0}", failure.what()), false);
         }
      });
   }

   HttpsBackend http;
   boost::asio::steady_timer retryTimer;
   std::mutex mutex;
   Credentials cached;
   AwsMetadataServiceTime expiration = AwsMetadataServiceTime::fromEpochSeconds(0);
   AwsMetadataServiceTime nextUpdate = AwsMetadataServiceTime::fromEpochSeconds(0);
   bool hasCredentials = false;
   std::vector<Callback> waiters;
   bool retrievalInProgress = false;
   Timestamp retryDeadline;
   // Failures of the current cycle; they set the pause before the next attempt.
   uint64_t failedAttempts = 0;
   logging::RateLimiter warningLimiter{10, 60};
   logging::RateLimiter errorLimiter{10, 60};
};

InstanceMetadataCredentialsProvider::InstanceMetadataCredentialsProvider(std::string host, std::string port,
                                                                         boost::asio::io_context& ioContext)
   : impl(std::make_shared<Impl>(std::move(host), std::move(port), ioContext)) {}

InstanceMetadataCredentialsProvider::~InstanceMetadataCredentialsProvider() = default;

void InstanceMetadataCredentialsProvider::getCredentialsAsync(Callback callback) const {
   impl->getCredentials(std::move(callback));
}

}
