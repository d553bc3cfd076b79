// Tests of the compressor registry: rows per basic type, the compressors filed under each kind,
// and their fixed answers.
#include "rts/datablock/CompressorRegistry.hpp"

#include <gtest/gtest.h>

#include <set>

namespace norda {
namespace {

// Walks the one shared registry by row and by kind and compares what it returns with expectations
// written out here. The expected scheme comes from schemeOf and the expected gaps from
// truncationKinds, so a kind that is added or moved to another scheme needs both kept in step. The
// tests read the registry and never change it, so they can run in any order.
constexpr BasicType allBasicTypes[] = {BasicType::Void, BasicType::Bool, BasicType::Int16, BasicType::UInt32, BasicType::Int32,
                                       BasicType::UInt64, BasicType::Int64, BasicType::Double, BasicType::Varlen, BasicType::Fixed128};

const std::set<CompressionKind> truncationKinds{7, 8, 9, 19, 20, 21};

// Falls through to 3, the scheme of the dictionary kinds, so a new kind that is not listed here is
// expected to be one of those.
int schemeOf(CompressionKind kind) {
   if (kind == 0 || kind == 12 || kind == 50 || kind == 51) return 0;
   if (kind == 10 || kind == 11 || kind == 22 || kind == 23 || kind == 39 || kind == 43) return 1;
   if (truncationKinds.count(kind)) return 2;
   return 3;
}

TEST(CompressorRegistryTest, BoolIsLookedUpInTheRowOfVoid) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (CompressionKind kind = 0; kind < compressionKindCount; ++kind)
      EXPECT_EQ(registry.getCompressor(kind, BasicType::Bool), registry.getCompressor(kind, BasicType::Void)) << kind;
}

TEST(CompressorRegistryTest, EveryRowHoldsOneStrategyPerScheme) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (unsigned row = 0; row < datablock::registryRowCount; ++row) {
      // Row 1 is empty because lookups for Bool go to the row of Void. Row 8 has one strategy
      // fewer, in keeping with the truncation kinds that Varlen lacks.
      size_t expected = row == 1 ? 0 : row == 8 ? 3 : 4;
      EXPECT_EQ(registry.getStrategies(row).size(), expected) << row;
   }
}

TEST(CompressorRegistryTest, EveryKindHasItsCompressorWithItsFixedAnswers) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (BasicType basic : allBasicTypes) {
      for (CompressionKind kind = 0; kind < compressionKindCount; ++kind) {
         const DataBlock::CompressorBase* compressor = registry.getCompressor(kind, basic);
         if (basic == BasicType::Varlen && truncationKinds.count(kind)) {
            EXPECT_EQ(compressor, nullptr) << kind;
            continue;
         }
         // Must stop the test on null, since the lines below dereference the pointer.
         ASSERT_NE(compressor, nullptr) << kind;
         int scheme = schemeOf(kind);
         EXPECT_EQ(compressor->getKind(), kind);
         EXPECT_EQ(compressor->getScheme(), scheme) << kind;
         EXPECT_EQ(compressor->hasSma(), kind != 50 && kind != 51) << kind;
         EXPECT_EQ(compressor->supportsCodeScan(), scheme == 0 || scheme == 3 || kind == 7 || kind == 19) << kind;
      }
   }
}

TEST(CompressorRegistryTest, RegisteringFilesEveryCompressorOfTheStrategyUnderItsKind) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   // Leaves out row 1, which has no strategies. The comparison is by address: the lookup must
   // return the very object the strategy owns up to, not an equal one.
   for (unsigned row : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
      for (const CompressionStrategyBase* strategy : registry.getStrategies(row))
         for (const DataBlock::CompressorBase* compressor : strategy->getCompressors())
            EXPECT_EQ(registry.getCompressor(compressor->getKind(), static_cast<BasicType>(row)), compressor);
}

}
}
