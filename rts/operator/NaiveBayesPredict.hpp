// The run-time store of a naive Bayes model: the model's tuples, kept so that generated prediction code can walk
// the whole model for every row it classifies.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"

#include <cstdint>
#include <vector>

namespace norda {

class QueryResources;

// Generated code keeps the object in its query state, lays out and writes every model tuple itself through
// storeModelTuple, publishes the model with finalizeModel and then reads [modelBegin, modelEnd) from any number of
// threads. The store never interprets a tuple. Tuples are packed without alignment. One storing thread at a time.
class [[gnu::visibility("default")]] NaiveBayesPredict {
   public:
   using Arena = ChunkedArena<RegionAllocatorTS<uint8_t>>;

   explicit NaiveBayesPredict(QueryResources& resources);
   NaiveBayesPredict(const NaiveBayesPredict&) = delete;
   NaiveBayesPredict& operator=(const NaiveBayesPredict&) = delete;

   static void init(NaiveBayesPredict& store, QueryResources& resources);
   static void destroy(NaiveBayesPredict& store) noexcept;

   // Room for one model tuple of size bytes, recorded behind the tuples stored before.
   void* storeModelTuple(uint32_t size);
   // Publishes the tuples stored so far; later stores do not change the published range.
   void finalizeModel() noexcept;
   // Both drop every tuple (the pointer capacity stays); the published range must be published again.
   void releaseMem() noexcept;
   void reset() noexcept;

   Arena modelMemory;
   std::vector<uint8_t*, RegionAllocatorTS<uint8_t*>> modelPointers;
   // Read by generated code once published.
   uint8_t** modelBegin = nullptr;
   uint8_t** modelEnd = nullptr;
};

}
