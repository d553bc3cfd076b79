// The periodic task that runs the eviction policies of a disk cache on a multiplexer thread, so that expired entries go without new insertions.
#pragma once

#include "infra/parallel/Multiplexer.hpp"

#include <chrono>
#include <string>

namespace norda {

template <unsigned Owning>
class Cache;

// The cache is not owned: whoever registers the task stops and joins the multiplexer before the
// cache goes.
class EvictionTask final : public AsyncTask {
   public:
   EvictionTask(Cache<1>& cache, std::chrono::milliseconds period, std::string name)
      : cache(&cache), period(period), name(std::move(name)) {}

   // One eviction pass; runs again a period later.
   Result run() override;
   const char* getName() override { return name.c_str(); }

   private:
   Cache<1>* cache;
   std::chrono::milliseconds period;
   std::string name;
};

}
