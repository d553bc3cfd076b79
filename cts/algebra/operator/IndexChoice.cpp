// The first-fit index choice of table scans and the order its choices deliver.
#include "cts/algebra/operator/IndexChoice.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

bool has(const ColumnSet& set, uint32_t column) { return column < set.size() && set[column]; }

// Whether the index can take a key value for the column: it is bound, and a tree is not asked for NULL.
bool keyable(const IndexShape& index, const ColumnSet& bound, const ColumnSet& mayBeNull, uint32_t column) {
   return has(bound, column) && !(index.kind == IndexShape::treeKind && has(mayBeNull, column));
}

bool allKeyable(const IndexShape& index, const ColumnSet& bound, const ColumnSet& mayBeNull, size_t count) {
   for (size_t i = 0; i < count; ++i)
      if (!keyable(index, bound, mayBeNull, index.columns[i])) return false;
   return true;
}

std::vector<uint32_t> leading(const IndexShape& index, size_t count) { return {index.columns.begin(), index.columns.begin() + count}; }

}

bool chooseIndex(std::span<const IndexShape> indexes, const ColumnSet& bound, const ColumnSet& mayBeNull, OrderRequest& request,
                 IndexChoice& choice) {
   // An order column fixed by an equality is in order whatever the index.
   if (request.kind != OrderRequest::none && has(bound, request.column)) {
      request.kind = OrderRequest::none;
      request.satisfied = true;
   }
   for (size_t i = 0; i < indexes.size(); ++i) {
      const IndexShape& index = indexes[i];
      if (!index.exactMatch || index.kind == IndexShape::noIndexKind || index.columns.empty() ||
          !allKeyable(index, bound, mayBeNull, index.columns.size()))
         continue;
      // A NULL key may repeat under a unique key: that is no point lookup.
      if (std::any_of(index.columns.begin(), index.columns.end(), [&](uint32_t column) { return has(mayBeNull, column); })) continue;
      choice = {IndexChoice::pointLookup, static_cast<int32_t>(i), 0, index.columns};
      request.satisfied = true;
      return true;
   }
   if (request.kind != OrderRequest::none) {
      size_t boundCount = static_cast<size_t>(std::count(bound.begin(), bound.end(), true));
      for (size_t i = 0; i < indexes.size(); ++i) {
         const IndexShape& index = indexes[i];
         if (!index.isOrdered() || index.columns.size() < 2) continue;
         // Position 0 is never taken: the request needs a bound prefix to start from.
         for (size_t p = index.columns.size() - 1; p >= 1; --p) {
            if ((p != boundCount && request.kind != OrderRequest::ordered) || index.columns[p] != request.column ||
                !allKeyable(index, bound, mayBeNull, p))
               continue;
            int32_t kind = request.kind == OrderRequest::first ? IndexChoice::forwardScan
                           : request.kind == OrderRequest::last ? IndexChoice::backwardScan
                                                                : IndexChoice::prefixScan;
            choice = {kind, static_cast<int32_t>(i), static_cast<int32_t>(p) - 1, leading(index, p)};
            request.satisfied = true;
            return true;
         }
      }
   }
   // Of the whole bound keys the one of the most columns: the rows of a shorter one are a superset, each of them
   // tested for the other columns. Ties keep the earlier.
   bool wholeKey = false;
   for (size_t i = 0; i < indexes.size(); ++i) {
      const IndexShape& index = indexes[i];
      if (index.kind == IndexShape::noIndexKind || index.columns.empty() || !allKeyable(index, bound, mayBeNull, index.columns.size())) continue;
      if (wholeKey && index.columns.size() <= choice.columns.size()) continue;
      choice = {IndexChoice::fullKeyScan, static_cast<int32_t>(i), 0, index.columns};
      wholeKey = true;
   }
   if (wholeKey) return true;
   bool chosen = false;
   for (size_t i = 0; i < indexes.size(); ++i) {
      const IndexShape& index = indexes[i];
      if (!index.isOrdered()) continue;
      for (size_t k = 1; k <= index.columns.size() && keyable(index, bound, mayBeNull, index.columns[k - 1]); ++k)
         if (!chosen || static_cast<int32_t>(k) - 1 > choice.prefixLength) {
            choice = {IndexChoice::prefixScan, static_cast<int32_t>(i), static_cast<int32_t>(k) - 1, leading(index, k)};
            chosen = true;
         }
   }
   return chosen;
}

bool chooseIndexForColumns(std::span<const IndexShape> indexes, const ColumnSet& bound, const ColumnSet& mayBeNull) {
   OrderRequest request;
   IndexChoice choice;
   return chooseIndex(indexes, bound, mayBeNull, request, choice);
}

bool choiceProvidesOrder(std::span<const IndexShape> indexes, const IndexChoice& choice, std::span<const uint32_t> ordered) {
   if (choice.matchKind == IndexChoice::pointLookup) return true;
   if (choice.matchKind != IndexChoice::prefixScan || choice.index < 0 || static_cast<size_t>(choice.index) >= indexes.size()) return false;
   const std::vector<uint32_t>& key = indexes[choice.index].columns;
   size_t from = static_cast<size_t>(choice.prefixLength) + 1;
   return key.size() >= from + ordered.size() && std::equal(ordered.begin(), ordered.end(), key.begin() + from);
}

bool indexProvidesOrder(std::span<const IndexShape> indexes, const ColumnSet& bound, const ColumnSet& mayBeNull,
                        std::span<const uint32_t> ordered, const OrderRequest& request) {
   OrderRequest copy = request;
   IndexChoice choice;
   return chooseIndex(indexes, bound, mayBeNull, copy, choice) && choiceProvidesOrder(indexes, choice, ordered);
}

}
