// Emitters over Int1 values where None stands for a false that needs no code: the NULL indicators of values
// that are never NULL.
#pragma once

#include "ir/IRCodegen.hpp"

namespace norda::codegen::truth {

// Whether the value is the 1-bit constant of the truth; false for None.
inline bool isConstant(const ir::IRCodegen& builder, ir::IRValue value, bool truth) {
   if (value == ir::IRValue::None || !builder.isConstant(value) || builder.kindOf(value) != ir::Type::Int1) return false;
   return (builder.record(value).constantBits() != 0) == truth;
}

// The value itself, or the constant false for None.
inline ir::IRValue isTrue(ir::IRCodegen& builder, ir::IRValue value) {
   return value == ir::IRValue::None ? builder.constInt1(false) : value;
}

inline ir::IRValue notOf(ir::IRCodegen& builder, ir::IRValue value) {
   return value == ir::IRValue::None ? builder.constInt1(true) : builder.bitXor(value, builder.constInt1(true));
}

// None when both are None.
inline ir::IRValue orOf(ir::IRCodegen& builder, ir::IRValue a, ir::IRValue b) {
   if (a == ir::IRValue::None) return b;
   if (b == ir::IRValue::None) return a;
   return builder.bitOr(a, b);
}

}
