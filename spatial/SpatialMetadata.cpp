/*
 * Writes and reads the fixed header of a Spatial stream: two signature bytes, a format byte, four
 * checksum bytes, a family byte and a type byte. Deserialize takes the fields in the order
 * Serialize writes them, so both must change together. The checksum is carried, not verified,
 * here.
 */
#include "spatial/SpatialMetadata.hpp"

#include "spatial/SpatialExceptions.hpp"

using namespace SpatialByteCodec;

void SpatialMetadata::Serialize(SpatialByteVector& out) const {
   WriteUInt16(out, SpatialSignature());
   // Version in the high four bits, serializer in the low four: version 1 with serializer 2 gives
   // 0x12.
   WriteUInt8(out, static_cast<uint8_t>((formatVersion << 4) | (whichSerializer & 0xF)));
   WriteUInt32(out, checksum);
   WriteUInt8(out, isGeometry ? 0 : isGeography ? 1 : 2);
   WriteUInt8(out, spatialType);
}

SpatialMetadata SpatialMetadata::Deserialize(const uint8_t* data, uint64_t size) {
   if (size < SerializedSize()) throw SpatialDeserializationException("Spatial stream not large enough to hold metadata");
   ReadPosition in{data, size};
   uint16_t signature = in.ReadUInt16();
   uint8_t format = in.ReadUInt8();
   uint32_t checksum = in.ReadUInt32();
   uint8_t kind = in.ReadUInt8();
   uint8_t typeByte = in.ReadUInt8();
   if (signature != SpatialSignature()) throw SpatialDeserializationException("Not a Spatial stream");
   if (kind > 2) throw SpatialDeserializationException("Corrupt Spatial serialized stream");
   // A type byte of 9 or more becomes type 0 instead of an error, and type 0 leaves both family
   // flags false.
   auto type = static_cast<SpatialType>(typeByte < 9 ? typeByte : 0);
   bool geometry = kind == 0 && type != 0;
   bool geography = kind == 1 && type != 0;
   return SpatialMetadata(static_cast<WhichSpatialSerializerEnum>(format & 0xF), format >> 4, type, geometry, geography, checksum);
}

SpatialMetadata SpatialMetadata::Deserialize(SpatialByteVector::const_iterator first, SpatialByteVector::const_iterator last) {
   // An empty range has no element to take the address of, so this test must precede &*first.
   if (first == last) throw SpatialDeserializationException("Spatial stream is empty");
   return Deserialize(&*first, static_cast<uint64_t>(last - first));
}
