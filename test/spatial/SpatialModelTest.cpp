// The value tree: hashing and hash-based equality against an independent fold, casts, primitives, bounds and
// collections.
#include "SpatialTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// The hash steps written out again, independently of the library.
uint64_t end(uint64_t x) {
   // A bijective-looking shuffle is not assumed here: the expected hashes only need these three
   // steps to be the same as the library's. The unsigned product wraps modulo 2^64, which is well
   // defined.
   x ^= x >> 23;
   x *= 0x2127599bf4325c37ULL;
   return x ^ (x >> 47);
}
// The new value is scrambled before it meets the accumulator, and the product then carries the
// accumulator into the next step. This makes the fold depend on the order of its inputs.
uint64_t mix(uint64_t acc, uint64_t v) { return (end(v) ^ acc) * 0x880355f21e6d1965ULL; }
uint64_t mixDouble(uint64_t acc, double d) {
   // Negative zero compares equal to 0, so this turns it into positive zero. The two have
   // different bit patterns and would otherwise give different hashes for the same place.
   if (d == 0) d = 0;
   uint64_t bits;
   std::memcpy(&bits, &d, 8);
   return mix(acc, bits);
}
constexpr uint64_t seed = 0x4123ef1d38d7b16cULL;
// Latitude comes first for geographies, and both values are in radians.
uint64_t coordinateHash(double a, double b) { return end(mixDouble(mixDouble(seed, a), b)); }
// The family flag folds in as 1 for geography and 0 for geometry, followed by the kind code and
// then the finished hash of the content.
uint64_t valueHash(bool geography, uint64_t type, uint64_t body) { return end(mix(mix(mix(seed, geography), type), body)); }
// The count goes in before the coordinates, so the border between two rings affects the result and
// not just the run of vertices. The state is returned without the closing step, so a polygon can
// pass it on to its next ring.
uint64_t lineFold(uint64_t h, const std::vector<std::pair<double, double>>& radians) {
   h = mix(h, radians.size());
   for (auto [lat, lon] : radians) h = mix(h, coordinateHash(lat, lon));
   return h;
}

korvane::pmr::polymorphic_allocator<char> heap() { return korvane::pmr::new_delete_resource(); }

}

namespace centroidFixture {
// Exterior vertices at longitudes 0, 30, 60 on the equator (their mean points at 30), a hole far away.
std::shared_ptr<const PolygonGeography> polygon() {
   using Rings = std::vector<GeographyCoordinateVector, korvane::pmr::polymorphic_allocator<GeographyCoordinateVector>>;
   Rings holes(heap());
   // The hole lies near latitude 50, so counting its vertices would pull the centroid visibly off
   // the equator.
   holes.push_back(degreeVector({{10, 50}, {11, 50}, {11, 51}, {10, 50}}, korvane::pmr::new_delete_resource()));
   return PolygonGeography::MakeAsVector(degreeVector({{0, 0}, {30, 0}, {60, 0}, {0, 0}}, korvane::pmr::new_delete_resource()), std::move(holes), heap());
}
}

// Expected values are rebuilt with the helpers above instead of being stored as constants. The
// kind codes used are 1 for a point, 2 for a line, 3 for a polygon, 4 for a multipoint and 7 for a
// mixed value.
TEST(SpatialModel, HashesFollowTheFold) {
   PointGeography p(GeographyCoordinate(Latitude(0.25), Longitude(-1.5)));
   EXPECT_EQ(p.Hash(), valueHash(true, 1, coordinateHash(0.25, -1.5)));

   auto line = LineStringGeography::MakeAsVector(MakeGeographyCoordinateVector({{0.1, 0.2}, {0.3, 0.4}}, heap()), heap());
   EXPECT_EQ(line->Hash(), valueHash(true, 2, end(lineFold(seed, {{0.1, 0.2}, {0.3, 0.4}}))));

   // These pairs feed the expected fold and must stay equal to the vertices given to the polygon
   // below.
   std::vector<std::pair<double, double>> outer = {{0, 0}, {0, 0.1}, {0.1, 0.1}, {0, 0}}, hole = {{0.01, 0.01}, {0.01, 0.02}, {0.02, 0.02}, {0.01, 0.01}};
   using Rings = std::vector<GeographyCoordinateVector, korvane::pmr::polymorphic_allocator<GeographyCoordinateVector>>;
   Rings interiors(heap());
   interiors.push_back(MakeGeographyCoordinateVector({{0.01, 0.01}, {0.01, 0.02}, {0.02, 0.02}, {0.01, 0.01}}, heap()));
   auto polygon = PolygonGeography::MakeAsVector(MakeGeographyCoordinateVector({{0, 0}, {0, 0.1}, {0.1, 0.1}, {0, 0}}, heap()), std::move(interiors), heap());
   // The exterior starts from the seed, the hole continues from the exterior's state, and the
   // closing step runs once after both.
   EXPECT_EQ(polygon->Hash(), valueHash(true, 3, end(lineFold(lineFold(seed, outer), hole))));

   // Multi values add their element terms, so the element order does not matter.
   MultiPointGeography mp(MakeGeographyCoordinateVector({{0.1, 0.2}, {0.3, 0.4}}, heap()), heap());
   MultiPointGeography reversed(MakeGeographyCoordinateVector({{0.3, 0.4}, {0.1, 0.2}}, heap()), heap());
   // The header folds geography (1), kind (4) and element count (2). It is both the start of the
   // sum and the state that the finished sum is folded into.
   uint64_t h0 = mix(mix(mix(seed, 1), 4), 2);
   // Addition modulo 2^64 gives the same total in either order, which is why the reversed
   // multipoint compares equal.
   uint64_t sum = h0 + coordinateHash(0.1, 0.2) + coordinateHash(0.3, 0.4);
   EXPECT_EQ(mp.Hash(), end(mix(h0, sum)));
   EXPECT_TRUE(mp == reversed);
   // A mixed element adds its kind code folded with its primitive hash.
   using Members = SpatialCollection<std::shared_ptr<const SingularGeography>>::Vector;
   Members members(heap());
   members.push_back(MakeSpatial<PointGeography>(heap(), GeographyCoordinate(Latitude(0.1), Longitude(0.2))));
   members.push_back(line);
   MixedGeography mixed(std::move(members), heap());
   uint64_t m0 = mix(mix(mix(seed, 1), 7), 2);
   // Here the kind code is the accumulator and the member's own hash is the value folded in: 1 for
   // the point, 2 for the line. The member's full value hash, with its family flag, is not used.
   uint64_t terms = m0 + mix(1, coordinateHash(0.1, 0.2)) + mix(2, end(lineFold(seed, {{0.1, 0.2}, {0.3, 0.4}})));
   EXPECT_EQ(mixed.Hash(), end(mix(m0, terms)));
   // A line does depend on its order.
   auto back = LineStringGeography::MakeAsVector(MakeGeographyCoordinateVector({{0.3, 0.4}, {0.1, 0.2}}, heap()), heap());
   EXPECT_FALSE(*line == *back);
}

// Two values are equal when their hashes are equal, so the hash must separate families and kinds
// but not the two zeros.
TEST(SpatialModel, EqualityAndOrderAreThoseOfTheHash) {
   UnknownSpatial u1, u2;
   PointGeography emptyPoint;
   PointGeography plusZero(GeographyCoordinate(Latitude(0.0), Longitude(1.0))), minusZero(GeographyCoordinate(Latitude(-0.0), Longitude(1.0)));
   PointGeometry planar(GeometryCoordinate(0.0, 1.0));
   EXPECT_TRUE(u1 == u2);
   EXPECT_TRUE(u1 != emptyPoint);
   EXPECT_TRUE(plusZero == minusZero);
   // The numbers match, but one value is a geography and the other a geometry, and the family is
   // part of the hash.
   EXPECT_TRUE(plusZero != planar);
   const Spatial* values[] = {&u1, &emptyPoint, &plusZero, &planar};
   // For all sixteen ordered pairs, including each value with itself, neither being less must mean
   // the same as being equal. Sorted containers and equality then agree on what a duplicate is.
   for (auto* a : values)
      for (auto* b : values) EXPECT_EQ(!(*a < *b) && !(*b < *a), *a == *b);
   // An identifying value carries only a hash, and that is enough to equal the real point it was
   // taken from.
   IdentifyingSpatial id(plusZero.Hash());
   EXPECT_TRUE(id == plusZero);
   IdentifyingSpatial zero1(0), zero2(0);
   // A given hash of 0 is not kept as 0. Both objects must get the same replacement, or equal
   // identifiers would stop matching.
   EXPECT_NE(zero1.Hash(), 0u);
   EXPECT_EQ(zero1.Hash(), zero2.Hash());
}

TEST(SpatialModel, CachedHashTravelsWithCopiesAndIsSetOnce) {
   PointGeography p(GeographyCoordinate(Latitude(0.5), Longitude(0.5)));
   // Construction does not compute the hash; the first call to Hash does and stores it in the
   // object.
   EXPECT_FALSE(p.HasHash());
   p.Hash();
   // The copy receives the stored hash, so setting another one on it must fail just as it would on
   // the original.
   PointGeography copy(p);
   EXPECT_TRUE(copy.HasHash());
   try {
      copy.SetHash(7);
      FAIL();
   } catch (const SpatialConstViolationException& e) {
      EXPECT_EQ(e.GetErrorMessage(), "The Spatial object already has a hash value");
   }
   PointGeography fresh(GeographyCoordinate(Latitude(0.5), Longitude(0.5)));
   // A hash set before the first call is taken on trust and returned later without being compared
   // with the content. The caller must therefore supply the right one.
   fresh.SetHash(7);
   EXPECT_EQ(fresh.Hash(), 7u);
}

TEST(SpatialModel, KindNamesAndCasts) {
   EXPECT_STREQ(Spatial::OGCTypeName(SpatialTypeUnknown), "UNKNOWN");
   EXPECT_STREQ(Spatial::OGCTypeName(SpatialTypeIdentifying), "UNKNOWN");
   // A number outside the known kinds must give the fallback name too, so the lookup cannot index
   // a table unchecked.
   EXPECT_STREQ(Spatial::OGCTypeName(static_cast<SpatialType>(200)), "UNKNOWN");
   EXPECT_STREQ(Spatial::OGCTypeName(SpatialTypeMultiLineString), "MULTILINESTRING");
   PointGeography point;
   PointGeometry planar;
   // The casts return references to the object itself, not copies, so the address stays the same.
   EXPECT_EQ(&point.AsGeography().AsPoint(), &point);
   auto message = [](auto&& f) { return messageOf<SpatialCastException>(f); };
   // The message names the class and method of the cast that failed. The family is checked first,
   // and the kind only on the family's own class.
   EXPECT_EQ(message([&] { planar.AsGeography(); }), "Spatial::AsGeography: not a Geography");
   EXPECT_EQ(message([&] { point.AsGeometry(); }), "Spatial::AsGeometry: not a Geometry");
   EXPECT_EQ(message([&] { point.AsGeography().AsPolygon(); }), "Geography::AsPolygon: not a PolygonGeography");
   EXPECT_EQ(message([&] { point.AsGeography().AsMixed(); }), "Geography::AsMixed: not a MixedGeography");
   EXPECT_EQ(message([&] { planar.AsGeometry().AsMultiPoint(); }), "Geometry::AsMultiPoint: not a MultiPointGeometry");
   try {
      point.AsGeography().AsLineString();
   } catch (const std::logic_error& e) {
      // The exception is caught through its standard base, std::logic_error, and the cast then
      // checks that it is the library's own type.
      EXPECT_NE(dynamic_cast<const GeographyCastException*>(&e), nullptr);
   }
}

TEST(SpatialModel, PrimitiveRules) {
   auto message = [](auto&& f) { return messageOf<SpatialException>(f); };
   using Rings = std::vector<GeographyCoordinateVector, korvane::pmr::polymorphic_allocator<GeographyCoordinateVector>>;
   // The initialiser lists do not own their elements, so the coordinates have to be copied into
   // vectors before the calling expression ends.
   auto polygon = [&](std::initializer_list<std::pair<double, double>> outer, std::vector<std::initializer_list<std::pair<double, double>>> holes) {
      Rings interiors(heap());
      for (auto& h : holes) interiors.push_back(MakeGeographyCoordinateVector(h, heap()));
      return PolygonGeography::MakeAsVector(MakeGeographyCoordinateVector(outer, heap()), std::move(interiors), heap());
   };
   EXPECT_EQ(message([&] { LineStringGeography::MakeAsVector(MakeGeographyCoordinateVector({{0.1, 0.1}}, heap()), heap()); }),
             "LineStringPrimitive must have at least two coordinates");
   // Only the number of coordinates counts: two equal ones are accepted. The helper reports "no
   // exception" when the call returns normally.
   EXPECT_EQ(message([&] { LineStringGeography::MakeAsVector(MakeGeographyCoordinateVector({{0.1, 0.1}, {0.1, 0.1}}, heap()), heap()); }),
             "no exception");
   // A ring that goes out and straight back is accepted, since it is closed even though it covers
   // no area.
   EXPECT_EQ(message([&] { polygon({{0, 0}, {0, 0.1}, {0, 0}}, {}); }), "no exception");
   // Four vertices are not enough by themselves: the last is (0.1, 0) and the first is (0, 0), so
   // the ring is open.
   EXPECT_EQ(message([&] { polygon({{0, 0}, {0, 0.1}, {0.1, 0.1}, {0.1, 0}}, {}); }), "PolygonPrimitive exterior ring must be closed");
   EXPECT_EQ(message([&] { polygon({{0, 0}, {0, 0.1}, {0.1, 0.1}, {0, 0}}, {{{0, 0}, {0, 0.01}, {0.01, 0.01}}}); }),
             "PolygonPrimitive interior rings must be closed");
   EXPECT_EQ(message([&] { GeographyPolygonRingList(heap()).ToPolygon(); }), "PolygonPrimitive must have an exterior ring");
   // The argument is a null pointer to a collection, which is refused. A collection with no
   // elements is a different matter and is allowed, as the bounds test shows.
   EXPECT_EQ(message([&] { MultiPointGeography(std::shared_ptr<const SpatialCollection<GeographyCoordinate>>()); }), "Invalid argument");
}

TEST(SpatialModel, Bounds) {
   GeographyCoordinate min, max;
   PointGeography empty;
   // An empty point still counts as one coordinate, so a count above zero does not mean that
   // bounds exist.
   EXPECT_EQ(empty.GetCoordinateCount(), 1u);
   EXPECT_FALSE(empty.GetBounds(min, max));
   Geography::BoundsList list(heap());
   empty.GetBounds(list);
   EXPECT_TRUE(list.empty());

   auto line = LineStringGeography::MakeAsVector(MakeGeographyCoordinateVector({{0.1, 0.2}, {0.3, 0.4}}, heap()), heap());
   // The line was made without bounds, and they are not worked out from its vertices on request.
   // The call returns false and leaves the minimum empty.
   EXPECT_FALSE(line->GetBounds(min, max));
   EXPECT_TRUE(min.IsEmpty());

   MultiPointGeography noPoints(heap());
   EXPECT_EQ(noPoints.GetCount(), 0u);
   EXPECT_FALSE(noPoints.GetBounds(min, max));

   GeographyCoordinate a(Latitude(0.1), Longitude(0.2));
   using Members = std::vector<std::shared_ptr<const SingularGeography>, korvane::pmr::polymorphic_allocator<std::shared_ptr<const SingularGeography>>>;
   Members members(heap());
   members.push_back(MakeSpatial<PointGeography>(heap(), a));
   members.push_back(line);
   members.push_back(MakeSpatial<PointGeography>(heap()));
   MixedGeography mixed(std::move(members), heap());
   // The list is still empty at this point, because the empty point above added nothing, so the
   // entries counted next come from the mixed value alone.
   mixed.GetBounds(list);
   // Three members give two entries: the point gives its own position, the line gives an empty
   // pair because its bounds are unknown, and the empty point gives nothing.
   ASSERT_EQ(list.size(), 2u);
   EXPECT_TRUE(list[0].first == a);
   EXPECT_TRUE(list[1].first.IsEmpty());
}

TEST(SpatialModel, Centroid) {
   // Input is in degrees with longitude first, while the coordinate classes hold radians. The
   // check below converts back, hence its tolerance of 1e-9.
   auto centroid = [](std::initializer_list<std::pair<double, double>> lonLat) {
      MultiPointGeography mp(degreeVector(lonLat, korvane::pmr::new_delete_resource()), heap());
      return mp.GetCentroid(heap());
   };
   auto expectDegrees = [](const GeographyCoordinate& c, double lon, double lat) {
      EXPECT_NEAR(c.GetLongitude().Get() * 180 / 3.141592653589793, lon, 1e-9);
      EXPECT_NEAR(c.GetLatitude().Get() * 180 / 3.141592653589793, lat, 1e-9);
   };
   expectDegrees(centroid({{0, 0}, {90, 0}}), 45, 0);
   // These two points are exact opposites, so their directions cancel and no middle is defined.
   // The expected answer is the first point.
   expectDegrees(centroid({{10, 20}, {-170, -20}}), 10, 20);
   // Four points spread evenly round the equator cancel as well, but here the expected answer is
   // the south pole. Changing the centroid arithmetic can easily change these two results.
   expectDegrees(centroid({{0, 0}, {90, 0}, {180, 0}, {-90, 0}}), 0, -90);
   EXPECT_TRUE(centroid({}).IsEmpty());
   PointGeography p(degrees(30, 40));
   expectDegrees(p.GetCentroid(heap()), 30, 40);
   // A polygon counts each exterior vertex once (not the closing one) and its holes not at all.
   auto polygon = centroidFixture::polygon();
   expectDegrees(polygon->GetCentroid(heap()), 30, 0);
}

TEST(SpatialModel, EmptyCollection) {
   EmptySpatialCollection<GeographyCoordinate> empty(korvane::pmr::new_delete_resource());
   // With begin equal to end, a loop never dereferences or increments the iterator. Doing either
   // by hand throws, as does asking for the first element.
   EXPECT_TRUE(empty.begin() == empty.end());
   int steps = 0;
   for ([[maybe_unused]] const auto& c : empty) ++steps;
   EXPECT_EQ(steps, 0);
   auto message = [](auto&& f) { return messageOf<std::out_of_range>(f); };
   EXPECT_EQ(message([&] { empty.front(); }), "EmptySpatialCollection has no elements to access");
   EXPECT_EQ(message([&] { ++empty.begin(); }), "Increment on EmptySpatialCollectionIterator");
   EXPECT_EQ(message([&] { *empty.begin(); }), "Dereference on EmptySpatialCollectionIterator");
   VectorSpatialCollection<GeographyCoordinate> none(GeographyCoordinateVector(heap()), korvane::pmr::new_delete_resource());
   VectorSpatialCollection<GeographyCoordinate> one(MakeGeographyCoordinateVector({{0.1, 0.1}}, heap()), korvane::pmr::new_delete_resource());
   // Collections compare by their elements and not by class, so a vector collection without
   // elements equals the empty one.
   EXPECT_TRUE(none == empty);
   EXPECT_FALSE(one == empty);
}

// Memory has to go back to the resource it came from, so a vector's storage can only be taken over
// when both sides use the same resource.
TEST(SpatialModel, VectorCollectionsTakeOverOrCopyStorageByResource) {
   CountingResource a, b;
   {
      auto source = MakeGeographyCoordinateVector({{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}}, &a);
      // The address is remembered before the move, because the vector may no longer be used for it
      // afterwards.
      const GeographyCoordinate* storage = source.data();
      VectorSpatialCollection<GeographyCoordinate> same(std::move(source), &a);
      EXPECT_EQ(&same.front(), storage);
      auto other = MakeGeographyCoordinateVector({{0.1, 0.1}}, &a);
      // The vector lives in one resource and the collection in the other, so the elements need new
      // storage there.
      VectorSpatialCollection<GeographyCoordinate> moved(std::move(other), &b);
      EXPECT_EQ(moved.get_allocator().resource(), &b);
      auto copy = same.ToVector(&b);
      // A capacity equal to the three elements shows that the copy reserves exactly what it needs.
      EXPECT_EQ(copy.capacity(), 3u);
      EXPECT_EQ(copy.get_allocator().resource(), &b);
      EXPECT_TRUE(copy[2] == same.ToVector(&a)[2]);
   }
   EXPECT_EQ(a.outstandingBlocks(), 0u);
   EXPECT_EQ(b.outstandingBlocks(), 0u);
}

TEST(SpatialModel, TextForm) {
   auto print = [](const Spatial& v) {
      std::ostringstream s;
      s << v;
      return s.str();
   };
   using GV = SpatialCollection<GeometryCoordinate>::Vector;
   auto coords = [](std::initializer_list<std::pair<double, double>> xy) {
      GV v(heap());
      for (auto [x, y] : xy) v.emplace_back(x, y);
      return v;
   };
   auto line = [&](std::initializer_list<std::pair<double, double>> xy) { return GeometryLineString::MakeAsVector(coords(xy), heap()); };
   // The polygon has a null pointer for its interior rings, which the text form below writes as an
   // empty pair of brackets.
   auto square = GeometryPolygon(line({{0, 0}, {1, 0}, {1, 1}, {0, 0}}), nullptr, heap());
   using Members = SpatialCollection<std::shared_ptr<const SingularGeometry>>::Vector;
   Members members(heap());
   members.push_back(MakeSpatial<PointGeometry>(heap(), GeometryCoordinate(1, 2)));
   // A null member is kept in the mixed value and printed as NULL, so printing must not follow the
   // pointer blindly.
   members.push_back(nullptr);
   SpatialCollection<GeometryLineString>::Vector lines(heap());
   lines.push_back(line({{0, 0}, {1, 1}}));
   SpatialCollection<GeometryPolygon>::Vector polygons(heap());
   polygons.push_back(square);
   struct Case {
      std::shared_ptr<const Spatial> value;
      const char* text;
   };
   // The lines, polygons and members are each moved into one case only, and a second use would
   // find them emptied. Geographies print latitude first although the helper takes longitude
   // first: (-73.5, -10) becomes 10 south, 73.5 west.
   std::vector<Case> cases = {
      {MakeSpatial<PointGeometry>(heap(), GeometryCoordinate(1, 2)), "PointGeometry(1, 2)"},
      {MakeSpatial<LineStringGeometry>(heap(), line({{0, 0}, {1.5, 1}})), "LineStringGeometry((0, 0) (1.5, 1))"},
      {MakeSpatial<PolygonGeometry>(heap(), square), "PolygonGeometry(((0, 0) (1, 0) (1, 1) (0, 0)) ())"},
      {MakeSpatial<MultiLineStringGeometry>(heap(), std::move(lines), heap()), "MultiLineStringGeometry(((0, 0) (1, 1)))"},
      {MakeSpatial<MultiPolygonGeometry>(heap(), std::move(polygons), heap()), "MultiPolygonGeometry((((0, 0) (1, 0) (1, 1) (0, 0)) ()))"},
      {MakeSpatial<MixedGeometry>(heap(), std::move(members), heap()), "MixedGeometry(PointGeometry(1, 2) NULL)"},
      {MakeSpatial<MultiPointGeometry>(heap(), heap()), "MultiPointGeometry()"},
      {MakeSpatial<PointGeography>(heap(), degrees(-73.5, -10)), "PointGeography(10\xB0" "S, 73.5\xB0" "W)"},
      {MakeSpatial<UnknownSpatial>(heap()), "UnknownSpatial"},
      {MakeSpatial<IdentifyingSpatial>(heap(), 5), "IdentifyingSpatial"},
   };
   for (auto& c : cases) EXPECT_EQ(print(*c.value), c.text);
}

namespace {
GeometryCoordinateVector planarRing(std::initializer_list<std::pair<double, double>> xy, korvane::pmr::memory_resource* r) {
   return MakeGeometryCoordinateVector(xy, r);
}
GeometryLineString planarLine(std::initializer_list<std::pair<double, double>> xy) {
   return GeometryLineString::MakeAsVector(planarRing(xy, korvane::pmr::new_delete_resource()), heap());
}
}

TEST(SpatialModel, PlanarPolygonsAssembledRingByRing) {
   const auto square = planarLine({{0, 0}, {4, 0}, {4, 4}, {0, 0}}), other = planarLine({{0, 0}, {8, 0}, {8, 8}, {0, 0}}),
              hole1 = planarLine({{1, 1}, {2, 1}, {2, 2}, {1, 1}}), hole2 = planarLine({{3, 3}, {3.5, 3}, {3.5, 3.5}, {3, 3}});
   // Only an exterior ring: no interior rings.
   PolygonRingList alone(heap());
   alone.SetExterior(square);
   EXPECT_TRUE(alone.ToPolygon().GetInteriorRings().empty());
   // A second exterior replaces the first; the interior rings keep their order.
   PolygonRingList list(heap());
   list.SetExterior(square);
   list.AddInterior(hole1);
   list.AddInterior(hole2);
   // The exterior is replaced after both holes were added, which shows that this neither drops
   // them nor depends on the order of the calls.
   list.SetExterior(other);
   const GeometryPolygon polygon = list.ToPolygon();
   EXPECT_TRUE(polygon.GetExteriorRing() == other);
   ASSERT_EQ(polygon.GetInteriorRings().size(), 2u);
   EXPECT_TRUE(*polygon.GetInteriorRings().begin() == hole1);
   // Interior rings only: the first is the exterior.
   PolygonRingList interiorsOnly(heap());
   // With no exterior set, the first ring added is promoted when the polygon is built.
   interiorsOnly.AddInterior(square);
   interiorsOnly.AddInterior(hole1);
   EXPECT_TRUE(interiorsOnly.ToPolygon().GetExteriorRing() == square);
   EXPECT_EQ(messageOf<SpatialException>([&] { PolygonRingList(heap()).ToPolygon(); }), "PolygonPrimitive must have an exterior ring");
   PolygonRingList open(heap());
   // An open ring is accepted when it is set; closure is checked only when the polygon is built,
   // so the error comes from the next call.
   open.SetExterior(planarLine({{0, 0}, {1, 0}, {1, 1}}));
   EXPECT_EQ(messageOf<SpatialException>([&] { open.ToPolygon(); }), "PolygonPrimitive exterior ring must be closed");
}

TEST(SpatialModel, PlanarFactories) {
   // Coordinates are taken as given, in order, unchecked.
   const auto given = MakeGeometryCoordinateVector({{1, 2}, {HUGE_VAL, std::nan("")}}, heap());
   ASSERT_EQ(given.size(), 2u);
   EXPECT_EQ(given[0].GetX(), 1);
   EXPECT_EQ(given[0].GetY(), 2);
   // NaN is not equal even to itself, so the stored values have to be tested by class and not by
   // comparison.
   EXPECT_TRUE(std::isinf(given[1].GetX()));
   EXPECT_TRUE(std::isnan(given[1].GetY()));
   EXPECT_TRUE(MakeGeometryCoordinateVector({}, heap()).empty());
   CountingResource resource;
   {
      auto line = LineStringGeometry::MakeAsVector(planarRing({{0, 0}, {1, 2}}, &resource), &resource);
      EXPECT_EQ(line->GetPrimitive().GetCoordinateCount(), 2u);
      GeometryCoordinate min, max;
      // As with geographies, a line made from a plain vector carries no bounds.
      EXPECT_FALSE(line->GetBounds(min, max));
      using Rings = std::vector<GeometryCoordinateVector, korvane::pmr::polymorphic_allocator<GeometryCoordinateVector>>;
      Rings holes(&resource);
      holes.push_back(planarRing({{1, 1}, {2, 1}, {2, 2}, {1, 1}}, &resource));
      auto polygon = PolygonGeometry::MakeAsVector(planarRing({{0, 0}, {4, 0}, {4, 4}, {0, 0}}, &resource), std::move(holes), &resource);
      EXPECT_EQ(polygon->GetPrimitive().GetInteriorRings().size(), 1u);
   }
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
   // A vector of another resource is copied and left as it was.
   GeometryCoordinateVector elsewhere = planarRing({{0, 0}, {1, 1}}, korvane::pmr::new_delete_resource());
   EXPECT_NO_THROW(LineStringGeometry::MakeAsVector(std::move(elsewhere), &resource));
   // The failing ring is named in order: the exterior first, then the second of three interior rings.
   using Rings = std::vector<GeometryCoordinateVector, korvane::pmr::polymorphic_allocator<GeometryCoordinateVector>>;
   Rings one(heap());
   one.push_back(planarRing({{1, 1}}, korvane::pmr::new_delete_resource()));
   EXPECT_EQ(messageOf<SpatialException>([&] { PolygonGeometry::MakeAsVector(planarRing({{0, 0}}, korvane::pmr::new_delete_resource()), std::move(one), heap()); }),
             "LineStringPrimitive must have at least two coordinates");
   Rings three(heap());
   three.push_back(planarRing({{1, 1}, {2, 1}, {2, 2}, {1, 1}}, korvane::pmr::new_delete_resource()));
   // Only the middle ring is too short, so the error shows that checking goes on past a valid
   // first hole.
   three.push_back(planarRing({{1, 1}}, korvane::pmr::new_delete_resource()));
   three.push_back(planarRing({{1, 1}, {2, 1}, {2, 2}, {1, 1}}, korvane::pmr::new_delete_resource()));
   EXPECT_EQ(messageOf<SpatialException>(
                [&] { PolygonGeometry::MakeAsVector(planarRing({{0, 0}, {4, 0}, {4, 4}, {0, 0}}, korvane::pmr::new_delete_resource()), std::move(three), heap()); }),
             "LineStringPrimitive must have at least two coordinates");
}
