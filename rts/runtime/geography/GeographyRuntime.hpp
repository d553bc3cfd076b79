// The run time of geography values: construction, distance and buffers on the earth, input and output in the
// text and the three binary forms, hashing and order, concatenation, the collect aggregate and winding order.
// A value is a RuntimeString holding the serialized form of the spatial library; the empty string is the empty
// value, the null marker (RuntimeString::nullMarker) a NULL result.
#pragma once

#include "rts/types/Type.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"

#include <optional>

namespace norda {

class StringAllocator;

// Every function is exported for generated code under the name of its declaration, so the parameter lists
// are fixed. The trailing bool of the constructing functions is the lifetime of the result: true for a value
// that lives only until the allocator's temporary space is reset.
class [[gnu::visibility("default")]] GeographyRuntime {
   public:
   // Factors between a length unit (ASCII case-insensitive name) and meters; empty for an unknown unit. The
   // compiler folds constant units with them.
   static std::optional<double> getConversionFactorToMeters(const char* unit);
   static std::optional<double> getConversionFactorFromMeters(const char* unit);

   // Construction: a point from latitude and longitude in degrees, the line through two points, the union of two
   // values.
   static RuntimeString makePoint(StringAllocator& allocator, double latitude, double longitude, bool temporary);
   static RuntimeString makeLine(StringAllocator& allocator, RuntimeString from, RuntimeString to, bool temporary);
   static RuntimeString concat(StringAllocator& allocator, RuntimeString left, RuntimeString right, bool temporary);

   // The geodesic distance in meters, or in the named unit; NaN for a NULL result.
   static double geoDistanceInMeters(StringAllocator& allocator, RuntimeString left, RuntimeString right);
   static double geoDistance(StringAllocator& allocator, RuntimeString left, RuntimeString right, RuntimeString unit);

   // The polygon of the points within the radius (in meters, or in the named unit) of a point.
   static RuntimeString makeBufferAroundGeographyInMeters(StringAllocator& allocator, RuntimeString geography, double radius,
      bool temporary);
   static RuntimeString makeBufferAroundGeography(StringAllocator& allocator, RuntimeString geography, double radius,
      RuntimeString unit, bool temporary);

   // Winding order: rings corrected to the orientation of their role, or every ring reversed.
   static RuntimeString autoVertexOrder(StringAllocator& allocator, RuntimeString geography, bool temporary);
   static RuntimeString invertVertexOrder(StringAllocator& allocator, RuntimeString geography, bool temporary);

   // The collect aggregate: state and value, two states, and the state's collected geography.
   static RuntimeString accumulate(StringAllocator& allocator, RuntimeString state, RuntimeString value);
   static RuntimeString merge(StringAllocator& allocator, RuntimeString state, RuntimeString other);
   static RuntimeString finishAccumulate(StringAllocator& allocator, RuntimeString state);

   // Hashing and order over the serialized bytes.
   static unsigned hash(RuntimeString geography);
   static bool areEqual(RuntimeString left, RuntimeString right);
   static bool isLess(RuntimeString left, RuntimeString right);
   static bool isLessOrEqual(RuntimeString left, RuntimeString right);
   static int compare(RuntimeString left, RuntimeString right);

   // Well-known text into a value: raising, reporting failure through invalid, or for text known to be valid.
   static RuntimeString fromWkt(StringAllocator& allocator, RuntimeString text, bool temporary);
   static RuntimeString fromWktMask(StringAllocator& allocator, RuntimeString text, bool temporary, bool& invalid);
   static RuntimeString fromWktKnownSafe(StringAllocator& allocator, RuntimeString text, bool temporary);

   // Input and output of the four wire forms: text, the engine's binary form, PostgreSQL's and the Hive one.
   static RuntimeString inputGeography(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputGeographyRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputGeography(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type,
      RuntimeString geography);
   static RuntimeString inputBinaryGeography(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputBinaryGeographyRaw(StringAllocator& allocator, const Type& type, const char* bytes,
      unsigned length);
   static void outputBinaryGeography(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type,
      RuntimeString geography);
   static RuntimeString inputPGBinaryGeography(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputPGBinaryGeographyRaw(StringAllocator& allocator, const Type& type, const char* bytes,
      unsigned length);
   static void outputPGBinaryGeography(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type,
      RuntimeString geography);
   static RuntimeString inputHiveBinaryGeography(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputHiveBinaryGeographyRaw(StringAllocator& allocator, const Type& type, const char* bytes,
      unsigned length);
   static void outputHiveBinaryGeography(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type,
      RuntimeString geography);
};

}
