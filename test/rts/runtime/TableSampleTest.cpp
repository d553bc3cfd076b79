// Tests of a table's sample: its stored object's bytes, its installation and when it still describes the table.
#include "rts/runtime/sampling/TableSample.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace norda {
namespace {

// In nanoseconds, the unit in which these tests build a FastTimestamp and read it back.
constexpr int64_t millisecond = 1000000;

// An in-memory sample object of the estimated table size, with a 5-byte data block and two columns.
std::unique_ptr<std::byte[]> makeObject(uint64_t estimatedTableSize, uint64_t& length) {
   const std::byte block[5] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}};
   const uint64_t domains[2] = {7, 9};
   // 53 bytes here: a 32-byte header, the 5-byte block and 8 bytes for each of the two domains.
   length = SampleHeader::objectSize(sizeof(block), 2);
   auto object = std::make_unique<std::byte[]>(length);
   {
      // The inner scope ends the writer before the buffer it writes to is handed to the caller.
      ObjectStoreWriter writer(object.get(), length, 0, ChecksumMode::None, {});
      writeSampleObject(writer, estimatedTableSize, block, domains);
      // No space left shows that objectSize and the writer agree to the byte. It is an EXPECT
      // because an ASSERT returns without a value and would not compile in this function.
      EXPECT_EQ(writer.getRemainingSpace(), 0u);
   }
   return object;
}

// Charges the object of the estimated table size to the tracker and installs it, as the in-memory path does.
void installInMemory(TableSample& sample, LimitingTracker& tracker, uint64_t estimatedTableSize, FastTimestamp now) {
   uint64_t length = 0;
   auto object = makeObject(estimatedTableSize, length);
   // The charge has to come first: the sample gives these bytes back to the tracker when it is
   // replaced or destroyed, and would otherwise return bytes that were never charged.
   tracker.allocate(length);
   sample.installInMemory(std::move(object), length, &tracker, now);
}

TEST(TableSampleTest, StoredObjectBytesAreHeaderBlockAndDomainSizes) {
   uint64_t length = 0;
   auto object = makeObject(1000, length);
   ASSERT_EQ(length, 32u + 5 + 16);
   // Integers are little-endian, so 1000 = 0x3E8 is stored as E8 03. The domains follow the block
   // without padding, at offset 37, so a reader cannot count on their being aligned.
   const std::vector<uint8_t> expected{
      0xE8, 0x03, 0, 0, 0, 0, 0, 0, // estimatedTableSize 1000
      5, 0, 0, 0, 0, 0, 0, 0,       // dataBlockLength
      2, 0, 0, 0, 0, 0, 0, 0,       // columnCount
      0, 0, 0, 0, 0, 0, 0, 0,       // reserved
      1, 2, 3, 4, 5,                // data block
      7, 0, 0, 0, 0, 0, 0, 0,       // domain of column 0
      9, 0, 0, 0, 0, 0, 0, 0};      // domain of column 1
   std::vector<uint8_t> actual(length);
   std::memcpy(actual.data(), object.get(), length);
   EXPECT_EQ(actual, expected);
}

TEST(TableSampleTest, StoredSampleIdIsKindSixWithTheTableId) {
   ObjectStoreId id = tableSampleObjectId(42);
   EXPECT_EQ(id.category(), 6u);
   EXPECT_EQ(id.part1(), 0u);
   EXPECT_EQ(id.part2(), 0u);
   EXPECT_EQ(id.part3(), 42u);
   EXPECT_EQ(id.part4(), 0u);
}

TEST(TableSampleTest, InMemorySampleIsChargedUntilReplaced) {
   // Declared outside the inner block because the sample's destructor still uses it, and its
   // balance is read after that.
   LimitingTracker tracker("sample test", 0, nullptr);
   {
      TableSample sample;
      EXPECT_EQ(sample.getSample(), nullptr);
      installInMemory(sample, tracker, 10, FastTimestamp(5 * millisecond));
      EXPECT_TRUE(sample.isInMemory());
      EXPECT_EQ(sample.getSample()->estimatedTableSize, 10u);
      EXPECT_EQ(sample.getTimestamp().nanoseconds(), 5 * millisecond);
      EXPECT_EQ(tracker.current.load(), SampleHeader::objectSize(5, 2));

      // As long as a bare header, with no data block and no columns.
      const uint8_t stored[32] = {};
      sample.installStored(stored, sizeof(stored), FastTimestamp(6 * millisecond));
      EXPECT_FALSE(sample.isInMemory());
      // The stored bytes are used in place and not copied, so they must outlive their use by the
      // sample.
      EXPECT_EQ(static_cast<const void*>(sample.getSample()), stored);
      // Installing the stored sample released the 53 bytes of the in-memory one, and stored bytes
      // are not charged to this tracker.
      EXPECT_EQ(tracker.current.load(), 0u);

      // Puts a charge back, so that the check after the block tests the destructor. Without this
      // the balance would be 0 already.
      installInMemory(sample, tracker, 10, FastTimestamp());
   }
   // Dropping the sample gives its charge back.
   EXPECT_EQ(tracker.current.load(), 0u);
}

TEST(TableSampleTest, UsableWhileRecentOrWithinTenPercentOfTheLiveTuples) {
   test::ScopedSetting<std::chrono::milliseconds> refresh(sampleMinRefreshTime, std::chrono::milliseconds(50));
   LimitingTracker tracker("sample test", 0, nullptr);
   TableSample sample;
   // With nothing installed there is nothing to use, even though the table is empty too.
   EXPECT_FALSE(Sampling::isSampleUsable(sample, FastTimestamp(0), 0));

   installInMemory(sample, tracker, 1000, FastTimestamp(100 * millisecond));
   struct Case {
      int64_t nowMilliseconds;
      uint64_t live;
      bool usable;
   };
   // The sample was installed at 100 ms. At 149 ms its age of 49 ms is below the 50 ms limit and
   // the size is ignored; at 150 ms the age equals the limit and the size decides. The larger
   // count divided by the smaller must stay below 1.1, so 1099 passes and 1100, exactly 1.1,
   // fails.
   const Case cases[] = {
      {149, 0, true},     // installed less than the refresh time ago
      {150, 0, false},    // shrunk to nothing
      {150, 1000, true},  // the same size
      {150, 1099, true},  // within 10%
      {150, 1100, false}, // 10% more
      {150, 910, true},   // 1000 / 910 < 1.1
      {150, 909, false},  // 1000 / 909 > 1.1
   };
   for (const Case& c : cases)
      EXPECT_EQ(Sampling::isSampleUsable(sample, FastTimestamp(c.nowMilliseconds * millisecond), c.live), c.usable)
         << c.nowMilliseconds << " ms, " << c.live << " live";

   // With a refresh time of 0 no age is below the limit, so even a sample installed at this very
   // moment is judged by size, and 1000 against 0 fails.
   test::ScopedSetting<std::chrono::milliseconds> never(sampleMinRefreshTime, std::chrono::milliseconds(0));
   EXPECT_FALSE(Sampling::isSampleUsable(sample, FastTimestamp(100 * millisecond), 0));
}

// An estimate of 0 allows no ratio, so the empty table is a case of its own: 0 live tuples match
// it and a single one does not. The refresh time of 0 keeps the sample's age from deciding.
TEST(TableSampleTest, SampleOfAnEmptyTableStaysUsableForAnEmptyTable) {
   test::ScopedSetting<std::chrono::milliseconds> never(sampleMinRefreshTime, std::chrono::milliseconds(0));
   LimitingTracker tracker("sample test", 0, nullptr);
   TableSample sample;
   installInMemory(sample, tracker, 0, FastTimestamp());
   EXPECT_TRUE(Sampling::isSampleUsable(sample, FastTimestamp(), 0));
   EXPECT_FALSE(Sampling::isSampleUsable(sample, FastTimestamp(), 1));
}

TEST(TableSampleTest, VersionsWithUntrustworthySamples) {
   struct Case {
      NordaVersion::VersionNumber version;
      bool affected;
   };
   // The cases sit on both sides of each boundary: 2017.0.1 is the first affected and 2019.2.0 the
   // first unaffected again, and builds 0.0.2229 to 0.0.6504 are affected with both ends included.
   // 0.1.3000 shows that the build range counts only when the first two numbers are 0.
   const Case cases[] = {
      {{2018, 3, 7}, true},
      {{0, 0, 2229}, true},
      {{0, 0, 6504}, true},
      {{2017, 0, 1}, true},
      {{2019, 1, 9}, true},
      {{2017, 0, 0}, false},
      {{2019, 2, 0}, false},
      {{0, 0, 6505}, false},
      {{0, 0, 2228}, false},
      {{0, 1, 3000}, false},
      {{2020, 0, 0}, false},
   };
   for (const Case& c : cases)
      EXPECT_EQ(Sampling::isVersionPotentiallyCorrupt(c.version), c.affected) << c.version.toString();
}

}
}
