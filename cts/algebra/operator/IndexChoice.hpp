// The choice of the index that serves a table's scan: from the columns that "=" or "is" restrictions bind and an
// optional wish for the order of the rows, which index is looked up and how (a point lookup, a scan of a key
// prefix or of a whole key, or the first entry from a bound prefix on in either direction), and whether the
// rows an index delivers come in a given column order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norda::algebra {

// One index as the choice sees it, in index-number order.
struct IndexShape {
   // The kinds, the values of the catalog's physical index types: 1 and 2 (and any above 4) keep their entries in
   // key order, 0, 3 and 4 do not.
   static constexpr int32_t hashKind = 0, treeKind = 1, radixTreeKind = 2, oaHashKind = 3, noIndexKind = 4;
   std::vector<uint32_t> columns;
   int32_t kind = hashKind;
   // At most one row the snapshot sees holds a key, so a whole key finds one row.
   bool exactMatch = false;

   bool isOrdered() const { return kind == treeKind || kind == radixTreeKind || kind > noIndexKind; }
};

// Bit c stands for column c.
using ColumnSet = std::vector<bool>;

// A wish for the order of the delivered rows: kind 1 the least row of the column (a forward scan from the bound
// prefix), 2 the greatest (backward), 3 all rows in the column's order; 0 none. satisfied tells whether the choice
// makes it hold.
struct OrderRequest {
   static constexpr int32_t none = 0, first = 1, last = 2, ordered = 3;
   int32_t kind = none;
   uint32_t column = 0;
   bool satisfied = false;
};

struct IndexChoice {
   // 1 a point lookup of a unique key, 2 a scan of the entries with a bound key prefix, 3 a scan of the entries
   // with a whole bound key, 4 (5) the first entry in ascending (descending) key order from a bound prefix on.
   static constexpr int32_t pointLookup = 1, prefixScan = 2, fullKeyScan = 3, forwardScan = 4, backwardScan = 5;
   int32_t matchKind = 0;
   int32_t index = -1;
   // The key columns used, less one (kinds 2, 4 and 5).
   int32_t prefixLength = 0;
   // The columns whose values form the lookup key, in key order.
   std::vector<uint32_t> columns;
};

// Picks the index for the bound columns and the order request, the first that fits at every step: a unique whole
// key, then an ordered index whose key serves the request from a bound prefix, then the longest whole bound key,
// then the longest bound prefix of an ordered index (ties keep the earlier). mayBeNull marks bound columns whose key value
// may be NULL ("is"): a tree matches no NULL, and NULL keys repeat under a unique key. A request on a bound column
// holds at once and is dropped. False when no index serves.
bool chooseIndex(std::span<const IndexShape> indexes, const ColumnSet& bound, const ColumnSet& mayBeNull, OrderRequest& request,
                 IndexChoice& choice);
// Whether some index serves the bound columns (without an order request).
bool chooseIndexForColumns(std::span<const IndexShape> indexes, const ColumnSet& bound, const ColumnSet& mayBeNull);
// Whether the rows of the made choice come ordered by the columns: a point lookup finds at most one, a prefix scan
// delivers them in the order of the key columns after the prefix.
bool choiceProvidesOrder(std::span<const IndexShape> indexes, const IndexChoice& choice, std::span<const uint32_t> ordered);
// Whether the index chooseIndex picks for the bound columns and the request delivers its rows ordered by the columns.
bool indexProvidesOrder(std::span<const IndexShape> indexes, const ColumnSet& bound, const ColumnSet& mayBeNull,
                        std::span<const uint32_t> ordered, const OrderRequest& request);

}
