// Tests of the table scan: batches over a table's row range, its first-batch checks, and columns
// that append defaults, store values and fork.
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/Scan.hpp"
#include "rts/rvx/data/ValueAccelerator.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "test/rts/rvx/NonResidentStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace norda::rvx {
namespace {

PropertyMap longColumn(const char16_t* name) {
   return {{u"name", name}, {u"factory", u"builtin"}, {u"builtin", u"long"}};
}

// count 32-bit rows holding first, first + 1, ...
std::shared_ptr<Column> numbers(const char16_t* name, uint32_t count, int32_t first = 0) {
   // Most tests here have no fixture, so the helper that builds their columns sets up the types
   // before the first column needs them.
   InitializeTypeSystem();
   std::vector<uint8_t> bytes(count * 4);
   for (uint32_t i = 0; i < count; ++i) {
      int32_t value = first + static_cast<int32_t>(i);
      std::memcpy(&bytes[i * 4], &value, 4);
   }
   return std::make_shared<Column>(longColumn(name), std::make_shared<MemoryDataStream>(bytes), nullptr);
}

// The row counts from the start of the current batch, not of the table: GetInput(0) points at the
// column's present window, which the next call of Next moves.
int32_t valueAt(Scan& scan, const char16_t* name, uint32_t row) {
   int32_t value;
   std::memcpy(&value, scan.GetColumn(name)->GetInput(0).data + row * 4, 4);
   return value;
}

// The default end lies beyond any table and is cut to the rows the columns have, so 10-row columns
// yield 10 rows.
std::shared_ptr<Scan> scanOf(std::map<std::u16string, std::shared_ptr<Column>> columns, uint64_t first = 0, uint64_t end = ~0ull) {
   auto table = std::make_shared<LeafTable>(u"t", std::move(columns), first, end);
   return std::make_shared<Scan>(table, table->GetColumnNames());
}

TEST(Scans, StepThroughTheTableInBatches) {
   struct Case {
      uint64_t cursor;
      uint32_t count;
      uint32_t rows;
      // The cursor moves by the rows delivered, not by those asked for: from 8, a request for 5
      // gives 2 and ends at 10. A cursor set beyond the end stays where it is, as 12 does.
      uint64_t cursorAfter;
   };
   // A table of 10 rows.
   for (const Case& c : {Case{0, 4, 4, 4}, Case{8, 5, 2, 10}, Case{10, 5, 0, 10}, Case{3, 0, 0, 3}, Case{0, 1024, 10, 10},
           Case{12, 3, 0, 12}}) {
      auto scan = scanOf({{u"a", numbers(u"a", 10)}, {u"b", numbers(u"b", 10, 100)}});
      scan->SetCursor(c.cursor);
      EXPECT_EQ(scan->Next(c.count), c.rows) << c.cursor << " " << c.count;
      EXPECT_EQ(scan->GetCursor(), c.cursorAfter);
      // The batch start is where the cursor stood before the call, also when the batch is empty.
      EXPECT_EQ(scan->GetBatchStart(), c.cursor);
      EXPECT_EQ(scan->GetSelection(), nullptr);
      EXPECT_EQ(scan->GetSelectionCount(), c.rows);
      for (uint32_t row = 0; row < c.rows; ++row) {
         EXPECT_EQ(valueAt(*scan, u"a", row), static_cast<int32_t>(c.cursor + row));
         EXPECT_EQ(valueAt(*scan, u"b", row), static_cast<int32_t>(100 + c.cursor + row));
      }
   }
}

TEST(Scans, ReadEveryRowOfTheRangeOnce) {
   // Rows 5 to 2004 of a 2500-row table, in batches that do not divide the range.
   auto scan = scanOf({{u"v", numbers(u"v", 2500)}}, 5, 2005);
   std::vector<int32_t> seen;
   // Next returning 0 ends the loop. The 2000 rows make six batches of 300 and a last one of 200.
   while (uint32_t rows = scan->Next(300))
      for (uint32_t row = 0; row < rows; ++row) seen.push_back(valueAt(*scan, u"v", row));
   ASSERT_EQ(seen.size(), 2000u);
   for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int32_t>(5 + i));
   EXPECT_EQ(scan->Next(300), 0u);
   scan->ResetCursor();
   // The cursor is relative to the table's range: 0 stands for row 5 of the column, so the first
   // value after the reset is 5 again.
   EXPECT_EQ(scan->GetCursor(), 0u);
   EXPECT_EQ(scan->Next(10), 10u);
   EXPECT_EQ(valueAt(*scan, u"v", 0), 5);
}

// A stream whose windows hold at most limit bytes, as a file stream's page limit makes them.
class ShortWindows final : public DelegatedDataStream {
   public:
   ShortWindows(std::shared_ptr<DataStream> inner, uint64_t limit) : DelegatedDataStream(std::move(inner), "ShortWindows"), limit(limit) {}
   uint64_t Seek(uint64_t offset, uint64_t length, bool release) override {
      // The inner stream still moves to the offset; only the length reported as resident is cut,
      // so a reader has to seek again for the rest.
      return std::min(inner->Seek(offset, length, release), limit);
   }
   // This must be cut in the same way as the result of Seek, or a reader asking here would take
   // more rows than the window grants.
   uint64_t GetResidentLength() const override { return std::min(inner->GetResidentLength(), limit); }

   private:
   uint64_t limit;
};

TEST(Scans, DeliverTheRowsEveryColumnHasResident) {
   auto narrow = numbers(u"b", 100, 1000);
   // 28 bytes hold 7 rows of 4 bytes. The stream wraps the column's own data, so the values stay
   // the same and only the windows shrink.
   narrow->SetData(std::make_shared<ShortWindows>(narrow->GetData(), 7 * 4));
   auto scan = scanOf({{u"a", numbers(u"a", 100)}, {u"b", narrow}});
   std::vector<int32_t> a, b;
   // The scan asks for 20 rows, but a batch cannot be longer than the shortest window among its
   // columns, although "a" has all its rows resident.
   while (uint32_t rows = scan->Next(20)) {
      EXPECT_LE(rows, 7u);
      for (uint32_t row = 0; row < rows; ++row) {
         a.push_back(valueAt(*scan, u"a", row));
         b.push_back(valueAt(*scan, u"b", row));
      }
   }
   // All 100 rows arriving in order shows that the cursor advances by the rows delivered. Had it
   // moved by the 20 requested, 13 of them would be skipped each time.
   ASSERT_EQ(a.size(), 100u);
   for (int32_t i = 0; i < 100; ++i) {
      EXPECT_EQ(a[i], i);
      EXPECT_EQ(b[i], 1000 + i);
   }
}

TEST(Scans, NameTheirColumnsAndLoadThemOnce) {
   auto a = numbers(u"a", 3);
   auto table = std::make_shared<LeafTable>(u"t", std::map<std::u16string, std::shared_ptr<Column>>{{u"a", a}, {u"B", numbers(u"B", 3)}}, 0, ~0ull);
   auto scan = std::make_shared<Scan>(table, ColumnNames{u"a", u"B", u"a"});
   // The repeated name is dropped and the rest is sorted by character code, which puts the capital
   // B before the small a.
   EXPECT_EQ(scan->GetColumnNames(), (ColumnNames{u"B", u"a"}));
   EXPECT_EQ(scan->GetColumnCount(), 2u);
   // Describing never loads: the description is a column of its own.
   EXPECT_NE(scan->DescribeColumn(u"a"), a);
   EXPECT_EQ(scan->GetColumn(u"a"), a);
   EXPECT_EQ(scan->GetColumn(u"a"), scan->GetColumn(u"a"));
   // Once loaded, the column is kept by the scan, and describing it returns that same object
   // instead of a separate description.
   EXPECT_EQ(scan->DescribeColumn(u"a"), a);
   // The plus turns each lambda into a plain function pointer. Without it the two would have
   // different types and could not share one initializer list.
   for (auto call : {+[](Scan& s) { s.GetColumn(u"x"); }, +[](Scan& s) { s.DescribeColumn(u"x"); }}) {
      try {
         call(*scan);
         ADD_FAILURE() << "no error";
      } catch (const RVX_OutOfRange& error) {
         // Loading and describing may report different codes, and the test leaves open which call
         // gives which. The message has to name the missing column in both cases.
         EXPECT_TRUE(error.getCode() == 40102 || error.getCode() == 40101) << error.getCode();
         EXPECT_NE(std::string(error.what()).find(": x"), std::string::npos) << error.what();
      }
   }
}

TEST(Scans, RefuseColumnsOfOtherLengthsOnTheFirstBatch) {
   auto scan = scanOf({{u"a", numbers(u"a", 10)}, {u"b", numbers(u"b", 7)}});
   // A request for 0 rows returns before the lengths are compared, so the mismatch shows only with
   // the first real batch.
   EXPECT_EQ(scan->Next(0), 0u);
   try {
      scan->Next(4);
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40401);
      EXPECT_NE(std::string(error.what()).find("Column: [b] has 7 rows"), std::string::npos) << error.what();
   }
   // The check is not repeated, and a scan that failed it delivers no rows.
   EXPECT_EQ(scan->Next(4), 0u);
}

TEST(ColumnForks, HaveWindowsOfTheirOwn) {
   auto column = numbers(u"a", 100);
   auto fork = column->Fork(true);
   EXPECT_EQ(fork->RowCount(), 100u);
   // Seek returns the rows resident from the new position on, not the 10 asked for: 100 - 40 = 60.
   EXPECT_EQ(fork->Seek(40, 10, false), 60u);
   // Moving the original after the fork must not disturb the fork, so both values are read only
   // once both seeks are done.
   EXPECT_EQ(column->Seek(90, 10, false), 10u);
   int32_t forked, original;
   std::memcpy(&forked, fork->GetInput(0).data, 4);
   std::memcpy(&original, column->GetInput(0).data, 4);
   EXPECT_EQ(forked, 40);
   EXPECT_EQ(original, 90);
   // Past the end nothing is resident, also for rows whose byte offset would not fit.
   EXPECT_EQ(column->Seek(100, 10, false), 0u);
   EXPECT_EQ(column->Seek(~0ull / 2, 10, false), 0u);
}

// A text column over a dictionary holding "a" and "bc", its tokens in 2 bytes; text defaults are quoted.
class DictionaryColumns : public testing::Test {
   protected:
   void SetUp() override { InitializeTypeSystem(); }

   static std::shared_ptr<Column> text(bool writableDictionary, const char16_t* defaultValue) {
      auto dictionary = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a', 2, 'b', 'c'});
      // Taking a fork freezes the heap's bytes, after which only the entries "a" and "bc" can be
      // referred to.
      if (!writableDictionary) dictionary->Fork(true);
      PropertyMap map{{u"name", u"label"}, {u"factory", u"varchar"}, {u"scale", u"1"}, {u"size", u"100"},
         {u"compression", u"heap"}, {u"storagewidth", u"2"}};
      if (defaultValue) map[u"default-value"] = defaultValue;
      // The column starts without rows, so what a test reads back is only what it appended.
      return std::make_shared<Column>(map, std::make_shared<MemoryDataStream>(), dictionary);
   }
   // Reads from the column's current window without seeking, so that window has to start at row 0
   // and cover all rows.
   static std::vector<std::string> values(const Column& column) {
      std::vector<std::string> read;
      for (uint64_t row = 0; row < column.RowCount(); ++row) {
         typed_value value;
         column.GetType()->fetch(column.GetInput(0), row, value);
         read.push_back(value.isNull() ? "NULL" : std::string(reinterpret_cast<const char*>(value.data), value.length));
      }
      return read;
   }
};

TEST_F(DictionaryColumns, AppendTheFirstEntryWhenTheDefaultCannotBeStored) {
   struct Case {
      bool writable;
      const char16_t* defaultValue;
      std::vector<std::string> rows;
   };
   for (const Case& c : {Case{false, u"'zz'", {"a", "a", "a"}}, Case{false, u"'bc'", {"bc", "bc", "bc"}},
           Case{false, nullptr, {"NULL", "NULL", "NULL"}}, Case{true, u"'zz'", {"zz", "zz", "zz"}}}) {
      auto column = text(c.writable, c.defaultValue);
      // NULL needs no heap entry, so a column without a default appends NULL even over the frozen
      // dictionary. The fallback to "a" is only for a default that has a value but no entry.
      column->AppendDefault(3);
      EXPECT_EQ(values(*column), c.rows) << c.writable << " " << (c.defaultValue ? "default" : "none");
   }
}

TEST_F(DictionaryColumns, StoreWhatTheirDictionaryCanTake) {
   auto column = text(false, nullptr);
   const usrtype* type = column->GetType();
   EXPECT_TRUE(column->CanStore(typed_value(type, "bc", 2, true)));
   // "b" is the beginning of the entry "bc" but no entry itself; only a whole entry counts as a
   // match.
   EXPECT_FALSE(column->CanStore(typed_value(type, "b", 1, true)));
   // A typed_value made from the type alone is NULL, which can be stored without touching the
   // dictionary.
   EXPECT_TRUE(column->CanStore(typed_value(type)));
   EXPECT_TRUE(text(true, nullptr)->CanStore(typed_value(type, "b", 1, true)));
   EXPECT_TRUE(numbers(u"n", 1)->CanStore(typed_value(builtin::instance(u"long"))));
}

TEST(ArrayColumns, ReadTheirHeapAsPlainRows) {
   InitializeTypeSystem();
   // Rows hold 1-byte references into a heap of 4-byte values 7, 8 and 9.
   std::vector<uint8_t> heap(12);
   for (int32_t i = 0; i < 3; ++i) {
      int32_t value = 7 + i;
      std::memcpy(&heap[i * 4], &value, 4);
   }
   PropertyMap map{{u"name", u"a"}, {u"factory", u"builtin"}, {u"builtin", u"long"}, {u"compression", u"array"}, {u"storagewidth", u"1"}};
   // The references count entries, not bytes: 2, 0, 1 stand for the values 9, 7 and 8. For the
   // heaps of text columns in this file a token is a byte offset instead.
   Column column(map, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{2, 0, 1}), std::make_shared<MemoryDataStream>(heap));
   // The storage width is that of the references. The dictionary column below is no longer
   // compressed and reports the 4 bytes of the values.
   EXPECT_EQ(column.GetStorageWidth(), 1u);
   EXPECT_TRUE(column.IsWritable());
   auto values = column.GetDictionaryColumn();
   // The fork froze the shared heap bytes.
   EXPECT_FALSE(column.IsWritable());
   EXPECT_FALSE(values->HasProperty(u"compression"));
   EXPECT_EQ(values->GetStorageWidth(), 4u);
   EXPECT_EQ(values->RowCount(), 3u);
   int32_t last;
   std::memcpy(&last, values->GetInput(2).data, 4);
   // GetInput(2) starts at the third heap entry, so this is 9, the value at that place in the
   // heap, and not the column's own row 2, which is 8.
   EXPECT_EQ(last, 9);
   EXPECT_TRUE(numbers(u"n", 2)->IsWritable());
   struct Case {
      const char16_t* compression;
      int code;
      const char* message;
   };
   // The compression property is checked before any stream is used, so columns without data and
   // heap are enough to get both errors.
   for (const Case& c : {Case{nullptr, 40067, "Column::GetDictionaryColumn: Not compressed."},
           Case{u"heap", 40068, "Column::GetDictionaryColumn: Not array compressed."}}) {
      PropertyMap other = longColumn(u"b");
      if (c.compression) other[u"compression"] = c.compression;
      try {
         Column(other, nullptr, nullptr).GetDictionaryColumn();
         ADD_FAILURE() << "no error";
      } catch (const RVX_DomainError& error) {
         EXPECT_EQ(error.getCode(), c.code);
         EXPECT_STREQ(error.what(), c.message);
      }
   }
}

// The three cases must find the same tokens; what differs is whether a lookup leaves an index on
// the dictionary stream. That takes both a comparable heap and one that is not resident.
TEST_F(DictionaryColumns, IndexAComparableHeapThatIsNotResident) {
   struct Case {
      bool comparable;
      bool resident;
      bool indexed;
   };
   for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
      // Each entry is a length byte followed by its text, so "a" starts at 0, "bc" at 2 and "d" at
      // 5, the tokens expected below.
      std::vector<uint8_t> heap{1, 'a', 2, 'b', 'c', 1, 'd'};
      std::shared_ptr<DataStream> dictionary;
      if (c.resident) dictionary = std::make_shared<MemoryDataStream>(heap);
      else dictionary = std::make_shared<test::NonResidentStream>(heap);
      if (c.resident) dictionary->Fork(true);
      PropertyMap map{{u"name", u"label"}, {u"factory", u"varchar"}, {u"scale", u"1"}, {u"size", u"100"}, {u"compression", u"heap"},
         {u"storagewidth", u"2"}};
      if (c.comparable) map[u"comparable"] = u"";
      Column column(map, std::make_shared<MemoryDataStream>(), dictionary);
      const usrtype* type = column.GetType();
      // The references of the entries, and none for a value the heap lacks.
      EXPECT_EQ(column.FindToken(typed_value(type, "bc", 2, true)), 2u);
      EXPECT_EQ(column.FindToken(typed_value(type, "d", 1, true)), 5u);
      EXPECT_EQ(column.FindToken(typed_value(type, "a", 1, true)), 0u);
      EXPECT_EQ(column.FindToken(typed_value(type, "zz", 2, true)), ValueHeap::nullToken);
      // The index hangs on the dictionary stream, not on the column, and is looked for only after
      // the lookups that may have built it.
      EXPECT_EQ(dynamic_cast<compaccel*>(dictionary->GetAccelerator()) != nullptr, c.indexed) << c.comparable << c.resident;
   }
}

}
}
