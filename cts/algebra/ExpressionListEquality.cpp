// Matching two expression lists one to one through their structural hashes and equality.
#include "cts/algebra/ExpressionListEquality.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace norda::algebra {

bool equalUnordered(std::span<const Expression* const> a, std::span<const Expression* const> b, ExpressionAnalysisContext& context) {
   if (a.size() != b.size()) return false;
   using Hashed = std::pair<uint64_t, const Expression*>;
   auto hashed = [&](std::span<const Expression* const> list) {
      std::vector<Hashed> result;
      result.reserve(list.size());
      for (const Expression* expression : list) result.emplace_back(context.hash(*expression), expression);
      std::stable_sort(result.begin(), result.end(), [](const Hashed& x, const Hashed& y) { return x.first < y.first; });
      return result;
   };
   std::vector<Hashed> left = hashed(a);
   std::vector<Hashed> right = hashed(b);
   std::vector<bool> taken(right.size());
   for (auto& [hash, expression] : left) {
      auto begin = std::lower_bound(right.begin(), right.end(), hash, [](const Hashed& x, uint64_t h) { return x.first < h; });
      bool found = false;
      for (auto it = begin; it != right.end() && it->first == hash; ++it) {
         size_t index = it - right.begin();
         if (!taken[index] && context.equals(*expression, *it->second)) {
            taken[index] = found = true;
            break;
         }
      }
      if (!found) return false;
   }
   return true;
}

}
