// Projection of geographies into planar geometries through a caller's transform: every kind, the order of mixed
// members, the resource everything comes from, and failures of the transform and of ring closure.
#include "SpatialTestSupport.hpp"

#include "spatial/SpatialCollector.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

// (longitude, latitude) in degrees, unchanged.
class Identity final : public SpatialTransform {
   public:
   std::pair<double, double> Transform(double longitude, double latitude) const override { return {longitude, latitude}; }
};

// A planar scaling, its factor applied to both axes.
class Scale final : public SpatialTransform {
   public:
   // A factor other than 1 shows that the transform's output is really used, which the identity
   // alone could not.
   explicit Scale(double factor) : factor(factor) {}
   std::pair<double, double> Transform(double longitude, double latitude) const override { return {longitude * factor, latitude * factor}; }

   private:
   double factor;
};

class Refusing final : public SpatialTransform {
   public:
   // Throws on the first vertex, which puts the failure in the middle of building a value.
   std::pair<double, double> Transform(double, double) const override { throw std::runtime_error("no projection here"); }
};

// Maps the first vertex it sees elsewhere the second time, so a ring no longer closes.
class Drifting final : public SpatialTransform {
   public:
   // The shift grows by one with each call. For the ring 0 0, 10 0, 10 10, 0 0 the x values become
   // 0, 11, 12 and 3, so the last vertex no longer equals the first.
   std::pair<double, double> Transform(double longitude, double latitude) const override { return {longitude + calls++, latitude}; }

   private:
   // Mutable because Transform is const. Each test needs a new object, since the count carries on
   // from one projection to the next.
   mutable int calls = 0;
};

std::shared_ptr<const Spatial> wkt(const std::string& text) { return WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr); }
std::string printed(const Spatial& value) {
   std::ostringstream out;
   PrintSpatialOperation(out).Print(value);
   return out.str();
}
// The geometry's vertices in visiting order, rounded to 1e-9 against the conversions to and from radians.
class Vertices final : public SpatialPrimitiveOperation {
   public:
   std::vector<std::pair<double, double>> seen;
   // Lines and polygons pass their vertices through here too, so every recorded vertex is rounded
   // the same way and can be compared exactly.
   void ProcessPrimitive(const GeometryCoordinate& c) override { seen.emplace_back(std::round(c.GetX() * 1e9) / 1e9, std::round(c.GetY() * 1e9) / 1e9); }
   void ProcessPrimitive(const GeometryLineString& l) override {
      for (const auto& c : l.GetCoordinates()) ProcessPrimitive(c);
   }
   // Exterior before holes: the expected lists in the cases below are written in this order.
   void ProcessPrimitive(const GeometryPolygon& p) override {
      ProcessPrimitive(p.GetExteriorRing());
      for (const auto& ring : p.GetInteriorRings()) ProcessPrimitive(ring);
   }
   // A geography primitive in a projected value means that a part was not converted. The failure
   // is recorded without stopping the walk, so the other vertices are still collected.
   void ProcessPrimitive(const GeographyCoordinate&) override { ADD_FAILURE() << "a geography vertex in a projection"; }
   void ProcessPrimitive(const GeographyLineString&) override { ADD_FAILURE() << "a geography line in a projection"; }
   void ProcessPrimitive(const GeographyPolygon&) override { ADD_FAILURE() << "a geography polygon in a projection"; }
};
std::vector<std::pair<double, double>> verticesOf(const Spatial& value) {
   Vertices v;
   value.DoSpatialOperation(v);
   return v.seen;
}

}

TEST(SpatialProjection, EveryKindKeepsItsKindAndVertexOrder) {
   struct Case {
      const char* text;
      std::vector<std::pair<double, double>> vertices;
   };
   // The longitude -190 must come out unchanged and not wrapped to 170. Closing vertices are
   // listed too, and empty containers must give an empty value of their own kind.
   const std::vector<Case> cases = {
      {"point(20 10)", {{20, 10}}},
      {"linestring(0 0,1.5 2.25,-190 4)", {{0, 0}, {1.5, 2.25}, {-190, 4}}},
      {"polygon((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))", {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 1}}},
      {"multipoint((20 10),(-5 -6))", {{20, 10}, {-5, -6}}},
      {"multipoint()", {}},
      {"multilinestring((0 0,1 1),(2 2,3 3))", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"multipolygon(((0 0,1 0,1 1,0 0)))", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
      {"geometrycollection(point(1 2),polygon((0 0,1 0,1 1,0 0)),linestring(5 5,6 6),point(3 4))",
       {{1, 2}, {0, 0}, {1, 0}, {1, 1}, {0, 0}, {5, 5}, {6, 6}, {3, 4}}},
      {"geometrycollection()", {}},
   };
   for (const Case& c : cases) {
      auto value = wkt(c.text);
      auto projected = value->AsGeography().Project(Identity(), korvane::pmr::new_delete_resource());
      // The pointer is used on the following lines, so the test stops here if it is null.
      ASSERT_TRUE(projected) << c.text;
      EXPECT_TRUE(projected->IsGeometry()) << c.text;
      // Both families share the same kind codes, so the geography's kind can be compared directly
      // with the geometry's.
      EXPECT_EQ(projected->GetType(), value->GetType()) << c.text;
      EXPECT_EQ(verticesOf(*projected), c.vertices) << c.text;
   }
   // The source geography is a temporary that is gone after this statement, so the projected value
   // must own all it needs.
   auto mixed = wkt("geometrycollection(point(1 2),linestring(5 5,6 6),polygon((0 0,1 0,1 1,0 0)))")->AsGeography().Project(Scale(2), korvane::pmr::new_delete_resource());
   ASSERT_EQ(mixed->GetType(), SpatialTypeMixed);
   std::vector<SpatialType> kinds;
   // The kinds are read in member order: grouping or sorting by the projection would show here.
   for (const auto& member : mixed->AsGeometry().AsMixed()) kinds.push_back(member->GetType());
   EXPECT_EQ(kinds, (std::vector<SpatialType>{SpatialTypePoint, SpatialTypeLineString, SpatialTypePolygon}));
   // The first point (1, 2) is doubled on both axes, giving (2, 4).
   EXPECT_EQ(verticesOf(*mixed).front(), (std::pair<double, double>{2, 4}));
   // No bounds are recorded.
   EXPECT_FALSE(wkt("linestring(0 0,1 1)")->AsGeography().Project(Identity(), korvane::pmr::new_delete_resource())
                   ->AsGeometry().AsLineString().GetPrimitive().GetMin().IsValid());
}

TEST(SpatialProjection, EverythingComesFromTheGivenResource) {
   CountingResource resource;
   // The source is not built from the counting resource, so the counts below belong to the
   // projection alone.
   auto value = wkt("geometrycollection(point(1 2),polygon((0 0,1 0,1 1,0 0),(0.1 0.1,0.2 0.1,0.2 0.2,0.1 0.1)))");
   {
      auto projected = value->AsGeography().Project(Identity(), &resource);
      EXPECT_GT(resource.allocations(), 0u);
      // Blocks are still held while the projected value lives, so the value itself, and not just
      // working memory, comes from the resource.
      EXPECT_GT(resource.outstandingBlocks(), 0u);
   }
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}

TEST(SpatialProjection, FailuresPassThroughAndLeaveNothingBehind) {
   CountingResource resource;
   auto polygon = wkt("polygon((0 0,10 0,10 10,0 0))");
   // The transform's own exception type and message must reach the caller, not wrapped in a
   // library exception.
   EXPECT_EQ(messageOf<std::runtime_error>([&] { polygon->AsGeography().Project(Refusing(), &resource); }), "no projection here");
   EXPECT_EQ(messageOf<SpatialException>([&] { polygon->AsGeography().Project(Drifting(), &resource); }),
             "PolygonPrimitive exterior ring must be closed");
   // Rings already built before either failure must have been given back while the exception
   // passed through.
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
   // Only the 14 characters up to the bracket are compared, because the way through radians can
   // change the last digits of the numbers.
   EXPECT_EQ(printed(*wkt("point(20 10)")->AsGeography().Project(Identity(), korvane::pmr::new_delete_resource())).substr(0, 14), "PointGeometry(");
}
