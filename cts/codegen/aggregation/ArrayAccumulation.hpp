// The ARRAY_AGG accumulators of aggregate states in generated code: starting one from a value, adding
// values, merging two, finishing one into its array and preparing one for the next window frame, through
// the array run time's functions for fixed-size values, strings and array values.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

namespace norda::codegen::aggregate {

// The state of a group that has seen no row: the run time's empty array, never NULL.
SqlValue emptyAccumulator(CodeGen& codegen, const Type& arrayType);
// A new accumulator holding the value (NULL included, as an element); allocator is the address of the
// query's string allocator.
SqlValue startAccumulator(CodeGen& codegen, ir::IRValue allocator, const Type& arrayType, const SqlValue& value);
// The accumulator with the value added.
SqlValue addToAccumulator(CodeGen& codegen, ir::IRValue allocator, const SqlValue& state, const SqlValue& value);
// The accumulator of both states' values, first's before second's.
SqlValue mergeAccumulators(CodeGen& codegen, ir::IRValue allocator, const SqlValue& first, const SqlValue& second);
// The array of the accumulated values; NULL when no row was seen.
SqlValue finishAccumulator(CodeGen& codegen, const SqlValue& state);
// The accumulator of a window frame's finished result, kept for the next frame.
SqlValue reuseAccumulator(CodeGen& codegen, ir::IRValue allocator, const SqlValue& state);

}
