// Helpers of the spatial tests: a resource that counts what is outstanding, and value builders from degrees.
#pragma once

#include "spatial/Spatial.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

// Counts the blocks and bytes handed out and not yet returned; a block returned with another size than it was
// given is a fault of the caller.
class CountingResource final : public korvane::pmr::memory_resource {
   public:
   uint64_t outstandingBlocks() const {
      std::lock_guard lock(mutex);
      return blocks.size();
   }
   uint64_t allocations() const {
      std::lock_guard lock(mutex);
      return count;
   }

   private:
   void* do_allocate(std::size_t bytes, std::size_t) override {
      void* p = korvane::pmr::new_delete_resource()->allocate(bytes, 1);
      std::lock_guard lock(mutex);
      blocks[p] = bytes;
      ++count;
      return p;
   }
   void do_deallocate(void* p, std::size_t bytes, std::size_t) override {
      {
         std::lock_guard lock(mutex);
         auto it = blocks.find(p);
         if (it == blocks.end() || it->second != bytes) throw std::logic_error("block returned with a wrong size or twice");
         blocks.erase(it);
      }
      korvane::pmr::new_delete_resource()->deallocate(p, bytes, 1);
   }
   bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

   mutable std::mutex mutex;
   std::map<void*, std::size_t> blocks;
   uint64_t count = 0;
};

// The message of the exception of class E that f raises, or "no exception".
template <class E, class F>
std::string messageOf(F&& f) {
   try {
      f();
   } catch (const E& e) {
      return e.what();
   }
   return "no exception";
}

inline GeographyCoordinate degrees(double lon, double lat) {
   return GeographyCoordinate(Latitude(DegreesLatitude(lat)), Longitude(DegreesLongitude(lon)));
}

inline GeographyCoordinateVector degreeVector(std::initializer_list<std::pair<double, double>> lonLat, korvane::pmr::memory_resource* r) {
   GeographyCoordinateVector out(r);
   for (auto [lon, lat] : lonLat) out.push_back(degrees(lon, lat));
   return out;
}
