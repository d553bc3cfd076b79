// Tests of request signing and of the metadata service's calendar times.
#include "infra/net/S3ClientInternal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace norda::s3 {
namespace {

using boost::beast::http::verb;

// 2013-05-24T00:00:00Z, the time of the published signing example below.
constexpr std::time_t exampleTime = 1369353600;

TEST(SigningTime, BothFormsComeFromOneUtcReading) {
   // 1999-12-31T23:59:59Z, read in a zone where it is already the next day.
   const char* previous = std::getenv("TZ");
   std::string saved = previous ? previous : "";
   setenv("TZ", "Asia/Tokyo", 1);
   tzset();
   SigningTime time = SigningTime::fromEpochSeconds(946684799);
   previous ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
   tzset();
   EXPECT_EQ(time.date, "19991231");
   EXPECT_EQ(time.timestamp, "19991231T235959Z");

   SigningTime current = SigningTime::now();
   EXPECT_EQ(current.date.size(), 8u);
   ASSERT_EQ(current.timestamp.size(), 16u);
   EXPECT_EQ(current.timestamp.substr(0, 8), current.date);
}

TEST(SigningHeaders, TokenHeaderOnlyWithAToken) {
   SigningTime time = SigningTime::fromEpochSeconds(exampleTime);
   HeaderSet plain;
   addSigningHeaders(plain, time, "", emptyPayloadHash);
   CanonicalRequest request = buildCanonicalRequest(verb::get, "/k", "h", plain, emptyPayloadHash);
   EXPECT_EQ(request.signedHeaders, "host;x-amz-content-sha256;x-amz-date");

   HeaderSet withToken{{"x-amz-date", "kept"}};
   addSigningHeaders(withToken, time, "token", emptyPayloadHash);
   EXPECT_EQ(withToken.size(), 3u);
   EXPECT_EQ(withToken.find({"x-amz-date", ""})->value, "kept");
   request = buildCanonicalRequest(verb::get, "/k", "h", withToken, emptyPayloadHash);
   EXPECT_EQ(request.signedHeaders, "host;x-amz-content-sha256;x-amz-date;x-amz-security-token");
}

struct HostPlacement {
   const char* name;
   HeaderSet headers;
   const char* signedHeaders;
};

void PrintTo(const HostPlacement& c, std::ostream* out) { *out << c.name; }

class CanonicalHostLine : public testing::TestWithParam<HostPlacement> {};

TEST_P(CanonicalHostLine, MergesAtItsSortedPlace) {
   const auto& c = GetParam();
   EXPECT_EQ(buildCanonicalRequest(verb::get, "/", "h", c.headers, "p").signedHeaders, c.signedHeaders);
}

INSTANTIATE_TEST_SUITE_P(Headers, CanonicalHostLine,
                         testing::Values(HostPlacement{"none", {}, "host"},
                                         HostPlacement{"before", {{"accept", "x"}}, "accept;host"},
                                         HostPlacement{"longerName", {{"hostname", "x"}}, "host;hostname"},
                                         HostPlacement{"prefix", {{"hos", "x"}}, "hos;host"},
                                         HostPlacement{"around", {{"a", "1"}, {"z", "2"}}, "a;host;z"}),
                         [](const auto& info) { return info.param.name; });

TEST(CanonicalRequest, TrimsValuesAndLeavesAnEmptyQuery) {
   HeaderSet headers{{"range", "  bytes=0-9\t "}, {"x-custom", "\t a  b "}};
   CanonicalRequest request = buildCanonicalRequest(verb::get, "/bucket/key", " host.example ", headers, "hash");
   EXPECT_EQ(request.text, "GET\n/bucket/key\n\nhost:host.example\nrange:bytes=0-9\nx-custom:a  b\n\n"
                           "host;range;x-custom\nhash");
}

// The published GET example of the signing algorithm: the same four headers the client sends.
TEST(Authorization, MatchesThePublishedExample) {
   SigningTime time = SigningTime::fromEpochSeconds(exampleTime);
   HeaderSet headers{{"range", "bytes=0-9"}};
   addSigningHeaders(headers, time, "", emptyPayloadHash);
   CanonicalRequest request =
      buildCanonicalRequest(verb::get, "/test.txt", "examplebucket.s3.amazonaws.com", headers, emptyPayloadHash);
   EXPECT_EQ(request.signedHeaders, "host;range;x-amz-content-sha256;x-amz-date");

   HttpHeader header = buildAuthorizationHeader(time, "us-east-1", "s3", request, "AKIAIOSFODNN7EXAMPLE",
                                                "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
   EXPECT_EQ(header.name, "authorization");
   EXPECT_EQ(header.value,
             "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
             "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
             "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(Authorization, SignatureDependsOnEveryInput) {
   SigningTime time = SigningTime::fromEpochSeconds(exampleTime);
   CanonicalRequest request = buildCanonicalRequest(verb::get, "/k", "h", {}, emptyPayloadHash);
   std::string base = buildAuthorizationHeader(time, "r", "s3", request, "id", "secret").value;
   EXPECT_NE(base, buildAuthorizationHeader(time, "r2", "s3", request, "id", "secret").value);
   EXPECT_NE(base, buildAuthorizationHeader(time, "r", "s3", request, "id", "secret2").value);
   EXPECT_NE(base, buildAuthorizationHeader(SigningTime::fromEpochSeconds(exampleTime + 1), "r", "s3", request, "id",
                                            "secret").value);
   std::string signature = base.substr(base.find("Signature=") + 10);
   EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
   EXPECT_EQ(signature.size(), 64u);
}

TEST(MetadataServiceTime, ParsesAndPrintsUtc) {
   AwsMetadataServiceTime time = AwsMetadataServiceTime::parse("2024-03-31T01:30:00Z and more");
   EXPECT_EQ(time.fields().tm_year, 124);
   EXPECT_EQ(time.fields().tm_mon, 2);
   EXPECT_EQ(time.fields().tm_mday, 31);
   EXPECT_EQ(time.fields().tm_hour, 1);
   EXPECT_EQ(time.fields().tm_min, 30);
   EXPECT_EQ(time.fields().tm_wday, 0);
   EXPECT_EQ(time.fields().tm_yday, 90);
   EXPECT_EQ(time.toString(), "2024-03-31T01:30:00Z");
   // The night daylight-saving time starts in Europe changes nothing in UTC.
   EXPECT_EQ(time.addSeconds(3600).toString(), "2024-03-31T02:30:00Z");
   EXPECT_EQ(time.addSeconds(-5401).toString(), "2024-03-30T23:59:59Z");
   EXPECT_EQ(AwsMetadataServiceTime::parse("2023-12-31T23:59:59Z").addSeconds(1).toString(), "2024-01-01T00:00:00Z");
}

TEST(MetadataServiceTime, RefusesMalformedTexts) {
   for (const char* text : {"2024-03-31 01:30:00Z", "2024-03-31T01:30:00", "2024-13-01T00:00:00Z",
                            "2024-03-31T24:00:00Z", "2024-03-31T01:60:00Z", "", "2024-03-3", "20x4-03-31T01:30:00Z"}) {
      try {
         AwsMetadataServiceTime::parse(text);
         ADD_FAILURE() << text;
      } catch (const std::runtime_error& error) {
         EXPECT_STREQ(error.what(), "Could not parse AwsMetadataServiceTime") << text;
      }
   }
}

TEST(MetadataServiceTime, SecondsBetweenIsSigned) {
   AwsMetadataServiceTime start = AwsMetadataServiceTime::parse("2024-03-31T00:00:00Z");
   AwsMetadataServiceTime later = AwsMetadataServiceTime::parse("2024-03-31T00:00:10Z");
   EXPECT_EQ(secondsBetween(later, start), 10);
   EXPECT_EQ(secondsBetween(start, later), -10);
   EXPECT_LE(std::abs(secondsBetween(AwsMetadataServiceTime::now(), AwsMetadataServiceTime::fromEpochSeconds(
                                                                       std::time(nullptr)))),
             1);
}

TEST(RetryDelay, DoublesFromATenthOfASecondWithinTheBudget) {
   using std::chrono::milliseconds;
   const milliseconds plenty(1LL << 40);
   const std::vector<std::tuple<uint64_t, milliseconds, milliseconds>> cases = {
      {1, plenty, milliseconds(100)},      {2, plenty, milliseconds(200)},
      {4, plenty, milliseconds(800)},      {21, plenty, milliseconds(100LL << 20)},
      {60, plenty, milliseconds(100LL << 20)}, {3, milliseconds(250), milliseconds(250)},
      {1, milliseconds(0), milliseconds(0)}, {1, milliseconds(-5), milliseconds(0)},
   };
   for (const auto& [failures, remaining, delay] : cases)
      EXPECT_EQ(retryDelay(failures, remaining), delay) << failures << " failures, " << remaining.count() << " ms left";
}

TEST(ObjectKey, RefusesKeysTheStoreWouldResolveElsewhere) {
   const std::vector<std::pair<const char*, bool>> cases = {
      {"/db/x.db", true},       {"/a%20b", true},        {"/db/x..y.db", true},  {"/.hidden/x", true},
      {"/db/../x.db", false},   {"/..", false},          {"/db/..", false},      {"/db/./x", false},
      {"/.", false},            {"/db/%2e%2e/x", false}, {"/db/%2E./x", false},  {"/db/x%2edb", false},
      {"db/x", false},          {"", false},             {"/a b", false},        {"/db/x?y", false},
   };
   for (const auto& [key, safe] : cases) EXPECT_EQ(isSafeObjectKey(key), safe) << key;
}

TEST(RequestAddress, BucketInTheHostOrInThePath) {
   EXPECT_EQ(requestHost(AddressingScheme::VirtualHost, "s3.example", "bucket"), "bucket.s3.example");
   EXPECT_EQ(requestTarget(AddressingScheme::VirtualHost, "bucket", "/db/x.db"), "/db/x.db");
   EXPECT_EQ(requestHost(AddressingScheme::PathStyle, "s3.example", "bucket"), "s3.example");
   EXPECT_EQ(requestTarget(AddressingScheme::PathStyle, "bucket", "/db/x.db"), "/bucket/db/x.db");
}

}
}
