// The naive Bayes model store: model tuples in an arena and the published range of their addresses.
#include "rts/operator/NaiveBayesPredict.hpp"

#include "rts/runtime/query/QueryResources.hpp"

#include <new>

namespace norda {

// Each stored tuple gets its bytes from the arena and its address appended to a pointer array, so
// a walk over the array meets the tuples in storing order. The caller fills the bytes after
// storeModelTuple returns.
NaiveBayesPredict::NaiveBayesPredict(QueryResources& resources)
   : modelMemory(RegionAllocatorTS<uint8_t>(&resources.memory)), modelPointers(RegionAllocatorTS<uint8_t*>(&resources.memory)) {}

void NaiveBayesPredict::init(NaiveBayesPredict& store, QueryResources& resources) { new (&store) NaiveBayesPredict(resources); }

void NaiveBayesPredict::destroy(NaiveBayesPredict& store) noexcept { store.~NaiveBayesPredict(); }

void* NaiveBayesPredict::storeModelTuple(uint32_t size) {
   uint8_t* tuple = modelMemory.allocate(size);
   modelPointers.push_back(tuple);
   return tuple;
}

void NaiveBayesPredict::finalizeModel() noexcept {
   // The range points into the vector's own buffer, which a growing push_back may replace, so
   // publish after the last store.
   modelBegin = modelPointers.data();
   modelEnd = modelPointers.data() + modelPointers.size();
}

void NaiveBayesPredict::releaseMem() noexcept {
   modelMemory.release();
   modelPointers.clear();
}

void NaiveBayesPredict::reset() noexcept { releaseMem(); }

}
