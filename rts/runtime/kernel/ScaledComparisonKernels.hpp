// The comparison kernels of two numerics, one per difference of their scales: the operand of the smaller scale is
// brought to the other's scale in 128 bits, so no value overflows, and the kernel reads no context.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/kernel/CatalogValues.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace norda::catalogkernels {

// The largest scale of a numeric and so the largest difference of two scales.
constexpr int maxScaleDifference = 18;

// difference is the scale of the left operand minus that of the right one. The null flags are read before the values.
template <ComparisonKind kind, int difference>
void scaledComparison(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                      void*) {
   auto* result = static_cast<uint8_t*>(output);
   bool leftIsNull = catalogvalues::isNull(leftNull), rightIsNull = catalogvalues::isNull(rightNull);
   auto order = [&] {
      int64_t a, b;
      std::memcpy(&a, left, 8);
      std::memcpy(&b, right, 8);
      __int128 x = a, y = b;
      if constexpr (difference > 0) y *= catalogvalues::powerOf10(difference);
      if constexpr (difference < 0) x *= catalogvalues::powerOf10(-difference);
      return x < y ? -1 : x > y ? 1 : 0;
   };
   if constexpr (kind == ComparisonKind::Is || kind == ComparisonKind::IsNot) {
      bool same = (leftIsNull && rightIsNull) || (!leftIsNull && !rightIsNull && order() == 0);
      *result = (kind == ComparisonKind::Is) == same;
      *outputNull = false;
      return;
   }
   if (leftIsNull || rightIsNull) {
      *result = 0;
      *outputNull = true;
      return;
   }
   int compared = order();
   *outputNull = false;
   if constexpr (kind == ComparisonKind::Equal) *result = compared == 0;
   if constexpr (kind == ComparisonKind::NotEqual) *result = compared != 0;
   if constexpr (kind == ComparisonKind::Less) *result = compared < 0;
   if constexpr (kind == ComparisonKind::LessOrEqual) *result = compared <= 0;
}

// The kernels of the differences -18 to 18 in that order.
template <ComparisonKind kind, size_t... index>
constexpr std::array<BinaryKernel, sizeof...(index)> scaledComparisonsOf(std::index_sequence<index...>) {
   return {&scaledComparison<kind, static_cast<int>(index) - maxScaleDifference>...};
}
template <ComparisonKind kind>
constexpr auto scaledComparisons = scaledComparisonsOf<kind>(std::make_index_sequence<2 * maxScaleDifference + 1>());

}
