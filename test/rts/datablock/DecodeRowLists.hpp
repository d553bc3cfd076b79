// Test support for the decoders' vector paths: lists of rows of the shapes those paths tell apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda::test {

// The row lists, by name, over a column of rowCount rows (at least 308), in the shapes the decoders' vector paths
// tell apart: ranges, lists a restriction thinned little or much, lists in no order, and rows near the column's end.
inline std::vector<std::pair<std::string, std::vector<uint32_t>>> decodeRowLists(uint32_t rowCount, std::mt19937_64& random) {
   std::vector<std::pair<std::string, std::vector<uint32_t>>> lists;
   auto add = [&](std::string name, auto keep) {
      std::vector<uint32_t> rows;
      for (uint32_t row = 0; row < rowCount; ++row)
         if (keep(row)) rows.push_back(row);
      lists.emplace_back(std::move(name), std::move(rows));
   };
   add("every row", [](uint32_t) { return true; });
   // Sixteen rows of a list a restriction thinned little mostly share one window; some groups of eight do not.
   add("nearly every row", [&](uint32_t) { return random() % 50 != 0; });
   add("every other row", [](uint32_t row) { return row % 2 == 1; });
   // Groups of eight within a sixteen-byte window of four-bit codes, but not sixteen rows.
   add("every third row", [](uint32_t row) { return row % 3 == 0; });
   // Too sparse for a window at any width.
   add("every 40th row", [](uint32_t row) { return row % 40 == 7; });
   add("the last rows", [&](uint32_t row) { return row + 45 >= rowCount; });
   std::vector<uint32_t> shuffled(rowCount);
   for (uint32_t i = 0; i < rowCount; ++i) shuffled[i] = i;
   std::shuffle(shuffled.begin(), shuffled.end(), random);
   lists.emplace_back("rows in no order", shuffled);
   // The second eight of sixteen rows lie before the first row, then after the first eight's window.
   std::vector<uint32_t> back;
   for (uint32_t row = 100; row < 108; ++row) back.push_back(row);
   for (uint32_t row = 90; row < 98; ++row) back.push_back(row);
   for (uint32_t row = 100; row < 108; ++row) back.push_back(row);
   for (uint32_t row = 300; row < 308; ++row) back.push_back(row);
   lists.emplace_back("second eight before the first row and beyond its window", back);
   return lists;
}

}
