// Geography values made and read: points, lines, the geodesic distance, buffers around a point, well-known text in
// and out, and the hash. Every spatial object of a call lives in the query's memory region.
#include "rts/runtime/geography/GeographyRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/geography/GeographySupport.hpp"
#include "spatial/Spatial.hpp"
#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace norda {

namespace {

// A spatial allocation that names no resource would reach the global heap, outside the query's accounting: the
// default resource refuses every request instead.
[[maybe_unused]] const bool defaultResourceRefuses = [] {
   // The flag exists only so that its initialiser makes this call during static initialisation.
   // The setting then holds for the whole process, so code elsewhere that falls back on the
   // default resource is refused too.
   korvane::pmr::set_default_resource(korvane::pmr::null_memory_resource());
   return true;
}();

[[noreturn]] void throwError(Sqlstate sqlstate, const char* message) {
   throw RuntimeException(sqlstate, LocalizedString(geographyModule, message));
}

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

double latitudeInDegrees(const GeographyCoordinate& coordinate) { return DegreesLatitude(coordinate.GetLatitude()).Get(); }

// makePoint checks a longitude only for NaN, so 190 degrees gets through, which is the meridian of
// -170. Normalising here hands the geodesic functions one form of it.
double longitudeInDegrees(const GeographyCoordinate& coordinate) {
   DegreesLongitude longitude(coordinate.GetLongitude());
   longitude.Normalize();
   return longitude.Get();
}

// The arguments are degrees with the latitude first, the order GeographicLib uses as well, so its
// results pass straight in.
GeographyCoordinate coordinateOf(double latitude, double longitude) {
   return GeographyCoordinate(Latitude(DegreesLatitude(latitude)), Longitude(DegreesLongitude(longitude)));
}

// The point's coordinate when the value is a geography point with a valid one.
const GeographyCoordinate* validPoint(const Spatial& value) {
   // The type tests come first because the downcasts below hold only for a geography point. The
   // pointer returned leads into the value, so callers must keep the decoded value alive while
   // they use it.
   if (value.GetType() != SpatialTypePoint || !value.IsGeography()) return nullptr;
   const GeographyCoordinate& coordinate = value.AsGeography().AsPoint().GetPrimitive();
   return coordinate.IsValid() ? &coordinate : nullptr;
}

// Parses the text, refuses an unknown kind if asked to, and serializes the result. Failures of the
// library come out as run-time errors with an SQLSTATE, while a failed allocation passes through
// unchanged.
RuntimeString readWkt(StringAllocator& allocator, const char* bytes, unsigned length, bool temporary, bool checkKind) {
   // Declared before the value so that it is destroyed after it: what was allocated from the
   // resource is given back through it. The other functions here that decode or build values keep
   // the same order.
   MemoryRegionResource resource(allocator.getMemory());
   std::shared_ptr<const Spatial> value;
   try {
      value = WKTSpatialConverter::FromWKT(bytes, length, &resource);
   } catch (const std::bad_alloc&) {
      // std::bad_alloc is a std::exception, so without this handler the last one would report a
      // shortage of memory as malformed text.
      throw;
   } catch (const SpatialNestingException& e) {
      // Nesting that is too deep has its own code, 54001, and is caught ahead of the general
      // handler, which would report 22P02.
      throw RuntimeException(makeSqlstate("54001"), LocalizedString(geographyModule, "invalid geography format: {0}", std::string(e.what())));
   } catch (const std::exception& e) {
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(geographyModule, "invalid geography format: {0}", std::string(e.what())));
   }
   // The parser can return a value of unknown kind without throwing, so the kind needs a test of
   // its own.
   if (checkKind && value->IsUnknown()) throwError(makeSqlstate("22P02"), "invalid geography format (valid well known text is required)");
   try {
      return serializeGeography(allocator, value, resource, temporary);
   } catch (const std::bad_alloc&) {
      throw;
   } catch (const RuntimeException&) {
      // This exception already carries its SQLSTATE and message, so it goes on as it is instead of
      // being wrapped as 22P02.
      throw;
   } catch (const std::exception& e) {
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(geographyModule, "invalid geography format: {0}", std::string(e.what())));
   }
}

}

void throwInvalidGeographyFormat(const std::string& message) {
   throw RuntimeException(makeSqlstate("22P03"), LocalizedString(geographyModule, "invalid geography format: {0}", message));
}

// Only the library's own SpatialException becomes 22P03; a failed allocation reaches the caller as
// it is. The result must not outlive the resource.
std::shared_ptr<const Spatial> deserializeGeography(RuntimeString value, korvane::pmr::memory_resource& resource) {
   try {
      return SpatialSerializer::Deserialize(reinterpret_cast<const uint8_t*>(value.data()), value.length(), &resource);
   } catch (const SpatialException& e) {
      throwInvalidGeographyFormat(e.GetErrorMessage());
   }
}

// Decoding and writing can each fail, and both raise 22P03. The text uses the resource's memory,
// so callers hand it on while the resource still exists.
SpatialString geographyText(RuntimeString value, korvane::pmr::memory_resource& resource) {
   const auto spatial = deserializeGeography(value, resource);
   try {
      return WKTSpatialConverter::ToWKT(*spatial, &resource);
   } catch (const SpatialException& e) {
      throwInvalidGeographyFormat(e.GetErrorMessage());
   }
}

RuntimeString serializeGeography(StringAllocator& allocator, const std::shared_ptr<const Spatial>& value,
   korvane::pmr::memory_resource& resource, bool temporary) {
   try {
      auto bytes = SpatialSerializer::SerializationOf(value, &resource);
      return allocator.createString(reinterpret_cast<const char*>(bytes->data()), static_cast<uint32_t>(bytes->size()),
         geographyLifetime(temporary));
   } catch (const SpatialSerializationException&) {
      // The library's serialization error ends here, so the result turns into null and the
      // handlers in readWkt and fromWktMask see only other failures.
      return RuntimeString::nullMarker();
   }
}

RuntimeString GeographyRuntime::makePoint(StringAllocator& allocator, double latitude, double longitude, bool temporary) {
   // NaN passes both range comparisons, so it needs a test of its own. Latitude 90 is accepted and
   // 90.5 gives null, not an error; a longitude has no range because it wraps around.
   if (std::isnan(latitude) || latitude < -90 || latitude > 90 || std::isnan(longitude)) return RuntimeString::nullMarker();
   MemoryRegionResource resource(allocator.getMemory());
   auto point = korvane::allocate_shared_object<PointGeography>(&resource, coordinateOf(latitude, longitude));
   return serializeGeography(allocator, point, resource, temporary);
}

// Both arguments are decoded before either is judged, so undecodable bytes in one raise 22P03 even
// when the other would already make the result null.
RuntimeString GeographyRuntime::makeLine(StringAllocator& allocator, RuntimeString from, RuntimeString to, bool temporary) {
   MemoryRegionResource resource(allocator.getMemory());
   auto start = deserializeGeography(from, resource);
   auto end = deserializeGeography(to, resource);
   // The two pointers lead into start and end, which have to stay in scope until the coordinates
   // are in the vector.
   const GeographyCoordinate* first = validPoint(*start);
   const GeographyCoordinate* second = validPoint(*end);
   if (!first || !second) return RuntimeString::nullMarker();
   korvane::pmr::polymorphic_allocator<char> memory(&resource);
   GeographyCoordinateVector coordinates(memory);
   coordinates.reserve(2);
   coordinates.push_back(*first);
   coordinates.push_back(*second);
   auto line = korvane::allocate_shared_object<LineStringGeography>(&resource,
      GeographyLineString::MakeAsVector(std::move(coordinates), memory));
   return serializeGeography(allocator, line, resource, temporary);
}

// Solves the inverse geodesic problem on the WGS84 ellipsoid, degrees in and metres out. Unless
// both values are valid geography points the result is NaN, as a double has no null marker.
double GeographyRuntime::geoDistanceInMeters(StringAllocator& allocator, RuntimeString left, RuntimeString right) {
   MemoryRegionResource resource(allocator.getMemory());
   auto a = deserializeGeography(left, resource);
   auto b = deserializeGeography(right, resource);
   const GeographyCoordinate* from = validPoint(*a);
   const GeographyCoordinate* to = validPoint(*b);
   if (!from || !to) return std::nan("");
   double meters;
   wgs84().Inverse(latitudeInDegrees(*from), longitudeInDegrees(*from), latitudeInDegrees(*to), longitudeInDegrees(*to), meters);
   return meters;
}

// The unit is looked up first, so an unknown one is reported before either value is decoded. The
// factor multiplies metres: with 0.001, 1500 metres become 1.5. A NaN distance stays NaN.
double GeographyRuntime::geoDistance(StringAllocator& allocator, RuntimeString left, RuntimeString right, RuntimeString unit) {
   std::optional<double> factor = geographyFactorFromMeters(unit);
   if (!factor)
      throw RuntimeException(makeSqlstate("22P02"),
         LocalizedString(geographyModule, "invalid length unit: \"{0}\"", std::string(geographyUnitName(unit))));
   return geoDistanceInMeters(allocator, left, right) * *factor;
}

// Scales the opposite way from geoDistance: a radius of 2 with a factor of 1000 is passed on as
// 2000 metres. The radius itself is checked by the metre version, so an unknown unit raises its
// error even for radius zero.
RuntimeString GeographyRuntime::makeBufferAroundGeography(StringAllocator& allocator, RuntimeString geography, double radius,
   RuntimeString unit, bool temporary) {
   std::optional<double> factor = geographyFactorToMeters(unit);
   if (!factor)
      throw RuntimeException(makeSqlstate("22P02"),
         LocalizedString(geographyModule, "failure creating geography buffer, used invalid length unit: \"{0}\"",
            std::string(geographyUnitName(unit))));
   return makeBufferAroundGeographyInMeters(allocator, geography, radius * *factor, temporary);
}

RuntimeString GeographyRuntime::makeBufferAroundGeographyInMeters(StringAllocator& allocator, RuntimeString geography,
   double radius, bool temporary) {
   // The value goes back before it is decoded, so for radius zero it is not checked to be a point,
   // and the temporary flag has no effect.
   if (radius == 0) return geography;
   if (radius < 0) throwError(makeSqlstate("22P02"), "failure creating geography buffer, radius argument to geo_buffer must be non-negative");
   // NaN is neither equal to 0 nor less than 0, so it gets past both tests above and is caught
   // here.
   if (std::isnan(radius)) throwError(makeSqlstate("22P02"), "failure creating geography buffer, radius argument to geo_buffer is NaN");
   MemoryRegionResource resource(allocator.getMemory());
   auto value = deserializeGeography(geography, resource);
   if (!value->IsGeography()) throwError(makeSqlstate("22P02"), "failure creating geography buffer, argument to geo_buffer needs to be of type geography");
   if (value->GetType() != SpatialTypePoint)
      throwError(makeSqlstate("22P02"), "failure creating geography buffer, geography argument to geo_buffer needs to be a point");
   const GeographyCoordinate& centre = value->AsGeography().AsPoint().GetPrimitive();
   const double latitude = latitudeInDegrees(centre), longitude = longitudeInDegrees(centre);
   std::shared_ptr<const PolygonGeography> polygon;
   try {
      korvane::pmr::polymorphic_allocator<char> memory(&resource);
      GeographyCoordinateVector ring(memory);
      // 120 segments, counter-clockwise from due north: the orientation of exterior rings.
      ring.reserve(121);
      for (int i = 0; i < 120; ++i) {
         double pointLatitude, pointLongitude;
         // GeographicLib measures azimuths clockwise from north, so the negative step turns the
         // other way: i = 0 is north, 30 is -90 degrees or west, 60 is south, 90 is east, and 119
         // ends at -357, one step before north.
         wgs84().Direct(latitude, longitude, -3.0 * i, radius, pointLatitude, pointLongitude);
         ring.push_back(coordinateOf(pointLatitude, pointLongitude));
      }
      // Copying the first vertex, rather than computing another one at -360 degrees, closes the
      // ring with exactly equal coordinates.
      ring.push_back(ring.front());
      std::vector<GeographyCoordinateVector, korvane::pmr::polymorphic_allocator<GeographyCoordinateVector>> holes(memory);
      polygon = PolygonGeography::MakeAsVector(std::move(ring), std::move(holes), memory);
   } catch (const std::bad_alloc&) {
      // Unlike readWkt, which lets a failed allocation through, building the ring turns it into
      // 53200. The decoding above and the serialization below lie outside this try block and are
      // not covered.
      throwError(makeSqlstate("53200"), "Norda was unable to allocate enough memory for the geography buffer.");
   } catch (const GeographicLib::GeographicErr& e) {
      throw RuntimeException(makeSqlstate("22P02"),
         LocalizedString(geographyModule, "Failed to create the geography buffer. (GeographicLib exception: {0})", std::string(e.what())));
   }
   return serializeGeography(allocator, polygon, resource, temporary);
}

RuntimeString GeographyRuntime::fromWkt(StringAllocator& allocator, RuntimeString text, bool temporary) {
   return readWkt(allocator, text.data(), text.length(), temporary, true);
}

// Reports bad text through the flag instead of raising. The flag is only ever set to true, so the
// caller must clear it beforehand. A value the library cannot encode comes back as the null marker
// with the flag untouched.
RuntimeString GeographyRuntime::fromWktMask(StringAllocator& allocator, RuntimeString text, bool temporary, bool& invalid) {
   MemoryRegionResource resource(allocator.getMemory());
   try {
      auto value = WKTSpatialConverter::FromWKT(text.data(), text.length(), &resource);
      if (value->IsUnknown()) {
         invalid = true;
         return RuntimeString();
      }
      return serializeGeography(allocator, value, resource, temporary);
   } catch (const std::bad_alloc&) {
      throw;
   } catch (const std::exception&) {
      invalid = true;
      return RuntimeString();
   }
}

// Leaves out only the test for an unknown kind; text that does not parse still raises an error.
RuntimeString GeographyRuntime::fromWktKnownSafe(StringAllocator& allocator, RuntimeString text, bool temporary) {
   return readWkt(allocator, text.data(), text.length(), temporary, false);
}

// The first constant asks for query lifetime, the second for the test of the kind. The type
// argument is not used.
RuntimeString GeographyRuntime::inputGeography(StringAllocator& allocator, const Type&, RuntimeString input) {
   return readWkt(allocator, input.data(), input.length(), false, true);
}

RuntimeString GeographyRuntime::inputGeographyRaw(StringAllocator& allocator, const Type&, const char* bytes, unsigned length) {
   return readWkt(allocator, bytes, length, false, true);
}

void GeographyRuntime::outputGeography(StringAllocator& allocator, OutputCallback sink, void* state, const Type&,
   RuntimeString geography) {
   // An empty value is written as empty text without being decoded.
   if (!geography.length()) {
      writeOutput(allocator, sink, state, "", 0);
      return;
   }
   MemoryRegionResource resource(allocator.getMemory());
   const SpatialString text = geographyText(geography, resource);
   writeOutput(allocator, sink, state, text.data(), text.size());
}

// Takes the checksum from the value's metadata instead of decoding the shape, so it needs neither
// an allocator nor a resource. Values with equal bytes hash alike, and an empty value gives 0.
unsigned GeographyRuntime::hash(RuntimeString geography) {
   if (!geography.length()) return 0;
   try {
      return SpatialMetadata::Deserialize(reinterpret_cast<const uint8_t*>(geography.data()), geography.length()).GetChecksum();
   } catch (const SpatialException& e) {
      throwInvalidGeographyFormat(e.GetErrorMessage());
   }
}

}
