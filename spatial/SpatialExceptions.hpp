// The spatial library's exceptions: each carries its message only; callers outside the library catch
// SpatialException and use its text.
#pragma once

#include <stdexcept>
#include <string>

class SpatialException : public std::logic_error {
   public:
   explicit SpatialException(const std::string& message) : std::logic_error(message) {}
   std::string GetErrorMessage() const { return what(); }
};

#define NORDA_SPATIAL_EXCEPTION(Name, Base)                                        \
   class Name : public Base {                                                      \
      public:                                                                      \
      explicit Name(const std::string& message) : Base(message) {}                \
   };

NORDA_SPATIAL_EXCEPTION(SpatialCastException, SpatialException)
NORDA_SPATIAL_EXCEPTION(GeometryCastException, SpatialCastException)
NORDA_SPATIAL_EXCEPTION(GeographyCastException, SpatialCastException)
NORDA_SPATIAL_EXCEPTION(SpatialOGRTypeException, SpatialException)
NORDA_SPATIAL_EXCEPTION(SpatialUnsupportedTypeException, SpatialException)
NORDA_SPATIAL_EXCEPTION(SpatialSerializationException, SpatialException)
NORDA_SPATIAL_EXCEPTION(SpatialDeserializationException, SpatialException)
NORDA_SPATIAL_EXCEPTION(SpatialConstViolationException, SpatialException)
// Text nesting collections deeper than the reader follows.
NORDA_SPATIAL_EXCEPTION(SpatialNestingException, SpatialException)

#undef NORDA_SPATIAL_EXCEPTION
