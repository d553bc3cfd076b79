// Combining geography values: concat of two and the collect aggregate. Both join serialized bytes directly where the
// serialized form allows it and otherwise gather the values' parts with the spatial library's collector.
#include "rts/runtime/geography/GeographyRuntime.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "rts/runtime/geography/GeographySupport.hpp"
#include "spatial/Spatial.hpp"
#include "spatial/SpatialCollector.hpp"
#include "spatial/SpatialSerializer.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace norda {

namespace {

using ByteVector = SpatialByteVector;

const uint8_t* bytesOf(const RuntimeString& value) { return reinterpret_cast<const uint8_t*>(value.data()); }

RuntimeString stringOf(StringAllocator& allocator, const ByteVector& bytes, StringLifetime lifetime) {
   return allocator.createString(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), lifetime);
}

}

// One group's running collect: the bytes joined so far while every value could be joined, the collector's parts
// from the first value that could not. It lives in the query's memory region, so a state never finished goes away
// with the query.
struct GeographyCollectState {
   static constexpr uint16_t markerValue = 0xCC0A;

   explicit GeographyCollectState(MemoryRegion& region)
      : resource(region), buffer(korvane::pmr::polymorphic_allocator<uint8_t>(&resource)),
        collector(korvane::pmr::polymorphic_allocator<char>(&resource)) {}

   void add(RuntimeString value) {
      try {
         if (concatenating) {
            concatenating = SpatialSerializer::CanConcat(buffer.data(), buffer.size(), bytesOf(value), value.length());
            if (concatenating) {
               SpatialSerializer::Concat(buffer, bytesOf(value), value.length(), &resource);
               return;
            }
         }
         if (!buffer.empty()) {
            collector(SpatialSerializer::Deserialize(buffer.data(), buffer.size(), &resource));
            buffer.clear();
         }
         collector(SpatialSerializer::Deserialize(bytesOf(value), value.length(), &resource));
      } catch (const SpatialException& e) {
         throwInvalidGeographyFormat(e.GetErrorMessage());
      }
   }

   uint16_t marker = markerValue;
   MemoryRegionResource resource;
   ByteVector buffer;
   SpatialCollector collector;
   bool concatenating = true;
};

namespace {

GeographyCollectState* recordOf(RuntimeString state) {
   if (!state.length()) return nullptr;
   return reinterpret_cast<GeographyCollectState*>(state.words[1] & ~RuntimeString::temporaryBit);
}

RuntimeString stateValueOf(GeographyCollectState* record) {
   uint32_t prefix;
   std::memcpy(&prefix, record, sizeof prefix);
   RuntimeString state;
   state.words[0] = sizeof(GeographyCollectState) | uint64_t{prefix} << 32;
   state.words[1] = reinterpret_cast<uint64_t>(record);
   return state;
}

GeographyCollectState* makeRecord(StringAllocator& allocator) {
   MemoryRegionResource regionResource(allocator.getMemory());
   return korvane::allocate_object<GeographyCollectState>(&regionResource, allocator.getMemory());
}

}

RuntimeString GeographyRuntime::concat(StringAllocator& allocator, RuntimeString left, RuntimeString right, bool temporary) {
   if (!left.length()) return right;
   if (!right.length()) return left;
   MemoryRegionResource resource(allocator.getMemory());
   // The library's own exceptions from joining reach the caller unchanged.
   if (SpatialSerializer::CanConcat(bytesOf(left), left.length(), bytesOf(right), right.length())) {
      ByteVector joined{korvane::pmr::polymorphic_allocator<uint8_t>(&resource)};
      joined.reserve(uint64_t{left.length()} + right.length());
      joined.insert(joined.end(), bytesOf(left), bytesOf(left) + left.length());
      SpatialSerializer::Concat(joined, bytesOf(right), right.length(), &resource);
      return stringOf(allocator, joined, geographyLifetime(temporary));
   }
   SpatialCollector collector{korvane::pmr::polymorphic_allocator<char>(&resource)};
   collector(deserializeGeography(left, resource));
   collector(deserializeGeography(right, resource));
   std::shared_ptr<const Spatial> result;
   try {
      result = collector.GetResult();
   } catch (const SpatialException& e) {
      throwInvalidGeographyFormat(e.GetErrorMessage());
   }
   // A collected value keeps the lifetime of the query whatever the caller asked.
   return result ? serializeGeography(allocator, result, resource, false) : RuntimeString::nullMarker();
}

RuntimeString GeographyRuntime::accumulate(StringAllocator& allocator, RuntimeString state, RuntimeString value) {
   if (!value.length()) return state;
   GeographyCollectState* record = recordOf(state);
   if (!record) {
      record = makeRecord(allocator);
      state = stateValueOf(record);
   }
   record->add(value);
   return state;
}

RuntimeString GeographyRuntime::merge(StringAllocator& allocator, RuntimeString state, RuntimeString other) {
   if (!recordOf(other)) return state;
   GeographyCollectState* record = recordOf(state);
   if (!record) {
      record = makeRecord(allocator);
      state = stateValueOf(record);
   }
   RuntimeString collected = finishAccumulate(allocator, other);
   if (!collected.isNullMarker()) record->add(collected);
   return state;
}

RuntimeString GeographyRuntime::finishAccumulate(StringAllocator& allocator, RuntimeString state) {
   GeographyCollectState* record = recordOf(state);
   if (!record) return RuntimeString::nullMarker();
   // The record goes back to the region on every way out, also when the collector's result fails.
   struct Release {
      GeographyCollectState* record;
      ~Release() {
         MemoryRegionResource regionResource(record->resource.getRegion());
         record->~GeographyCollectState();
         regionResource.deallocate(record, sizeof(GeographyCollectState), alignof(GeographyCollectState));
      }
   } release{record};
   if (!record->buffer.empty()) return stringOf(allocator, record->buffer, StringLifetime::Query);
   std::shared_ptr<const Spatial> result;
   try {
      result = record->collector.GetResult();
   } catch (const SpatialException& e) {
      throwInvalidGeographyFormat(e.GetErrorMessage());
   }
   return result ? serializeGeography(allocator, result, record->resource, false) : RuntimeString::nullMarker();
}

}
