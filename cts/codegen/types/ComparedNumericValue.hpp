// The numeric value of one scale that stands for a decimal text in a comparison with numeric values when the text does
// not fit the scale: more places, more integer digits than 64 bits hold at that scale, NaN or an infinity.
#pragma once

#include "rts/types/ParameterComparison.hpp"
#include "rts/types/Type.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace norda {

// The scaled 64-bit value (value x 10^scale) that every numeric of that scale or less compares with, by the
// comparison, as with the text's exact value; none for a text that is no decimal number or for no comparison.
// A value beyond the 64-bit range and NaN (above every number, as PostgreSQL orders it) stand as the largest
// value, which no stored numeric reaches, and so does an inexact value tested for equality.
std::optional<int64_t> comparedNumericValue(std::string_view text, uint16_t scale, ParameterComparison comparison);

// Where a decimal text stands among the 64-bit integers: one of them, between two of them, or beyond them all
// (NaN above, as PostgreSQL orders it).
struct IntegerPlacement {
   enum class Kind : uint8_t { Exact, Between, Above, Below };
   Kind kind;
   // Exact: the value; Between: the largest integer below the value.
   int64_t floor = 0;
   // Between: whether the value rounds half away from zero to floor + 1; Below: whether it rounds up to the
   // smallest integer.
   bool roundsUp = false;

   // The integer the value rounds to (half away from zero), none beyond the 64-bit range.
   std::optional<int64_t> rounded() const;
   // The integer that every 64-bit integer compares with, by the comparison, as with the value, if there is one.
   std::optional<int64_t> comparedValue(ParameterComparison comparison) const;
};

// None for a text that is no decimal number.
std::optional<IntegerPlacement> placeAmongIntegers(std::string_view text);

// Whether the type's values are integers of 64 bits or fewer (smallint, integer, bigint).
inline bool isIntegerTag(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

}
