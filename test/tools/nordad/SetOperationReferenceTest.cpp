// UNION, INTERSECT and EXCEPT with and without ALL on random rows against a naive computation over multisets of
// rows: a small pair of tables whose rows repeat often, and a large pair whose inputs and result scans run in
// parallel, both with NULLs in every column and strings longer than their inline form.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

using namespace norda::tpch;
using namespace std::chrono_literals;

using Row = std::pair<std::optional<std::string>, std::optional<std::string>>;
// Each row with its number of copies.
using Bag = std::map<Row, uint64_t>;

// rows rows over about keys distinct values per column, a tenth of the values NULL.
std::vector<Row> randomRows(std::mt19937_64& random, size_t rows, int keys) {
   std::uniform_int_distribution<int> value(0, keys - 1), percent(0, 99);
   std::vector<Row> result;
   for (size_t i = 0; i < rows; ++i) {
      Row row;
      if (percent(random) >= 10) row.first = std::to_string(value(random) - keys / 2);
      // Every third string is too long to be stored inline.
      if (percent(random) >= 10) {
         int v = value(random);
         row.second = (v % 3 == 0 ? "a longer string value " : "s") + std::to_string(v);
      }
      result.push_back(std::move(row));
   }
   return result;
}

Bag bagOf(const std::vector<Row>& rows) {
   Bag bag;
   for (const Row& row : rows) ++bag[row];
   return bag;
}

// The operation on the multisets, with NULL equal to NULL.
Bag expected(const std::string& operation, const Bag& left, const Bag& right) {
   Bag result;
   auto count = [](const Bag& bag, const Row& row) {
      auto found = bag.find(row);
      return found == bag.end() ? uint64_t{0} : found->second;
   };
   if (operation == "UNION" || operation == "UNION ALL") {
      for (const Bag* side : {&left, &right})
         for (const auto& [row, copies] : *side) result[row] = operation == "UNION" ? 1 : result[row] + copies;
      return result;
   }
   for (const auto& [row, copies] : left) {
      uint64_t other = count(right, row), kept = 0;
      if (operation == "INTERSECT") kept = other > 0;
      if (operation == "INTERSECT ALL") kept = std::min(copies, other);
      if (operation == "EXCEPT") kept = other == 0;
      if (operation == "EXCEPT ALL") kept = copies > other ? copies - other : 0;
      if (kept) result[row] = kept;
   }
   return result;
}

std::string copyText(const std::vector<Row>& rows) {
   std::string text;
   for (const Row& row : rows) text += row.first.value_or("\\N") + '\t' + row.second.value_or("\\N") + '\n';
   return text;
}

class SetOperationReference : public testing::Test {
   protected:
   void SetUp() override {
      nordad = std::make_unique<ServedNordad>();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
      try {
         connection = std::make_unique<SqlConnection>(nordad->connectionInfo());
      } catch (const norda::RuntimeException& error) {
         FAIL() << error.getDebugStringRepresentation();
      }
   }

   // Creates the table and fills it with the rows.
   void load(const std::string& table, const std::vector<Row>& rows) {
      Outcome created = connection->run("CREATE TABLE " + table + " (x integer, y text)", 60s);
      ASSERT_TRUE(created.ok()) << created.error->describe();
      std::istringstream data(copyText(rows));
      Outcome copied = connection->copyIn("COPY " + table + " FROM STDIN", data, 5min);
      ASSERT_TRUE(copied.ok()) << copied.error->describe();
   }

   // Every operation in both directions answers the naive computation's rows.
   void expectNaiveAnswers(const std::string& left, const std::vector<Row>& leftRows, const std::string& right,
                           const std::vector<Row>& rightRows) {
      const Bag bags[] = {bagOf(leftRows), bagOf(rightRows)};
      const std::string tables[] = {left, right};
      for (const char* operation : {"UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"})
         for (int first : {0, 1}) {
            std::string query =
               "SELECT x, y FROM " + tables[first] + " " + operation + " SELECT x, y FROM " + tables[1 - first];
            Outcome answer = connection->run(query, 5min);
            ASSERT_TRUE(answer.ok()) << query << ": " << answer.error->describe();
            Bag got;
            for (const QueryResult::Row& row : answer.result->rows) {
               ASSERT_EQ(row.size(), 2u) << query;
               ++got[Row(row[0], row[1])];
            }
            EXPECT_TRUE(got == expected(operation, bags[first], bags[1 - first])) << query;
         }
   }

   std::unique_ptr<ServedNordad> nordad;
   std::unique_ptr<SqlConnection> connection;
};

TEST_F(SetOperationReference, SmallTablesOfManyDuplicates) {
   std::mt19937_64 random(20261228);
   std::vector<Row> p = randomRows(random, 600, 12), q = randomRows(random, 400, 15);
   load("p", p);
   load("q", q);
   expectNaiveAnswers("p", p, "q", q);
}

TEST_F(SetOperationReference, LargeTablesRunInParallel) {
   std::mt19937_64 random(1228);
   std::vector<Row> p = randomRows(random, 150000, 300), q = randomRows(random, 120000, 350);
   load("p", p);
   load("q", q);
   expectNaiveAnswers("p", p, "q", q);
}

}
}
