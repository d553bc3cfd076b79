// Coordinates of a line string or polygon ring kept as the compressed form's run bytes: the count and the first
// coordinate are read at construction, the rest decoded on first iteration and shared by the iterators alive at
// the time, and the bytes are copied unchanged when the value is written again with the same digits.
#pragma once

#include "spatial/Coordinates.hpp"
#include "spatial/SpatialCollection.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace SpatialSerializer {

// Decodes one run body (count, first coordinate, differences; a ring's closing coordinate appended) onto out.
// Bytes that end early or decode to a refused coordinate raise SpatialDeserializationException.
void ReadCoordinateRun(const uint8_t* data, uint64_t length, bool ring, int8_t digits,
                       std::vector<GeometryCoordinate, korvane::pmr::polymorphic_allocator<GeometryCoordinate>>& out);
void ReadCoordinateRun(const uint8_t* data, uint64_t length, bool ring, int8_t digits,
                       std::vector<GeographyCoordinate, korvane::pmr::polymorphic_allocator<GeographyCoordinate>>& out);
// The run's count as the collection presents it and its first coordinate, reading no further; the stored count
// is checked against the bytes (every stored coordinate takes at least two).
uint64_t ReadCoordinateRunHead(const uint8_t* data, uint64_t length, bool ring, int8_t digits, GeometryCoordinate& first);
uint64_t ReadCoordinateRunHead(const uint8_t* data, uint64_t length, bool ring, int8_t digits, GeographyCoordinate& first);

}

template <class C>
class SerializedCoordinateCollection : public SpatialCollection<C> {
   public:
   using typename SpatialCollection<C>::Vector;
   using typename SpatialCollection<C>::const_iterator;

   class SerializedCoordinateIterator final : public SpatialIterator<C> {
      public:
      SerializedCoordinateIterator(std::shared_ptr<const Vector> decoded, const C* position) : decoded(std::move(decoded)), position(position) {}
      bool operator==(const SpatialIterator<C>& other) const override {
         auto* same = dynamic_cast<const SerializedCoordinateIterator*>(&other);
         return same && same->position == position;
      }
      void operator++() override { ++position; }
      const C& operator*() const override { return *position; }
      const C* operator->() const override { return position; }
      typename SpatialIterator<C>::Owned Clone(const korvane::pmr::polymorphic_allocator<char>& allocator) const override {
         return korvane::allocate_unique<SerializedCoordinateIterator, SpatialIterator<C>>(allocator.resource(), decoded, position);
      }

      private:
      std::shared_ptr<const Vector> decoded;
      const C* position;
   };

   korvane::pmr::polymorphic_allocator<C> get_allocator() const override { return korvane::pmr::polymorphic_allocator<C>(resource); }
   const_iterator begin() const override { return iteratorAt(false); }
   const_iterator end() const override { return iteratorAt(true); }
   const C& front() const override {
      if (count == 0) throw std::out_of_range("front() called on empty coordinate collection");
      return first;
   }
   uint64_t size() const override { return count; }
   bool empty() const override { return count == 0; }
   Vector ToVector(const korvane::pmr::polymorphic_allocator<C>& allocator) const override {
      Vector out(allocator);
      if (count > 0) SpatialSerializer::ReadCoordinateRun(GetSerializedData(), GetSerializedLength(), ring, digits, out);
      return out;
   }

   virtual const uint8_t* GetSerializedData() const = 0;
   virtual uint64_t GetSerializedLength() const = 0;
   int8_t GetDigitsOfPrecision() const { return digits; }
   bool IsRing() const { return ring; }

   protected:
   SerializedCoordinateCollection(const uint8_t* data, uint64_t length, int8_t digits, bool ring, korvane::pmr::memory_resource* resource)
      : resource(resource), digits(digits), ring(ring),
        count(length == 0 ? 0 : SpatialSerializer::ReadCoordinateRunHead(data, length, ring, digits, first)) {}

   private:
   // One decoding for every iterator alive at once; the vector goes when its last iterator does.
   std::shared_ptr<const Vector> decodedCoordinates() const {
      std::lock_guard lock(mutex);
      if (auto alive = cache.lock()) return alive;
      auto decoded = korvane::allocate_shared_object<Vector>(resource, korvane::pmr::polymorphic_allocator<C>(resource));
      if (count > 0) SpatialSerializer::ReadCoordinateRun(GetSerializedData(), GetSerializedLength(), ring, digits, *decoded);
      cache = decoded;
      return decoded;
   }
   const_iterator iteratorAt(bool atEnd) const {
      auto decoded = decodedCoordinates();
      const C* position = decoded->data() + (atEnd ? decoded->size() : 0);
      return const_iterator(korvane::pmr::polymorphic_allocator<char>(resource),
                            korvane::allocate_unique<SerializedCoordinateIterator, SpatialIterator<C>>(resource, std::move(decoded), position));
   }

   korvane::pmr::memory_resource* resource;
   int8_t digits;
   bool ring;
   C first;
   uint64_t count;
   mutable std::weak_ptr<const Vector> cache;
   mutable std::mutex mutex;
};

// The only kind: it keeps its own copy of the run bytes, in the collection's resource.
template <class C>
class CopyingSerializedCoordinateCollection final : public SerializedCoordinateCollection<C> {
   public:
   CopyingSerializedCoordinateCollection(const uint8_t* data, uint64_t length, int8_t digits, bool ring,
                                         const korvane::pmr::polymorphic_allocator<char>& allocator)
      : SerializedCoordinateCollection<C>(data, length, digits, ring, allocator.resource()),
        bytes(data, data + length, korvane::pmr::polymorphic_allocator<uint8_t>(allocator.resource())) {}

   const uint8_t* GetSerializedData() const override { return bytes.data(); }
   uint64_t GetSerializedLength() const override { return bytes.size(); }

   private:
   std::vector<uint8_t, korvane::pmr::polymorphic_allocator<uint8_t>> bytes;
};
