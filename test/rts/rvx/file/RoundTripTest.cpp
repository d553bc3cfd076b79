// Every encoding, value width and nullability written by the extract writer and read back through the
// package's table space and the encoded streams; text columns through both heap layouts.
#include "rts/rvx/data/EncodingFactory.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/file/PackagePaths.hpp"
#include "rts/rvx/file/PkgTableSpace.hpp"
#include "tools/rvxwrite/ColumnEncoders.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace norda::rvx {
namespace {

using namespace norda::rvxwrite;

// The cast is there because the package is built through a non-const writer, while callers hold a
// const reference. Each caller passes its own file name, put together from the case's parameters,
// so two cases do not share a file in the temporary directory.
std::string writePackage(const ExtractWriter& writer, const std::string& name) {
   std::string path = (std::filesystem::temp_directory_path() / name).string();
   writeFile(path, const_cast<ExtractWriter&>(writer).package().build());
   return path;
}

// Collects a stream window by window: Seek places the window at the wanted offset and returns how
// many bytes are resident there, and ReadResident copies from the start of that window. The last
// window may reach past the data, so the amount taken is cut to what is still missing.
std::vector<uint8_t> readAll(DataStream& stream) {
   std::vector<uint8_t> bytes(stream.GetSize());
   for (uint64_t at = 0; at < bytes.size();) {
      uint64_t resident = stream.Seek(at, stream.GetPageLimit(), false);
      uint64_t take = std::min<uint64_t>(resident, bytes.size() - at);
      // A window without bytes would leave the offset where it is and loop forever, so the loop
      // ends there with the failure recorded. ASSERT cannot be used because it needs a function
      // that returns void.
      EXPECT_GT(take, 0u);
      if (!take) break;
      stream.ReadResident(0, take, bytes.data() + at);
      at += take;
   }
   return bytes;
}

PropertyMap readProperties(TableSpace& space, const std::u16string& path) {
   auto stream = space.OpenFile(path);
   auto bytes = readAll(*stream);
   std::istringstream text(std::string(bytes.begin(), bytes.end()));
   PropertyMap properties;
   return ReadProperties(text, properties);
}

// The column as a reader sees it: the ".type" file names the data file and its encoding.
std::shared_ptr<DataStream> openColumn(TableSpace& space, const std::u16string& table, const std::u16string& column) {
   // A missing property makes at() throw, so a column described without its encoding or data file
   // fails the test instead of being decoded wrongly.
   PropertyMap properties = readProperties(space, JoinPath(table, column + u".type"));
   return EncodingFactory::CreateEncodingStream(space.OpenFile(JoinPath(table, properties.at(u"data-file"))),
      properties.at(u"encoding"));
}

// Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives
// 0xFFFF.
uint64_t mask(uint32_t width) { return width == 8 ? ~0ull : (1ull << (8 * width)) - 1; }

// Values each encoding can hold: small ranges, runs, steady steps; near the NULL marker when NULLs are mixed in.
std::vector<std::optional<int64_t>> sampleValues(const std::string& encoding, uint32_t width, bool nullable) {
   // Setting all bits above the width extends the marker to a negative 64-bit number, and one more
   // is the first value after it. Values may run past a narrow width; the test compares their low
   // bytes, so 300 in a one-byte column is expected back as 44.
   int64_t start = nullable ? static_cast<int64_t>(nullMarker(width) | ~mask(width)) + 1 : 100;
   std::vector<std::optional<int64_t>> values;
   for (int64_t i = 0; i < 2500; ++i) {
      // 7919 and 1000 share no factor, so 1000 rows in a row hit each offset from 0 to 999 once,
      // in scattered order.
      int64_t value = start + (i * 7919) % 1000;
      // Runs of 37 equal values, the last one cut short by the row count.
      if (encoding == "rle") value = start + i / 37;
      // Steps of 4, 4, 4, 4 and then -1: rows 4 and 5 hold start + 16 and start + 15. The
      // differences stay small but are neither constant nor all positive.
      if (encoding == "delta") value = start + i * 3 + i % 5;
      if (encoding == "affine") value = start + i * 3;
      // With NULLs wanted, rows 3, 13, 23 and so on are empty, which also interrupts the runs and
      // steady steps above.
      values.push_back(nullable && i % 10 == 3 ? std::nullopt : std::optional(value));
   }
   return values;
}

struct IntegerCase {
   std::string encoding;
   uint32_t width;
   bool nullable;
};

class IntegerRoundTrip : public testing::TestWithParam<IntegerCase> {};

// Writes one column, reads it through the package and compares it in four ways: front to back, by
// single seeks, through a window that starts inside a value, and through a fork. The source values
// stay in the column and serve as the expectation.
TEST_P(IntegerRoundTrip, ReadsBackWhatWasWritten) {
   const IntegerCase& c = GetParam();
   IntegerColumn column{u"v", c.width, c.encoding, sampleValues(c.encoding, c.width, c.nullable)};
   ExtractWriter writer;
   if (c.encoding == "affine" && c.nullable) {
      // NULL markers break the sequence: the writer says so instead of writing something else.
      EXPECT_THROW(writer.addTable(u"s", u"t", {column}, {}), std::invalid_argument);
      return;
   }
   writer.addTable(u"s", u"t", {column}, {});
   std::string name = "round-" + c.encoding + std::to_string(c.width) + (c.nullable ? "n" : "") + ".rvx";
   PkgTableSpace space(toUtf16(writePackage(writer, name)));
   auto stream = openColumn(space, u"s\\t", u"v");
   // The stream's size counts decoded bytes, whatever the encoding stored. This must hold before
   // the loops below index the bytes by row.
   ASSERT_EQ(stream->GetSize(), column.values.size() * c.width);
   auto bytes = readAll(*stream);
   auto expected = [&](size_t i) {
      // An empty row is expected as the marker itself, cut to the width like every other value.
      return (column.values[i] ? static_cast<uint64_t>(*column.values[i]) : nullMarker(c.width)) & mask(c.width);
   };
   for (size_t i = 0; i < column.values.size(); ++i) {
      uint64_t value = 0;
      // Only the low bytes of the zeroed variable are filled, which gives the value on a
      // little-endian machine.
      std::memcpy(&value, bytes.data() + i * c.width, c.width);
      ASSERT_EQ(value, expected(i)) << "value " << i;
   }
   // Random access, backwards too, lands on the same values.
   for (size_t i : {2499, 0, 1024, 1023, 77, 2048}) {
      // The rows are the last, the first, both sides of 1024 and two others, in an order that
      // jumps back and forth.
      ASSERT_GE(stream->Seek(i * c.width, c.width, false), c.width);
      uint64_t value = 0;
      stream->ReadResident(0, c.width, &value);
      EXPECT_EQ(value, expected(i)) << "value " << i;
   }
   // A window asked for from inside a value holds the bytes from there to the end of the wanted ones.
   if (c.width > 1) {
      // With width 4 the window starts at byte 401 and is 11 bytes long, so it ends at 412,
      // exactly where value 102 ends. The value it starts in is only partly wanted.
      const uint64_t from = 100 * c.width + 1, length = 3 * c.width - 1;
      ASSERT_GE(stream->Seek(from, length, false), length);
      std::vector<uint8_t> part(length);
      stream->ReadResident(0, length, part.data());
      EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + from));
   }
   // A fork reads the same values with a window of its own.
   EXPECT_EQ(readAll(*stream->Fork(true)), bytes);
}

// Six encodings, four widths and both nullabilities give 48 cases, including the nullable affine
// ones that only check for the exception.
std::vector<IntegerCase> integerCases() {
   std::vector<IntegerCase> cases;
   for (const char* encoding : {"none", "for", "delta", "affine", "rle", "dict"})
      for (uint32_t width : {1u, 2u, 4u, 8u})
         for (bool nullable : {false, true}) cases.push_back({encoding, width, nullable});
   return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryEncoding, IntegerRoundTrip, testing::ValuesIn(integerCases()), [](const auto& info) {
   // Test names must be unique and made of letters, digits and underscores, so the name is joined
   // from the parameters without separators.
   return info.param.encoding + std::to_string(info.param.width) + (info.param.nullable ? "Nullable" : "NotNull");
});

struct TextCase {
   bool fixed;
   uint32_t tokenWidth;
   std::string encoding;
   bool nullable;
};

class TextRoundTrip : public testing::TestWithParam<TextCase> {};

// Checks two stages: the encoded stream must return the tokens, and the heap must turn each token
// into the text written for its row. NULL rows must give no value.
TEST_P(TextRoundTrip, ReadsValuesThroughTheHeap) {
   const TextCase& c = GetParam();
   TextColumn column;
   column.name = u"name";
   column.tokenWidth = c.tokenWidth;
   column.encoding = c.encoding;
   column.fixedHeap = c.fixed;
   // In the fixed layout each value is "name" with a number from 10 to 49, so all are exactly 6
   // bytes long. In the variable layout the longest is six x and two digits, well below 300.
   column.heapSize = c.fixed ? 6 : 300;
   for (int i = 0; i < 500; ++i) {
      // The texts repeat: 40 distinct ones in the fixed layout, and 280 in the variable one
      // because 7 and 40 share no factor. Row 0 gives "0" and row 8 gives "x8".
      std::string value = c.fixed ? "name" + std::to_string(10 + i % 40) : std::string(static_cast<size_t>(i % 7), 'x') + std::to_string(i % 40);
      column.values.push_back(c.nullable && i % 9 == 4 ? std::nullopt : std::optional(value));
   }
   ExtractWriter writer;
   writer.addTable(u"s", u"t", {}, {column});
   std::string name = std::string("text-") + (c.fixed ? "fixed" : "var") + std::to_string(c.tokenWidth) + c.encoding +
      (c.nullable ? "n" : "") + ".rvx";
   PkgTableSpace space(toUtf16(writePackage(writer, name)));
   auto tokens = readAll(*openColumn(space, u"s\\t", u"name"));
   PropertyMap properties = readProperties(space, u"s\\t\\name.type");
   ValueHeap heap(space.OpenFile(JoinPath(u"s\\t", properties.at(u"dict-file"))), c.fixed, column.heapSize);
   ASSERT_EQ(tokens.size(), column.values.size() * c.tokenWidth);
   for (size_t i = 0; i < column.values.size(); ++i) {
      uint64_t token = 0;
      std::memcpy(&token, tokens.data() + i * c.tokenWidth, c.tokenWidth);
      // A NULL's all-ones token of a narrow width widens to a number past the heap's end just the same.
      auto value = heap.GetValue(token == mask(c.tokenWidth) ? ValueHeap::nullToken : token);
      // The heap has to answer a NULL's token with no value at all, which is different from an
      // empty text.
      if (!column.values[i]) {
         EXPECT_FALSE(value) << "row " << i;
         continue;
      }
      ASSERT_TRUE(value) << "row " << i;
      EXPECT_EQ(std::string(value->begin(), value->end()), *column.values[i]) << "row " << i;
   }
}

std::vector<TextCase> textCases() {
   std::vector<TextCase> cases;
   for (bool fixed : {true, false})
      for (uint32_t width : {2u, 4u, 8u})
         for (const char* encoding : {"none", "dict"})
            for (bool nullable : {false, true}) cases.push_back({fixed, width, encoding, nullable});
   // One-byte tokens address a small fixed heap.
   cases.push_back({true, 1, "for", true});
   return cases;
}

INSTANTIATE_TEST_SUITE_P(BothHeaps, TextRoundTrip, testing::ValuesIn(textCases()), [](const auto& info) {
   return std::string(info.param.fixed ? "Fixed" : "Variable") + std::to_string(info.param.tokenWidth) +
      info.param.encoding + (info.param.nullable ? "Nullable" : "NotNull");
});

}
}

namespace norda::rvx {
namespace {

// Expects a variable heap and four-byte tokens, so it fits only text columns written that way. A
// row without a value becomes "<null>", which keeps the result aligned with the rows.
std::vector<std::string> readTexts(TableSpace& space, const std::u16string& table, const std::u16string& column) {
   auto tokens = readAll(*openColumn(space, table, column));
   ValueHeap heap(space.OpenFile(JoinPath(table, column + u".dict")), false, 65535);
   std::vector<std::string> texts;
   for (size_t at = 0; at < tokens.size(); at += 4) {
      uint32_t token;
      std::memcpy(&token, tokens.data() + at, 4);
      auto value = heap.GetValue(token);
      texts.push_back(value ? std::string(value->begin(), value->end()) : "<null>");
   }
   return texts;
}

TEST(MetadataTables, DescribeEveryColumnWithItsProperties) {
   ExtractWriter writer;
   writer.addTable(u"Extract", u"sales", {{u"id", 4, "affine", {1, 2, 3}}}, {{u"name", 4, "none", false, 255, 1, {"a", "b", "a"}}});
   // Called after addTable, since the tables it adds are expected to describe "sales".
   writer.addMetadataTables();
   PkgTableSpace space(toUtf16(writePackage(writer, "metadata.rvx")));
   EXPECT_EQ(space.ListDirectory(u"SYS"),
      (std::vector<std::u16string>{u"COLUMNPROPS", u"COLUMNS", u"SCHEMAPROPS", u"SCHEMAS", u"TABLEPROPS", u"TABLES"}));
   // Only the user's table is listed: the metadata tables do not describe themselves.
   EXPECT_EQ(readTexts(space, u"SYS\\TABLES", u"TABLES_NAME"), (std::vector<std::string>{"sales"}));
   EXPECT_EQ(readTexts(space, u"SYS\\COLUMNS", u"COLUMNS_NAME"), (std::vector<std::string>{"id", "name"}));
   auto tableIds = readAll(*openColumn(space, u"SYS\\TABLES", u"TABLES_ID"));
   auto parents = readAll(*openColumn(space, u"SYS\\COLUMNS", u"COLUMNS_PARENT"));
   // Two columns with an eight-byte parent each. There is a single table, so its id column is just
   // the eight bytes that the first parent must equal.
   ASSERT_EQ(parents.size(), 16u);
   EXPECT_EQ(std::vector<uint8_t>(parents.begin(), parents.begin() + 8), tableIds);
   auto keys = readTexts(space, u"SYS\\COLUMNPROPS", u"COLUMNPROPS_KEY");
   auto values = readTexts(space, u"SYS\\COLUMNPROPS", u"COLUMNPROPS_VALUE");
   ASSERT_EQ(keys.size(), values.size());
   // Keys and values are parallel by row. The first "encoding" key is expected to belong to "id",
   // the first column, which was written as affine.
   auto encoding = std::find(keys.begin(), keys.end(), "encoding");
   ASSERT_NE(encoding, keys.end());
   EXPECT_EQ(values[encoding - keys.begin()], "affine");
}

}
}

namespace norda::rvx {
namespace {

TEST(TextRoundTrip, KeepsUtf16LabelsInTheHeap) {
   TextColumn label;
   label.name = u"label";
   // With scale 2 the heap is expected to hold UTF-16, although the values are handed over as
   // UTF-8.
   label.scale = 2;
   // The ü takes two bytes in UTF-8 but one UTF-16 unit; the four-byte character becomes a
   // surrogate pair. A conversion that counted bytes as characters would fail on both.
   label.values = {"Zürich", std::nullopt, "\xF0\x9F\x8C\x8D globe"};
   ExtractWriter writer;
   writer.addTable(u"s", u"t", {}, {label});
   PkgTableSpace space(toUtf16(writePackage(writer, "utf16.rvx")));
   EXPECT_EQ(readProperties(space, u"s\\t\\label.type").at(u"scale"), u"2");
   auto tokens = readAll(*openColumn(space, u"s\\t", u"label"));
   ValueHeap heap(space.OpenFile(u"s\\t\\label.dict"), false, label.heapSize);
   for (size_t i = 0; i < label.values.size(); ++i) {
      uint32_t token;
      std::memcpy(&token, tokens.data() + 4 * i, 4);
      auto value = heap.GetValue(token == UINT32_MAX ? ValueHeap::nullToken : token);
      if (!label.values[i]) {
         EXPECT_FALSE(value);
         continue;
      }
      ASSERT_TRUE(value);
      // The heap returns bytes, two for each UTF-16 unit, so an odd size would mean a cut unit and
      // make the copy below drop a byte.
      ASSERT_EQ(value->size() % 2, 0u);
      std::u16string text(value->size() / 2, u'\0');
      std::memcpy(text.data(), value->data(), value->size());
      EXPECT_EQ(text, toUtf16(*label.values[i]));
   }
}

}
}
