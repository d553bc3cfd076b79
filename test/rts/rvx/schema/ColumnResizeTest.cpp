// Columns that change their row count and write their default: Resize cuts the data or appends rows of
// the default value, OverlayDefault writes the default over rows from the position, both falling back
// to the heap's first entry where a read-only heap lacks the default.
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/TempFileDataStream.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/types/Builtin.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norda::rvx {
namespace {

// The rows' values as text: numbers in decimal, text as it is, NULL.
std::vector<std::string> valuesOf(const Column& column) {
   std::vector<std::string> read;
   // The reader is a second column over a fork of the data, so seeking to row 0 here leaves the
   // position of the tested column alone, which a caller compares afterwards. Fork(true) also
   // makes the original data read-only, so this has to run after the last change a test makes to
   // the column.
   Column reader(column, column.GetData()->Fork(true));
   // The window covers all rows from row 0, which lets the loop fetch any row relative to
   // GetInput(0).
   reader.Seek(0, static_cast<uint32_t>(reader.RowCount()), false);
   for (uint64_t row = 0; row < reader.RowCount(); ++row) {
      typed_value value;
      reader.GetType()->fetch(reader.GetInput(0), row, value);
      if (value.isNull())
         read.push_back("NULL");
      else if (reader.GetProperty(u"factory") == u"builtin") {
         int32_t number;
         // A "long" takes 4 bytes in a column, so exactly an int32_t is copied out. Text takes the
         // other branch and needs its length, as it has no terminator.
         std::memcpy(&number, value.data, 4);
         read.push_back(std::to_string(number));
      } else
         read.emplace_back(reinterpret_cast<const char*>(value.data), value.length);
   }
   return read;
}

// A null defaultValue leaves the property out altogether, and rows appended to or overlaid on such
// a column become NULL.
std::shared_ptr<Column> integers(const std::vector<int32_t>& values, const char16_t* defaultValue) {
   InitializeTypeSystem();
   std::vector<uint8_t> bytes(values.size() * 4);
   std::memcpy(bytes.data(), values.data(), bytes.size());
   PropertyMap map{{u"name", u"n"}, {u"factory", u"builtin"}, {u"builtin", u"long"}};
   if (defaultValue) map[u"default-value"] = defaultValue;
   return std::make_shared<Column>(map, std::make_shared<MemoryDataStream>(bytes), nullptr);
}

// Three rows of 2-byte tokens into the heap "a", "bc" (rows: "bc", "a", "bc").
std::shared_ptr<Column> texts(bool writableHeap, const char16_t* defaultValue) {
   InitializeTypeSystem();
   auto heap = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a', 2, 'b', 'c'});
   // The returned fork is dropped; it is taken for its effect on the heap, whose bytes it freezes.
   // A default that is not yet an entry can then no longer be added.
   if (!writableHeap) heap->Fork(true);
   PropertyMap map{{u"name", u"label"}, {u"factory", u"varchar"}, {u"scale", u"1"}, {u"size", u"100"}, {u"compression", u"heap"},
      {u"storagewidth", u"2"}};
   if (defaultValue) map[u"default-value"] = defaultValue;
   // A token is the byte offset of an entry in the heap, low byte first. "a" with its length byte
   // fills offsets 0 and 1, so "bc" starts at 2 and the bytes 2, 0 name it.
   return std::make_shared<Column>(map, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{2, 0, 0, 0, 2, 0}), heap);
}

TEST(ColumnResize, CutsOrAppendsRowsOfTheDefault) {
   struct Case {
      const char* name;
      std::shared_ptr<Column> column;
      uint64_t rows;
      std::vector<std::string> expected;
   };
   // Each case builds its own column, since resizing changes the data, and in the text cases the
   // heap too. With the heap frozen and 'zz' missing, token 0 is written, which reads back as "a".
   const Case cases[] = {
      {"longer, with a default", integers({1, 2, 3}, u"7"), 5, {"1", "2", "3", "7", "7"}},
      {"longer, without a default", integers({1, 2, 3}, nullptr), 4, {"1", "2", "3", "NULL"}},
      {"shorter", integers({1, 2, 3}, u"7"), 1, {"1"}},
      {"to nothing", integers({1, 2, 3}, u"7"), 0, {}},
      {"the same", integers({1, 2, 3}, u"7"), 3, {"1", "2", "3"}},
      {"longer text, the default in the heap", texts(false, u"'a'"), 4, {"bc", "a", "bc", "a"}},
      {"longer text, a default the heap lacks", texts(false, u"'zz'"), 5, {"bc", "a", "bc", "a", "a"}},
      {"longer text, a heap that takes the default", texts(true, u"'zz'"), 4, {"bc", "a", "bc", "zz"}},
      {"shorter text", texts(false, u"'zz'"), 2, {"bc", "a"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starting at row 1 instead of 0 makes the position check below meaningful: a Resize that
      // rewound to the start would be noticed.
      c.column->Seek(1, 1, false);
      c.column->Resize(c.rows);
      EXPECT_EQ(c.column->RowCount(), c.rows);
      EXPECT_EQ(valuesOf(*c.column), c.expected);
      // The position stays, or moves to a smaller end.
      EXPECT_EQ(c.column->GetData()->GetPosition(), std::min<uint64_t>(c.rows, 1) * c.column->GetStorageWidth());
   }
}

TEST(ColumnResize, ReadOnlyAndAbsentDataRefuseOtherSizes) {
   auto frozen = integers({1, 2, 3}, nullptr);
   // Forking freezes the column's own data here, not a heap, so any change of the row count must
   // be refused.
   frozen->GetData()->Fork(true);
   try {
      frozen->Resize(2);
      ADD_FAILURE() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_EQ(error.getCode(), 40263);
   }
   // The size it already has needs no write, so it is accepted even on frozen data, and the rows
   // survive the refused call above.
   EXPECT_NO_THROW(frozen->Resize(3));
   EXPECT_EQ(valuesOf(*frozen), (std::vector<std::string>{"1", "2", "3"}));
   // This copy has no data stream at all. It counts as zero rows: resizing to 0 changes nothing,
   // while a single row would have nowhere to go.
   auto empty = std::make_shared<Column>(*integers({}, nullptr), nullptr);
   EXPECT_NO_THROW(empty->Resize(0));
   EXPECT_THROW(empty->Resize(1), RVX_InvalidArgument);
   // At 4 bytes a row the byte size exceeds 64 bits and would wrap around, so the request must
   // fail before anything is allocated or written.
   EXPECT_THROW(integers({1}, nullptr)->Resize(UINT64_MAX), RVX_InvalidArgument);
}

TEST(ColumnResize, AScratchStreamShrinksInMemoryAndInItsFile) {
   InitializeTypeSystem();
   // The 40 values take 160 bytes. A limit of 64 pushes them out to the file, the default limit
   // keeps them in memory, and the cut must work in both states.
   for (uint64_t limit : {uint64_t{64}, DataStream::defaultPageLimit}) {
      SCOPED_TRACE(limit);
      auto stream = std::make_shared<TempFileDataStream>();
      stream->SetPageLimit(limit);
      std::vector<int32_t> values(40);
      for (int32_t i = 0; i < 40; ++i) values[i] = i * 3;
      stream->Append(values.data(), values.size() * 4);
      Column column(PropertyMap{{u"name", u"n"}, {u"factory", u"builtin"}, {u"builtin", u"long"}}, stream, nullptr);
      EXPECT_EQ(stream->IsSpilled(), limit == 64);
      column.Resize(3);
      EXPECT_EQ(column.RowCount(), 3u);
      std::vector<int32_t> read(3);
      // Reading 12 bytes at offset 0 goes to the stream directly, so it shows that the 3 rows kept
      // are still the first ones: 0, 3 and 6.
      stream->ReadAt(0, 12, read.data());
      EXPECT_EQ(read, (std::vector<int32_t>{0, 3, 6}));
   }
}

TEST(ColumnOverlayDefault, WritesTheDefaultFromThePosition) {
   struct Case {
      const char* name;
      std::shared_ptr<Column> column;
      std::vector<std::string> expected;
   };
   const Case cases[] = {
      {"integers with a default", integers({1, 2, 3, 4}, u"-5"), {"1", "-5", "-5", "4"}},
      {"integers without a default", integers({1, 2, 3, 4}, nullptr), {"1", "NULL", "NULL", "4"}},
      {"text, the default in the heap", texts(false, u"'bc'"), {"bc", "bc", "bc"}},
      {"text, a default the heap lacks", texts(false, u"'zz'"), {"bc", "a", "a"}},
      {"text, a heap that takes the default", texts(true, u"'zz'"), {"bc", "zz", "zz"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // OverlayDefault writes from the position, so row 0 must keep its value. The integer columns
      // have a fourth row behind the two overwritten ones that must stay as well, while the text
      // columns end with the overwritten rows.
      c.column->Seek(1, 2, false);
      c.column->OverlayDefault(2);
      EXPECT_EQ(valuesOf(*c.column), c.expected);
   }
}

}
}
