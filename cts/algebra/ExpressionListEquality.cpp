// Matching two expression lists through their structural hashes and equality, calling the expensive equality
// only between expressions of equal hash.
#include "cts/algebra/ExpressionListEquality.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace norda::algebra {

namespace {

using Hashed = std::pair<uint64_t, const Expression*>;
// Lists of up to 20 expressions stay off the heap.
using HashedList = boost::container::small_vector<Hashed, 20>;

HashedList sortedByHash(std::span<const Expression* const> list, ExpressionAnalysisContext& context) {
   HashedList result;
   result.reserve(list.size());
   for (const Expression* expression : list) result.emplace_back(context.hash(*expression), expression);
   // Ties by identity, so the order does not depend on the list's order.
   std::sort(result.begin(), result.end(), [](const Hashed& x, const Hashed& y) {
      return x.first != y.first ? x.first < y.first : std::less<const Expression*>()(x.second, y.second);
   });
   return result;
}

// Whether some element of [begin, end) of the list equals the expression, asked as equals(expression, element).
bool hasEqual(const Expression& expression, const HashedList& list, size_t begin, size_t end, ExpressionAnalysisContext& context) {
   for (size_t x = begin; x < end; ++x)
      if (context.equals(expression, *list[x].second)) return true;
   return false;
}

}

bool equalsUnordered(std::span<const Expression* const> a, std::span<const Expression* const> b, ExpressionAnalysisContext& context) {
   if (a.size() != b.size()) return false;
   HashedList left = sortedByHash(a, context);
   HashedList right = sortedByHash(b, context);
   for (size_t i = 0; i < left.size(); ++i)
      if (left[i].first != right[i].first) return false;
   for (size_t start = 0; start < left.size();) {
      size_t end = start + 1;
      while (end < left.size() && left[end].first == left[start].first) ++end;
      size_t k = start;
      while (k < end && context.equals(*left[k].second, *right[k].second)) ++k;
      for (size_t j = k; j < end; ++j)
         if (!hasEqual(*left[j].second, right, k, end, context) || !hasEqual(*right[j].second, left, k, end, context)) return false;
      start = end;
   }
   return true;
}

}
