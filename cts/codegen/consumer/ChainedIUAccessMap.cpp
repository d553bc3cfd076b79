// Lookups of IU accesses along a chain of maps.
#include "cts/codegen/consumer/ChainedIUAccessMap.hpp"

namespace norda::codegen {

ConsumerContext::IUAccess* ChainedIUAccessMap::lookup(const ChainedIUAccessMap* chain, const algebra::IU* iu) {
   for (const ChainedIUAccessMap* map = chain; map; map = map->parent)
      if (auto it = map->accesses.find(iu); it != map->accesses.end()) return it->second;
   return nullptr;
}

}
