// Angles in radians and degrees, checked latitudes, normalisable longitudes, and the coordinates of geography
// (latitude and longitude in radians) and geometry (planar x and y) values.
#pragma once

#include "spatial/MemoryResource.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace spatial_detail {
constexpr double pi = 3.141592653589793;
// The latitude limit in radians. It is the same double that degreesToRadians gives for 90, so a
// pole given in degrees passes the check.
constexpr double halfPi = 1.5707963267948966;
// The "no angle" value: a quiet NaN with the sign bit set.
inline double noAngle() { return std::bit_cast<double>(uint64_t{0xFFF8000000000000}); }
inline double degreesToRadians(double d) { return d * pi / 180.0; }
inline double radiansToDegrees(double r) { return r * 180.0 / pi; }
}

// Shared arithmetic and comparison for one angle unit, where U is the deriving class itself.
// Operands are taken as U, so an angle of another unit has to convert first and raw numbers of
// different units are not mixed. The protected constructors leave creation to the derived classes
// and to the operators here.
template <class U>
class ArcUnit {
   public:
   double Get() const { return value; }

   // Comparisons follow IEEE rules: with a NaN on either side this and the four orderings are
   // false, and only the inequality is true.
   bool operator==(U other) const { return value == other.Get(); }
   bool operator!=(U other) const { return value != other.Get(); }
   bool operator<(U other) const { return value < other.Get(); }
   bool operator<=(U other) const { return value <= other.Get(); }
   bool operator>(U other) const { return value > other.Get(); }
   bool operator>=(U other) const { return value >= other.Get(); }
   const ArcUnit& operator+=(U other) { value += other.Get(); return *this; }
   const ArcUnit& operator-=(U other) { value -= other.Get(); return *this; }
   const ArcUnit& operator*=(double f) { value *= f; return *this; }
   const ArcUnit& operator/=(double f) { value /= f; return *this; }
   // The result is a plain ArcUnit, which U's converting constructor turns back into U. Adding two
   // latitudes this way runs no range check; that happens once a latitude is built from the sum.
   ArcUnit operator+(U other) const { return ArcUnit(value + other.Get()); }
   ArcUnit operator-(U other) const { return ArcUnit(value - other.Get()); }
   ArcUnit operator*(double f) const { return ArcUnit(value * f); }
   ArcUnit operator/(double f) const { return ArcUnit(value / f); }
   // Dividing an angle by an angle gives a bare ratio: 90 degrees over 45 degrees is 2.0.
   double operator/(U other) const { return value / other.Get(); }
   ArcUnit operator-() const { return ArcUnit(-value); }
   ArcUnit& operator=(const ArcUnit&) = default;

   protected:
   // A default-made angle is NaN rather than zero, which is what lets the coordinates below tell
   // an empty value from one at the origin.
   ArcUnit() : value(spatial_detail::noAngle()) {}
   explicit ArcUnit(double v) : value(v) {}
   ArcUnit(const ArcUnit&) = default;

   double value;
};

class Degrees;

class Radians : public ArcUnit<Radians> {
   public:
   Radians() = default;
   // The number is taken as radians already; nothing is converted.
   Radians(double v) : ArcUnit(v) {}
   Radians(const Radians&) = default;
   // Lets the ArcUnit results of the inherited operators be used as Radians again.
   Radians(const ArcUnit<Radians>& a) : ArcUnit(a) {}
   // Degrees become radians only on explicit request, whereas the operator below converts the
   // other way implicitly. Both are defined after Degrees, since they need the complete class.
   explicit Radians(const Degrees& d);
   Radians& operator=(const Radians&) = default;
   operator Degrees() const;
};

class Degrees : public ArcUnit<Degrees> {
   public:
   Degrees() = default;
   Degrees(double v) : ArcUnit(v) {}
   Degrees(const Degrees&) = default;
   Degrees(const ArcUnit<Degrees>& a) : ArcUnit(a) {}
   Degrees& operator=(const Degrees&) = default;
   // The degree sign of the Latin-1 code page, one byte.
   static const std::string& GetUnitSymbol();
};

inline Radians::Radians(const Degrees& d) : ArcUnit(spatial_detail::degreesToRadians(d.Get())) {}
inline Radians::operator Degrees() const { return Degrees(spatial_detail::radiansToDegrees(value)); }

std::ostream& operator<<(std::ostream& s, const Radians& r);
std::ostream& operator<<(std::ostream& s, const Degrees& d);

// A latitude held in unit U, with L the concrete class built on it. Construction from a value and
// the compound assignments end in RangeCheck, so a result beyond a pole throws. The operators hide
// ArcUnit's non-virtual ones, so a latitude has to be changed through its own type for the check
// to run.
template <class L, class U>
class LatitudeUnit : public U {
   public:
   LatitudeUnit(const LatitudeUnit&) = default;
   LatitudeUnit(LatitudeUnit&&) = default;
   LatitudeUnit& operator=(const LatitudeUnit&) = default;
   LatitudeUnit& operator=(LatitudeUnit&&) = default;

   double Get() const { return this->value; }
   bool operator==(const L& other) const { return this->value == other.Get(); }
   // The check is made on the result, not on the operand: 1.5 plus 0.1 radians gives 1.6, which is
   // above 1.5708 and throws.
   const LatitudeUnit& operator+=(const L& other) { this->value += other.Get(); RangeCheck(); return *this; }
   const LatitudeUnit& operator-=(const L& other) { this->value -= other.Get(); RangeCheck(); return *this; }
   const LatitudeUnit& operator*=(double f) { this->value *= f; RangeCheck(); return *this; }
   const LatitudeUnit& operator/=(double f) { this->value /= f; RangeCheck(); return *this; }

   protected:
   LatitudeUnit() = default;
   explicit LatitudeUnit(U u) : U(u) { RangeCheck(); }
   // The limit itself is allowed, so 90 and -90 degrees pass and 90.001 throws; an infinity throws
   // too. Limit and message are both picked from U at compile time.
   void RangeCheck() const {
      constexpr bool radians = std::is_same_v<U, Radians>;
      constexpr double limit = radians ? spatial_detail::halfPi : 90.0;
      // NaN fails both comparisons and so passes: it stands for no latitude.
      if (this->value > limit || -this->value > limit)
         throw std::out_of_range(radians ? "Latitude must not exceed +/- pi/2" : "Latitude must not exceed +/- 90");
   }
};

// A longitude held in unit U. Unlike a latitude it has no range check: 200 degrees stays 200 until
// Normalize is called, and the arithmetic inherited from ArcUnit does not wrap its results either.
template <class L, class U>
class LongitudeUnit : public U {
   public:
   LongitudeUnit(const LongitudeUnit&) = default;
   LongitudeUnit(LongitudeUnit&&) = default;
   LongitudeUnit& operator=(const LongitudeUnit&) = default;
   LongitudeUnit& operator=(LongitudeUnit&&) = default;

   double Get() const { return this->value; }
   bool operator==(const L& other) const { return this->value == other.Get(); }

   // Wraps the longitude into the half-turn range [-h, h].
   const LongitudeUnit& Normalize() {
      // Half turn and full turn in the unit of U; turn has to stay twice h for the wrap below to
      // land in the range.
      constexpr bool radians = std::is_same_v<U, Radians>;
      constexpr double h = radians ? spatial_detail::pi : 180.0;
      constexpr double turn = radians ? 6.283185307179586 : 360.0;
      // std::fmod keeps the sign of its first argument, so each side needs its own branch. 190
      // degrees gives fmod(370, 360) - 180 = -170, and -190 gives fmod(-370, 360) + 180 = 170.
      // Exactly 180 or -180 stays as it is, 540 becomes -180, and a NaN fails both tests and
      // remains NaN.
      if (this->value < -h)
         this->value = std::fmod(this->value - h, turn) + h;
      else if (this->value > h)
         this->value = std::fmod(this->value + h, turn) - h;
      return *this;
   }

   protected:
   LongitudeUnit() = default;
   explicit LongitudeUnit(U u) : U(u) {}
};

class DegreesLatitude : public LatitudeUnit<DegreesLatitude, Degrees> {
   public:
   DegreesLatitude() = default;
   // The number is in degrees and is checked at once, so 91 throws std::out_of_range.
   DegreesLatitude(double v) : LatitudeUnit(Degrees(v)) {}
   DegreesLatitude(Degrees d) : LatitudeUnit(d) {}
   DegreesLatitude(const DegreesLatitude&) = default;
   DegreesLatitude& operator=(const DegreesLatitude&) = default;
};

class DegreesLongitude : public LongitudeUnit<DegreesLongitude, Degrees> {
   public:
   DegreesLongitude() = default;
   // The number is in degrees and is stored as given, even beyond 180.
   DegreesLongitude(double v) : LongitudeUnit(Degrees(v)) {}
   DegreesLongitude(Degrees d) : LongitudeUnit(d) {}
   DegreesLongitude(const DegreesLongitude&) = default;
   DegreesLongitude& operator=(const DegreesLongitude&) = default;
};

class Latitude : public LatitudeUnit<Latitude, Radians> {
   public:
   Latitude() = default;
   // The number is in radians, so passing 45 in the belief that it means degrees throws, being
   // above pi/2.
   Latitude(double v) : LatitudeUnit(Radians(v)) {}
   Latitude(Radians r) : LatitudeUnit(r) {}
   Latitude(const Latitude&) = default;
   // The conversion comes first and the check then runs on the radians.
   Latitude(const DegreesLatitude& d) : LatitudeUnit(Radians(spatial_detail::degreesToRadians(d.Get()))) {}
   Latitude& operator=(const Latitude&) = default;
   // The degrees are range-checked again by the target's constructor. The operator is not const,
   // so it is called on a modifiable latitude or on a temporary such as the one GetLatitude
   // returns.
   operator DegreesLatitude() { return DegreesLatitude(Degrees(spatial_detail::radiansToDegrees(value))); }
};

class Longitude : public LongitudeUnit<Longitude, Radians> {
   public:
   Longitude() = default;
   Longitude(double v) : LongitudeUnit(Radians(v)) {}
   Longitude(Radians r) : LongitudeUnit(r) {}
   Longitude(const Longitude&) = default;
   // 200 degrees becomes about 3.49 radians, with no wrapping.
   Longitude(const DegreesLongitude& d) : LongitudeUnit(Radians(spatial_detail::degreesToRadians(d.Get()))) {}
   Longitude& operator=(const Longitude&) = default;
   operator DegreesLongitude() { return DegreesLongitude(Degrees(spatial_detail::radiansToDegrees(value))); }
};

std::ostream& operator<<(std::ostream& s, const Latitude& v);
std::ostream& operator<<(std::ostream& s, const Longitude& v);
std::ostream& operator<<(std::ostream& s, const DegreesLatitude& v);
std::ostream& operator<<(std::ostream& s, const DegreesLongitude& v);

// A point held as a latitude and a longitude in radians. Default construction leaves both NaN,
// which is the empty coordinate.
class GeographyCoordinate {
   public:
   using BoundsList = std::vector<std::pair<GeographyCoordinate, GeographyCoordinate>,
                                  korvane::pmr::polymorphic_allocator<std::pair<GeographyCoordinate, GeographyCoordinate>>>;

   GeographyCoordinate() = default;
   GeographyCoordinate(const GeographyCoordinate&) = default;
   // Both argument orders are accepted because the types tell them apart. Two bare doubles would
   // fit either constructor and do not compile, so callers name at least one type.
   GeographyCoordinate(Latitude lat, Longitude lon) : latitude(lat), longitude(lon) {}
   GeographyCoordinate(Longitude lon, Latitude lat) : latitude(lat), longitude(lon) {}
   GeographyCoordinate& operator=(const GeographyCoordinate&) = default;

   Latitude GetLatitude() const { return latitude; }
   Longitude GetLongitude() const { return longitude; }
   // IEEE comparison: an empty coordinate equals nothing, itself included.
   bool operator==(const GeographyCoordinate& o) const { return latitude.Get() == o.latitude.Get() && longitude.Get() == o.longitude.Get(); }
   bool operator!=(const GeographyCoordinate& o) const { return !(*this == o); }
   uint64_t HashPrimitive() const;
   // One NaN part is enough to make the coordinate empty. Ranges are not tested here, so a
   // longitude of 4.0 radians counts as valid.
   bool IsValid() const { return !std::isnan(latitude.Get()) && !std::isnan(longitude.Get()); }
   bool IsEmpty() const { return !IsValid(); }
   // The bounds of a single point are a box whose two corners are the point itself.
   void GetBounds(GeographyCoordinate& min, GeographyCoordinate& max) const { min = *this; max = *this; }
   // Appends one such box and keeps the entries already in the list.
   void GetBounds(BoundsList& list) const { list.emplace_back(*this, *this); }

   private:
   Latitude latitude;
   Longitude longitude;
};

std::ostream& operator<<(std::ostream& s, const GeographyCoordinate& c);

// A planar coordinate of a geometry value.
class GeometryCoordinate {
   public:
   // Both parts start as NaN, so a default coordinate is empty and differs from (0, 0).
   GeometryCoordinate() : x(spatial_detail::noAngle()), y(spatial_detail::noAngle()) {}
   GeometryCoordinate(double x, double y) : x(x), y(y) {}

   double GetX() const { return x; }
   double GetY() const { return y; }
   // A NaN in either part makes this false, so an empty coordinate does not equal itself; 0.0 and
   // -0.0 compare equal.
   bool operator==(const GeometryCoordinate& o) const { return x == o.x && y == o.y; }
   bool operator!=(const GeometryCoordinate& o) const { return !(*this == o); }
   uint64_t HashPrimitive() const;
   // Only NaN is ruled out; an infinite x or y is still valid.
   bool IsValid() const { return !std::isnan(x) && !std::isnan(y); }
   bool IsEmpty() const { return !IsValid(); }
   void GetBounds(GeometryCoordinate& min, GeometryCoordinate& max) const { min = *this; max = *this; }

   private:
   double x;
   double y;
};

std::ostream& operator<<(std::ostream& s, const GeometryCoordinate& c);

using GeographyCoordinateVector = std::vector<GeographyCoordinate, korvane::pmr::polymorphic_allocator<GeographyCoordinate>>;
using GeometryCoordinateVector = std::vector<GeometryCoordinate, korvane::pmr::polymorphic_allocator<GeometryCoordinate>>;

// One coordinate per (x, y) pair, unchecked.
GeometryCoordinateVector MakeGeometryCoordinateVector(std::initializer_list<std::pair<double, double>> pairs,
                                                      const korvane::pmr::polymorphic_allocator<char>& allocator);

// One coordinate per (latitude, longitude) pair in radians; the latitudes are range-checked.
GeographyCoordinateVector MakeGeographyCoordinateVector(std::initializer_list<std::pair<double, double>> pairs,
                                                        const korvane::pmr::polymorphic_allocator<char>& allocator);
