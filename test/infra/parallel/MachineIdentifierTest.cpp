/*
 * Checks the machine identifier from its parts up to the finished text. Fixed times and
 * hand-filled characteristics pin down the period number and the hash, the real processor's leaves
 * are compared with a direct CPUID query, and the complete id is checked for form and stability.
 * The period goes into the hash, so an id holds for 720 hours at most.
 */
#include "infra/parallel/MachineIdentifier.hpp"

#include <gtest/gtest.h>

#include <cpuid.h>

namespace {

using namespace norda::machine_id;
using std::chrono::hours;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

TEST(MachineIdentifier, PeriodsAre720HoursLong) {
   Clock::time_point epoch{};
   EXPECT_EQ(periodOf(epoch), 0);
   EXPECT_EQ(periodOf(epoch + hours(720) - seconds(1)), 0);
   EXPECT_EQ(periodOf(epoch + hours(720)), 1);
   EXPECT_EQ(periodOf(epoch + hours(720 * 27) + hours(5)), 27);
}

// Digests of the byte sequences computed independently.
TEST(MachineIdentifier, HashesThePartsInOrder) {
   Characteristics full;
   full.period = 27;
   full.hostName = "host-a";
   full.cpuLeaves = {{0xd, 0x756e6547, 0x6c65746e, 0x49656e69}, {0x906ea, 0x00100800, 0x7ffafbbf, 0xbfebfbff}};
   full.volumeSerial = 0xdeadbeef;
   EXPECT_EQ(identifierOf(full), "gfjcZjaQp97l");

   Characteristics bare;
   bare.period = 27;
   bare.cpuLeaves = {{1, 2, 3, 4}};
   EXPECT_EQ(identifierOf(bare), "eb1zxX8V1Jgw");
   // Changing nothing but the period must change the identifier.
   bare.period = 28;
   EXPECT_NE(identifierOf(bare), "eb1zxX8V1Jgw");
}

TEST(MachineIdentifier, ReadsTheProcessorLeavesWithoutPerProcessorParts) {
   auto now = Clock::now();
   Characteristics c = readCharacteristics(now);
   EXPECT_EQ(c.period, periodOf(now));
   unsigned eax, ebx, ecx, edx;
   __cpuid_count(0, 0, eax, ebx, ecx, edx);
   unsigned highest = eax & 0xFF;
   // Leaf 0 is always there, leaf 1 if the highest leaf is not 0, and one more from 7 upwards: a
   // highest leaf of 5 gives two entries.
   size_t expected = 1 + (highest != 0) + (highest >= 7);
   ASSERT_EQ(c.cpuLeaves.size(), expected);
   EXPECT_EQ(c.cpuLeaves[0][1], ebx);
   if (expected > 1) {
      EXPECT_EQ(c.cpuLeaves[1][1] >> 24, 0u);
   }
   if (expected > 2) {
      EXPECT_EQ(c.cpuLeaves[2][0], 0u);
   }
}

TEST(MachineIdentifier, IsStableTwelveBase64Characters) {
   std::string first = norda::computeMachineId();
   // Twelve Base64 characters carry nine bytes, so there is no padding.
   ASSERT_EQ(first.size(), 12u);
   for (char ch : first) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/') << first;
   // Equal unless the call straddles a period boundary.
   auto period = periodOf(Clock::now());
   std::string second = norda::computeMachineId();
   if (periodOf(Clock::now()) == period) {
      EXPECT_EQ(second, first);
   }
}

}
