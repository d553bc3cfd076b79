// The cast kernels of a numeric into a numeric, one per difference of the scales and bound of the result: the value
// is brought to the target's scale in 128 bits (half away from zero when it loses digits) and then held to the
// target's precision or only to the 64 bits of its slot; the casts for equality beside them. The kernels read no
// context.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/kernel/CatalogValues.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/kernel/ScaledComparisonKernels.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace norda::catalogkernels {

// The bounds of a rescaled numeric: a precision of 1 to 18, no precision (0, the 64 bits only), or the 64 bits of an
// integer, where a numeric scaled up into as many integer digits as its type has is not held to the target's
// precision (as generated code casts; arithmetic does not keep its results within it).
constexpr unsigned integerBound = 19;
constexpr unsigned rescaleBounds = integerBound + 1;

// The bound of the cast from numeric(fromPrecision, fromScale) into numeric(toPrecision, toScale).
constexpr unsigned rescaleBoundOf(unsigned fromPrecision, unsigned fromScale, unsigned toPrecision, unsigned toScale) {
   bool unbounded = toScale >= fromScale && !(toPrecision != 0 && (fromPrecision == 0 || toPrecision - toScale < fromPrecision - fromScale));
   return unbounded ? integerBound : toPrecision;
}

// difference is the source scale minus the target scale.
template <ErrorHandling::Type mode, int difference, unsigned bound>
void numericRescale(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void*) {
   *outputNull = catalogvalues::isNull(inputNull);
   if (*outputNull) return;
   int64_t value;
   std::memcpy(&value, input, 8);
   constexpr unsigned from = difference > 0 ? difference : 0, to = difference < 0 ? -difference : 0;
   const __int128 scaled = catalogvalues::rescale(value, from, to);
   bool beyond = scaled < INT64_MIN || scaled > INT64_MAX;
   if constexpr (bound != 0 && bound != integerBound)
      beyond = beyond || scaled >= catalogvalues::powerOf10(bound) || scaled <= -catalogvalues::powerOf10(bound);
   if (beyond) {
      if constexpr (mode == ErrorHandling::Mask) {
         std::memset(output, 0, 8);
         *outputNull = true;
         return;
      } else if constexpr (bound == integerBound) {
         kernelvalues::throwIntegerOutOfRange(TypeTag::BigInt);
      } else {
         RuntimeException::throwOverflow();
      }
   }
   auto result = static_cast<int64_t>(scaled);
   std::memcpy(output, &result, 8);
}

// The cast for equality of a numeric into a numeric: the masked rescaling, lossy where it gives NULL or rounds away
// digits that are not zero, the cases where the value converted back differs from the input.
template <int difference, unsigned bound>
void numericRescaleForEquality(QueryResources* resources, const void* input, const bool* inputNull, bool* lossy, void* output, bool* outputNull,
                               void* context) {
   numericRescale<ErrorHandling::Mask, difference, bound>(resources, input, inputNull, output, outputNull, context);
   if (catalogvalues::isNull(inputNull) || *outputNull) {
      *lossy = !catalogvalues::isNull(inputNull);
      return;
   }
   if constexpr (difference > 0) {
      int64_t value;
      std::memcpy(&value, input, 8);
      *lossy = value % static_cast<int64_t>(catalogvalues::powerOf10(difference)) != 0;
   } else {
      *lossy = false;
   }
}

// The kernels of the differences -18 to 18, each with the bounds 0 to 19, in that order.
template <ErrorHandling::Type mode, size_t... index>
constexpr std::array<UnaryKernel, sizeof...(index)> numericRescalesOf(std::index_sequence<index...>) {
   return {&numericRescale<mode, static_cast<int>(index / rescaleBounds) - maxScaleDifference, static_cast<unsigned>(index % rescaleBounds)>...};
}
template <ErrorHandling::Type mode>
constexpr auto numericRescales = numericRescalesOf<mode>(std::make_index_sequence<(2 * maxScaleDifference + 1) * rescaleBounds>());

template <size_t... index>
constexpr std::array<CastForEqualityKernel, sizeof...(index)> numericRescalesForEqualityOf(std::index_sequence<index...>) {
   return {&numericRescaleForEquality<static_cast<int>(index / rescaleBounds) - maxScaleDifference, static_cast<unsigned>(index % rescaleBounds)>...};
}
constexpr auto numericRescalesForEquality = numericRescalesForEqualityOf(std::make_index_sequence<(2 * maxScaleDifference + 1) * rescaleBounds>());

}
