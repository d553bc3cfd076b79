// Reading and writing Well-Known Text: every kind both ways, letter case and whitespace, malformed text, the
// errors that pass through, the number format and the memory resource the results come from.
#include "SpatialTestSupport.hpp"

#include "spatial/WKTPointGrammar.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Feeds literal text to WKTSpatialConverter::FromWKT and compares the kind, the coordinates and
// the text that ToWKT gives back. The helpers read and write wrap the two directions, and
// roundTrip chains them, so a case is mostly a pair of strings. Bad input ends in one of two ways,
// and the tests keep them apart: text that does not parse gives an unknown value, while text that
// parses but describes an impossible value throws. The later tests go beneath the converter to the
// point grammar and its number policy, then lower the coordinate limit and swap memory resources.
std::shared_ptr<const Spatial> read(const std::string& text, korvane::pmr::memory_resource* r = nullptr) {
   return WKTSpatialConverter::FromWKT(text.data(), text.size(), r);
}
std::string write(const Spatial& v) {
   // The null resource means the heap, as the last test shows. The result is copied into a
   // std::string so that the assertions can compare and print it.
   SpatialString s = WKTSpatialConverter::ToWKT(v, nullptr);
   return std::string(s.data(), s.size());
}
std::string roundTrip(const std::string& text) { return write(*read(text)); }

}

TEST(SpatialWKT, EveryKindReadsAndWritesBack) {
   struct Case {
      const char* in;
      SpatialType type;
      const char* out;
   };
   // The expected text is the canonical form: lower case, one blank between longitude and
   // latitude, none after a comma, and at least one decimal. A sign can start the second number
   // without a blank, so "1-2" reads as 1 and -2. Longitude 190 is kept and not wrapped to -170.
   // In a collection, nested collections and multipoints dissolve into their members in text
   // order, so the second value of such a case is a flat list of points and lines.
   std::vector<Case> cases = {
      {"POINT(1 2)", SpatialTypePoint, "point(1.0 2.0)"},
      {"  PoInT( 1   2 ) ", SpatialTypePoint, "point(1.0 2.0)"},
      {"point\t(1\n2)\r\n", SpatialTypePoint, "point(1.0 2.0)"},
      {"point(1-2)", SpatialTypePoint, "point(1.0 -2.0)"},
      {"point(190 10)", SpatialTypePoint, "point(190.0 10.0)"},
      {"point(nan nan)", SpatialTypePoint, "point(nan nan)"},
      {"linestring(0 0, 1.5 2.25)", SpatialTypeLineString, "linestring(0.0 0.0,1.5 2.25)"},
      {"LINESTRING(1 1,1 1)", SpatialTypeLineString, "linestring(1.0 1.0,1.0 1.0)"},
      {"polygon((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))", SpatialTypePolygon,
       "polygon((0.0 0.0,10.0 0.0,10.0 10.0,0.0 0.0),(1.0 1.0,2.0 1.0,2.0 2.0,1.0 1.0))"},
      // Holes are stored in the reverse of their text order and written from the last, so the text keeps its order.
      {"polygon((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1),(3 3,3.5 3,3.5 3.5,3 3))", SpatialTypePolygon,
       "polygon((0.0 0.0,4.0 0.0,4.0 4.0,0.0 0.0),(1.0 1.0,2.0 1.0,2.0 2.0,1.0 1.0),(3.0 3.0,3.5 3.0,3.5 3.5,3.0 3.0))"},
      {"multipoint(1 2, 3 4)", SpatialTypeMultiPoint, "multipoint((1.0 2.0),(3.0 4.0))"},
      {"MULTIPOINT((1 2),(3 4))", SpatialTypeMultiPoint, "multipoint((1.0 2.0),(3.0 4.0))"},
      {"multipoint((1 2)(3 4))", SpatialTypeMultiPoint, "multipoint((1.0 2.0),(3.0 4.0))"},
      {"multipoint()", SpatialTypeMultiPoint, "multipoint()"},
      {"multipoint(,)", SpatialTypeMultiPoint, "multipoint()"},
      {"multilinestring((0 0,1 1),(2 2,3 3))", SpatialTypeMultiLineString, "multilinestring((0.0 0.0,1.0 1.0),(2.0 2.0,3.0 3.0))"},
      {"multilinestring()", SpatialTypeMultiLineString, "multilinestring()"},
      {"multipolygon(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1)))", SpatialTypeMultiPolygon,
       "multipolygon(((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0)),((5.0 5.0,6.0 5.0,6.0 6.0,5.0 5.0),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1)))"},
      {"multipolygon()", SpatialTypeMultiPolygon, "multipolygon()"},
      {"geometrycollection()", SpatialTypeMixed, "geometrycollection()"},
      {"geometrycollection(point(1 2),geometrycollection(multipoint((3 4),(5 6))),linestring(0 0,1 1))", SpatialTypeMixed,
       "geometrycollection(point(1.0 2.0),point(3.0 4.0),point(5.0 6.0),linestring(0.0 0.0,1.0 1.0))"},
      {"GeometryCollection(multipoint(1 2, 3 4), polygon((0 0,1 0,1 1,0 0)))", SpatialTypeMixed,
       "geometrycollection(point(1.0 2.0),point(3.0 4.0),polygon((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0)))"},
   };
   for (auto& c : cases) {
      auto v = read(c.in);
      ASSERT_TRUE(v->IsGeography()) << c.in;
      EXPECT_EQ(v->GetType(), c.type) << c.in;
      EXPECT_EQ(write(*v), c.out) << c.in;
      // Writing is a fixed point of reading, and the text reads back to an equal value.
      EXPECT_EQ(roundTrip(c.out), c.out) << c.in;
      // The empty point, which comes from "nan nan", is left out of the equality check; the text
      // comparisons above still cover it.
      if (v->GetType() != SpatialTypePoint || !v->AsGeography().AsPoint().GetPrimitive().IsEmpty()) {
         EXPECT_TRUE(*read(c.out) == *v) << c.in;
      }
   }
   auto p = read("point(1 2)");
   // The comparison is exact, so the expected value must multiply by pi before it divides by 180.
   // Folding pi / 180 first could round differently in the last bit.
   EXPECT_EQ(p->AsGeography().AsPoint().GetLongitude().Get(), 1 * 3.141592653589793 / 180);
   EXPECT_EQ(p->AsGeography().AsPoint().GetLatitude().Get(), 2 * 3.141592653589793 / 180);
   // The same points in another order make an equal multipoint, though each text keeps its own
   // order when written.
   EXPECT_TRUE(*read("multipoint(1 2, 3 4)") == *read("MULTIPOINT((3 4),(1 2))"));
}

TEST(SpatialWKT, MalformedTextGivesAnUnknownValue) {
   // None of these may throw. The point, linestring and polygon need content between their
   // parentheses, unlike the multi kinds and the collection, whose empty forms are read in the
   // first test. The EMPTY keyword and the z tag are not part of the accepted syntax.
   for (const char* text : {"", "   ", "point(1 2) x", "point(1 2", "POINT EMPTY", "point(1 2 3)", "point z(1 2)", "multi point(1 2)",
                            "linestring()", "polygon()", "point()", "pointx(1 2)", "point(1,2)", "point(. 2)", "point(1e 2)x",
                            "geometrycollection(point(1 2)", "multipolygon((0 0,1 0,1 1,0 0))", "circle(1 2)"}) {
      auto v = read(text);
      EXPECT_TRUE(v->IsUnknown()) << text;
      // An unknown value can still be written; it gives empty text.
      EXPECT_EQ(write(*v), "") << text;
   }
}

TEST(SpatialWKT, NumberSyntax) {
   struct Case {
      const char* in;
      double lon, lat;
   };
   // A number ends where the next character cannot continue it: in "1.5.5" the second dot starts a
   // new number, which gives 1.5 and 0.5. An exponent too small for a double, as in 1e-999,
   // becomes zero and is no error.
   for (auto& c : std::vector<Case>{{"point(.5 5.)", 0.5, 5}, {"point(+1 -0.25)", 1, -0.25}, {"point(1.5.5)", 1.5, 0.5},
                                    {"point(1e1 2E-1)", 10, 0.2}, {"point(1.e1 -.5e1)", 10, -5}, {"point(1e-999 1e-999)", 0, 0}}) {
      auto v = read(c.in);
      ASSERT_EQ(v->GetType(), SpatialTypePoint) << c.in;
      const auto& point = v->AsGeography().AsPoint();
      EXPECT_DOUBLE_EQ(point.GetLongitude().Get(), c.lon * 3.141592653589793 / 180) << c.in;
      EXPECT_DOUBLE_EQ(point.GetLatitude().Get(), c.lat * 3.141592653589793 / 180) << c.in;
   }
   // A nan may carry a payload in parentheses, and its letter case does not matter. Two of them
   // make an empty point, which still has the point type.
   auto nan = read("point(nan(123) NaN)");
   ASSERT_EQ(nan->GetType(), SpatialTypePoint);
   EXPECT_TRUE(nan->AsGeography().AsPoint().GetPrimitive().IsEmpty());
   // With "1 2" inside, the parenthesis after nan forms no payload, so the text is malformed and
   // does not become a point.
   EXPECT_TRUE(read("point(nan(1 2)")->IsUnknown());
}

TEST(SpatialWKT, ErrorsThatPassThrough) {
   // A latitude outside -90 to 90 raises the standard range error, not SpatialException. Both
   // poles are included, and an excess of 1e-7 degrees is already too much.
   EXPECT_THROW(read("point(10 95)"), std::out_of_range);
   EXPECT_THROW(read("point(10 -90.0000001)"), std::out_of_range);
   EXPECT_NO_THROW(read("point(10 90)"));
   EXPECT_NO_THROW(read("point(10 -90)"));
   // Infinities (also a number beyond the range of a double), one "nan" of two, and an empty point inside
   // another value have no stored form.
   for (const char* text : {"point(1e999 1)", "point(-INF 1)", "point(infinity 1)", "point(1 inf)", "point(nan 1)", "point(1 nan)",
                            "linestring(0 0,nan nan)", "multipoint((nan nan))", "geometrycollection(point(nan nan))"}) {
      EXPECT_THROW(read(text), SpatialException) << text;
   }
   // When nothing is thrown, messageOf returns "no exception", so a missing error shows up as a
   // plain mismatch of the texts.
   auto message = [](const char* text) { return messageOf<SpatialException>([&] { read(text); }); };
   EXPECT_EQ(message("linestring(1 2)"), "LineStringPrimitive must have at least two coordinates");
   // The ring ends at (1, 1) but began at (0, 0). In the next case the exterior is closed, so the
   // complaint can come only from the hole.
   EXPECT_EQ(message("polygon((0 0,1 0,1 1))"), "PolygonPrimitive exterior ring must be closed");
   EXPECT_EQ(message("polygon((0 0,1 0,1 1,0 0),(0.1 0.1,0.2 0.1,0.2 0.2))"), "PolygonPrimitive interior rings must be closed");
}

TEST(SpatialWKT, NumberFormat) {
   // Magnitudes from 0.001 up to but excluding 100000 are written plainly, others with an exponent
   // of at least two digits and no plus sign. Seven decimals are kept and trailing zeros dropped
   // down to one decimal: 2.12345678 gives 2.1234568 and 0.00025 gives 2.5e-04. Negative zero
   // loses its sign.
   struct Case {
      double degrees;
      const char* text;
   };
   // The values go in as longitudes in degrees; the conversions to radians and back are exact for these.
   for (auto& c : std::vector<Case>{{1, "1.0"}, {0.05, "0.05"}, {2.12345678, "2.1234568"}, {-0.0, "0.0"}, {0.0001, "1.0e-04"},
                                    {0.00025, "2.5e-04"}, {123456, "1.23456e05"}, {-73.5, "-73.5"}, {99999.5, "99999.5"}}) {
      // The point is built from radians directly, so the reader has no part in the result and a
      // failure points at the writer.
      PointGeography p(GeographyCoordinate(Latitude(0.0), Longitude(c.degrees * 3.141592653589793 / 180)));
      std::string text = write(p);
      EXPECT_EQ(text, std::string("point(") + c.text + " 0.0)") << c.degrees;
   }
   // Subnormal and huge magnitudes keep their digits and exponent.
   // 1e-320 is subnormal: its last digits are rounding noise of the degree conversion.
   std::string tiny = write(PointGeography(GeographyCoordinate(Latitude(0.0), Longitude(1e-320))));
   // 1e-320 radians is about 5.7295e-319 degrees, so the leading digits and the exponent are
   // compared and the digits between are left open.
   EXPECT_EQ(tiny.substr(0, 12), "point(5.7295") << tiny;
   EXPECT_EQ(tiny.substr(tiny.size() - 10), "e-319 0.0)") << tiny;
   // 1e300 radians is about 5.72957795e301 degrees; at seven decimals that is 5.7295780, and the
   // trailing zero goes.
   EXPECT_EQ(write(PointGeography(GeographyCoordinate(Latitude(0.0), Longitude(1e300)))), "point(5.729578e301 0.0)");
}

TEST(SpatialWKT, PointGrammarWritesLongitudeThenLatitudeByTheRealPolicy) {
   using namespace WKTSpatialConverter;
   GeographyCoordinate c = degrees(-73.5, 40.25);
   double first = 0, second = 0;
   // The coordinate is built from latitude and longitude but split as longitude first, in degrees.
   // The two values differ, so a swap would be noticed.
   SplitCoordinate(c, first, second);
   EXPECT_DOUBLE_EQ(first, -73.5);
   EXPECT_DOUBLE_EQ(second, 40.25);
   SpatialString out(korvane::pmr::new_delete_resource());
   // The grammar writes the bare pair; the parentheses and the kind's name come from elsewhere.
   PointGrammar().Generate(out, c);
   EXPECT_EQ(std::string(out.data(), out.size()), "-73.5 40.25");

   struct Case {
      double value;
      const char* text;
   };
   // Non-finite values have a text here, sign included, although the reader refuses infinities.
   // The choice of notation follows the value before rounding: 99999.99999999 rounds to 100000.0
   // and stays plain, while 100000 itself becomes 1.0e05.
   for (const auto& k : std::vector<Case>{{std::nan(""), "nan"}, {-std::nan(""), "-nan"}, {HUGE_VAL, "inf"}, {-HUGE_VAL, "-inf"},
                                          {0.99999999, "1.0"}, {99999.99999999, "100000.0"}, {0.001, "0.001"}, {100000, "1.0e05"},
                                          {-1e-8, "-1.0e-08"}, {1e10, "1.0e10"}}) {
      SpatialString number(korvane::pmr::new_delete_resource());
      RealPolicy::Generate(number, k.value);
      EXPECT_EQ(std::string(number.data(), number.size()), k.text) << k.value;
   }
}

TEST(SpatialWKT, TheCoordinateLimitCountsEveryCoordinateOfTheText) {
   // The limit is lowered so the texts stay small; the default holds 2^24 coordinates.
   constexpr uint64_t limit = 4;
   struct Case {
      const char* text;
      bool withinLimit;
   };
   // Coordinates add up over rings, parts and members, and the closing one of a ring counts too: a
   // closed triangle uses all 4, and the same with a hole needs 8. The collection with a point and
   // a line of three reaches 4, and one more point breaks the limit.
   for (const auto& c : std::vector<Case>{{"linestring(0 0,1 1,2 2,3 3)", true},
                                          {"linestring(0 0,1 1,2 2,3 3,4 4)", false},
                                          {"multipoint(0 0,1 1,2 2,3 3)", true},
                                          {"multipoint((0 0),(1 1),(2 2),(3 3),(4 4))", false},
                                          {"polygon((0 0,1 0,1 1,0 0))", true},
                                          {"polygon((0 0,1 0,1 1,0 0),(0.1 0.1,0.2 0.1,0.2 0.2,0.1 0.1))", false},
                                          {"multilinestring((0 0,1 1),(2 2,3 3))", true},
                                          {"multilinestring((0 0,1 1),(2 2,3 3),(4 4,5 5))", false},
                                          {"geometrycollection(point(0 0),linestring(0 0,1 1,2 2))", true},
                                          {"geometrycollection(point(0 0),linestring(0 0,1 1,2 2),point(1 1))", false}}) {
      // This local read hides the file's helper in order to pass the lowered limit.
      auto read = [&] { return WKTSpatialConverter::FromWKT(c.text, std::strlen(c.text), nullptr, limit); };
      if (c.withinLimit)
         EXPECT_FALSE(read()->IsUnknown()) << c.text;
      else
         EXPECT_EQ(messageOf<SpatialException>(read), "A value may hold at most 4 coordinates") << c.text;
   }
   EXPECT_EQ(WKTSpatialConverter::MaximumCoordinates, uint64_t{1} << 24);
}

TEST(SpatialWKT, ResultsComeFromTheGivenResource) {
   CountingResource resource;
   {
      auto v = read("geometrycollection(point(1 2),linestring(0 0,1 1),polygon((0 0,1 0,1 1,0 0)))", &resource);
      SpatialString text = WKTSpatialConverter::ToWKT(*v, &resource);
      EXPECT_EQ(text.get_allocator().resource(), &resource);
      EXPECT_GT(resource.allocations(), 0u);
      // A failing parse releases its state.
      EXPECT_THROW(read("multilinestring((0 0,1 1),(2 2))", &resource), SpatialException);
   }
   // The value and the text have been destroyed with the block above, so whatever is still counted
   // here would be a leak, also one from the failed parse.
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
   // This resource refuses each allocation, so the exception proves that the value is allocated
   // from it. The next line shows the same for the unknown value.
   EXPECT_THROW(read("point(1 2)", korvane::pmr::null_memory_resource()), std::bad_alloc);
   EXPECT_THROW(read("", korvane::pmr::null_memory_resource()), std::bad_alloc);
   // A null resource is the heap, not the default resource.
   auto* before = korvane::pmr::set_default_resource(korvane::pmr::null_memory_resource());
   // Had null meant the default resource, both directions would throw here, as the default now
   // refuses to allocate.
   EXPECT_EQ(write(*read("point(1 2)")), "point(1.0 2.0)");
   // The default resource is global to the process, so it is put back for the tests that follow.
   korvane::pmr::set_default_resource(before);
   // A planar geometry has no text form here and gives an empty string, unlike a geography.
   EXPECT_EQ(write(PointGeometry(GeometryCoordinate(1, 2))), "");
}
