// Well-Known Text of geography values: longitude and latitude in degrees, keywords in any case on input,
// lower case and no space after commas on output, "()" for an empty multi value or collection.
#pragma once

#include "spatial/Spatial.hpp"

#include <exception>
#include <memory>
#include <string>

using SpatialString = std::basic_string<char, std::char_traits<char>, korvane::pmr::polymorphic_allocator<char>>;

namespace WKTSpatialConverter {

// The most coordinates one text may hold.
constexpr uint64_t MaximumCoordinates = uint64_t{1} << 24;

// Raised inside the reader when text names two kinds; FromWKT answers it with an unknown value.
class ConflictingTypeException : public std::exception {};

// A new value, or an UnknownSpatial for empty or malformed text. Raises std::out_of_range for a latitude beyond
// 90 degrees; SpatialException for lines of one coordinate, open rings, infinite or half-"nan" coordinates, an
// empty point inside another value and text of more than 2^24 coordinates; SpatialNestingException for
// collections nested more than 64 deep. A null resource is the heap.
std::shared_ptr<const Spatial> FromWKT(const char* text, uint64_t length, korvane::pmr::memory_resource* resource);
// The same with another limit on the coordinates of the text.
std::shared_ptr<const Spatial> FromWKT(const char* text, uint64_t length, korvane::pmr::memory_resource* resource, uint64_t maximumCoordinates);
std::shared_ptr<const Spatial> FromWKT(const SpatialString& text, korvane::pmr::memory_resource* resource);
// The text of a geography value; empty for any other value.
SpatialString ToWKT(const Spatial& value, korvane::pmr::memory_resource* resource);

}
