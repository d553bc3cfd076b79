// Tests of temporary segments: loading records over many pages, scanning and seeking them back,
// the page-filling edge cases, overwriting, the refusal of too large tuples and page reuse.
#include "rts/segment/TempSegment.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/rts/segment/SegmentTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace norda {
namespace {

// The bytes count up from index * 31 modulo 256, so neighbouring records differ from their first
// byte: record(1, 3) is 31, 32, 33. The pattern repeats after 256 indexes.
std::vector<uint8_t> record(uint32_t index, uint32_t length) {
   std::vector<uint8_t> bytes(length);
   for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(index * 31 + i);
   return bytes;
}

struct Scanned {
   uint64_t tupleId;
   std::vector<uint8_t> bytes;
};

// A tuple id of 0 marks the end, so an empty record still counts and gives an empty vector. The
// payload is copied, which keeps the results independent of the scanner's later moves. Scanning
// starts wherever the scanner stands.
std::vector<Scanned> scanAll(TempSegment::Scanner& scanner) {
   std::vector<Scanned> result;
   uint32_t length;
   const uint8_t* payload;
   while (uint64_t tupleId = scanner.next(length, payload)) result.push_back({tupleId, {payload, payload + length}});
   return result;
}

class TempSegmentTest : public test::SegmentTest {
   protected:
   std::unique_ptr<TempSegment> segment = segments.createTempSegment(0);
   TempSegment::Bulkloader loader;

   // Runs after failed assertions as well, when a loader may still be open, so loading is ended
   // before the segment is dropped. The segment member must therefore be set at the end of each
   // test.
   void TearDown() override {
      segment->finishLoading(loader, false);
      segments.dropSegment(std::move(segment));
   }

   // Appends the records and returns their tuple ids.
   std::vector<uint64_t> load(const std::vector<std::vector<uint8_t>>& records) {
      std::vector<uint64_t> ids;
      segment->openLoader(loader);
      for (auto& bytes : records) ids.push_back(segment->appendTuple(loader, static_cast<uint32_t>(bytes.size()), bytes.data()));
      segment->finishLoading(loader, true);
      return ids;
   }
};

TEST_F(TempSegmentTest, RecordsOfManyPagesScanBackInOrderWithTheirIds) {
   std::vector<std::vector<uint8_t>> records;
   // 977 and 3001 have no common factor, so the 3000 records have 3000 different lengths between 0
   // and 3000. Record 0 is empty, record 1 has 977 bytes and record 4 has 3908 - 3001 = 907.
   for (uint32_t i = 0; i < 3000; ++i) records.push_back(record(i, (i * 977) % 3001));
   std::vector<uint64_t> ids = load(records);
   TempSegment::Scanner scanner(*segment);
   std::vector<Scanned> scanned = scanAll(scanner);
   ASSERT_EQ(scanned.size(), records.size());
   for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(scanned[i].tupleId, ids[i]) << i;
      ASSERT_EQ(scanned[i].bytes, records[i]) << i;
      // The upper half of a tuple id is the page number. It is not 0, which also keeps the ids
      // apart from the end value of the scanner.
      EXPECT_NE(ids[i] >> 32, 0u);
   }
   EXPECT_GT(ids.back() >> 32, ids.front() >> 32);
   EXPECT_EQ(segment->getFirstPage(), ids.front() >> 32);
   // At the end it stays at the end until reset.
   uint32_t length;
   const uint8_t* payload;
   EXPECT_EQ(scanner.next(length, payload), 0u);
   EXPECT_EQ(scanner.next(length, payload), 0u);
   scanner.reset();
   EXPECT_EQ(scanAll(scanner).size(), records.size());
   // A seek makes the next record the sought one.
   scanner.seek(ids[1234]);
   // The scan before left the scanner at the end, so the seek also has to bring it back from
   // there.
   ASSERT_EQ(scanner.next(length, payload), ids[1234]);
   EXPECT_EQ(std::vector<uint8_t>(payload, payload + length), records[1234]);
}

struct FillCase {
   const char* name;
   std::vector<uint32_t> lengths;
   // Pages the records take.
   uint32_t pages;
};

class TempSegmentFill : public TempSegmentTest, public testing::WithParamInterface<FillCase> {};

TEST_P(TempSegmentFill, ScansEndAtTheMarkerOrTheLastPage) {
   std::vector<std::vector<uint8_t>> records;
   for (uint32_t i = 0; i < GetParam().lengths.size(); ++i) records.push_back(record(i, GetParam().lengths[i]));
   std::vector<uint64_t> ids = load(records);
   TempSegment::Scanner scanner(*segment);
   std::vector<Scanned> scanned = scanAll(scanner);
   ASSERT_EQ(scanned.size(), records.size());
   for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(scanned[i].bytes, records[i]) << i;
   // Counts pages as the distance between the first and the last id, so it relies on the segment's
   // pages having consecutive numbers: pages 12 to 14 would give 3.
   EXPECT_EQ((ids.back() >> 32) - (ids.front() >> 32) + 1, GetParam().pages);
}

// 16368 bytes is the largest tuple. A record of 16366 leaves two bytes, too few for an end marker,
// so the scan has to stop because the page is the last one, or go on to the next page when another
// record follows.
INSTANTIATE_TEST_SUITE_P(Edges, TempSegmentFill,
   testing::Values(FillCase{"LargestRecordsFillAPageEach", {16368, 16368, 16368}, 3},
      FillCase{"EmptyRecords", {0, 5, 0}, 1},
      // Ends at offset 16370, where no marker fits.
      FillCase{"NoRoomForTheMarker", {16366}, 1}, FillCase{"RecordAfterANearlyFullPage", {16366, 1}, 2}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempSegmentTest, TooLargeTuplesAreRefusedAndNothingIsWritten) {
   // This record is what the final scan must find alone, after both refusals on a reopened loader.
   load({record(1, 10)});
   segment->openLoader(loader);
   // The plus signs turn both lambdas into function pointers of one type, which the braced list
   // needs for its element type to be deduced.
   for (auto attempt : {+[](TempSegment& s, TempSegment::Bulkloader& l) { s.allocateTuple(l, TempSegment::maxTupleSize + 1); },
           +[](TempSegment& s, TempSegment::Bulkloader& l) {
              std::vector<uint8_t> bytes(TempSegment::maxTupleSize + 1);
              s.appendTuple(l, static_cast<uint32_t>(bytes.size()), bytes.data());
           }}) {
      try {
         attempt(*segment, loader);
         // Reached only when the attempt did not throw.
         FAIL() << "a tuple of 16369 bytes was taken";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("54S01"));
         EXPECT_STREQ(error.message.original(), "tuple too large");
      }
   }
   // Loading is finished normally after the refusals, so the loader must still be in a usable
   // state.
   segment->finishLoading(loader, true);
   TempSegment::Scanner scanner(*segment);
   std::vector<Scanned> scanned = scanAll(scanner);
   ASSERT_EQ(scanned.size(), 1u);
   EXPECT_EQ(scanned[0].bytes, record(1, 10));
}

TEST_F(TempSegmentTest, ALaterLoadContinuesBehindTheFirst) {
   std::vector<std::vector<uint8_t>> first, second;
   for (uint32_t i = 0; i < 40; ++i) first.push_back(record(i, 700));
   // The indexes go on at 40, so the second load's bytes differ from the first's and a record in
   // the wrong place would be noticed.
   for (uint32_t i = 40; i < 90; ++i) second.push_back(record(i, 500));
   load(first);
   load(second);
   TempSegment::Scanner scanner(*segment);
   std::vector<Scanned> scanned = scanAll(scanner);
   ASSERT_EQ(scanned.size(), first.size() + second.size());
   for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(scanned[i].bytes, first[i]);
   for (size_t i = 0; i < second.size(); ++i) EXPECT_EQ(scanned[first.size() + i].bytes, second[i]);
}

TEST_F(TempSegmentTest, AllocatedAndOverwrittenTuplesReadBack) {
   segment->openLoader(loader);
   uint8_t* placed = segment->allocateTuple(loader, 6);
   // The tuple is filled through the returned pointer after it was allocated, without a further
   // call to the loader.
   std::memcpy(placed, "abcdef", 6);
   // A tuple of size 0 has no bytes to point to but still exists: it is the empty second record of
   // the scan and one of the 12 counted there.
   EXPECT_EQ(segment->allocateTuple(loader, 0), nullptr);
   std::vector<uint64_t> ids;
   // At most two tuples of 8000 bytes fit on a page, so the first of the ten lies on a page the
   // loader has left by the time of the overwrites.
   for (uint32_t i = 0; i < 10; ++i) ids.push_back(segment->appendTuple(loader, 8000, record(i, 8000).data()));
   // One tuple on an earlier page, one on the loader's page.
   segment->overwriteTuple(loader, ids[0], 3, "XYZ");
   segment->overwriteTuple(loader, ids[9], 3, "UVW");
   segment->finishLoading(loader, true);
   TempSegment::Scanner scanner(*segment);
   std::vector<Scanned> scanned = scanAll(scanner);
   ASSERT_EQ(scanned.size(), 12u);
   EXPECT_EQ(scanned[0].bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
   EXPECT_TRUE(scanned[1].bytes.empty());
   // An overwrite replaces the first three bytes and keeps the length, so the expected records are
   // the old ones with only those bytes patched.
   std::vector<uint8_t> expectFirst = record(0, 8000), expectLast = record(9, 8000);
   std::memcpy(expectFirst.data(), "XYZ", 3);
   std::memcpy(expectLast.data(), "UVW", 3);
   EXPECT_EQ(scanned[2].bytes, expectFirst);
   EXPECT_EQ(scanned[11].bytes, expectLast);
}

TEST_F(TempSegmentTest, ScannersOnSeveralThreadsReadTheSameRecords) {
   std::vector<std::vector<uint8_t>> records;
   for (uint32_t i = 0; i < 600; ++i) records.push_back(record(i, 1000 + i));
   load(records);
   std::atomic<int> mismatches{0};
   {
      // The threads join when this vector is destroyed at the end of the block, so the counter is
      // read after they are done. Each thread has its own scanner; the segment and the records are
      // shared and only read.
      std::vector<std::jthread> threads;
      for (int t = 0; t < 4; ++t)
         threads.emplace_back([&] {
            TempSegment::Scanner scanner(*segment);
            std::vector<Scanned> scanned = scanAll(scanner);
            if (scanned.size() != records.size()) ++mismatches;
            // Stops at the shorter of the two lists, whose difference in size has already been
            // counted, and adds 1 for each record that differs.
            for (size_t i = 0; i < scanned.size() && i < records.size(); ++i) mismatches += scanned[i].bytes != records[i];
         });
   }
   EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(TempSegmentTest, ADroppedSegmentsPagesAreReused) {
   std::vector<std::vector<uint8_t>> records(200, record(3, 4000));
   load(records);
   segments.dropSegment(std::move(segment));
   const uint32_t pages = partition.getPageCount();
   // The new segment is needed for the second load and also by TearDown, which drops whatever this
   // member holds.
   segment = segments.createTempSegment(0);
   load(records);
   // The same 200 records need as many pages as before, so an unchanged page count shows that the
   // dropped pages were taken again.
   EXPECT_EQ(partition.getPageCount(), pages);
   TempSegment::Scanner scanner(*segment);
   EXPECT_EQ(scanAll(scanner).size(), records.size());
}

}
}
