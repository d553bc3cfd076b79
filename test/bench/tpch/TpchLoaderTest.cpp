// The TPC-H load with the tables filled side by side on several connections: every table holds exactly the
// lines of its file, and every key of keys.sql is added once all the rows are in.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlScript.hpp"
#include "bench/tpch/TpchGenerator.hpp"
#include "bench/tpch/TpchLoader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

using namespace norda::tpch;

// The type of char(n) columns, whose text the server pads with blanks.
constexpr uint32_t blankPaddedType = 1042;

std::vector<std::string> sortedLines(const boost::filesystem::path& file) {
   std::vector<std::string> lines;
   std::ifstream in(file.string(), std::ios::binary);
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   std::sort(lines.begin(), lines.end());
   return lines;
}

// The table's rows in the files' form: the fields joined by '|', the blanks that pad char(n) values left out.
std::vector<std::string> sortedRows(SqlConnection& connection, const std::string& table) {
   std::vector<std::string> lines;
   Outcome outcome = connection.run("SELECT * FROM " + table, std::chrono::seconds(120));
   if (!outcome.ok()) {
      ADD_FAILURE() << table << ": " << outcome.error->describe();
      return lines;
   }
   const QueryResult& result = *outcome.result;
   for (const QueryResult::Row& row : result.rows) {
      std::string line;
      for (size_t column = 0; column < row.size(); ++column) {
         std::string value = row[column].value_or("NULL");
         if (result.columnTypes.at(column) == blankPaddedType) value.erase(value.find_last_not_of(' ') + 1);
         line += (column ? "|" : "") + value;
      }
      lines.push_back(std::move(line));
   }
   std::sort(lines.begin(), lines.end());
   return lines;
}

TEST(TpchLoader, TablesFilledSideBySideHoldExactlyTheirFilesAndTakeTheirKeys) {
   ScratchDirectory data;
   generateTables({0.01, 1, data.path.string(), 0});
   ServedNordad nordad({"--allow-experimental", "--experimental-index-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection connection(nordad.connectionInfo());
   LoadOptions options;
   options.dataFolder = data.path.string();
   options.tpchFolder = defaultTpchFolder();
   options.connections = 3;
   options.connectionInfo = nordad.connectionInfo();
   LoadReport report = loadDatabase(connection, options);
   for (const TableLoad& load : report.tables) {
      SCOPED_TRACE(tableName(load.table));
      ASSERT_FALSE(load.error) << load.error->describe();
      EXPECT_EQ(load.method, LoadMethod::CopyFromStdin);
      std::vector<std::string> expected = sortedLines(data.path / tableFileName(load.table));
      EXPECT_EQ(load.rows, static_cast<int64_t>(expected.size()));
      EXPECT_TRUE(sortedRows(connection, tableName(load.table)) == expected);
   }
   for (const auto& [statement, error] : report.keyErrors) ADD_FAILURE() << statement << ": " << error.describe();
}

}
}
