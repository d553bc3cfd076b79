// Faulting the pages of fresh memory in on a helper thread while its owner starts writing there, so that the
// owner, a serial thread filling a large buffer, does not take a fault for every page it reaches.
#pragma once

#include <cstdint>
#include <future>

namespace norda {

class BackgroundPrefault {
   public:
   // Ranges below this size are not worth a thread: start leaves them to fault in as written.
   static constexpr uint64_t smallestRange = uint64_t{1} << 20;

   BackgroundPrefault() = default;
   BackgroundPrefault(const BackgroundPrefault&) = delete;
   BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;
   // Waits for the helper.
   ~BackgroundPrefault() { finish(); }

   // Waits for the range started before, then starts faulting this one in; the owner may write to it at once.
   // Nothing happens when the range is small or no thread can be started.
   void start(void* pointer, uint64_t size) noexcept;
   // Returns once no helper touches memory any more: before the range started last is freed.
   void finish() noexcept;

   private:
   std::future<void> helper;
};

}
