// Tests of the first-fit index choice of table scans: which index and match kind serve the bound columns and an
// order request, and whether the chosen scan delivers its rows in a column order.
#include "cts/algebra/operator/IndexChoice.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

// The tests are tables of cases run against a pure choice over index shapes, with no catalog or
// real index behind them. Columns are numbers into a five-column table, and the bound and nullable
// columns are passed as bit sets. The first test checks the chosen index, its match kind and the
// order request, which the call updates, and then compares the choice with the simpler question of
// whether an index serves at all. The second asks whether the rows of the chosen scan come in a
// given column order.
constexpr int32_t hash = IndexShape::hashKind, tree = IndexShape::treeKind, radix = IndexShape::radixTreeKind, none = IndexShape::noIndexKind;
// Columns a to e of a five-column table.
constexpr uint32_t a = 0, b = 1, c = 2, d = 3;

ColumnSet columnsOf(std::initializer_list<uint32_t> columns) {
   // Starts with five false flags, one for each column, so column numbers must stay below 5.
   ColumnSet set(5, false);
   for (uint32_t column : columns) set[column] = true;
   return set;
}

TEST(IndexChoice, PicksTheFirstFittingIndexAtEveryStep) {
   // A row gives the indexes as key columns, kind and uniqueness, then the bound columns, those
   // that may be NULL, the request and the outcome. An expected {2, 1, 1, {a, b}} is a prefix scan
   // of the second index whose last bound key column is at position 1.
   struct Case {
      std::string name;
      std::vector<IndexShape> indexes;
      std::initializer_list<uint32_t> bound;
      std::initializer_list<uint32_t> mayBeNull;
      // An empty initializer asks for no order.
      OrderRequest request;
      // matchKind 0: no index serves.
      IndexChoice expected;
      // A unique point lookup sets this even without a request, so it does not imply that an order
      // was asked for.
      bool satisfied;
   };
   const Case cases[] = {
      {"unique (a, b) with a and b bound: a point lookup, which satisfies any request", {{{a, b}, tree, true}}, {a, b}, {}, {},
       {1, 0, 0, {a, b}}, true},
      {"non-unique (a, b) with a and b bound: a scan of the whole key", {{{a, b}, tree, false}}, {a, b}, {}, {}, {3, 0, 0, {a, b}}, false},
      {"a bound, tree (a, b): a prefix scan", {{{a, b}, tree, false}}, {a}, {}, {}, {2, 0, 0, {a}}, false},
      {"(a) and (a, b) with both bound: the whole key binding more columns", {{{a}, tree, false}, {{a, b}, tree, false}}, {a, b}, {}, {},
       {3, 1, 0, {a, b}}, false},
      {"whole keys of one length: the first", {{{b}, hash, false}, {{a}, tree, false}}, {a, b}, {}, {}, {3, 0, 0, {b}}, false},
      {"hash (a, b) with only a bound: none", {{{a, b}, hash, false}}, {a}, {}, {}, {}, false},
      {"the kind without a structure serves nothing", {{{a}, none, true}}, {a}, {}, {}, {}, false},
      {"first of b on tree (a, b) with a bound: a forward scan", {{{a, b}, tree, false}}, {a}, {}, {OrderRequest::first, b, false},
       {4, 0, 0, {a}}, true},
      {"last of b: a backward scan", {{{a, b}, radix, false}}, {a}, {}, {OrderRequest::last, b, false}, {5, 0, 0, {a}}, true},
      {"rows ordered by c on (a, b, c) with a, b and d bound: the prefix scan of (a, b)", {{{a, b, c}, tree, false}}, {a, b, d}, {},
       {OrderRequest::ordered, c, false}, {2, 0, 1, {a, b}}, true},
      {"first of c there: the bound count is not c's position, the longest prefix unordered", {{{a, b, c}, tree, false}}, {a, b, d}, {},
       {OrderRequest::first, c, false}, {2, 0, 1, {a, b}}, false},
      {"rows ordered by c with only a bound: b between is not bound", {{{a, b, c}, tree, false}}, {a}, {}, {OrderRequest::ordered, c, false},
       {2, 0, 0, {a}}, false},
      {"the order request picks the second index over the first's longer prefix", {{{a, c}, tree, false}, {{a, b}, tree, false}}, {a}, {},
       {OrderRequest::first, b, false}, {4, 1, 0, {a}}, true},
      {"a request on the first key column with nothing bound is not served", {{{a, b}, tree, false}}, {}, {}, {OrderRequest::first, a, false},
       {}, false},
      {"a request on a bound column holds at once", {{{a, b}, tree, false}}, {a}, {}, {OrderRequest::first, a, false}, {2, 0, 0, {a}}, true},
      {"the longest bound prefix wins, ties keep the earlier", {{{a, d}, tree, false}, {{a, b, d}, radix, false}, {{a, b, c}, tree, false}},
       {a, b}, {}, {}, {2, 1, 1, {a, b}}, false},
      {"a tree takes no key that may be NULL", {{{a, b}, tree, false}}, {a}, {a}, {}, {}, false},
      {"a radix tree does", {{{a, b}, radix, false}}, {a}, {a}, {}, {2, 0, 0, {a}}, false},
      {"NULL keys repeat under a unique key: a scan of the whole key", {{{a}, hash, true}}, {a}, {a}, {}, {3, 0, 0, {a}}, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // chooseIndex writes the satisfied flag into the request, so it gets a copy and the constant
      // table stays as it is.
      OrderRequest request = c.request;
      IndexChoice choice;
      bool chosen = chooseIndex(c.indexes, columnsOf(c.bound), columnsOf(c.mayBeNull), request, choice);
      EXPECT_EQ(chosen, c.expected.matchKind != 0);
      EXPECT_EQ(request.satisfied, c.satisfied);
      // Without a serving index there is no choice to compare; the request's flag was still
      // checked above.
      if (!chosen) continue;
      EXPECT_EQ(choice.matchKind, c.expected.matchKind);
      EXPECT_EQ(choice.index, c.expected.index);
      // The prefix length has a meaning only for scans that bind part of the key. For whole-key
      // matches the table just holds 0, which is not compared.
      if (choice.matchKind != IndexChoice::pointLookup && choice.matchKind != IndexChoice::fullKeyScan) {
         EXPECT_EQ(choice.prefixLength, c.expected.prefixLength);
      }
      // Lists the key columns the scan binds, in key order. Bound columns outside the key, like d
      // with the index (a, b, c), do not appear.
      EXPECT_EQ(choice.columns, c.expected.columns);
   }
   // Without an order request the question whether some index serves the columns answers as the choice does.
   for (const Case& c : cases) {
      // chooseIndexForColumns takes no request, so rows with one are left out.
      if (c.request.kind != OrderRequest::none) continue;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(chooseIndexForColumns(c.indexes, columnsOf(c.bound), columnsOf(c.mayBeNull)), c.expected.matchKind != 0);
   }
}

TEST(IndexChoice, TellsWhetherTheChosenScanDeliversAnOrder) {
   // Binding a leads to a prefix scan of the tree and binding d to a point lookup in the unique
   // hash index, so the bound columns alone decide which of the two is judged.
   const std::vector<IndexShape> indexes = {{{a, b, c}, tree, false}, {{d}, hash, true}};
   struct Case {
      std::string name;
      std::initializer_list<uint32_t> bound;
      // The order of this list matters, unlike that of the bound columns, which become a set.
      std::vector<uint32_t> ordered;
      bool provided;
   };
   const Case cases[] = {
      {"the key columns after the bound prefix", {a}, {b, c}, true},
      {"a leading part of them", {a}, {b}, true},
      {"nothing to order", {a}, {}, true},
      {"a column skipped", {a}, {c}, false},
      {"out of key order", {a}, {c, b}, false},
      {"beyond the key", {a}, {b, c, d}, false},
      {"after a longer prefix", {a, b}, {c}, true},
      {"a unique point lookup finds at most one row", {d}, {b}, true},
      {"a whole non-unique key's rows come in no column order", {a, b, c}, {d}, false},
      {"no index serves", {b}, {c}, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // No column may be NULL here. With a bound at key position 0, {b, c} matches positions 1 and
      // 2 and is provided, while {c} alone skips position 1 and is not.
      EXPECT_EQ(indexProvidesOrder(indexes, columnsOf(c.bound), columnsOf({}), c.ordered, OrderRequest{}), c.provided);
   }
}

}
}
