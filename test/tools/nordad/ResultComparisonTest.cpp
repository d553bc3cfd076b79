// The comparison of two answers: numerics at nordad's scale with PostgreSQL's value rounded half away from
// zero, doubles to a relative 1e-9 (or of the magnitudes a sum adds) but not in another text form, multisets,
// ties under ORDER BY, names and types; and the ORDER BY keys read from a query's text.
#include "ResultComparison.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace server::test {
namespace {

using norda::tpch::QueryResult;

// Type OIDs as PostgreSQL numbers them; compareResults picks the kind of comparison by them.
constexpr uint32_t int4 = 23, text = 25, float8 = 701, numeric = 1700;

// Builds an answer of one column named v, with a row for each value; nullopt stands for NULL.
QueryResult result(uint32_t type, int32_t modifier, std::vector<std::optional<std::string>> values) {
   QueryResult rows{{"v"}, {type}, {modifier}, {}, "SELECT"};
   for (auto& value : values) rows.rows.push_back({value});
   return rows;
}

TEST(ResultComparison, ValuesCompareByTheirType) {
   // The modifier of numeric(15,2): precision in the upper bits, scale in the lower 16, plus 4. It
   // makes compareResults round both sides to two digits.
   const int32_t scale2 = (15 << 16 | 2) + 4;
   // The modifier is nordad's alone. With scale2, "25.4950000000000000" rounds up to "25.50" and
   // so must not equal "25.49"; with -1 the scale is read from nordad's own "2.5".
   struct Case {
      uint32_t type;
      int32_t modifier;
      std::optional<std::string> nordad, postgres;
      bool equal;
   } cases[] = {
      {numeric, scale2, "25.50", "25.4950000000000000", true},
      {numeric, scale2, "-25.50", "-25.4950000000000000", true},
      {numeric, scale2, "25.49", "25.4950000000000000", false},
      {numeric, scale2, "1.00", "0.9999", true},
      {numeric, scale2, "0.00", "-0.004", true},
      {numeric, -1, "2.5", "2.50", true},
      {float8, -1, "0.30000000000000004", "0.3", true},
      {float8, -1, "1e+10", "10000000000", false},
      {float8, -1, "1.0001", "1", false},
      {float8, -1, "Infinity", "1e300", false},
      {float8, -1, "-Infinity", "-1.7976931348623157e+308", false},
      {text, -1, "a", "a ", false},
      {text, -1, std::nullopt, "", false},
      {int4, -1, std::nullopt, std::nullopt, true},
   };
   for (const Case& c : cases) {
      // PostgreSQL's side has no modifier, so the numeric cases with scale2 also produce a note,
      // which equal() does not count.
      Comparison comparison = compareResults(result(c.type, c.modifier, {c.nordad}), result(c.type, -1, {c.postgres}), {});
      EXPECT_EQ(comparison.equal(), c.equal) << c.nordad.value_or("NULL") << " against " << c.postgres.value_or("NULL") << ": "
                                             << comparison.difference;
   }
}

// Near zero, a sum of doubles keeps what the rounding of its additions leaves, which depends on their order: it
// is compared to 1e-9 of the magnitudes summed, where those are given, and only in the column they are given for.
TEST(ResultComparison, SumsOfDoublesCompareToTheMagnitudesTheyAdd) {
   // The first three cases share a gap of about 3e-15. Unaided, the tolerance is about 1.5e-24 and
   // fails; a sum of 10 allows 1e-8 and passes; a sum of 1e-7 allows only 1e-16 and fails again.
   struct Case {
      std::string nordad, postgres;
      std::optional<double> summed;
      bool equal;
   } cases[] = {
      {"-1.5296406117057713e-15", "1.4309541206279796e-15", std::nullopt, false},
      {"-1.5296406117057713e-15", "1.4309541206279796e-15", 10.0, true},
      {"-1.5296406117057713e-15", "1.4309541206279796e-15", 1e-7, false},
      {"0", "2e-12", 5000.0, true},
      {"0.001", "0", 5000.0, false},
      {"12.5", "12.500000000001", 0.5, true},
      {"12.5", "12.5001", 1e4, false},
      {"Infinity", "1", 1e300, false},
      {"NaN", "0", 1e4, false},
      {"1e-15", "-1e-15", std::numeric_limits<double>::infinity(), false},
   };
   for (const Case& c : cases) {
      // The integer column in front puts the double at position 1, which leaves position 0 free
      // for the misplaced magnitudes.
      QueryResult nordad{{"k", "v"}, {int4, float8}, {-1, -1}, {QueryResult::Row{"1", c.nordad}}, "SELECT"};
      QueryResult postgres{{"k", "v"}, {int4, float8}, {-1, -1}, {QueryResult::Row{"1", c.postgres}}, "SELECT"};
      ComparisonRules rules, elsewhere;
      // Both rules get the same magnitude, one at the double's position and one at the integer's.
      // Without a magnitude both stay empty.
      if (c.summed) rules.summedMagnitudes[1] = *c.summed, elsewhere.summedMagnitudes[0] = *c.summed;
      Comparison comparison = compareResults(nordad, postgres, rules);
      EXPECT_EQ(comparison.equal(), c.equal) << c.nordad << " against " << c.postgres << " summing " << c.summed.value_or(0) << ": "
                                             << comparison.difference;
      // Given for another column, the magnitudes change nothing.
      EXPECT_EQ(compareResults(nordad, postgres, elsewhere).equal(), compareResults(nordad, postgres, {}).equal()) << c.nordad << " against " << c.postgres;
   }
}

// The same small answers are compared under three sets of rules: no order, an order on k, and an
// order on k cut by a limit.
TEST(ResultComparison, RowsCompareAsMultisetsOrInOrderWithTiesInAnyOrder) {
   auto rows = [](std::vector<std::pair<std::string, std::string>> values) {
      QueryResult result{{"k", "v"}, {int4, text}, {-1, -1}, {}, "SELECT"};
      for (auto& [k, v] : values) result.rows.push_back({k, v});
      return result;
   };
   // Only k is a key, so v may vary in order among rows of equal k.
   ComparisonRules ordered{std::vector<size_t>{0}, false};
   EXPECT_TRUE(compareResults(rows({{"1", "a"}, {"2", "b"}}), rows({{"2", "b"}, {"1", "a"}}), {}).equal());
   // Duplicates count in a multiset: the second row of nordad finds no partner.
   EXPECT_FALSE(compareResults(rows({{"1", "a"}, {"1", "a"}}), rows({{"1", "a"}}), {}).equal());
   // The same rows agree without keys, but here the first groups have the keys 1 and 2.
   EXPECT_FALSE(compareResults(rows({{"1", "a"}, {"2", "b"}}), rows({{"2", "b"}, {"1", "a"}}), ordered).equal());
   // The two rows with k = 1 form one group on each side and are matched regardless of their
   // order.
   EXPECT_TRUE(compareResults(rows({{"1", "a"}, {"1", "b"}, {"2", "c"}}), rows({{"1", "b"}, {"1", "a"}, {"2", "c"}}), ordered).equal());
   // The keys agree throughout, yet "x" and "b" have no partner within the tie, and without a
   // limit the last group is compared in full.
   EXPECT_FALSE(compareResults(rows({{"1", "a"}, {"1", "x"}}), rows({{"1", "b"}, {"1", "a"}}), ordered).equal());
   // A limited query may cut its last tie group at different rows.
   ComparisonRules limited{std::vector<size_t>{0}, true};
   // Both answers end in a group with k = 2, whose contents are not compared; the group before it
   // still is.
   EXPECT_TRUE(compareResults(rows({{"1", "a"}, {"2", "x"}}), rows({{"1", "a"}, {"2", "y"}}), limited).equal());
}

TEST(ResultComparison, NegativeAndPositiveZeroAreSortPeersOfDistinctText) {
   auto rows = [](std::vector<std::pair<std::string, std::string>> values) {
      QueryResult result{{"f", "v"}, {float8, text}, {-1, -1}, {}, "SELECT"};
      for (auto& [f, v] : values) result.rows.push_back({f, v});
      return result;
   };
   ComparisonRules ordered{std::vector<size_t>{0}, false};
   // The zeros form one group of two between -1 and 1. Inside it each row finds its partner by
   // text, though the servers list them the other way round.
   EXPECT_TRUE(compareResults(rows({{"-1", "a"}, {"-0", "b"}, {"0", "a"}, {"1", "c"}}), rows({{"-1", "a"}, {"0", "a"}, {"-0", "b"}, {"1", "c"}}), ordered).equal());
   // The keys tie here as well, but the texts in the group are "-0" and "0" against twice "0", so
   // one row is left over on each side.
   EXPECT_FALSE(compareResults(rows({{"-0", "a"}, {"0", "a"}}), rows({{"0", "a"}, {"0", "a"}}), ordered).equal());
   // Without keys the rule is the same: equal numbers in different text forms do not match.
   EXPECT_FALSE(compareResults(rows({{"-0", "a"}}), rows({{"0", "a"}}), {}).equal());
}

TEST(ResultComparison, DoublesWithNaNAndInfinitiesCompareAsMultisets) {
   auto doubles = [](std::vector<std::optional<std::string>> values) { return result(float8, -1, std::move(values)); };
   // Several NaNs spread between numbers, infinities and a NULL: if NaN had no fixed place in the
   // sort, the order of the input could decide the outcome.
   const std::vector<std::optional<std::string>> mixed = {"NaN", "-Infinity", "1.5", "NaN", "Infinity", std::nullopt, "-2", "NaN", "0"};
   std::vector<std::optional<std::string>> reversed(mixed.rbegin(), mixed.rend()), rotated = mixed;
   // Starts the list at its fifth value, "Infinity", as a second arrangement of the same values.
   std::rotate(rotated.begin(), rotated.begin() + 4, rotated.end());
   EXPECT_TRUE(compareResults(doubles(mixed), doubles(reversed), {}).equal());
   EXPECT_TRUE(compareResults(doubles(rotated), doubles(mixed), {}).equal());
   std::vector<std::optional<std::string>> oneLess = mixed;
   // Changes the one "Infinity" but not the row count, so the difference has to come from matching
   // values.
   oneLess[4] = "-Infinity";
   EXPECT_FALSE(compareResults(doubles(oneLess), doubles(reversed), {}).equal());
   oneLess = mixed;
   // Leaves two NaNs against three, showing that NaNs are counted one by one.
   oneLess[0] = "1.5";
   EXPECT_FALSE(compareResults(doubles(oneLess), doubles(reversed), {}).equal());
}

// Rows whose doubles differ in their last digits pair up by their other columns, even where another row's double
// lies between the two servers' values of one row.
TEST(ResultComparison, RowsWithDoublesNearAnotherRowsPairUpByTheirOtherColumns) {
   auto rows = [](std::vector<std::pair<std::string, std::string>> values) {
      QueryResult result{{"v", "k"}, {float8, int4}, {-1, -1}, {}, "SELECT"};
      for (auto& [v, k] : values) result.rows.push_back({v, k});
      return result;
   };
   // Sorted by v first, row 1 would come before row 2 on one side and after it on the other.
   // Sorted by k, each row meets its partner, 7e-15 apart where about 3e-8 is allowed.
   EXPECT_TRUE(compareResults(rows({{"-30.160000000000004", "1"}, {"-30.16", "2"}}), rows({{"-30.159999999999997", "1"}, {"-30.16", "2"}}), {}).equal());
   // The rows still pair up by k, but -30.16 and -30.17 are 0.01 apart, far beyond the tolerance.
   EXPECT_FALSE(compareResults(rows({{"-30.160000000000004", "1"}, {"-30.16", "2"}}), rows({{"-30.159999999999997", "1"}, {"-30.17", "2"}}), {}).equal());
}

TEST(ResultComparison, NamesAndTypesMustAgreeButANumericScaleIsANote) {
   // The modifier says numeric(17,4), so PostgreSQL's sixteen decimals are cut to "2.5000" and
   // match.
   QueryResult ours = result(numeric, (17 << 16 | 4) + 4, {"2.5000"});
   Comparison scaled = compareResults(ours, result(numeric, -1, {"2.5000000000000000"}), {});
   EXPECT_TRUE(scaled.equal()) << scaled.difference;
   EXPECT_EQ(scaled.notes.size(), 1u);
   QueryResult renamed = ours;
   // "2.5" is padded to "2.5000", which leaves the column name as the only difference.
   renamed.columnNames = {"avg"};
   EXPECT_FALSE(compareResults(renamed, result(numeric, -1, {"2.5"}), {}).equal());
   // The texts are equal, but a type mismatch is reported before any value is looked at.
   EXPECT_FALSE(compareResults(result(int4, -1, {"7"}), result(numeric, -1, {"7"}), {}).equal());
}

TEST(ResultComparison, OrderKeysComeFromTheLastTopLevelOrderBy) {
   // Keys are positions in the column list a, b: "order by 2, t.a" gives 1 and then 0. An unset
   // value expects no top-level ORDER BY, as when it stands in a subquery or in a literal.
   struct Case {
      const char* query;
      std::optional<std::vector<size_t>> keys;
      bool limited;
   } cases[] = {
      {"select a, b from t order by b desc, a", std::vector<size_t>{1, 0}, false},
      {"select a, b from (select a, b from t order by a) s", std::nullopt, false},
      {"select a, b from t order by 2, t.a limit 10", std::vector<size_t>{1, 0}, true},
      {"select a, b from t where b = 'order by a'", std::nullopt, false},
   };
   for (const Case& c : cases) {
      // A fresh string for each query, because rulesOf writes to it only on an error and never
      // clears it.
      std::string error;
      ComparisonRules rules = rulesOf(c.query, {"a", "b"}, error);
      EXPECT_TRUE(error.empty()) << c.query << ": " << error;
      EXPECT_EQ(rules.orderKeys, c.keys) << c.query;
      EXPECT_EQ(rules.limited, c.limited) << c.query;
   }
   std::string error;
   // The query orders by c while its only output column is a, so the key cannot be placed and the
   // error must be told.
   rulesOf("select a from t order by c", {"a"}, error);
   EXPECT_FALSE(error.empty());
}

}
}
