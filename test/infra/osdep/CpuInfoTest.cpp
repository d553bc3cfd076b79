// Tests of the CPUID record and the processor check.
#include "infra/osdep/CpuInfo.hpp"

#include "infra/util/Base64.hpp"

#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>
#include <string>

namespace norda {
namespace {

TEST(CpuInfoTest, RecordMatchesTheProcessor) {
   CpuInfo info;
   unsigned eax, ebx, ecx, edx;
   __cpuid(0, eax, ebx, ecx, edx);
   char vendor[12];
   // Leaf 0 gives the vendor text in the order ebx, edx, ecx, four characters each and without a
   // terminating zero; hence the explicit length of 12 below.
   std::memcpy(vendor, &ebx, 4);
   std::memcpy(vendor + 4, &edx, 4);
   std::memcpy(vendor + 8, &ecx, 4);
   EXPECT_EQ(std::string(info.vendor, 12), std::string(vendor, 12));
   __cpuid(1, eax, ebx, ecx, edx);
   // Word 1, from ebx, is left out: it holds the id of the core that runs the instruction, which
   // may change between the two reads.
   EXPECT_EQ(info.featureWords[0], eax);
   EXPECT_EQ(info.featureWords[2], ecx);
   EXPECT_EQ(info.featureWords[3], edx);
   // An eax of 0x906EA, for example, gives stepping 10, family 6 and extended family 0.
   EXPECT_EQ(info.stepping, eax & 0xF);
   EXPECT_EQ(info.family, (eax >> 8) & 0xF);
   EXPECT_EQ(info.extendedFamily, (eax >> 20) & 0xFF);
   // The registers have 32 bits but the words 64, so the upper halves must be zero.
   for (uint64_t word : info.featureWords) EXPECT_EQ(word >> 32, 0u);
}

TEST(CpuInfoTest, CoreCounts) {
   CpuInfo info;
   uint32_t logical = info.logicalCoreCount();
   uint32_t physical = info.physicalCoreCount();
   EXPECT_GE(logical, 1u);
   EXPECT_GE(physical, 1u);
   EXPECT_LE(physical, logical);
   EXPECT_EQ(info.logicalCoreCount(), logical);
}

TEST(CpuInfoTest, FeatureFlagsTextIsSevenBinaryWords) {
   CpuInfo info;
   std::string text = info.featureFlagsText();
   // Seven words of 32 digits and six separators: 7 * 32 + 6 = 230.
   ASSERT_EQ(text.size(), 230u);
   for (unsigned word = 0; word < 7; ++word) {
      // Each word takes 33 places with its separator, so word 1 starts at 33, right after the '|'
      // at 32.
      std::string bits = text.substr(word * 33, 32);
      EXPECT_EQ(std::stoull(bits, nullptr, 2), info.featureWords[word]) << word;
      if (word < 6) {
         EXPECT_EQ(text[word * 33 + 32], '|');
      }
   }
}

TEST(CpuInfoTest, Base64HoldsTheFeatureWordsLittleEndian) {
   CpuInfo info;
   std::string text = info.toBase64();
   // Seven words of 8 bytes are 56 bytes; 19 groups of up to three bytes give 19 * 4 = 76
   // characters, the last one padding.
   ASSERT_EQ(text.size(), 76u);
   uint8_t bytes[56];
   ASSERT_EQ(base64DecodedLength(text, true), 56u);
   ASSERT_EQ(base64Decode(text, bytes, true).error, Base64Error::None);
   for (unsigned word = 0; word < 7; ++word) {
      uint64_t value;
      std::memcpy(&value, bytes + word * 8, 8);
      EXPECT_EQ(value, info.featureWords[word]);
   }
}

TEST(CpuInfoTest, ThisMachineHasTheRequiredFeatures) {
   // The build itself runs here, and it needs SSE4.2.
   EXPECT_TRUE(CpuInfo::hasRequiredFeatures());
   CpuInfo info;
   // Compared with the whole mask, as a test for non-zero would pass with a single one of the four
   // bits set.
   EXPECT_EQ(info.featureWords[2] & 0x180201, 0x180201u);
}

TEST(CpuInfoTest, BuildFeatures) {
   auto features = getBuildCpuFeatures();
   ASSERT_EQ(features.size(), 2u);
   EXPECT_EQ(features[0], "sse2");
   EXPECT_EQ(features[1], "sse4.2");
}

}
}
