// The writer: open and keywords, feature conversion, geometry objects and the written document.
#include "CommaLocale.h"
#include "WriterSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace urbanform::test {
namespace {

using nlohmann::json;

// Takes ownership of the geometry. An empty fid leaves the attribute out altogether instead of
// setting an empty one, which is how the tests below ask for a generated fid.
std::unique_ptr<TestFeature> feature(const std::string& type, const std::string& fid = "", TestGeometry* geometry = nullptr) {
   auto made = std::make_unique<TestFeature>();
   made->typeName = type;
   if (!fid.empty()) made->attributes["fid"] = fid;
   made->geometryValue.reset(geometry);
   return made;
}

// Gives the raw text for checks on spelling and layout that parsing would hide. A file that cannot
// be opened gives an empty string.
std::string fileText(const std::string& path) {
   std::ifstream file(path);
   return std::string(std::istreambuf_iterator<char>(file), {});
}

class UrbanformWriterVersion : public ::testing::TestWithParam<std::string> {};

// Opening and closing without a write must still give a complete document, and the name ending in
// ".writing" beside it must be gone once close has returned.
TEST_P(UrbanformWriterVersion, AnEmptyDocumentIsValidCityJSON) {
   WriterSession session(GetParam());
   ASSERT_EQ(session.open(), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(document["type"], "CityJSON");
   EXPECT_EQ(document["version"], GetParam());
   EXPECT_EQ(schemaErrors(session.path, GetParam()), "");
   EXPECT_FALSE(std::filesystem::exists(session.path + ".writing"));
}

TEST_P(UrbanformWriterVersion, WrittenBuildingsAreValidCityJSON) {
   WriterSession session(GetParam());
   session.declare("Building", {{"height", "real64"}, {"storeys", "int32"}, {"name", "char(20)"}});
   ASSERT_EQ(session.open(), statusSuccess);
   TestGeometry* wall = makeFace({{0, 0, 0}, {10, 0, 0}, {10, 0, 5}, {0, 0, 5}, {0, 0, 0}}, "WallSurface");
   wall->traits["paint"] = std::string("white");
   TestGeometry* roof = makeFace({{0, 0, 5}, {10, 0, 5}, {10, 8, 5}, {0, 8, 5}, {0, 0, 5}}, "RoofSurface");
   // Without a name this face gets no semantic surface, so its place in the semantics values is
   // null while the wall and the roof have the indices 0 and 1.
   TestGeometry* floor = makeFace({{0, 0, 0}, {10, 8, 0}, {10, 0, 0}, {0, 0, 0}});
   TestGeometry* solid = makeSolid(makeComposite(GeometryKind::compositeSurface, {wall, roof, floor}));
   setLod(*solid, "2.2");
   auto building = feature("Building", "b1", solid);
   building->coordinateSystemName = "EPSG:7415";
   building->attributes["height"] = 5.5;
   building->attributes["storeys"] = std::int32_t{2};
   building->attributes["name"] = std::string("Town hall");
   ASSERT_EQ(session.write(*building), statusSuccess);
   TestGeometry* points = makeComposite(GeometryKind::multiPoint, {makePoint(1, 1, 1), makePoint(2, 2, 2)});
   setLod(*points, "1");
   // The second feature brings a geometry without surfaces and a whole-number level of detail into
   // the same schema check.
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "b2", points)), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(schemaErrors(session.path, GetParam()), "") << document.dump();
   const json& b1 = document["CityObjects"]["b1"];
   EXPECT_EQ(b1["attributes"], (json{{"height", 5.5}, {"storeys", 2}, {"name", "Town hall"}}));
   ASSERT_EQ(b1["geometry"].size(), 1u);
   const json& geometry = b1["geometry"][0];
   EXPECT_EQ(geometry["type"], "Solid");
   EXPECT_EQ(geometry["semantics"]["surfaces"], json::parse(R"([{"type":"WallSurface","paint":"white"},{"type":"RoofSurface"}])"));
   // The outer array has one entry per shell and the inner one has one per face, in the order in
   // which the faces were put into the composite.
   EXPECT_EQ(geometry["semantics"]["values"], json::parse("[[0,1,null]]"));
   // The indices pick shell 0, face 0 and ring 0. The wall was given five points, the last
   // repeating the first, and four are left.
   EXPECT_EQ(geometry["boundaries"][0][0][0].size(), 4u);
   // Version 1.0 has the level of detail as a number and the reference system as a URN; the later
   // versions have a string and a web address. They also have a transform although the session
   // sets "_USE_COMPRESSION" to "No", which is why tests about that setting use version 1.0.
   if (GetParam() == "1.0") {
      EXPECT_EQ(geometry["lod"], 2.2);
      EXPECT_EQ(document["metadata"]["referenceSystem"], "urn:ogc:def:crs:EPSG::7415");
   } else {
      EXPECT_EQ(geometry["lod"], "2.2");
      EXPECT_EQ(document["metadata"]["referenceSystem"], "https://www.opengis.net/def/crs/EPSG/0/7415");
      EXPECT_TRUE(document.contains("transform"));
   }
}

INSTANTIATE_TEST_SUITE_P(Versions, UrbanformWriterVersion, ::testing::Values("1.0", "1.1", "2.0"));

// Type names are matched with their case, so "building" is refused like the empty name, while a
// leading plus lets a name outside the schema through. A refused feature does not end the session:
// the two accepted ones after it are still written.
TEST(UrbanformWriter, TypesOutsideTheSchemaAreRefusedButExtensionsAccepted) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   EXPECT_EQ(session.write(*feature("building", "a")), statusFailure);
   EXPECT_EQ(session.write(*feature("", "b")), statusFailure);
   EXPECT_EQ(session.write(*feature("+NoiseBarrier", "c")), statusSuccess);
   EXPECT_EQ(session.write(*feature("Bridge", "d")), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(document["CityObjects"].size(), 2u);
   EXPECT_TRUE(session.log.contains("CityJSON feature is not one of the CityJSON types "
                                    "(https://www.cityjson.org/specs/#the-different-city-objects) or an Extension ('+')."));
}

// The version is checked in open, not when the writer is made. The failure must log a single error
// and leave no ".writing" file behind.
TEST(UrbanformWriter, AnUnknownVersionFailsTheOpen) {
   WriterSession session("3.7");
   EXPECT_EQ(session.open(), statusFailure);
   EXPECT_EQ(session.log.count(severityError, "Schema file does not exist"), 1u);
   EXPECT_FALSE(std::filesystem::exists(session.path + ".writing"));
}

// The missing folder lies below the fresh one of the session. The opening message is expected even
// though open fails, so it must be logged in either case.
TEST(UrbanformWriter, AFolderThatDoesNotExistFailsTheOpen) {
   WriterSession session;
   EXPECT_EQ(session.open("missing/out.json"), statusFailure);
   EXPECT_TRUE(session.log.contains("Opening writer on dataset " + session.path));
}

TEST(UrbanformWriter, FidsAreKeptOrGenerated) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   // The fids "a", "QLX-41" and "QLX-0" are kept where they first occur. The repeated "a" and the
   // three features without a fid get generated ones. Numbering goes on after the highest number
   // met, so 42 and 43 follow QLX-41, and the later QLX-0 does not set it back.
   for (const char* fid : {"a", "a", "", "QLX-41", "", "QLX-0", ""}) ASSERT_EQ(session.write(*feature("Road", fid)), statusSuccess);
   json document = session.closeAndRead();
   std::vector<std::string> fids;
   for (const auto& [fid, object] : document["CityObjects"].items()) fids.push_back(fid);
   // The JSON object iterates its keys in string order, not in the order of writing, so "QLX-2"
   // comes before "QLX-41" and the lower-case "a" is last.
   EXPECT_EQ(fids, (std::vector<std::string>{"QLX-0", "QLX-1", "QLX-2", "QLX-41", "QLX-42", "QLX-43", "a"}));
   // Four fids are generated in this session, but the warning is expected once.
   EXPECT_EQ(session.log.count(severityWarning, "CityJSON features must have an attribute named 'fid' to uniquely identify "
                                                "them.  Generating a unique fid' and continuing."),
      1u);
}

TEST(UrbanformWriter, AttributesFollowTheirDeclaredTypes) {
   WriterSession session;
   session.declare("Building", {{"label", "char(8)"}, {"big", "int64"}, {"count", "int32"}, {"word", "int32"}, {"ratio", "real64"},
                                  {"text", "real64"}, {"one", "logical"}, {"two", "logical"}, {"yes", "logical"},
                                  {"flag", "logical"}, {"tiny", "int8"}, {"when", "date"}});
   ASSERT_EQ(session.open(), statusSuccess);
   auto building = feature("Building", "b");
   // Each value has a type that differs from its declaration or tests one edge of it. The double
   // 5e9 exceeds 32 bits and must come out as a whole number, "12 storeys" gives its leading 12,
   // and the integer 1 becomes true. The values of "word", "text" and "two" do not convert and
   // fall back to strings.
   building->attributes = {{"fid", std::string("b")}, {"label", 12.5}, {"big", 5e9}, {"count", std::string("12 storeys")},
      {"word", std::string("many")}, {"ratio", std::int32_t{3}}, {"text", std::string("abc")}, {"one", std::int32_t{1}},
      {"two", std::int32_t{2}}, {"yes", std::string("true")}, {"flag", false}, {"tiny", std::int32_t{1}},
      {"when", std::string("2024-01-31")}, {"undeclared", std::string("x")}};
   ASSERT_EQ(session.write(*building), statusSuccess);
   json attributes = session.closeAndRead()["CityObjects"]["b"]["attributes"];
   // Four names are absent on purpose: "yes", because a string is not taken for a logical, "tiny",
   // because int8 is not an allowed type, and "undeclared" and "fid", because they were not
   // declared. JSON numbers compare by value here, so 3.0 would also equal an integer 3.
   EXPECT_EQ(attributes, json::parse(R"({"label":"12.5","big":5000000000,"count":12,"word":"many","ratio":3.0,
      "text":"abc","one":true,"two":"2","flag":false,"when":"2024-01-31"})"));
   EXPECT_TRUE(session.log.contains("Attribute 'word' cannot be converted to integer, writing string."));
   // The attribute is declared real64, yet the expected message has the same wording as for an
   // integer.
   EXPECT_TRUE(session.log.contains("Attribute 'text' cannot be converted to integer, writing string."));
   EXPECT_TRUE(session.log.contains("Attribute 'two' cannot be converted to Boolean, writing string."));
   EXPECT_TRUE(session.log.contains("Attribute 'yes' cannot be converted to Boolean. Not written."));
   EXPECT_TRUE(session.log.contains("Attribute value type 'int8' is not allowed. Not written."));
}

// Two types are declared in separate calls, so their values follow one another in one flat list
// and must be split again by the type names.
TEST(UrbanformWriter, DefinitionsAreTakenAsTheHostsTextsInItsOwnEncoding) {
   WriterSession session;
   session.declare("Building", {{"label", "char(8)"}, {"count", "int32"}});
   session.declare("Road", {{"lanes", "int32"}});
   ASSERT_EQ(session.open(), statusSuccess);
   EXPECT_EQ(session.keywords.directives, std::vector<std::string>{"FETCH_DEFS_ONLY"});
   // Three entries are expected, as many as there are declared attributes: label, count and lanes.
   EXPECT_EQ(session.host.session.definitionEncodings, (std::vector<std::string>{"qlx-system", "qlx-system", "qlx-system"}));
   auto building = feature("Building", "b");
   building->attributes = {{"fid", std::string("b")}, {"label", std::string("x")}, {"count", std::string("7")}};
   ASSERT_EQ(session.write(*building), statusSuccess);
   EXPECT_EQ(session.closeAndRead()["CityObjects"]["b"]["attributes"], json::parse(R"({"label":"x","count":7})"));
}

TEST(UrbanformWriter, DefinitionValuesWithoutTheirNamesDefineNothing) {
   WriterSession session;
   // The values are there but the host cannot tell which of them name feature types.
   session.keywords.keywordValues["CITYJSON_2_DEF"] = {"Building", "count", "int32"};
   ASSERT_EQ(session.open(), statusSuccess);
   EXPECT_EQ(session.keywords.directives, std::vector<std::string>{"FETCH_DEFS_ONLY"});
   EXPECT_TRUE(session.host.session.definitionEncodings.empty());
   EXPECT_EQ(session.host.session.live.features, 0);
}

// With nine digits, 1.0000000001 rounds to 1, so the first two points become equal and share
// vertex 0. The third rounds to a negative zero, which is kept apart from the plain zero of the
// fourth, so sharing leaves three vertices and not two.
TEST(UrbanformWriter, VerticesAreRoundedAndSharedOnRequest) {
   for (bool share : {true, false}) {
      WriterSession session;
      // The setting is changed after the session is made but before open, which is when it has to
      // be in place.
      session.keywords.settings["_REMOVE_DUPLICATES"] = share ? "Yes" : "No";
      ASSERT_EQ(session.open(), statusSuccess);
      TestGeometry* points = makeComposite(GeometryKind::multiPoint, {makePoint(1.0000000001, 2, 3), makePoint(1, 2, 3),
         makePoint(-0.0000000001, 0, 0), makePoint(0, 0, 0)});
      setLod(*points, "1");
      ASSERT_EQ(session.write(*feature("Building", "p", points)), statusSuccess);
      json document = session.closeAndRead();
      EXPECT_EQ(document["CityObjects"]["p"]["geometry"][0]["boundaries"], share ? json::parse("[0,0,1,2]") : json::parse("[0,1,2,3]"));
      EXPECT_EQ(document["vertices"].size(), share ? 3u : 4u);
   }
}

// The same closed ring of five points is written as a face and as a line. The face drops the
// repeated point and the line keeps it as a second index 0. The line has the same indices as the
// face because vertices are shared across the whole document, so the order of the two writes does
// not change the numbers.
TEST(UrbanformWriter, ClosedRingsLeaveOutTheirClosingPointInSurfacesOnly) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   std::vector<std::array<double, 3>> ring = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
   TestGeometry* face = makeFace(ring);
   setLod(*face, "1");
   TestGeometry* line = makeLine(ring);
   setLod(*line, "1");
   ASSERT_EQ(session.write(*feature("Building", "f", face)), statusSuccess);
   ASSERT_EQ(session.write(*feature("Building", "l", line)), statusSuccess);
   json document = session.closeAndRead();
   // A single face is written as a CompositeSurface and a single line as a MultiLineString, so
   // their boundaries have one more level than the geometry given.
   EXPECT_EQ(document["CityObjects"]["f"]["geometry"][0]["type"], "CompositeSurface");
   EXPECT_EQ(document["CityObjects"]["f"]["geometry"][0]["boundaries"], json::parse("[[[0,1,2,3]]]"));
   EXPECT_EQ(document["CityObjects"]["l"]["geometry"][0]["type"], "MultiLineString");
   EXPECT_EQ(document["CityObjects"]["l"]["geometry"][0]["boundaries"], json::parse("[[0,1,2,3,0]]"));
}

// "Door" is not accepted as a surface of a Road. Five such faces are written so that the limit of
// three warnings shows, and since no name is accepted the geometry has no semantics at all. The
// warnings arrive in the visitor log of the host session, not in the log of the writer.
TEST(UrbanformWriter, RejectedSurfaceNamesAreWarnedThreeTimes) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   std::vector<TestGeometry*> doors;
   for (int i = 0; i < 5; ++i) doors.push_back(makeFace({{0, 0, 0}, {1, 0, 0}, {1, 1, double(i)}}, "Door"));
   TestGeometry* surface = makeComposite(GeometryKind::multiSurface, doors);
   setLod(*surface, "2");
   ASSERT_EQ(session.write(*feature("Road", "r", surface)), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_FALSE(document["CityObjects"]["r"]["geometry"][0].contains("semantics"));
   EXPECT_EQ(session.host.session.visitorLog.messages.size(), 3u);
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "");
}

// One bad coordinate refuses the whole feature, whether it is a NaN inside a multipoint or an
// infinity in a single point. The second write runs on the same session, so it also needs the
// writer to keep answering after a refusal.
TEST(UrbanformWriter, NonFiniteCoordinatesAreRefused) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   TestGeometry* points = makeComposite(GeometryKind::multiPoint, {makePoint(1, std::nan(""), 3)});
   setLod(*points, "1");
   EXPECT_EQ(session.write(*feature("Building", "p", points)), statusFailure);
   EXPECT_TRUE(session.log.contains("Error writing geometry"));
   TestGeometry* infinite = makePoint(HUGE_VAL, 0, 0);
   setLod(*infinite, "1");
   EXPECT_EQ(session.write(*feature("Building", "q", infinite)), statusFailure);
}

TEST(UrbanformWriter, QuantizedVerticesUseTheImportantDigits) {
   WriterSession session("1.0");
   session.keywords.settings["_USE_COMPRESSION"] = "Yes";
   // The leading blank and the text after the number are ignored, so this counts as one digit and
   // gives a scale of 0.1.
   session.keywords.settings["_IMPORTANT_DIGITS"] = " 1 digit";
   ASSERT_EQ(session.open(), statusSuccess);
   TestGeometry* points = makeComposite(GeometryKind::multiPoint, {makePoint(10, 20, 30), makePoint(12.5, 20.4, 31.5)});
   setLod(*points, "1");
   ASSERT_EQ(session.write(*feature("Building", "p", points)), statusSuccess);
   json document = session.closeAndRead();
   // The translation is the smallest value on each axis: 10, 20 and 30. The second point becomes
   // (12.5 - 10) / 0.1 = 25, (20.4 - 20) / 0.1 = 4 and (31.5 - 30) / 0.1 = 15. The extent below
   // stays in real coordinates.
   EXPECT_EQ(document["vertices"], json::parse("[[0,0,0],[25,4,15]]"));
   EXPECT_EQ(document["transform"], json::parse(R"({"scale":[0.1,0.1,0.1],"translate":[10.0,20.0,30.0]})"));
   EXPECT_EQ(document["metadata"]["geographicalExtent"], json::parse("[10.0,20.0,30.0,12.5,20.4,31.5]"));
   EXPECT_TRUE(session.log.contains("Compressing/quantizing vertices in the CityJSON object."));
}

TEST(UrbanformWriter, NumbersAreWrittenTheSameUnderAnyProcessLocale) {
   WriterSession session("1.0");
   ASSERT_EQ(session.open(), statusSuccess);
   // Made after open and alive until the test ends, so both the write and the close run under it.
   CommaLocale comma;
   TestGeometry* points = makeComposite(GeometryKind::multiPoint, {makePoint(1234.5, 0.25, 3)});
   setLod(*points, "1.5");
   ASSERT_EQ(session.write(*feature("Building", "p", points)), statusSuccess);
   // Closes directly because the check is on the characters in the file. Reading them back as JSON
   // would lose how the numbers were spelled, such as the 3 that must appear as 3.0.
   ASSERT_EQ(session.writer->close(), statusSuccess);
   std::string text = fileText(session.path);
   EXPECT_NE(text.find("[1234.5,0.25,3.0]"), std::string::npos) << text;
   EXPECT_NE(text.find("\"lod\":1.5"), std::string::npos) << text;
}

// The indent size counts characters of the chosen kind, so a size of 4 gives four tabs as well as
// four spaces. The line searched for is on the first level, where a single indent is expected.
TEST(UrbanformWriter, PrettyOutputIndentsPerLevel) {
   for (const auto& [characters, indent] : std::vector<std::pair<std::string, std::string>>{{"Spaces", "    "}, {"Tabs", "\t\t\t\t"}}) {
      WriterSession session("1.0");
      session.keywords.settings["_PRETTY_PRINT"] = "Yes";
      session.keywords.settings["_INDENT_CHARACTERS"] = characters;
      session.keywords.settings["_INDENT_SIZE"] = "4";
      ASSERT_EQ(session.open(), statusSuccess);
      ASSERT_EQ(session.writer->close(), statusSuccess);
      EXPECT_NE(fileText(session.path).find("\n" + indent + "\"type\": \"CityJSON\""), std::string::npos);
   }
}

// A value that differs from "Yes" in case or by a trailing blank counts as off. Each of the three
// settings is seen by its own effect: no transform, a file of one line, and two vertices for two
// equal points.
TEST(UrbanformWriter, SettingsAreTakenOnlyInTheirExactSpelling) {
   WriterSession session("1.0");
   session.keywords.settings["_USE_COMPRESSION"] = "yes";
   session.keywords.settings["_PRETTY_PRINT"] = "Yes ";
   session.keywords.settings["_REMOVE_DUPLICATES"] = "YES";
   ASSERT_EQ(session.open(), statusSuccess);
   TestGeometry* points = makeComposite(GeometryKind::multiPoint, {makePoint(1, 2, 3), makePoint(1, 2, 3)});
   setLod(*points, "1");
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "p", points)), statusSuccess);
   ASSERT_EQ(session.writer->close(), statusSuccess);
   std::string text = fileText(session.path);
   // The first line break must be the last character of the file.
   EXPECT_EQ(text.find('\n'), text.size() - 1) << "compact output is one line";
   json document = json::parse(text);
   EXPECT_FALSE(document.contains("transform"));
   EXPECT_EQ(document["vertices"].size(), 2u);
   EXPECT_EQ(document["version"], "1.0");
}

// Leading blanks and trailing letters are accepted, so " 3ab" opens with 3. A negative number, a
// text without a number and a number as large as 99 make open fail. Each text gets a session of
// its own because the setting is judged during open.
TEST(UrbanformWriter, ImportantDigitsMustBeANumberOfDigits) {
   for (const auto& [text, opens] : std::vector<std::pair<std::string, bool>>{{" 3ab", true}, {"-2", false}, {"many", false}, {"99", false}}) {
      WriterSession session;
      session.keywords.settings["_IMPORTANT_DIGITS"] = text;
      EXPECT_EQ(session.open(), opens ? statusSuccess : statusFailure) << text;
   }
}

// A Metadata feature fills the document's metadata and does not become a city object, so the Road
// is the one object counted. Its "title" is dropped while "geographicLocation" is kept. The Road's
// coordinate system has no EPSG code, which gives a warning and leaves the reference system from
// the first feature in place.
TEST(UrbanformWriter, MetadataFeaturesFillTheMetadata) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   auto metadata = feature("Metadata");
   metadata->coordinateSystemName = "EPSG:28992";
   metadata->attributes["geographicLocation"] = std::string("Delft");
   metadata->attributes["title"] = std::string("not written");
   ASSERT_EQ(session.write(*metadata), statusSuccess);
   auto unknown = feature("Road", "r");
   unknown->coordinateSystemName = "a local grid";
   ASSERT_EQ(session.write(*unknown), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(document["metadata"], json::parse(R"({"geographicLocation":"Delft",
      "referenceSystem":"https://www.opengis.net/def/crs/EPSG/0/28992"})"));
   EXPECT_EQ(document["CityObjects"].size(), 1u);
   EXPECT_TRUE(session.log.contains("The coordinate system 'a local grid' has no EPSG code; no 'referenceSystem' is written"));
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "");
}

// Aborting does not discard what was written: the file must be complete right after it.
TEST(UrbanformWriter, AbortWritesTheDocumentAndDestroyingClosesAgain) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   ASSERT_EQ(session.write(*feature("Road", "r")), statusSuccess);
   EXPECT_EQ(session.writer->abort(), statusSuccess);
   json document = json::parse(fileText(session.path));
   EXPECT_EQ(document["CityObjects"]["r"], json::parse(R"({"type":"Road","attributes":{},"geometry":[]})"));
   session.host.destroy(session.writer);
   // One message comes from abort and the other from destroying the writer. The second close must
   // leave the file's content as it was.
   EXPECT_EQ(session.log.count(severityInformation, "Closing writer on dataset " + session.path), 2u);
   EXPECT_EQ(json::parse(fileText(session.path)), document);
   // The counters show host objects still alive; what the writer took from the host must have been
   // given back by now.
   EXPECT_EQ(session.host.session.live.featureVectors, 0);
   EXPECT_EQ(session.host.session.live.strings, 0);
   EXPECT_EQ(session.host.session.live.stringLists, 0);
   EXPECT_EQ(session.host.session.live.features, 0);
}

TEST(UrbanformWriter, AMissingLevelOfDetailIsWarnedOnce) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   // Neither feature has a level of detail. Both get the default, written as "2.0", but the
   // warning is expected once for the two of them.
   for (const char* fid : {"a", "b"}) ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", fid, makePoint(0, 0, 0))), statusSuccess);
   TestGeometry* point = makePoint(1, 1, 1);
   // The number at the start is taken and the rest ignored, which gives "1.3" without falling back
   // to the default.
   setLod(*point, "1.3 metres");
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "c", point)), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(document["CityObjects"]["a"]["geometry"][0]["lod"], "2.0");
   EXPECT_EQ(document["CityObjects"]["c"]["geometry"][0]["lod"], "1.3");
   EXPECT_EQ(session.log.count(severityWarning, "The 'SolitaryVegetationObject' does not have the required cityjson_lod' trait.  "
                                                "Assuming a LOD of '2' and continuing."),
      1u);
}

TEST(UrbanformWriter, NothingIsLeftBehindWhenTheDocumentCannotBeWritten) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   // A folder in the place of the target makes the final step fail. It can be created here because
   // opening has not yet put a file under that name, so the error comes from close and not from
   // open.
   std::filesystem::create_directory(session.path);
   EXPECT_EQ(session.writer->close(), statusFailure);
   EXPECT_TRUE(session.log.contains("The CityJSON file " + session.path + " could not be written"));
}

}  // namespace
}  // namespace urbanform::test
