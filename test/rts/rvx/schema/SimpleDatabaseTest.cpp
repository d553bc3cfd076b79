// Tests of the package database: schemas, tables and columns in the directory layout and through the
// metadata tables, every column read back through a table scan and compared with what was written,
// and the errors of names and metadata that do not resolve.
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/Scan.hpp"
#include "rts/rvx/schema/SimpleDatabase.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "tools/rvxwrite/ColumnEncoders.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace norda::rvx {
namespace {

using namespace norda::rvxwrite;
using Values = std::vector<std::optional<std::string>>;

// Writes the package to the temporary directory and returns its path in the form the database
// takes. The name alone tells the files apart, so tests that may run at the same time need
// different ones.
std::u16string save(ExtractWriter& writer, const std::string& name) {
   std::string path = (std::filesystem::temp_directory_path() / name).string();
   writeFile(path, writer.package().build());
   return toUtf16(path);
}

std::vector<uint8_t> bytesOf(const std::string& text) {
   return std::vector<uint8_t>(text.begin(), text.end());
}

// Readies the type system before the database is opened. Schemas and tables are handed out as
// references into the database, so callers have to keep the returned pointer while they use them.
std::unique_ptr<SimpleDatabase> open(const std::u16string& path) {
   InitializeTypeSystem();
   return std::make_unique<SimpleDatabase>(path);
}

// Every row of the columns through one scan, in batches of 1000: integers in decimal, text as UTF-8.
std::map<std::u16string, Values> readTable(DatabaseTable& table) {
   std::map<std::u16string, std::shared_ptr<Column>> columns;
   // The loaded columns are kept beside the scan because their types and properties decide below
   // how a value is turned into text.
   for (const std::u16string& name : table.GetColumnNames()) columns[name] = table.LoadColumn(name);
   auto leaf = std::make_shared<LeafTable>(table.GetName(), columns, 0, ~0ull);
   auto scan = std::make_shared<Scan>(leaf, leaf->GetColumnNames());
   std::map<std::u16string, Values> read;
   // Next returns the size of the batch and 0 at the end; 2500 rows arrive as 1000, 1000 and 500.
   while (uint32_t rows = scan->Next(1000)) {
      for (const auto& [name, column] : columns) {
         // The input is fetched again for every batch, and row counts from 0 within that batch.
         input_column in = scan->GetColumn(name)->GetInput(0);
         // In these tables text is stored through a dictionary and integers are not, so the
         // compression property tells them apart.
         bool text = column->HasProperty(u"compression");
         for (uint32_t row = 0; row < rows; ++row) {
            typed_value value;
            column->GetType()->fetch(in, row, value);
            if (value.isNull()) {
               read[name].push_back(std::nullopt);
            } else if (text && column->GetType()->scale == 2) {
               // With scale 2 the length still counts bytes, hence the halving: "é€1😀" is five
               // UTF-16 units, as the emoji takes two, and ten bytes.
               read[name].push_back(toUtf8(std::u16string(reinterpret_cast<const char16_t*>(value.data), value.length / 2)));
            } else if (text) {
               read[name].push_back(std::string(reinterpret_cast<const char*>(value.data), value.length));
            } else {
               // Clearing the variable first matters because memcpy fills just the low bytes of a
               // value narrower than eight.
               uint64_t raw = 0;
               std::memcpy(&raw, in.data + uint64_t(row) * in.width, in.width);
               // Shifting up and back down copies the sign bit into the upper bytes: the one-byte
               // value 0xFE is shifted by 56 and becomes -2. Eight-byte values are complete
               // already.
               int64_t number = in.width == 8 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << (64 - 8 * in.width)) >> (64 - 8 * in.width);
               read[name].push_back(std::to_string(number));
            }
         }
      }
   }
   // A column gets its entry with its first row, so a table without rows gives an empty map.
   return read;
}

// 2500 sales rows: integers of every width and encoding, with NULLs where the encoding allows them,
// UTF-8 names and UTF-16 labels with NULLs.
struct Sales {
   std::vector<IntegerColumn> integers{{u"id", 4, "affine", {}}, {u"g", 2, "for", {}}, {u"ts", 8, "delta", {}},
      {u"flag", 1, "rle", {}}, {u"day", 4, "dict", {}}, {u"amount", 8, "none", {}}};
   std::vector<TextColumn> texts;

   Sales() {
      TextColumn name, label;
      name.name = u"name";
      label.name = u"label";
      label.scale = 2;
      label.tokenWidth = 2;
      label.heapSize = 1000;
      // The numeric indexes below follow the order of the initializer above; reordering the
      // columns there would put values under the wrong encoding.
      for (int64_t i = 1; i <= 2500; ++i) {
         integers[0].values.push_back(i);
         // Rows divisible by 7 are NULL while row 50 holds a real 0, so mixing up NULL and zero
         // would show.
         integers[1].values.push_back(i % 7 ? std::optional<int64_t>(i % 50) : std::nullopt);
         // The values rise by uneven steps of 1001, 1001 and 998, which a single fixed step could
         // not reproduce.
         integers[2].values.push_back(1'700'000'000'000 + i * 1000 + i % 3);
         // Gives runs of up to 40 equal values that end at 62 and so fit a signed byte.
         integers[3].values.push_back(i / 40);
         // Twelve distinct values repeat through all the rows, which suits a dictionary.
         integers[4].values.push_back(19000 + i % 12);
         // Negative values down to -77500 test the sign; every eleventh row is NULL.
         integers[5].values.push_back(i % 11 ? std::optional<int64_t>(-i * 31) : std::nullopt);
         name.values.push_back(i % 5 ? std::optional("n" + std::to_string(i % 13)) : std::nullopt);
         // The label mixes characters of two, three and four UTF-8 bytes, the last of which needs
         // a surrogate pair in UTF-16.
         label.values.push_back(i % 9 ? std::optional("é€" + std::to_string(i % 4) + "😀") : std::nullopt);
      }
      // The columns are copied here, so this has to come after the loop that fills them.
      texts = {name, label};
   }

   // Produces the shape readTable returns: decimal text for integers, text as UTF-8 and an empty
   // optional for NULL, so both maps can be compared directly.
   std::map<std::u16string, Values> expected() const {
      std::map<std::u16string, Values> values;
      for (const IntegerColumn& column : integers)
         for (const auto& value : column.values) values[column.name].push_back(value ? std::optional(std::to_string(*value)) : std::nullopt);
      for (const TextColumn& column : texts) values[column.name] = column.values;
      return values;
   }
};

// The parameter tells whether the package also gets metadata tables; apart from the SYS tables and
// the value precision both layouts have to give the same answers.
class Layouts : public testing::TestWithParam<bool> {};

TEST_P(Layouts, ReadBackEveryColumnAsWritten) {
   bool metadata = GetParam();
   Sales sales;
   ExtractWriter writer;
   writer.addTable(u"Extract", u"sales", sales.integers, sales.texts);
   writer.addTable(u"Extract", u"empty", {{u"x", 4, "none", {}}}, {});
   writer.addTable(u"Other", u"t", {{u"x", 2, "none", {{1}, {2}}}}, {});
   if (metadata) writer.addMetadataTables();
   // Separate file names keep the two instances from overwriting each other's package.
   auto database = open(save(writer, metadata ? "sales-sys.rvx" : "sales-dirs.rvx"));
   EXPECT_EQ(database->GetProperties(),
      (PropertyMap{{u"version-major", u"1"}, {u"version-minor", u"0"}, {u"version-fix", u"0"}}));
   // With metadata tables the schemas are the rows of SCHEMAS: "SYS" is none of them.
   EXPECT_EQ(database->ListSchemas(), (ColumnNames{u"Extract", u"Other"}));
   // TEMP is reported as existing although nothing was written to it and the list of schemas omits
   // it. Names are case-sensitive, so "extract" is unknown.
   EXPECT_TRUE(database->HasSchema(u"TEMP"));
   EXPECT_TRUE(database->HasSchema(u"Extract"));
   EXPECT_FALSE(database->HasSchema(u"extract"));
   EXPECT_FALSE(database->HasSchema(u"SYS"));
   EXPECT_EQ(&database->GetSchema(u"Extract"), &database->GetSchema(u"Extract"));
   DatabaseSchema& schema = database->GetSchema(u"Extract");
   EXPECT_TRUE(schema.HasTable(u"sales"));
   EXPECT_FALSE(schema.HasTable(u"Sales"));
   EXPECT_EQ(database->ListTables(u"Extract"), (ColumnNames{u"empty", u"sales"}));
   if (metadata) {
      // The SYS tables can be listed by name even though HasSchema denies the schema.
      EXPECT_EQ(database->ListTables(u"SYS"),
         (ColumnNames{u"COLUMNPROPS", u"COLUMNS", u"SCHEMAPROPS", u"SCHEMAS", u"TABLEPROPS", u"TABLES"}));
      EXPECT_EQ(database->GetMetadataValuePrecision(), 16383u);
   } else {
      EXPECT_EQ(database->GetMetadataValuePrecision(), 127u);
   }
   DatabaseTable& table = schema.GetTable(u"sales");
   EXPECT_EQ(&table, &schema.GetTable(u"sales"));
   // The names come back sorted, not in the order in which the columns were written.
   EXPECT_EQ(table.GetColumnNames(), (ColumnNames{u"amount", u"day", u"flag", u"g", u"id", u"label", u"name", u"ts"}));
   EXPECT_EQ(readTable(table), sales.expected());

   // A description carries the properties, down to the name of the dictionary file, but no data
   // stream.
   auto described = table.DescribeColumn(u"name");
   EXPECT_EQ(described->GetData(), nullptr);
   EXPECT_EQ(described->GetProperty(u"dict-file"), u"name.dict");
   // A loaded column still names its encoding; one written with "none" lacks the property
   // altogether.
   EXPECT_EQ(table.LoadColumn(u"id")->GetProperty(u"encoding"), u"affine");
   EXPECT_FALSE(table.LoadColumn(u"amount")->HasProperty(u"encoding"));
   // Streams opened on one file share one identity.
   EXPECT_EQ(table.LoadColumn(u"ts")->GetData()->GetId(), table.LoadColumn(u"ts")->GetData()->GetId());
   EXPECT_NE(table.LoadColumn(u"ts")->GetData()->GetId(), table.LoadColumn(u"id")->GetData()->GetId());
   // Holds because readTable makes no entry for x when it has no rows.
   EXPECT_TRUE(readTable(schema.GetTable(u"empty")).empty());
   EXPECT_EQ(readTable(database->GetSchema(u"Other").GetTable(u"t")), (std::map<std::u16string, Values>{{u"x", {"1", "2"}}}));
}

INSTANTIATE_TEST_SUITE_P(DirectoriesAndMetadata, Layouts, testing::Bool(),
   [](const auto& info) { return info.param ? "Metadata" : "Directories"; });

// One combination of the parameterized test. The fields also make up its test name and its file
// name, so no two combinations may be equal.
struct EncodingCase {
   std::string encoding;
   uint32_t width;
   bool nullable;
};

class EveryEncoding : public testing::TestWithParam<EncodingCase> {};

// Values each encoding can hold, near the width's smallest value when NULLs are mixed in.
std::vector<std::optional<int64_t>> sampleValues(const EncodingCase& c) {
   // Width 8 is handled apart because shifting a 64-bit number by 64 bits is undefined.
   uint64_t mask = c.width == 8 ? ~0ull : (1ull << (8 * c.width)) - 1;
   // Setting the bits above the width sign-extends the marker, and adding 1 steps just past it:
   // for one byte the marker is -128 and the values start at -127.
   int64_t start = c.nullable ? static_cast<int64_t>(nullMarker(c.width) | ~mask) + 1 : 100;
   std::vector<std::optional<int64_t>> values;
   // 2100 rows take the scan beyond two batches of 1000, so decoding also has to resume in the
   // middle of a column.
   for (int64_t i = 0; i < 2100; ++i) {
      // 7919 shares no factor with 100, so the offsets jump about (0, 19, 38, ...) and meet all
      // hundred values before they repeat.
      int64_t value = start + (i * 7919) % 100;
      // Runs of 37 equal values do not line up with the batches of 1000, so some runs continue
      // across a batch border.
      if (c.encoding == "rle") value = start + i / 37;
      // The steps are +4 four times and then -1, so the differences vary and change sign.
      if (c.encoding == "delta") value = start + i * 3 + i % 5;
      // A constant step of 3 makes the values an exact arithmetic sequence. In one byte they
      // exceed the range, which the test takes into account.
      if (c.encoding == "affine") value = start + i * 3;
      values.push_back(c.nullable && i % 10 == 3 ? std::nullopt : std::optional(value));
   }
   return values;
}

TEST_P(EveryEncoding, ReadsBackThroughTheScan) {
   const EncodingCase& c = GetParam();
   IntegerColumn column{u"v", c.width, c.encoding, sampleValues(c)};
   ExtractWriter writer;
   writer.addTable(u"s", u"t", {column}, {});
   writer.addMetadataTables();
   // Encoding, width and nullability together give each case a file of its own.
   auto database = open(save(writer, "every-" + c.encoding + std::to_string(c.width) + (c.nullable ? "n" : "") + ".rvx"));
   Values expected;
   // The low width bytes of a value count, read back as a signed number of that width; the smallest
   // one is the in-band NULL marker.
   int shift = 64 - 8 * static_cast<int>(c.width);
   for (const auto& value : column.values) {
      // Reduces a value to what its width can store: 130 in one byte becomes -126. The left shift
      // is done unsigned to avoid signed overflow.
      int64_t stored = value ? static_cast<int64_t>(static_cast<uint64_t>(*value) << shift) >> shift : 0;
      // A value that wraps onto the smallest number of its width also reads as NULL, even where no
      // NULL was written: 128 in one byte becomes -128.
      bool null = !value || stored == (INT64_MIN >> shift);
      expected.push_back(null ? std::nullopt : std::optional(std::to_string(stored)));
   }
   EXPECT_EQ(readTable(database->GetSchema(u"s").GetTable(u"t")).at(u"v"), expected);
}

// Six encodings, four widths and both kinds of nullability make 48 combinations, less the four
// nullable affine ones.
std::vector<EncodingCase> encodingCases() {
   std::vector<EncodingCase> cases;
   for (const char* encoding : {"none", "for", "delta", "affine", "rle", "dict"})
      for (uint32_t width : {1u, 2u, 4u, 8u})
         for (bool nullable : {false, true})
            // NULL markers break an affine sequence: the writer refuses them.
            if (!(nullable && std::string(encoding) == "affine"))
               cases.push_back({encoding, width, nullable});
   return cases;
}

// Test names may hold only letters and digits here, so the parts are joined without separators, as
// in "for4Nullable".
INSTANTIATE_TEST_SUITE_P(Table, EveryEncoding, testing::ValuesIn(encodingCases()), [](const auto& info) {
   return info.param.encoding + std::to_string(info.param.width) + (info.param.nullable ? "Nullable" : "");
});

// Runs the call and requires an RVX_RangeError with exactly this code and text. A missing error is
// recorded without leaving the caller, so loops over cases continue; any other exception type
// passes through and fails the test.
template <typename Call>
void expectRangeError(Call call, int code, const std::string& message) {
   try {
      call();
      ADD_FAILURE() << "no error for " << message;
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), code);
      EXPECT_EQ(error.what(), message);
   }
}

TEST(DirectoryLayouts, FallBackToNamesAndReportWhatIsMissing) {
   ExtractWriter writer;
   // The bracket in the schema name stands as it is in the package paths but is escaped to \] in
   // the error messages.
   writer.addTable(u"s]", u"t", {{u"a", 4, "none", {{7}}}}, {});
   // A column file without a data file name or name reads the column name's files; a file named
   // exactly ".type" is none; of two files naming one column the later wins.
   writer.package().addFile(u"s]\\t\\b.type", bytesOf("name: b\nfactory: builtin\nbuiltin: long\n"));
   // One four-byte row holding 9, lowest byte first.
   writer.package().addFile(u"s]\\t\\b.data", {9, 0, 0, 0});
   // If this file were taken for a column, z would appear in the column names checked below.
   writer.package().addFile(u"s]\\t\\.type", bytesOf("name: z\n"));
   // Redirects a to the data of b, so a reads 9 instead of the 7 written for it above.
   writer.package().addFile(u"s]\\t\\z.type", bytesOf("name: a\nfactory: builtin\nbuiltin: long\ndata-file: b.data\n"));
   auto database = open(save(writer, "fallback.rvx"));
   DatabaseTable& table = database->GetSchema(u"s]").GetTable(u"t");
   EXPECT_EQ(table.GetColumnNames(), (ColumnNames{u"a", u"b"}));
   EXPECT_EQ(table.DescribeColumn(u"a")->GetProperty(u"type-file"), u"z.type");
   EXPECT_EQ(readTable(table), (std::map<std::u16string, Values>{{u"a", {"9"}}, {u"b", {"9"}}}));
   auto described = table.DescribeColumn(u"b");
   // The data file name is filled in from the column name although b.type does not give one; a
   // dictionary file is not made up in the same way.
   EXPECT_EQ(described->GetProperty(u"data-file"), u"b.data");
   EXPECT_FALSE(described->HasProperty(u"dict-file"));
   // As GetTable does not check the name, the error arises when the columns are listed.
   expectRangeError([&] { database->GetSchema(u"s]").GetTable(u"u").GetColumnNames(); }, 40456,
      "SimpleDatabase::GetColumnFiles: no such table: [s\\]].[u]");
   expectRangeError([&] { table.DescribeColumn(u"c"); }, 40459, "SimpleDatabase::SelectColumnProperties: no such column [s\\]].[t].[c]");
   // A schema that does not exist still has an object; its tables are asked of the package.
   EXPECT_FALSE(database->HasSchema(u"none"));
   // GetSchema returns without an error here, and HasTable is the call that throws.
   EXPECT_THROW(database->GetSchema(u"none").HasTable(u"t"), RVX_RuntimeError);
}

TEST(DatabaseProperties, ComeFromTheDatabaseFileAsTheyAre) {
   ExtractWriter described;
   described.addTable(u"s", u"t", {{u"a", 4, "none", {{1}}}}, {});
   // The line starting with # is skipped. A file that lacks versions gets none added, so owner is
   // the only property.
   described.package().addFile(u".database.type", bytesOf("# no versions\nowner: someone\n"));
   EXPECT_EQ(open(save(described, "versionless.rvx"))->GetProperties(), (PropertyMap{{u"owner", u"someone"}}));
   // Without the file: version 1.0.0; an empty package has no schemas.
   PackageWriter bare;
   // A bare directory is enough to make s a schema and t a table without columns.
   bare.addDirectory(u"s\\t");
   std::string path = (std::filesystem::temp_directory_path() / "bare.rvx").string();
   writeFile(path, bare.build());
   auto database = open(toUtf16(path));
   EXPECT_EQ(database->GetProperties(), (PropertyMap{{u"version-major", u"1"}, {u"version-minor", u"0"}, {u"version-fix", u"0"}}));
   EXPECT_EQ(database->ListSchemas(), ColumnNames{u"s"});
   EXPECT_TRUE(database->GetSchema(u"s").GetTable(u"t").GetColumnNames().empty());
   PackageWriter empty;
   writeFile(path, empty.build());
   EXPECT_TRUE(open(toUtf16(path))->ListSchemas().empty());
}

// Metadata tables written row by row: the rows (ID, ACTIVE, PARENT, NAME) of SCHEMAS, TABLES and
// COLUMNS and the property rows (ACTIVE, PARENT, KEY, VALUE) of COLUMNPROPS.
struct MetadataRows {
   // Serves both kinds of table: name is the NAME of a schema, table or column, or the KEY of a
   // property. Without a value it is written as NULL.
   struct Row {
      int64_t id;
      int64_t active;
      int64_t parent;
      std::optional<std::string> name;
   };
   // The default rows form one valid chain: column 3 belongs to table 2, which belongs to schema
   // 1, and the property rows point at column 3. Tests break or extend this chain.
   std::vector<Row> schemas{{1, 1, 0, "s"}};
   std::vector<Row> tables{{2, 1, 1, "t"}};
   std::vector<Row> columns{{3, 1, 2, "c"}};
   std::vector<Row> columnProperties{{1, 1, 3, "name"}, {2, 1, 3, "factory"}, {3, 1, 3, "builtin"}, {4, 1, 3, "data-file"}};
   // Runs parallel to columnProperties: entry i is the VALUE of property row i, so both vectors
   // have to grow together.
   std::vector<std::optional<std::string>> columnValues{"c", "builtin", "long", "c.data"};
   // Applies to the ID columns of SCHEMAS, TABLES and COLUMNS; the property tables keep eight
   // bytes.
   uint32_t idWidth = 8;

   // Writes the SYS tables by hand instead of calling addMetadataTables, so that tests can store
   // rows that are inactive, duplicated or point elsewhere.
   std::u16string write(const std::string& file) const {
      ExtractWriter writer;
      auto names = [&](const std::u16string& table, const std::vector<Row>& rows) {
         std::vector<IntegerColumn> integers{{table + u"_ID", idWidth, "none", {}}, {table + u"_ACTIVE", 1, "none", {}},
            {table + u"_PARENT", 8, "none", {}}};
         TextColumn name;
         name.name = table + u"_NAME";
         for (const Row& row : rows) {
            integers[0].values.push_back(row.id);
            integers[1].values.push_back(row.active);
            integers[2].values.push_back(row.parent);
            name.values.push_back(row.name);
         }
         writer.addTable(u"SYS", table, integers, {name});
      };
      auto properties = [&](const std::u16string& table, const std::vector<Row>& rows, const std::vector<std::optional<std::string>>& values) {
         std::vector<IntegerColumn> integers{{table + u"_ID", 8, "none", {}}, {table + u"_ACTIVE", 1, "none", {}},
            {table + u"_PARENT", 8, "none", {}}};
         TextColumn key, value;
         key.name = table + u"_KEY";
         value.name = table + u"_VALUE";
         for (size_t i = 0; i < rows.size(); ++i) {
            integers[0].values.push_back(rows[i].id);
            integers[1].values.push_back(rows[i].active);
            integers[2].values.push_back(rows[i].parent);
            key.values.push_back(rows[i].name);
            // Indexed by the property row without a check, so a value list that is too short would
            // be read past its end.
            value.values.push_back(values[i]);
         }
         writer.addTable(u"SYS", table, integers, {key, value});
      };
      names(u"SCHEMAS", schemas);
      names(u"TABLES", tables);
      names(u"COLUMNS", columns);
      // The properties of the schema and the table are fixed and refer to the ids 1 and 2, so
      // tests changing those ids would leave them without an owner.
      properties(u"SCHEMAPROPS", {{1, 1, 1, "data-file"}}, {"s"});
      properties(u"TABLEPROPS", {{1, 1, 2, "data-file"}}, {"t"});
      properties(u"COLUMNPROPS", columnProperties, columnValues);
      // Two rows of a long column, 5 and 6, stored lowest byte first.
      writer.package().addFile(u"s\\t\\c.data", {5, 0, 0, 0, 6, 0, 0, 0});
      return save(writer, file);
   }
};

TEST(MetadataTables, CountOnlyActiveRowsAndKeepTheLastProperty) {
   MetadataRows rows;
   // An inactive duplicate of the table and the column, a property row without a value, one whose
   // key was never heard of, one that an inactive row would overwrite and one a later row does.
   rows.tables.push_back({4, 0, 1, "t"});
   rows.columns.push_back({5, 0, 2, "c"});
   // An active column row whose name is NULL must not show up in the column names.
   rows.columns.push_back({6, 1, 2, std::nullopt});
   rows.columnProperties.insert(rows.columnProperties.end(), {{5, 1, 3, "comparable"}, {6, 1, 3, "never-heard-of"},
                                                                {7, 0, 3, "builtin"}, {8, 1, 3, "data-file"}});
   // The values pair with the rows above: no value for comparable, "yes" for the unknown key, and
   // "short" for the inactive builtin. If that last one counted, the eight data bytes would read
   // as 5, 0, 6, 0 instead of 5, 6.
   rows.columnValues.insert(rows.columnValues.end(), {std::nullopt, "yes", "short", "c.data"});
   auto database = open(rows.write("active.rvx"));
   EXPECT_EQ(database->ListSchemas(), ColumnNames{u"s"});
   EXPECT_EQ(database->ListTables(u"s"), ColumnNames{u"t"});
   DatabaseTable& table = database->GetSchema(u"s").GetTable(u"t");
   EXPECT_EQ(table.GetColumnNames(), ColumnNames{u"c"});
   auto column = table.DescribeColumn(u"c");
   EXPECT_EQ(column->GetProperty(u"builtin"), u"long");
   // A key outside the known vocabulary is kept and can be asked for like any other.
   EXPECT_EQ(column->GetProperty(u"never-heard-of"), u"yes");
   EXPECT_FALSE(column->HasProperty(u"comparable"));
   EXPECT_EQ(readTable(table), (std::map<std::u16string, Values>{{u"c", {"5", "6"}}}));
}

// Names are resolved from the schema down, looking for exactly one active row with the given name
// under the parent's id. Each case disturbs one step and expects the message to name the table and
// the parent id where the search ended.
TEST(MetadataTables, ReportNamesThatDoNotResolveToOneRow) {
   struct Case {
      const char* label;
      // Alters the valid default rows before they are written; call then asks the opened database.
      std::function<void(MetadataRows&)> change;
      std::function<void(SimpleDatabase&)> call;
      int code;
      std::string message;
   };
   auto columnsOfT = [](SimpleDatabase& database) { database.GetColumnNames(u"t", u"s"); };
   // A schema has no parent, so its lookup reports the largest 64-bit number in place of a parent
   // id.
   std::string any = std::to_string(~0ull);
   std::vector<Case> cases{
      {"no schema", [](MetadataRows&) {}, [](SimpleDatabase& d) { d.GetColumnNames(u"t", u"x"); }, 40460,
         "SimpleDatabase::SelectMetadataName: expected found=1, actual found=0 (fk=" + any + " name=\"x\" nameTable=\"SCHEMAS\")"},
      {"inactive table", [](MetadataRows& r) { r.tables[0].active = 0; }, columnsOfT, 40460,
         "SimpleDatabase::SelectMetadataName: expected found=1, actual found=0 (fk=1 name=\"t\" nameTable=\"TABLES\")"},
      {"two tables", [](MetadataRows& r) { r.tables.push_back({9, 1, 1, "t"}); }, columnsOfT, 40460,
         "SimpleDatabase::SelectMetadataName: expected found=1, actual found=2 (fk=1 name=\"t\" nameTable=\"TABLES\")"},
      {"table of another schema", [](MetadataRows& r) { r.tables[0].parent = 7; }, columnsOfT, 40460,
         "SimpleDatabase::SelectMetadataName: expected found=1, actual found=0 (fk=1 name=\"t\" nameTable=\"TABLES\")"},
      {"column without a data file",
         [](MetadataRows& r) {
            r.columns.push_back({8, 1, 2, "d"});
            // Column 8 gets its type but no data-file row, so the load fails when it asks for that
            // property.
            r.columnProperties.insert(r.columnProperties.end(), {{9, 1, 8, "factory"}, {10, 1, 8, "builtin"}});
            r.columnValues.insert(r.columnValues.end(), {"builtin", "long"});
         },
         [](SimpleDatabase& d) { d.LoadColumn(u"d", u"t", u"s"); }, 40070, "Column::GetProperty"},
      {"narrow ids", [](MetadataRows& r) { r.idWidth = 4; }, columnsOfT, 40461,
         "SimpleDatabase::ReadMetadata: the column SCHEMAS_ID is not 8 bytes wide"},
   };
   for (const Case& c : cases) {
      // Failures are recorded inside expectRangeError, so the label is what tells which case they
      // belong to.
      SCOPED_TRACE(c.label);
      // Fresh rows for every case keep one change from leaking into the next.
      MetadataRows rows;
      c.change(rows);
      // The file is rewritten for every case; the previous database has gone out of scope by then.
      // Opening stands outside the expected error, so it has to succeed even with the altered
      // rows.
      auto database = open(rows.write("unresolved.rvx"));
      expectRangeError([&] { c.call(*database); }, c.code, c.message);
   }
}

TEST(MetadataTables, RefuseAPackageWithoutColumnProperties) {
   ExtractWriter writer;
   writer.addTable(u"SYS", u"SCHEMAS", {{u"SCHEMAS_ID", 8, "none", {{1}}}}, {});
   // Here opening itself fails: a SYS schema holding just SCHEMAS already makes the database look
   // for the column properties, before any name is asked for.
   expectRangeError([&] { open(save(writer, "no-columnprops.rvx")); }, 40456,
      "SimpleDatabase::GetColumnFiles: no such table: [SYS].[COLUMNPROPS]");
}

}
}
