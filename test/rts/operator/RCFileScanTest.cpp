// Tests of the record-columnar file scan: the column states it sets up, record groups with their run-length
// value lengths, skipped columns, syncs between groups, tiny read buffers, several files and the group errors.
#include "RCFileScanFixture.hpp"
#include "RecordingBackendSupport.hpp"

#include "rts/external/ExternalFormatInput.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {
namespace {

using test::appendGroup;
using test::FileImage;
using test::GroupColumn;
using test::recordColumnarHeader;
using test::Rows;

// The tests build a record-columnar file image byte by byte, pass it to the fixture's scan helpers
// and compare what the scan hands over or the error it raises. Rows arrive through
// CollectedRows::collect, which appends them to rows.rows, so a test that scans again and then
// compares rows clears that list first. Format errors are checked by SQL state, 22P04 unless a
// test names another, and by text. The first group of a file is appended without a sync and later
// ones with the header's sync, except where a test breaks that order on purpose.
class RCFileScanTest : public test::RCFileScanFixture {
   protected:
   // A file of three columns in two groups: rows (a, 1, xy), (bb, 22, "") and then (ccc, "", z).
   std::string threeColumnFile() {
      FileImage image = recordColumnarHeader(3, sync);
      appendGroup(image, 2, {{{"a", "bb"}}, {{"1", "22"}}, {{"xy", ""}}}, nullptr);
      appendGroup(image, 1, {{{"ccc"}}, {{""}}, {{"z"}}}, &sync);
      return image.data;
   }
};

TEST_F(RCFileScanTest, ColumnStatesTakeTheFlagsAndStartEmpty) {
   test::MemorySource source({});
   ExternalFormatInput input(resources, source, false, [](uint64_t) {});
   const bool flags[] = {true, false, true};
   RCFileScan scan(resources, input, 3, flags, {consumer.lambda(), &rows});
   ASSERT_EQ(scan.columnStore.size(), 3u);
   // The scan's column pointer must point at the array that columnStore owns, since the collecting
   // consumer takes the count from one and the columns from the other.
   EXPECT_EQ(scan.columns, scan.columnStore.data());
   for (size_t i = 0; i < 3; ++i) {
      const RCFileScan::Column& column = scan.columns[i];
      EXPECT_EQ(column.requested, flags[i]) << i;
      EXPECT_EQ(column.length, 0);
      EXPECT_EQ(column.value, nullptr);
      EXPECT_TRUE(column.lengths.empty());
      EXPECT_TRUE(column.buffer.empty());
      EXPECT_EQ(column.bufferLength, 0u);
   }
   EXPECT_EQ(&scan.resources, &resources);
   EXPECT_EQ(&scan.input, &input);
   EXPECT_EQ(scan.consumer.state, &rows);
}

TEST_F(RCFileScanTest, AScanOfNoColumnsHasNoColumnArrayAndNoCurrentColumn) {
   test::MemorySource source({});
   ExternalFormatInput input(resources, source, false, [](uint64_t) {});
   // No flags are passed: with a column count of 0 there is none to read.
   RCFileScan scan(resources, input, 0, nullptr, {consumer.lambda(), &rows});
   EXPECT_TRUE(scan.columnStore.empty());
   EXPECT_EQ(scan.columns, nullptr);
}

TEST_F(RCFileScanTest, RowsOfEveryGroupComeOutColumnByColumn) {
   scanFile(threeColumnFile(), {true, true, true});
   // The value bytes of the first group lie as abb122xy, so its first row takes a at byte 0, 1 at
   // byte 3 and xy at byte 6.
   EXPECT_EQ(rows.rows, (Rows{{"a", "1", "xy"}, {"bb", "22", ""}, {"ccc", "", "z"}}));
}

TEST_F(RCFileScanTest, ColumnsTheQueryDoesNotNeedAreSkippedUndecoded) {
   // The skipped column's key buffer is garbage: it is never decoded.
   FileImage image = recordColumnarHeader(3, sync);
   // A run with no length before it is refused when it is decoded, so -5 here would end the scan
   // with an error. The three data bytes 122 must still be stepped over, or the third column would
   // not read xy.
   appendGroup(image, 2, {{{"a", "bb"}}, {{"1", "22"}, {-5, -5}}, {{"xy", ""}}}, nullptr);
   scanFile(image.data, {true, false, true});
   EXPECT_EQ(rows.rows, (Rows{{"a", "-", "xy"}, {"bb", "-", ""}}));
}

TEST_F(RCFileScanTest, RunLengthKeysRepeatThePreviousLength) {
   // 3, 7, -3, 0 give the lengths 3, 7, 7, 7, 0.
   FileImage image = recordColumnarHeader(1, sync);
   // A negative VInt -n repeats the previous length n - 1 times, so -3 adds two more lengths of 7.
   // Four VInts thus cover five rows and 3 + 7 + 7 + 7 + 0 = 24 value bytes.
   appendGroup(image, 5, {{{"abc", "defghij", "klmnopq", "rstuvwx", ""}, {3, 7, -3, 0}}}, nullptr);
   scanFile(image.data, {true});
   EXPECT_EQ(rows.rows, (Rows{{"abc"}, {"defghij"}, {"klmnopq"}, {"rstuvwx"}, {""}}));
}

TEST_F(RCFileScanTest, ValuesLieInTheInputBuffersAndAreCopiedOnlyAcrossABufferEnd) {
   FileImage image = recordColumnarHeader(1, sync);
   appendGroup(image, 2, {{{"left", "right"}}}, nullptr);
   std::vector<bool> inBuffer, inColumnBuffer;
   // The positions are checked inside the callback, while the scan still stands on the row and its
   // input buffers are in use.
   rows.onRow = [&](RCFileScan& scan) {
      const RCFileScan::Column& column = scan.columns[0];
      const ExternalFormatInput::Buffer& current = scan.input.buffers[scan.input.currentBuffer];
      inBuffer.push_back(column.value >= current.data() && column.value + column.length <= current.data() + current.size());
      inColumnBuffer.push_back(column.value >= column.buffer.data() &&
                               column.value + column.length <= column.buffer.data() + column.buffer.size());
   };
   scanFile(image.data, {true});
   // With the default buffer size both values lie in the current input buffer, so their pointers
   // lead straight into it.
   EXPECT_EQ(inBuffer, (std::vector<bool>{true, true}));

   // With buffers of 3 bytes the nine value bytes cross buffer ends and are copied.
   test::ScopedSetting<unsigned> bufferSize(readBufferSize, 3u);
   inBuffer.clear();
   rows.rows.clear();
   scanFile(image.data, {true});
   EXPECT_EQ(rows.rows, (Rows{{"left"}, {"right"}}));
   // This list is not cleared between the scans: the two false entries come from the first one,
   // the two true entries from the second. With 3-byte buffers left (4 bytes) and right (5 bytes)
   // must cross a buffer end wherever they start.
   EXPECT_EQ(inColumnBuffer, (std::vector<bool>{false, false, true, true}));
}

TEST_F(RCFileScanTest, AFileOfOnlyAHeaderGivesNoRows) {
   scanFile(recordColumnarHeader(2, sync).data, {true, true});
   EXPECT_TRUE(rows.rows.empty());
}

TEST_F(RCFileScanTest, AGroupOfNoRowsIsStillConsumed) {
   FileImage image = recordColumnarHeader(1, sync);
   // Even with no rows the group has a key of four VInts, all 0: the row count and the column's
   // three lengths. Left unread, they would be taken for the start of the next group's sync.
   appendGroup(image, 0, {{{}}}, nullptr);
   appendGroup(image, 1, {{{"after"}}}, &sync);
   scanFile(image.data, {true});
   EXPECT_EQ(rows.rows, (Rows{{"after"}}));
}

TEST_F(RCFileScanTest, WithoutAColumnCountAGroupHoldsItsRowCountAlone) {
   // Passing nullptr picks the overload that writes a header with no metadata entries, so the scan
   // learns no column count from the file.
   FileImage image = recordColumnarHeader(nullptr, sync);
   appendGroup(image, 2, {}, nullptr);
   scanFile(image.data, {});
   // Two rows without columns still reach the consumer, once each.
   EXPECT_EQ(rows.rows, (Rows{{}, {}}));
   // Requested columns would have no lengths for those rows.
   EXPECT_EQ(errorOfFile(image.data, {true}),
             "record group has no column data for the requested columns file:'test.data'");
}

TEST_F(RCFileScanTest, TinyReadBuffersGiveTheSameRows) {
   // A buffer of one byte splits every multi-byte field, so lengths, syncs and values must all be
   // put together across refills.
   for (unsigned size : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(size);
      test::ScopedSetting<unsigned> bufferSize(readBufferSize, size);
      rows.rows.clear();
      scanFile(threeColumnFile(), {true, false, true});
      EXPECT_EQ(rows.rows, (Rows{{"a", "-", "xy"}, {"bb", "-", ""}, {"ccc", "-", "z"}}));
   }
}

TEST_F(RCFileScanTest, EveryFileOfAStreamIsReadWithItsOwnHeader) {
   std::string file = threeColumnFile();
   // The second file begins with its own header and a first group without a sync, so the scan has
   // to start afresh on both for each file.
   scanFiles({file, file}, {true, false, false}, ExternalFormatSource::Kind::Stream);
   EXPECT_EQ(rows.rows.size(), 6u);
   EXPECT_EQ(source->opened, 2u);
}

TEST_F(RCFileScanTest, TheBytesOfEveryFileAreReportedAsWorkOfAnAdaptiveConsumer) {
   test::RecordingAdaptiveBackend backend(environment.infrastructure.getScheduler());
   consumer.holder.owner = &backend;
   std::string first = threeColumnFile(), second = recordColumnarHeader(3, sync).data;
   scanFiles({first, second}, {true, true, true}, ExternalFormatSource::Kind::Stream);
   // The second report carries the running total of both files, not the size of the second alone.
   // That file has only a header and gives no rows, yet its bytes count.
   double one = static_cast<double>(first.size()), both = static_cast<double>(first.size() + second.size());
   EXPECT_EQ(backend.reports, (std::vector<test::RecordingAdaptiveBackend::Report>{{one, 1048576.0, 10485760.0},
                                                                                 {both, 1048576.0, 10485760.0}}));
   EXPECT_EQ(backend.holders, (std::vector<LambdaHolder*>{&consumer.holder, &consumer.holder}));
   EXPECT_EQ(rows.rows.size(), 3u);
}

TEST_F(RCFileScanTest, AConsumerThatStopsEndsTheWholeScan) {
   std::string file = threeColumnFile();
   // The collector returns false once it holds this many rows, here right after the first. Neither
   // the rest of the group nor the second file may follow.
   rows.stopAfter = 1;
   scanFiles({file, file}, {true, true, true}, ExternalFormatSource::Kind::Stream);
   EXPECT_EQ(rows.rows, (Rows{{"a", "1", "xy"}}));
   EXPECT_EQ(source->opened, 1u);
}

TEST_F(RCFileScanTest, GroupsAfterTheFirstArePrecededByTheSync) {
   FileImage wrongSync = recordColumnarHeader(1, sync);
   appendGroup(wrongSync, 1, {{{"a"}}}, nullptr);
   std::string other = test::syncOf('T');
   appendGroup(wrongSync, 1, {{{"b"}}}, &other);
   EXPECT_EQ(errorOfFile(wrongSync.data, {true}), "sync hashes do not match file:'test.data'");
   // The wrong sync is met only on reaching the second group, when the first group's row has
   // already been handed over.
   EXPECT_EQ(rows.rows, (Rows{{"a"}}));

   // The first group has none: a sync there reads as a negative record length.
   FileImage syncFirst = recordColumnarHeader(1, sync);
   appendGroup(syncFirst, 1, {{{"a"}}}, &sync);
   EXPECT_EQ(errorOfFile(syncFirst.data, {true}), "cannot read record length file:'test.data'");
}

TEST_F(RCFileScanTest, KeyBuffersThatDoNotGiveTheRowCountAreRefused) {
   struct Case {
      std::vector<int32_t> key;
      const char* message;
   };
   const char* mismatch = "number of column lengths does not match expected number of column lengths file:'test.data'";
   // Each key has to yield exactly three lengths. {1, 1} gives two, {1, -4} gives 1 + 3 = 4 and
   // {1, 1, 1, 0} gives four. {-2, 1, 1} repeats before there is a length, and -1 would stand for
   // no repeats at all; these two keys get the other message.
   const Case cases[] = {
      {{-2, 1, 1}, "invalid column length file:'test.data'"},
      {{1, -1, -2}, "invalid column length file:'test.data'"},
      {{1, 1}, mismatch},
      {{1, -4}, mismatch},
      {{1, 1, 1, 0}, mismatch},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      FileImage image = recordColumnarHeader(1, sync);
      appendGroup(image, 3, {{{"a", "b", "c"}, c.key}}, nullptr);
      EXPECT_EQ(errorOfFile(image.data, {true}), c.message);
   }
}

TEST_F(RCFileScanTest, LengthsBeyondTheColumnDataAreRefused) {
   FileImage image = recordColumnarHeader(1, sync);
   // The two lengths match the row count, so that check passes, but 1 + 5 = 6 bytes are more than
   // the two the column has.
   appendGroup(image, 2, {{{"a", "b"}, {1, 5}}}, nullptr);
   EXPECT_EQ(errorOfFile(image.data, {true}), "column lengths exceed the column data file:'test.data'");
}

TEST_F(RCFileScanTest, ALengthRunningPastTheKeyBufferIsRefused) {
   // The key buffer claims one byte, but its VInt 300 takes three.
   FileImage image = recordColumnarHeader(1, sync);
   FileImage key;
   // These are the row count 1, the two data lengths 300, the key buffer length 1 and the value
   // length 300. The value length agrees with the data length, so only the one-byte bound is
   // broken.
   key.vint(1).vint(300).vint(300).vint(1).vint(300);
   image.int32(100).int32(static_cast<int32_t>(key.data.size()) + 2).int32(0).raw(key.data);
   EXPECT_EQ(errorOfFile(image.data, {true}), "column length runs past the column key buffer file:'test.data'");
}

TEST_F(RCFileScanTest, AKeyLengthOtherThanTheKeyIsRefused) {
   FileImage image = recordColumnarHeader(1, sync);
   FileImage key;
   key.vint(1).vint(1).vint(1).vint(1).vint(1);
   // The key takes five bytes but its stated length is 6. Its VInts and the single data byte agree
   // with one another, which leaves the key length as the mismatch under test.
   image.int32(100).int32(static_cast<int32_t>(key.data.size()) + 1).int32(0).raw(key.data).raw("a");
   EXPECT_EQ(errorOfFile(image.data, {true}), "corrupt key buffers file:'test.data'");
}

TEST_F(RCFileScanTest, TruncatedGroupsNameTheFieldThatIsMissing) {
   FileImage image = recordColumnarHeader(1, sync);
   size_t header = image.data.size();
   appendGroup(image, 2, {{{"ab", "cd"}}}, nullptr);
   // The group is cut out on its own so that each case can keep the header whole and end the file
   // at a chosen byte of the group.
   std::string group = image.data.substr(header);
   struct Case {
      size_t keep;
      const char* message;
   };
   // Group: record length (4), key length (4), compressed key length (4), row count, three
   // column VInts, two length VInts, then the four value bytes.
   const Case cases[] = {
      {2, "cannot read record length"},
      {6, "cannot read key data length"},
      {11, "cannot read compressed key data length"},
      {12, "cannot read record group row count"},
      {13, "cannot read column buffer length"},
      {14, "cannot read uncompressed column buffer length"},
      {15, "cannot read column key buffer length"},
      {17, "cannot read column length"},
      {20, "cannot read column data"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.keep);
      // Keeping 17 bytes, for example, leaves the 12 fixed bytes, four VInts and the first value
      // length, so the second value length is the field that is missing.
      EXPECT_EQ(errorOfFile(image.data.substr(0, header) + group.substr(0, c.keep), {true}),
                std::string(c.message) + " file:'test.data'");
   }
   // Negative lengths are refused like short ones.
   FileImage negative = recordColumnarHeader(1, sync);
   // The record length 10 is accepted, and the key length -1 is the field the error names.
   negative.int32(10).int32(-1);
   EXPECT_EQ(errorOfFile(negative.data, {true}), "cannot read key data length file:'test.data'");
}

TEST_F(RCFileScanTest, AnEmptyLastValueNeedsNoFurtherByte) {
   FileImage image = recordColumnarHeader(2, sync);
   // The file ends right after x, so the empty value starts at the end of the file and must not
   // cause another read.
   appendGroup(image, 1, {{{"x"}}, {{""}}}, nullptr);
   scanFile(image.data, {true, true});
   EXPECT_EQ(rows.rows, (Rows{{"x", ""}}));
}

TEST_F(RCFileScanTest, CancellationIsNoticedAfterEveryGroup) {
   FileImage image = recordColumnarHeader(1, sync);
   appendGroup(image, 2, {{{"a", "b"}}}, nullptr);
   appendGroup(image, 1, {{{"c"}}}, &sync);
   // The cancel state is set before the scan starts, yet both rows of the first group arrive: the
   // check comes after a group, not before it or between its rows. The row c of the second group
   // is never delivered.
   environment.transaction.setCanceledState(1);
   errorOfFile(image.data, {true}, "57014");
   EXPECT_EQ(rows.rows, (Rows{{"a"}, {"b"}}));
}

TEST_F(RCFileScanTest, AConsumerErrorPassesThroughUnchanged) {
   rows.onRow = [](RCFileScan&) { throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "consumer failed")); };
   // The text has no file name at its end, unlike the scan's own format errors, and the consumer's
   // SQL state is kept.
   EXPECT_EQ(errorOfFile(threeColumnFile(), {true, true, true}, "22012"), "consumer failed");
}

}
}
