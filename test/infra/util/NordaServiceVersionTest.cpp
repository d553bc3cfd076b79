// Text and JSON forms of service versions and their order.
#include "infra/util/NordaServiceVersion.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

NordaServiceVersion readJSON(const std::string& text) {
   auto node = JSONReader::parse(text);
   JSONNode* cursor = node.get();
   json::IO io(&cursor, nullptr, false);
   NordaServiceVersion version;
   json::ValueIO<NordaServiceVersion>::input(io, version);
   return version;
}

TEST(NordaServiceVersion, ComparesMajorFirstAndPrintsWithADot) {
   EXPECT_LT((NordaServiceVersion{0, 9}), (NordaServiceVersion{1, 0}));
   EXPECT_LT((NordaServiceVersion{1, 1}), (NordaServiceVersion{1, 2}));
   EXPECT_EQ((NordaServiceVersion{3, 14}).toString(), "3.14");
   EXPECT_EQ(NordaServiceVersion::parse("3.14"), (NordaServiceVersion{3, 14}));
   EXPECT_EQ(NordaServiceVersion::parse("2"), (NordaServiceVersion{2, 0}));
}

TEST(NordaServiceVersion, JSONFormHasBothNumbers) {
   EXPECT_EQ(readJSON(R"({"minorVersion": 2, "majorVersion": 1})"), (NordaServiceVersion{1, 2}));
   EXPECT_THROW(readJSON(R"({"majorVersion": 1})"), JSONException);
   LeanStringStream<64> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<NordaServiceVersion>::output(io, NordaServiceVersion{1, 2});
   EXPECT_EQ(stream.str(), R"({"majorVersion":1,"minorVersion":2})");
}

}
}
