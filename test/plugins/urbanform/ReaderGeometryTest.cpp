// Geometry construction, semantic surfaces and geometry templates of the reader.
#include "ReaderSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

using nlohmann::json;

// The corners of a unit cube: 0 to 3 go round the square at z = 0, and 4 to 7 are the same corners
// at z = 1.
json eightVertices() { return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}; }

/// The geometry the reader builds for one CityObject holding this geometry.
std::string built(ReaderSession& session, json geometry, json document = nullptr) {
   // Null stands for the default document. Callers that need templates or a transform pass their
   // own, and the object is then added to it. The session comes from the caller, who can inspect
   // its log and library afterwards.
   if (document.is_null()) document = cityDocument(json::object(), eightVertices());
   document["CityObjects"]["o"] = cityObject("Building", json::array({geometry}));
   EXPECT_EQ(session.open(document), statusSuccess);
   auto features = session.features();
   // Looks at the last feature, since a metadata feature would come first. "none" covers both a
   // missing feature and a feature without geometry.
   if (features.empty() || !features.back()->geometry()) return "none";
   return describe(*features.back()->geometry());
}

struct GeometryCase {
   std::string name;
   json geometry;
   std::string expected;
};

class UrbanformReaderGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(UrbanformReaderGeometry, BuildsTheHostGeometry) {
   ReaderSession session;
   EXPECT_EQ(built(session, GetParam().geometry), GetParam().expected);
}

// In a surface the first ring is the outline and the next one a hole, and the shells of a solid
// follow the same rule. Null entries in a point list are skipped. An index may be a real or a
// boolean: 2.9 is cut to 2 and true counts as 1. A missing lod leaves the trait empty, and missing
// boundaries give an empty surface. A solid without shells still gets an empty outer shell. Type
// names must match in case, so "multisurface" builds nothing.
INSTANTIATE_TEST_SUITE_P(Types, UrbanformReaderGeometry,
   ::testing::Values(
      GeometryCase{"FlatMultiPoint", {{"type", "MultiPoint"}, {"boundaries", {2, 0}}}, "MultiPoint{cityjson_lod=}[(1 1 0) (0 0 0)]"},
      GeometryCase{"NestedMultiPoint", {{"type", "MultiPoint"}, {"boundaries", {{2}, nullptr, {0}}}},
         "MultiPoint{cityjson_lod=}[(1 1 0) (0 0 0)]"},
      GeometryCase{"IndexAsRealAndBoolean", {{"type", "MultiPoint"}, {"boundaries", {2.9, true}}},
         "MultiPoint{cityjson_lod=}[(1 1 0) (1 0 0)]"},
      GeometryCase{"MultiLineString", {{"type", "MultiLineString"}, {"boundaries", {{0, 1}, {2, 3}}}},
         "MultiCurve{cityjson_lod=}[Line[(0 0 0) (1 0 0)] Line[(1 1 0) (0 1 0)]]"},
      GeometryCase{"SurfaceWithHole", {{"type", "MultiSurface"}, {"lod", 2}, {"boundaries", {{{0, 1, 2, 3}, {4, 5, 6, 7}}}}},
         "MultiSurface{cityjson_lod=2.0}[Face[Line[(0 0 0) (1 0 0) (1 1 0) (0 1 0)] hole:Line[(0 0 1) (1 0 1) (1 1 1) (0 1 1)]]]"},
      GeometryCase{"EmptyMultiSurface", {{"type", "MultiSurface"}}, "MultiSurface{cityjson_lod=}[]"},
      GeometryCase{"CompositeSurface", {{"type", "CompositeSurface"}, {"lod", 1}, {"boundaries", {{{0, 1, 2}}}}},
         "CompositeSurface{cityjson_lod=1.0}[Face[Line[(0 0 0) (1 0 0) (1 1 0)]]]"},
      GeometryCase{"SolidWithInnerShell", {{"type", "Solid"}, {"lod", 1}, {"boundaries", {{{{0, 1, 2}}}, {{{4, 5, 6}}}}}},
         "Solid{cityjson_lod=1.0}[CompositeSurface[Face[Line[(0 0 0) (1 0 0) (1 1 0)]]] hole:CompositeSurface[Face[Line[(0 0 1) (1 0 1) (1 1 1)]]]]"},
      GeometryCase{"SolidWithoutShells", {{"type", "Solid"}, {"lod", 1}, {"boundaries", json::array()}},
         "Solid{cityjson_lod=1.0}[CompositeSurface[]]"},
      GeometryCase{"MultiSolid", {{"type", "MultiSolid"}, {"lod", 1}, {"boundaries", {{{{{0, 1, 2}}}}, {{{{4, 5, 6}}}}}}},
         "MultiSolid{cityjson_lod=1.0}[Solid[CompositeSurface[Face[Line[(0 0 0) (1 0 0) (1 1 0)]]]] Solid[CompositeSurface[Face[Line[(0 0 1) (1 0 1) (1 1 1)]]]]]"},
      GeometryCase{"UnknownType", {{"type", "Polygon"}}, "none"},
      GeometryCase{"LowerCaseType", {{"type", "multisurface"}}, "none"}),
   [](const auto& info) { return info.param.name; });

// An unknown or absent type costs only the geometry: the feature is still delivered and a warning
// names the reason. Two sessions keep the two messages in separate logs.
TEST(UrbanformReaderGeometry, TypeMessages) {
   ReaderSession session;
   EXPECT_EQ(built(session, {{"type", "Polygon"}}), "none");
   EXPECT_EQ(session.log.count(severityWarning, "Unknown geometry type Polygon"), 1u);
   ReaderSession untyped;
   EXPECT_EQ(built(untyped, {{"lod", 1}}), "none");
   EXPECT_EQ(untyped.log.count(severityWarning, "CityObject Geometry type is not set"), 1u);
}

// The values assign a surface to each face by position: 0 and 1 exist, while 7 is past the two
// surfaces and leaves the third face without a name or traits, without failing the read.
TEST(UrbanformReaderGeometry, SemanticSurfacesNameFacesAndCarryTheirTraits) {
   ReaderSession session;
   json geometry = {{"type", "MultiSurface"}, {"lod", 2}, {"boundaries", {{{0, 1, 2}}, {{4, 5, 6}}, {{0, 1, 5}}}},
      {"semantics",
         {{"surfaces", json::array({{{"type", "RoofSurface"}, {"slope", 2.0}, {"storeys", 2}, {"flat", false},
                                        {"material", "tiles"}, {"parent", 1}, {"children", {0}}, {"list", {1}}},
                          {{"type", "+GreenRoof"}}})},
            {"values", {0, 1, 7}}}}};
   EXPECT_EQ(built(session, geometry),
      "MultiSurface{cityjson_lod=2.0}[Face{name=RoofSurface flat=false material=tiles slope=2 storeys=2}"
      "[Line[(0 0 0) (1 0 0) (1 1 0)]] Face{name=+GreenRoof}[Line[(0 0 1) (1 0 1) (1 1 1)]] Face[Line[(0 0 0) (1 0 0) (1 0 1)]]]");
   // Parent and children are dropped with one warning each, which makes two.
   EXPECT_EQ(session.log.count(severityWarning, "Semantic Surface hierarchy (children, parent) is discarded"), 2u);
   // Counted once, for "list" alone: "children" is an array too but already falls under the
   // hierarchy warning.
   EXPECT_EQ(session.log.count(severityWarning, "Semantic Surface attribute type 'array' is not allowed."), 1u);
}

// Both shells assign surface 0 to their face. Only the outer shell is named by it, and the face in
// the hole stays without traits.
TEST(UrbanformReaderGeometry, OnlyTheOuterShellOfASolidGetsSemantics) {
   ReaderSession session;
   json geometry = {{"type", "Solid"}, {"lod", 2}, {"boundaries", {{{{0, 1, 2}}}, {{{4, 5, 6}}}}},
      {"semantics", {{"surfaces", json::array({{{"type", "WallSurface"}}})}, {"values", {{0}, {0}}}}}};
   EXPECT_EQ(built(session, geometry),
      "Solid{cityjson_lod=2.0}[CompositeSurface[Face{name=WallSurface}[Line[(0 0 0) (1 0 0) (1 1 0)]]] "
      "hole:CompositeSurface[Face[Line[(0 0 1) (1 0 1) (1 1 1)]]]]");
}

// Templates index their own vertex list, not the eight vertices of the document.
json withTemplates(const json& templates, const json& templateVertices) {
   json document = cityDocument(json::object(), eightVertices());
   document["geometry-templates"] = {{"templates", templates}, {"vertices-templates", templateVertices}};
   return document;
}

// The matrix has sixteen numbers row by row and scales by 2. The single boundary entry is the
// document vertex at which the template is placed.
json instance(int templatePosition, int vertex) {
   return {{"type", "GeometryInstance"}, {"template", templatePosition}, {"boundaries", {vertex}},
      {"transformationMatrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}};
}

TEST(UrbanformReaderGeometry, InstancesReferToTemplatesRegisteredUnscaled) {
   ReaderSession session;
   json document = withTemplates(json::array({{{"type", "MultiSurface"}, {"lod", 2}, {"boundaries", {{{0, 1, 2}}}}}}),
      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
   // The scale applies to the document's vertices only. The anchor 1000 becomes 1000 times 0.001 =
   // 1, whereas the template keeps (1 2 3) as written.
   document["transform"] = {{"scale", {0.001, 0.001, 0.001}}, {"translate", {0, 0, 0}}};
   document["vertices"] = {{1000, 0, 0}};
   std::string geometry = built(session, instance(0, 0), document);
   const auto& library = session.host.session.libraryStore;
   ASSERT_EQ(library.geometries.size(), 1u);
   EXPECT_EQ(describe(*library.geometries.begin()->second),
      "MultiSurface{cityjson_lod=2.0}[Face[Line[(1 2 3) (4 5 6) (7 8 9)]]]");
   // The instance is an empty aggregate that refers to the template by its library reference, so
   // the template's faces are not copied. The last matrix row is left out, which leaves twelve of
   // the sixteen numbers.
   EXPECT_EQ(geometry, "Aggregate{template=" + std::to_string(library.geometries.begin()->first) +
                          " at=1,0,0 matrix=2,0,0,0,0,2,0,0,0,0,2,0}[]");
}

TEST(UrbanformReaderGeometry, ARefusedTemplateFailsTheOpen) {
   ReaderSession session;
   // Positions count from zero, so this refuses the third of the four templates.
   session.host.session.libraryStore.refuseGeometryAt = 2;
   json point = {{"type", "MultiPoint"}, {"lod", 1}, {"boundaries", {0}}};
   json document = withTemplates(json::array({point, point, point, point}), {{0, 0, 0}});
   document["CityObjects"]["o"] = cityObject("X", json::array({point}));
   EXPECT_EQ(session.open(document), statusFailure);
   EXPECT_EQ(session.log.count(severityError, "Not able to add geometry template #2 to IQLXLibrary"), 1u);
   // Registration stops at the refusal, and the two templates accepted before it stay in the
   // library although the open failed.
   EXPECT_EQ(session.host.session.libraryStore.geometries.size(), 2u);
}

TEST(UrbanformReaderGeometry, ATemplateWithoutSemanticTypeEndsRegistrationQuietly) {
   ReaderSession session;
   json good = {{"type", "MultiSurface"}, {"lod", 1}, {"boundaries", {{{0, 0, 0}}}}};
   // The surface object has no type, which is what ends the registration. The repeated index 0 is
   // merely the only template vertex there is, and the first template uses the same ring without
   // trouble.
   json untyped = {{"type", "MultiSurface"}, {"lod", 1}, {"boundaries", {{{0, 0, 0}}}},
      {"semantics", {{"surfaces", json::array({json::object()})}, {"values", {0}}}}};
   json document = withTemplates(json::array({good, untyped, good}), {{0, 0, 0}});
   // The open still succeeds. Template 2 is well-formed but comes after the faulty one and was
   // never registered, so its instance is built with the reference 0 instead of failing the read.
   EXPECT_EQ(built(session, instance(2, 0), document), "Aggregate{template=0 at=0,0,0 matrix=2,0,0,0,0,2,0,0,0,0,2,0}[]");
   EXPECT_EQ(session.host.session.libraryStore.geometries.size(), 1u);
}

}  // namespace
}  // namespace urbanform::test
