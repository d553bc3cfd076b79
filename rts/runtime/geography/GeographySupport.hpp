// What the geography run-time functions share: decoding and encoding values with the spatial library in the
// query's memory, the unit lookups on run-time strings and the errors they raise.
#pragma once

#include "rts/runtime/geography/MemoryRegionResource.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/types/RuntimeString.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Spatial;

namespace norda {

inline constexpr const char* geographyModule = "rts/runtime/GeographyRuntime";

// The lifetime a function's trailing flag asks for.
inline StringLifetime geographyLifetime(bool temporary) { return temporary ? StringLifetime::Temporary : StringLifetime::Query; }

// 22P03 "invalid geography format: " and the spatial library's message.
[[noreturn]] void throwInvalidGeographyFormat(const std::string& message);

// The value decoded with every object in the resource; undecodable bytes raise 22P03.
std::shared_ptr<const Spatial> deserializeGeography(RuntimeString value, korvane::pmr::memory_resource& resource);
// The value's well-known text, decoded and written with every object in the resource; failures raise 22P03.
SpatialString geographyText(RuntimeString value, korvane::pmr::memory_resource& resource);
// The value's serialized bytes as a string of the lifetime; the null marker when the library cannot encode it.
RuntimeString serializeGeography(StringAllocator& allocator, const std::shared_ptr<const Spatial>& value,
   korvane::pmr::memory_resource& resource, bool temporary);

// A unit argument's name: its bytes up to the first zero byte, inside the argument itself (inline ones too).
std::string_view geographyUnitName(const RuntimeString& unit);
std::optional<double> geographyFactorToMeters(const RuntimeString& unit);
std::optional<double> geographyFactorFromMeters(const RuntimeString& unit);

}
