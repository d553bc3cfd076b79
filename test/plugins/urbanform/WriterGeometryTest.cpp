// The writer's geometry objects: semantic surface types per CityObject type, solids, aggregates,
// geometry instances and templates.
#include "WriterSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

using nlohmann::json;

// The fid becomes the key of the object in CityObjects, by which the tests look it up. The feature
// takes ownership of the geometry.
std::unique_ptr<TestFeature> feature(const std::string& type, const std::string& fid, TestGeometry* geometry) {
   auto made = std::make_unique<TestFeature>();
   made->typeName = type;
   made->attributes["fid"] = fid;
   made->geometryValue.reset(geometry);
   return made;
}

// The name is the semantic surface type, and an empty one leaves the face without semantics.
// Different z values keep the corners of several triangles distinct, which matters where a test
// expects particular vertex indices.
TestGeometry* triangle(const std::string& name = "", double z = 0) {
   return makeFace({{0, 0, z}, {1, 0, z}, {1, 1, z}}, name);
}

// The written flag tells whether the surface type survives. If not, the feature is still written,
// but the face gets a null and the host's visitor log a message.
struct SemanticCase {
   std::string cityObjectType;
   std::string surfaceType;
   bool written;
};

class UrbanformSemanticSurfaceTypes : public ::testing::TestWithParam<SemanticCase> {};

TEST_P(UrbanformSemanticSurfaceTypes, OnlyAllowedOrExtensionTypesAreWritten) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   // The second face has an extension type, so semantics are still written when the type of the
   // first face is refused.
   TestGeometry* surface = makeComposite(GeometryKind::multiSurface, {triangle(GetParam().surfaceType), triangle("+Own", 1)});
   setLod(*surface, "2");
   std::string type = GetParam().cityObjectType;
   // Types with a leading plus are extensions that the core schema does not know, so the schema
   // check is skipped for them.
   bool listed = type.front() != '+';
   auto written = feature(type, "o", surface);
   // Parts and installations belong to a parent.
   if (type == "BuildingPart" || type == "BuildingInstallation") written->attributes["cityjson_parents"] = std::vector<std::string>{"b"};
   ASSERT_EQ(session.write(*written), statusSuccess);
   json geometry = session.closeAndRead()["CityObjects"]["o"]["geometry"][0];
   // A refused type must not fail the write. The face keeps its place in the values with a null,
   // so the entries still line up with the boundaries.
   EXPECT_EQ(geometry["semantics"]["values"][0].is_null(), !GetParam().written) << geometry.dump();
   if (GetParam().written) {
      // The first face is visited first, so its type takes entry 0 ahead of "+Own".
      EXPECT_EQ(geometry["semantics"]["surfaces"][0]["type"], GetParam().surfaceType);
   }
   EXPECT_EQ(session.host.session.visitorLog.messages.empty(), GetParam().written);
   if (listed) {
      EXPECT_EQ(schemaErrors(session.path, "2.0"), "");
   }
}

// The table pins down exact matching: a different case or a trailing space is refused. The same
// type can be allowed on one object and refused on another, as RoofSurface is on Building and
// Road. A lone plus is enough for an extension type, while the extension object "+Tunnel" does not
// accept the plain WallSurface.
INSTANTIATE_TEST_SUITE_P(Types, UrbanformSemanticSurfaceTypes,
   ::testing::Values(SemanticCase{"Building", "RoofSurface", true}, SemanticCase{"BuildingPart", "RoofSurface", true},
      SemanticCase{"BuildingInstallation", "RoofSurface", true}, SemanticCase{"Road", "RoofSurface", false},
      SemanticCase{"WaterBody", "RoofSurface", false}, SemanticCase{"Bridge", "RoofSurface", false},
      SemanticCase{"Building", "Window", true}, SemanticCase{"BuildingPart", "Door", true},
      SemanticCase{"Road", "TrafficArea", true}, SemanticCase{"Railway", "AuxiliaryTrafficArea", true},
      SemanticCase{"TransportSquare", "TrafficArea", true}, SemanticCase{"Building", "TrafficArea", false},
      SemanticCase{"WaterBody", "WaterClosureSurface", true}, SemanticCase{"WaterBody", "ClosureSurface", false},
      SemanticCase{"Building", "roofsurface", false}, SemanticCase{"Building", "RoofSurface ", false},
      SemanticCase{"Bridge", "+Pier", true}, SemanticCase{"+Tunnel", "+", true}, SemanticCase{"+Tunnel", "WallSurface", false}));

TEST(UrbanformWriterGeometry, SolidsWriteSemanticsPerShell) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   // The solid has an outer shell of two roof faces and, as a hole, an inner shell of one face
   // without a type.
   TestGeometry* solid = makeSolid(makeComposite(GeometryKind::compositeSurface, {triangle("RoofSurface"), triangle("RoofSurface", 1)}));
   solid->holes.emplace_back(makeComposite(GeometryKind::compositeSurface, {triangle("", 2)}));
   TestGeometry* multiSolid = makeComposite(GeometryKind::compositeSolid, {solid,
      makeSolid(makeComposite(GeometryKind::compositeSurface, {triangle("WallSurface", 3)}))});
   setLod(*multiSolid, "2");
   ASSERT_EQ(session.write(*feature("Building", "b", multiSolid)), statusSuccess);
   json geometry = session.closeAndRead()["CityObjects"]["b"]["geometry"][0];
   EXPECT_EQ(geometry["type"], "CompositeSolid");
   // Surfaces of equal type without further attributes share one entry, so the two roof faces give
   // a single RoofSurface.
   EXPECT_EQ(geometry["semantics"]["surfaces"], json::parse(R"([{"type":"RoofSurface"},{"type":"WallSurface"}])"));
   // The values nest by solid, shell and face. In the first solid the outer shell gives [0,0] and
   // the untyped inner shell shrinks to a single null; the second solid has one shell with one
   // wall, [[1]].
   EXPECT_EQ(geometry["semantics"]["values"], json::parse("[[[0,0],null],[[1]]]"));
   EXPECT_EQ(geometry["boundaries"].size(), 2u);
   EXPECT_EQ(geometry["boundaries"][0].size(), 2u);
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "");
}

TEST(UrbanformWriterGeometry, AnAggregateIsSpreadIntoGeometryObjects) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   // The inner aggregate must be opened up as well, so that its triangle becomes a third geometry
   // object beside the point and the line.
   TestGeometry* aggregate = makeComposite(GeometryKind::aggregate, {makePoint(0, 0, 0), makeLine({{0, 0, 0}, {1, 1, 1}}),
      makeComposite(GeometryKind::aggregate, {triangle()})});
   setLod(*aggregate, "1");
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "t", aggregate)), statusSuccess);
   json geometries = session.closeAndRead()["CityObjects"]["t"]["geometry"];
   ASSERT_EQ(geometries.size(), 3u);
   EXPECT_EQ(geometries[0]["type"], "MultiPoint");
   EXPECT_EQ(geometries[1]["type"], "MultiLineString");
   EXPECT_EQ(geometries[2]["type"], "CompositeSurface");
   // The level of detail was set on the outermost aggregate only, so it has to be passed down
   // through the nested one.
   EXPECT_EQ(geometries[2]["lod"], "1.0");
}

// Two instances of one definition must share a template, and a second definition gets the next
// index. Each object then holds only a template index, a matrix and its reference point.
TEST(UrbanformWriterGeometry, SharedDefinitionsBecomeOneTemplate) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   auto& library = session.host.session.libraryStore;
   std::uint32_t first = 0, second = 0;
   TestGeometry* definition = makeComposite(GeometryKind::multiSurface, {triangle()});
   // The level of detail sits on the definition and not on the instances, and the template has to
   // carry it.
   setLod(*definition, "3");
   library.addGeometry(definition, first);
   library.addGeometry(makeComposite(GeometryKind::multiPoint, {makePoint(5, 5, 5)}), second);
   auto instance = [&](std::uint32_t reference, bool transformed) {
      auto* aggregate = new TestGeometry(GeometryKind::aggregate);
      aggregate->libraryReferenceValue = reference;
      // All three instances use the same reference point, which is what the extent checked at the
      // end is made of.
      aggregate->referencePointValue = std::array<double, 3>{10, 20, 0};
      // The host's matrix has three rows of four numbers; this one scales by 2 and moves by
      // (1,2,3). The writer has to add the last row 0 0 0 1 to get sixteen values, and an instance
      // without a matrix gets the identity.
      if (transformed) aggregate->matrix = std::array<double, 12>{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3};
      return aggregate;
   };
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "a", instance(first, true))), statusSuccess);
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "b", instance(first, false))), statusSuccess);
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "c", instance(second, false))), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "") << document.dump();
   const json& templates = document["geometry-templates"]["templates"];
   ASSERT_EQ(templates.size(), 2u);
   EXPECT_EQ(templates[0]["lod"], "3.0");
   EXPECT_EQ(document["CityObjects"]["a"]["geometry"][0]["template"], 0);
   EXPECT_EQ(document["CityObjects"]["b"]["geometry"][0]["template"], 0);
   EXPECT_EQ(document["CityObjects"]["c"]["geometry"][0]["template"], 1);
   EXPECT_EQ(document["CityObjects"]["a"]["geometry"][0]["transformationMatrix"],
      json::parse("[2.0,0.0,0.0,1.0,0.0,2.0,0.0,2.0,0.0,0.0,2.0,3.0,0.0,0.0,0.0,1.0]"));
   EXPECT_EQ(document["CityObjects"]["b"]["geometry"][0]["transformationMatrix"],
      json::parse("[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]"));
   // Template vertices have their own list: three from the triangle, then one from the point of
   // the second definition. They are stored once, untransformed, however many instances use them.
   EXPECT_EQ(document["geometry-templates"]["vertices-templates"], json::parse("[[0.0,0.0,0.0],[1.0,0.0,0.0],[1.0,1.0,0.0],[5.0,5.0,5.0]]"));
   // Only the reference points count towards the extent, so it shrinks to the single point
   // (10,20,0). Neither the template vertices nor the effect of the matrix widens it.
   EXPECT_EQ(document["metadata"]["geographicalExtent"], json::parse("[10.0,20.0,0.0,10.0,20.0,0.0]"));
}

TEST(UrbanformWriterGeometry, ADefinitionWithoutInstanceLeavesAPlainAggregate) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   std::uint32_t reference = 0;
   // The library knows this reference, but what it returns cannot serve as a template. The writer
   // must then fall back to the aggregate's own parts.
   session.host.session.libraryStore.addGeometry(new TestGeometry(GeometryKind::definitionWithoutInstance), reference);
   auto* aggregate = new TestGeometry(GeometryKind::aggregate);
   aggregate->libraryReferenceValue = reference;
   aggregate->referencePointValue = std::array<double, 3>{10, 20, 0};
   aggregate->appendPart(makeComposite(GeometryKind::multiSurface, {triangle()}));
   auto written = feature("SolitaryVegetationObject", "a", aggregate);
   // Counted once everything is built, so that only geometries made or kept by the write can
   // change the number.
   long geometriesBefore = TestGeometry::alive;
   ASSERT_EQ(session.write(*written), statusSuccess);
   // The definition handed out by the library went back.
   EXPECT_EQ(TestGeometry::alive, geometriesBefore);
   json document = session.closeAndRead();
   const json& geometry = document["CityObjects"]["a"]["geometry"];
   ASSERT_EQ(geometry.size(), 1u) << document.dump();
   EXPECT_EQ(geometry[0]["type"], "MultiSurface");
   // Neither the object nor the document may show a trace of the failed lookup, not even an empty
   // template list.
   EXPECT_FALSE(geometry[0].contains("template"));
   EXPECT_FALSE(document.contains("geometry-templates"));
}

TEST(UrbanformWriterGeometry, ACollectionOfSolidsInsideACollectionAddsItsSolids) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   auto solid = [](double z) { return makeSolid(makeComposite(GeometryKind::compositeSurface, {triangle("", z)})); };
   // The inner collection is of another kind than the outer one. Its two solids are lifted into
   // the outer list ahead of the third, and the outer kind alone decides the written type.
   TestGeometry* inner = makeComposite(GeometryKind::multiSolid, {solid(0), solid(1)});
   TestGeometry* outer = makeComposite(GeometryKind::compositeSolid, {inner, solid(2)});
   setLod(*outer, "2");
   ASSERT_EQ(session.write(*feature("Building", "b", outer)), statusSuccess);
   json geometry = session.closeAndRead()["CityObjects"]["b"]["geometry"][0];
   EXPECT_EQ(geometry["type"], "CompositeSolid");
   // Three solids of one shell of one surface of one ring each.
   EXPECT_EQ(geometry["boundaries"], json::parse("[[[[[0,1,2]]]],[[[[3,4,5]]]],[[[[6,7,8]]]]]"));
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "");
}

// An instance is written as a geometry object of its own, which is impossible once a multi-point
// around it has claimed the object being written. The write must fail as a whole instead of
// leaving the instance out.
TEST(UrbanformWriterGeometry, AnInstanceInsideAClaimedGeometryFails) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   std::uint32_t reference = 0;
   // The definition is itself a multi-point, so its kind would fit the geometry around it; the
   // nesting is refused all the same.
   session.host.session.libraryStore.addGeometry(makeComposite(GeometryKind::multiPoint, {makePoint(0, 0, 0)}), reference);
   auto* instance = new TestGeometry(GeometryKind::aggregate);
   instance->libraryReferenceValue = reference;
   instance->referencePointValue = std::array<double, 3>{0, 0, 0};
   TestGeometry* points = makeComposite(GeometryKind::multiPoint, {instance});
   setLod(*points, "1");
   EXPECT_EQ(session.write(*feature("SolitaryVegetationObject", "a", points)), statusFailure);
   EXPECT_TRUE(session.log.contains("Error writing geometry"));
}

TEST(UrbanformWriterGeometry, PolygonsAndAreasAreLineStrings) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   auto* polygon = new TestGeometry(GeometryKind::polygon);
   // Both rings are given closed, with the first point repeated at the end.
   polygon->outer.reset(makeLine({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}}));
   polygon->holes.emplace_back(makeLine({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}}));
   setLod(*polygon, "1");
   ASSERT_EQ(session.write(*feature("SolitaryVegetationObject", "p", polygon)), statusSuccess);
   json geometry = session.closeAndRead()["CityObjects"]["p"]["geometry"][0];
   EXPECT_EQ(geometry["type"], "MultiLineString");
   // The outer ring and the hole become two plain lines, with nothing to mark the hole. A line
   // string keeps its closing point, which reuses the index of the first vertex, so four points
   // give 0 1 2 0 and the hole continues with 3 4 5 3.
   EXPECT_EQ(geometry["boundaries"], json::parse("[[0,1,2,0],[3,4,5,3]]"));
}

}  // namespace
}  // namespace urbanform::test
