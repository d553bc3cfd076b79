// Tests of the Arrow IPC file reader: values of every supported type and width with NULLs, several
// batches, both framings, and every refusal (forged and truncated files), each with its message and
// 22P04 when the file is opened, or, for a value outside the file, when the value is read.
#include "rts/arrow/ArrowFile.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/arrow/ArrowTestWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace norda {
namespace {

namespace ta = test::arrow;

// Writes Arrow files built in memory by the test writer to a temporary folder and opens them with
// ArrowFile. Good files go through rowsOf, which turns each row into one line of text to compare.
// Bad ones go through refusal, which opens the file, reads its values and returns the message of
// the exception. The bad files come from a Forgery passed to the writer, from altered column
// descriptions, or from bytes patched in a good file. Files share one default name, so a test that
// keeps one open while writing another has to choose a second name.
class ArrowFileTest : public testing::Test {
   protected:
   std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "f.arrow") {
      std::string path = (folder.path / name).string();
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the caller opens the path.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return path;
   }

   // The message of the refusal when the file is opened and every value read; empty when none.
   std::string refusal(const std::vector<uint8_t>& bytes) {
      std::string path = write(bytes);
      try {
         ArrowFile file(path);
         for (uint64_t b = 0; b < file.getBatchCount(); ++b)
            for (int64_t r = 0; r < file.getRowCount(file.getBatch(b)); ++r)
               for (uint32_t c = 0; c < file.getColumnCount(); ++c) {
                  const uint8_t* value = nullptr;
                  uint32_t length = 0;
                  bool isNull = false;
                  uint64_t widened = 0;
                  // The results are ignored; the call is made for the bounds checks that happen
                  // only when a value is read.
                  file.readValue(file.getBatch(b), static_cast<uint64_t>(r), c, value, length, isNull, widened);
               }
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22P04") << error.message.original();
         std::string message = error.message.original();
         EXPECT_NE(message.find(" in file: " + path), std::string::npos) << message;
         // Cuts off the path, which changes with the temporary folder, so that the cases can
         // compare fixed texts. A message without that part is returned whole, after the check
         // above has reported it.
         return message.substr(0, message.find(" in file: "));
      }
      return {};
   }

   test::TemporaryDirectory folder;
};

// The rows of a file as text, "null" for NULL; integers and doubles from their 8 bytes.
std::vector<std::string> rowsOf(const ArrowFile& file) {
   std::vector<std::string> rows;
   for (uint64_t b = 0; b < file.getBatchCount(); ++b) {
      const ArrowFile::BatchRef& batch = file.getBatch(b);
      for (int64_t r = 0; r < file.getRowCount(batch); ++r) {
         std::string row;
         for (uint32_t c = 0; c < file.getColumnCount(); ++c) {
            const uint8_t* value = nullptr;
            uint32_t length = 0;
            bool isNull = false;
            // Room for the 8-byte form of a narrower value. It has to live as long as value is
            // used, since value may point to it.
            uint64_t widened = 0;
            file.readValue(batch, static_cast<uint64_t>(r), c, value, length, isNull, widened);
            if (c) row += "|";
            if (isNull) {
               // Type 2 is an integer and 3 a floating-point column; the rest is taken as text.
               // Numbers are expected to be 8 bytes long whatever their width in the file, and are
               // copied out because value need not be aligned.
               row += "null";
            } else if (file.getLayout(c).type == 2) {
               int64_t v = 0;
               EXPECT_EQ(length, 8u);
               std::memcpy(&v, value, 8);
               row += std::to_string(v);
            } else if (file.getLayout(c).type == 3) {
               double v = 0;
               EXPECT_EQ(length, 8u);
               std::memcpy(&v, value, 8);
               // to_string prints six decimals, which is why 1.5 is expected as "1.500000".
               row += std::to_string(v);
            } else {
               row += std::string(reinterpret_cast<const char*>(value), length);
            }
         }
         rows.push_back(row);
      }
   }
   return rows;
}

TEST_F(ArrowFileTest, ReadsIntegersDoublesAndTextWithNullsAcrossBatches) {
   std::vector<ta::Column> fields{ta::Column::integers({}), ta::Column::floats({}), ta::Column::texts({})};
   // The smallest 64-bit integer is written as a subtraction because its digits without the sign
   // do not fit a long long.
   std::vector<ta::Batch> batches{
      {ta::Column::integers({1, std::nullopt, -9223372036854775807LL - 1}), ta::Column::floats({1.5, -0.25, std::nullopt}),
       ta::Column::texts({"a", "", std::nullopt})},
      {},
      {ta::Column::integers({9223372036854775807LL}), ta::Column::floats({1e300}), ta::Column::texts({"grüße"})}};
   // A batch without rows still needs one column for each field, so the empty placeholder in the
   // middle is replaced here.
   batches[1] = {ta::Column::integers({}), ta::Column::floats({}), ta::Column::texts({})};
   ArrowFile file(write(ta::writeFile(fields, batches)));
   ASSERT_EQ(file.getBatchCount(), 3u);
   EXPECT_EQ(file.getRowCount(file.getBatch(1)), 0);
   // The empty batch adds no line. In the second row the text is empty but not null, so nothing
   // follows the last bar, while the third row shows "null".
   EXPECT_EQ(rowsOf(file), (std::vector<std::string>{"1|1.500000|a", "null|-0.250000|", "-9223372036854775808|null|null",
                                                     "9223372036854775807|" + std::to_string(1e300) + "|grüße"}));
   // Buffers are numbered across the columns. The integers and the doubles use two each, validity
   // and data, which takes 0 to 3; the text column follows with validity 4, offsets 5 and data 6.
   EXPECT_EQ(file.getLayout(2).validityBuffer, 4u);
   EXPECT_EQ(file.getLayout(2).offsetsBuffer, 5);
   EXPECT_EQ(file.getLayout(2).dataBuffer, 6u);
}

// Narrower values are read exactly at their own width and widened.
TEST_F(ArrowFileTest, ReadsNarrowIntegersAndSinglePrecisionAtTheirWidth) {
   struct Case {
      int32_t bits;
      bool isSigned;
      int64_t value;
   };
   // The lowest signed and highest unsigned value of each width. They show a wrong extension at
   // once: the byte of 255 read as signed would give -1.
   const Case cases[] = {{8, true, -128}, {8, false, 255}, {16, true, -32768}, {16, false, 65535}, {32, true, -2147483648LL}, {32, false, 4294967295LL}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.bits) + (c.isSigned ? " signed" : " unsigned"));
      // The 7 in the second row would come out wrong if the values were stepped through at another
      // width than their own.
      ta::Column column = ta::Column::integers({c.value, 7, std::nullopt}, c.bits, c.isSigned);
      ArrowFile file(write(ta::writeFile({column}, {{column}})));
      EXPECT_EQ(rowsOf(file), (std::vector<std::string>{std::to_string(c.value), "7", "null"}));
   }
   // Both numbers are exact in single precision, so widening them to double leaves the printed
   // text unchanged.
   ta::Column single = ta::Column::floats({0.5, -3.25}, 1);
   ArrowFile file(write(ta::writeFile({single}, {{single}})));
   EXPECT_EQ(rowsOf(file), (std::vector<std::string>{"0.500000", "-3.250000"}));
}

TEST_F(ArrowFileTest, OpensFilesWithoutBatchesInTheOlderFramingAndWithAnEmptyDictionaryList) {
   ta::Column column = ta::Column::integers({4, 5});
   // A schema without batches is a valid file with no rows.
   EXPECT_EQ(rowsOf(ArrowFile(write(ta::writeFile({column}, {}, {})))).size(), 0u);
   ta::Forgery old;
   old.oldFraming = true;
   EXPECT_EQ(rowsOf(ArrowFile(write(ta::writeFile({column}, {{column}}, old)))), (std::vector<std::string>{"4", "5"}));
   // The list is present but has no entries. Only a list with an entry is refused, as the forged
   // dictionary case below shows.
   ta::Forgery empty;
   empty.emptyDictionaries = true;
   EXPECT_EQ(rowsOf(ArrowFile(write(ta::writeFile({column}, {{column}}, empty)))), (std::vector<std::string>{"4", "5"}));
}

// A field that is not nullable is never null, whatever its bitmap says; a nullable one whose node
// counts no nulls reads no bitmap.
TEST_F(ArrowFileTest, NullsComeOnlyFromNullableFieldsWhoseNodeCountsThem) {
   ta::Column column = ta::Column::integers({1, std::nullopt, 3});
   // Cleared after the column is built, so its data still marks the second row as null. The reader
   // has to ignore that and return the stored value, which is 0.
   column.nullable = false;
   ArrowFile file(write(ta::writeFile({column}, {{column}})));
   EXPECT_EQ(rowsOf(file), (std::vector<std::string>{"1", "0", "3"}));
   ta::Column dense = ta::Column::texts({"x", "y"});
   // Another name, because the first file is still open under the default one.
   ArrowFile noBitmap(write(ta::writeFile({dense}, {{dense}}), "g.arrow"));
   EXPECT_EQ(rowsOf(noBitmap), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ArrowFileTest, RefusesForgedAndTruncatedFilesWithTheirMessages) {
   ta::Column ints = ta::Column::integers({1, 2, 3});
   ta::Column texts = ta::Column::texts({"ab", "c", "def"});
   // The base of the patched files. It is read without a refusal at the end of the test, so the
   // errors before that come from the change made in each case.
   const std::vector<uint8_t> good = ta::writeFile({ints, texts}, {{ints, texts}});
   auto forged = [&](const std::function<void(ta::Forgery&)>& change) {
      ta::Forgery forgery;
      change(forgery);
      return ta::writeFile({ints, texts}, {{ints, texts}}, forgery);
   };
   // Gives the integer column another declared type. Types other than 2, 3 and 5 are written
   // without a batch, so their refusal has to come from the schema alone.
   auto withType = [&](uint8_t typeId, int32_t bits = 64, bool isSigned = true, int16_t precision = 2) {
      ta::Column column = ints;
      column.typeId = typeId;
      column.bitWidth = bits;
      column.isSigned = isSigned;
      column.precision = precision;
      if (typeId != 2 && typeId != 3 && typeId != 5) return ta::writeFile({column}, {});
      return ta::writeFile({column}, {{column}});
   };
   std::vector<uint8_t> badEnd = good;
   // Changes the last byte of the closing "ARROW1" and nothing else.
   badEnd.back() = 'X';
   std::vector<uint8_t> longFooter = good;
   const int32_t tooLong = static_cast<int32_t>(good.size());
   // The file ends with the footer length in 4 bytes and the 6-byte signature, so the length sits
   // 10 bytes before the end. A footer as long as the whole file leaves no room for those 10
   // bytes.
   std::memcpy(longFooter.data() + longFooter.size() - 10, &tooLong, 4);
   std::vector<uint8_t> brokenFooter = good;
   // The footer's root offset now points past the footer.
   int32_t footerLength = 0;
   std::memcpy(&footerLength, good.data() + good.size() - 10, 4);
   const uint32_t wild = 0x7FFFFFF0;
   // The footer ends where its length field begins, so it starts footerLength bytes before that;
   // its first 4 bytes are the root offset.
   std::memcpy(brokenFooter.data() + good.size() - 10 - footerLength, &wild, 4);
   std::vector<uint8_t> brokenMessage = good;
   // The record batch's root offset, behind the schema message's marker, length and body.
   int32_t schemaLength = 0;
   std::memcpy(&schemaLength, good.data() + 12, 4);
   // The file starts with 8 bytes of signature and padding, then the schema's marker at 8 and its
   // length at 12. With a schema of 200 bytes the batch message starts at 8 + 8 + 200 = 216, and
   // its root offset follows another marker and length at 224.
   std::memcpy(brokenMessage.data() + 8 + 8 + schemaLength + 8, &wild, 4);
   ta::Column backwards = texts;
   // The second text would run from 2 to 1. The other two are in order, so the error appears only
   // when the second row is read.
   backwards.forgedOffsets = {0, 2, 1, 6};

   struct Case {
      const char* name;
      std::vector<uint8_t> bytes;
      std::string message;
   };
   // The expected messages also fix the order of the checks. Input too short for the six signature
   // bytes is a bounds error, not a wrong signature. Type 22 is no type of the format and fails
   // with the footer, while Bool or Date are valid types that the reader does not support.
   const Case cases[] = {
      {"five bytes", {'A', 'R', 'R', 'O', 'W'}, "In-file pointer out of bounds; file is likely corrupt"},
      {"empty", {}, "In-file pointer out of bounds; file is likely corrupt"},
      {"thirteen bytes", std::vector<uint8_t>{'A', 'R', 'R', 'O', 'W', '1', 0, 'A', 'R', 'R', 'O', 'W', '1'}, "unrecognized apache arrow signature"},
      {"bad trailing signature", badEnd, "unrecognized apache arrow signature"},
      {"footer longer than the file", longFooter, "In-file pointer out of bounds; file is likely corrupt"},
      {"footer offset out of its bytes", brokenFooter, "invalid apache arrow footer"},
      {"type id beyond LargeList", withType(22), "invalid apache arrow footer"},
      {"Bool", withType(6), "unsupported apache arrow data type"},
      {"Date", withType(8), "unsupported apache arrow data type"},
      {"Timestamp", withType(10), "unsupported apache arrow data type"},
      {"Decimal", withType(7), "unsupported apache arrow data type"},
      {"Binary", withType(4), "unsupported apache arrow data type"},
      {"LargeUtf8", withType(20), "unsupported apache arrow data type"},
      {"unsigned 64-bit Int", withType(2, 64, false), "unsupported apache arrow data type"},
      {"24-bit Int", withType(2, 24), "unsupported apache arrow data type"},
      {"half precision", withType(3, 64, true, 0), "unsupported apache arrow data type"},
      {"dictionaries", forged([](ta::Forgery& f) { f.dictionary = true; }), "apache arrow dictionaries not supported"},
      {"metaDataLength off by 4 after a marker", forged([](ta::Forgery& f) { f.metaDataLengthDelta = -4; }), "Arrow IPC format corruption"},
      {"message root out of its bytes", brokenMessage, "FlatBuffer message verification failed"},
      {"schema listed as a batch", forged([](ta::Forgery& f) { f.schemaAsBatch = true; }), "Message type must be RecordBatch"},
      {"length beyond the buffers", forged([](ta::Forgery& f) { f.length = 1000000000000LL; }),
       "record batch 0 column 1 has fewer values than its rows"},
      {"negative length", forged([](ta::Forgery& f) { f.length = -1; }), "record batch 0 has a negative length"},
      {"a node missing", forged([](ta::Forgery& f) { f.droppedNodes = 1; }), "record batch 0 has fewer field nodes than the schema has fields"},
      {"a buffer missing", forged([](ta::Forgery& f) { f.droppedBuffers = 1; }), "record batch 0 has fewer buffers than its columns need"},
      {"buffer outside the file", forged([](ta::Forgery& f) { f.bufferOffsetDelta = 1LL << 40; }), "In-file pointer out of bounds; file is likely corrupt"},
      {"text end below its start", ta::writeFile({ints, backwards}, {{ints, backwards}}), "In-file pointer out of bounds; file is likely corrupt"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(refusal(c.bytes), c.message);
   }
   // The unchanged file has to pass the same path without a refusal.
   EXPECT_EQ(refusal(good), "");
}

// An old framing block whose metaDataLength counts the 8 bytes of the marked framing.
TEST_F(ArrowFileTest, OlderFramingMustCountItsOwnPrefix) {
   ta::Column column = ta::Column::integers({1});
   ta::Forgery forgery;
   forgery.oldFraming = true;
   // The marked framing has an 8-byte prefix, a marker and a length, while the older one has only
   // the 4-byte length. The 4 added here is that difference, the reverse of the -4 case above.
   forgery.metaDataLengthDelta = 4;
   EXPECT_EQ(refusal(ta::writeFile({column}, {{column}}, forgery)), "Arrow IPC format corruption");
}

TEST_F(ArrowFileTest, AMissingFileFailsAsTheFileLayerReportsIt) {
   try {
      ArrowFile file((folder.path / "missing.arrow").string());
      FAIL() << "opened a missing file";
   } catch (const RuntimeException& error) {
      // A file that is not there is no malformed data, so the state is 58P01, undefined file, and
      // not 22P04. Of the message only the file name is checked.
      EXPECT_EQ(toString(error.state), "58P01");
      EXPECT_NE(std::string(error.message.original()).find("missing.arrow"), std::string::npos);
   }
}

}
}
