// Schema features: inferred from the data, or taken from the published schema as a starting schema.
#include "ReaderSession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace urbanform::test {
namespace {

using nlohmann::json;
using Value = TestFeature::Value;

// Collects features until the reader raises end. The feature passed in that last call is dropped,
// so the result holds only real schema features. Each call gets a new feature, because the
// previous one has moved into the result.
std::vector<std::unique_ptr<TestFeature>> readSchema(IReader& reader) {
   std::vector<std::unique_ptr<TestFeature>> features;
   while (true) {
      auto feature = std::make_unique<TestFeature>();
      bool end = false;
      EXPECT_EQ(reader.readSchema(*feature, end), statusSuccess);
      if (end) return features;
      features.push_back(std::move(feature));
   }
}

std::vector<std::string> typeNames(const std::vector<std::unique_ptr<TestFeature>>& features) {
   std::vector<std::string> names;
   for (const auto& feature : features) names.push_back(feature->typeName);
   return names;
}

TEST(UrbanformReaderSchema, OneFeaturePerTypeInByteOrderWithTypedAttributes) {
   ReaderSession session;
   // Four geometries lead to two usable kinds here. The instance is resolved through template 0, a
   // MultiSurface, and shares qlx_surface with the plain MultiSurface. Polygon matches nothing and
   // causes a warning. The point type comes from the second building, as one schema feature
   // gathers all objects of its type.
   json first = cityObject("Building", json::array({{{"type", "MultiSurface"}}, {{"type", "Solid"}},
                                          {{"type", "GeometryInstance"}, {"template", 0}}, {{"type", "Polygon"}}}));
   // Attribute types follow the values. Height is 12.5 here and 12 in b2, and the later integer
   // decides: int32. The value of big is 2^32 and is still declared int32, so the size of a number
   // plays no part. An array gets no definition.
   first["attributes"] = {{"height", 12.5}, {"name", "a"}, {"big", 4294967296LL}, {"flag", true}, {"list", {1}}};
   json second = cityObject("Building", json::array({{{"type", "MultiPoint"}}}));
   second["attributes"] = {{"height", 12}, {"list", {2}}};
   json document = cityDocument({{"b1", first}, {"b2", second}, {"r", cityObject("Road")}, {"w", cityObject("WaterBody")}});
   document["metadata"] = {{"referenceSystem", "EPSG:7415"}, {"geographicalExtent", {0, 0, 0, 1, 1, 1}}};
   document["geometry-templates"] = {{"templates", json::array({{{"type", "MultiSurface"}}})}, {"vertices-templates", json::array()}};
   ASSERT_EQ(session.open(document), statusSuccess);
   auto schema = readSchema(*session.reader);
   EXPECT_EQ(typeNames(schema), (std::vector<std::string>{"Building", "Metadata", "Road", "WaterBody"}));
   const TestFeature& building = *schema[0];
   // Sorted, so that the check does not depend on the order in which the attributes were defined.
   std::vector<std::string> definitions = building.definitionTexts();
   std::sort(definitions.begin(), definitions.end());
   EXPECT_EQ(definitions, (std::vector<std::string>{"big:int32", "fid:string", "flag:logical", "height:int32", "name:string"}));
   EXPECT_EQ(building.attribute("qlx_geometry{0}"), Value(std::string("qlx_point")));
   EXPECT_EQ(building.attribute("qlx_geometry{1}"), Value(std::string("qlx_solid")));
   EXPECT_EQ(building.attribute("qlx_geometry{2}"), Value(std::string("qlx_surface")));
   EXPECT_EQ(building.attribute("qlx_geometry{3}"), Value(std::string("qlx_no_geom")));
   EXPECT_EQ(session.log.count(severityWarning, "No match for geometry type Polygon"), 1u);
   // Both buildings have a list, yet the warning comes once.
   EXPECT_EQ(session.log.count(severityWarning, "Attribute value type 'array' is not allowed, in 'list'."), 1u);
   // The Road and the WaterBody are the two objects with an empty geometry array.
   EXPECT_EQ(session.log.count(severityWarning, "Empty geometry for CityObject"), 2u);
   // The extent is an array in the document but is declared as a string, unlike the list attribute
   // of a CityObject, which is left out.
   EXPECT_EQ(schema[1]->definitionTexts(), (std::vector<std::string>{"geographicalExtent:string", "referenceSystem:string"}));
   EXPECT_EQ(schema[2]->attribute("qlx_geometry{0}"), Value(std::string("qlx_no_geom")));
   // Once the schema is exhausted, a further call still succeeds and reports the end again.
   TestFeature after;
   bool end = false;
   EXPECT_EQ(session.reader->readSchema(after, end), statusSuccess);
   EXPECT_TRUE(end);
   // Reading the schema uses up none of the data: the first read() afterwards delivers the
   // Metadata feature, which comes first here although it is second in the schema.
   TestFeature next;
   EXPECT_EQ(session.reader->read(next, end), statusSuccess);
   EXPECT_EQ(next.typeName, "Metadata");
}

// The parameter is the version text, passed unchanged as the starting schema setting.
class UrbanformStartingSchema : public ::testing::TestWithParam<std::string> {};

TEST_P(UrbanformStartingSchema, ComesFromThePublishedSchemaFile) {
   ReaderSession session;
   session.keywords.settings["CITYJSON_STARTING_SCHEMA"] = GetParam();
   // Nothing writes out.json beforehand. With QLX_DIRECTION and DESTINATION among the parameters
   // open() succeeds regardless, and the features come from the schema the setting names.
   ASSERT_EQ(session.openPath(session.folder + "/out.json", {"x", "QLX_DIRECTION", "DESTINATION"}), statusSuccess);
   auto schema = readSchema(*session.reader);
   std::vector<std::string> names = typeNames(schema);
   // Only a selection of types is required, so further types in a schema do not fail the check.
   // Their order is checked separately below.
   for (const char* type : {"Building", "BuildingPart", "Bridge", "Metadata", "Road", "SolitaryVegetationObject", "WaterBody"})
      EXPECT_NE(std::find(names.begin(), names.end(), type), names.end()) << type;
   EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
   const TestFeature& building = **std::find_if(schema.begin(), schema.end(), [](const auto& f) { return f->typeName == "Building"; });
   std::vector<std::string> definitions = building.definitionTexts();
   EXPECT_EQ(definitions.front(), "fid:string");
   // The braces mark a list attribute. The extent is a list of reals here, while the relation
   // children must not appear among the attributes.
   EXPECT_NE(std::find(definitions.begin(), definitions.end(), "geographicalExtent{}:real64"), definitions.end());
   EXPECT_EQ(std::find(definitions.begin(), definitions.end(), "children{}:string"), definitions.end());
   EXPECT_EQ(building.attribute("qlx_geometry{0}"), Value(std::string("qlx_no_geom")));
   const TestFeature& metadata = **std::find_if(schema.begin(), schema.end(), [](const auto& f) { return f->typeName == "Metadata"; });
   std::vector<std::string> metadataDefinitions = metadata.definitionTexts();
   EXPECT_NE(std::find(metadataDefinitions.begin(), metadataDefinitions.end(), "referenceSystem:string"), metadataDefinitions.end());
   // A nested member is flattened into one dotted name. For 1.0 nothing is checked about it,
   // neither presence nor absence.
   if (GetParam() != "1.0") {
      EXPECT_NE(std::find(metadataDefinitions.begin(), metadataDefinitions.end(), "pointOfContact.contactName:string"),
         metadataDefinitions.end());
   }
}

// No name function is given, so gtest numbers the cases 0 to 2. The versions could not serve as
// names, since a dot is not allowed there.
INSTANTIATE_TEST_SUITE_P(Versions, UrbanformStartingSchema, ::testing::Values("1.0", "1.1", "2.0"));

// The setting is case-sensitive: "none" gives an empty schema, "None" is unknown. Opening succeeds
// for both, and the failure shows only in the first readSchema().
TEST(UrbanformReaderSchema, StartingSchemaNoneIsEmptyAndAnUnknownOneFails) {
   ReaderSession none;
   none.keywords.settings["CITYJSON_STARTING_SCHEMA"] = "none";
   ASSERT_EQ(none.openPath(none.folder + "/out.json", {"x", "QLX_DIRECTION", "DESTINATION"}), statusSuccess);
   EXPECT_TRUE(readSchema(*none.reader).empty());
   // Made after the checks on the first session, as readers share the most recent reader log and
   // later messages belong to this one.
   ReaderSession unknown;
   unknown.keywords.settings["CITYJSON_STARTING_SCHEMA"] = "None";
   ASSERT_EQ(unknown.openPath(unknown.folder + "/out.json", {"x", "QLX_DIRECTION", "DESTINATION"}), statusSuccess);
   TestFeature feature;
   bool end = false;
   EXPECT_EQ(unknown.reader->readSchema(feature, end), statusFailure);
   EXPECT_EQ(unknown.log.count(severityError, "Unknown setting for CityJSON writer's starting schema."), 1u);
   EXPECT_EQ(unknown.log.count(severityError, "Schema file does not exist"), 1u);
   // The failure is reported once. The next call succeeds with end set, so a caller that carries
   // on still stops.
   EXPECT_EQ(unknown.reader->readSchema(feature, end), statusSuccess);
   EXPECT_TRUE(end);
}

}  // namespace
}  // namespace urbanform::test
