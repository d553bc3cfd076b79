// Host geometries that CityJSON has no type for (curves, texts, ellipses, triangle strips and fans, meshes,
// rectangle faces, boxes, extrusions, constructive solids) are written through the host's conversions and
// read back by the plug-in's reader with the vertices and faces a direct computation gives.
#include "ReaderSession.h"
#include "WriterSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace urbanform::test {
namespace {

using nlohmann::json;
using Position = std::array<double, 3>;
using Ring = std::vector<Position>;

// The meaning of the shape numbers depends on the kind, as the expected values below show: radius,
// start angle and sweep for an arc, length and end curvature for a clothoid, two half axes for an
// ellipse, two edge vectors for a rectangle face, the opposite corner for a box, and the sweep
// vector for an extrusion.
TestGeometry* shaped(GeometryKind kind, Position at, std::vector<double> shape, std::vector<TestGeometry*> parts = {}) {
   TestGeometry* geometry = makeComposite(kind, std::move(parts));
   geometry->coordinates = at;
   geometry->shape = std::move(shape);
   return geometry;
}

/// Every line of a read geometry as a ring of its points, and every point outside a line on its own.
void collectRings(const TestGeometry& geometry, std::vector<Ring>& rings) {
   if (geometry.geometryKind == GeometryKind::point) {
      rings.push_back({geometry.coordinates});
      return;
   }
   // Returning here keeps the points of a line from being collected a second time as rings of
   // their own.
   if (geometry.geometryKind == GeometryKind::line) {
      Ring ring;
      for (const auto& point : geometry.parts) ring.push_back(point->coordinates);
      rings.push_back(ring);
      return;
   }
   // The outer part comes before holes and parts, so rings that are not sorted later keep the
   // order in which they were written.
   if (geometry.outer) collectRings(*geometry.outer, rings);
   for (const auto& hole : geometry.holes) collectRings(*hole, rings);
   for (const auto& part : geometry.parts) collectRings(*part, rings);
}

// Counts a geometry together with everything it owns, including the derived geometry it may keep
// after a conversion. The result can therefore grow during a write, and the test compares it with
// the global count of living geometries.
long treeSize(const TestGeometry& geometry) {
   long size = 1 + (geometry.outer ? treeSize(*geometry.outer) : 0) + (geometry.derived ? treeSize(*geometry.derived) : 0);
   for (const auto& hole : geometry.holes) size += treeSize(*hole);
   for (const auto& part : geometry.parts) size += treeSize(*part);
   return size;
}

/// Rings of a surface start at their least corner, keeping their direction; faces in any order.
std::vector<Ring> normalised(std::vector<Ring> rings, bool surfaces) {
   // Curves and points are compared as they stand, because their start, direction and order are
   // part of the result.
   if (!surfaces) return rings;
   // Rotating changes the start but not the direction, so a face turned inside out still fails the
   // comparison. For example (1,0,0), (0,0,0), (0,1,0) becomes (0,0,0), (0,1,0), (1,0,0). Rings
   // must come without a repeated closing point, which would end up in the middle.
   for (Ring& ring : rings) std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
   std::sort(rings.begin(), rings.end());
   return rings;
}

std::string show(const std::vector<Ring>& rings) {
   std::string text;
   for (const Ring& ring : rings) {
      text += "[";
      for (const Position& p : ring) text += "(" + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + ")";
      text += "]";
   }
   return text;
}

// Compares position by position, so both sides must be normalised in the same way beforehand. The
// size checks come first because the loops index b with the bounds of a. The tolerance applies to
// each axis, not to the distance.
bool near(const std::vector<Ring>& a, const std::vector<Ring>& b, double tolerance) {
   if (a.size() != b.size()) return false;
   for (std::size_t r = 0; r < a.size(); ++r) {
      if (a[r].size() != b[r].size()) return false;
      for (std::size_t p = 0; p < a[r].size(); ++p)
         for (int axis = 0; axis < 3; ++axis)
            if (std::fabs(a[r][p][axis] - b[r][p][axis]) > tolerance) return false;
   }
   return true;
}

/// The sample of a curve at curveSegments even steps of its parameter.
Ring sampled(const std::function<Position(double)>& at) {
   // Both ends are included, which gives curveSegments + 1 points. The cast makes the division a
   // floating one, so the parameter runs evenly from 0 to 1.
   Ring ring;
   for (int step = 0; step <= curveSegments; ++step) ring.push_back(at(static_cast<double>(step) / curveSegments));
   return ring;
}

// Uses gamma(n + 1) = n!, so binomial(3, 1) is 6 / (1 * 2) = 3.
double binomial(int n, int k) { return std::tgamma(n + 1) / (std::tgamma(k + 1) * std::tgamma(n - k + 1)); }

/// The clothoid's position at arc length s by Simpson's rule on a fine grid.
Position clothoidAt(double s, double length, double endCurvature) {
   // Simpson's rule needs an even number of steps.
   constexpr int steps = 2000;
   double h = s / steps, x = 0, y = 0;
   for (int k = 0; k <= steps; ++k) {
      // The curvature grows evenly from 0 to endCurvature, so the heading is its integral up to u.
      // With length 10 and end curvature 0.1 the heading at the end is 0.1 * 100 / 20 = 0.5
      // radians.
      double u = k * h, heading = endCurvature * u * u / (2 * length);
      // Simpson weights run 1, 4, 2, 4, ..., 4, 1; the common factor h / 3 is applied once at the
      // end. For s = 0 the step h is 0, and the result is the origin.
      double weight = (k == 0 || k == steps) ? 1 : (k % 2 == 1 ? 4 : 2);
      x += weight * std::cos(heading);
      y += weight * std::sin(heading);
   }
   return {x * h / 3, y * h / 3, 0};
}

/// The six faces of the box between two corners, each seen counter-clockwise from outside.
std::vector<Ring> boxFaces(Position a, Position b) {
   // A 0 picks the coordinate of the first corner and a 1 that of the second, so a must be the
   // lesser corner on every axis for the faces to point outwards.
   auto corner = [&](int x, int y, int z) { return Position{x ? b[0] : a[0], y ? b[1] : a[1], z ? b[2] : a[2]}; };
   return {{corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0)}, {corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)},
      {corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)}, {corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)},
      {corner(1, 1, 0), corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1)}, {corner(0, 1, 0), corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1)}};
}

std::vector<TestGeometry*> points(const std::vector<Position>& positions) {
   std::vector<TestGeometry*> made;
   for (const Position& p : positions) made.push_back(makePoint(p[0], p[1], p[2]));
   return made;
}

// The geometry is a factory and not an object, because the feature under test takes ownership of
// what it gets and the test counts living geometries. When surfaces is true, the start of a ring
// and the order of the faces do not matter in the comparison.
struct ConvertedCase {
   std::string name;
   std::function<TestGeometry*()> geometry;
   std::string cityJsonType;
   std::function<std::vector<Ring>()> expected;
   bool surfaces;
};

// The outer lambdas capture by value because they run long after this function has returned and
// its local points are gone.
std::vector<ConvertedCase> convertedCases() {
   const Position origin{10, 20, 5};
   // The last point is lifted out of the plane, so a conversion that loses the height would be
   // noticed.
   std::vector<Position> stripPoints{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 1}};
   std::vector<Position> fanPoints{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 1}};
   return {
      {"Arc", [=] { return shaped(GeometryKind::arc, origin, {3, 0.25, M_PI}); }, "MultiLineString",
         [=] {
            // The arc has radius 3, starts at angle 0.25 and sweeps half a turn. The inner lambda
            // may capture by reference, since sampled calls it before returning.
            return std::vector<Ring>{sampled([&](double t) {
               return Position{origin[0] + 3 * std::cos(0.25 + t * M_PI), origin[1] + 3 * std::sin(0.25 + t * M_PI), origin[2]};
            })};
         },
         false},
      {"Path",
         [] {
            // The second line starts where the first one ends. The joint (1,1,0) must appear only
            // once, so three and two points give a line of four.
            return makeComposite(GeometryKind::path, {makeLine({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), makeLine({{1, 1, 0}, {2, 1, 1}})});
         },
         "MultiLineString", [] { return std::vector<Ring>{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 1}}}; }, false},
      {"Clothoid", [] { return shaped(GeometryKind::clothoid, {0, 0, 0}, {10, 0.1}); }, "MultiLineString",
         [] { return std::vector<Ring>{sampled([](double t) { return clothoidAt(10 * t, 10, 0.1); })}; }, false},
      {"Bezier", [] { return makeComposite(GeometryKind::bezier, points({{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}})); },
         "MultiLineString",
         [] {
            // The Bernstein form serves as the independent computation. At t = 0.5 the weights are
            // 1/8, 3/8, 3/8 and 1/8, which gives (2, 1.5, 0.625). At t = 0 and t = 1 it relies on
            // std::pow(0, 0) being 1, so the curve starts and ends on the outer control points.
            std::vector<Position> control{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}};
            return std::vector<Ring>{sampled([&](double t) {
               Position p{0, 0, 0};
               for (int k = 0; k < 4; ++k)
                  for (int axis = 0; axis < 3; ++axis)
                     p[axis] += binomial(3, k) * std::pow(t, k) * std::pow(1 - t, 3 - k) * control[k][axis];
               return p;
            })};
         },
         false},
      {"Text", [=] { return shaped(GeometryKind::text, origin, {}); }, "MultiPoint", [=] { return std::vector<Ring>{{origin}}; }, false},
      {"MultiText",
         [=] { return makeComposite(GeometryKind::multiText, {shaped(GeometryKind::text, origin, {}), shaped(GeometryKind::text, {1, 2, 3}, {})}); },
         "MultiPoint", [=] { return std::vector<Ring>{{origin}, {{1, 2, 3}}}; }, false},
      {"Ellipse", [=] { return shaped(GeometryKind::ellipse, origin, {4, 2}); }, "MultiLineString",
         [=] {
            Ring ring;
            for (int step = 0; step <= ellipseSegments; ++step) {
               // The modulo takes the last step back to angle 0, so the closing point equals the
               // first one exactly, without rounding error from the sine of a full turn.
               double angle = 2 * M_PI * (step % ellipseSegments) / ellipseSegments;
               ring.push_back({origin[0] + 4 * std::cos(angle), origin[1] + 2 * std::sin(angle), origin[2]});
            }
            return std::vector<Ring>{ring};
         },
         false},
      {"TriangleStrip", [=] { return makeComposite(GeometryKind::triangleStrip, points(stripPoints)); }, "CompositeSurface",
         [=] {
            // Every second triangle turns the other way round, so that all face one side.
            std::vector<Ring> faces;
            // Five points give three triangles with the point indices 0 1 2, then 2 1 3 with the
            // first two swapped, then 2 3 4.
            for (std::size_t i = 2; i < stripPoints.size(); ++i)
               faces.push_back(i % 2 == 0 ? Ring{stripPoints[i - 2], stripPoints[i - 1], stripPoints[i]}
                                          : Ring{stripPoints[i - 1], stripPoints[i - 2], stripPoints[i]});
            return faces;
         },
         true},
      {"TriangleFan", [=] { return makeComposite(GeometryKind::triangleFan, points(fanPoints)); }, "CompositeSurface",
         [=] {
            // Every triangle starts at the first point, so four points give the two triangles 0 1
            // 2 and 0 2 3.
            return std::vector<Ring>{{fanPoints[0], fanPoints[1], fanPoints[2]}, {fanPoints[0], fanPoints[2], fanPoints[3]}};
         },
         true},
      {"Mesh",
         [] {
            TestGeometry* mesh = makeComposite(GeometryKind::mesh, points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
            // The triples index into the mesh's points and form a tetrahedron whose faces turn
            // counter-clockwise seen from outside. The expected rings spell out the same triples
            // as coordinates.
            mesh->triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
            return mesh;
         },
         "CompositeSurface",
         [] {
            return std::vector<Ring>{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
               {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
         },
         true},
      {"RectangleFace", [=] { return shaped(GeometryKind::rectangleFace, origin, {2, 0, 0, 0, 0, 3}); }, "CompositeSurface",
         [] { return std::vector<Ring>{{{10, 20, 5}, {12, 20, 5}, {12, 20, 8}, {10, 20, 8}}}; }, true},
      {"Box", [] { return shaped(GeometryKind::box, {1, 2, 3}, {4, 6, 9}); }, "Solid", [] { return boxFaces({1, 2, 3}, {4, 6, 9}); }, true},
      {"Extrusion",
         [] {
            TestGeometry* extrusion = shaped(GeometryKind::extrusion, {0, 0, 0}, {0, 0, 2});
            // The base is a closed line that repeats its first point, while the expected faces
            // name each corner once.
            extrusion->outer.reset(makeLine({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {0, 0, 0}}));
            return extrusion;
         },
         "Solid",
         [] {
            // The base is reversed so that it faces down and the top keeps its direction. One side
            // follows for each of the three base edges, five faces in all.
            return std::vector<Ring>{{{0, 0, 0}, {0, 4, 0}, {3, 0, 0}}, {{0, 0, 2}, {3, 0, 2}, {0, 4, 2}}, {{0, 0, 0}, {3, 0, 0}, {3, 0, 2}, {0, 0, 2}},
               {{3, 0, 0}, {0, 4, 0}, {0, 4, 2}, {3, 0, 2}}, {{0, 4, 0}, {0, 0, 0}, {0, 0, 2}, {0, 4, 2}}};
         },
         true},
      {"ConstructiveSolid",
         [] {
            // The boxes lie apart, with x from 0 to 1 and from 2 to 3, so combining them cuts
            // nothing away and the result is simply the twelve faces of both.
            return makeComposite(GeometryKind::constructiveSolid,
               {shaped(GeometryKind::box, {0, 0, 0}, {1, 1, 1}), shaped(GeometryKind::box, {2, 0, 0}, {3, 1, 2})});
         },
         "MultiSolid",
         [] {
            std::vector<Ring> faces = boxFaces({0, 0, 0}, {1, 1, 1});
            std::vector<Ring> second = boxFaces({2, 0, 0}, {3, 1, 2});
            faces.insert(faces.end(), second.begin(), second.end());
            return faces;
         },
         true},
   };
}

class UrbanformConvertedGeometry : public ::testing::TestWithParam<ConvertedCase> {};

TEST_P(UrbanformConvertedGeometry, IsWrittenAsTheHostConvertsItAndReadsBack) {
   const ConvertedCase& given = GetParam();
   WriterSession writer;
   ASSERT_EQ(writer.open(), statusSuccess);
   // The feature takes ownership below, but this pointer stays valid as long as the feature lives
   // and is used again after the write.
   TestGeometry* geometry = given.geometry();
   setLod(*geometry, "2");
   auto feature = std::make_unique<TestFeature>();
   feature->typeName = "CityFurniture";
   feature->attributes["fid"] = std::string("o");
   feature->geometryValue.reset(geometry);
   // Taking off the geometry's own size leaves the count of unrelated geometries. Adding the size
   // measured after the write allows for a derived geometry: if a box gains n parts, both sides of
   // the check rise by n, while a leaked temporary raises only the living count.
   long geometriesBefore = TestGeometry::alive - treeSize(*geometry);
   // The last log message is shown on failure; the check for an empty log is needed because back()
   // requires an element.
   ASSERT_EQ(writer.write(*feature), statusSuccess) << (writer.log.messages.empty() ? "" : writer.log.messages.back().text);
   // What the host made for the visit went back; what an ellipse, a box or an extrusion keeps stays with it.
   EXPECT_EQ(TestGeometry::alive, geometriesBefore + treeSize(*geometry));
   json document = writer.closeAndRead();
   const json& written = document["CityObjects"]["o"]["geometry"];
   ASSERT_EQ(written.size(), 1u) << document.dump();
   EXPECT_EQ(written[0]["type"], given.cityJsonType);
   EXPECT_EQ(schemaErrors(writer.path, "2.0"), "");
   EXPECT_TRUE(writer.host.session.visitorLog.messages.empty());

   ReaderSession reader;
   ASSERT_EQ(reader.openPath(writer.path), statusSuccess);
   auto features = reader.features();
   // The object is looked up by its type, so the test does not depend on its place among the
   // features read.
   auto read = std::find_if(features.begin(), features.end(), [](const auto& f) { return f->typeName == "CityFurniture"; });
   ASSERT_NE(read, features.end());
   ASSERT_NE((*read)->geometry(), nullptr);
   std::vector<Ring> rings;
   collectRings(static_cast<const TestGeometry&>(*(*read)->geometry()), rings);
   // Expected and read rings go through the same normalisation, because near compares them index
   // by index.
   std::vector<Ring> expected = normalised(given.expected(), given.surfaces);
   rings = normalised(rings, given.surfaces);
   // The writer keeps nine digits; the test host's clothoid integrates on a coarser grid.
   double tolerance = given.name == "Clothoid" ? 1e-4 : 1e-8;
   EXPECT_TRUE(near(rings, expected, tolerance)) << "read " << show(rings) << "\nexpected " << show(expected);
}

// The case names become part of the test names, where GoogleTest demands unique names without
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, UrbanformConvertedGeometry, ::testing::ValuesIn(convertedCases()),
   [](const ::testing::TestParamInfo<ConvertedCase>& info) { return info.param.name; });

TEST(UrbanformConvertedGeometry, AGeometryTheHostCannotConvertFailsTheFeature) {
   WriterSession writer;
   ASSERT_EQ(writer.open(), statusSuccess);
   // An arc without its measures and an ellipse without its axes give the host nothing to convert.
   for (GeometryKind kind : {GeometryKind::arc, GeometryKind::ellipse, GeometryKind::box}) {
      // The empty shape also leaves the box without its second corner.
      TestGeometry* geometry = shaped(kind, {0, 0, 0}, {});
      setLod(*geometry, "2");
      auto feature = std::make_unique<TestFeature>();
      feature->typeName = "CityFurniture";
      feature->geometryValue.reset(geometry);
      // Cleared for each kind, since the same writer is reused and a message left from the
      // previous one would satisfy the check below.
      writer.log.messages.clear();
      EXPECT_EQ(writer.write(*feature), statusFailure);
      EXPECT_TRUE(writer.log.contains("Error writing geometry"));
   }
}

}  // namespace
}  // namespace urbanform::test
