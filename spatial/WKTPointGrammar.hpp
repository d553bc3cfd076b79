// The writer's part of well-known text that formats numbers: one coordinate as "longitude latitude" in degrees,
// each number with seven fraction digits at most.
#pragma once

#include "spatial/WKTSpatialConverter.hpp"

namespace WKTSpatialConverter {

// A real number: "nan" and "inf" (signed), fixed notation for zero and 0.001 <= |x| < 100000, scientific
// otherwise ("e", the exponent's sign when negative, at least two digits); the fraction rounded to precision
// digits, trailing zeros dropped but one, and no "-" for a value that rounds to zero.
struct RealPolicy {
   static constexpr int precision = 7;
   static void Generate(SpatialString& out, double value);
};

// The coordinate's longitude and latitude in degrees, in that order.
void SplitCoordinate(const GeographyCoordinate& coordinate, double& first, double& second);

// One coordinate: a real number, " ", a real number, both by RealPolicy.
class PointGrammar {
   public:
   static constexpr const char* Name = "GeographyCoordinate to WKT grammar";
   void Generate(SpatialString& out, const GeographyCoordinate& coordinate) const;
};

}
