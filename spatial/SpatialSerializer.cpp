// The front end of the serialized forms: each entry point reads the header, checks the implementation it names
// and hands the body to that implementation's reader, bounds reader or concatenation.
#include "spatial/SpatialSerializer.hpp"

#include "spatial/SerializationImplementation.hpp"
#include "spatial/SerializedFamilies.hpp"

using spatial_serialized::asDamage;
using spatial_serialized::corrupt;

namespace {

korvane::pmr::memory_resource* orHeap(korvane::pmr::memory_resource* r) { return r ? r : korvane::pmr::new_delete_resource(); }

// Being [[noreturn]], it can close a switch branch in a function that must return a value, as in
// Deserialize.
[[noreturn]] void unknownImplementation() { corrupt("Unknown Spatial serializer implementation"); }

// The body starts at data + 9 and is size - 9 bytes long. That subtraction is done only after the
// header has been read, which refuses a stream shorter than the header; otherwise the unsigned
// result would wrap.
const uint64_t headerSize = SpatialMetadata::SerializedSize();

// Simple streams answer false before the family is looked at. For geography corners a header
// marked as geometry answers false; for geometry corners a header not marked as geometry does. The
// corners are left untouched on these paths, as only the compressed reader receives them.
template <class C>
bool deserializeBounds(const uint8_t* data, uint64_t size, C& min, C& max, korvane::pmr::memory_resource* resource) {
   SpatialMetadata m = SpatialMetadata::Deserialize(data, size);
   if (m.GetWhichSpatialSerializer() == SimpleSpatialSerializerKind) return false;
   if (m.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind) unknownImplementation();
   if (spatial_serialized::Family<C>::geography ? m.IsGeometry() : !m.IsGeometry()) return false;
   return SpatialSerializer::DeserializeCompressedBounds(data + headerSize, size - headerSize, min, max, resource);
}

// The implementation lives for one call; its stream is shared with the caller and outlives it.
std::shared_ptr<const SpatialByteVector> serializationBy(SerializationImplementationHandle implementation) {
   return implementation->GetSerialization();
}

}

namespace SpatialSerializer {

// The header is read outside asDamage and raises its own errors; only the reading of the body,
// including the refusal of an unknown implementation number, runs inside it.
std::shared_ptr<const Spatial> Deserialize(const uint8_t* data, uint64_t size, korvane::pmr::memory_resource* resource) {
   auto* r = orHeap(resource);
   SpatialMetadata m = SpatialMetadata::Deserialize(data, size);
   const uint8_t* body = data + headerSize;
   uint64_t length = size - headerSize;
   return asDamage([&]() -> std::shared_ptr<const Spatial> {
      switch (m.GetWhichSpatialSerializer()) {
         case SimpleSpatialSerializerKind: return DeserializeSimpleBody(m, body, length, r);
         case CompressedSpatialSerializerKind: return DeserializeCompressedBody(m, body, length, r);
         default: unknownImplementation();
      }
   });
}

std::shared_ptr<const Spatial> Deserialize(SpatialByteVector::const_iterator first, SpatialByteVector::const_iterator last,
                                           korvane::pmr::memory_resource* resource) {
   // An empty range has to be refused before &*first, because dereferencing the end iterator is
   // undefined.
   if (first == last) corrupt("Spatial stream is empty");
   return Deserialize(&*first, static_cast<uint64_t>(last - first), resource);
}

// The type of the corners picks the family that the template tests the header for.
bool DeserializeBounds(const uint8_t* data, uint64_t size, GeographyCoordinate& min, GeographyCoordinate& max,
                       korvane::pmr::memory_resource* resource) {
   return asDamage([&] { return deserializeBounds(data, size, min, max, orHeap(resource)); });
}

bool DeserializeBounds(const uint8_t* data, uint64_t size, GeometryCoordinate& min, GeometryCoordinate& max,
                       korvane::pmr::memory_resource* resource) {
   return asDamage([&] { return deserializeBounds(data, size, min, max, orHeap(resource)); });
}

// An empty stream joins with anything, matching Concat, which ignores an empty b and copies b into
// an empty destination. Two streams of different implementations, or two simple ones, answer
// false; the remaining conditions are left to the compressed implementation.
bool CanConcat(const uint8_t* a, uint64_t sizeA, const uint8_t* b, uint64_t sizeB) {
   if (sizeA == 0 || sizeB == 0) return true;
   SpatialMetadata ma = SpatialMetadata::Deserialize(a, sizeA);
   SpatialMetadata mb = SpatialMetadata::Deserialize(b, sizeB);
   if (ma.GetWhichSpatialSerializer() != mb.GetWhichSpatialSerializer()) return false;
   if (ma.GetWhichSpatialSerializer() == SimpleSpatialSerializerKind) return false;
   if (ma.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind) unknownImplementation();
   return CanConcatCompressed(ma, a + headerSize, sizeA - headerSize, mb, b + headerSize, sizeB - headerSize);
}

void Concat(SpatialByteVector& destination, const uint8_t* b, uint64_t sizeB, korvane::pmr::memory_resource* resource) {
   if (sizeB == 0) return;
   // Checked before anything is copied or joined, so a damaged b leaves the destination as it was.
   ValidateChecksum(b, sizeB);
   // With nothing to join onto, b is taken over whole, header included. This works for a simple
   // stream too.
   if (destination.empty()) {
      destination.assign(b, b + sizeB);
      return;
   }
   SpatialMetadata ma = SpatialMetadata::Deserialize(destination.data(), destination.size());
   SpatialMetadata mb = SpatialMetadata::Deserialize(b, sizeB);
   if (ma.GetWhichSpatialSerializer() == SimpleSpatialSerializerKind) corrupt("Concat not implemented for simple serializer");
   if (ma.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind) unknownImplementation();
   // A's bytes are only read before the destination changes; b must not move while it grows.
   SpatialByteVector aliased(destination.get_allocator());
   // True, for instance, when a stream is joined onto itself and b equals destination.data().
   // Growth may reallocate the destination and leave b dangling, so the bytes are copied first;
   // aliased is declared outside the block because the copy must last until the join is done.
   if (b >= destination.data() && b < destination.data() + destination.size()) {
      aliased.assign(b, b + sizeB);
      b = aliased.data();
   }
   ConcatCompressed(destination, ma, destination.data() + headerSize, destination.size() - headerSize, mb, b + headerSize,
                    sizeB - headerSize, orHeap(resource));
}

// The checksum covers the body only, from byte 9 on. The implementation number is tested first, so
// an unknown one is reported as such and not as a checksum mismatch.
void ValidateChecksum(const uint8_t* data, uint64_t size) {
   SpatialMetadata m = SpatialMetadata::Deserialize(data, size);
   if (m.GetWhichSpatialSerializer() != SimpleSpatialSerializerKind && m.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind)
      unknownImplementation();
   SpatialByteCodec::VerifyChecksum(data + headerSize, size - headerSize, m.GetChecksum());
}

std::shared_ptr<const SpatialByteVector> SerializationOf(const std::shared_ptr<const Spatial>& value, korvane::pmr::memory_resource* resource) {
   return CompressedSerializationOf(value, DefaultDigitsOfPrecision, true, resource);
}

std::shared_ptr<const SpatialByteVector> CompressedSerializationOf(const std::shared_ptr<const Spatial>& value, int8_t digits, bool withBounds,
                                                                   korvane::pmr::memory_resource* resource) {
   return serializationBy(MakeCompressedSerializer(value, digits, withBounds, resource));
}

std::shared_ptr<const SpatialByteVector> SimpleSerializationOf(const std::shared_ptr<const Spatial>& value, korvane::pmr::memory_resource* resource) {
   return serializationBy(MakeSimpleSerializer(value, resource));
}

}
