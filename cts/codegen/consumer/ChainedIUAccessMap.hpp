// The accesses of IUs that an enclosing operator makes visible to the code generated inside a nested one,
// chained level by level: the map nearest to the start of a lookup wins.
#pragma once

#include "cts/codegen/consumer/ConsumerContext.hpp"

#include <unordered_map>

namespace norda::algebra {
class IU;
}

namespace norda::codegen {

class ChainedIUAccessMap {
   public:
   explicit ChainedIUAccessMap(ChainedIUAccessMap* parent = nullptr) : parent(parent) {}
   ChainedIUAccessMap(const ChainedIUAccessMap&) = delete;
   ChainedIUAccessMap& operator=(const ChainedIUAccessMap&) = delete;

   // The access registered for the IU (by its address) in the first map of the chain that has one;
   // null when the chain is null or no map has one.
   static ConsumerContext::IUAccess* lookup(const ChainedIUAccessMap* chain, const algebra::IU* iu);

   // Filled by the owner: at most one access per IU at this level; the accesses are not owned.
   std::unordered_map<const algebra::IU*, ConsumerContext::IUAccess*> accesses;
   // The enclosing map, not owned; may be null.
   ChainedIUAccessMap* parent;
};

}
