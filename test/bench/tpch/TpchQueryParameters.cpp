// The draws of the TPC-H queries' substitution parameters, one function of a seed per query.
#include "TpchQueryParameters.hpp"

#include "bench/tpch/TpchVocabulary.hpp"

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda::tpch {

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// A deterministic stream of choices: the engine's output is fixed by the standard, the reduction is ours (the
// standard distributions differ between libraries).
class Draw {
   public:
   // Multiplying the seed by 64 leaves room for the query numbers 1 to 22, so two queries with the
   // same seed start their engines differently: query 5 with seed 7 gives 448 + 5 = 453.
   Draw(int query, uint64_t seed) : engine(seed * 64 + static_cast<uint64_t>(query)) {}

   // Both ends are included, and each call takes one number from the engine. `low` must not exceed
   // `high`: with high = low - 1 the divisor would be 0. For uniform(60, 120) the divisor is 61,
   // so an engine output of 130 gives 60 + 130 % 61 = 68.
   int64_t uniform(int64_t low, int64_t high) { return low + static_cast<int64_t>(engine() % static_cast<uint64_t>(high - low + 1)); }

   template <typename T, size_t N>
   const T& pick(const std::array<T, N>& values) {
      return values[static_cast<size_t>(uniform(0, N - 1))];
   }

   // `count` different integers of [low, high] in the order drawn.
   std::vector<int64_t> distinct(size_t count, int64_t low, int64_t high) {
      std::vector<int64_t> all;
      for (int64_t value = low; value <= high; ++value) all.push_back(value);
      // The first `count` steps of a shuffle: step i swaps place i with one from i to the end, so
      // places already filled are left alone and nothing repeats. `count` must not exceed the size
      // of the range. distinct(2, 0, 24) draws from 25 values, then from the remaining 24.
      for (size_t i = 0; i < count; ++i) std::swap(all[i], all[i + static_cast<size_t>(uniform(0, static_cast<int64_t>(all.size() - i - 1)))]);
      all.resize(count);
      return all;
   }

   // "date 'YYYY-MM-01'" of one of `months` months from January of `year`.
   std::string firstOfMonth(int64_t year, int64_t firstMonth, int64_t months) {
      // `month` counts from 0 at January of `year`, so the division carries into later years.
      // firstOfMonth(1993, 1, 58) reaches at most 57, which is 4 years and month 10, date
      // '1997-10-01'; firstOfMonth(1993, 2, 24) runs from 1993-02 to 1995-01.
      int64_t month = firstMonth - 1 + uniform(0, months - 1);
      return date(year + month / 12, month % 12 + 1, 1);
   }

   // One word of each list, in order, joined by spaces. The draws are statements of their own: the operands
   // of + are evaluated in no fixed order.
   template <typename... Lists>
   std::string words(const Lists&... lists) {
      std::string text;
      ((text += (text.empty() ? "" : " ") + std::string(pick(lists))), ...);
      return text;
   }

   std::string brand() {
      // The first digit is drawn in a statement of its own, as two draws within one + expression
      // could happen in either order. Digits 4 and 5 give Brand#45.
      int64_t manufacturer = uniform(1, 5);
      return "Brand#" + std::to_string(manufacturer) + std::to_string(uniform(1, 5));
   }

   static std::string date(int64_t year, int64_t month, int64_t day) {
      char text[32];
      std::snprintf(text, sizeof(text), "date '%04lld-%02lld-%02lld'", static_cast<long long>(year), static_cast<long long>(month),
         static_cast<long long>(day));
      return text;
   }

   private:
   std::mt19937_64 engine;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The two edits of a date that starts a range: "date 'D' and" and "date 'D' +".
void replaceRangeStart(Edits& edits, const std::string& validation, const std::string& drawn) {
   // The queries name the start date twice, as the lower bound and as the base of an interval, so
   // the date alone would not be unique. What follows it tells the two places apart, and both
   // receive the same drawn date.
   edits.push_back({validation + " and", drawn + " and"});
   edits.push_back({validation + " +", drawn + " +"});
}

// The opening bracket comes with the first item, so `items` must not be empty. The items '13' and
// '31' become ('13', '31').
std::string listOf(const std::vector<std::string>& items) {
   std::string text;
   for (const std::string& item : items) text += (text.empty() ? "(" : ", ") + item;
   return text + ")";
}

// Each case pairs a piece of the query's text with its replacement, drawing as it goes. The order
// of the draws is part of the result: moving one draw ahead of another changes what a given seed
// produces. The pieces have to match the compacted text of variantQuery, with single spaces,
// exactly once. A number outside 1 to 22 gives no edits.
Edits drawnEdits(int query, Draw& draw, double scaleFactor) {
   Edits edits;
   switch (query) {
      case 1: edits.push_back({"interval '90' day", "interval '" + std::to_string(draw.uniform(60, 120)) + "' day"}); break;
      case 2: {
         edits.push_back({"p_size = 15", "p_size = " + std::to_string(draw.uniform(1, 50))});
         edits.push_back({"'%BRASS'", quoted(std::string("%") + draw.pick(typeMaterials))});
         // One draw serves both places, as the outer query and the subquery must name the same
         // region.
         std::string region = quoted(draw.pick(regions));
         edits.push_back({"r_name = 'EUROPE' and ps_supplycost", "r_name = " + region + " and ps_supplycost"});
         edits.push_back({"r_name = 'EUROPE' )", "r_name = " + region + " )"});
         break;
      }
      case 3: {
         edits.push_back({"c_mktsegment = 'BUILDING'", "c_mktsegment = " + quoted(draw.pick(segments))});
         std::string day = Draw::date(1995, 3, draw.uniform(1, 31));
         edits.push_back({"o_orderdate < date '1995-03-15'", "o_orderdate < " + day});
         edits.push_back({"l_shipdate > date '1995-03-15'", "l_shipdate > " + day});
         break;
      }
      case 4: replaceRangeStart(edits, "date '1993-07-01'", draw.firstOfMonth(1993, 1, 58)); break;
      case 5:
         edits.push_back({"r_name = 'ASIA'", "r_name = " + quoted(draw.pick(regions))});
         replaceRangeStart(edits, "date '1994-01-01'", Draw::date(draw.uniform(1993, 1997), 1, 1));
         break;
      case 6: {
         replaceRangeStart(edits, "date '1994-01-01'", Draw::date(draw.uniform(1993, 1997), 1, 1));
         std::string discount = "0.0" + std::to_string(draw.uniform(2, 9));
         edits.push_back({"0.06 - 0.01 and 0.06 + 0.01", discount + " - 0.01 and " + discount + " + 0.01"});
         edits.push_back({"l_quantity < 24", "l_quantity < " + std::to_string(draw.uniform(24, 25))});
         break;
      }
      case 7: {
         // Drawn as two different indexes, so the query never pairs a nation with itself. Each
         // name then appears on both sides of the "or", once as n1 and once as n2.
         std::vector<int64_t> two = draw.distinct(2, 0, static_cast<int64_t>(nations.size()) - 1);
         std::string first = quoted(nations[static_cast<size_t>(two[0])].name);
         std::string second = quoted(nations[static_cast<size_t>(two[1])].name);
         edits.push_back({"(n1.n_name = 'FRANCE' and n2.n_name = 'GERMANY') or (n1.n_name = 'GERMANY' and n2.n_name = 'FRANCE')",
            "(n1.n_name = " + first + " and n2.n_name = " + second + ") or (n1.n_name = " + second + " and n2.n_name = " + first + ")"});
         break;
      }
      case 8: {
         const Nation& nation = draw.pick(nations);
         edits.push_back({"nation = 'BRAZIL'", "nation = " + quoted(nation.name)});
         // The region follows from the nation's regionKey rather than from a draw of its own, so
         // the drawn nation lies in the region the query filters by.
         edits.push_back({"r_name = 'AMERICA'", "r_name = " + quoted(regions[static_cast<size_t>(nation.regionKey)])});
         edits.push_back({"p_type = 'ECONOMY ANODIZED STEEL'", "p_type = " + quoted(draw.words(typeSizes, typeFinishes, typeMaterials))});
         break;
      }
      case 9: edits.push_back({"'%green%'", quoted(std::string("%") + draw.pick(colors) + "%")}); break;
      case 10: replaceRangeStart(edits, "date '1993-10-01'", draw.firstOfMonth(1993, 2, 24)); break;
      case 11: {
         std::string nation = quoted(draw.pick(nations).name);
         edits.push_back({"n_name = 'GERMANY' group", "n_name = " + nation + " group"});
         edits.push_back({"n_name = 'GERMANY' )", "n_name = " + nation + " )"});
         char fraction[32];
         // Ten decimals, as in the text being replaced: scale factor 0.01 gives 0.0100000000, and
         // 1 gives back 0.0001000000. `scaleFactor` must not be 0.
         std::snprintf(fraction, sizeof(fraction), "%.10f", 0.0001 / scaleFactor);
         edits.push_back({"0.0001000000", fraction});
         break;
      }
      case 12: {
         std::vector<int64_t> two = draw.distinct(2, 0, static_cast<int64_t>(shipModes.size()) - 1);
         edits.push_back({"('MAIL', 'SHIP')",
            listOf({quoted(shipModes[static_cast<size_t>(two[0])]), quoted(shipModes[static_cast<size_t>(two[1])])})});
         replaceRangeStart(edits, "date '1994-01-01'", Draw::date(draw.uniform(1993, 1997), 1, 1));
         break;
      }
      case 13: {
         static constexpr std::array<const char*, 4> firstWords = {"special", "pending", "unusual", "express"};
         static constexpr std::array<const char*, 4> secondWords = {"packages", "requests", "accounts", "deposits"};
         std::string pattern = draw.words(firstWords, secondWords);
         // words() puts a single blank between the two words, and none of the listed words holds
         // one, so "special requests" turns into special%requests before the outer percent signs
         // are added.
         pattern[pattern.find(' ')] = '%';
         edits.push_back({"'%special%requests%'", quoted("%" + pattern + "%")});
         break;
      }
      case 14: replaceRangeStart(edits, "date '1995-09-01'", draw.firstOfMonth(1993, 1, 60)); break;
      case 15: replaceRangeStart(edits, "date '1996-01-01'", draw.firstOfMonth(1993, 1, 58)); break;
      case 16: {
         edits.push_back({"'Brand#45'", quoted(draw.brand())});
         edits.push_back({"'MEDIUM POLISHED%'", quoted(draw.words(typeSizes, typeFinishes) + "%")});
         std::vector<std::string> sizes;
         for (int64_t size : draw.distinct(8, 1, 50)) sizes.push_back(std::to_string(size));
         edits.push_back({"(49, 14, 23, 45, 19, 3, 36, 9)", listOf(sizes)});
         break;
      }
      case 17:
         edits.push_back({"'Brand#23'", quoted(draw.brand())});
         edits.push_back({"'MED BOX'", quoted(draw.words(containerSizes, containerKinds))});
         break;
      case 18: edits.push_back({"> 300", "> " + std::to_string(draw.uniform(312, 315))}); break;
      case 19: {
         // Each edit reaches into text the earlier ones leave as it was, so that a drawn value equal to a later
         // validation value is not found twice.
         const std::array<std::pair<const char*, const char*>, 3> brands = {{{"'Brand#12'", " and p_container in ('SM CASE'"},
            {"'Brand#23'", " and p_container in ('MED BAG'"}, {"'Brand#34'", " and p_container in ('LG CASE'"}}};
         for (const auto& [brand, after] : brands) edits.push_back({brand + std::string(after), quoted(draw.brand()) + after});
         struct Quantity {
            int64_t validation, low, high;
            const char* after;
         };
         const std::array<Quantity, 3> quantities = {{{1, 1, 10, " and p_size between 1 and 5"},
            {10, 10, 20, " and p_size between 1 and 10"}, {20, 20, 30, " and p_size between 1 and 15"}}};
         for (const Quantity& quantity : quantities) {
            std::string from = std::to_string(quantity.validation), to = std::to_string(draw.uniform(quantity.low, quantity.high));
            // The p_size text keeps the three branches apart. If the first branch draws 10, it
            // reads "l_quantity >= 10 and l_quantity <= 10 + 10", the same as the second branch's
            // validation text, and the p_size range behind it is what lets the next edit find its
            // own branch.
            edits.push_back({"l_quantity >= " + from + " and l_quantity <= " + from + " + 10" + quantity.after,
               "l_quantity >= " + to + " and l_quantity <= " + to + " + 10" + quantity.after});
         }
         break;
      }
      case 20:
         edits.push_back({"'forest%'", quoted(std::string(draw.pick(colors)) + "%")});
         replaceRangeStart(edits, "date '1994-01-01'", Draw::date(draw.uniform(1993, 1997), 1, 1));
         edits.push_back({"'CANADA'", quoted(draw.pick(nations).name)});
         break;
      case 21: edits.push_back({"'SAUDI ARABIA'", quoted(draw.pick(nations).name)}); break;
      case 22: {
         // A country code is a nation's key plus 10.
         std::vector<std::string> codes;
         // Keys 0 to 24 give the codes 10 to 34; seven different ones are taken, and the same list
         // goes into both places below.
         for (int64_t code : draw.distinct(7, 10, 34)) codes.push_back(quoted(std::to_string(code)));
         std::string list = listOf(codes);
         edits.push_back({"in ('13', '31', '23', '29', '30', '18', '17') and c_acctbal", "in " + list + " and c_acctbal"});
         edits.push_back({"in ('13', '31', '23', '29', '30', '18', '17') )", "in " + list + " )"});
         break;
      }
   }
   return edits;
}

}

QueryVariant drawnParameters(int query, uint64_t seed, double scaleFactor) {
   // A fresh engine per call, so nothing carries over from earlier calls and equal arguments give
   // equal variants.
   Draw draw(query, seed);
   std::string name = std::string("Q") + (query < 10 ? "0" : "") + std::to_string(query) + "_seed_" + std::to_string(seed);
   return QueryVariant{name, query, drawnEdits(query, draw, scaleFactor)};
}

}
