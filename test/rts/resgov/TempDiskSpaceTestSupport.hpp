// Test support for the temporary-disk-space manager: a manager whose volume figures the test chooses.
#pragma once

#include "rts/resgov/TempDiskSpaceManager.hpp"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace norda::test {

inline constexpr uint64_t GiB = uint64_t{1} << 30;

// Every volume has the figures the test chose: 1000 GiB with 150 GiB available at first.
class FakeVolumeManager final : public TempDiskSpaceManager {
   public:
   using TempDiskSpaceManager::TempDiskSpaceManager;
   // The thread may still ask for figures, which live in this object.
   ~FakeVolumeManager() override { stop(); }

   SpaceInfo getSpaceInfo(const MountId&) override {
      std::lock_guard guard(mutex);
      if (failing) throw std::system_error(EIO, std::system_category(), "statvfs()");
      return figures;
   }
   void setFigures(uint64_t capacity, uint64_t available) {
      std::lock_guard guard(mutex);
      figures = {capacity, available, available};
   }
   void setFailing() {
      std::lock_guard guard(mutex);
      failing = true;
   }

   private:
   std::mutex mutex;
   SpaceInfo figures{1000 * GiB, 150 * GiB, 150 * GiB};
   bool failing = false;
};

}
