// The 9-byte header that opens every serialized spatial value: signature 1962, implementation and format
// version, the body's CRC-32, the family and the kind.
#pragma once

#include "spatial/Spatial.hpp"
#include "spatial/SpatialByteCodec.hpp"

#include <cstdint>

enum WhichSpatialSerializerEnum : uint8_t {
   SimpleSpatialSerializerKind = 0,
   CompressedSpatialSerializerKind = 2,
};

class SpatialMetadata {
   public:
   SpatialMetadata(WhichSpatialSerializerEnum which, uint32_t formatVersion, SpatialType type, bool isGeometry, bool isGeography,
                   uint32_t checksum)
      : whichSerializer(which), isGeometry(isGeometry), isGeography(isGeography), formatVersion(formatVersion), checksum(checksum),
        spatialType(type) {}
   SpatialMetadata(const SpatialMetadata&) = default;
   ~SpatialMetadata() = default;

   WhichSpatialSerializerEnum GetWhichSpatialSerializer() const { return whichSerializer; }
   uint32_t GetSerializationFormatVersion() const { return formatVersion; }
   bool IsGeometry() const { return isGeometry; }
   bool IsGeography() const { return isGeography; }
   uint32_t GetChecksum() const { return checksum; }
   SpatialType GetSpatialType() const { return spatialType; }

   // Appends the 9 header bytes.
   void Serialize(SpatialByteVector& out) const;
   // Raises SpatialDeserializationException for a header that is short, not a spatial stream or corrupt.
   static SpatialMetadata Deserialize(const uint8_t* data, uint64_t size);
   static SpatialMetadata Deserialize(SpatialByteVector::const_iterator first, SpatialByteVector::const_iterator last);

   static uint64_t ChecksumPosition() { return 3; }
   static uint64_t SerializedSize() { return 9; }
   static uint16_t SpatialSignature() { return 1962; }

   private:
   WhichSpatialSerializerEnum whichSerializer;
   bool isGeometry;
   bool isGeography;
   uint32_t formatVersion;
   uint32_t checksum;
   SpatialType spatialType;
};
