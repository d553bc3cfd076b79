// Crafted and damaged files: each one ends the reader's operation with its failure status and a logged
// reason, never with a crash or a read outside the data.
#include "ReaderSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

using nlohmann::json;

// One row of the table below: the name becomes the suffix of the test name, and the text is handed
// to the reader unchanged as the whole file.
struct CraftedCase {
   std::string name;
   std::string text;
   /// The failing operation: "open" or "read".
   std::string failingStep;
};

// Joins raw text instead of dumping a json value, so that content such as 1e999 or a wrongly typed
// list reaches the reader as written. The extra text lands directly behind the vertices and must
// therefore bring its own leading comma.
std::string document(const std::string& cityObjects, const std::string& vertices = "[[0,0,0],[1,1,1]]",
   const std::string& extra = "") {
   return R"({"type":"CityJSON","version":"2.0","CityObjects":)" + cityObjects + R"(,"vertices":)" + vertices + extra + "}";
}

// Puts the geometry into a single Building. Only two vertices exist, so 0 and 1 are the valid
// indices and 2 is the first one past the end.
std::string withGeometry(const std::string& geometry, const std::string& extra = "") {
   return document(R"({"o":{"type":"Building","geometry":[)" + geometry + "]}}", "[[0,0,0],[1,1,1]]", extra);
}

// Opens and closes the same number of brackets: a depth of 2 gives [[]]. The text stays
// well-formed JSON at each depth, which leaves the nesting itself as the only reason to refuse it.
std::string deeplyNested(int depth) {
   return R"({"type":"CityJSON","version":"2.0","CityObjects":{},"vertices":[],"metadata":{"x":)" +
      std::string(depth, '[') + std::string(depth, ']') + "}}";
}

class UrbanformCraftedInput : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(UrbanformCraftedInput, FailsWithAStatus) {
   ReaderSession session;
   HostStatus opened = session.openText(GetParam().text);
   if (GetParam().failingStep == "open") {
      EXPECT_EQ(opened, statusFailure);
   } else {
      // An assertion, since a case marked "read" proves nothing about reading if the file was
      // already refused at open.
      ASSERT_EQ(opened, statusSuccess);
      HostStatus status = statusSuccess;
      bool end = false;
      // Stops at the first failure or at the regular end. A reader that accepts the damaged data
      // leaves the loop with a success status, and the check below then reports it.
      while (status == statusSuccess && !end) {
         TestFeature feature;
         status = session.reader->read(feature, end);
      }
      EXPECT_EQ(status, statusFailure);
   }
   // Checked first because back() needs at least one message. The error has to be the last entry,
   // so nothing may be logged after the reason.
   ASSERT_FALSE(session.log.messages.empty());
   EXPECT_EQ(session.log.messages.back().severity, severityError) << session.log.messages.back().text;
}

// The last column fixes when damage is noticed: vertices, appearance and template definitions are
// refused at open, bad vertex indices in a CityObject's geometry only when that object is read.
// InfiniteAfterTransform uses two finite numbers whose product, 1e300 times 1e300, exceeds the
// range of a double. HugeRealIndex is finite, but 1e20 does not fit a 64-bit integer.
// NegativeTemplate already fails at open, while a template position without a template section
// fails at read.
INSTANTIATE_TEST_SUITE_P(Files, UrbanformCraftedInput,
   ::testing::Values(
      CraftedCase{"NotJson", "{\"type\":", "open"},
      CraftedCase{"TrailingContent", document("{}") + " {}", "open"},
      CraftedCase{"NotAnObject", "[1,2,3]", "open"},
      CraftedCase{"NoVertices", R"({"type":"CityJSON","version":"2.0","CityObjects":{}})", "open"},
      CraftedCase{"ShortVertex", document("{}", "[[0,0]]"), "open"},
      CraftedCase{"TextCoordinate", document("{}", "[[0,\"1\",0]]"), "open"},
      CraftedCase{"InfiniteCoordinate", document("{}", "[[0,1e999,0]]"), "open"},
      CraftedCase{"InfiniteAfterTransform", document("{}", "[[0,1e300,0]]",
         R"(,"transform":{"scale":[1,1e300,1],"translate":[0,0,0]})"), "open"},
      CraftedCase{"TooDeep", deeplyNested(100000), "open"},
      CraftedCase{"GeometryNotAnObject", withGeometry("\"MultiPoint\""), "open"},
      CraftedCase{"CityObjectWithoutGeometry", document(R"({"o":{"type":"Building"}})"), "open"},
      CraftedCase{"VertexIndexPastTheEnd", withGeometry(R"({"type":"MultiPoint","boundaries":[2]})"), "read"},
      CraftedCase{"NegativeVertexIndex", withGeometry(R"({"type":"MultiPoint","boundaries":[-1]})"), "read"},
      CraftedCase{"HugeRealIndex", withGeometry(R"({"type":"MultiPoint","boundaries":[1e20]})"), "read"},
      CraftedCase{"TextIndex", withGeometry(R"({"type":"MultiPoint","boundaries":["0"]})"), "read"},
      CraftedCase{"SurfaceWithoutRings", withGeometry(R"({"type":"MultiSurface","boundaries":[[]]})"), "read"},
      CraftedCase{"RingIndexPastTheEnd", withGeometry(R"({"type":"MultiSurface","boundaries":[[[0,1,9]]]})"), "read"},
      CraftedCase{"SolidIndexPastTheEnd", withGeometry(R"({"type":"Solid","boundaries":[[[[0,1,7]]]]})"), "read"},
      CraftedCase{"SemanticsNotAnObject",
         withGeometry(R"({"type":"MultiSurface","boundaries":[[[0,1,0]]],"semantics":[1]})"), "read"},
      CraftedCase{"SemanticValuesNotAList",
         withGeometry(R"({"type":"MultiSurface","boundaries":[[[0,1,0]]],"semantics":{"surfaces":[],"values":7}})"), "read"},
      CraftedCase{"TypeNotText", withGeometry(R"({"type":7,"boundaries":[0]})"), "read"},
      CraftedCase{"InstanceWithoutTemplates",
         withGeometry(R"({"type":"GeometryInstance","lod":1,"template":0,"boundaries":[0],"transformationMatrix":[]})"), "read"},
      CraftedCase{"NegativeTemplate",
         withGeometry(R"({"type":"GeometryInstance","template":-1,"boundaries":[0],"transformationMatrix":[]})",
            R"(,"geometry-templates":{"templates":[],"vertices-templates":[]})"), "open"},
      CraftedCase{"ShortMatrix",
         withGeometry(R"({"type":"GeometryInstance","template":0,"boundaries":[0],"transformationMatrix":[1,0,0]})",
            R"(,"geometry-templates":{"templates":[{"type":"MultiPoint","lod":1,"boundaries":[0]}],"vertices-templates":[[0,0,0]]})"),
         "read"},
      CraftedCase{"InstancePointPastTheEnd",
         withGeometry(R"({"type":"GeometryInstance","template":0,"boundaries":[5],"transformationMatrix":[1,0,0,0,0,1,0,0,0,0,1,0]})",
            R"(,"geometry-templates":{"templates":[{"type":"MultiPoint","lod":1,"boundaries":[0]}],"vertices-templates":[[0,0,0]]})"),
         "read"},
      CraftedCase{"TemplateVertexIndexPastTheEnd", document("{}", "[]",
         R"(,"geometry-templates":{"templates":[{"type":"MultiPoint","lod":1,"boundaries":[3]}],"vertices-templates":[[0,0,0]]})"),
         "open"},
      CraftedCase{"MaterialsNotAList", document("{}", "[]", R"(,"appearance":{"materials":7})"), "open"},
      CraftedCase{"ColourTooShort", document("{}", "[]", R"(,"appearance":{"materials":[{"diffuseColor":[1]}]})"), "open"},
      CraftedCase{"TextureVertexTooShort", document("{}", "[]", R"(,"appearance":{"vertices-texture":[[0.5]]})"), "open"},
      CraftedCase{"CityObjectTypeMissing", document(R"({"o":{"geometry":[]}})"), "read"},
      CraftedCase{"ChildNotText", document(R"({"o":{"type":"Building","geometry":[],"children":[1]}})"), "read"}),
   [](const auto& info) { return info.param.name; });

// The text 1e999 is beyond the range of a double. With two geometries of different LoD in one
// object the reader has to compare them, and it does so while reading: the open still succeeds and
// the read fails.
TEST(UrbanformCraftedInput, AHugeLodTextIsRefusedWhenChoosingHighest) {
   ReaderSession session;
   ASSERT_EQ(session.openText(withGeometry(R"({"type":"MultiPoint","lod":"1e999","boundaries":[0]},)"
                                           R"({"type":"MultiPoint","lod":"1","boundaries":[0]})")),
      statusSuccess);
   TestFeature feature;
   bool end = false;
   EXPECT_EQ(session.reader->read(feature, end), statusFailure);
}

}  // namespace
}  // namespace urbanform::test
