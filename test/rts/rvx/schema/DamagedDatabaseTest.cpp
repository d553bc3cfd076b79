// Damaged packages read through the database and a table scan: whatever byte is flipped, opening the
// package and reading every table ends in an answer or an error, never in a crash or a hang.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/Scan.hpp"
#include "rts/rvx/schema/SimpleDatabase.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace norda::rvx {
namespace {

using namespace norda::rvxwrite;

// 60 rows of every encoding and both text widths, described by directories or by metadata tables.
std::vector<uint8_t> samplePackage(bool metadata) {
   std::vector<IntegerColumn> integers = {{u"id", 4, "affine", {}}, {u"g", 2, "for", {}}, {u"ts", 8, "delta", {}},
      {u"flag", 1, "rle", {}}, {u"day", 4, "dict", {}}};
   TextColumn name, label;
   name.name = u"name";
   label.name = u"label";
   label.scale = 2;
   for (int64_t i = 1; i <= 60; ++i) {
      integers[0].values.push_back(i);
      integers[1].values.push_back(i % 7 ? std::optional<int64_t>(i % 50) : std::nullopt);
      integers[2].values.push_back(1'700'000'000'000 + i * 1000 + i % 3);
      integers[3].values.push_back(i / 40);
      integers[4].values.push_back(19000 + i % 12);
      name.values.push_back(i % 5 ? std::optional("n" + std::to_string(i % 13)) : std::nullopt);
      label.values.push_back("l" + std::to_string(i % 3));
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"sales", integers, {name, label});
   if (metadata) writer.addMetadataTables();
   return writer.package().build();
}

// Reads every table of every schema to the end, its values through the types; at most a bounded
// number of rows per table, so that a damaged size cannot keep the test busy.
void readEverything(const std::u16string& path) {
   InitializeTypeSystem();
   SimpleDatabase database(path);
   for (const std::u16string& schemaName : database.ListSchemas()) {
      DatabaseSchema& schema = database.GetSchema(schemaName);
      for (const std::u16string& tableName : database.ListTables(schemaName)) {
         DatabaseTable& table = schema.GetTable(tableName);
         std::map<std::u16string, std::shared_ptr<Column>> columns;
         for (const std::u16string& name : table.GetColumnNames()) columns[name] = table.LoadColumn(name);
         auto leaf = std::make_shared<LeafTable>(tableName, columns, 0, ~0ull);
         Scan scan(leaf, leaf->GetColumnNames());
         for (uint64_t seen = 0; seen < 100000;) {
            uint32_t rows = scan.Next(1024);
            if (!rows) break;
            seen += rows;
            for (const auto& [name, column] : columns) {
               input_column in = column->GetInput(0);
               for (uint32_t row = 0; row < rows; ++row) {
                  typed_value value;
                  column->GetType()->fetch(in, row, value);
               }
            }
         }
      }
   }
}

// How reading ended: "ok", or the kind of error.
std::string outcome(const std::u16string& path) {
   try {
      readEverything(path);
      return "ok";
   } catch (const RuntimeException& error) {
      return "sqlstate " + toString(error.state);
   } catch (const RVX_RuntimeError& error) {
      return "rvx " + std::to_string(error.getCode());
   } catch (const RVX_LogicError& error) {
      return "rvx logic " + std::to_string(error.getCode());
   }
}

class DamagedDatabase : public testing::TestWithParam<bool> {};

TEST_P(DamagedDatabase, EveryFlippedByteGivesAnAnswerOrAnError) {
   std::vector<uint8_t> intact = samplePackage(GetParam());
   std::string path = (std::filesystem::temp_directory_path() / "damaged-database.rvx").string();
   writeFile(path, intact);
   ASSERT_EQ(outcome(toUtf16(path)), "ok");
   std::map<std::string, size_t> endings;
   // Every byte of the header, then every 11th: each part of the file (node tree, property files,
   // stream headers, values, heaps) is hit many times.
   for (size_t at = 0; at < intact.size(); at += at < 64 ? 1 : 11) {
      std::vector<uint8_t> damaged = intact;
      damaged[at] ^= 0xFF;
      writeFile(path, damaged);
      ++endings[outcome(toUtf16(path))];
   }
   // Flips in the header and the node tree are found.
   EXPECT_GT(endings.size(), 1u);
   for (size_t length : {size_t(0), size_t(27), intact.size() / 3, intact.size() - 1}) {
      writeFile(path, std::vector<uint8_t>(intact.begin(), intact.begin() + length));
      EXPECT_NE(outcome(toUtf16(path)), "ok") << "cut to " << length;
   }
   writeFile(path, std::vector<uint8_t>(intact.size(), 0));
   EXPECT_NE(outcome(toUtf16(path)), "ok");
}

INSTANTIATE_TEST_SUITE_P(DirectoriesAndMetadata, DamagedDatabase, testing::Bool(),
   [](const auto& info) { return info.param ? "Metadata" : "Directories"; });

}
}
