// The process-wide table of compression strategies per registry row and of compressors per row
// and compression kind, filled by the schemes' static registration and read-only afterwards.
#pragma once

#include "rts/datablock/Compressor.hpp"

#include <array>
#include <vector>

namespace norda {

class CompressorRegistry {
   public:
   // Built on first use; safe against concurrent first calls.
   static CompressorRegistry& instance();

   // Appends the strategy to the row's list and files each of its compressors under (row, kind).
   static void registerStrategy(CompressorRegistry& registry, const CompressionStrategyBase& strategy, unsigned row);

   // The compressor of a kind (below 52) for a basic type (Bool uses the row of Void); null where
   // the row has no such compressor. No range checks.
   const DataBlock::CompressorBase* getCompressor(CompressionKind kind, BasicType basic) const {
      return compressors[datablock::registryRow(basic)][kind];
   }
   const std::vector<const CompressionStrategyBase*>& getStrategies(unsigned row) const { return strategies[row]; }

   private:
   CompressorRegistry() = default;

   std::array<std::vector<const CompressionStrategyBase*>, datablock::registryRowCount> strategies;
   std::array<std::array<const DataBlock::CompressorBase*, compressionKindCount>, datablock::registryRowCount> compressors{};
};

}
