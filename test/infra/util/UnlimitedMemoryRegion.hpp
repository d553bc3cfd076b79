// A memory region without limits for tests whose objects take their memory from one.
#pragma once

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"

#include <memory>

namespace norda::test {

inline AllocationContext unlimitedAllocationContext() {
   return AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

class UnlimitedMemoryRegion {
   public:
   operator MemoryRegion&() noexcept { return region; }
   MemoryRegion& get() noexcept { return region; }

   private:
   MovableMemoryRegion region{unlimitedAllocationContext()};
};

}
