// The index callback of a partition taken out for a while: tuples stored meanwhile enter no index, and the
// callback is back on every way out, so that the indexes can be filled once the tuples hold their values.
#pragma once

#include <utility>

namespace norda {

template <typename Callback>
class SuspendedIndexing {
   public:
   explicit SuspendedIndexing(Callback& slot) : slot(slot), saved(std::exchange(slot, Callback())) {}
   ~SuspendedIndexing() { slot = saved; }
   SuspendedIndexing(const SuspendedIndexing&) = delete;
   SuspendedIndexing& operator=(const SuspendedIndexing&) = delete;

   private:
   Callback& slot;
   Callback saved;
};

}
