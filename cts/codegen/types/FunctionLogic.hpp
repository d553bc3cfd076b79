// The implementations of unary, binary and n-ary built-in functions by argument type: parameter types, result type and how the result's values spread.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace norda::codegen {

// How the distinct values of a result follow those of the arguments.
enum class ResultSpread : uint8_t {
   // TRUE as often as the operand is not.
   Negation,
   // A truth value without an estimate of its own.
   TruthValue,
   // As many distinct values as the (first) argument.
   FollowsFirst,
   // As many as the argument that is not a single value; unknown when neither is.
   FollowsVaryingArgument,
   // Fewer than the argument, by an unknown factor: no estimate of its own.
   Unestimated,
   // One value whatever the arguments.
   SingleValue
};

// The argument types an implementation takes, and what each converts to.
enum class ArgumentClass : uint8_t {
   // Any type as it is.
   Any,
   Bool,
   // An integer, numeric or double as it is.
   Number,
   // A number or an interval as it is.
   NumberOrInterval,
   // Integers become double precision; numeric and double stay.
   RoundedNumber,
   // The same, and an interval as it is.
   RoundedNumberOrInterval,
   // Any number becomes double precision.
   Float,
   // A string type as it is.
   String,
   // smallint and integer become integer.
   Integer,
   // smallint, integer and bigint as they are.
   ExactInteger,
   // smallint and integer become integer; bigint stays.
   AnyInteger,
   // date, timestamp and timestamp with time zone as they are.
   Temporal,
   // The same, and an interval; a time of day becomes the interval since midnight.
   TemporalOrInterval,
   // date, timestamp, timestamp with time zone, time and interval as they are.
   TemporalTimeOrInterval,
   Interval,
   // An oid, or an integer taken as one.
   Oid,
   // bytea as it is.
   Bytea,
   // json as it is.
   JSON,
   // geography as it is.
   Geography,
   // A string type becomes unbounded character varying.
   Text,
   // date, timestamp and timestamp with time zone become timestamp (a timestamptz its wall clock in the session's
   // zone).
   Timestamp
};

// The result type of an implementation; its nullability follows the parameters unless said.
enum class ResultClass : uint8_t {
   // The (first) parameter's type.
   Same,
   // boolean, NULL exactly when a parameter may be.
   Bool,
   // boolean, never NULL.
   NotNullBool,
   Integer,
   Double,
   // double precision that may be NULL whatever the parameters: the korvane roots, logarithms, inverse sines and
   // cosines, cotangents and powers answer NULL where the plain functions raise.
   NullableDouble,
   // Unbounded character varying.
   Text,
   // Unbounded character varying and integer that may be NULL whatever the parameters: the korvane variants
   // answer NULL for some values.
   NullableText,
   NullableInteger,
   // date and timestamp that may be NULL whatever the parameters: the korvane readings of text answer NULL for
   // text that is no date.
   NullableDate,
   NullableTimestamp,
   TimestampTZ,
   Interval,
   // json that may be NULL whatever the parameters: the member or element may be missing.
   NullableJSON,
   Bytea,
   // geography that may be NULL whatever the parameters: the run time answers NULL for some values.
   NullableGeography
};

struct UnaryFunctionLogic {
   uint32_t functionId;
   ResultSpread spread;
   ArgumentClass takes;
   ResultClass gives;
   // The result type for the parameter type the operand was converted to.
   Type getResultType(Type argument) const;
};

struct BinaryFunctionLogic {
   uint32_t functionId;
   ResultSpread spread;
   // For the functions without rules of their own: the classes of both arguments and the result.
   ArgumentClass left = ArgumentClass::Any;
   ArgumentClass right = ArgumentClass::Any;
   ResultClass gives = ResultClass::Same;
   Type getResultType(Type left, Type right) const;
};

// One implementation of an n-ary function; a function may have several, kept in registration order.
struct NaryFunctionLogic {
   uint32_t functionId;
   // Whether the implementation takes arguments of these types; if so, the parameter types they convert
   // to and the cost of those conversions.
   bool (*acceptsTypes)(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost);
   bool accepts(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) const {
      return acceptsTypes(arguments, parameters, cost);
   }
   // The result type for the parameter types; null for a truth value, NULL when a parameter may be.
   Type (*resultType)(std::span<const Type> parameters) = nullptr;
   Type getResultType(std::span<const Type> parameters) const;
};

// The registries; null when the function has no implementation for the types.
// The out types are the parameter types the arguments convert to (implicit promotions).
const UnaryFunctionLogic* findUnaryFunction(uint32_t functionId, Type operand, Type& argument);
// Commutative functions are also tried with the arguments swapped; swapped then tells so, and
// the parameter types are given in the logic's order.
const BinaryFunctionLogic* findBinaryFunction(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter, bool& swapped);
// Whether any type implements the function under the unary, binary or n-ary rules.
bool hasFunctionImplementations(uint32_t functionId);
// Of the implementations of the function that accept the argument types, the one with the lowest
// conversion cost (the earlier one on a tie), with its parameter types.
const NaryFunctionLogic* findNaryFunction(uint32_t functionId, std::span<const Type> arguments, std::vector<Type>& parameters);

}
