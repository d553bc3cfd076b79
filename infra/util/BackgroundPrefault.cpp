// Faulting fresh memory in on a helper thread.
#include "infra/util/BackgroundPrefault.hpp"

#include "infra/osdep/Memory.hpp"

#include <exception>

namespace norda {

void BackgroundPrefault::start(void* pointer, uint64_t size) noexcept {
   finish();
   if (size < smallestRange) return;
   try {
      // A range the system cannot fault in ahead faults in as the owner writes it: the result is not needed.
      helper = std::async(std::launch::async, [pointer, size] { prefaultForWriting(pointer, size); });
   } catch (const std::exception&) {
      // Without a thread (or the memory to start one) the owner faults its pages in itself.
   }
}

void BackgroundPrefault::finish() noexcept {
   if (helper.valid()) helper.wait();
   helper = {};
}

}
