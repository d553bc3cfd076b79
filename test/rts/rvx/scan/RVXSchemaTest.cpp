// Tests of what the extract scan knows of columns without reading rows: their facts, descriptions,
// the inferred SQL schema and the statistics of a table, on packages made by the writer.
#include "infra/osdep/SehError.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/scan/RVXSchema.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/SimpleDatabase.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace norda::rvx {
namespace {

using namespace norda::rvxwrite;

// Checks RVXSchema on two kinds of input: columns built in memory from a property map, and whole
// packages that ExtractWriter builds, openPackage writes to the temporary directory and
// SimpleDatabase opens again. Both helpers initialise the type system before they make a column or
// a database. Schema inference and statistics work on a table reference taken from the opened
// database, which the tests keep alive as long as they use it. The last test replaces the package
// with a small fake Database whose stream throws, to reach the I/O error path.
std::unique_ptr<SimpleDatabase> openPackage(ExtractWriter& writer, const std::string& name) {
   InitializeTypeSystem();
   std::string path = (std::filesystem::temp_directory_path() / name).string();
   writeFile(path, writer.package().build());
   return std::make_unique<SimpleDatabase>(toUtf16(path));
}

// Falls back to a builtin long when a case names no factory, and to the name c, which emplace adds
// only if the key is absent. Both streams are null, so the result can answer only what its
// properties tell.
Column columnOf(PropertyMap properties) {
   InitializeTypeSystem();
   if (!properties.count(u"factory")) properties.insert({{u"factory", u"builtin"}, {u"builtin", u"long"}});
   properties.emplace(u"name", u"c");
   return Column(properties, nullptr, nullptr);
}

TEST(ColumnFacts, ComeFromTheProperties) {
   struct Case {
      PropertyMap properties;
      bool nullable;
      // Signed, because a negative cardinality is passed on as it stands and not replaced by 0.
      int64_t distinct;
      bool unique;
      ColumnCompression compression;
   };
   // A cardinality is read as a leading number: blanks before it are skipped and letters after it
   // ignored, so 12abc gives 12 and x1 gives 0. Numbers beyond 32 bits are clamped, 99999999999 to
   // 2147483647 and its negative to -2147483648. The unique flag needs the exact word, so neither
   // a capital letter nor a trailing blank is accepted.
   for (const Case& c : std::vector<Case>{
           {{}, true, 0, false, ColumnCompression::None},
           {{{u"not-null", u""}, {u"cardinality", u"12abc"}, {u"unique", u"unique"}}, false, 12, true, ColumnCompression::None},
           {{{u"cardinality", u" -5"}, {u"unique", u"Unique"}, {u"compression", u"array"}}, true, -5, false, ColumnCompression::Array},
           {{{u"cardinality", u"99999999999"}, {u"unique", u"unique "}, {u"compression", u"heap"}}, true, 2147483647, false,
              ColumnCompression::Dictionary},
           {{{u"cardinality", u"-99999999999"}}, true, -2147483648ll, false, ColumnCompression::None},
           {{{u"cardinality", u"x1"}}, true, 0, false, ColumnCompression::None},
        }) {
      Column column = columnOf(c.properties);
      EXPECT_EQ(RVXSchema::isNullable(column), c.nullable);
      EXPECT_EQ(RVXSchema::getDistinctCount(column), c.distinct);
      EXPECT_EQ(RVXSchema::isUnique(column), c.unique);
      EXPECT_EQ(RVXSchema::getCompression(column), c.compression);
   }
   try {
      // An unknown compression word must raise an error and not count as None, or the column would
      // be taken for an uncompressed one.
      RVXSchema::getCompression(columnOf({{u"compression", u"zip"}}));
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "42804");
   }
}

TEST(ColumnDescriptions, NameTheFormatAndTheCompression) {
   InitializeTypeSystem();
   // The 24 bytes make three values of width 8, which is where the expected "Num values: 3" comes
   // from.
   Column plain(PropertyMap{{u"name", u"amount"}, {u"factory", u"builtin"}, {u"builtin", u"bigint"}, {u"cardinality", u"-5"}},
      std::make_shared<MemoryDataStream>(std::vector<uint8_t>(24)), nullptr);
   ColumnFormat direct;
   std::ostringstream summary;
   RVXSchema::describeColumn(summary, "sales", plain, Type(TypeTag::BigInt, true), direct, false);
   // The brackets hold the stored type and the arrow leads to the SQL type. A nullable SQL type
   // prints bare, while "not null" is spelled out.
   EXPECT_EQ(summary.str(), ">>> sales.amount(bigint nullable) => bigint: direct value\n");
   std::ostringstream verbose;
   RVXSchema::describeColumn(verbose, "", plain, Type(TypeTag::BigInt, false), direct, true);
   std::string text = verbose.str();
   // The fragments are searched for one by one, so their order is left open. The cardinality of -5
   // appears as 18446744073709551611, which is 2^64 - 5, because the count is printed unsigned.
   // The source type line contains a no-break space that an ordinary blank would not match.
   for (const char* line : {"===== .amount ======\n", "builtin -> bigint\n", "  size: 8\n", "  datatype: integer\n", "  name: bigint\n",
           "width: 8\n", "real size: 8\n", "source DT\u00a0type: INTEGER\n", "norda col type: bigint not null\n", "Basic type: Int64\n",
           "Num values: 3\n", "Num distinct values: 18446744073709551611\n", "Compression: none\n", "Format: direct value\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

   // The two row bytes are a single reference of storage width 2. The heap is a memory stream,
   // which is why the expected texts call the dictionary resident.
   Column words(PropertyMap{{u"name", u"label"}, {u"factory", u"varchar"}, {u"scale", u"1"}, {u"size", u"100"}, {u"compression", u"heap"},
                   {u"storagewidth", u"2"}, {u"not-null", u""}},
      std::make_shared<MemoryDataStream>(std::vector<uint8_t>{0, 0}), std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a'}));
   struct Case {
      ColumnFormatKind kind;
      uint32_t heapCached;
      const char* format;
   };
   // The column stays the same and only the format changes, so the differences in the text come
   // from kind and heapCached. A heapCached of 1 adds the suffix "(heap cached)".
   for (const Case& c : {Case{ColumnFormatKind::FastHeapAccess, 0, "fast direct dictionary (resident) heap access"},
           Case{ColumnFormatKind::SlowHeapAccess, 0, "slow direct dictionary (resident) heap access"},
           Case{ColumnFormatKind::ValueAccess, 0, "dictionary (resident) value"},
           Case{ColumnFormatKind::LateMaterializedString, 1, "late-materialized string (heap cached)"},
           Case{ColumnFormatKind::LateMaterializedUTF16String, 0, "late-materialized UTF-16 string"}}) {
      ColumnFormat format;
      format.kind = c.kind;
      format.heapCached = c.heapCached;
      std::ostringstream line;
      RVXSchema::describeColumn(line, "t", words, Type(TypeTag::Varchar, false), format, false);
      // The stored type's name is taken from the column itself, so this fixes the layout of the
      // line but not that name.
      EXPECT_EQ(line.str(), ">>> t.label(" + toUtf8(words.GetType()->type) + ") => text not null: " + c.format + "\n");
      std::ostringstream block;
      RVXSchema::describeColumn(block, "t", words, Type(TypeTag::Varchar, false), format, true);
      EXPECT_NE(block.str().find("Compression: dictionary (resident)\nFormat: " + std::string(c.format) + "\n"), std::string::npos)
         << block.str();
   }
}

TEST(InferredSchemas, FollowTheOrdinalsAndTheStoredTypes) {
   auto integer = [](const char16_t* name, uint32_t width) { return IntegerColumn{name, width, "none", {{1}}}; };
   TextColumn label;
   label.name = u"label";
   label.values = {"x"};
   ExtractWriter writer;
   // The ordinals 0 to 3 are given out of order, to id, label, g and tiny, and the one of id has a
   // leading blank that must still parse. The other seven columns have none.
   writer.addTable(u"Extract", u"t",
      {integer(u"g", 2), integer(u"id", 4), integer(u"b", 8), integer(u"amount", 8), integer(u"day", 4), integer(u"ts", 8),
         integer(u"dur", 8), integer(u"flag", 1), integer(u"tiny", 1), integer(u"Number of Records", 8)},
      {label},
      {{u"g", {{"ordinal", "2"}, {"not-null", "true"}}}, {u"id", {{"ordinal", " 0"}}}, {u"amount", {{"builtin", "double"}}},
         {u"day", {{"builtin", "date"}}}, {u"ts", {{"builtin", "datetime"}}}, {u"dur", {{"builtin", "duration"}}},
         {u"flag", {{"builtin", "bit"}}}, {u"tiny", {{"ordinal", "3"}}}, {u"label", {{"ordinal", "1"}, {"family-name", "Label"}}}});
   auto database = openPackage(writer, "infer.rvx");
   DatabaseTable& table = database->GetSchema(u"Extract").GetTable(u"t");
   struct Expected {
      std::string name;
      Type type;
      std::string collation;
      bool attributes;
   };
   auto nullable = [](TypeTag tag) { return Type(tag, true); };
   // Columns with an ordinal come first. In the name order of the rest, the capital N of "Number
   // of Records" sorts before the small letters. The one-byte tiny widens to SmallInt, and g alone
   // is not nullable because of its not-null property. Only label has a collation and attributes;
   // an ordinal by itself yields no attributes, as id, g and tiny show.
   std::vector<Expected> expected{{"id", nullable(TypeTag::Integer), "", false}, {"label", nullable(TypeTag::Varchar), "binary", true},
      {"g", Type(TypeTag::SmallInt, false), "", false}, {"tiny", nullable(TypeTag::SmallInt), "", false},
      // Without an ordinal, in name order.
      {"Number of Records", nullable(TypeTag::BigInt), "", false}, {"amount", nullable(TypeTag::Double), "", false},
      {"b", nullable(TypeTag::BigInt), "", false}, {"day", nullable(TypeTag::Date), "", false}, {"dur", nullable(TypeTag::Time), "", false},
      {"flag", nullable(TypeTag::Bool), "", false}, {"ts", nullable(TypeTag::Timestamp), "", false}};
   for (bool omit : {false, true}) {
      std::vector<InferredColumn> inferred = RVXSchema::inferSchema(table, omit);
      std::vector<Expected> wanted = expected;
      // Index 4 is "Number of Records", the one column the flag leaves out; the others keep their
      // order.
      if (omit) wanted.erase(wanted.begin() + 4);
      // A wrong count has to end the test here, since the loop indexes inferred by the length of
      // wanted.
      ASSERT_EQ(inferred.size(), wanted.size());
      for (size_t i = 0; i < wanted.size(); ++i) {
         EXPECT_EQ(inferred[i].name, wanted[i].name) << i;
         EXPECT_TRUE(inferred[i].type == wanted[i].type) << inferred[i].name;
         EXPECT_EQ(inferred[i].collation, wanted[i].collation) << inferred[i].name;
         EXPECT_EQ(inferred[i].attributes.has_value(), wanted[i].attributes) << inferred[i].name;
      }
   }
   EXPECT_EQ(RVXSchema::inferSchema(table, true)[1].attributes->at("family-name"), "Label");
}

TEST(InferredSchemas, RefuseAnUnreadableOrdinal) {
   ExtractWriter writer;
   // Ordinals are parsed more strictly than cardinalities: the trailing letter is an error here,
   // whereas a cardinality of 12abc is read as 12.
   writer.addTable(u"s", u"t", {{u"id", 4, "none", {{1}}}}, {}, {{u"id", {{"ordinal", "1x"}}}});
   auto database = openPackage(writer, "ordinal.rvx");
   try {
      RVXSchema::inferSchema(database->GetSchema(u"s").GetTable(u"t"), false);
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40070);
      EXPECT_STREQ(error.what(), "Column::GetSizeProperty");
   }
}

TEST(TableStatistics, ComeFromTheFirstReadableColumnAndTheProperties) {
   IntegerColumn id{u"id", 4, "for", {}}, broken{u"broken", 4, "none", {}};
   for (int64_t i = 0; i < 1000; ++i) {
      id.values.push_back(i);
      broken.values.push_back(i);
   }
   TextColumn name;
   name.name = u"name";
   // The remainder gives just n0, n1 and n2, which agrees with the cardinality of 3 declared
   // below.
   for (int64_t i = 0; i < 1000; ++i) name.values.push_back("n" + std::to_string(i % 3));
   ExtractWriter writer;
   // The bogus encoding makes broken unreadable. Its cardinality of 7 must then not show up
   // either: the cases expect 0 distinct values for it.
   writer.addTable(u"s", u"t", {id, broken}, {name},
      {{u"id", {{"unique", "unique"}, {"cardinality", "1000"}}}, {u"broken", {{"encoding", "bogus"}, {"cardinality", "7"}}},
         {u"name", {{"cardinality", "3"}}}});
   auto database = openPackage(writer, "statistics.rvx");
   DatabaseTable& table = database->GetSchema(u"s").GetTable(u"t");
   using Figures = ExtractStatistics::ColumnFigures;
   struct Case {
      std::vector<std::string> names;
      uint64_t offset, limit;
      uint64_t cardinality;
      std::vector<Figures> columns;
   };
   // Stands for no limit. Adding an offset to it would overflow, so the row count cannot be worked
   // out from offset + limit.
   uint64_t all = ~0ull;
   // The first requested column that can be read supplies the 1000 rows, which offset and limit
   // then cut: offset 10 leaves 990, offset 2000 leaves 0 without wrapping below zero, and limit 5
   // leaves 5. For broken and name at offset 1, name supplies the rows and 999 remain. With no
   // names, or with broken alone, the count is unknown. The figures follow the order of the
   // requested names.
   for (const Case& c : std::vector<Case>{{{}, 0, all, ExtractStatistics::unknownCardinality, {}},
           {{"id"}, 10, all, 990, {{true, 1000}}}, {{"id"}, 10, 990, 990, {{true, 1000}}}, {{"id"}, 2000, all, 0, {{true, 1000}}},
           {{"name", "id"}, 0, 5, 5, {{false, 3}, {true, 1000}}},
           {{"broken", "name"}, 1, all, 999, {{false, 0}, {false, 3}}},
           {{"broken"}, 0, all, ExtractStatistics::unknownCardinality, {{false, 0}}}}) {
      ExtractStatistics statistics = RVXSchema::gatherStatistics(table, "statistics.rvx", c.offset, c.limit, c.names);
      EXPECT_EQ(statistics.cardinality, c.cardinality) << c.names.size() << " " << c.offset << " " << c.limit;
      EXPECT_EQ(statistics.columns, c.columns);
   }
   // The timestamp is the file's last modification in seconds, 0 for a path that names no file.
   const std::string path = (std::filesystem::temp_directory_path() / "statistics.rvx").string();
   for (int64_t seconds : {int64_t(1700000000), int64_t(-90)}) {
      // Leaves the access time alone and sets the modification time a quarter of a second past the
      // whole one. For -90 that is -89.75, so the expected -90 means that the fraction is dropped
      // downwards; cutting towards zero would give -89.
      const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 250000000}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      EXPECT_EQ(RVXSchema::gatherStatistics(table, path, 0, all, {"id"}).timestamp, seconds);
   }
   // The open table stays usable whatever the path says, so a missing file changes the timestamp
   // and raises no error.
   EXPECT_EQ(RVXSchema::gatherStatistics(table, path + ".missing", 0, all, {"id"}).timestamp, 0);
   try {
      // A name the table lacks fails the whole call, although id before it is found, while an
      // unreadable column is tolerated.
      RVXSchema::gatherStatistics(table, "statistics.rvx", 0, all, {"id", "missing"});
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40459);
   }
}

// A fault while a mapped file is read, as the fault guard reports it.
class MappedFault final : public signal_error {
   public:
   // This text has to come back at the end of the I/O error message.
   const char* what() const noexcept override { return "in-page error"; }
   std::error_code code() const override { return std::make_error_code(std::errc::io_error); }
   const void* faultAddress() const override { return nullptr; }
};

// A stream whose size cannot be read: its file faults.
class FaultingStream final : public DelegatedDataStream {
   public:
   FaultingStream() : DelegatedDataStream(std::make_shared<MemoryDataStream>(), "FaultingStream") {}
   // Throws when asked and not on construction, so the column can be built first and the fault
   // comes up inside the statistics call.
   uint64_t GetSize() const override { throw MappedFault(); }
};

// One table "t" whose column "c" sits on a faulting file.
class FaultingDatabase final : public Database {
   public:
   const PropertyMap& GetProperties() const override { return properties; }
   ColumnNames ListSchemas() override { return {u"s"}; }
   ColumnNames ListTables(const std::u16string&) override { return {u"t"}; }
   ColumnNames GetColumnNames(const std::u16string&, const std::u16string&) override { return {u"c"}; }
   // Describing and loading give the same kind of faulting column, so the test does not depend on
   // which of the two is used.
   std::shared_ptr<Column> DescribeColumn(const std::u16string& column, const std::u16string& table, const std::u16string& schema) override {
      return LoadColumn(column, table, schema);
   }
   std::shared_ptr<Column> LoadColumn(const std::u16string&, const std::u16string&, const std::u16string&) override {
      InitializeTypeSystem();
      return std::make_shared<Column>(PropertyMap{{u"name", u"c"}, {u"factory", u"builtin"}, {u"builtin", u"long"}},
         std::make_shared<FaultingStream>(), nullptr);
   }

   // GetProperties returns a reference to this map, so it has to live as long as the database.
   PropertyMap properties;
};

TEST(TableStatistics, TurnAFaultOfTheMappedFileIntoAnIoError) {
   FaultingDatabase database;
   DatabaseTable& table = database.GetSchema(u"s").GetTable(u"t");
   try {
      // The fake database has no file, so the path in the expected message can only come from this
      // argument.
      RVXSchema::gatherStatistics(table, "/data/sales.rvx", 0, ~0ull, {"c"});
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "58030");
      EXPECT_STREQ(error.message.localized(), "I/O error while accessing /data/sales.rvx: in-page error");
   }
}

}
}
