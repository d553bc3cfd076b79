// Tests of the JSON text of telemetry events.
#include "infra/net/TelemetryEventData.hpp"

#include "infra/util/DateTimeRuntime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norda::telemetry {
namespace {

// The last number is an exclusive limit on the string length, so 63 characters fit and 64 do not.
// The middle one is the key's kind; the string methods accept kind 0 and refuse kind 1.
const PropertyKey key{"k", 0, 64};

// The separator stands only between members, and the braces are left to makeEventText. A key used
// twice is written twice, not replaced.
TEST(TelemetryEventDataTest, SeparatesMembersByCommaAndLineFeed) {
   EventData data;
   EXPECT_TRUE(data.addString(key, "v"));
   EXPECT_TRUE(data.addInt("n", 0));
   EXPECT_TRUE(data.addCString(key, "w"));
   EXPECT_EQ(data.getProperties(), "\"k\":\"v\",\n\"n\":0,\n\"k\":\"w\"");
}

TEST(TelemetryEventDataTest, RefusesStringsTooLongForTheKeyOrUnderAnotherKind) {
   EventData data;
   EXPECT_TRUE(data.addString(key, std::string(63, 'a')));
   // A refused string must leave the text as it was, without a stray separator or half a member;
   // the copy taken here proves that after all three refusals.
   const std::string before = data.getProperties();
   EXPECT_FALSE(data.addString(key, std::string(64, 'a')));
   EXPECT_FALSE(data.addCString(key, std::string(64, 'a').c_str()));
   EXPECT_FALSE(data.addString(PropertyKey{"other", 1, 64}, "short"));
   EXPECT_EQ(data.getProperties(), before);
}

TEST(TelemetryEventDataTest, WritesNumbersAsValidJson) {
   // Doubles get six decimals. JSON has no form for NaN or infinity, so these become null and the
   // event stays parseable.
   const std::pair<double, const char*> doubles[] = {{0.5, "0.500000"},
                                                     {0.0, "0.000000"},
                                                     {-1.25, "-1.250000"},
                                                     {std::nan(""), "null"},
                                                     {std::numeric_limits<double>::infinity(), "null"}};
   for (const auto& [value, text] : doubles) {
      EventData data;
      data.addDouble("d", value);
      EXPECT_EQ(data.getProperties(), std::string("\"d\":") + text);
   }
   EventData data;
   // The smallest value is the edge case: its magnitude, 2147483648, does not fit into int32_t, so
   // it cannot be printed by negating it first.
   data.addInt("i", std::numeric_limits<int32_t>::min());
   EXPECT_EQ(data.getProperties(), "\"i\":-2147483648");
}

TEST(TelemetryEventDataTest, EscapesStringsLikeTheJsonWriter) {
   EventData data;
   data.addString(key, "q\"b\\n\n\x01 \xc3\xa4");
   EXPECT_EQ(data.getProperties(), "\"k\":\"q\\\"b\\\\n\\n\\u0001 \xc3\xa4\"");
}

TEST(TelemetryEventDataTest, WrapsThePropertiesIntoTheEnvelope) {
   EventData data;
   data.addInt("a", 1);
   data.addInt("b", 2);
   // Without a timestamp the host_timestamp member is left out entirely, whereas an empty pod or
   // host name is still written as an empty string.
   EXPECT_EQ(makeEventText("t", "svc", "", "", data, std::nullopt),
             "{\"type\":\"t\",\n\"service_name\":\"svc\",\n\"pod\":\"\",\n\"host_name\":\"\",\n\"properties\":{\"a\":1,\n\"b\":2}}");
   EXPECT_EQ(makeEventText("t", "s", "p", "h", EventData(), "2024-01-02 03:04:05,006 +0000"),
             "{\"type\":\"t\",\n\"service_name\":\"s\",\n\"pod\":\"p\",\n\"host_name\":\"h\",\n"
             "\"host_timestamp\":\"2024-01-02 03:04:05,006 +0000\",\n\"properties\":{}}");
}

TEST(TelemetryEventDataTest, FormatsTimestampsWithMillisecondsInUniversalTime) {
   // 2024-02-29 23:59:58 UTC.
   const uint64_t second = DateTimeRuntime::unixEpoch + 1709251198ull * 1000000;
   // Timestamps count microseconds, and unixEpoch shifts Unix time to their zero point. The rest
   // below a millisecond is cut off, not rounded: 999999 gives 999 and stays in the same second.
   const std::pair<uint64_t, const char*> cases[] = {{second, "2024-02-29 23:59:58,000 +0000"},
                                                     {second + 7000, "2024-02-29 23:59:58,007 +0000"},
                                                     {second + 999999, "2024-02-29 23:59:58,999 +0000"},
                                                     {DateTimeRuntime::unixEpoch, "1970-01-01 00:00:00,000 +0000"}};
   for (const auto& [timestamp, text] : cases) EXPECT_EQ(formatTelemetryTimestamp(timestamp), text);
}

}
}
