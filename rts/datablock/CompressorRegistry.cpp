// The compressor registry. The schemes' units register from their static initialisers; the
// layer's objects are linked whole, so every scheme is part of every program that has the registry.
#include "rts/datablock/CompressorRegistry.hpp"

namespace norda {

CompressorRegistry& CompressorRegistry::instance() {
   static CompressorRegistry registry;
   return registry;
}

void CompressorRegistry::registerStrategy(CompressorRegistry& registry, const CompressionStrategyBase& strategy, unsigned row) {
   registry.strategies[row].push_back(&strategy);
   for (const DataBlock::CompressorBase* compressor : strategy.getCompressors()) registry.compressors[row][compressor->getKind()] = compressor;
}

}
