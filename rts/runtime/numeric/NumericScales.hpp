// The scales of the results of numeric arithmetic, which the type rules and the kernels share.
#pragma once

#include <algorithm>
#include <cstdint>

namespace norda::numericscales {

// Sums, differences and remainders keep the larger scale of their operands.
constexpr uint32_t sumScale(uint32_t left, uint32_t right) { return std::max(left, right); }

// A power's exact scale depends on its exponent's value, which the type cannot know: it keeps the larger of the
// operands' scales and 8, as a product does, so that 2.5 ^ 2 is 6.25000000 and 2 ^ -3 is 0.12500000 exactly, and
// ten integer digits keep room in the 64-bit value.
constexpr uint32_t powerScale(uint32_t left, uint32_t right) { return std::max({left, right, 8u}); }

// A product keeps its exact scale up to the larger of the operands' scales and 8.
constexpr uint32_t productScale(uint32_t left, uint32_t right) { return std::min(std::max({left, right, 8u}), left + right); }

// The integer digits a quotient can have: the dividend's, and one more for each fraction digit of the divisor
// (dividing by 0.01 moves the point by two).
constexpr uint32_t quotientDigits(uint32_t leftPrecision, uint32_t leftScale, uint32_t rightScale) {
   return (leftPrecision > leftScale ? leftPrecision - leftScale : 0) + rightScale;
}

// The fraction digits every quotient by a whole divisor keeps.
constexpr uint32_t minimumQuotientScale = 6;

// A quotient keeps up to sixteen fraction digits, as many as its integer digits leave room for within 17 (one
// digit of the 64-bit value stays free for operands beyond their declared precision), and never fewer than
// its operands' scales: 1.0 / 3 is 0.3333333333333333, not 0.3. A whole divisor never makes the quotient larger
// than its dividend, whose declared digits are mostly far more than its values have (7::numeric * 2 claims 18):
// its quotient keeps at least six fraction digits (7::numeric * 2 / 4 is 3.500000), and a quotient beyond the
// 64-bit value at that scale (9.2 x 10^12) overflows. A divisor with fraction digits can multiply the dividend by
// a power of ten and keeps the room rule alone.
constexpr uint32_t quotientScale(uint32_t leftPrecision, uint32_t leftScale, uint32_t rightScale) {
   uint32_t digits = quotientDigits(leftPrecision, leftScale, rightScale);
   uint32_t room = digits >= 17 ? 0 : 17 - digits;
   uint32_t least = rightScale == 0 ? minimumQuotientScale : 0;
   return std::max({leftScale, rightScale, least, std::min(16u, room)});
}

// The precision of a quotient: its integer digits and its scale, within 18.
constexpr uint32_t quotientPrecision(uint32_t leftPrecision, uint32_t leftScale, uint32_t rightScale) {
   return std::min<uint32_t>(18, quotientDigits(leftPrecision, leftScale, rightScale) + quotientScale(leftPrecision, leftScale, rightScale));
}

// The scales of the numeric square root, exponential and logarithms. Their exact results have no scale, so each
// keeps about sixteen significant digits for the values its argument's type can hold, never more places than a
// PostgreSQL numeric shows for them, within the 64-bit value.
constexpr uint32_t integerDigits(uint32_t precision, uint32_t scale) { return precision > scale ? precision - scale : 0; }

// A root has half the integer digits of its value: 15 places up to 4 integer digits, two fewer for each 4 more.
constexpr uint32_t squareRootScale(uint32_t precision, uint32_t scale) {
   uint32_t digits = integerDigits(precision, scale);
   return digits <= 4 ? 15 : 15 - 2 * std::min(4u, (digits - 1) / 4);
}

// e^x of an x below 1 in magnitude keeps 16 places, below 10 twelve (e^9.99 has five integer digits); beyond, eight
// as a power does, and e^x past 9.2 x 10^10 (x above 25.2) overflows.
constexpr uint32_t exponentialScale(uint32_t precision, uint32_t scale) {
   uint32_t digits = integerDigits(precision, scale);
   return digits == 0 ? 16 : digits == 1 ? 12 : 8;
}

// The natural logarithm of a 64-bit numeric is below 100 in magnitude: 16 places while it stays below 10 (values
// from 10^-4 to 10^4), else 15.
constexpr uint32_t logarithmScale(uint32_t precision, uint32_t scale) { return integerDigits(precision, scale) > 4 || scale > 4 ? 15 : 16; }

// A logarithm to a base of s places can reach 10^s times the natural logarithm: 14 places less s.
constexpr uint32_t baseLogarithmScale(uint32_t baseScale) { return baseScale >= 14 ? 0 : 14 - baseScale; }

}
