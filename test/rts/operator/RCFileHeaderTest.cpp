// Tests of the file headers the record-columnar and sequence file scan reads: containers by their first bytes,
// class names, compression flags, the column-count metadata, the sync, and the form of the format errors.
#include "RCFileScanFixture.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace norda {
namespace {

using test::FileImage;
using test::recordColumnarHeader;
using test::Rows;

// Most tests build a file image field by field and end it at the field under test, so the reported
// error shows how far the header was read. The braced flags name the requested columns, one entry
// for each column of the scan.
class RCFileHeaderTest : public test::RCFileScanFixture {};

TEST_F(RCFileHeaderTest, AnEmptyFileHasNoVersionHeader) {
   EXPECT_EQ(errorOfFile("", {true}), "cannot read version header file:'test.data'");
   // Three bytes fail like none: the version header has four, and a short read is reported before
   // its content is judged.
   EXPECT_EQ(errorOfFile("RCF", {true}), "cannot read version header file:'test.data'");
}

TEST_F(RCFileHeaderTest, OtherVersionHeadersAreShownInTheError) {
   // The explicit length keeps the zero byte, at which a string built from the bare literal would
   // end.
   EXPECT_EQ(errorOfFile(std::string("RCF\x00", 4), {true}), "unrecognized version header ('RCF\\x00') file:'test.data'");
   EXPECT_EQ(errorOfFile(std::string("SEQ\x05", 4), {true}), "unrecognized version header ('SEQ\\x05') file:'test.data'");
   // The four bytes are a letter, a backslash, 0xC3 and an opening parenthesis. The backslash is
   // doubled and 0xC3, which starts no valid UTF-8 character here, is shown in hexadecimal.
   EXPECT_EQ(errorOfFile("a\\\xC3\x28", {true}), "unrecognized version header ('a\\\\\\xC3(') file:'test.data'");
}

TEST_F(RCFileHeaderTest, TheContainerComesFromTheFileNotTheQuery) {
   // Both containers under one scan, in one stream.
   FileImage sequence = test::sequenceHeader(sync);
   test::appendRecord(sequence, "s");
   FileImage columnar = recordColumnarHeader(1, sync);
   test::appendGroup(columnar, 1, {{{"r"}}}, nullptr);
   // The sequence file comes first, so the scan has to choose the container anew when the second
   // file begins.
   scanFiles({sequence.data, columnar.data}, {true}, ExternalFormatSource::Kind::Stream);
   EXPECT_EQ(rows.rows, (Rows{{"s"}, {"r"}}));
}

TEST_F(RCFileHeaderTest, SequenceFilesNameTheirKeyAndValueClasses) {
   FileImage wrongKey;
   // The image ends after the key class, so the name must be refused before the value class is
   // read.
   wrongKey.raw(std::string("SEQ\x06", 4)).text("org.apache.hadoop.io.Text");
   EXPECT_EQ(errorOfFile(wrongKey.data, {true}), "unrecognized key class name ('org.apache.hadoop.io.Text') file:'test.data'");
   FileImage wrongValue;
   // The key class is right; its repetition as the value class is what gets refused.
   wrongValue.raw(std::string("SEQ\x06", 4)).text("org.apache.hadoop.io.BytesWritable").text("org.apache.hadoop.io.BytesWritable");
   EXPECT_EQ(errorOfFile(wrongValue.data, {true}),
             "unexpected value class ('org.apache.hadoop.io.BytesWritable') file:'test.data'");
   FileImage shortKey;
   // The length announces 34 bytes, as the right name would have, but only 10 follow.
   shortKey.raw(std::string("SEQ\x06", 4)).vint(34).raw("org.apache");
   EXPECT_EQ(errorOfFile(shortKey.data, {true}), "cannot read key class name file:'test.data'");
   FileImage negativeKey;
   // A negative length gives the same error as a name cut short.
   negativeKey.raw(std::string("SEQ\x06", 4)).vint(-3);
   EXPECT_EQ(errorOfFile(negativeKey.data, {true}), "cannot read key class name file:'test.data'");
   FileImage noValue;
   noValue.raw(std::string("SEQ\x06", 4)).text("org.apache.hadoop.io.BytesWritable");
   EXPECT_EQ(errorOfFile(noValue.data, {true}), "cannot read value class name file:'test.data'");
}

TEST_F(RCFileHeaderTest, CompressedFilesAreRefusedWhateverTheCodec) {
   FileImage columnar;
   // The flag is set and a codec name follows; the name is made up, since no codec is accepted.
   columnar.raw(std::string("RCF\x01", 4)).byte(1).text("any.codec.Name");
   EXPECT_EQ(errorOfFile(columnar.data, {true}), "compression support not implemented yet file:'test.data'");
   FileImage blocks;
   blocks.raw(std::string("SEQ\x06", 4)).text("org.apache.hadoop.io.BytesWritable").text("org.apache.hadoop.io.Text");
   // Sequence files carry two flags. Here the first is off and only block compression is on, which
   // is enough to be refused.
   blocks.byte(0).byte(1).text("");
   EXPECT_EQ(errorOfFile(blocks.data, {true}), "compression support not implemented yet file:'test.data'");
   FileImage noCodec;
   // Any nonzero flag means compressed. The codec name is read before the refusal, so its absence
   // is the error reported.
   noCodec.raw(std::string("RCF\x01", 4)).byte(2);
   EXPECT_EQ(errorOfFile(noCodec.data, {true}), "cannot read compression codec file:'test.data'");
   EXPECT_EQ(errorOfFile(std::string("RCF\x01", 4), {true}), "cannot read compression flag file:'test.data'");
   FileImage noBlockFlag;
   noBlockFlag.raw(std::string("SEQ\x06", 4)).text("org.apache.hadoop.io.BytesWritable").text("org.apache.hadoop.io.Text").byte(0);
   EXPECT_EQ(errorOfFile(noBlockFlag.data, {true}), "cannot read block compression flag file:'test.data'");
}

TEST_F(RCFileHeaderTest, TheColumnCountMustBeTheScans) {
   // The count is stored as text, which is why the header is built from strings here and can hold
   // values that are no valid count.
   std::string four = "4", negative = "-3";
   EXPECT_EQ(errorOfFile(recordColumnarHeader(&four, sync).data, {true, true, true}),
             "number of columns in schema and file do not match file:'test.data'");
   EXPECT_EQ(errorOfFile(recordColumnarHeader(&negative, sync).data, {true}),
             "number of columns in schema and file do not match file:'test.data'");
   // A value that is no integer raises the integer input's own error.
   std::string words = "three";
   // The third argument is the expected state, here that of invalid integer text.
   errorOfFile(recordColumnarHeader(&words, sync).data, {true}, "22P02");
   std::string padded = " 2 ";
   // Blanks around the number are accepted. The second column is not requested but still counts
   // towards the two.
   scanFile(recordColumnarHeader(&padded, sync).data, {true, false});
   // A file that ends after its header is valid and gives no rows.
   EXPECT_TRUE(rows.rows.empty());
}

TEST_F(RCFileHeaderTest, MetadataHoldsNothingButTheColumnCount) {
   FileImage other;
   other.raw(std::string("RCF\x01", 4)).byte(0).int32(1).text("creator").text("me");
   EXPECT_EQ(errorOfFile(other.data, {true}), "unrecognized metadata key ('creator') file:'test.data'");
   FileImage negativeCount;
   // A negative entry count is reported like one that cannot be read.
   negativeCount.raw(std::string("RCF\x01", 4)).byte(0).int32(-1);
   EXPECT_EQ(errorOfFile(negativeCount.data, {true}), "cannot read metadata map size file:'test.data'");
   FileImage shortCount;
   // After the compression flag only two of the four bytes of the entry count follow.
   shortCount.raw(std::string("RCF\x01", 4)).byte(0).byte(0).byte(0);
   EXPECT_EQ(errorOfFile(shortCount.data, {true}), "cannot read metadata map size file:'test.data'");
   FileImage noKey;
   noKey.raw(std::string("RCF\x01", 4)).byte(0).int32(1);
   EXPECT_EQ(errorOfFile(noKey.data, {true}), "cannot read metadata key file:'test.data'");
   FileImage noValue;
   // One entry is announced and its key is the accepted one, so the read fails at the value.
   noValue.raw(std::string("RCF\x01", 4)).byte(0).int32(1).text("hive.io.rcfile.column.number");
   EXPECT_EQ(errorOfFile(noValue.data, {true}), "cannot read metadata value file:'test.data'");
   // Every entry is checked; the last one gives the count.
   FileImage twice;
   twice.raw(std::string("RCF\x01", 4)).byte(0).int32(2);
   twice.text("hive.io.rcfile.column.number").text("1").text("hive.io.rcfile.column.number").text("1").raw(sync);
   // The row can only be read if both entries were consumed and the sync was found right behind
   // them.
   test::appendGroup(twice, 1, {{{"v"}}}, nullptr);
   scanFile(twice.data, {true});
   EXPECT_EQ(rows.rows, (Rows{{"v"}}));
}

TEST_F(RCFileHeaderTest, TheSyncHasSixteenBytes) {
   std::string header = recordColumnarHeader(1, sync).data;
   // The sync ends the header, so dropping one byte leaves 15 of its 16.
   EXPECT_EQ(errorOfFile(header.substr(0, header.size() - 1), {true}), "cannot read sync field file:'test.data'");
}

TEST_F(RCFileHeaderTest, FilesAndTheClientStreamAreReadAndNamedAsTheQueryGaveThem) {
   FileImage image = recordColumnarHeader(1, sync);
   test::appendGroup(image, 1, {{{"on disk"}}}, nullptr);
   test::TemporaryFile file(image.data);
   // Held in a variable because the source is given a pointer into this string.
   std::string name = file.name();
   ExternalFormatFileSource fileSource(name.c_str(), false, 0);
   const bool requested[] = {true};
   RCFileScan::scan(resources, &rows, nullptr, fileSource, 1, requested, false, consumer.lambda());
   EXPECT_EQ(rows.rows, (Rows{{"on disk"}}));

   // Four bytes are enough to read the version header, so the error is about its content and
   // carries the file's own path.
   test::TemporaryFile broken("XXXX");
   std::string brokenName = broken.name();
   ExternalFormatFileSource brokenSource(brokenName.c_str(), false, 0);
   EXPECT_EQ(test::errorOf([&] { RCFileScan::scan(resources, &rows, nullptr, brokenSource, 1, requested, false, consumer.lambda()); }),
             "unrecognized version header ('XXXX') file:'" + brokenName + "'");

   // The client stream has no path, so errors name it stdin.
   ExternalFormatStdinSource stdinSource(std::make_unique<test::MemoryReader>("SEQ"));
   EXPECT_EQ(test::errorOf([&] { RCFileScan::scan(resources, &rows, nullptr, stdinSource, 1, requested, false, consumer.lambda()); }),
             "cannot read version header file:'stdin'");
}

TEST_F(RCFileHeaderTest, FormatErrorsAreLocalisedTextsOfTheScansModule) {
   try {
      // Without a value the message goes straight from the text to the file name.
      RCFileScan::throwFormatError("cannot read marker", std::nullopt, "stdin");
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "22P04");
      EXPECT_STREQ(e.message.original(), "cannot read marker file:'stdin'");
   }
   try {
      // An empty value is not the same as none: it still appears, as a pair of quotes in
      // parentheses.
      RCFileScan::throwFormatError("unrecognized metadata key", std::string_view(), "f.rc");
   } catch (const RuntimeException& e) {
      EXPECT_STREQ(e.message.original(), "unrecognized metadata key ('') file:'f.rc'");
   }
}

}
}
