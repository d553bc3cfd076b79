// Level-of-detail selection: the survey's messages, the parameter it settles, the filter and "Highest".
#include "ReaderSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

using nlohmann::json;
using Value = TestFeature::Value;

// A null lod leaves the key out altogether, which is how a case builds a geometry without a level.
// Any other JSON value is stored with the type it came in, so 2, 2.0, "2" and even true reach the
// reader as different inputs.
json pointAt(const json& lod, int vertex = 0) {
   json geometry = {{"type", "MultiPoint"}, {"boundaries", json::array({vertex})}};
   if (!lod.is_null()) geometry["lod"] = lod;
   return geometry;
}

/// The fids read and the LOD texts of the geometries each one received.
std::vector<std::string> readLevels(ReaderSession& session) {
   // The fid is dereferenced unchecked, so each feature read must carry one as a string.
   // cityDocument writes no metadata, so no Metadata feature, which has no fid, turns up here.
   std::vector<std::string> levels;
   for (const auto& feature : session.features()) {
      std::string entry = std::get<std::string>(*feature->attribute("fid")) + ":";
      // A feature read without geometry ends at the colon, as in "b:", which keeps it apart from a
      // feature that was passed over and has no entry.
      if (const HostGeometry* geometry = feature->geometry()) entry += describe(*geometry);
      levels.push_back(entry);
   }
   return levels;
}

// Vertex i lies at (i, 0, 0), so the x in an expected text tells which vertex index, and so which
// geometry, was read.
json fourVertices() { return {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}; }

// The numbers 2 and 2.0 both become the text 2.0. The file therefore holds a single level that
// equals the setting, and both objects are read without the message about an absent level.
TEST(UrbanformReaderLevelOfDetail, IntegerAndRealLevelsAreOneLevel) {
   ReaderSession session;
   session.keywords.settings["_LOD"] = "2.0";
   ASSERT_EQ(session.open(cityDocument({{"a", cityObject("X", json::array({pointAt(2)}))},
                                           {"b", cityObject("X", json::array({pointAt(2.0, 1)}))}},
                fourVertices())),
      statusSuccess);
   EXPECT_TRUE(session.log.contains("'CityJSON Level of Detail' parameter value: 2.0"));
   EXPECT_FALSE(session.log.contains("The Level of Detail requested, '2.0', does not exist in this file."));
   EXPECT_EQ(readLevels(session), (std::vector<std::string>{"a:MultiPoint{cityjson_lod=2.0}[(0 0 0)]", "b:MultiPoint{cityjson_lod=2.0}[(1 0 0)]"}));
}

// One document and the messages it must cause. Entry i of lods becomes the single geometry of
// object "o<i>", a null entry giving a geometry without lod. An empty parameter leaves _LOD unset,
// which differs from setting it to an empty text.
struct SurveyCase {
   // Becomes the last part of the gtest name, so it must be unique and made of letters, digits or
   // underscores.
   std::string name;
   std::vector<json> lods;
   std::optional<std::string> parameter;
   // Each of these must be logged exactly once with its severity. Other messages in the log are
   // not checked, so a case may list only the ones it is about.
   std::vector<LoggedMessage> expected;
};

class UrbanformReaderSurvey : public ::testing::TestWithParam<SurveyCase> {};

TEST_P(UrbanformReaderSurvey, SettlesTheParameterWithItsMessages) {
   const SurveyCase& test = GetParam();
   ReaderSession session;
   if (test.parameter) session.keywords.settings["_LOD"] = *test.parameter;
   // Starts as an object, not as null, so that CityObjects would be valid even for a case without
   // lods.
   json objects = json::object();
   for (std::size_t i = 0; i < test.lods.size(); ++i)
      objects["o" + std::to_string(i)] = cityObject("X", json::array({pointAt(test.lods[i])}));
   ASSERT_EQ(session.open(cityDocument(objects, fourVertices())), statusSuccess);
   // No feature is read before this check, so the messages have to come from opening the file. The
   // count of one also catches a message repeated per object or geometry.
   for (const LoggedMessage& message : test.expected)
      EXPECT_EQ(session.log.count(message.severity, message.text), 1u) << message.text;
}

const std::string highestLine = "Reading the 'Highest' Level of Detail for every geometry in this file.";

// Numeric levels are named with a decimal, 1 as 1.0, and text levels stay as written. With one
// level in the file the setting is compared as it stands: "2" misses 2.0, yet that only level is
// read anyway. With several levels a setting of digits is extended first, so "2" looks for 2.0. It
// misses the levels 1.0 and 2.2, and also the text levels "1" and "2", and falls back to Highest
// with a warning. For the same reason "2" and 2 in one file count as two levels.
INSTANTIATE_TEST_SUITE_P(Cases, UrbanformReaderSurvey,
   ::testing::Values(
      SurveyCase{"OnlyLevelDiffers", {1}, "2.2",
         {{severityInformation, "The Level of Detail requested, '2.2', does not exist in this file."},
            {severityInformation, "Instead, reading the only Level of Detail present in this file: 1.0"}}},
      SurveyCase{"DigitsAgainstOneLevel", {2.0}, "2",
         {{severityInformation, "The Level of Detail requested, '2', does not exist in this file."},
            {severityInformation, "Instead, reading the only Level of Detail present in this file: 2.0"}}},
      SurveyCase{"TextLevelWithoutParameter", {"2"}, std::nullopt,
         {{severityInformation, "'CityJSON Level of Detail' parameter value is not set"},
            {severityInformation, "The Level of Detail requested, '', does not exist in this file."},
            {severityInformation, "Instead, reading the only Level of Detail present in this file: 2"}}},
      SurveyCase{"MultipleLevelsListed", {1, 2.2}, "Highest",
         {{severityInformation, "There are multiple Levels of Detail present in the CityJSON data: 1.0, 2.2 "},
            {severityInformation, highestLine}}},
      SurveyCase{"MultipleLevelsWithoutParameter", {1, 2.2}, std::nullopt,
         {{severityWarning, "No value is set for the 'CityJSON Level of Detail' parameter. Defaulting to: 'Highest'"},
            {severityInformation, highestLine}}},
      SurveyCase{"DigitsBecomeAbsentLevel", {1, 2.2}, "2",
         {{severityWarning,
              "The provided 'CityJSON Level of Detail' parameter value 2.0 is not present in the data. Defaulting to: 'Highest'"},
            {severityInformation, highestLine}}},
      SurveyCase{"TextLevelsAreNotExtended", {"1", "2"}, "2",
         {{severityWarning,
            "The provided 'CityJSON Level of Detail' parameter value 2.0 is not present in the data. Defaulting to: 'Highest'"}}},
      SurveyCase{"TextAndNumberAreTwoLevels", {"2", 2}, "Highest",
         {{severityInformation, "There are multiple Levels of Detail present in the CityJSON data: 2, 2.0 "}}},
      SurveyCase{"NoLevels", {nullptr}, "1",
         {{severityWarning, "Did not find the 'lod' attribute in the geometry of the CityObject: o0"},
            {severityInformation, "There are no valid LOD values found in the input data file. Reading them all."},
            {severityInformation, highestLine}}},
      SurveyCase{"UnusableLod", {true, 1}, "1",
         {{severityError, "Unknown type for 'lod'"},
            {severityWarning, "The 'lod' attribute is empty in the geometry of the CityObject: o0"}}}),
   [](const auto& info) { return info.param.name; });

// The file holds 1.0 and 2.2, so the setting "1" is extended to 1.0. Only a is passed over, as its
// one geometry has another level. Object b has no geometry at all and c has one without a lod
// beside its 2.2, so both are read, without geometry. Object d matches and is read from vertex 3.
TEST(UrbanformReaderLevelOfDetail, ObjectsWithoutTheRequestedLevelArePassedOverAndCounted) {
   ReaderSession session;
   session.keywords.settings["_LOD"] = "1";
   ASSERT_EQ(session.open(cityDocument({{"a", cityObject("X", json::array({pointAt(2.2)}))},
                                           {"b", cityObject("X")},
                                           {"c", cityObject("X", json::array({pointAt(2.2), pointAt(nullptr)}))},
                                           {"d", cityObject("X", json::array({pointAt(1, 3)}))}},
                fourVertices())),
      statusSuccess);
   EXPECT_EQ(readLevels(session), (std::vector<std::string>{"b:", "c:", "d:MultiPoint{cityjson_lod=1.0}[(3 0 0)]"}));
   // Emptied first, so that the line about skipped features can only be found if close() logs it.
   session.log.messages.clear();
   session.reader->close();
   EXPECT_TRUE(session.log.contains("Skipped reading 1 features due to 'CityJSON Level of Detail' parameter setting"));
}

// The choice is made for each CityObject by comparing texts, not numbers. In a, 2.2 beats 1.0. In
// b, 2.0 beats 10.0 because the character 2 sorts after 1, so vertex 2 is read and not vertex 3.
// The two objects end up at different levels.
TEST(UrbanformReaderLevelOfDetail, HighestTakesTheGreatestTextPerCityObject) {
   ReaderSession session;
   session.keywords.settings["_LOD"] = "Highest";
   ASSERT_EQ(session.open(cityDocument({{"a", cityObject("X", json::array({pointAt(1, 0), pointAt(2.2, 1)}))},
                                           {"b", cityObject("X", json::array({pointAt(2.0, 2), pointAt(10.0, 3)}))}},
                fourVertices())),
      statusSuccess);
   EXPECT_EQ(readLevels(session), (std::vector<std::string>{"a:MultiPoint{cityjson_lod=2.2}[(1 0 0)]", "b:MultiPoint{cityjson_lod=2.0}[(2 0 0)]"}));
}

// The instance has no lod of its own, only its template has one, and it must still pass the
// Highest filter.
TEST(UrbanformReaderLevelOfDetail, HighestKeepsGeometryInstancesOfTheHighestLevel) {
   ReaderSession session;
   session.keywords.settings["_LOD"] = "Highest";
   json document = cityDocument({{"tree", cityObject("SolitaryVegetationObject",
                                    json::array({{{"type", "GeometryInstance"}, {"template", 0}, {"boundaries", {1}},
                                       {"transformationMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}}))}},
      fourVertices());
   // The template's boundary index 0 counts into vertices-templates, while the instance's boundary
   // index 1 counts into the document's vertices and gives the anchor 1,0,0 expected below.
   document["geometry-templates"] = {{"templates", json::array({{{"type", "MultiPoint"}, {"lod", 2}, {"boundaries", {0}}}})},
      {"vertices-templates", {{0, 0, 0}}}};
   ASSERT_EQ(session.open(document), statusSuccess);
   auto features = session.features();
   // Asserted, because the lines below index the first feature and dereference its geometry.
   ASSERT_EQ(features.size(), 1u);
   ASSERT_NE(features[0]->geometry(), nullptr);
   // The template's id is taken from the host's library, where it is the first entry, instead of
   // being written out. Of the sixteen matrix numbers the text shows twelve, without the last row
   // 0, 0, 0, 1.
   EXPECT_EQ(describe(*features[0]->geometry()),
      "Aggregate{template=" + std::to_string(session.host.session.libraryStore.geometries.begin()->first) +
         " at=1,0,0 matrix=1,0,0,0,0,1,0,0,0,0,1,0}[]");
}

}  // namespace
}  // namespace urbanform::test
