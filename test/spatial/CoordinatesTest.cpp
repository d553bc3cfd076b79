// Angle units, the latitude range check, longitude normalisation, printing and coordinates.
#include "SpatialTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

// Pins down the angle and coordinate types: which latitudes are refused, how degrees and radians
// convert, how longitudes wrap, how values print, and how coordinates compare and hash. Expected
// doubles are compared exactly, so even a rounding change in the last bit fails. The unit is part
// of the type, and it decides both the limit that is checked and the text that is printed or
// thrown. The tests share no state and can run in any order.
TEST(SpatialCoordinates, LatitudeRangeCheck) {
   EXPECT_NO_THROW(Latitude(1.5707963267948966));
   EXPECT_NO_THROW(DegreesLatitude(-90.0));
   EXPECT_NO_THROW(Latitude(std::nan("")));
   EXPECT_NO_THROW(Latitude());
   struct Case {
      std::function<void()> make;
      const char* message;
   };
   // 1.5707963267948968 is the next double above the accepted 1.5707963267948966, so the limit is
   // inclusive and has no tolerance. The last case starts at the pole and adds 0.1, which shows
   // that a sum is checked like a constructed value.
   std::vector<Case> failing = {
      {[] { Latitude(1.5707963267948968); }, "Latitude must not exceed +/- pi/2"},
      {[] { Latitude(-2.0); }, "Latitude must not exceed +/- pi/2"},
      {[] { DegreesLatitude(90.000001); }, "Latitude must not exceed +/- 90"},
      {[] { DegreesLatitude(-100.0); }, "Latitude must not exceed +/- 90"},
      {[] { Latitude(DegreesLatitude(90.0)) += Latitude(0.1); }, "Latitude must not exceed +/- pi/2"},
   };
   for (auto& c : failing) {
      try {
         c.make();
         ADD_FAILURE() << "no exception for " << c.message;
      } catch (const std::out_of_range& e) {
         EXPECT_STREQ(e.what(), c.message);
      }
   }
}

TEST(SpatialCoordinates, DegreeRadianConversionIsExactAtThePoles) {
   // The conversion must give exactly the largest accepted double: one step higher and the
   // constructor of Latitude would throw for a valid 90 degrees.
   Latitude pole(DegreesLatitude(90.0));
   EXPECT_EQ(pole.Get(), 1.5707963267948966);
   DegreesLatitude back = pole;
   EXPECT_EQ(back.Get(), 90.0);
}

TEST(SpatialCoordinates, LongitudeNormalisation) {
   struct Case {
      double in, out;
   };
   // Values from -180 to 180 stay as they are, both ends included, while others move by whole
   // turns: 190 - 360 = -170. Odd half turns outside the range change sign, so 540 gives -180 and
   // not 180.
   for (auto [in, out] : std::vector<Case>{{190, -170}, {-190, 170}, {540, -180}, {-540, 180}, {400, 40}, {180, 180}, {-180, -180}, {12.5, 12.5}}) {
      DegreesLongitude l(in);
      l.Normalize();
      EXPECT_EQ(l.Get(), out) << in;
   }
   Longitude minusPi(-3.141592653589793);
   minusPi.Normalize();
   EXPECT_EQ(minusPi.Get(), -3.141592653589793);
   // Three half turns in radians, the counterpart of 540 degrees, must land on exactly -pi.
   Longitude threePi(9.42477796076938);
   threePi.Normalize();
   EXPECT_EQ(threePi.Get(), -3.141592653589793);
   DegreesLongitude nan(std::nan(""));
   nan.Normalize();
   EXPECT_TRUE(std::isnan(nan.Get()));
}

TEST(SpatialCoordinates, Printing) {
   auto print = [](const auto& v) {
      std::ostringstream s;
      s << v;
      return s.str();
   };
   EXPECT_EQ(print(Latitude(-0.5)), "0.5S");
   EXPECT_EQ(print(Longitude(0.0)), "0E");
   // Negative zero prints like zero, so the letter cannot be taken from the sign bit.
   EXPECT_EQ(print(Longitude(-0.0)), "0E");
   EXPECT_EQ(print(DegreesLongitude(-73.5)), "73.5\xB0" "W");
   EXPECT_EQ(print(DegreesLatitude(12.0)), "12\xB0" "N");
   // The literals are split after the degree byte because a hex escape takes in every hex digit
   // that follows, and E is one.
   EXPECT_EQ(print(GeographyCoordinate(Latitude(DegreesLatitude(-45.0)), Longitude(DegreesLongitude(90.0)))), "(45\xB0" "S, 90\xB0" "E)");
}

TEST(SpatialCoordinates, CoordinateEqualityEmptinessAndHash) {
   GeographyCoordinate empty;
   EXPECT_TRUE(empty.IsEmpty());
   EXPECT_FALSE(empty.IsValid());
   // Like NaN, an empty coordinate is not equal even to itself, so emptiness has to be asked with
   // IsEmpty.
   EXPECT_FALSE(empty == empty);
   GeographyCoordinate a(Latitude(0.5), Longitude(1.0)), b(Longitude(1.0), Latitude(0.5));
   EXPECT_TRUE(a == b);
   EXPECT_EQ(a.HashPrimitive(), b.HashPrimitive());
   // The same two numbers with their roles swapped must hash differently, so the hash has to
   // depend on which one is the latitude.
   EXPECT_NE(a.HashPrimitive(), GeographyCoordinate(Latitude(1.0), Longitude(0.5)).HashPrimitive());
   // Signed zeros are the same coordinate.
   EXPECT_EQ(GeographyCoordinate(Latitude(-0.0), Longitude(1.0)).HashPrimitive(), GeographyCoordinate(Latitude(0.0), Longitude(1.0)).HashPrimitive());
}

TEST(SpatialCoordinates, CoordinateVectorFromRadianPairs) {
   CountingResource resource;
   {
      auto v = MakeGeographyCoordinateVector({{0.5, 1.0}, {-0.5, 3.0}}, &resource);
      ASSERT_EQ(v.size(), 2u);
      EXPECT_EQ(v[0].GetLatitude().Get(), 0.5);
      EXPECT_EQ(v[1].GetLatitude().Get(), -0.5);
      EXPECT_EQ(v[1].GetLongitude().Get(), 3.0);
      EXPECT_EQ(v.get_allocator().resource(), &resource);
      // The first pair is valid and the second has latitude 2.0, above pi/2, so the call fails
      // partway. The block count after the scope shows that the failed vector's memory went back
      // too.
      EXPECT_THROW(MakeGeographyCoordinateVector({{0.5, 1.0}, {2.0, 0.0}}, &resource), std::out_of_range);
   }
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}
