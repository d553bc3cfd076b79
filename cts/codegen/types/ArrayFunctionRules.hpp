// The typing rules of the array functions: which argument types each takes, what they convert to and
// the type of the result, for the n-ary function registry.
#pragma once

#include "rts/types/ArrayTypes.hpp"
#include "rts/types/Type.hpp"

#include <span>
#include <vector>

namespace norda::codegen::arrayrules {

using Accepts = bool (*)(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
using Result = Type (*)(std::span<const Type> parameters);

// a[i][j]...: an array and one integer per subscript, or a vector and one integer; the element, nullable. s[i]
// of a string (character(n), varchar, text, clob, character(1)) as it is and integers: character(1), nullable.
bool acceptsAccess(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type accessResult(std::span<const Type> parameters);
// a[l:u]...: an array and an even number of integer bounds; the array type, nullable.
bool acceptsSlice(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type sliceResult(std::span<const Type> parameters);
// array_ndims and array_dims: one array.
bool acceptsArray(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
// array_length, array_lower, array_upper: an array and an integer dimension.
bool acceptsArrayAndInteger(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type nullableInteger(std::span<const Type> parameters);
Type nullableText(std::span<const Type> parameters);
// array_append(array, element) and array_prepend(element, array): the element converts to the array's
// element type; the array type, never NULL (a NULL array takes the element as the empty one would).
bool acceptsAppend(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
bool acceptsPrepend(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type appendResult(std::span<const Type> parameters);
Type prependResult(std::span<const Type> parameters);
// array_cat(a, b): two arrays of the same element type, or numerics of two scales as the array of their common
// numeric; NULL only when both may be.
bool acceptsConcat(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type concatResult(std::span<const Type> parameters);
// array_to_string(array, delimiter, null text): text, NULL when the array or the delimiter may be.
bool acceptsToString(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type toStringResult(std::span<const Type> parameters);
// cardinality(array): the element count, NULL for a NULL array.
Type cardinalityResult(std::span<const Type> parameters);
// string_to_array(text, delimiter, null text): three strings; text[], NULL for a NULL text.
bool acceptsStringToArray(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type stringToArrayResult(std::span<const Type> parameters);
// The sort of an array's elements (array_agg's ORDER BY): an array and the integer flags; the array type.
Type sortResult(std::span<const Type> parameters);
// regexp_match: text[], NULL also where nothing matches; regexp_split_to_array: text[], NULL when an argument is.
Type nullableTextArray(std::span<const Type> parameters);
Type textArrayResult(std::span<const Type> parameters);
// value op ANY/ALL (array), the quantified mode as an integer constant: a value of the element type;
// boolean, NULL also where an element is.
// A pattern quantified over an array value (s LIKE ANY (a)) has a mode from patternQuantifiedMode on (ALL, + 4 for
// SOME, + 1 negated, + 2 ignoring case), a string tested against an array of strings and the escape as a fourth
// argument.
constexpr int64_t patternQuantifiedMode = 12;
bool acceptsQuantified(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
Type quantifiedResult(std::span<const Type> parameters);

}
