// Tests of the compressor registry: rows per basic type, the compressors filed under each kind,
// and their fixed answers.
#include "rts/datablock/CompressorRegistry.hpp"

#include <gtest/gtest.h>

#include <vector>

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

TEST(CompressorRegistryTest, KindsExistInEveryRowWithTheirFixedAnswers) {
   struct Case {
      std::vector<CompressionKind> kinds;
      int scheme;
      bool hasSma;
      bool codeScan;
   };
   const CompressorRegistry& registry = CompressorRegistry::instance();
   for (const Case& c : {Case{{10, 11, 22, 23, 39, 43}, 1, true, false}, Case{{0, 12}, 0, true, true}, Case{{50, 51}, 0, false, true},
                         Case{{7, 19}, 2, true, true}, Case{{8, 9, 20, 21}, 2, true, false}}) {
      for (BasicType basic : allBasicTypes) {
         for (CompressionKind kind : c.kinds) {
            // Variable-size values have no truncation.
            if (c.scheme == 2 && basic == BasicType::Varlen) continue;
            const DataBlock::CompressorBase* compressor = registry.getCompressor(kind, basic);
            ASSERT_NE(compressor, nullptr) << kind;
            EXPECT_EQ(compressor->getKind(), kind);
            EXPECT_EQ(compressor->hasSma(), c.hasSma) << kind;
            EXPECT_EQ(compressor->supportsCodeScan(), c.codeScan) << kind;
            EXPECT_EQ(compressor->getScheme(), c.scheme) << kind;
         }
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
