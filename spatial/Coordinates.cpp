// Printing and hashing of angles and coordinates.
#include "spatial/Coordinates.hpp"

#include "spatial/Spatial.hpp"

#include <cmath>
#include <ostream>

// The string is built once, on the first call, and lives until the program ends, so the returned
// reference stays usable for callers that keep it.
const std::string& Degrees::GetUnitSymbol() {
   static const std::string symbol(1, static_cast<char>(0xB0));
   return symbol;
}

// The number is written with the stream's own format and no unit; at the default precision of six
// digits, half of pi prints as 1.5708.
std::ostream& operator<<(std::ostream& s, const Radians& r) { return s << r.Get(); }
std::ostream& operator<<(std::ostream& s, const Degrees& d) { return s << d.Get(); }

// A negative zero and a NaN take the letter of the non-negative side.
std::ostream& operator<<(std::ostream& s, const Latitude& v) { return s << std::fabs(v.Get()) << (v.Get() < 0 ? "S" : "N"); }
std::ostream& operator<<(std::ostream& s, const Longitude& v) { return s << std::fabs(v.Get()) << (v.Get() < 0 ? "W" : "E"); }
// The letter replaces the sign: -12.5 prints as 12.5, the degree byte and S.
std::ostream& operator<<(std::ostream& s, const DegreesLatitude& v) {
   return s << std::fabs(v.Get()) << Degrees::GetUnitSymbol() << (v.Get() < 0 ? "S" : "N");
}
std::ostream& operator<<(std::ostream& s, const DegreesLongitude& v) {
   return s << std::fabs(v.Get()) << Degrees::GetUnitSymbol() << (v.Get() < 0 ? "W" : "E");
}

std::ostream& operator<<(std::ostream& s, const GeographyCoordinate& c) {
   // The getters return radians by value, and the conversion operators of those temporaries turn
   // them into degrees for printing.
   DegreesLatitude lat = c.GetLatitude();
   DegreesLongitude lon = c.GetLongitude();
   return s << "(" << lat << ", " << lon << ")";
}

std::ostream& operator<<(std::ostream& s, const GeometryCoordinate& c) { return s << "(" << c.GetX() << ", " << c.GetY() << ")"; }

// The latitude is hashed into the seed and its result feeds the longitude's step. Both go in as
// radians; changing the order or the unit changes the inputs of the hash.
uint64_t GeographyCoordinate::HashPrimitive() const {
   uint64_t h = Spatial::HashDouble(Spatial::HashSeed(), latitude.Get());
   return Spatial::HashEnd(Spatial::HashDouble(h, longitude.Get()));
}

uint64_t GeometryCoordinate::HashPrimitive() const {
   uint64_t h = Spatial::HashDouble(Spatial::HashSeed(), x);
   return Spatial::HashEnd(Spatial::HashDouble(h, y));
}

GeometryCoordinateVector MakeGeometryCoordinateVector(std::initializer_list<std::pair<double, double>> pairs,
                                                      const korvane::pmr::polymorphic_allocator<char>& allocator) {
   GeometryCoordinateVector out(allocator);
   // Room for all pairs is taken at once, so the loop does not reallocate.
   out.reserve(pairs.size());
   for (auto& [x, y] : pairs) out.emplace_back(x, y);
   return out;
}

GeographyCoordinateVector MakeGeographyCoordinateVector(std::initializer_list<std::pair<double, double>> pairs,
                                                        const korvane::pmr::polymorphic_allocator<char>& allocator) {
   GeographyCoordinateVector out(allocator);
   out.reserve(pairs.size());
   for (auto& [lat, lon] : pairs) {
      // Naming the two types selects the right coordinate constructor. The pair (0.5, 4.0) is
      // accepted with its longitude unwrapped, while (2.0, 0.0) throws std::out_of_range because
      // 2.0 exceeds pi/2, and the vector built so far is released.
      Longitude longitude(lon);
      Latitude latitude(lat);
      out.emplace_back(latitude, longitude);
   }
   return out;
}
