// Text and JSON forms of service versions and their order.
#include "infra/util/NordaServiceVersion.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace norda {
namespace {

// Runs the mapping on the root of the parsed text. The cursor points into the tree that node owns,
// so node has to live until the input is done. Errors from parsing or mapping pass through to the
// caller.
NordaServiceVersion readJSON(const std::string& text) {
   auto node = JSONReader::parse(text);
   JSONNode* cursor = node.get();
   json::IO io(&cursor, nullptr, false);
   NordaServiceVersion version;
   json::ValueIO<NordaServiceVersion>::input(io, version);
   return version;
}

TEST(NordaServiceVersion, ComparesMajorFirstAndPrintsWithADot) {
   // The extra parentheses keep the preprocessor from splitting the braces at their commas. 0.9 is
   // below 1.0 because the minor number counts only when the major numbers are equal.
   EXPECT_LT((NordaServiceVersion{0, 9}), (NordaServiceVersion{1, 0}));
   EXPECT_LT((NordaServiceVersion{1, 1}), (NordaServiceVersion{1, 2}));
   EXPECT_EQ((NordaServiceVersion{3, 14}).toString(), "3.14");
   EXPECT_EQ(NordaServiceVersion::parse("3.14"), (NordaServiceVersion{3, 14}));
   // A missing minor number is read as 0.
   EXPECT_EQ(NordaServiceVersion::parse("2"), (NordaServiceVersion{2, 0}));
}

TEST(NordaServiceVersion, TheTextIsReadStrictly) {
   const char* invalid = "`norda_service_version` is invalid: Only numeric characters and `.` are allowed";
   const char* threeParts = "Unsupported `norda_service_version`. Only two digit versions are known.";
   struct Case {
      const char* text;
      // Without a value the text must be refused, with the message below.
      std::optional<NordaServiceVersion> version;
      const char* message;
   };
   for (const Case& c : std::vector<Case>{
           {"0", NordaServiceVersion{0, 0}, nullptr},
           {"000.000", NordaServiceVersion{0, 0}, nullptr},
           {"01.00", NordaServiceVersion{1, 0}, nullptr},
           {"3.7.0.0", NordaServiceVersion{3, 7}, nullptr},
           {"4294967295.0", NordaServiceVersion{4294967295u, 0}, nullptr},
           {"3.7.1", std::nullopt, threeParts},
           {"1.2.0.3", std::nullopt, threeParts},
           {"", std::nullopt, invalid},
           {".1", std::nullopt, invalid},
           {"1.", std::nullopt, invalid},
           {"1..2", std::nullopt, invalid},
           {"1.a", std::nullopt, invalid},
           {" 1", std::nullopt, invalid},
           {"+1", std::nullopt, invalid},
           {"1.-2", std::nullopt, invalid},
           {"4294967296", std::nullopt, invalid},
           {"1.4294967296", std::nullopt, invalid},
        }) {
      try {
         NordaServiceVersion version = NordaServiceVersion::parse(c.text);
         // Also catches a text that was wrongly accepted, since a version never equals an empty
         // optional.
         EXPECT_EQ(std::optional(version), c.version) << c.text;
      } catch (const RuntimeException& error) {
         // The reverse case: a text that should have been read but raised an error fails here.
         EXPECT_FALSE(c.version) << c.text;
         EXPECT_EQ(toString(error.state), "0AS02") << c.text;
         EXPECT_STREQ(error.message.original(), c.message) << c.text;
      }
   }
}

TEST(NordaServiceVersion, OnlyTheSupportedVersionsPassAndRangesHoldTheirBounds) {
   EXPECT_EQ(NordaServiceVersion::requireSupported({0, 0}), (NordaServiceVersion{0, 0}));
   for (NordaServiceVersion outside : {NordaServiceVersion{0, 1}, NordaServiceVersion{1, 0}}) {
      try {
         NordaServiceVersion::requireSupported(outside);
         // Records the failure without leaving the test, so the remaining version is still tried.
         ADD_FAILURE() << outside.toString() << " passed";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "0AS02");
         EXPECT_STREQ(error.message.original(), "Unsupported `norda_service_version`. Version number not in range");
      }
   }
   NordaServiceVersionRange range{NordaServiceVersion{1, 2}, NordaServiceVersion{2, 0}};
   // Both bounds belong to the range. 1.9 lies inside although its minor number is above the 0 of
   // the upper bound, because versions are compared as a whole and not number by number.
   for (NordaServiceVersion inside : {NordaServiceVersion{1, 2}, NordaServiceVersion{1, 9}, NordaServiceVersion{2, 0}})
      EXPECT_TRUE(range.contains(inside)) << inside.toString();
   for (NordaServiceVersion outside : {NordaServiceVersion{1, 1}, NordaServiceVersion{2, 1}})
      EXPECT_FALSE(range.contains(outside)) << outside.toString();
   // An absent bound leaves that side open; with both absent, even the largest version is
   // contained.
   NordaServiceVersionRange upTo{std::nullopt, NordaServiceVersion{0, 0}};
   EXPECT_TRUE(upTo.contains({0, 0}));
   EXPECT_FALSE(upTo.contains({0, 1}));
   EXPECT_TRUE(NordaServiceVersionRange{}.contains({4294967295u, 4294967295u}));
}

// The order of the keys does not matter when reading, but both must be present: unlike the text
// "2", a JSON object without the minor number is an error. Writing puts the major number first.
TEST(NordaServiceVersion, JSONFormHasBothNumbers) {
   EXPECT_EQ(readJSON(R"({"minorVersion": 2, "majorVersion": 1})"), (NordaServiceVersion{1, 2}));
   EXPECT_THROW(readJSON(R"({"majorVersion": 1})"), JSONException);
   EXPECT_EQ(readJSON(R"({"majorVersion": 4294967295, "minorVersion": 0})"), (NordaServiceVersion{4294967295u, 0}));
   // Once read modulo 2^32 (as 4294967295.0); now refused.
   EXPECT_THROW(readJSON(R"({"majorVersion": -1, "minorVersion": 0})"), JSONException);
   // 4294967296 is 2^32 and would wrap around to 0, a valid version, if it were cut to 32 bits.
   EXPECT_THROW(readJSON(R"({"majorVersion": 0, "minorVersion": 4294967296})"), JSONException);
   LeanStringStream<64> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<NordaServiceVersion>::output(io, NordaServiceVersion{1, 2});
   EXPECT_EQ(stream.str(), R"({"majorVersion":1,"minorVersion":2})");
}

}
}
