// Tests of the S3 credentials providers: fixed keys, and the instance-metadata service on a loopback server.
#include "infra/net/InstanceMetadataCredentialsProvider.hpp"
#include "infra/net/S3Client.hpp"
#include "infra/net/S3ClientInternal.hpp"
#include "infra/net/S3CredentialsProvider.hpp"

#include "NetTestSupport.hpp"
#include "S3TestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace norda::test {
namespace {

using namespace std::chrono_literals;
using s3::CredentialsProvider;
using s3::InstanceMetadataCredentialsProvider;
using Status = CredentialsProvider::Status;

// Checks that fixed keys are answered at once, and that the metadata-backed provider looks up a
// role, then that role's document, caches the result, renews it, and retries or gives up on
// failure. Tests ask either through the callback form, which requestCredentials and await turn
// into a waitable answer, or through the blocking getCredentials, which throws on failure. The
// answering thread's id tells a cached answer, given on the caller's own thread, from one
// delivered after a retrieval. The server's request counters show whether a call went out. Role,
// document and delay must be set before the call meant to see them.
constexpr auto safetyWait = 60s;
constexpr int32_t hour = 3600;

struct Answer {
   Status status;
   CredentialsProvider::Credentials credentials;
   std::thread::id thread;
};

// The promise is shared because the callback may run before this returns or after the caller has
// stopped waiting. The callback must run once only: a second set_value would throw.
std::shared_ptr<std::promise<Answer>> requestCredentials(const CredentialsProvider& provider) {
   auto promise = std::make_shared<std::promise<Answer>>();
   provider.getCredentialsAsync([promise](Status status, CredentialsProvider::Credentials&& credentials) {
      promise->set_value(Answer{status, std::move(credentials), std::this_thread::get_id()});
   });
   return promise;
}

// Can be called once per promise, since get_future throws the second time. The timed wait turns a
// lost callback into a test failure rather than a hang, and callers must test the result before
// dereferencing it.
std::optional<Answer> await(std::promise<Answer>& promise) {
   auto future = promise.get_future();
   if (future.wait_for(safetyWait) != std::future_status::ready) {
      ADD_FAILURE() << "no credentials answer";
      return std::nullopt;
   }
   return future.get();
}

// The temporary shared pointer lives until the end of the full expression, so the promise outlasts
// the wait.
std::optional<Answer> fetch(const CredentialsProvider& provider) { return await(*requestCredentials(provider)); }

// Times are offsets in seconds from now, negative for the past. They come in the order update,
// expiry here, but metadataDocument takes expiry first, and swapping two strings there would still
// compile.
std::string document(const std::string& accessKeyId, int32_t lastUpdated, int32_t expiration) {
   return metadataDocument("Success", accessKeyId, "secret-of-" + accessKeyId, "token-of-" + accessKeyId,
                           metadataTime(expiration), metadataTime(lastUpdated));
}

TEST(ExplicitCredentialsProvider, AnswersAtOnceOnTheCallersThread) {
   s3::ExplicitCredentialsProvider provider("AKID", SecretText("secret"), SecretText());
   const auto answer = fetch(provider);
   ASSERT_TRUE(answer);
   EXPECT_EQ(answer->status, Status::Success);
   // Equal ids show that the callback ran inside getCredentialsAsync and not on another thread.
   EXPECT_EQ(answer->thread, std::this_thread::get_id());
   const CredentialsProvider::Credentials credentials = provider.getCredentials();
   EXPECT_EQ(credentials.accessKeyId, "AKID");
   EXPECT_EQ(credentials.secretAccessKey.view(), "secret");
   EXPECT_TRUE(credentials.sessionToken.empty());
}

// The metadata service, network threads and a provider asking it. The threads stop first.
struct MetadataAndProvider {
   // The initialiser reads the server's port and the threads' context, so both members have to be
   // declared before provider.
   MetadataAndProvider() : provider("127.0.0.1", metadata.portText(), threads.context) {}
   // Points the provider at another port; the metadata server still exists but is not the one
   // asked.
   explicit MetadataAndProvider(const std::string& port) : provider("127.0.0.1", port, threads.context) {}

   NetworkThreads threads{2};
   MetadataTestServer metadata;
   InstanceMetadataCredentialsProvider provider;
   // Declared last so that it is destroyed first: no network thread may still run a handler when
   // the provider goes away.
   StopOnExit stop{threads};
};

class InstanceMetadataTest : public testing::Test {
   protected:
   // Far below the 60 s of safetyWait, so a provider that gives up reports its own status before
   // await loses patience.
   ScopedSetting<std::chrono::milliseconds> budget{s3MaxRetryDuration, 5000ms};
};

TEST_F(InstanceMetadataTest, FetchesTheRoleThenItsCredentialsAndServesThemFromTheCache) {
   // Declared before setup and so destroyed after it, which keeps the capture alive while network
   // threads can still log.
   LogCapture capture;
   MetadataAndProvider setup;
   // The expiry is derived from this one string instead of a second clock reading, which might
   // fall in the next second and break the exact comparisons with the log record.
   const std::string lastUpdated = metadataTime(0);
   const std::string expiration = s3::AwsMetadataServiceTime::parse(lastUpdated).addSeconds(6 * hour).toString();
   setup.metadata.setDocument(metadataDocument("Success", "ASIA1", "secret-1", "token-1", expiration, lastUpdated));

   const auto first = fetch(setup.provider);
   ASSERT_TRUE(first);
   ASSERT_EQ(first->status, Status::Success);
   EXPECT_EQ(first->credentials.accessKeyId, "ASIA1");
   EXPECT_EQ(first->credentials.secretAccessKey.view(), "secret-1");
   EXPECT_EQ(first->credentials.sessionToken.view(), "token-1");
   EXPECT_EQ(setup.metadata.roleRequests(), 1u);
   EXPECT_EQ(setup.metadata.documentRequests(), 1u);

   // The document was updated just now and lasts six hours, so this answer needs no request: the
   // document count stays at 1 and the callback runs on this thread.
   const auto cached = fetch(setup.provider);
   ASSERT_TRUE(cached);
   EXPECT_EQ(cached->status, Status::Success);
   EXPECT_EQ(cached->thread, std::this_thread::get_id());
   EXPECT_EQ(cached->credentials.sessionToken.view(), "token-1");
   EXPECT_EQ(setup.provider.getCredentials().accessKeyId, "ASIA1");
   EXPECT_EQ(setup.metadata.documentRequests(), 1u);

   auto record = capture.only("s3-credentials-retrieved");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("expiration-date").readString(), expiration);
   // The next update is due halfway through the lifetime: 6 hours from the last update gives 3
   // hours after it.
   EXPECT_EQ(value.findChild("next-update").readString(),
             s3::AwsMetadataServiceTime::parse(lastUpdated).addSeconds(3 * hour).toString());
   // Searches the raw log text, not just the parsed record, so that a secret or token leaking
   // through any captured line is noticed.
   for (const std::string& line : capture.rawLines()) {
      EXPECT_EQ(line.find("secret-1"), std::string::npos) << line;
      EXPECT_EQ(line.find("token-1"), std::string::npos) << line;
   }
}

TEST_F(InstanceMetadataTest, RefreshesInTheBackgroundOnceHalfTheLifetimeHasPassed) {
   MetadataAndProvider setup;
   // Six hours of lifetime, four of them gone.
   setup.metadata.setDocument(document("OLD", -4 * hour, 2 * hour));
   // With nothing cached, the call waits for the retrieval and returns its result, even though the
   // halfway point, one hour ago, has already passed.
   ASSERT_EQ(setup.provider.getCredentials().accessKeyId, "OLD");

   // Must be in place before the next call, because that call starts the background retrieval
   // while still handing out OLD.
   setup.metadata.setDocument(document("NEW", 0, 6 * hour));
   const auto served = fetch(setup.provider);
   ASSERT_TRUE(served);
   EXPECT_EQ(served->credentials.accessKeyId, "OLD");
   EXPECT_EQ(served->thread, std::this_thread::get_id());
   // The refresh finishes at an unknown moment, so the cache is polled. Polling must not start
   // further retrievals, which the count of 2 confirms.
   EXPECT_TRUE(waitUntil([&] { return setup.provider.getCredentials().accessKeyId == "NEW"; }));
   EXPECT_EQ(setup.metadata.documentRequests(), 2u);
   // NEW reaches its halfway point only in three hours, so this call adds no request.
   setup.provider.getCredentials();
   EXPECT_EQ(setup.metadata.documentRequests(), 2u);
}

TEST_F(InstanceMetadataTest, CredentialsWithLessThanElevenSecondsLeftAreFetchedAgain) {
   MetadataAndProvider setup;
   // A lifetime of 20 s with 10 s left: still valid enough to hand to the caller who waited, but
   // too short to serve the next one from the cache, hence two document requests.
   setup.metadata.setDocument(document("SHORT", -10, 10));
   EXPECT_EQ(setup.provider.getCredentials().accessKeyId, "SHORT");
   EXPECT_EQ(setup.provider.getCredentials().accessKeyId, "SHORT");
   EXPECT_EQ(setup.metadata.documentRequests(), 2u);
}

TEST_F(InstanceMetadataTest, CallersArrivingDuringARetrievalShareIt) {
   MetadataAndProvider setup;
   setup.metadata.setDocument(document("SHARED", 0, 6 * hour));
   // Keeps the first retrieval in flight long enough for the second request to arrive during it.
   // Without the delay the second might be served from the cache and the test would prove nothing
   // about sharing.
   setup.metadata.setDelay(300ms);
   auto first = requestCredentials(setup.provider);
   auto second = requestCredentials(setup.provider);
   for (auto* promise : {first.get(), second.get()}) {
      const auto answer = await(*promise);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, Status::Success);
      EXPECT_EQ(answer->credentials.accessKeyId, "SHARED");
      EXPECT_NE(answer->thread, std::this_thread::get_id());
   }
   EXPECT_EQ(setup.metadata.roleRequests(), 1u);
   EXPECT_EQ(setup.metadata.documentRequests(), 1u);
}

TEST_F(InstanceMetadataTest, ARetryableFailureIsRetriedAfterAPause) {
   LogCapture capture;
   MetadataAndProvider setup;
   setup.metadata.setDocument(document("LATER", 0, 6 * hour));
   // The one scripted answer is used up by the first role request. The retry starts again at the
   // role, which makes two role requests in all.
   setup.metadata.script({CannedResponse{500, "busy", "text/plain"}});
   EXPECT_EQ(setup.provider.getCredentials().accessKeyId, "LATER");
   EXPECT_EQ(setup.metadata.roleRequests(), 2u);
   auto warning = capture.only("s3-instance-metadata-credentials-warning");
   const JSONNode& value = warning->findChild("v");
   EXPECT_EQ(value.findChild("reason").readString(), "Error retrieving IAM role: Received HTTP status code 500");
   EXPECT_EQ(value.findChild("action").readString(), "retry");
}

// Failed marks an answer that ends the retrieval on the first attempt, TimedOut one that is
// retried until the budget is spent.
struct FailureCase {
   const char* name;
   // The role body, or the document when the role is the default.
   std::optional<std::string> role;
   std::string document;
   Status status;
   std::string reasonPrefix;
};

// Must stay in the namespace of FailureCase, where GoogleTest finds it by argument-dependent
// lookup; otherwise the parameter is printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class InstanceMetadataFailureTest : public testing::TestWithParam<FailureCase> {
   protected:
   ScopedSetting<std::chrono::milliseconds> budget{s3MaxRetryDuration, 1000ms};
};

TEST_P(InstanceMetadataFailureTest, EndsTheRetrieval) {
   const FailureCase& c = GetParam();
   LogCapture capture;
   MetadataAndProvider setup;
   // An empty string is still a value here, so EmptyRole sets an empty body, while nullopt keeps
   // the default role.
   if (c.role) setup.metadata.setRole(*c.role);
   setup.metadata.setDocument(c.document);
   const auto answer = fetch(setup.provider);
   ASSERT_TRUE(answer);
   EXPECT_EQ(answer->status, c.status);
   EXPECT_TRUE(answer->credentials.accessKeyId.empty());
   auto error = capture.only("s3-instance-metadata-credentials-error");
   const std::string reason = error->findChild("v").findChild("reason").readString();
   // Compares the start only, since some reasons go on with details that the table leaves out.
   EXPECT_EQ(reason.rfind(c.reasonPrefix, 0), 0u) << reason;
   const size_t warnings = capture.records("s3-instance-metadata-credentials-warning").size();
   if (c.status == Status::Failed) {
      // Not retried.
      EXPECT_EQ(setup.metadata.roleRequests(), 1u);
      EXPECT_EQ(warnings, 0u);
   } else {
      // Retried with pauses of 100, 200, 400 ms and what is left of the second: a handful of
      // attempts, however fast the service answers.
      EXPECT_GE(setup.metadata.roleRequests(), 2u);
      // With a budget of 1000 ms the pauses are 100, 200, 400 and the remaining 300, so about five
      // attempts; six leaves one spare.
      EXPECT_LE(setup.metadata.roleRequests(), 6u);
      // Every attempt but the last logs a retry warning; the last one logs the error instead.
      EXPECT_EQ(warnings, setup.metadata.roleRequests() - 1);
   }
}

// Well-formed times for the MissingToken document, so that the absent token is its only defect.
const std::string validTimes = "\"Expiration\": \"" + metadataTime(hour) + "\", \"LastUpdated\": \"" + metadataTime(0) + "\"";

// The lambda turns each name into part of a test name, so names must be unique and without spaces
// or punctuation. An unsuccessful code or expired credentials may be cured by asking again and so
// end as TimedOut; malformed roles and documents end as Failed.
INSTANTIATE_TEST_SUITE_P(
   Answers, InstanceMetadataFailureTest,
   testing::Values(
      FailureCase{"RoleWithNewline", "role\n", "", Status::Failed, "Unexpected IAM role: role\n"},
      FailureCase{"TwoRoles", "role-a\nrole-b", "", Status::Failed, "Unexpected IAM role: role-a"},
      FailureCase{"RoleWithSpace", "my role", "", Status::Failed, "Unexpected IAM role: my role"},
      FailureCase{"EmptyRole", "", "", Status::Failed, "IAM role response empty"},
      FailureCase{"NotJson", std::nullopt, "{not json", Status::Failed, "Error parsing JSON received from metadata service"},
      FailureCase{"NotAnObject", std::nullopt, "[]", Status::Failed,
                  "Error accessing JSON object retrieved from metadata service: "},
      FailureCase{"MissingToken", std::nullopt,
                  "{\"Code\": \"Success\", \"AccessKeyId\": \"A\", \"SecretAccessKey\": \"S\", " + validTimes + "}",
                  Status::Failed, "Error accessing JSON object retrieved from metadata service: "},
      FailureCase{"NumericExpiration", std::nullopt,
                  "{\"Code\": \"Success\", \"AccessKeyId\": \"A\", \"SecretAccessKey\": \"S\", \"Token\": \"T\", "
                  "\"Expiration\": 5, \"LastUpdated\": \"" + metadataTime(0) + "\"}",
                  Status::Failed, "Error accessing JSON object retrieved from metadata service: "},
      FailureCase{"BadTimestamp", std::nullopt,
                  metadataDocument("Success", "A", "S", "T", "2024-13-01T00:00:00Z", metadataTime(0)), Status::Failed,
                  "Error parsing metadata service timestamps"},
      FailureCase{"UnsuccessfulCode", std::nullopt, metadataDocument("Failure", "", "", "", metadataTime(hour), metadataTime(0)),
                  Status::TimedOut, "Instance metadata service reported unsuccessful error code: Failure"},
      FailureCase{"AlreadyExpired", std::nullopt, metadataDocument("Success", "A", "S", "T", metadataTime(-60), metadataTime(-hour)),
                  Status::TimedOut, "Received credentials which have already been expired"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceMetadataUnreachableTest, AnUnreachableServiceTimesOutAfterTheBudget) {
   // Set before the provider is asked; it bounds how long the blocking call below takes.
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, 500ms);
   RefusingLoopbackPort unreachable;
   MetadataAndProvider setup(unreachable.text());
   try {
      setup.provider.getCredentials();
      ADD_FAILURE() << "credentials from nowhere";
   } catch (const s3::S3Client::S3Exception& error) {
      EXPECT_STREQ(error.message.original(), "Timed out trying to retrieve credentials from instance metadata service");
      EXPECT_EQ(error.state, makeSqlstate("58030"));
      // Zero and an empty response mean that no HTTP answer was received at all.
      EXPECT_EQ(error.httpStatusCode, 0);
      EXPECT_TRUE(error.serverResponse.empty());
   }
}

TEST(InstanceMetadataUnreachableTest, ARefusedRoleFailsTheBlockingCall) {
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, 500ms);
   MetadataAndProvider setup;
   // An empty role is final, so the message differs from the timeout one although both calls throw
   // the same type.
   setup.metadata.setRole("");
   try {
      setup.provider.getCredentials();
      ADD_FAILURE() << "credentials without a role";
   } catch (const s3::S3Client::S3Exception& error) {
      EXPECT_STREQ(error.message.original(), "Unable to retrieve credentials from instance metadata service");
   }
}

}
}
