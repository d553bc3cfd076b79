#include "spatial/SerializationImplementation.hpp"

using namespace SpatialByteCodec;

std::shared_ptr<const SpatialByteVector> SerializationImplementation::GetSerialization() {
   if (serialization) return serialization;
   auto stream = korvane::allocate_shared_object<SpatialByteVector>(resource, korvane::pmr::polymorphic_allocator<uint8_t>(resource));
   stream->reserve(SpatialMetadata::SerializedSize());
   SpatialMetadata(GetSerializerKind(), GetFormatVersion(), value->GetType(), value->IsGeometry(), value->IsGeography(),
                   PlaceholderChecksum())
      .Serialize(*stream);
   value->DoSpatialOperation(*CreateSerializationVisitor(*stream));
   uint64_t header = SpatialMetadata::SerializedSize();
   WriteUInt32At(*stream, SpatialMetadata::ChecksumPosition(), SpatialSerializer::Crc32(0, stream->data() + header, stream->size() - header));
   serialization = std::move(stream);
   return serialization;
}

uint64_t SerializationImplementation::GetSerializedSize() { return GetSerialization()->size(); }
