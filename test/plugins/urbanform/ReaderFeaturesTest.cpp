// Feature production: the Metadata feature, CityObjects in identifier order, attributes and relations.
#include "ReaderSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

using nlohmann::json;
using Value = TestFeature::Value;

TEST(UrbanformReaderFeatures, MetadataComesFirstThenCityObjectsByIdentifier) {
   ReaderSession session;
   // The json object sorts its keys, so "a" precedes "b" although it is listed second here.
   json document = cityDocument({{"b", cityObject("Building")}, {"a", cityObject("Road")}});
   document["metadata"] = {{"referenceSystem", "EPSG:7415"}, {"title", "Delft"}};
   ASSERT_EQ(session.open(document), statusSuccess);
   auto features = session.features();
   ASSERT_EQ(features.size(), 3u);
   EXPECT_EQ(features[0]->typeName, "Metadata");
   EXPECT_EQ(features[0]->attribute("title"), Value(std::string("Delft")));
   EXPECT_EQ(features[0]->attribute("referenceSystem"), Value(std::string("EPSG:7415")));
   EXPECT_EQ(features[1]->typeName, "Road");
   EXPECT_EQ(features[1]->attribute("fid"), Value(std::string("a")));
   EXPECT_EQ(features[2]->attribute("fid"), Value(std::string("b")));
   TestFeature after;
   bool end = false;
   // Running out of features is not a failure: the status stays a success and only the end flag is
   // set.
   EXPECT_EQ(session.reader->read(after, end), statusSuccess);
   EXPECT_TRUE(end);
}

// An empty metadata object is treated like a missing one, so just the road is delivered. The
// second session is the reverse, with metadata but no CityObjects, and its single feature is the
// metadata.
TEST(UrbanformReaderFeatures, EmptyMetadataGivesNoFeatureAndEmptyCityObjectsEndAtOnce) {
   ReaderSession session;
   json document = cityDocument({{"a", cityObject("Road")}});
   document["metadata"] = json::object();
   ASSERT_EQ(session.open(document), statusSuccess);
   EXPECT_EQ(session.features().size(), 1u);
   ReaderSession onlyMetadata;
   json second = cityDocument(json::object());
   second["metadata"] = {{"title", "x"}};
   ASSERT_EQ(onlyMetadata.open(second), statusSuccess);
   EXPECT_EQ(onlyMetadata.features().size(), 1u);
}

// Numbers, booleans and text keep their kind. Null, arrays and objects have no counterpart among
// the attribute kinds and become their compact JSON text, with non-ASCII characters left
// unescaped.
TEST(UrbanformReaderFeatures, AttributeKindsFollowTheJsonValues) {
   ReaderSession session;
   json object = cityObject("Building");
   object["attributes"] = {{"count", 3}, {"height", 3.5}, {"roofed", true}, {"name", "x"}, {"nothing", nullptr},
      {"list", {1, 2}}, {"wrapped", 4294967297LL}, {"nested", {{"k", "ü"}}}};
   ASSERT_EQ(session.open(cityDocument({{"o", object}})), statusSuccess);
   auto features = session.features();
   ASSERT_EQ(features.size(), 1u);
   const TestFeature& feature = *features[0];
   EXPECT_EQ(feature.attribute("count"), Value(std::int32_t{3}));
   EXPECT_EQ(feature.attribute("height"), Value(3.5));
   EXPECT_EQ(feature.attribute("roofed"), Value(true));
   EXPECT_EQ(feature.attribute("name"), Value(std::string("x")));
   EXPECT_EQ(feature.attribute("nothing"), Value(std::string("null")));
   EXPECT_EQ(feature.attribute("list"), Value(std::string("[1,2]")));
   // Integers are reduced to 32 bits without an error: 4294967297 is 2^32 + 1, which leaves 1.
   EXPECT_EQ(feature.attribute("wrapped"), Value(std::int32_t{1}));
   EXPECT_EQ(feature.attribute("nested"), Value(std::string("{\"k\":\"ü\"}")));
}

TEST(UrbanformReaderFeatures, ReadingBeforeOpenOrAfterCloseFails) {
   ReaderSession session;
   TestFeature feature;
   bool end = false;
   EXPECT_EQ(session.reader->read(feature, end), statusFailure);
   ASSERT_EQ(session.open(cityDocument({{"a", cityObject("Road")}})), statusSuccess);
   // Closed with the road still unread, so the failure below comes from the closed state and not
   // from having reached the end.
   session.reader->close();
   EXPECT_EQ(session.reader->read(feature, end), statusFailure);
   EXPECT_TRUE(session.log.contains("The reader is closed"));
}

// The identifier is normally delivered as "fid", here "o". An attribute of that name from the
// document wins, so "fid" does not always hold the CityObject's key.
TEST(UrbanformReaderFeatures, AnAttributeNamedFidReplacesTheIdentifier) {
   ReaderSession session;
   json object = cityObject("Building");
   object["attributes"] = {{"fid", "own"}};
   ASSERT_EQ(session.open(cityDocument({{"o", object}})), statusSuccess);
   EXPECT_EQ(session.features()[0]->attribute("fid"), Value(std::string("own")));
}

TEST(UrbanformReaderFeatures, RelationsKeepTheirArrayOrder) {
   ReaderSession session;
   json parent = cityObject("Building");
   // Deliberately not in alphabetical order, to show that the list is not sorted. There is no
   // object "c2" in the document: the names are passed on without being resolved.
   parent["children"] = {"c2", "c1"};
   json child = cityObject("BuildingPart");
   child["parents"] = {"p"};
   json lonely = cityObject("Building");
   lonely["children"] = json::array();
   ASSERT_EQ(session.open(cityDocument({{"p", parent}, {"c1", child}, {"z", lonely}})), statusSuccess);
   auto features = session.features();
   ASSERT_EQ(features.size(), 3u);
   // The features arrive as c1, p, z, so the first one is the child and not the parent.
   EXPECT_EQ(features[0]->attribute("cityjson_parents"), Value(std::vector<std::string>{"p"}));
   EXPECT_EQ(features[1]->attribute("cityjson_children"), Value(std::vector<std::string>{"c2", "c1"}));
   // An empty list gives no attribute at all, rather than an attribute with an empty list.
   EXPECT_FALSE(features[2]->attribute("cityjson_children"));
}

// The number of geometries decides the shape: none leaves the feature without a geometry, one is
// set directly, and two are wrapped in an aggregate. The aggregate has no LoD trait of its own;
// the parts keep theirs.
TEST(UrbanformReaderFeatures, OneGeometryIsTheFeaturesGeometryAndSeveralAnAggregate) {
   ReaderSession session;
   json point = {{"type", "MultiPoint"}, {"lod", 1}, {"boundaries", {0}}};
   // Refers to the other vertex, so that the order of the parts shows in the expected text.
   json otherPoint = {{"type", "MultiPoint"}, {"lod", 1}, {"boundaries", {1}}};
   ASSERT_EQ(session.open(cityDocument({{"a", cityObject("X")}, {"b", cityObject("X", json::array({point}))},
                                           {"c", cityObject("X", json::array({point, otherPoint}))}},
                {{0, 0, 0}, {1, 1, 1}})),
      statusSuccess);
   auto features = session.features();
   ASSERT_EQ(features.size(), 3u);
   EXPECT_EQ(features[0]->geometry(), nullptr);
   EXPECT_EQ(describe(*features[1]->geometry()), "MultiPoint{cityjson_lod=1.0}[(0 0 0)]");
   EXPECT_EQ(describe(*features[2]->geometry()), "Aggregate[MultiPoint{cityjson_lod=1.0}[(0 0 0)] MultiPoint{cityjson_lod=1.0}[(1 1 1)]]");
}

}  // namespace
}  // namespace urbanform::test
