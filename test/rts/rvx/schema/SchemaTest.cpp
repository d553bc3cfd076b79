// Tests of the property key vocabulary, columns, leaf tables, database table handles and bracketed names.
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/DataFlow.hpp"
#include "rts/rvx/schema/DatabaseTable.hpp"
#include "rts/rvx/schema/LeafTable.hpp"
#include "rts/rvx/schema/PropertyKeys.hpp"
#include "rts/rvx/types/Builtin.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

namespace norda::rvx {
namespace {

// Looks up fixed keys in both directions. Keys 77 and 78 differ in letter case alone, so a lookup
// that folded case would return the wrong number for one of them.
TEST(PropertyKeys, NamesAndNumbersTranslateBothWays) {
   struct Case {
      usrpropkey key;
      const char16_t* name;
   };
   for (const Case& c : {Case{0, u""}, Case{8, u"builtin"}, Case{15, u"compression"}, Case{54, u"factory"}, Case{77, u"MaxQueryTokenCount"},
           Case{78, u"maxquerytokencount"}, Case{92, u"name"}, Case{137, u"result-share-dictionary"}, Case{162, u"type"},
           Case{177, u"yy"}}) {
      EXPECT_EQ(PropertyKeyMap::GetName(c.key), c.name);
      EXPECT_EQ(PropertyKeyMap::GetKey(c.name), c.key);
   }
   // 178 follows the highest key listed above and stays below 179, the lowest key a new name may
   // get, so it is missing in whatever order the tests run.
   for (usrpropkey missing : {178u, 4294967295u}) {
      try {
         PropertyKeyMap::GetName(missing);
         // ADD_FAILURE, unlike FAIL, does not return from the test, so the second key is still
         // tried.
         ADD_FAILURE() << missing;
      } catch (const std::range_error& error) {
         EXPECT_EQ(std::string(error.what()), "Error: map of usrpropkey enum to string did not contain key: " + std::to_string(missing));
      }
   }
   std::ostringstream out;
   writePropertyKey(out, 149);
   EXPECT_EQ(out.str(), "storagetype");
}

// Every thread writes its own element of a vector that is never resized, so the results need no
// lock. The lock that matters is inside GetKey, which all eight threads enter with names it has
// not seen.
TEST(PropertyKeys, NewNamesGetTheNextNumbersOnce) {
   // Each name keeps the key it got first, also when threads meet new names at once.
   std::vector<usrpropkey> keys(8);
   std::vector<std::thread> threads;
   // The index is captured by value because the loop goes on changing i while the threads run.
   for (size_t i = 0; i < keys.size(); ++i)
      threads.emplace_back([&keys, i] { keys[i] = PropertyKeyMap::GetKey(u"run-time-" + toUtf16(std::to_string(i))); });
   // The keys may be read only after the joins, which order the threads' writes before the checks.
   for (auto& thread : threads) thread.join();
   std::set<usrpropkey> distinct(keys.begin(), keys.end());
   EXPECT_EQ(distinct.size(), keys.size());
   // The set is sorted, so its first element is the smallest new key. This is a lower bound and
   // not an exact number because other code in the process may have registered names before.
   EXPECT_GE(*distinct.begin(), 179u);
   for (size_t i = 0; i < keys.size(); ++i) {
      std::u16string name = u"run-time-" + toUtf16(std::to_string(i));
      EXPECT_EQ(PropertyKeyMap::GetKey(name), keys[i]);
      EXPECT_EQ(PropertyKeyMap::GetName(keys[i]), name);
   }
   // Names are neither folded nor trimmed: the upper-case spelling and the one with a trailing
   // space are names of their own, and asking for them registers them.
   EXPECT_NE(PropertyKeyMap::GetKey(u"MAXQUERYTOKENCOUNT"), 77u);
   EXPECT_NE(PropertyKeyMap::GetKey(u"name "), 92u);
}

// Parts are wrapped in brackets and joined by dots. The C++ literals double each backslash: the
// part a]b comes out as [a\]b].
TEST(BracketedNames, EscapeOnlyBackslashesAndClosingBrackets) {
   EXPECT_EQ(BracketedName(std::vector<std::u16string>{}), u"");
   // One empty part still gives a pair of brackets, which keeps it distinct from no parts at all.
   EXPECT_EQ(BracketedName(std::vector<std::u16string>{u""}), u"[]");
   EXPECT_EQ(BracketedName(u"Extract", u"a]b"), u"[Extract].[a\\]b]");
   // An opening bracket or a dot inside a part stays as it is; the single backslash after t
   // becomes two.
   EXPECT_EQ(BracketedName(u"s", u"t\\", u"[c.d"), u"[s].[t\\\\].[[c.d]");
}

// Fixture that readies the type system, since columns find their types by name, and builds small
// four-byte columns whose contents can be predicted.
class Columns : public testing::Test {
   protected:
   // Runs before every test of the fixture, so InitializeTypeSystem has to tolerate repeated calls
   // in one process.
   void SetUp() override { InitializeTypeSystem(); }

   static PropertyMap longColumn(const char16_t* name) {
      return {{u"name", name}, {u"factory", u"builtin"}, {u"builtin", u"long"}};
   }
   // Row i holds the number i, so a value read back tells which row it came from. The numbers are
   // copied in the byte order of the machine.
   static std::shared_ptr<DataStream> rows(uint32_t count) {
      std::vector<uint8_t> bytes(count * 4);
      for (uint32_t i = 0; i < count; ++i) std::memcpy(&bytes[i * 4], &i, 4);
      return std::make_shared<MemoryDataStream>(bytes);
   }
};

TEST_F(Columns, DeriveTheirStorageFromTheirProperties) {
   PropertyMap map = longColumn(u"id");
   // A flag property is present with its own name as its value; the flags checked below are
   // derived from it.
   map[u"not-null"] = u"not-null";
   map[u"default-value"] = u"42";
   // Deliberately different from the four bytes of a long, to show that merging in the type's
   // properties does not overwrite it.
   map[u"size"] = u"9";
   Column column(map, rows(10), nullptr);
   EXPECT_EQ(column.GetType(), builtin::instance(u"long"));
   // The type's own properties join those of the column; present ones keep their values.
   EXPECT_EQ(column.GetProperty(u"datatype"), u"integer");
   EXPECT_EQ(column.GetProperty(u"size"), u"9");
   // Without a storagewidth the width follows size, here 9. Setting storagewidth to 4 takes
   // precedence, and the 40 bytes of data then make 10 rows.
   EXPECT_EQ(column.GetStorageWidth(), 9u);
   column.SetProperty(u"storagewidth", u"4");
   EXPECT_EQ(column.GetStorageWidth(), 4u);
   EXPECT_EQ(column.RowCount(), 10u);
   EXPECT_EQ(column.GetFlags(), notNullFlag);
   EXPECT_EQ(column.GetStorageMode(), u"col");
   EXPECT_EQ(column.GetDatatypeClass(), datatype_class::integer);
   int32_t defaultNumber;
   // The default was given as the text "42" and arrives as a binary four-byte integer.
   std::memcpy(&defaultNumber, column.GetDefaultValue().data, 4);
   EXPECT_EQ(defaultNumber, 42);
   // Flags follow later changes of the properties, both when one is set and when one is erased.
   column.SetProperty(u"storagetype", u"val");
   EXPECT_EQ(column.GetFlags(), notNullFlag | valueModeFlag);
   column.EraseProperty(u"not-null");
   EXPECT_EQ(column.GetFlags(), valueModeFlag);
   // An input starting at row 3 of 10 has 7 rows left, and its data pointer already stands on row
   // 3, whose value is 3.
   input_column input = column.GetInput(3);
   EXPECT_EQ(input.count, 7u);
   int32_t third;
   std::memcpy(&third, input.data, 4);
   EXPECT_EQ(third, 3);
   EXPECT_EQ(column.OperandType(u""), u"long");
   try {
      column.GetProperty(u"missing");
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40070);
   }
}

TEST_F(Columns, CompressedColumnsMatchByTokens) {
   PropertyMap map{{u"name", u"label"}, {u"factory", u"usr"}, {u"size", u"100"}, {u"compression", u"heap"}, {u"storagewidth", u"2"}};
   // A column with a compression property is refused at construction when it comes without a
   // dictionary.
   EXPECT_THROW(Column(map, rows(2), nullptr), RVX_InvalidArgument);
   // A dictionary entry is a length byte followed by its characters. The two zero data bytes below
   // are one two-byte token, 0, which leads to the entry "a" at offset 0.
   auto dictionary = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a'});
   Column column(map, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{0, 0}), dictionary);
   // The operand type stays that of the text until the column has the property asked about; from
   // then on the two-byte tokens themselves are compared, as usht.
   EXPECT_EQ(column.OperandType(u"distinct"), u"usr2");
   column.SetProperty(u"distinct", u"distinct");
   EXPECT_EQ(column.OperandType(u"distinct"), u"usht");
   EXPECT_EQ(column.OperandType(u""), u"usr2");
   typed_value value;
   column.GetType()->fetch(column.GetInput(0), 0, value);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data), value.length), "a");
   // A copy made without data keeps the dictionary but counts zero rows, until TakeStreams makes
   // it share the data stream of the other column.
   Column copy(column, nullptr);
   EXPECT_EQ(copy.GetDictionary(), dictionary);
   EXPECT_EQ(copy.RowCount(), 0u);
   copy.TakeStreams(column);
   EXPECT_EQ(copy.GetData(), column.GetData());
}

TEST_F(Columns, FillAndOverlayWriteFromThePosition) {
   Column target(longColumn(u"t"), std::make_shared<MemoryDataStream>(), nullptr);
   int32_t nine = 9;
   // Fill extends the empty stream to six rows and leaves the position at the start, so the
   // overlays below overwrite from row 0.
   target.Fill(6, typed_value(builtin::instance(u"long"), &nine, 4, true));
   EXPECT_EQ(target.RowCount(), 6u);
   auto numbersOf = [](const Column& column) {
      std::vector<int32_t> values(column.RowCount());
      std::memcpy(values.data(), column.GetInput(0).data, values.size() * 4);
      return values;
   };
   EXPECT_EQ(numbersOf(target), std::vector<int32_t>(6, 9));
   Column source(longColumn(u"s"), rows(5), nullptr);
   // Positions pick source rows and may repeat or go backwards. As row i of the source holds i,
   // rows 0 to 2 become 4, 4, 0 while rows 3 to 5 keep their 9.
   const uint32_t positions[] = {4, 4, 0};
   target.Overlay(3, source, positions);
   EXPECT_EQ(numbersOf(target), (std::vector<int32_t>{4, 4, 0, 9, 9, 9}));
   // Without positions the source rows are taken in order, so rows 0 and 1 become 0 and 1 and row
   // 2 keeps the 0 of the previous overlay.
   target.Overlay(2, source, nullptr);
   EXPECT_EQ(numbersOf(target), (std::vector<int32_t>{0, 1, 0, 9, 9, 9}));
   // Columns of different dictionaries translate their tokens.
   PropertyMap text{{u"name", u"label"}, {u"factory", u"varchar"}, {u"scale", u"1"}, {u"precision", u"10"}, {u"compression", u"heap"},
      {u"storagewidth", u"1"}};
   // Tokens are byte offsets into the dictionary: 4 leads to "x" and 0 to "abc", which takes four
   // bytes with its length byte.
   Column words(text, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{4, 0, 4}),
      std::make_shared<MemoryDataStream>(std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x'}));
   // The copy starts with an empty dictionary, so raw tokens would point at nothing; the check
   // below compares the texts and not the tokens.
   Column copy(text, std::make_shared<MemoryDataStream>(), std::make_shared<MemoryDataStream>());
   copy.Overlay(3, words, nullptr);
   typed_value value;
   std::string read;
   for (uint32_t row = 0; row < 3; ++row) {
      copy.GetType()->fetch(copy.GetInput(0), row, value);
      read += std::string(reinterpret_cast<const char*>(value.data), value.length) + ";";
   }
   EXPECT_EQ(read, "x;abc;x;");
   // A short column does not take the values of a long one: the overlay is refused instead of
   // narrowing them.
   Column narrow(PropertyMap{{u"name", u"n"}, {u"factory", u"builtin"}, {u"builtin", u"short"}}, std::make_shared<MemoryDataStream>(), nullptr);
   try {
      narrow.Overlay(1, source, nullptr);
      FAIL() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_EQ(error.getCode(), 40074);
   }
}

TEST_F(Columns, LeafTablesCheckTheirColumnsOnce) {
   std::map<std::u16string, std::shared_ptr<Column>> columns{{u"a", std::make_shared<Column>(longColumn(u"a"), rows(10), nullptr)},
      {u"b", std::make_shared<Column>(longColumn(u"b"), rows(12), nullptr)}};
   auto table = std::make_shared<LeafTable>(u"t", columns, 0, ~0ull);
   // The row count is -1 until Build has run.
   EXPECT_EQ(table->GetRowCount(), -1);
   try {
      table->Build();
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40401);
      EXPECT_STREQ(error.what(),
         "LeafTable::Build: Mismatched row counts: First column has 10 rows: Column: [b] has 12 rows. This might indicate a corrupted RVX file.");
   }
   // The comparison happens on the first Build only. The second call returns the 10 rows of the
   // first column, although b still has 12.
   EXPECT_EQ(table->Build(), 10);

   columns.erase(u"b");
   columns[u"A"] = std::make_shared<Column>(longColumn(u"A"), rows(10), nullptr);
   // A start of 15 lies past the ten rows and is cut back to 10, where first and end row meet and
   // nothing is left to read.
   auto late = std::make_shared<LeafTable>(u"t", columns, 15, ~0ull);
   EXPECT_EQ(late->Build(), 0);
   EXPECT_EQ(late->GetFirstRow(), 10u);
   EXPECT_EQ(late->GetEndRow(), 10u);
   EXPECT_EQ(late->GetColumnNames(), (ColumnNames{u"A", u"a"}));
   EXPECT_TRUE(late->HasColumn(u"A"));
   EXPECT_FALSE(late->HasColumn(u"b"));
   EXPECT_EQ(late->GetColumn(u"a"), late->GetColumn(u"a"));
   // Describing a column creates a new object without data per call, whereas GetColumn returns the
   // same object both times.
   auto description = late->DescribeColumn(u"a");
   EXPECT_NE(description, late->DescribeColumn(u"a"));
   EXPECT_EQ(description->GetData(), nullptr);
   EXPECT_EQ(late->GetShared(), late);
   EXPECT_EQ(late->GetUserData(), nullptr);
   // The unary plus turns the lambdas into plain function pointers, which gives the list a single
   // element type.
   for (auto call : {+[](LeafTable& t) { t.GetColumn(u"b"); }, +[](LeafTable& t) { t.DescribeColumn(u"b"); }}) {
      try {
         call(*late);
         ADD_FAILURE() << "no error";
      } catch (const RVX_OutOfRange& error) {
         EXPECT_TRUE(error.getCode() == 40240 || error.getCode() == 40239);
      }
   }
   // Even a table without columns can be built; its first and end row are both 1.
   auto empty = std::make_shared<LeafTable>(u"none", std::map<std::u16string, std::shared_ptr<Column>>{}, 0, ~0ull);
   EXPECT_EQ(empty->Build(), 0);
   EXPECT_EQ(empty->GetFirstRow(), 1u);
   EXPECT_EQ(empty->GetEndRow(), 1u);
   // A node no shared pointer owns cannot hand out one.
   LeafTable loose(u"loose", {}, 0, 0);
   EXPECT_THROW(loose.GetShared(), std::bad_weak_ptr);
}

TEST_F(Columns, DataFlowsLoadColumnsOnceFromTheirInput) {
   std::map<std::u16string, std::shared_ptr<Column>> columns{{u"a", std::make_shared<Column>(longColumn(u"a"), rows(3), nullptr)}};
   auto table = std::make_shared<LeafTable>(u"t", columns, 0, ~0ull);
   auto flow = std::make_shared<DataFlow>(table->GetColumnNames(), table);
   EXPECT_EQ(flow->GetColumn(u"a"), columns[u"a"]);
   // After the load above, the flow describes a by the loaded column itself, not by a copy without
   // data as a leaf table does.
   EXPECT_EQ(flow->DescribeColumn(u"a"), columns[u"a"]);
   try {
      flow->GetColumn(u"b");
      FAIL() << "no error";
   } catch (const RVX_OutOfRange& error) {
      EXPECT_EQ(error.getCode(), 40102);
      EXPECT_STREQ(error.what(), "DataFlow::GetColumn: b");
   }
   // A flow without input reports the end of the rows and no selection, but the calls in the loop
   // below, which need an input, throw.
   auto alone = std::make_shared<DataFlow>(ColumnNames{u"x"}, nullptr);
   EXPECT_EQ(alone->Next(100), 0u);
   EXPECT_EQ(alone->GetSelection(), nullptr);
   for (auto call : {+[](DataFlow& f) { f.GetColumn(u"x"); }, +[](DataFlow& f) { f.DescribeColumn(u"x"); }, +[](DataFlow& f) { f.ResetCursor(); }}) {
      try {
         call(*alone);
         ADD_FAILURE() << "no error";
      } catch (const RVX_OutOfRange& error) {
         EXPECT_GE(error.getCode(), 40103);
         EXPECT_LE(error.getCode(), 40105);
      }
   }
}

// A database of one table "t" with the column "id" in the schema "s".
class OneTableDatabase : public Database {
   public:
   const PropertyMap& GetProperties() const override { return properties; }
   ColumnNames ListSchemas() override { return {u"s"}; }
   ColumnNames ListTables(const std::u16string& schema) override { return schema == u"s" ? ColumnNames{u"t"} : ColumnNames{}; }
   ColumnNames GetColumnNames(const std::u16string& table, const std::u16string& schema) override {
      // Only the question for column names checks the table, so a handle for a missing table can
      // exist until it is asked about its columns.
      if (table != u"t") throw RVX_RangeError(40456, "SimpleDatabase::GetColumnFiles: no such table: " + toUtf8(BracketedName(schema, table)));
      // The capital N is what makes the lookup of "name" fail in the test below.
      return {u"id", u"Name"};
   }
   std::shared_ptr<Column> DescribeColumn(const std::u16string& column, const std::u16string&, const std::u16string&) override {
      // Needed here because the test using this class has no fixture that would have readied the
      // type system.
      InitializeTypeSystem();
      return std::make_shared<Column>(PropertyMap{{u"name", column}, {u"factory", u"builtin"}, {u"builtin", u"long"}}, nullptr, nullptr);
   }
   std::shared_ptr<Column> LoadColumn(const std::u16string& column, const std::u16string& table, const std::u16string& schema) override {
      // Recording the full name shows which names the table handle passed on, and how often. The
      // column returned carries no data.
      loads.push_back(toUtf8(BracketedName(schema, table, column)));
      return DescribeColumn(column, table, schema);
   }
   std::vector<std::string> loads;
   PropertyMap properties;
};

TEST(DatabaseTables, AskTheirSchemaWithTheirNames) {
   OneTableDatabase database;
   // The schema works on the database by reference, so the database is declared first and
   // destroyed last.
   DatabaseSchema schema(u"s", database);
   DatabaseTable& table = schema.GetTable(u"t");
   EXPECT_EQ(&table, &schema.GetTable(u"t"));
   EXPECT_TRUE(table.HasColumn(u"id"));
   EXPECT_FALSE(table.HasColumn(u"name"));
   EXPECT_EQ(table.DescribeColumn(u"id")->GetName(), u"id");
   table.LoadColumn(u"id");
   // Exactly one entry: neither HasColumn nor DescribeColumn loaded a column.
   EXPECT_EQ(database.loads, std::vector<std::string>{"[s].[t].[id]"});
   try {
      // GetTable succeeds for an unknown table; the error comes from the HasColumn call.
      schema.GetTable(u"u").HasColumn(u"id");
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40456);
      EXPECT_STREQ(error.what(), "SimpleDatabase::GetColumnFiles: no such table: [s].[u]");
   }
   try {
      DatabaseTable orphan(u"t", nullptr);
      FAIL() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_EQ(error.getCode(), 40107);
   }
}

}
}
