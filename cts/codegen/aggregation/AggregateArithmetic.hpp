// The arithmetic and ordering of aggregate states in generated code, over the integer types, numeric (a
// 64-bit integer scaled by ten to the power of its scale) and double precision. Strict operations branch to
// the overflow error (22003); the data of NULL operands is replaced by zero first, so a NULL never raises.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

namespace norda {
struct Collator;
}

namespace norda::codegen::aggregate {

// Whether the operations below take values of the type.
bool isArithmetic(const Type& type);
// Whether less() orders values of the type.
bool isOrdered(const Type& type);

// The value converted to the target type (nullability kept from the value, NULL when it is NULL): wider
// integers, integers and numerics to numerics of another scale (rounded half away from zero when the scale
// shrinks) and numbers to double precision; values of one other tag keep their data. Raises 22003 where the
// result does not fit its 64 bits (the precision of a numeric is not checked). 0A000 at generation for a
// conversion it does not know.
SqlValue cast(CodeGen& codegen, const SqlValue& value, const Type& target);
// a + b, a - b and a × b of two values of a's type; NULL when either is. Strict ones raise 22003 on
// overflow; a safe addition wraps.
SqlValue add(CodeGen& codegen, const SqlValue& a, const SqlValue& b, bool strict);
SqlValue subtract(CodeGen& codegen, const SqlValue& a, const SqlValue& b);
SqlValue multiply(CodeGen& codegen, const SqlValue& a, const SqlValue& b);
// a ÷ b of two values of a's type, b known not to be zero; integers truncate, numerics round half away
// from zero.
SqlValue divide(CodeGen& codegen, const SqlValue& a, const SqlValue& b);
// The mean of a sum over count rows (count above zero) as a value of target's type, whose scale is at least the
// sum's: the exact quotient rounded half away from zero (doubles divide), so that only a mean beyond the
// target's range overflows (22003), never the sum scaled to it. NULL when the sum is.
SqlValue average(CodeGen& codegen, const SqlValue& sum, values::Int64 count, const Type& target);
// The variance state of doubles: the sum of squared deviations from the mean, updated as Youngs and Cramer do
// beside the count and the sum, so that equal values deviate by exactly zero and no value is squared on its own.
// The state of a first value: 0, NaN for an infinite or NaN value.
values::Double firstDeviations(values::Double value);
// The state after one more value, count (Int64) and sum including it already (count at least two). An infinite state or
// sum of finite values raises 22003; one reached through an infinite value is NaN.
values::Double addDeviations(CodeGen& codegen, values::Double deviations, values::Int64 count, values::Double sum, values::Double value);
// The state of two groups together, both not empty, from each group's count (Int64), sum and state; a second group of
// one value joins as addDeviations adds a value.
values::Double mergeDeviations(CodeGen& codegen, values::Int64 count1, values::Double sum1, values::Double deviations1, values::Int64 count2,
                               values::Double sum2, values::Double deviations2);
// The state of pairs of doubles: their count, the sums of x and y, the sums of the squared deviations of x and of y
// from their means and the sum of the products of the two deviations, updated as Youngs and Cramer do.
struct PairMoments {
   values::Int64 count;
   values::Double sumX, deviationsX, sumY, deviationsY, products;
};
// The state after one more pair; from no pair, a pair deviates by 0, by NaN where a value is infinite or NaN. A state
// or sum reached through finite values that is infinite raises 22003; one reached through an infinite value is NaN.
PairMoments addPair(CodeGen& codegen, const PairMoments& moments, values::Double x, values::Double y);
// The state of two groups together; a second group of one pair joins as addPair adds it.
PairMoments mergePairMoments(CodeGen& codegen, const PairMoments& first, const PairMoments& second);
// Whether a sorts before b (Int1), both not NULL; strings compare under the collation.
values::UInt1 less(CodeGen& codegen, const SqlValue& a, const SqlValue& b, const Collator* collation);

// Raises 22003 when the Int1 flag is true and continues otherwise.
void raiseOverflowIf(CodeGen& codegen, values::UInt1 overflow);
// The constant of the type holding the integer (scaled for a numeric), never NULL.
SqlValue constantOf(CodeGen& codegen, const Type& type, int64_t number);
// The value's data with a NULL's data replaced by zero.
values::RawValue dataOrZero(CodeGen& codegen, const SqlValue& value);
// The null indicator as an Int1 value, constant false when the value is never NULL.
values::UInt1 isNull(CodeGen& codegen, const SqlValue& value);
// The NULL of the type.
SqlValue nullOf(CodeGen& codegen, const Type& type);

}
