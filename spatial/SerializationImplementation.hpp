// The two implementations behind the serialized form: an implementation object is made for one value and one
// memory resource, builds the stream (header, body through its visitor, the body's CRC-32) once and hands it out
// shared. The body readers, bounds reader and concatenation of each form sit beside them.
#pragma once

#include "spatial/SpatialMetadata.hpp"

#include <cstdint>
#include <memory>

class SerializationImplementation {
   public:
   SerializationImplementation(std::shared_ptr<const Spatial> value, korvane::pmr::memory_resource* resource)
      : resource(resource), value(std::move(value)) {}
   SerializationImplementation(const SerializationImplementation&) = delete;
   SerializationImplementation& operator=(const SerializationImplementation&) = delete;

   virtual uint32_t GetFormatVersion() const = 0;
   virtual WhichSpatialSerializerEnum GetSerializerKind() const = 0;
   virtual ~SerializationImplementation() = default;
   // The visitor that appends the body to the stream as the value walks its parts.
   virtual korvane::allocated_unique_ptr<SpatialOperation> CreateSerializationVisitor(SpatialByteVector& stream) const = 0;
   // The whole stream; built on the first call, the same vector afterwards. Vector and control block come from
   // the resource, so the stream outlives the implementation.
   virtual std::shared_ptr<const SpatialByteVector> GetSerialization();
   virtual uint64_t GetSerializedSize();

   protected:
   // Opens the stream: the header, and what the body holds before the visitor's part.
   virtual void BeginSerialization(SpatialByteVector& stream) const = 0;
   // Appends the header; its checksum is a placeholder until the body's CRC-32 replaces it.
   void WriteHeader(SpatialByteVector& stream, uint32_t placeholderChecksum) const;

   korvane::pmr::memory_resource* resource;
   std::shared_ptr<const Spatial> value;

   private:
   std::shared_ptr<const SpatialByteVector> serialization;
};

// Big-endian counts and doubles.
class SimpleSpatialSerializer : public SerializationImplementation {
   public:
   using SerializationImplementation::SerializationImplementation;
   uint32_t GetFormatVersion() const final { return 0; }
   WhichSpatialSerializerEnum GetSerializerKind() const final { return SimpleSpatialSerializerKind; }

   protected:
   // The placeholder checksum is the low 32 bits of the value's hash, which is thereby computed and cached.
   void BeginSerialization(SpatialByteVector& stream) const override { WriteHeader(stream, static_cast<uint32_t>(value->Hash())); }
};

// Fixed-point coordinates with the given decimal digits (which may be negative), optionally with bounds.
class CompressedSpatialSerializer : public SerializationImplementation {
   public:
   CompressedSpatialSerializer(std::shared_ptr<const Spatial> value, int8_t digits, bool withBounds, korvane::pmr::memory_resource* resource)
      : SerializationImplementation(std::move(value), resource), digits(digits), withBounds(withBounds) {}
   uint32_t GetFormatVersion() const final { return 0; }
   WhichSpatialSerializerEnum GetSerializerKind() const final { return CompressedSpatialSerializerKind; }
   int8_t GetDigitsOfPrecision() const { return digits; }
   bool HasBounds() const { return withBounds; }

   protected:
   // The header, then the digits byte that opens the body.
   void BeginSerialization(SpatialByteVector& stream) const override {
      WriteHeader(stream, 0);
      SpatialByteCodec::WriteUInt8(stream, static_cast<uint8_t>(digits));
   }

   private:
   int8_t digits;
   bool withBounds;
};

// Owns an implementation in the resource it came from: releasing it runs the destructor and returns the bytes.
using SerializationImplementationHandle = korvane::allocated_unique_ptr<SerializationImplementation>;

namespace SpatialSerializer {

// An implementation for the value in the resource (a null resource is the heap resource).
SerializationImplementationHandle MakeSimpleSerializer(std::shared_ptr<const Spatial> value, korvane::pmr::memory_resource* resource);
SerializationImplementationHandle MakeCompressedSerializer(std::shared_ptr<const Spatial> value, int8_t digits, bool withBounds,
                                                           korvane::pmr::memory_resource* resource);

// The body readers check the body's CRC-32 against the header's checksum first; every object of the value comes
// from the resource. Damaged bytes raise SpatialDeserializationException.
std::shared_ptr<const Spatial> DeserializeSimpleBody(const SpatialMetadata& header, const uint8_t* body, uint64_t size,
                                                     korvane::pmr::memory_resource* resource);
std::shared_ptr<const Spatial> DeserializeCompressedBody(const SpatialMetadata& header, const uint8_t* body, uint64_t size,
                                                         korvane::pmr::memory_resource* resource);
// The stored bounds of a compressed body, without checking its CRC: false when the body holds none.
bool DeserializeCompressedBounds(const uint8_t* body, uint64_t size, GeographyCoordinate& min, GeographyCoordinate& max,
                                 korvane::pmr::memory_resource* resource);
bool DeserializeCompressedBounds(const uint8_t* body, uint64_t size, GeometryCoordinate& min, GeometryCoordinate& max,
                                 korvane::pmr::memory_resource* resource);
bool CanConcatCompressed(const SpatialMetadata& first, const uint8_t* firstBody, uint64_t firstSize, const SpatialMetadata& second,
                         const uint8_t* secondBody, uint64_t secondSize);
// Rewrites the destination into one compressed stream holding the parts of both.
void ConcatCompressed(SpatialByteVector& destination, const SpatialMetadata& destinationHeader, const uint8_t* destinationBody,
                      uint64_t destinationSize, const SpatialMetadata& sourceHeader, const uint8_t* sourceBody, uint64_t sourceSize,
                      korvane::pmr::memory_resource* resource);

}
