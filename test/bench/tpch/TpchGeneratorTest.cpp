// The TPC-H generator: the same bytes for a seed on any number of threads, the row counts of the scale
// factor, keys that join, and values inside their domains.
#include "ProgramRunner.hpp"

#include "bench/tpch/TpchGenerator.hpp"
#include "bench/tpch/TpchTables.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace server::test {
namespace {

using namespace norda::tpch;

// Reads the whole file into memory and splits it twice, at line ends and then at '|'. std::getline
// yields no field after a separator that ends the line, so "5|ASIA|" and "5|ASIA" both give two
// fields, while "5||ASIA" keeps its empty middle one. Values stay text; the tests convert them
// where they need numbers.
std::vector<std::vector<std::string>> rowsOf(const boost::filesystem::path& folder, Table table) {
   std::vector<std::vector<std::string>> rows;
   std::istringstream lines(readFile(folder / tableFileName(table)));
   for (std::string line; std::getline(lines, line);) {
      auto& fields = rows.emplace_back();
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
   }
   return rows;
}

TEST(TpchGenerator, TheSeedAloneDecidesTheBytes) {
   ScratchDirectory one, many, other;
   // The braces hold the scale factor, the seed, the target folder and the number of threads.
   // Folders aside, the second run differs from the first in the threads (5 for 1) and the third
   // in the seed (8 for 7), so each comparison below has one cause.
   generateTables({0.002, 7, one.path.string(), 1});
   generateTables({0.002, 7, many.path.string(), 5});
   generateTables({0.002, 8, other.path.string(), 1});
   for (Table table : allTables()) {
      EXPECT_EQ(readFile(one.path / tableFileName(table)), readFile(many.path / tableFileName(table))) << tableName(table);
      EXPECT_NE(readFile(one.path / tableFileName(table)), readFile(other.path / tableFileName(table))) << tableName(table);
   }
}

TEST(TpchGenerator, RowsHaveTheirCountsKeysAndDomains) {
   ScratchDirectory folder;
   generateTables({0.01, 1, folder.path.string(), 0});
   ScaleFactor scale(0.01);
   auto parts = rowsOf(folder.path, Table::Part), suppliers = rowsOf(folder.path, Table::Supplier);
   auto partSupps = rowsOf(folder.path, Table::PartSupp), customers = rowsOf(folder.path, Table::Customer);
   auto orders = rowsOf(folder.path, Table::Orders), lineItems = rowsOf(folder.path, Table::LineItem);
   EXPECT_EQ(rowsOf(folder.path, Table::Region).size(), 5u);
   EXPECT_EQ(rowsOf(folder.path, Table::Nation).size(), 25u);
   EXPECT_EQ(parts.size(), static_cast<size_t>(scale.parts));
   EXPECT_EQ(suppliers.size(), static_cast<size_t>(scale.suppliers));
   EXPECT_EQ(partSupps.size(), static_cast<size_t>(scale.partSupps()));
   EXPECT_EQ(customers.size(), static_cast<size_t>(scale.customers));
   EXPECT_EQ(orders.size(), static_cast<size_t>(scale.orders));
   EXPECT_GE(lineItems.size(), orders.size());
   EXPECT_LE(lineItems.size(), orders.size() * 7);
   for (const auto& row : parts) ASSERT_EQ(row.size(), 9u);
   for (const auto& row : lineItems) ASSERT_EQ(row.size(), 16u);

   // Each part has four distinct suppliers, and every line item's part and supplier is one of those pairs.
   std::set<std::pair<std::string, std::string>> pairs;
   for (const auto& row : partSupps) pairs.emplace(row[0], row[1]);
   EXPECT_EQ(pairs.size(), partSupps.size());
   // The map points into `orders`, which must not grow while the map is in use, since that would
   // move the rows.
   std::map<std::string, const std::vector<std::string>*> orderByKey;
   for (const auto& row : orders) {
      orderByKey[row[0]] = &row;
      EXPECT_NE(std::stoll(row[1]) % 3, 0) << "customer " << row[1] << " has an order";
   }
   std::map<std::string, std::string> statuses;
   int64_t shippedBefore = 0;
   for (const auto& row : lineItems) {
      EXPECT_TRUE(pairs.contains({row[1], row[2]})) << row[1] << ", " << row[2];
      ASSERT_TRUE(orderByKey.contains(row[0]));
      // Ship, commit and receipt dates follow the order date; the flags follow the current date.
      const std::string& orderDate = (*orderByKey[row[0]])[4];
      // Dates are compared as text. That works because YYYY-MM-DD puts the larger units first at a
      // fixed width, so "1995-06-17" sorts before "1995-10-01".
      EXPECT_GT(row[10], orderDate);
      EXPECT_GT(row[12], row[10]);
      EXPECT_EQ(row[9], row[10] > "1995-06-17" ? "O" : "F");
      EXPECT_EQ(row[8] == "N", row[12] > "1995-06-17");
      // Gathers one letter per line item: an order with three lines ends up with a string such as
      // "OFO", which the loop over the orders judges.
      statuses[row[0]] += row[9];
      shippedBefore += row[10] >= "1994-01-01" && row[10] < "1995-01-01";
   }
   for (const auto& row : orders) {
      const std::string& lines = statuses[row[0]];
      // No 'O' among the letters means F, no 'F' means O, and a mixture means P: "FF" gives F,
      // "OFO" gives P.
      std::string expected = lines.find('O') == std::string::npos ? "F" : lines.find('F') == std::string::npos ? "O" : "P";
      EXPECT_EQ(row[2], expected) << "order " << row[0];
   }
   // About a seventh of the line items ship in 1994, as Q6 expects.
   EXPECT_GT(shippedBefore * 100, static_cast<int64_t>(lineItems.size()) * 10);
   EXPECT_LT(shippedBefore * 100, static_cast<int64_t>(lineItems.size()) * 20);
}

}
}
