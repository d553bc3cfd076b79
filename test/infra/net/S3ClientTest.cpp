// Tests of the S3 client against a loopback object store that checks every signature itself.
#include "infra/net/S3Client.hpp"

#include "NetTestSupport.hpp"
#include "S3TestSupport.hpp"
#include "infra/net/InstanceMetadataCredentialsProvider.hpp"
#include "infra/net/RetryClock.hpp"
#include "infra/net/S3ClientInternal.hpp"
#include "infra/net/S3CredentialsProvider.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norda::test {
namespace {

using namespace std::chrono_literals;
using s3::AddressingScheme;
using s3::RetryClock;
using s3::S3Client;

constexpr auto safetyWait = 60s;
const std::string region = "test-region-1";
const std::string bucket = "norda-bucket";
const std::string objectKey = "/db/x.db";
const S3TestKeys plainKeys{"AKIDNORDATEST", "norda/test+secret", ""};
const S3TestKeys tokenKeys{"ASIANORDATEST", "norda-temporary+secret", "session-token+with=signs"};

std::string objectBytes() {
   std::string bytes(4096, '\0');
   for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
   return bytes;
}

std::string xmlError(const std::string& code) { return "<Error><Code>" + code + "</Code><Message>scripted</Message></Error>"; }

s3::ExplicitCredentialsProvider explicitProvider(const S3TestKeys& keys) {
   return s3::ExplicitCredentialsProvider(keys.accessKeyId, SecretText(keys.secretAccessKey), SecretText(keys.sessionToken));
}

// What a read ended with, and on which thread.
struct Outcome {
   std::optional<std::string> body;
   std::exception_ptr error;
   std::thread::id thread;
};

Outcome readAsync(S3Client& client, const std::string& key, uint64_t size, uint64_t offset) {
   auto promise = std::make_shared<std::promise<Outcome>>();
   auto future = promise->get_future();
   client.asyncGet(
      key, size, offset,
      [promise](std::string&& body) { promise->set_value(Outcome{std::move(body), nullptr, std::this_thread::get_id()}); },
      [promise](std::exception_ptr error) { promise->set_value(Outcome{std::nullopt, error, std::this_thread::get_id()}); });
   if (future.wait_for(safetyWait) != std::future_status::ready) {
      ADD_FAILURE() << "the read did not complete";
      return {};
   }
   return future.get();
}

std::optional<S3Client::S3Exception> s3Error(const Outcome& outcome) {
   if (!outcome.error) return std::nullopt;
   try {
      std::rethrow_exception(outcome.error);
   } catch (const S3Client::S3Exception& error) {
      return error;
   } catch (...) {
      ADD_FAILURE() << "not an S3Exception";
   }
   return std::nullopt;
}

// Network threads, the store, keys and a path-style client of the store. The threads stop first
// when it ends, so that nothing runs while the client and the store go.
// A retry clock whose time moves only by the pauses between attempts: a retry budget is spent
// attempt by attempt the same way however long the attempts themselves take.
class PausedTimeClock final : public RetryClock {
   public:
   std::chrono::steady_clock::time_point now() override {
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed.load()));
   }
   void pause(boost::asio::steady_timer& timer, std::chrono::milliseconds delay, Handler handler) override {
      elapsed += delay.count();
      boost::asio::post(timer.get_executor(), [handler = std::move(handler)] { handler({}); });
   }

   private:
   // Milliseconds of pauses so far.
   std::atomic<int64_t> elapsed{0};
};

struct StoreAndClient {
   explicit StoreAndClient(const S3TestKeys& clientKeys = plainKeys, const S3TestKeys& storeKeys = plainKeys,
                           std::optional<std::string> port = std::nullopt, RetryClock* clock = nullptr)
      : store(storeKeys, region, bucket), credentials(explicitProvider(clientKeys)),
        client("127.0.0.1", region, &credentials, threads.context, AddressingScheme::PathStyle, bucket,
               port.value_or(store.portText()), store.clientTlsContext(), clock) {
      store.putObject(objectKey, objectBytes());
   }

   NetworkThreads threads{2};
   S3TestServer store;
   s3::ExplicitCredentialsProvider credentials;
   S3Client client;
   StopOnExit stop{threads};
};

// Tests that do not name a budget of their own keep every retry loop short.
class S3ClientTest : public testing::Test {
   protected:
   ScopedSetting<std::chrono::milliseconds> budget{s3MaxRetryDuration, 5000ms};
};

TEST_F(S3ClientTest, ReadsTheRangeWithASignatureTheStoreVerifies) {
   StoreAndClient setup;
   const Outcome outcome = readAsync(setup.client, objectKey, 100, 50);
   ASSERT_TRUE(outcome.body) << (s3Error(outcome) ? s3Error(outcome)->serverResponse : "");
   EXPECT_EQ(*outcome.body, objectBytes().substr(50, 100));
   EXPECT_NE(outcome.thread, std::this_thread::get_id());

   const auto requests = setup.store.requests();
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_EQ(requests[0].method, "GET");
   EXPECT_EQ(requests[0].target, "/norda-bucket/db/x.db");
   EXPECT_EQ(requests[0].field("Host"), "127.0.0.1");
   EXPECT_EQ(requests[0].field("range"), "bytes=50-149");
   EXPECT_EQ(requests[0].field("x-amz-security-token"), std::nullopt);
   EXPECT_NE(requests[0].field("authorization").value_or("").find(",SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"),
             std::string::npos);
   EXPECT_EQ(setup.store.signatureProblems(), std::vector<std::string>());
}

TEST_F(S3ClientTest, BlockingReadFillsTheBufferUpToTheLastByte) {
   StoreAndClient setup;
   std::string buffer(10, '\0');
   setup.client.get(objectKey, buffer.data(), buffer.size(), 4086);
   EXPECT_EQ(buffer, objectBytes().substr(4086));
   EXPECT_EQ(setup.store.signatureProblems(), std::vector<std::string>());
}

TEST_F(S3ClientTest, SignsTheSessionToken) {
   StoreAndClient setup(tokenKeys, tokenKeys);
   const Outcome outcome = readAsync(setup.client, objectKey, 8, 0);
   ASSERT_TRUE(outcome.body);
   EXPECT_EQ(*outcome.body, objectBytes().substr(0, 8));
   const auto requests = setup.store.requests();
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_EQ(requests[0].field("x-amz-security-token"), tokenKeys.sessionToken);
   EXPECT_NE(requests[0].field("authorization").value_or("").find("x-amz-date;x-amz-security-token,Signature="), std::string::npos);
   EXPECT_EQ(setup.store.signatureProblems(), std::vector<std::string>());
}

TEST_F(S3ClientTest, AWrongSecretIsRefusedByTheStoreAtOnce) {
   S3TestKeys wrong = plainKeys;
   wrong.secretAccessKey = "not-the-secret";
   StoreAndClient setup(wrong, plainKeys);
   const auto error = s3Error(readAsync(setup.client, objectKey, 8, 0));
   ASSERT_TRUE(error);
   EXPECT_EQ(error->state, makeSqlstate("58030"));
   EXPECT_STREQ(error->message.original(), "Error reading data");
   EXPECT_EQ(error->httpStatusCode, 403);
   EXPECT_NE(error->serverResponse.find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos);
   EXPECT_EQ(setup.store.requests().size(), 1u);
   EXPECT_EQ(setup.store.signatureProblems(), std::vector<std::string>{"signature does not match"});
}

struct FinalAnswerCase {
   const char* name;
   CannedResponse answer;
   int32_t status;
   // Empty: the answer's body.
   std::string serverResponse;
};

void PrintTo(const FinalAnswerCase& c, std::ostream* out) { *out << c.name; }

class S3ClientFinalAnswerTest : public testing::TestWithParam<FinalAnswerCase> {
   protected:
   ScopedSetting<std::chrono::milliseconds> budget{s3MaxRetryDuration, 5000ms};
};

TEST_P(S3ClientFinalAnswerTest, FailsWithoutRetry) {
   const FinalAnswerCase& c = GetParam();
   StoreAndClient setup;
   setup.store.script({c.answer});
   const auto error = s3Error(readAsync(setup.client, objectKey, 100, 0));
   ASSERT_TRUE(error);
   EXPECT_STREQ(error->message.original(), "Error reading data");
   EXPECT_EQ(error->httpStatusCode, c.status);
   EXPECT_EQ(error->serverResponse, c.serverResponse.empty() ? c.answer.body : c.serverResponse);
   EXPECT_EQ(setup.store.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
   Answers, S3ClientFinalAnswerTest,
   testing::Values(FinalAnswerCase{"Forbidden", {403, xmlError("AccessDenied"), "application/xml"}, 403, ""},
                   FinalAnswerCase{"NotFound", {404, xmlError("NoSuchKey"), "application/xml"}, 404, ""},
                   FinalAnswerCase{"OtherBadRequest", {400, xmlError("InvalidArgument"), "application/xml"}, 400, ""},
                   FinalAnswerCase{"ExpiredTokenNotAsXml", {400, xmlError("ExpiredToken"), "text/plain"}, 400,
                                   "response size does not match expected size"},
                   FinalAnswerCase{"InternalError", {500, "", ""}, 500, "response size does not match expected size"},
                   FinalAnswerCase{"WholeObjectInsteadOfTheRange", {200, objectBytes(), "application/octet-stream"}, 200,
                                   "response size does not match expected size"},
                   FinalAnswerCase{"ShortRange", {206, "abc", "application/octet-stream"}, 206,
                                   "response size does not match expected size"}),
   [](const auto& info) { return std::string(info.param.name); });

class S3ClientRetriedAnswerTest : public testing::TestWithParam<FinalAnswerCase> {
   protected:
   ScopedSetting<std::chrono::milliseconds> budget{s3MaxRetryDuration, 5000ms};
};

TEST_P(S3ClientRetriedAnswerTest, IsRetriedWithAFreshSignature) {
   StoreAndClient setup;
   setup.store.script({GetParam().answer});
   const Outcome outcome = readAsync(setup.client, objectKey, 100, 0);
   ASSERT_TRUE(outcome.body);
   EXPECT_EQ(*outcome.body, objectBytes().substr(0, 100));
   EXPECT_EQ(setup.store.requests().size(), 2u);
   EXPECT_EQ(setup.store.signatureProblems(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
   Answers, S3ClientRetriedAnswerTest,
   testing::Values(FinalAnswerCase{"ServiceUnavailable", {503, "", ""}, 503, ""},
                   FinalAnswerCase{"SlowDown", {503, xmlError("SlowDown"), "application/xml"}, 503, ""},
                   FinalAnswerCase{"ExpiredToken", {400, xmlError("ExpiredToken"), "application/xml"}, 400, ""}),
   [](const auto& info) { return std::string(info.param.name); });

// A failure reaches the caller before its error record is submitted, so the record is awaited.
std::unique_ptr<JSONNode> awaitErrorRecord(const LogCapture& capture) {
   EXPECT_TRUE(waitUntil([&] { return !capture.records("s3-get-error").empty(); }));
   return capture.only("s3-get-error");
}

// With a budget of 3000 ms and time moving only by the pauses (100, 200, 400 and 800 ms, then the
// 1500 ms left), the sixth attempt is the last, and its answer is past the budget.
constexpr size_t attemptsWithinThreeSeconds = 6;

TEST(S3ClientRetryTest, RepeatedUnavailabilityEndsWithTheLastAnswerOnceTheBudgetIsSpent) {
   LogCapture capture;
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, 3000ms);
   PausedTimeClock clock;
   StoreAndClient setup(plainKeys, plainKeys, std::nullopt, &clock);
   setup.store.script(std::vector<CannedResponse>(1000, CannedResponse{503, xmlError("SlowDown"), "application/xml"}));
   const auto error = s3Error(readAsync(setup.client, objectKey, 100, 0));
   ASSERT_TRUE(error);
   EXPECT_EQ(setup.store.requests().size(), attemptsWithinThreeSeconds);
   EXPECT_EQ(error->httpStatusCode, 503);
   EXPECT_EQ(error->serverResponse, xmlError("SlowDown"));
   auto record = awaitErrorRecord(capture);
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("failed-attempts").readInt(), static_cast<int64_t>(attemptsWithinThreeSeconds));
   EXPECT_EQ(value.findChild("server-response").readString(), xmlError("SlowDown"));
}

struct ExpiredCase {
   const char* name;
   std::chrono::milliseconds budget;
   // A retryable answer that comes too late to be retried.
   std::chrono::milliseconds answerDelay;
};

void PrintTo(const ExpiredCase& c, std::ostream* out) { *out << c.name; }

class S3ClientExpiredTest : public testing::TestWithParam<ExpiredCase> {};

TEST_P(S3ClientExpiredTest, ARetryableAnswerAfterTheBudgetIsFinal) {
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, GetParam().budget);
   StoreAndClient setup;
   setup.store.script({CannedResponse{503, "", "", GetParam().answerDelay}});
   const auto error = s3Error(readAsync(setup.client, objectKey, 100, 0));
   ASSERT_TRUE(error);
   EXPECT_EQ(error->httpStatusCode, 503);
   EXPECT_EQ(error->serverResponse, "request expired");
   EXPECT_EQ(setup.store.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Budgets, S3ClientExpiredTest,
                         testing::Values(ExpiredCase{"NoBudgetAtAll", 0ms, 0ms}, ExpiredCase{"SlowAnswer", 200ms, 600ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(S3ClientRetryTest, ASlowButCompleteAnswerStillSucceeds) {
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, 100ms);
   StoreAndClient setup;
   setup.store.setDelay(400ms);
   const Outcome outcome = readAsync(setup.client, objectKey, 16, 16);
   ASSERT_TRUE(outcome.body);
   EXPECT_EQ(*outcome.body, objectBytes().substr(16, 16));
}

TEST(S3ClientRetryTest, AnUnreachableStoreIsRetriedUntilTheBudgetIsSpent) {
   LogCapture capture;
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, 3000ms);
   PausedTimeClock clock;
   RefusingLoopbackPort unreachable;
   StoreAndClient setup(plainKeys, plainKeys, unreachable.text(), &clock);
   const auto error = s3Error(readAsync(setup.client, objectKey, 100, 0));
   ASSERT_TRUE(error);
   EXPECT_EQ(error->httpStatusCode, 0);
   EXPECT_EQ(error->serverResponse, "request expired");
   auto record = awaitErrorRecord(capture);
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("failed-attempts").readInt(), static_cast<int64_t>(attemptsWithinThreeSeconds));
   EXPECT_EQ(value.findChild("network-error").readString().rfind("Error during HTTP communication '", 0), 0u);
   EXPECT_EQ(value.findChild("http-success").type, JSONNode::False);
}

TEST_F(S3ClientTest, RefusesKeysWithDotSegmentsBeforeSendingAnything) {
   StoreAndClient setup;
   for (const char* key : {"/db/../x.db", "/db/%2e%2e/x.db", "/db/%2E/x.db", "/./x.db", "db/x.db", "/db x"}) {
      try {
         setup.client.asyncGet(key, 1, 0, [](std::string&&) { ADD_FAILURE(); }, [](std::exception_ptr) { ADD_FAILURE(); });
         ADD_FAILURE() << key;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("58S01")) << key;
      }
      char byte;
      EXPECT_THROW(setup.client.get(key, &byte, 1, 0), RuntimeException) << key;
   }
   EXPECT_TRUE(setup.store.requests().empty());
}

TEST_F(S3ClientTest, AccessRecordsCountTheRequestsInFlight) {
   LogCapture capture;
   ScopedSetting<bool> access(logS3Access, true);
   StoreAndClient setup;
   setup.store.setDelay(1000ms);
   std::vector<std::shared_ptr<std::promise<void>>> done;
   for (uint64_t i = 0; i < 3; ++i) {
      auto promise = std::make_shared<std::promise<void>>();
      done.push_back(promise);
      setup.client.asyncGet(objectKey, 10, i * 10, [promise](std::string&&) { promise->set_value(); },
                            [promise](std::exception_ptr error) { promise->set_exception(error); });
   }
   for (auto& promise : done) {
      auto future = promise->get_future();
      ASSERT_EQ(future.wait_for(safetyWait), std::future_status::ready);
      EXPECT_NO_THROW(future.get());
   }
   // A record is handed over before its caller hears of the result.
   auto records = capture.records("s3-get");
   ASSERT_EQ(records.size(), 3u);
   std::multiset<int64_t> onConstruction, onSuccess, offsets;
   for (const auto& record : records) {
      const JSONNode& value = record->findChild("v");
      EXPECT_EQ(value.findChild("host").readString(), "127.0.0.1");
      EXPECT_EQ(value.findChild("key").readString(), "/norda-bucket/db/x.db");
      EXPECT_EQ(value.findChild("size").readInt(), 10);
      EXPECT_EQ(value.findChild("http-status-code").readInt(), 206);
      EXPECT_EQ(value.findChild("http-response-size").readInt(), 10);
      EXPECT_EQ(value.findChild("http-success").type, JSONNode::True);
      EXPECT_NE(value.tryFindChild("elapsed"), nullptr);
      EXPECT_EQ(value.tryFindChild("headers"), nullptr);
      offsets.insert(value.findChild("from").readInt());
      onConstruction.insert(value.findChild("requests-inflight-on-construction").readInt());
      onSuccess.insert(value.findChild("requests-inflight-on-success").readInt());
   }
   EXPECT_EQ(offsets, (std::multiset<int64_t>{0, 10, 20}));
   EXPECT_EQ(onConstruction, (std::multiset<int64_t>{1, 2, 3}));
   EXPECT_EQ(onSuccess, (std::multiset<int64_t>{0, 1, 2}));
}

TEST_F(S3ClientTest, DebugRecordsShowTheHeadersButNoSecret) {
   LogCapture capture;
   ScopedSetting<bool> access(logS3Access, true);
   ScopedSetting<bool> debug(logS3AccessDebug, true);
   StoreAndClient setup(tokenKeys, tokenKeys);
   std::string buffer(4, '\0');
   setup.client.get(objectKey, buffer.data(), buffer.size(), 0);
   auto record = capture.only("s3-get");
   const JSONNode& value = record->findChild("v");
   const JSONNode& headers = value.findChild("headers");
   EXPECT_EQ(headers.findChild("range").readString(), "bytes=0-3");
   EXPECT_EQ(headers.findChild("x-amz-content-sha256").readString(), s3::emptyPayloadHash);
   EXPECT_NE(headers.tryFindChild("x-amz-date"), nullptr);
   EXPECT_EQ(headers.tryFindChild("authorization"), nullptr);
   EXPECT_EQ(headers.tryFindChild("x-amz-security-token"), nullptr);
   EXPECT_NE(value.tryFindChild("response-received"), nullptr);
   for (const std::string& line : capture.rawLines()) {
      EXPECT_EQ(line.find(tokenKeys.sessionToken), std::string::npos) << line;
      EXPECT_EQ(line.find(tokenKeys.secretAccessKey), std::string::npos) << line;
   }
}

TEST_F(S3ClientTest, FailuresAreRecordedEvenWithoutAccessRecords) {
   LogCapture capture;
   StoreAndClient setup;
   const auto error = s3Error(readAsync(setup.client, "/db/missing.db", 100, 7));
   ASSERT_TRUE(error);
   EXPECT_EQ(error->httpStatusCode, 404);
   EXPECT_TRUE(capture.records("s3-get").empty());
   auto record = awaitErrorRecord(capture);
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("key").readString(), "/norda-bucket/db/missing.db");
   EXPECT_EQ(value.findChild("size").readInt(), 100);
   EXPECT_EQ(value.findChild("from").readInt(), 7);
   EXPECT_EQ(value.findChild("buffer-size").readInt(), 100);
   EXPECT_EQ(value.findChild("http-status-code").readInt(), 404);
   EXPECT_EQ(value.findChild("failed-attempts").readInt(), 1);
   EXPECT_NE(value.findChild("server-response").readString().find("<Code>NoSuchKey</Code>"), std::string::npos);
}

// Credentials that never have 11 seconds left make every attempt fetch new ones. With one
// network thread, the retry after the 503 must not wait on that thread for them.
TEST_F(S3ClientTest, ARetryOnTheOnlyNetworkThreadFetchesCredentialsWithoutWaiting) {
   MetadataTestServer metadata;
   metadata.setDocument(metadataDocument("Success", plainKeys.accessKeyId, plainKeys.secretAccessKey, "", metadataTime(10),
                                         metadataTime(-10)));
   NetworkThreads threads(1);
   S3TestServer store(plainKeys, region, bucket);
   store.putObject(objectKey, objectBytes());
   store.script({CannedResponse{503, "", ""}});
   s3::InstanceMetadataCredentialsProvider credentials("127.0.0.1", metadata.portText(), threads.context);
   S3Client client("127.0.0.1", region, &credentials, threads.context, AddressingScheme::PathStyle, bucket, store.portText(),
                   store.clientTlsContext());
   StopOnExit stop(threads);

   const Outcome outcome = readAsync(client, objectKey, 32, 64);
   ASSERT_TRUE(outcome.body);
   EXPECT_EQ(*outcome.body, objectBytes().substr(64, 32));
   EXPECT_EQ(store.requests().size(), 2u);
   EXPECT_EQ(metadata.documentRequests(), 2u);
   EXPECT_EQ(store.signatureProblems(), std::vector<std::string>());
}

TEST(S3ClientCredentialsTest, ACredentialsFailureFailsTheRead) {
   ScopedSetting<std::chrono::milliseconds> budget(s3MaxRetryDuration, 300ms);
   NetworkThreads threads(2);
   S3TestServer store(plainKeys, region, bucket);
   RefusingLoopbackPort unreachable;
   s3::InstanceMetadataCredentialsProvider credentials("127.0.0.1", unreachable.text(), threads.context);
   S3Client client("127.0.0.1", region, &credentials, threads.context, AddressingScheme::PathStyle, bucket, store.portText(),
                   store.clientTlsContext());
   StopOnExit stop(threads);

   char buffer[8];
   try {
      client.get(objectKey, buffer, sizeof(buffer), 0);
      ADD_FAILURE() << "read without credentials";
   } catch (const S3Client::S3Exception& error) {
      EXPECT_STREQ(error.message.original(), "Timed out trying to retrieve credentials from instance metadata service");
      EXPECT_EQ(error.state, makeSqlstate("58030"));
   }
   EXPECT_TRUE(store.requests().empty());
}

}
}
