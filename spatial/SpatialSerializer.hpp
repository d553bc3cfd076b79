// The serialized form of spatial values: a 9-byte metadata header (signature 1962, implementation, body
// checksum, family, kind) followed by the body of the simple or the compressed implementation. Geography
// values are stored, hashed (by the header's checksum) and concatenated in this form. These entry points read
// the header, choose the implementation and dispatch to it.
#pragma once

#include "spatial/SpatialMetadata.hpp"

#include <cstdint>
#include <memory>

namespace SpatialSerializer {

constexpr int8_t DefaultDigitsOfPrecision = 8;

// Every function taking a resource allocates from it; a null resource stands for the heap resource.
// Damaged bytes raise SpatialDeserializationException; the coordinates of compressed line strings and rings are
// decoded (and a damaged run refused the same way) on their first iteration.
std::shared_ptr<const Spatial> Deserialize(const uint8_t* data, uint64_t size, korvane::pmr::memory_resource* resource);
std::shared_ptr<const Spatial> Deserialize(SpatialByteVector::const_iterator first, SpatialByteVector::const_iterator last,
                                           korvane::pmr::memory_resource* resource);
// True when the stream carries stored bounds of the asked family, which then fill the corners.
bool DeserializeBounds(const uint8_t* data, uint64_t size, GeographyCoordinate& min, GeographyCoordinate& max,
                       korvane::pmr::memory_resource* resource);
bool DeserializeBounds(const uint8_t* data, uint64_t size, GeometryCoordinate& min, GeometryCoordinate& max,
                       korvane::pmr::memory_resource* resource);
// Whether b can be appended onto a by Concat.
bool CanConcat(const uint8_t* a, uint64_t sizeA, const uint8_t* b, uint64_t sizeB);
// Joins the stream b onto the stream held by destination, in place (callers ask CanConcat first).
void Concat(SpatialByteVector& destination, const uint8_t* b, uint64_t sizeB, korvane::pmr::memory_resource* resource);
// Raises when the body's CRC-32 differs from the header's checksum.
void ValidateChecksum(const uint8_t* data, uint64_t size);
// The default form: compressed, 8 digits of precision, with bounds.
std::shared_ptr<const SpatialByteVector> SerializationOf(const std::shared_ptr<const Spatial>& value, korvane::pmr::memory_resource* resource);
std::shared_ptr<const SpatialByteVector> CompressedSerializationOf(const std::shared_ptr<const Spatial>& value, int8_t digits,
                                                                   bool withBounds, korvane::pmr::memory_resource* resource);
std::shared_ptr<const SpatialByteVector> SimpleSerializationOf(const std::shared_ptr<const Spatial>& value,
                                                               korvane::pmr::memory_resource* resource);

}
