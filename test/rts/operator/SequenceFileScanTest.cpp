// Tests of the sequence file scan: records split into fields at 0x01, syncs between records, skipped keys,
// the record errors and where cancellation is noticed.
#include "RCFileScanFixture.hpp"

#include "rts/external/ExternalFormatInput.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using test::appendRecord;
using test::FileImage;
using test::Rows;
using test::sequenceHeader;

// Each test builds a file image in memory, the header followed by records, and runs it through the
// inherited scanFile or errorOfFile. The rows handed over gather in rows and are compared with the
// expected texts, where "-" stands for a column the query does not need. Rows add up over scans,
// so a test that compares them after another scan clears them first.
class SequenceFileScanTest : public test::RCFileScanFixture {
   protected:
   std::string fileOf(const std::vector<std::string>& texts) {
      FileImage image = sequenceHeader(sync);
      for (const std::string& text : texts) appendRecord(image, text);
      return image.data;
   }
};

// The literals are split after \x01 because a hex escape takes every hex digit that follows:
// "\x01b" would be the single byte 0x1b.
TEST_F(SequenceFileScanTest, FieldsAreSeparatedByTheByteOne) {
   // Fields past the last column are ignored.
   scanFile(fileOf({"a\x01" "b\x01" "c", "dd\x01" "", "\x01" "e"}), {true, true});
   EXPECT_EQ(rows.rows, (Rows{{"a", "b"}, {"dd", ""}, {"", "e"}}));
}

// Field a still has to be passed over to find b, although its column gets no value.
TEST_F(SequenceFileScanTest, ColumnsTheQueryDoesNotNeedGetNoValue) {
   scanFile(fileOf({"a\x01" "b\x01" "c"}), {false, true, false});
   EXPECT_EQ(rows.rows, (Rows{{"-", "b", "-"}}));
}

TEST_F(SequenceFileScanTest, AnEmptyTextIsOneEmptyValue) {
   // Also as the file's last record, where no byte follows its length.
   scanFile(fileOf({"x", ""}), {true});
   EXPECT_EQ(rows.rows, (Rows{{"x"}, {""}}));
}

// The separator lies at offset 40, and the 17 bytes after it end with the record, not with a
// separator.
TEST_F(SequenceFileScanTest, FieldsLongerThanOneSearchStepAreFound) {
   std::string first(40, 'p'), second(17, 'q');
   scanFile(fileOf({first + "\x01" + second}), {true, true});
   EXPECT_EQ(rows.rows, (Rows{{first, second}}));
}

// With no columns a row has no values, but the number of rows must still be right.
TEST_F(SequenceFileScanTest, RecordsWithoutColumnsAreStillHandedOver) {
   scanFile(fileOf({"a", "b\x01" "c"}), {});
   EXPECT_EQ(rows.rows, (Rows{{}, {}}));
}

TEST_F(SequenceFileScanTest, TooFewFieldsOrAZeroByteAreRefused) {
   EXPECT_EQ(errorOfFile(fileOf({"a"}), {true, true}), "not enough values in record file:'test.data'");
   // The explicit length 3 keeps the 0 byte and the b, which a string built from the bare literal
   // would lose.
   EXPECT_EQ(errorOfFile(fileOf({std::string("a\0b", 3)}), {true}), "0-byte not allowed in text file:'test.data'");
   // A 0 byte after the last column's field is never examined.
   rows.rows.clear();
   scanFile(fileOf({std::string("a\x01" "b\0", 4)}), {true});
   EXPECT_EQ(rows.rows, (Rows{{"a"}}));
}

// A sync given to appendRecord goes in front of that record, so the first image has one between a
// and b and the second one before its only record.
TEST_F(SequenceFileScanTest, ASyncBetweenRecordsMustBeTheHeadersSync) {
   FileImage image = sequenceHeader(sync);
   appendRecord(image, "a");
   appendRecord(image, "b", &sync);
   scanFile(image.data, {true});
   EXPECT_EQ(rows.rows, (Rows{{"a"}, {"b"}}));

   std::string other = test::syncOf('T');
   FileImage wrong = sequenceHeader(sync);
   appendRecord(wrong, "a", &other);
   EXPECT_EQ(errorOfFile(wrong.data, {true}), "sync hashes do not match file:'test.data'");
}

TEST_F(SequenceFileScanTest, TinyReadBuffersGiveTheSameRows) {
   FileImage image = sequenceHeader(sync);
   appendRecord(image, "first\x01" "1", nullptr, 9);
   appendRecord(image, "second\x01" "22", &sync, 0);
   appendRecord(image, "\x01", nullptr, 2);
   // Even the largest buffer, 5 bytes, is shorter than the first text of 7, so values must be put
   // together over several reads.
   for (unsigned size : {1u, 2u, 5u}) {
      SCOPED_TRACE(size);
      test::ScopedSetting<unsigned> bufferSize(readBufferSize, size);
      rows.rows.clear();
      scanFile(image.data, {true, true});
      EXPECT_EQ(rows.rows, (Rows{{"first", "1"}, {"second", "22"}, {"", ""}}));
   }
}

TEST_F(SequenceFileScanTest, BrokenRecordsNameTheFieldThatFails) {
   std::string header = sequenceHeader(sync).data;
   FileImage negativeLength;
   negativeLength.int32(-2);
   FileImage negativeKey;
   negativeKey.int32(10).int32(-1);
   FileImage shortValue;
   shortValue.int32(10).int32(0).vint(5).raw("abc");
   FileImage negativeValue;
   negativeValue.int32(10).int32(0).vint(-1);
   FileImage syncThenNothing;
   syncThenNothing.int32(-1).raw(sync).raw("xy");
   struct Case {
      std::string record;
      const char* message;
   };
   // The cases get further into a record one by one: marker, sync, block length, key length, key,
   // value length, value. A marker of -1 announces a sync, while -2 is no valid length. The last
   // case promises 5 bytes and has 3.
   const Case cases[] = {
      {"ab", "cannot read marker"},
      {negativeLength.data, "invalid block length"},
      {FileImage().int32(-1).raw("short").data, "cannot read sync hash"},
      {syncThenNothing.data, "cannot read block length"},
      {FileImage().int32(10).raw("ke").data, "cannot read key length"},
      {negativeKey.data, "cannot read key length"},
      {FileImage().int32(10).int32(2).raw("kk").data, "cannot read record length"},
      {negativeValue.data, "cannot read record length"},
      {shortValue.data, "cannot read record"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      EXPECT_EQ(errorOfFile(header + c.record, {true}), std::string(c.message) + " file:'test.data'");
   }
}

TEST_F(SequenceFileScanTest, CancellationIsNoticedAfterTheFirstRecordAndEvery65536th) {
   // Cancelled before the scan starts, it still hands over a and stops before b.
   environment.transaction.setCanceledState(1);
   errorOfFile(fileOf({"a", "b"}), {true}, "57014");
   EXPECT_EQ(rows.rows, (Rows{{"a"}}));

   // Cancelled while record 1 is handed over: records up to 65536 still come.
   environment.transaction.canceledState.store(0);
   rows.rows.clear();
   rows.onRow = [&](RCFileScan&) {
      if (rows.rows.size() == 2) environment.transaction.setCanceledState(1);
   };
   // The checks come after the records numbered 0 and 65536. Record 1 sets the cancellation, so
   // 65537 rows arrive and the last 3 of the 65540 do not.
   std::vector<std::string> texts(65540, "v");
   errorOfFile(fileOf(texts), {true}, "57014");
   EXPECT_EQ(rows.rows.size(), 65537u);
}

}
}
