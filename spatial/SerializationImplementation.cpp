/*
 * Builds a value's serialized stream on first request and caches it. The derived class opens the
 * stream with the header, its visitor appends the body, and the body's checksum is written into
 * the header last.
 */
#include "spatial/SerializationImplementation.hpp"

using namespace SpatialByteCodec;

std::shared_ptr<const SpatialByteVector> SerializationImplementation::GetSerialization() {
   if (serialization) return serialization;
   auto stream = korvane::allocate_shared_object<SpatialByteVector>(resource, korvane::pmr::polymorphic_allocator<uint8_t>(resource));
   BeginSerialization(*stream);
   value->DoSpatialOperation(*CreateSerializationVisitor(*stream));
   uint64_t header = SpatialMetadata::SerializedSize();
   // Needs the finished body; the header is left out of the sum, so this write does not alter what
   // was summed.
   WriteUInt32At(*stream, SpatialMetadata::ChecksumPosition(), SpatialSerializer::Crc32(0, stream->data() + header, stream->size() - header));
   // Cached only once complete, so after an exception the next call starts afresh.
   serialization = std::move(stream);
   return serialization;
}

void SerializationImplementation::WriteHeader(SpatialByteVector& stream, uint32_t placeholderChecksum) const {
   stream.reserve(SpatialMetadata::SerializedSize());
   SpatialMetadata(GetSerializerKind(), GetFormatVersion(), value->GetType(), value->IsGeometry(), value->IsGeography(), placeholderChecksum)
      .Serialize(stream);
}

// Asking for the size builds the whole stream if none is cached.
uint64_t SerializationImplementation::GetSerializedSize() { return GetSerialization()->size(); }
