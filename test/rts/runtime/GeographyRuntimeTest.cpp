// Tests of the geography run time: distances and buffers checked against a geodesic solved independently in the
// test (Vincenty's iteration on the same ellipsoid), the length units, winding order checked against the signed area
// of each ring, text and binary forms, hashing and order against plain byte comparison, concat and collect, and the
// memory resource over a memory region.
#include "rts/runtime/geography/GeographyRuntime.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/geography/MemoryRegionResource.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "spatial/Spatial.hpp"
#include "spatial/SpatialSerializer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

const Type geographyType(TypeTag::Geography, true);

// Copies by length, so zero bytes inside a serialized value survive and two values can be compared
// byte for byte.
std::string bytesOf(RuntimeString value) { return std::string(value.data(), value.length()); }

// The state and message of the action's error; empty when it raises none.
std::string failureOf(const std::function<void()>& action) {
   // The result reads as state, blank, message, for example "22P02 invalid length unit: ...".
   // Where the tail of a message belongs to the decoder, tests compare the beginning with
   // rfind(prefix, 0), which is 0 just when the text starts with the prefix. An exception of
   // another type passes through and fails the test.
   try {
      action();
      return "";
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
}

// The inverse geodesic problem on the WGS84 ellipsoid by Vincenty's iteration: the distance in meters and the
// azimuth at the start in degrees. Converges to well under a millimetre away from antipodal points.
struct Geodesic {
   double meters;
   // Clockwise from north, within -180 to 180, so west is -90.
   double azimuth;
};

Geodesic vincenty(double latitude1, double longitude1, double latitude2, double longitude2) {
   // The semi-major axis and the flattening define WGS84; the semi-minor axis b follows from them.
   // The constants are written out again here so that the reference shares nothing with the code
   // under test.
   const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f), rad = std::numbers::pi / 180;
   const double L = (longitude2 - longitude1) * rad;
   // Reduced latitudes map points of the ellipsoid onto an auxiliary sphere, where the iteration
   // solves a spherical triangle.
   const double U1 = std::atan((1 - f) * std::tan(latitude1 * rad)), U2 = std::atan((1 - f) * std::tan(latitude2 * rad));
   const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
   double lambda = L, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
   // A few rounds suffice for ordinary pairs. The bound ends the loop for nearly antipodal points,
   // where the iteration may not settle.
   for (int i = 0; i < 1000; ++i) {
      const double sinL = std::sin(lambda), cosL = std::cos(lambda);
      sinSigma = std::hypot(cosU2 * sinL, cosU1 * sinU2 - sinU1 * cosU2 * cosL);
      // Coinciding points have no direction, and the division by sinSigma below would be 0 / 0.
      // The table of distances contains such a pair, (0, 0) to (0, 0).
      if (sinSigma == 0) return {0, 0};
      cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
      sigma = std::atan2(sinSigma, cosSigma);
      const double sinAlpha = cosU1 * cosU2 * sinL / sinSigma;
      cos2Alpha = 1 - sinAlpha * sinAlpha;
      // Along the equator sinAlpha is 1 and cos2Alpha 0, so the quotient is undefined; the term
      // carries no weight there and is set to 0. The pair (0, 0) to (0, 1) takes this path.
      cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
      const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
      const double previous = lambda;
      // L is the real difference in longitude and lambda the one on the auxiliary sphere. Each
      // round corrects lambda from the latest angle until two rounds agree to 1e-14 radians.
      lambda = L + (1 - C) * f * sinAlpha * (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
      if (std::fabs(lambda - previous) < 1e-14) break;
   }
   // The series in u2 turn the angle sigma on the sphere into a length on the ellipsoid;
   // deltaSigma is the correction subtracted before scaling by b * A.
   const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
   const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
   const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
   const double deltaSigma = B * sinSigma *
      (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                               B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
   const double azimuth = std::atan2(cosU2 * std::sin(lambda), cosU1 * sinU2 - sinU1 * cosU2 * std::cos(lambda)) / rad;
   return {b * A * (sigma - deltaSigma), azimuth};
}

// Latitude and longitude in degrees, as the test reads them back from values.
struct Degrees2 {
   // Latitude comes first here and in makePoint, while well-known text puts longitude first. Code
   // that moves between the two has to swap the numbers.
   double latitude;
   double longitude;
};

Degrees2 degreesOf(const GeographyCoordinate& coordinate) {
   // The library hands out radians.
   return {coordinate.GetLatitude().Get() * 180 / std::numbers::pi, coordinate.GetLongitude().Get() * 180 / std::numbers::pi};
}

// Twice the signed area of a closed ring in the plane of longitude (x) and latitude (y): positive counter-clockwise.
double signedArea(const std::vector<Degrees2>& ring) {
   double sum = 0;
   // The ring must repeat its first vertex at the end, as polygon rings do; the closing edge is
   // then the last pair. For (0 0, 10 0, 10 10, 0 10, 0 0) the terms are 0, 100, 100 and 0, so the
   // sum is 200, twice the area of 100. Writing i + 1 < size also keeps an empty ring from
   // wrapping below zero.
   for (size_t i = 0; i + 1 < ring.size(); ++i)
      sum += ring[i].longitude * ring[i + 1].latitude - ring[i + 1].longitude * ring[i].latitude;
   return sum;
}

// Every number of a text, in order: the coordinates of a value's well-known text, whatever its spelling.
std::vector<double> numbersIn(const std::string& text) {
   std::vector<double> numbers;
   const char* p = text.c_str();
   while (*p) {
      // A minus sign or a point counts as the start of a number when a digit follows it, so
      // punctuation between numbers is passed over. Words such as nan contain no digit and yield
      // nothing.
      if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '.') && (p[1] >= '0' && p[1] <= '9'))) {
         char* end;
         // strtod also consumes fraction and exponent and reports where it stopped. The test above
         // ensures that at least one digit is there, so the scan moves forward on each turn.
         numbers.push_back(std::strtod(p, &end));
         p = end;
      } else {
         ++p;
      }
   }
   return numbers;
}

// Coordinates come back as the serialized form keeps them: to 1e-8 radians, under 1e-6 degrees.
constexpr double degreeTolerance = 1e-6;

void expectCoordinates(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& context = "") {
   // The sizes must agree before the loop indexes both vectors. The assertion leaves this helper
   // only; the calling test goes on.
   ASSERT_EQ(actual.size(), expected.size()) << context;
   for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], degreeTolerance) << context << " at " << i;
}

// The same (longitude, latitude) pairs in any order: the collector groups parts by their kind.
void expectSamePairs(const std::vector<double>& actual, const std::vector<double>& expected) {
   const auto pairs = [](const std::vector<double>& numbers) {
      std::vector<std::pair<double, double>> result;
      // Rounding to 1e-5 degrees makes pairs comparable for equality after sorting. The storage
      // error is under 1e-6 degrees, a tenth of that step, so the whole-number coordinates used
      // here cannot fall to a neighbouring value.
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) result.emplace_back(std::round(numbers[i] * 1e5), std::round(numbers[i + 1] * 1e5));
      std::sort(result.begin(), result.end());
      return result;
   };
   // An odd count would lose its last number in the pairing above, so it is reported separately.
   EXPECT_EQ(actual.size() % 2, 0u);
   EXPECT_EQ(pairs(actual), pairs(expected));
}

// Supplies values and ways to read them back. Values are built through the run time, or through
// the spatial library where the run time would refuse them, and are read through the library's own
// deserializer, so a test does not rely on one side to confirm itself.
class GeographyRuntimeTest : public testing::Test {
   protected:
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   // The text is in the order longitude, latitude: wkt("POINT(1 2)") is the place that point(2, 1)
   // makes. The final false asks for a value without the temporary mark; the round-trip test shows
   // the difference.
   RuntimeString wkt(const std::string& text) { return GeographyRuntime::fromWkt(allocator(), kept(text), false); }
   RuntimeString point(double latitude, double longitude) { return GeographyRuntime::makePoint(allocator(), latitude, longitude, false); }
   // Writes through the output function into a sink, so the text compared is what a client of that
   // function would receive.
   std::string text(RuntimeString value) {
      test::RecordingSink sink;
      GeographyRuntime::outputGeography(allocator(), &test::RecordingSink::write, &sink, geographyType, value);
      return sink.text;
   }
   // A point without a coordinate, in the simple serialized form.
   RuntimeString emptyPoint() {
      // Built with the library because makePoint answers NULL for a NaN coordinate and so cannot
      // make it. The serialized buffer ends with this function, therefore its bytes are handed to
      // kept.
      korvane::pmr::memory_resource* heap = korvane::pmr::new_delete_resource();
      auto bytes = SpatialSerializer::SimpleSerializationOf(korvane::allocate_shared_object<PointGeography>(heap), heap);
      return kept(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
   }
   // A planar point: a spatial value that is no geography.
   RuntimeString geometryPoint() {
      // Made with the library as well, since the run time's constructors produce geographies. It
      // decodes without an error, which separates the wrong kind of value from bytes that cannot
      // be read.
      korvane::pmr::memory_resource* heap = korvane::pmr::new_delete_resource();
      auto bytes = SpatialSerializer::SimpleSerializationOf(korvane::allocate_shared_object<PointGeometry>(heap, GeometryCoordinate(1, 2)), heap);
      return kept(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
   }
   Degrees2 pointOf(RuntimeString value) { return degreesOf(decoded(value)->AsGeography().AsPoint().GetPrimitive()); }
   // The returned pointer owns the decoded object. References taken out of it stay valid while a
   // pointer is held, or until the end of the expression that called this.
   std::shared_ptr<const Spatial> decoded(RuntimeString value) {
      return SpatialSerializer::Deserialize(reinterpret_cast<const uint8_t*>(value.data()), value.length(),
         korvane::pmr::new_delete_resource());
   }
   // The rings of a polygon value, exterior first, in degrees.
   std::vector<std::vector<Degrees2>> rings(const GeographyPolygon& polygon) {
      // Degrees are copied out, so the result does not depend on the decoded polygon's life.
      std::vector<std::vector<Degrees2>> result;
      const auto add = [&](const GeographyLineString& ring) {
         result.emplace_back();
         for (const GeographyCoordinate& c : ring.GetCoordinates()) result.back().push_back(degreesOf(c));
      };
      add(polygon.GetExteriorRing());
      for (const GeographyLineString& ring : polygon.GetInteriorRings()) add(ring);
      return result;
   }
   // Requires a value that is a single polygon; the decoded object lives until the rings have been
   // copied.
   std::vector<std::vector<Degrees2>> polygonRings(RuntimeString value) { return rings(decoded(value)->AsGeography().AsPolygon().GetPrimitive()); }

   test::RoleSession query{{"postgres"}};
   // Strings passed as temporaries are used long after the call that made them, so this member has
   // to keep their bytes until the test ends.
   test::KeptTexts kept;
};

TEST_F(GeographyRuntimeTest, UnitsFoldAsciiLettersOnlyAndMatchExactly) {
   struct Case {
      const char* name;
      std::optional<double> toMeters;
   };
   // Case is folded, but blanks are not trimmed and nothing is matched by prefix: " km" and "km "
   // are unknown units. The name with an accented letter shows that bytes outside ASCII are not
   // folded to a plain letter.
   const Case cases[] = {{"m", 1.0}, {"metre", 1.0}, {"Meters", 1.0}, {"KM", 1000.0}, {"kilometres", 1000.0}, {"mi", 1609.344},
      {"MILES", 1609.344}, {"Feet", 0.3048}, {"FT", 0.3048}, {"foot", 0.3048}, {" km", std::nullopt}, {"km ", std::nullopt},
      {"yards", std::nullopt}, {"nmi", std::nullopt}, {"", std::nullopt}, {"m\xC3\xA9ter", std::nullopt}};
   for (const Case& c : cases) {
      EXPECT_EQ(GeographyRuntime::getConversionFactorToMeters(c.name), c.toMeters) << c.name;
      const std::optional<double> from = GeographyRuntime::getConversionFactorFromMeters(c.name);
      ASSERT_EQ(from.has_value(), c.toMeters.has_value()) << c.name;
      if (from) {
         // Exact equality is meant: the factor is the double nearest to the reciprocal, not a
         // rounded literal that is merely close.
         EXPECT_EQ(*from, 1.0 / *c.toMeters) << c.name;
      }
   }
   // The written digits guard the constants that the distance test uses below for its own
   // products.
   EXPECT_EQ(*GeographyRuntime::getConversionFactorFromMeters("mile"), 0.0006213711922373339);
   EXPECT_EQ(*GeographyRuntime::getConversionFactorFromMeters("ft"), 3.280839895013123);
}

TEST_F(GeographyRuntimeTest, DistanceIsTheGeodesicOnTheEllipsoid) {
   struct Case {
      double latitude1, longitude1, latitude2, longitude2;
   };
   // Chosen for where formulas tend to break: along the equator, over the pole (89.5 at longitudes
   // 0 and 180), across the antimeridian (179.5 to -179.5), between hemispheres, a few metres
   // apart, and a pair without any distance.
   const Case cases[] = {{0, 0, 0, 1}, {48.8566, 2.3522, 40.7128, -74.006}, {-33.8688, 151.2093, -41.2865, 174.7762},
      {89.5, 0, 89.5, 180}, {10, 179.5, 10, -179.5}, {-70, -60, 60, 100}, {51.5, -0.12, 51.5001, -0.1201}, {0, 0, 0, 0}};
   for (const Case& c : cases) {
      const RuntimeString a = point(c.latitude1, c.longitude1), b = point(c.latitude2, c.longitude2);
      const double meters = GeographyRuntime::geoDistanceInMeters(allocator(), a, b);
      // Between the coordinates as stored, which differ from the given ones by up to 1e-8 radians (6 cm).
      const Degrees2 from = pointOf(a), to = pointOf(b);
      const double expected = vincenty(from.latitude, from.longitude, to.latitude, to.longitude).meters;
      // A millimetre is enough here since both computations start from the same stored
      // coordinates. The next check uses the coordinates as given and allows 15 cm for the
      // rounding of both ends.
      EXPECT_NEAR(meters, expected, 0.001) << c.latitude1 << " " << c.longitude1 << " " << c.latitude2 << " " << c.longitude2;
      EXPECT_NEAR(meters, vincenty(c.latitude1, c.longitude1, c.latitude2, c.longitude2).meters, 0.15);
   }
   // One degree of the equator is 6378137 * pi / 180, about 111319.49 metres, a value that can be
   // checked without either implementation.
   EXPECT_NEAR(GeographyRuntime::geoDistanceInMeters(allocator(), point(0, 0), point(0, 1)), 111319.49, 0.05);
   // 180 and -180 name the same meridian but are stored as different numbers, so the result is
   // close to zero and not exactly zero. The identical pair below must give exactly 0.
   EXPECT_LT(GeographyRuntime::geoDistanceInMeters(allocator(), point(30, 180), point(30, -180)), 0.1);
   EXPECT_EQ(GeographyRuntime::geoDistanceInMeters(allocator(), point(12, 34), point(12, 34)), 0);
   // A longitude beyond the half turn is measured as its normalised one.
   EXPECT_LT(GeographyRuntime::geoDistanceInMeters(allocator(), point(0, 1000), point(0, -80)), 0.1);

   const RuntimeString a = point(10, 20), b = point(11, 21);
   // The distance in metres serves as the base: geoDistance must equal it times the factor of the
   // unit, with the letter case of the unit ignored.
   const double meters = GeographyRuntime::geoDistanceInMeters(allocator(), a, b);
   EXPECT_DOUBLE_EQ(GeographyRuntime::geoDistance(allocator(), a, b, kept("KM")), meters * 0.001);
   EXPECT_DOUBLE_EQ(GeographyRuntime::geoDistance(allocator(), a, b, kept("Feet")), meters * 3.280839895013123);
   // The unit's name ends at a zero byte.
   EXPECT_DOUBLE_EQ(GeographyRuntime::geoDistance(allocator(), a, b, kept(std::string("mi\0xyz", 6))), meters * 0.0006213711922373339);
}

// Published results of the inverse problem on WGS84 (GeographicLib's documentation), between coordinates as
// stored: quantising to 1e-8 radians moves each end by up to 6 cm, hence the tolerance.
TEST_F(GeographyRuntimeTest, DistanceMatchesPublishedGeodesics) {
   struct Case {
      double latitude1, longitude1, latitude2, longitude2, meters;
   };
   // The second pair is nearly antipodal, where the iteration above is no dependable reference; a
   // published value takes its place. The third is known to a tenth of a metre only, so it gets
   // the wider tolerance of half a metre.
   const Case cases[] = {{40.6, -73.8, 51.6, -0.5, 5551759.400319},
      {-41.32, 174.81, 40.96, -5.50, 19959679.26735382},
      {48.8566, 2.3522, 51.5074, -0.1278, 343923.1}};
   for (const Case& c : cases) {
      const double meters = GeographyRuntime::geoDistanceInMeters(allocator(), point(c.latitude1, c.longitude1), point(c.latitude2, c.longitude2));
      EXPECT_NEAR(meters, c.meters, c.meters == 343923.1 ? 0.5 : 0.15) << c.latitude1 << " " << c.longitude1;
   }
   // The same pair in kilometres must lie near 343.92. The loose bounds catch a wrong factor, not
   // a small error.
   const double kilometers =
      GeographyRuntime::geoDistance(allocator(), point(48.8566, 2.3522), point(51.5074, -0.1278), kept("kilometer"));
   EXPECT_GT(kilometers, 343.9);
   EXPECT_LT(kilometers, 344.0);
}

TEST_F(GeographyRuntimeTest, DistanceOfAnythingButTwoPointsIsNaNAndAnUnknownUnitFailsFirst) {
   const RuntimeString line = wkt("LINESTRING(0 0, 1 1)"), p = point(0, 0);
   EXPECT_TRUE(std::isnan(GeographyRuntime::geoDistanceInMeters(allocator(), p, line)));
   // A known unit does not turn the missing distance into an error, and the order of the arguments
   // does not matter: the line stands second above and first here.
   EXPECT_TRUE(std::isnan(GeographyRuntime::geoDistance(allocator(), line, p, kept("m"))));
   // An empty point is a point by kind but has no place, so it is treated like any value without a
   // distance.
   EXPECT_TRUE(std::isnan(GeographyRuntime::geoDistanceInMeters(allocator(), emptyPoint(), p)));
   // With a line as argument the result would be NaN, so the error shows that the unit is resolved
   // before the kinds are looked at.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::geoDistance(allocator(), line, p, kept("yards")); }), "22P02 invalid length unit: \"yards\"");
   EXPECT_EQ(failureOf([&] { GeographyRuntime::geoDistance(allocator(), p, p, kept(" km")); }), "22P02 invalid length unit: \" km\"");
   const std::string garbage = "not a serialized geography";
   // Bytes that do not decode raise 22P03, unlike a readable value of the wrong kind, which gives
   // NaN.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::geoDistanceInMeters(allocator(), kept(garbage), p); }).rfind("22P03 invalid geography format: ", 0),
      0u);
}

TEST_F(GeographyRuntimeTest, PointsAndLines) {
   struct Case {
      double latitude, longitude;
      bool made;
   };
   // The poles themselves are valid. 90.0000001 exceeds the limit by 1.7e-9 radians, less than the
   // stored form keeps, so the range test has to look at the argument and not at the stored value.
   // Longitude has no range: 1000 is accepted.
   const Case cases[] = {{90, 0, true}, {-90, 0, true}, {90.0000001, 0, false}, {-90.0000001, 0, false}, {NAN, 0, false},
      {0, NAN, false}, {45, 1000, true}};
   for (const Case& c : cases) {
      const RuntimeString value = point(c.latitude, c.longitude);
      // Coordinates out of range and NaN give the NULL marker instead of an error, unlike the
      // reader of well-known text, which raises for a latitude of 95.
      ASSERT_EQ(!value.isNullMarker(), c.made) << c.latitude << " " << c.longitude;
      if (!c.made) continue;
      const Degrees2 stored = degreesOf(decoded(value)->AsGeography().AsPoint().GetPrimitive());
      EXPECT_NEAR(stored.latitude, c.latitude, degreeTolerance);
      // Not normalised.
      EXPECT_NEAR(stored.longitude, c.longitude, degreeTolerance);
   }

   const RuntimeString line = GeographyRuntime::makeLine(allocator(), point(1, 2), point(3, 4), false);
   // Held in a variable because coordinates refers into the decoded object, which would otherwise
   // be destroyed at the end of the statement.
   const std::shared_ptr<const Spatial> lineRead = decoded(line);
   const auto& coordinates = lineRead->AsGeography().AsLineString().GetPrimitive().GetCoordinates();
   ASSERT_EQ(coordinates.size(), 2u);
   std::vector<Degrees2> read;
   for (const GeographyCoordinate& c : coordinates) read.push_back(degreesOf(c));
   EXPECT_NEAR(read[0].latitude, 1, degreeTolerance);
   EXPECT_NEAR(read[0].longitude, 2, degreeTolerance);
   EXPECT_NEAR(read[1].latitude, 3, degreeTolerance);
   EXPECT_NEAR(read[1].longitude, 4, degreeTolerance);
   // Equal ends are not merged: the line keeps two vertices, the least that a line may have.
   EXPECT_EQ(decoded(GeographyRuntime::makeLine(allocator(), point(5, 5), point(5, 5), false))->AsGeography().AsLineString().GetCoordinateCount(), 2u);
   const RuntimeString polygon = wkt("POLYGON((0 0, 1 0, 1 1, 0 0))");
   EXPECT_TRUE(GeographyRuntime::makeLine(allocator(), point(0, 0), polygon, false).isNullMarker());
   // An empty point has no coordinate to give to the line, so the result is NULL, as for an
   // argument that is no point.
   EXPECT_TRUE(GeographyRuntime::makeLine(allocator(), emptyPoint(), point(0, 0), false).isNullMarker());
}

TEST_F(GeographyRuntimeTest, BufferPointsLieAtTheRadiusCounterClockwiseFromNorth) {
   struct Case {
      double latitude, longitude, radius;
   };
   // A small circle on the equator, one at middle latitude, one whose ring crosses the
   // antimeridian, and a wide one near the pole, where meridians converge and a circle drawn in
   // plain degrees would be far off.
   const Case cases[] = {{0, 0, 1000}, {45, 10, 25000}, {-60, 179.99, 5000}, {80, -30, 300000}};
   for (const Case& c : cases) {
      const RuntimeString buffer = GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), point(c.latitude, c.longitude), c.radius, false);
      const auto ringsRead = polygonRings(buffer);
      ASSERT_EQ(ringsRead.size(), 1u);
      const std::vector<Degrees2>& ring = ringsRead[0];
      // 120 vertices, 3 degrees apart, and the first one repeated. The equality checks below are
      // exact because a ring counts as closed when both ends are the same coordinate, not merely
      // near ones.
      ASSERT_EQ(ring.size(), 121u);
      EXPECT_EQ(ring.front().latitude, ring.back().latitude);
      EXPECT_EQ(ring.front().longitude, ring.back().longitude);
      // The vertices are stored to 1e-8 radians, a few centimetres.
      const Degrees2 centre = pointOf(point(c.latitude, c.longitude));
      // A vertex may sit up to 0.1 m aside. Seen from the centre that is 0.1 / radius radians:
      // about 0.0057 degrees at 1000 m, and less for wider circles.
      const double azimuthTolerance = 0.1 / c.radius * 180 / std::numbers::pi;
      for (size_t i = 0; i < 120; ++i) {
         const Geodesic g = vincenty(centre.latitude, centre.longitude, ring[i].latitude, ring[i].longitude);
         EXPECT_NEAR(g.meters, c.radius, 0.1) << c.latitude << " " << i;
         // Azimuths grow clockwise, so a counter-clockwise ring lowers them by 3 degrees per
         // vertex: vertex 0 lies north, vertex 30 at -90, which is west.
         double expectedAzimuth = -3.0 * static_cast<double>(i);
         // Brings the difference into -180 to 180, since the two angles may be whole turns apart.
         // An azimuth of 90 against an expected -270 gives fmod(900, 360) - 180 = 0. The sum is at
         // least 360 here, so fmod does not see a negative number.
         double difference = std::fmod(g.azimuth - expectedAzimuth + 540, 360) - 180;
         EXPECT_NEAR(difference, 0, azimuthTolerance) << c.latitude << " " << i;
      }
      // A ring across the antimeridian has no orientation in the plane of raw longitudes.
      bool wraps = false;
      // A vertex whose longitude is more than half a turn from the centre's lies beyond the line
      // where longitudes jump in sign; the shoelace sum over such numbers would mean nothing.
      for (const Degrees2& vertex : ring) wraps = wraps || std::fabs(vertex.longitude - c.longitude) > 180;
      if (wraps) continue;
      EXPECT_GT(signedArea(ring), 0);
      // Already in the expected winding order: the same bytes come back.
      EXPECT_EQ(bytesOf(GeographyRuntime::autoVertexOrder(allocator(), buffer, false)), bytesOf(buffer));
   }
   const RuntimeString centre = point(0, 0);
   const auto ring = polygonRings(GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), centre, 1000, false))[0];
   EXPECT_NEAR(ring[0].longitude, 0, degreeTolerance);
   EXPECT_GT(ring[0].latitude, 0);
   // A quarter of the 120 vertices later the ring is due west: latitude back at 0 and longitude
   // negative. This fixes the direction without help from the reference geodesic.
   EXPECT_NEAR(ring[30].latitude, 0, degreeTolerance);
   EXPECT_LT(ring[30].longitude, 0);

   // The form with a unit has to convert and then do the same work, so the results agree to the
   // byte and not just within a tolerance.
   EXPECT_EQ(bytesOf(GeographyRuntime::makeBufferAroundGeography(allocator(), centre, 1, kept("km"), false)),
      bytesOf(GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), centre, 1000, false)));
   EXPECT_EQ(bytesOf(GeographyRuntime::makeBufferAroundGeography(allocator(), centre, 1, kept("mi"), false)),
      bytesOf(GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), centre, 1609.344, false)));
}

TEST_F(GeographyRuntimeTest, BufferArgumentsAndTheirErrors) {
   const RuntimeString garbage = kept("certainly no geography at all");
   const RuntimeString polygon = wkt("POLYGON((0 0, 1 0, 1 1, 0 0))");
   // A zero radius returns the argument without looking at it.
   for (double zero : {0.0, -0.0}) {
      // For a string that is not inline the second word holds its address, so equality here means
      // the argument itself came back and not a copy. Minus zero counts as zero too.
      EXPECT_EQ(GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), garbage, zero, false).words[1], garbage.words[1]);
      EXPECT_EQ(bytesOf(GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), polygon, zero, false)), bytesOf(polygon));
   }
   const std::string prefix = "22P02 failure creating geography buffer, ";
   struct Case {
      RuntimeString value;
      double radius;
      std::string failure;
   };
   // The rows fix the order of the checks. The garbage value with a negative radius reports the
   // radius, so the radius is judged before the value is decoded. NaN has a message of its own.
   const Case cases[] = {{point(0, 0), -1, prefix + "radius argument to geo_buffer must be non-negative"},
      {garbage, -INFINITY, prefix + "radius argument to geo_buffer must be non-negative"},
      {point(0, 0), NAN, prefix + "radius argument to geo_buffer is NaN"},
      {polygon, 1, prefix + "geography argument to geo_buffer needs to be a point"},
      {wkt("LINESTRING(0 0, 1 1)"), 10, prefix + "geography argument to geo_buffer needs to be a point"}};
   for (const Case& c : cases)
      EXPECT_EQ(failureOf([&] { GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), c.value, c.radius, false); }), c.failure);
   // With a usable radius the same garbage is decoded and now fails as unreadable, with 22P03
   // instead of 22P02.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), garbage, 5, false); }).rfind("22P03 invalid geography format: ", 0),
      0u);
   // A polygon would be refused as well, so this message shows that the unit is checked first. The
   // unit is quoted as it was given, capitals included.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::makeBufferAroundGeography(allocator(), polygon, 1, kept("Yards"), false); }),
      prefix + "used invalid length unit: \"Yards\"");
}

TEST_F(GeographyRuntimeTest, WellKnownTextRoundTripsAndErrors) {
   const char* texts[] = {"POINT(1 2)", "LINESTRING(0 0, 1 1, 2 0.5)", "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 2 4, 4 4, 4 2, 2 2))",
      "MULTIPOINT((1 2), (3 4))", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))",
      "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))", "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"};
   for (const char* source : texts) {
      const RuntimeString value = wkt(source);
      const std::string written = text(value);
      // Numbers are compared instead of the text, because the writer may space or format its
      // output differently from the source.
      expectCoordinates(numbersIn(written), numbersIn(source), std::string(source) + " -> " + written);
      // Reading the written text must reproduce the value to the byte, so writing loses nothing
      // that the stored form holds. The calls below hold the other readers to the same bytes.
      EXPECT_EQ(bytesOf(wkt(written)), bytesOf(value)) << source;
      EXPECT_EQ(bytesOf(GeographyRuntime::fromWktKnownSafe(allocator(), kept(written), false)), bytesOf(value));
      EXPECT_EQ(bytesOf(GeographyRuntime::inputGeographyRaw(allocator(), geographyType, source, static_cast<unsigned>(std::strlen(source)))),
         bytesOf(value));
      const RuntimeString input = GeographyRuntime::inputGeography(allocator(), geographyType, kept(source));
      EXPECT_EQ(bytesOf(input), bytesOf(value));
      // Inline values keep characters in the second word, so the temporary bit can be tested only
      // when that word holds an address. A value from the input function must not carry the mark,
      // as it is meant to outlast the call.
      if (!input.isInline()) {
         EXPECT_EQ(input.words[1] & RuntimeString::temporaryBit, 0u);
      }
      // The same source with the last argument true has to carry the mark.
      const RuntimeString temporary = GeographyRuntime::fromWkt(allocator(), kept(source), true);
      if (!temporary.isInline()) {
         EXPECT_NE(temporary.words[1] & RuntimeString::temporaryBit, 0u);
      }
   }
   // Text the reader cannot parse gives a value of no kind; a shape the library refuses raises its own message.
   const std::string unknown = "22P02 invalid geography format (valid well known text is required)";
   // Two sorts of failure: text that does not parse shares one general message, while a shape that
   // parses but breaks a rule, such as an open ring or a line with one vertex, names the rule. All
   // of them are 22P02.
   const std::pair<const char*, std::string> failures[] = {{"POINT(1", unknown}, {"PIONT(1 2)", unknown}, {"hello", unknown}, {"", unknown},
      {"POINT(1 95)", "22P02 invalid geography format: Latitude must not exceed +/- 90"},
      {"LINESTRING(0 0)", "22P02 invalid geography format: LineStringPrimitive must have at least two coordinates"},
      {"POLYGON((0 0, 1 0, 1 1, 0 1))", "22P02 invalid geography format: PolygonPrimitive exterior ring must be closed"},
      {"POINT(0 91)", "22P02 invalid geography format: Latitude must not exceed +/- 90"},
      {"POINT(inf 1)", "22P02 invalid geography format: Coordinates must be finite numbers"},
      {"POINT(nan 1)", "22P02 invalid geography format: An empty coordinate needs \"nan\" for both numbers"}};
   for (const auto& [bad, message] : failures) {
      EXPECT_EQ(failureOf([&] { wkt(bad); }), message) << bad;
      EXPECT_EQ(failureOf([&] { GeographyRuntime::inputGeography(allocator(), geographyType, kept(bad)); }), message) << bad;
      bool invalid = false;
      // The masked reader reports through the flag instead of raising. What it returns is the
      // empty string, both words zero, and not the NULL marker, so a caller has to look at the
      // flag.
      const RuntimeString masked = GeographyRuntime::fromWktMask(allocator(), kept(bad), false, invalid);
      EXPECT_TRUE(invalid) << bad;
      EXPECT_EQ(masked.words[0], 0u);
      EXPECT_EQ(masked.words[1], 0u);
   }
   // Nesting beyond what the reader follows is refused as too complex, not by exhausting the stack.
   std::string deep;
   // 100000 levels against a limit of 64. The text is also unfinished, but the depth is reported,
   // so the reader stops on the way down and does not wait for the missing end.
   for (int i = 0; i < 100000; ++i) deep += "GEOMETRYCOLLECTION(";
   EXPECT_EQ(failureOf([&] { wkt(deep.c_str()); }), "54001 invalid geography format: geometry collections nest more than 64 levels deep");
   // The empty point is a stored value whose text reads back to the same bytes.
   const RuntimeString empty = wkt("POINT(nan nan)");
   ASSERT_GT(empty.length(), 0u);
   // Compared as bytes, since numbersIn finds no numbers in the text of an empty point and would
   // pass for nearly anything.
   EXPECT_EQ(bytesOf(wkt(text(empty).c_str())), bytesOf(empty));
   EXPECT_EQ(bytesOf(wkt(text(emptyPoint()).c_str())), bytesOf(empty));
   // A polygon with several holes too.
   const RuntimeString holes = wkt("POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1), (5 5, 6 5, 6 6, 5 5), (7 7, 8 7, 8 8, 7 7))");
   EXPECT_EQ(bytesOf(wkt(text(holes).c_str())), bytesOf(holes));
   bool alreadyInvalid = true;
   EXPECT_EQ(bytesOf(GeographyRuntime::fromWktMask(allocator(), kept("POINT(1 2)"), false, alreadyInvalid)), bytesOf(wkt("POINT(1 2)")));
   // The flag is set on failure and not cleared on success, so one flag can gather the outcome of
   // several calls. A caller must therefore start it at false; the next lines show that good text
   // leaves it so.
   EXPECT_TRUE(alreadyInvalid);
   bool valid = false;
   GeographyRuntime::fromWktMask(allocator(), kept("POINT(1 2)"), false, valid);
   EXPECT_FALSE(valid);

   for (RuntimeString nothing : {RuntimeString(), RuntimeString::nullMarker()}) {
      test::RecordingSink sink;
      GeographyRuntime::outputGeography(allocator(), &test::RecordingSink::write, &sink, geographyType, nothing);
      // Nothing to print still means one reservation of zero bytes and one write, so a receiver
      // that expects a field gets an empty one.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{0});
      EXPECT_EQ(sink.writes, 1u);
      EXPECT_EQ(sink.text, "");
   }
   test::RecordingSink sink;
   // Sixteen bytes that are no serialized value: output decodes before it writes and raises 22P03.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::outputGeography(allocator(), &test::RecordingSink::write, &sink, geographyType, kept("0123456789abcdef")); })
                .rfind("22P03 invalid geography format: ", 0),
      0u);
}

TEST_F(GeographyRuntimeTest, BinaryFormsAreTheBytesAndTheForeignFormsAreRefused) {
   // One byte more than a string stores inline, so the value refers to its bytes by address. The
   // twelve-byte prefix below is the longest inline case.
   const std::string garbage = "thirteen byte";
   const RuntimeString kept13 = kept(garbage);
   // Binary input does not examine the bytes: garbage passes unchanged, at the same address. The
   // decoder raises later, when a function needs the contents.
   EXPECT_EQ(GeographyRuntime::inputBinaryGeography(allocator(), geographyType, kept13).words[1], kept13.words[1]);
   const RuntimeString raw13 = GeographyRuntime::inputBinaryGeographyRaw(allocator(), geographyType, garbage.data(), 13);
   // The raw form copies nothing beyond the inline size. It points into the caller's buffer and
   // marks the value temporary, so the buffer must live until the value is used or copied.
   EXPECT_EQ(raw13.words[1], reinterpret_cast<uint64_t>(garbage.data()) | RuntimeString::temporaryBit);
   const RuntimeString raw12 = GeographyRuntime::inputBinaryGeographyRaw(allocator(), geographyType, garbage.data(), 12);
   EXPECT_TRUE(raw12.isInline());
   EXPECT_EQ(bytesOf(raw12), garbage.substr(0, 12));

   const RuntimeString value = wkt("LINESTRING(0 0, 1 1, 2 0.5)");
   for (RuntimeString written : {value, kept13, RuntimeString()}) {
      test::RecordingSink sink;
      GeographyRuntime::outputBinaryGeography(allocator(), &test::RecordingSink::write, &sink, geographyType, written);
      // Output mirrors input: the bytes go out as stored, garbage and the empty value included,
      // after reserving exactly their length.
      EXPECT_EQ(sink.text, bytesOf(written));
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{written.length()});
   }

   test::RecordingSink sink;
   // One entry per foreign form, with differing arguments: a valid value, garbage and empty input
   // are refused alike, so the refusal does not depend on the contents.
   const std::pair<std::function<void()>, std::string> refusals[] = {
      {[&] { GeographyRuntime::inputPGBinaryGeography(allocator(), geographyType, value); }, "no pg binary input function available for type geography"},
      {[&] { GeographyRuntime::inputPGBinaryGeographyRaw(allocator(), geographyType, "", 0); }, "no pg binary input function available for type geography"},
      {[&] { GeographyRuntime::outputPGBinaryGeography(allocator(), &test::RecordingSink::write, &sink, geographyType, RuntimeString()); },
         "no pg binary output function available for type geography"},
      {[&] { GeographyRuntime::inputHiveBinaryGeography(allocator(), geographyType, RuntimeString()); },
         "no hive binary input function available for type geography"},
      {[&] { GeographyRuntime::inputHiveBinaryGeographyRaw(allocator(), geographyType, garbage.data(), 13); },
         "no hive binary input function available for type geography"},
      {[&] { GeographyRuntime::outputHiveBinaryGeography(allocator(), &test::RecordingSink::write, &sink, geographyType, value); },
         "no hive binary output function available for type geography"}};
   for (const auto& [action, message] : refusals) EXPECT_EQ(failureOf(action), "42883 " + message);
   // The refusing output functions must raise before they write, as a partly written field could
   // not be taken back.
   EXPECT_TRUE(sink.text.empty());
}

TEST_F(GeographyRuntimeTest, HashIsTheStoredChecksumAndOrderIsTheByteOrder) {
   // Empty and NULL have no header to read a checksum from, so they get the fixed hash 0 instead
   // of the format error that other short bytes raise.
   EXPECT_EQ(GeographyRuntime::hash(RuntimeString()), 0u);
   EXPECT_EQ(GeographyRuntime::hash(RuntimeString::nullMarker()), 0u);
   const RuntimeString a = wkt("POINT(1 2)"), b = wkt("POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))");
   // The same bytes elsewhere hash and compare alike.
   const RuntimeString copyOfB = kept(bytesOf(b));
   EXPECT_EQ(GeographyRuntime::hash(copyOfB), GeographyRuntime::hash(b));
   EXPECT_TRUE(GeographyRuntime::areEqual(copyOfB, b));
   // The checksum is the CRC-32 of the body behind the 9-byte header, here computed bit by bit.
   const auto crc32 = [](const std::string& bytes) {
      uint32_t crc = 0xFFFFFFFF;
      for (unsigned char byte : bytes) {
         crc ^= byte;
         // The usual CRC-32 in its reflected form, lowest bit first, with all ones at the start
         // and an inversion at the end. Going bit by bit needs no table, which keeps the reference
         // independent.
         for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
      }
      return ~crc;
   };
   // The first 9 bytes are the header and stand outside the checksum, so the reference starts
   // behind them.
   for (RuntimeString value : {a, b}) EXPECT_EQ(GeographyRuntime::hash(value), crc32(bytesOf(value).substr(9)));
   EXPECT_NE(GeographyRuntime::hash(a), GeographyRuntime::hash(b));
   EXPECT_EQ(failureOf([&] { GeographyRuntime::hash(kept("no header here")); }).rfind("22P03 invalid geography format: ", 0), 0u);

   // Short and long values, prefixes of each other and equal bytes at different addresses, against std::string.
   const std::vector<std::string> bytes = {"", "a", "ab", "abc", "abcdefghijkl", "abcdefghijklm", "abcdefghijklm",
      "abcdefghijkln", "abcdefghijklmnopqrstu", "b", std::string("a\0", 2), "\xff\x01", bytesOf(a), bytesOf(b)};
   std::vector<RuntimeString> values;
   for (const std::string& s : bytes) values.push_back(kept(s));
   for (size_t i = 0; i < bytes.size(); ++i)
      for (size_t j = 0; j < bytes.size(); ++j) {
         // std::string compares bytes as unsigned and puts a prefix before the longer text:
         // "\xff\x01" comes after "b", and "a" before "a" with a zero byte. A comparison that
         // stopped at the zero, or took bytes as signed, would differ.
         const int expected = bytes[i] < bytes[j] ? -1 : bytes[j] < bytes[i] ? 1 : 0;
         // The result is held to exactly -1, 0 or 1, not just to its sign, and the three
         // predicates must agree with it for all pairs in both orders.
         EXPECT_EQ(GeographyRuntime::compare(values[i], values[j]), expected) << i << " " << j;
         EXPECT_EQ(GeographyRuntime::areEqual(values[i], values[j]), expected == 0) << i << " " << j;
         EXPECT_EQ(GeographyRuntime::isLess(values[i], values[j]), expected < 0) << i << " " << j;
         EXPECT_EQ(GeographyRuntime::isLessOrEqual(values[i], values[j]), expected <= 0) << i << " " << j;
      }
}

TEST_F(GeographyRuntimeTest, ConcatJoinsOrCollectsAndPassesEmptySidesThrough) {
   const RuntimeString p = wkt("POINT(1 2)"), q = wkt("POINT(3 4)");
   for (RuntimeString nothing : {RuntimeString(), RuntimeString::nullMarker()}) {
      // The other side is handed back as it is; equal second words show that it was not read and
      // written anew.
      EXPECT_EQ(GeographyRuntime::concat(allocator(), nothing, p, false).words[1], p.words[1]);
      EXPECT_EQ(GeographyRuntime::concat(allocator(), p, nothing, false).words[1], p.words[1]);
   }
   // Two missing sides give NULL and not an empty string.
   EXPECT_TRUE(GeographyRuntime::concat(allocator(), RuntimeString::nullMarker(), RuntimeString::nullMarker(), false).isNullMarker());

   const RuntimeString joined = GeographyRuntime::concat(allocator(), p, q, false);
   expectCoordinates(numbersIn(text(joined)), (std::vector<double>{1, 2, 3, 4}));
   const RuntimeString mixed = GeographyRuntime::concat(allocator(), joined, wkt("POLYGON((0 0, 10 0, 10 10, 0 0))"), false);
   expectCoordinates(numbersIn(text(mixed)), (std::vector<double>{1, 2, 3, 4, 0, 0, 10, 0, 10, 10, 0, 0}));
   // Two points form a collection of one kind; adding a polygon makes the value mixed. The parts
   // keep their order here, so the coordinates above are compared in sequence.
   EXPECT_EQ(decoded(mixed)->GetType(), SpatialTypeMixed);
   // Both sides are real values with bytes, so they do not take the shortcut for empty sides.
   // Joined they contain no part, which is answered with NULL.
   EXPECT_TRUE(GeographyRuntime::concat(allocator(), wkt("MULTIPOINT()"), wkt("MULTILINESTRING()"), false).isNullMarker());
}

TEST_F(GeographyRuntimeTest, CollectGathersEveryValueAndSkipsEmptyOnes) {
   const std::vector<std::string> texts = {"POINT(1 2)", "POINT(3 4)", "LINESTRING(5 6, 7 8)", "POINT(9 10)", "POLYGON((0 0, 10 0, 10 10, 0 0))"};
   // An empty string is the state before the first value. Each call returns the state to use next,
   // so its result has to be assigned back.
   RuntimeString state;
   std::vector<double> expected;
   for (const std::string& source : texts) {
      state = GeographyRuntime::accumulate(allocator(), state, wkt(source));
      // After each real value a NULL and an empty one follow; neither may add a part or reset what
      // was gathered.
      state = GeographyRuntime::accumulate(allocator(), state, RuntimeString::nullMarker());
      state = GeographyRuntime::accumulate(allocator(), state, RuntimeString());
      for (double n : numbersIn(source)) expected.push_back(n);
   }
   expectSamePairs(numbersIn(text(GeographyRuntime::finishAccumulate(allocator(), state))), expected);

   // Only NULL and empty values: no state, and NULL.
   RuntimeString empty;
   empty = GeographyRuntime::accumulate(allocator(), empty, RuntimeString::nullMarker());
   // Skipped values do not even start a state, which is how finishing can tell that there was
   // nothing and answer NULL.
   EXPECT_EQ(empty.length(), 0u);
   EXPECT_TRUE(GeographyRuntime::finishAccumulate(allocator(), empty).isNullMarker());

   // One value comes back as its own bytes.
   const RuntimeString polygon = wkt(texts[4]);
   RuntimeString single = GeographyRuntime::accumulate(allocator(), RuntimeString(), polygon);
   // A lone polygon is not wrapped in a collection, so its kind and bytes stay what they were.
   EXPECT_EQ(bytesOf(GeographyRuntime::finishAccumulate(allocator(), single)), bytesOf(polygon));

   // Partial states merged, also into and with empty ones.
   RuntimeString left = GeographyRuntime::accumulate(allocator(), RuntimeString(), wkt(texts[0]));
   left = GeographyRuntime::accumulate(allocator(), left, wkt(texts[2]));
   RuntimeString right = GeographyRuntime::accumulate(allocator(), RuntimeString(), wkt(texts[3]));
   // An empty right side must leave the left state as it is. The merge with a NULL marker on the
   // left, further down, is the mirror case.
   left = GeographyRuntime::merge(allocator(), left, RuntimeString());
   left = GeographyRuntime::merge(allocator(), left, right);
   // The left state gathered the first point and the line, the right one the last point. Their
   // parts are compared as sorted pairs because the collector groups them by kind.
   expectSamePairs(numbersIn(text(GeographyRuntime::finishAccumulate(allocator(), left))), (std::vector<double>{1, 2, 5, 6, 7, 8, 9, 10}));
   RuntimeString other = GeographyRuntime::accumulate(allocator(), RuntimeString(), wkt(texts[1]));
   const RuntimeString merged = GeographyRuntime::merge(allocator(), RuntimeString::nullMarker(), other);
   expectCoordinates(numbersIn(text(GeographyRuntime::finishAccumulate(allocator(), merged))), (std::vector<double>{3, 4}));

   // Bytes that are no geography fail, also as the first value, and the state keeps what came before.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::accumulate(allocator(), RuntimeString(), kept("no geography at all")); }).rfind("22P03 invalid geography format: ", 0),
      0u);
   RuntimeString kept1 = GeographyRuntime::accumulate(allocator(), RuntimeString(), wkt(texts[0]));
   EXPECT_EQ(failureOf([&] { GeographyRuntime::accumulate(allocator(), kept1, kept("no geography at all")); }).rfind("22P03 invalid geography format: ", 0),
      0u);
   // The refused value must leave no trace: the state passed to the failing call still finishes to
   // the one point it held.
   expectCoordinates(numbersIn(text(GeographyRuntime::finishAccumulate(allocator(), kept1))), (std::vector<double>{1, 2}));
}

TEST_F(GeographyRuntimeTest, WindingOrderAgainstTheSignedAreaOfEachRing) {
   // In longitude and latitude the first ring runs east and then north, which is
   // counter-clockwise. The right order for a polygon is an exterior ring like this one with
   // clockwise holes.
   const std::string ccw = "(0 0, 10 0, 10 10, 0 10, 0 0)", cw = "(0 0, 0 10, 10 10, 10 0, 0 0)";
   const std::string holeCw = "(2 2, 2 4, 4 4, 4 2, 2 2)", holeCcw = "(2 2, 4 2, 4 4, 2 4, 2 2)";
   const auto signs = [&](RuntimeString value) {
      std::vector<bool> counterClockwise;
      for (const auto& ring : polygonRings(value)) counterClockwise.push_back(signedArea(ring) > 0);
      return counterClockwise;
   };
   struct Case {
      std::string rings;
      std::vector<bool> automatic, inverted;
      bool unchanged;
   };
   // Automatic ordering judges each ring by its role, inversion turns each ring regardless. For
   // the second row, both rings clockwise, the first turns just the exterior and gives {true,
   // false}, the second turns both and gives {true, true}.
   const Case cases[] = {{ccw + "," + holeCw, {true, false}, {false, true}, true},
      {cw + "," + holeCw, {true, false}, {true, true}, false},
      {ccw + "," + holeCcw, {true, false}, {false, false}, false},
      {cw, {true}, {true}, false}};
   for (const Case& c : cases) {
      const RuntimeString polygon = wkt("POLYGON(" + c.rings + ")");
      const RuntimeString automatic = GeographyRuntime::autoVertexOrder(allocator(), polygon, false);
      EXPECT_EQ(signs(automatic), c.automatic) << c.rings;
      // Bytes are equal exactly for the row that was right from the start, so the other rows
      // cannot pass through an operation that did nothing.
      EXPECT_EQ(bytesOf(automatic) == bytesOf(polygon), c.unchanged) << c.rings;
      const RuntimeString inverted = GeographyRuntime::invertVertexOrder(allocator(), polygon, false);
      EXPECT_EQ(signs(inverted), c.inverted) << c.rings;
      // Reversing twice must restore the order of the vertices and the starting vertex, not only
      // the orientation.
      EXPECT_EQ(text(GeographyRuntime::invertVertexOrder(allocator(), inverted, false)), text(polygon)) << c.rings;
   }

   // A reversed ring keeps its first vertex.
   const auto reversed = polygonRings(GeographyRuntime::autoVertexOrder(allocator(), wkt("POLYGON(" + cw + ")"), false))[0];
   // The ring still begins and ends at 0 0, and the vertices between come in opposite order. A
   // reversal that began elsewhere would have the right orientation but fail here.
   expectCoordinates(numbersIn(text(GeographyRuntime::autoVertexOrder(allocator(), wkt("POLYGON(" + cw + ")"), false))),
      (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}));
   EXPECT_EQ(reversed.size(), 5u);

   // The lowest vertex decides, the first of several; a ring whose neighbours both lie due north of it has no
   // orientation and is reversed whatever its role.
   EXPECT_EQ(bytesOf(GeographyRuntime::autoVertexOrder(allocator(), wkt("POLYGON((5 0, 10 0, 10 10, 0 10, 0 0, 5 0))"), false)),
      bytesOf(wkt("POLYGON((5 0, 10 0, 10 10, 0 10, 0 0, 5 0))")));
   // The lowest vertex is 0 0, and both neighbours, 0 2 and 0 1, lie on its meridian. The expected
   // ring is the given one read backwards from 0 0.
   expectCoordinates(numbersIn(text(GeographyRuntime::autoVertexOrder(allocator(), wkt("POLYGON((0 0, 0 2, 1 1, 0 1, 0 0))"), false))),
      (std::vector<double>{0, 0, 0, 1, 1, 1, 0, 2, 0, 0}));
}

TEST_F(GeographyRuntimeTest, ValuesThatAreNoGeographyAreRefusedOrGiveNoResult) {
   const RuntimeString planar = geometryPoint();
   // A planar value decodes, so the refusal concerns its kind: 22P02 with a message that names the
   // operation, not the 22P03 of unreadable bytes.
   EXPECT_EQ(failureOf([&] { GeographyRuntime::autoVertexOrder(allocator(), planar, false); }),
      "22P02 failure adjusting winding order: argument needs to be of type geography");
   EXPECT_EQ(failureOf([&] { GeographyRuntime::invertVertexOrder(allocator(), planar, false); }),
      "22P02 failure inverting winding order: argument needs to be of type geography");
   EXPECT_EQ(failureOf([&] { GeographyRuntime::makeBufferAroundGeographyInMeters(allocator(), planar, 10, false); }),
      "22P02 failure creating geography buffer, argument to geo_buffer needs to be of type geography");
   // A planar point is no point on the earth: no line and no distance.
   EXPECT_TRUE(GeographyRuntime::makeLine(allocator(), planar, point(0, 0), false).isNullMarker());
   // Constructing and measuring functions answer NULL or NaN for the wrong kind, while the
   // functions above, which would have to return a changed value, raise.
   EXPECT_TRUE(std::isnan(GeographyRuntime::geoDistanceInMeters(allocator(), point(0, 0), planar)));
}

TEST_F(GeographyRuntimeTest, WindingOrderOfMultiPolygonsMixedValuesAndOtherKinds) {
   const std::string ccw = "(0 0, 10 0, 10 10, 0 10, 0 0)", cw = "(0 0, 0 10, 10 10, 10 0, 0 0)";
   const std::string holeCw = "(2 2, 2 4, 4 4, 4 2, 2 2)", holeCcw = "(2 2, 4 2, 4 4, 2 4, 2 2)";
   const auto numbersOf = [](const std::string& s) { return numbersIn(s); };
   // Builds the expected coordinates of a whole value ring by ring, so the checks below show which
   // rings were turned.
   const auto concatenated = [](std::initializer_list<std::vector<double>> parts) {
      std::vector<double> all;
      for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
      return all;
   };
   const std::vector<double> ccwN = numbersOf(ccw), cwN = numbersOf(cw), holeCwN = numbersOf(holeCw), holeCcwN = numbersOf(holeCcw);

   // Only the second polygon's hole is inverted: only it is reversed, the first polygon is kept.
   const RuntimeString multi = wkt("MULTIPOLYGON((" + ccw + "," + holeCw + "),(" + ccw + "," + holeCcw + "))");
   expectCoordinates(numbersIn(text(GeographyRuntime::autoVertexOrder(allocator(), multi, false))), concatenated({ccwN, holeCwN, ccwN, holeCwN}));
   // Inversion turns all four rings, so the second polygon's wrong hole becomes clockwise while
   // the correct rings become wrong.
   expectCoordinates(numbersIn(text(GeographyRuntime::invertVertexOrder(allocator(), multi, false))), concatenated({cwN, holeCcwN, cwN, holeCwN}));
   // The bytes must stay equal when no ring needs turning, also for polygons with differing
   // numbers of rings.
   const RuntimeString good = wkt("MULTIPOLYGON((" + ccw + "),(" + ccw + "," + holeCw + "))");
   EXPECT_EQ(bytesOf(GeographyRuntime::autoVertexOrder(allocator(), good, false)), bytesOf(good));

   // A polygon member with one inverted ring has all of its rings reversed.
   const RuntimeString mixed = wkt("GEOMETRYCOLLECTION(POINT(1 2), POLYGON(" + cw + "," + holeCw + "))");
   // The hole was clockwise and therefore right, yet it comes out counter-clockwise together with
   // the corrected exterior. A polygon on its own, or in a multipolygon, is treated ring by ring
   // instead.
   expectCoordinates(numbersIn(text(GeographyRuntime::autoVertexOrder(allocator(), mixed, false))), concatenated({{1, 2}, ccwN, holeCcwN}));

   for (const char* unchanged : {"POINT(1 2)", "LINESTRING(0 0, 1 1)", "MULTIPOINT((1 2), (3 4))", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))",
           "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"}) {
      const RuntimeString value = wkt(unchanged);
      // Values without polygon rings come back as the argument itself, recognised by the equal
      // second word, from both functions.
      EXPECT_EQ(GeographyRuntime::autoVertexOrder(allocator(), value, false).words[1], value.words[1]) << unchanged;
      EXPECT_EQ(GeographyRuntime::invertVertexOrder(allocator(), value, false).words[1], value.words[1]) << unchanged;
   }
   EXPECT_EQ(failureOf([&] { GeographyRuntime::autoVertexOrder(allocator(), kept("no geography at all"), false); }).rfind("22P03 invalid geography format: ", 0),
      0u);
   EXPECT_EQ(failureOf([&] { GeographyRuntime::invertVertexOrder(allocator(), kept("no geography at all"), false); }).rfind("22P03 invalid geography format: ", 0),
      0u);
}

TEST(MemoryRegionResourceTest, AllocatesFromItsRegionAndEqualsResourcesOverTheSameRegion) {
   test::RoleSession query{{"postgres"}};
   // A second allocator over the same transaction, which provides a region that differs from the
   // first one.
   test::SmallQueryResources otherResources{query.environment.transaction};
   MemoryRegion& region = query.resources.stringAllocator.getMemory();
   MemoryRegionResource resource(region), sameRegion(region), otherRegion(otherResources.stringAllocator.getMemory());
   // Equal resources may release each other's blocks, so equality has to follow the region and not
   // the address of the wrapper. A resource of another class is unequal in any case.
   EXPECT_TRUE(resource.is_equal(sameRegion));
   EXPECT_FALSE(resource.is_equal(otherRegion));
   EXPECT_FALSE(resource.is_equal(*korvane::pmr::new_delete_resource()));

   for (std::size_t alignment : {1, 2, 4, 8, 16}) {
      void* block = resource.allocate(100, alignment);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
      // Filling the block touches all 100 bytes, so a block that is too short has a chance to show
      // up under a memory checker. Release has to name the same size and alignment as the request.
      std::memset(block, 0x5A, 100);
      resource.deallocate(block, 100, alignment);
   }
   // A block beyond the small sizes is mapped on its own and charged to the region while it is held.
   const uint64_t before = region.currentUsage();
   const std::size_t large = 4 << 20;
   void* block = resource.allocate(large, 16);
   // At least the requested size is charged; the region may round it up. After the release the
   // usage must match the earlier figure exactly, so the rounding is given back as well.
   EXPECT_GE(region.currentUsage(), before + large);
   resource.deallocate(block, large, 16);
   EXPECT_EQ(region.currentUsage(), before);
}

}
}
