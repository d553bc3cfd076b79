// The process-wide table of compression strategies per registry row and of compressors per row
// and compression kind, filled by the schemes' static registration and read-only afterwards.
#pragma once

#include "rts/datablock/Compressor.hpp"

#include <array>
#include <type_traits>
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

// The strategies of one scheme, one per storage type, registered on construction in the row order
// 0, 4, 6, 7, 8, 3, 5, 2, 9; a scheme without strings has none for row 8.
template <template <class> class Strategy, bool WithStrings = true>
struct StrategiesOfEveryType {
   struct NoStrategy {};

   Strategy<uint8_t> uint8;
   Strategy<int32_t> int32;
   Strategy<int64_t> int64;
   Strategy<double> float64;
   std::conditional_t<WithStrings, Strategy<RuntimeString>, NoStrategy> string;
   Strategy<uint32_t> uint32;
   Strategy<uint64_t> uint64;
   Strategy<int16_t> int16;
   Strategy<data128_t> fixed128;

   StrategiesOfEveryType() {
      CompressorRegistry& registry = CompressorRegistry::instance();
      CompressorRegistry::registerStrategy(registry, uint8, 0);
      CompressorRegistry::registerStrategy(registry, int32, 4);
      CompressorRegistry::registerStrategy(registry, int64, 6);
      CompressorRegistry::registerStrategy(registry, float64, 7);
      if constexpr (WithStrings) CompressorRegistry::registerStrategy(registry, string, 8);
      CompressorRegistry::registerStrategy(registry, uint32, 3);
      CompressorRegistry::registerStrategy(registry, uint64, 5);
      CompressorRegistry::registerStrategy(registry, int16, 2);
      CompressorRegistry::registerStrategy(registry, fixed128, 9);
   }
};

}
