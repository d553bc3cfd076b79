// Tests of the compressor registry: rows per basic type, the compressors filed under each kind,
// and their fixed answers.
#include "rts/datablock/CompressorRegistry.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

constexpr BasicType allBasicTypes[] = {BasicType::Void, BasicType::Bool, BasicType::Int16, BasicType::UInt32, BasicType::Int32,
                                       BasicType::UInt64, BasicType::Int64, BasicType::Double, BasicType::Varlen, BasicType::Fixed128};

TEST(CompressorRegistryTest, BoolIsLookedUpInTheRowOfVoid) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (CompressionKind kind = 0; kind < compressionKindCount; ++kind)
      EXPECT_EQ(registry.getCompressor(kind, BasicType::Bool), registry.getCompressor(kind, BasicType::Void)) << kind;
   EXPECT_TRUE(registry.getStrategies(1).empty());
   for (unsigned row : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) EXPECT_FALSE(registry.getStrategies(row).empty()) << row;
}

TEST(CompressorRegistryTest, UncompressedKindsExistInEveryRowWithTheirAnswers) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (BasicType basic : allBasicTypes) {
      for (CompressionKind kind : {10u, 11u, 22u, 23u, 39u, 43u}) {
         const DataBlock::CompressorBase* compressor = registry.getCompressor(kind, basic);
         ASSERT_NE(compressor, nullptr) << kind;
         EXPECT_EQ(compressor->getKind(), kind);
         EXPECT_TRUE(compressor->hasSma());
         EXPECT_FALSE(compressor->supportsCodeScan());
         EXPECT_EQ(compressor->getScheme(), 1);
      }
   }
}

TEST(CompressorRegistryTest, RegisteringFilesEveryCompressorOfTheStrategyUnderItsKind) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (unsigned row : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
      for (const CompressionStrategyBase* strategy : registry.getStrategies(row))
         for (const DataBlock::CompressorBase* compressor : strategy->getCompressors())
            EXPECT_EQ(registry.getCompressor(compressor->getKind(), static_cast<BasicType>(row)), compressor);
}

}
}
