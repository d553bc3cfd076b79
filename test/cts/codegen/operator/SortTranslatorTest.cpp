// Tests of ORDER BY compiled to code and run in the VM and as machine code over VALUES lists: random rows with NULLs,
// duplicates, NaNs and long strings sorted by several keys of mixed types, directions and NULL placements, with
// LIMIT, OFFSET and DISTINCT over leading keys, against a stable sort of the same rows; the order of every
// storable type; a LIMIT without keys; and the refusals of what cannot be sorted yet.
#include "cts/codegen/querycompilation/SortTranslator.hpp"

#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/LimitTranslator.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "ir/VMBackend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::BackendKind;
using test::backendOf;

// A value as text; strings as their bytes.
std::string textOf(const norda::SqlValue& value) {
   if (value.isNull()) return "NULL";
   if (!value.getType().isDynamicString()) return value.toString(nullptr);
   RuntimeString string = value.getRuntimeString();
   return std::string(string.data(), string.length());
}

// The rows the root reads from the plan's operator, each the given columns as text joined by '|', in order. Every
// execution of the compiled query gives the same.
std::vector<std::string> rowsOf(std::unique_ptr<algebra::Operator> tree, std::vector<const algebra::IU*> ius, BackendKind backend) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      std::string text;
      for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + textOf(row[i]);
      rows.push_back(text);
   });
   const size_t columns = ius.size();
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::vector<std::string>(columns));
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, backendOf(backend));
   test::QueryRun run;
   run.run(*query);
   std::vector<std::string> first = rows;
   rows.clear();
   run.run(*query);
   EXPECT_EQ(rows, first);
   return rows;
}

// The rows of the sort's result: the root reads the first outputColumns columns of the VALUES list below the sort.
std::vector<std::string> sortedRows(const std::string& plan, BackendKind backend, size_t outputColumns = 1) {
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   std::vector<const algebra::IU*> ius;
   for (size_t i = 0; i < outputColumns; ++i) ius.push_back(slots[i]->get());
   return rowsOf(std::move(tree), std::move(ius), backend);
}

// The first columns of the VALUES list's rows, in the list's order.
std::vector<std::string> listedRows(const std::string& input, BackendKind backend, size_t columns) {
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(input);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   tree->getProducedIUs(slots);
   std::vector<const algebra::IU*> ius;
   for (size_t i = 0; i < columns; ++i) ius.push_back(slots[i]->get());
   return rowsOf(std::move(tree), std::move(ius), backend);
}

// The sorted rows of the plan's one column as the debug target prints them, NULL as "NULL".
std::vector<std::string> printedRows(const std::string& plan, BackendKind backend) {
   Thread::markStackBase();
   DebugConsumer consumer(false);
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::vector<const algebra::IU*>{slots[0]->get()},
                                                          std::vector<std::string>{});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, backendOf(backend));
   test::QueryRun run;
   testing::internal::CaptureStderr();
   try {
      run.run(*query);
   } catch (...) {
      testing::internal::GetCapturedStderr();
      throw;
   }
   std::istringstream printed(testing::internal::GetCapturedStderr());
   std::vector<std::string> rows;
   for (std::string line; std::getline(printed, line);) rows.push_back(line);
   return rows;
}

// One random row: its number, a nullable bigint, a nullable text, a nullable double and an integer.
struct Row {
   int64_t id;
   std::optional<int64_t> a;
   std::optional<std::string> b;
   std::optional<double> c;
   int32_t d;
};

std::string constant(const char* type, const std::string& value) {
   return R"({"expression": "const", "value": {"type": [")" + std::string(type) + R"(", "nullable"], "value": )" + value + "}}";
}
std::string nullOf(const char* type) {
   return R"({"expression": "const", "value": {"type": [")" + std::string(type) + R"(", "nullable"], "null": true}})";
}

std::string valuesOf(const std::vector<Row>& rows) {
   std::string list;
   for (const Row& row : rows) {
      list += list.empty() ? "[" : ", [";
      list += R"({"expression": "const", "value": {"type": ["BigInt"], "value": )" + std::to_string(row.id) + "}}, ";
      list += (row.a ? constant("BigInt", std::to_string(*row.a)) : nullOf("BigInt")) + ", ";
      list += (row.b ? constant("Varchar", "\"" + *row.b + "\"") : nullOf("Varchar")) + ", ";
      list += (row.c ? constant("Double", std::to_string(std::bit_cast<int64_t>(*row.c))) : nullOf("Double")) + ", ";
      list += R"({"expression": "const", "value": {"type": ["Integer"], "value": )" + std::to_string(row.d) + "}}]";
   }
   return R"({"operator": "tableconstruction", "output": [["id", ["BigInt"]], ["a", ["BigInt", "nullable"]], ["b", ["Varchar", "nullable"]], )"
          R"(["c", ["Double", "nullable"]], ["d", ["Integer"]]], "values": [)" +
          list + "]}";
}

struct Key {
   char column;
   bool descending;
   bool nullsFirst;
};

// PostgreSQL's order of one column's values, NULL aside: NaN above every double, -0 equal to 0, strings by bytes.
template <class T>
int compareValues(const T& x, const T& y) {
   if constexpr (std::is_same_v<T, double>) {
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
   }
   return (y < x) - (x < y);
}

template <class T>
int compareNullable(const std::optional<T>& x, const std::optional<T>& y, bool nullsFirst) {
   if (!x || !y) return (!x && !y) ? 0 : ((!x) == nullsFirst ? -1 : 1);
   return compareValues(*x, *y);
}

int compareOn(const Row& left, const Row& right, const Key& key) {
   // A descending key orders the other way, its NULL placement kept.
   auto directed = [&](int order, bool oneNull) { return key.descending && !oneNull ? -order : order; };
   switch (key.column) {
      case 'a': return directed(compareNullable(left.a, right.a, key.nullsFirst), !left.a != !right.a);
      case 'b': return directed(compareNullable(left.b, right.b, key.nullsFirst), !left.b != !right.b);
      case 'c': return directed(compareNullable(left.c, right.c, key.nullsFirst), !left.c != !right.c);
      default: return directed(compareValues(left.d, right.d), false);
   }
}

int compareRows(const Row& left, const Row& right, const std::vector<Key>& keys, size_t count) {
   for (size_t i = 0; i < count; ++i)
      if (int order = compareOn(left, right, keys[i])) return order;
   return 0;
}

// The reference: a stable sort of the rows, the first row of every run of rows equal on the leading distinct
// keys, then the offset and the count.
std::vector<Row> referenceOf(std::vector<Row> rows, const std::vector<Key>& keys, uint64_t count, uint64_t offset, uint32_t distinct) {
   std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return compareRows(x, y, keys, keys.size()) < 0; });
   if (distinct)
      rows.erase(std::unique(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return compareRows(x, y, keys, distinct) == 0; }),
                 rows.end());
   rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(offset, rows.size())));
   if (count && rows.size() > count) rows.resize(count);
   return rows;
}

std::string sortOf(const std::string& input, const std::vector<Key>& keys, uint64_t count, uint64_t offset, uint32_t distinct) {
   std::string order;
   for (const Key& key : keys)
      order += std::string(order.empty() ? "" : ", ") + R"({"value": {"expression": "iuref", "iu": ")" + key.column + R"("}, "descending": )" +
               (key.descending ? "true" : "false") + R"(, "nullFirst": )" + (key.nullsFirst ? "true" : "false") + "}";
   return R"({"operator": "sort", "input": )" + input + R"(, "order": [)" + order + R"(], "count": )" + std::to_string(count) +
          R"(, "offset": )" + std::to_string(offset) + R"(, "distinct": )" + std::to_string(distinct) + "}";
}

std::vector<Row> randomRows(size_t count, uint64_t seed) {
   const char* strings[] = {"", "a", "ab", "abc", "b", "zeta", "\xc3\xa9t\xc3\xa9", "a much longer string than twelve bytes",
                            "a much longer string than twelve bytes!", "a much longer string", "Z"};
   const double doubles[] = {0.0, -0.0, 1.5, -2.25, 1e300, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 3.0};
   std::mt19937_64 random(seed);
   std::vector<Row> rows;
   for (size_t i = 0; i < count; ++i) {
      Row row{static_cast<int64_t>(i), std::nullopt, std::nullopt, std::nullopt, static_cast<int32_t>(random() % 4)};
      if (random() % 7) row.a = static_cast<int64_t>(random() % 9) - 4;
      if (random() % 7) row.b = strings[random() % std::size(strings)];
      if (random() % 7) row.c = doubles[random() % std::size(doubles)];
      rows.push_back(row);
   }
   return rows;
}

TEST(SortTranslatorTest, RandomRowsComeOutAsAStableSortOfThemOrdersThemUnderLimitOffsetAndDistinct) {
   const std::vector<Row> rows = randomRows(240, 17);
   const std::vector<std::vector<Key>> orders = {
      {{'a', false, false}, {'b', true, true}, {'c', false, false}},
      {{'b', false, true}, {'d', true, false}},
      {{'c', true, true}, {'a', false, true}},
      {{'d', false, false}, {'a', true, false}, {'b', false, false}, {'c', true, false}},
   };
   struct Fields {
      uint64_t count, offset;
      uint32_t distinct;
   };
   // Results of about as many rows as the walk over the sorted tuples reads ahead, and the last rows alone.
   const Fields fields[] = {{0, 0, 0}, {7, 0, 0}, {5, 3, 0}, {0, 4, 0}, {0, 0, 1}, {0, 0, 2}, {6, 2, 1}, {1000, 0, 0}, {0, 1000, 0}, {3, 0, 2},
                            {16, 0, 0}, {17, 0, 0}, {0, 223, 0}, {0, 224, 0}, {0, 239, 0}, {15, 1, 1}};
   const std::string input = valuesOf(rows);
   for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode}) {
      for (const auto& keys : orders) {
         for (const Fields& f : fields) {
            SCOPED_TRACE(testing::Message() << (backend == BackendKind::VM ? "VM" : "machine code") << ", keys from " << keys[0].column << ", count "
                                            << f.count << ", offset " << f.offset << ", distinct " << f.distinct);
            std::vector<std::string> ids = sortedRows(sortOf(input, keys, f.count, f.offset, f.distinct), backend);
            std::vector<Row> expected = referenceOf(rows, keys, f.count, f.offset, f.distinct);
            ASSERT_EQ(ids.size(), expected.size());
            std::vector<bool> seen(rows.size());
            for (size_t i = 0; i < ids.size(); ++i) {
               const Row& got = rows.at(std::stoul(ids[i]));
               EXPECT_FALSE(seen[got.id]) << "row " << got.id << " twice";
               seen[got.id] = true;
               // Rows equal on every key may come in any order; their keys may not.
               EXPECT_EQ(compareRows(got, expected[i], keys, keys.size()), 0) << "position " << i << ": row " << got.id << " for row " << expected[i].id;
            }
         }
      }
   }
}

// The sort stores its keys first and behind them the columns its consumer reads that no key holds in their own type:
// here a computed key (d as text), a key column (b) handed on from its key, and columns only carried (id, a). Every
// row comes back whole, with NULLs and strings of both forms, in the keys' order.
TEST(SortTranslatorTest, EveryColumnComesBackWholeBehindComputedAndPlainKeys) {
   const std::vector<Row> rows = randomRows(160, 29);
   const std::string input = valuesOf(rows);
   const std::string dAsText = R"({"expression": "cast", "value": {"expression": "iuref", "iu": "d"}, "type": ["Varchar", "nullable"], "errorHandling": "trap"})";
   for (uint32_t distinct : {0u, 2u}) {
      const std::string plan = R"({"operator": "sort", "input": )" + input + R"(, "order": [{"value": )" + dAsText +
                               R"(, "descending": false, "nullFirst": false}, {"value": {"expression": "iuref", "iu": "b"}, "descending": true, )"
                               R"("nullFirst": false}], "count": 0, "offset": 0, "distinct": )" +
                               std::to_string(distinct) + "}";
      for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode}) {
         SCOPED_TRACE(testing::Message() << (backend == BackendKind::VM ? "VM" : "machine code") << ", distinct " << distinct);
         // The callback target reads bigints and strings: id, a and b.
         const std::vector<std::string> listed = listedRows(input, backend, 3);
         const std::vector<std::string> sorted = sortedRows(plan, backend, 3);
         const std::vector<Key> keys = {{'d', false, false}, {'b', true, false}};
         const std::vector<Row> expected = referenceOf(rows, keys, 0, 0, distinct);
         ASSERT_EQ(sorted.size(), expected.size());
         for (size_t i = 0; i < sorted.size(); ++i) {
            const uint64_t id = std::stoul(sorted[i].substr(0, sorted[i].find('|')));
            ASSERT_LT(id, listed.size());
            EXPECT_EQ(sorted[i], listed[id]) << "position " << i;
            EXPECT_EQ(compareRows(rows[id], expected[i], keys, keys.size()), 0) << "position " << i << ": row " << id << " for row " << expected[i].id;
         }
      }
   }
}

// A VALUES list of one column of the type with the constants, each a JSON value or null.
std::string columnOf(const std::string& type, const std::vector<std::string>& values) {
   std::string list;
   for (const std::string& value : values)
      list += (list.empty() ? "[" : ", [") + std::string(R"({"expression": "const", "value": {"type": [)") + type + "], " +
              (value == "null" ? std::string(R"("null": true)") : R"("value": )" + value) + "}}]";
   return R"({"operator": "tableconstruction", "output": [["v", [)" + type + "]]], \"values\": [" + list + "]}";
}

TEST(SortTranslatorTest, EveryStorableTypeSortsInItsOrderWithNullsAtTheirPlace) {
   struct Case {
      const char* name;
      std::string type;
      std::vector<std::string> values;
      // Ascending with NULLs last, as PostgreSQL orders them.
      std::vector<std::string> ascending;
   };
   const Case cases[] = {
      {"smallint", R"("SmallInt", "nullable")", {"3", "null", "-32768", "32767", "0"}, {"-32768", "0", "3", "32767", "NULL"}},
      {"integer", R"("Integer", "nullable")", {"7", "-7", "null", "2147483647", "-2147483648"}, {"-2147483648", "-7", "7", "2147483647", "NULL"}},
      {"bigint", R"("BigInt", "nullable")", {"5", "-9223372036854775808", "9223372036854775807", "null", "5"},
       {"-9223372036854775808", "5", "5", "9223372036854775807", "NULL"}},
      {"numeric", R"("Numeric", 10, 2, "nullable")", {"250", "-125", "null", "5", "0"}, {"-1.25", "0.00", "0.05", "2.50", "NULL"}},
      {"double precision", R"("Double", "nullable")",
       {std::to_string(std::bit_cast<int64_t>(2.5)), std::to_string(std::bit_cast<int64_t>(std::numeric_limits<double>::quiet_NaN())), "null",
        std::to_string(std::bit_cast<int64_t>(-0.5)), std::to_string(std::bit_cast<int64_t>(-std::numeric_limits<double>::infinity()))},
       {"-Infinity", "-0.5", "2.5", "NaN", "NULL"}},
      {"text", R"("Varchar", "nullable")", {"\"pear\"", "\"apple\"", "null", "\"Apple\"", "\"apples and pears beyond twelve\""},
       {"Apple", "apple", "apples and pears beyond twelve", "pear", "NULL"}},
      {"character", R"("Char", 5, "nullable")", {"\"b\"", "null", "\"a\"", "\"ab\""}, {"a    ", "ab   ", "b    ", "NULL"}},
      {"varchar", R"("Varchar", 8, "nullable")", {"\"x\"", "\"\"", "null", "\"xy\""}, {"", "x", "xy", "NULL"}},
      {"date", R"("Date", "nullable")", {"2459000", "null", "2440588", "2451545"}, {"1970-01-01", "2000-01-01", "2020-05-30", "NULL"}},
      {"boolean", R"("Bool", "nullable")", {"true", "null", "false", "true"}, {"f", "t", "t", "NULL"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string input = columnOf(c.type, c.values);
      auto ordered = [&](bool descending, bool nullsFirst) {
         return R"({"operator": "sort", "input": )" + input + R"(, "order": [{"value": {"expression": "iuref", "iu": "v"}, "descending": )" +
                (descending ? "true" : "false") + R"(, "nullFirst": )" + (nullsFirst ? "true" : "false") + R"(}], "count": 0, "offset": 0, "distinct": 0})";
      };
      std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
      for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode}) {
         EXPECT_EQ(printedRows(ordered(false, false), backend), c.ascending);
         // PostgreSQL's default for DESC: NULLs first.
         EXPECT_EQ(printedRows(ordered(true, true), backend), descending);
      }
   }
}

std::string numbersOf(uint64_t rows) {
   std::vector<std::string> values;
   for (uint64_t i = 1; i <= rows; ++i) values.push_back(std::to_string(i));
   return columnOf(R"("BigInt")", values);
}

TEST(SortTranslatorTest, AnOffsetWithoutKeysSkipsRowsAndALimitWithoutTheLimitTranslatorKeepsTheFirst) {
   auto rowsOf = [](uint64_t rows, uint64_t count, uint64_t offset) {
      return sortedRows(R"({"operator": "sort", "input": )" + numbersOf(rows) + R"(, "order": [], "count": )" + std::to_string(count) +
                           R"(, "offset": )" + std::to_string(offset) + R"(, "distinct": 0})",
                        BackendKind::VM);
   };
   EXPECT_EQ(rowsOf(10, 0, 7), (std::vector<std::string>{"8", "9", "10"}));
   EXPECT_EQ(rowsOf(5, 0, 5), std::vector<std::string>{});
   EXPECT_EQ(rowsOf(3, 0, 5), std::vector<std::string>{});
   EXPECT_EQ(rowsOf(10, 2, 3), (std::vector<std::string>{"4", "5"}));
   // A count and an offset whose sum exceeds 64 bits keep every row after the offset.
   EXPECT_EQ(rowsOf(4, std::numeric_limits<uint64_t>::max(), 2), (std::vector<std::string>{"3", "4"}));
   norda::test::ScopedSetting<bool> off(useOptimizedLimit, false);
   EXPECT_EQ(rowsOf(50, 10, 0), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

TEST(SortTranslatorTest, AKeyOfTheUnknownTypeIsNullForEveryRowAndDecidesNothing) {
   std::string list;
   for (int64_t n : {2, 3, 1}) {
      list += std::string(list.empty() ? "[" : ", [") + R"({"expression": "const", "value": {"type": ["Unknown", "nullable"], "null": true}}, )" +
              R"({"expression": "const", "value": {"type": ["BigInt"], "value": )" + std::to_string(n) + "}}]";
   }
   const std::string input = R"({"operator": "tableconstruction", "output": [["u", ["Unknown", "nullable"]], ["n", ["BigInt"]]], "values": [)" + list + "]}";
   const std::string plan = R"({"operator": "sort", "input": )" + input +
                            R"(, "order": [{"value": {"expression": "iuref", "iu": "u"}, "descending": false, "nullFirst": false}, )"
                            R"({"value": {"expression": "iuref", "iu": "n"}, "descending": true, "nullFirst": true}], "count": 0, "offset": 0, "distinct": 0})";
   // The root reads the list's second column, the number.
   Thread::markStackBase();
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { rows.push_back(textOf(row[0])); });
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::vector<const algebra::IU*>{slots[1]->get()}, std::vector<std::string>{"n"});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
   test::QueryRun run;
   run.run(*query);
   EXPECT_EQ(rows, (std::vector<std::string>{"3", "2", "1"}));
}

TEST(SortTranslatorTest, ValuesWithoutAnOrderAreRefusedWhenTheQueryIsCompiled) {
   const std::string input = columnOf(R"("Interval", "nullable")", {R"(1, "value2": 0)"});
   std::string plan = R"({"operator": "sort", "input": )" + input +
                      R"(, "order": [{"value": {"expression": "iuref", "iu": "v"}, "descending": false, "nullFirst": false}], "count": 0, "offset": 0, "distinct": 0})";
   EXPECT_EQ(ir::test::sqlstateOf([&] { sortedRows(plan, BackendKind::VM); }), "0A000");
}

}
}
